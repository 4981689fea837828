/*
 * Loads a module from its text description, checks the properties and links of the components in
 * it, writes the module back to text and loads that text again. The same expectations run on both
 * passes, so a value that is lost or changed in writing shows up on the second one. The text names
 * the module class and its callback, so both are registered at namespace scope, before a test
 * reads it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/pages/VIRN_Autoload.h"
#include "framework/pages/VIRN_Form.h"
#include "framework/pages/VIRN_Frameset.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/pages/VIRN_StyleSheet.h"
#include "framework/script/VIRN_Javascript.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

class TFormsModule : public TComponent {
  public:
    using TComponent::TComponent;
    // Empty because the test only checks that the event got bound; nothing here calls it.
    void Callback(TObject*, const std::string&) {}
};

// Ties the names used in the text to code: TFormsModule in its first line and the value of
// OnUserCallback. Nothing reads the constant, hence maybe_unused.
[[maybe_unused]] const auto kModuleClass =
    TClassRegistrar<TFormsModule, TComponent>("TFormsModule").Handler("Callback", &TFormsModule::Callback);

// A generated form with a file, a script component and a style definition; a frameset of two
// frames; an autoload.
const char* const kModule = R"(object Page: TFormsModule
  object Session: TVIRN_Session
    MainBody = Main
  end
  object Sheet: TVIRN_StyleSheet
    Lines = ('p { margin: 0 }')
  end
  object Styles: TVIRN_StyleDefinition
    Home = Main
    Sheet2 = Sheet
  end
  object Script1: TVIRN_Base_Javascript
    Placement = jsLast
    Lines = ('var id = [!--SESSIONID--!];')
  end
  object Main: TVIRN_Form
    ParentAndOrder = ('', -1)
    FormTitle = 'Orders'
    CheckOutOfOrder = True
    Width = -640
    MarginTop = 4
    BgndColor = clWhite
    Layout = layoutAuto
    SubmitToFrame = Right
    StyleDefinition = Styles
    Javascripts = ('Script1')
    OnUserCallback = Callback
    Ctrl_Font.Size = 10
    ClientAPIFiles = <
      item
        Descrip = 'Script library'
        SrcFile = 'lib/api.js'
      end>
  end
  object Popup: TVIRN_Autoload
    ParentAndOrder = ('Main', 0)
    Frameset = Frames
    Delay = 1500
    Toolbar = False
  end
  object Frames: TVIRN_Frameset
    ParentAndOrder = ('', -1)
    Division = fdVertical
    BorderWidth = 0
    FrameTitle = 'Two'
  end
  object Left: TVIRN_Frame
    ParentAndOrder = ('Frames', 0)
    Size = -25
    Page = Main
    Scrolling = 2
  end
  object Right: TVIRN_Frame
    ParentAndOrder = ('Frames', 1)
    Page = Main
  end
end
)";

TEST(FormsDescriptionTest, EveryClassLoadsAndWritesBack) {
    for (int pass = 0; pass < 2; ++pass) {
        // Being static, it is initialised from kModule once. Pass 0 reads kModule and pass 1 reads
        // what WriteComponent returned at the end of pass 0.
        static std::string text = kModule;
        auto module = std::make_unique<TFormsModule>(nullptr);
        ReadComponent(module.get(), text);
        auto* form = dynamic_cast<TVIRN_Form*>(module->FindComponent("Main"));
        auto* frames = dynamic_cast<TVIRN_Frameset*>(module->FindComponent("Frames"));
        auto* popup = dynamic_cast<TVIRN_Autoload*>(module->FindComponent("Popup"));
        auto* styles = dynamic_cast<TVIRN_StyleDefinition*>(module->FindComponent("Styles"));
        // Leaves the test when a component is missing or has another class, since the checks below
        // dereference all four.
        ASSERT_TRUE(form && frames && popup && styles) << "pass " << pass;

        EXPECT_EQ(form->Title(), "Orders");
        EXPECT_TRUE(form->CheckOutOfOrder());
        EXPECT_TRUE(form->HandleRequests());
        EXPECT_EQ(form->Width(), -640);
        // Height is not in the text, so 100 is the default that loading must leave alone.
        EXPECT_EQ(form->Height(), 100);
        EXPECT_EQ(form->MarginTop(), 4);
        EXPECT_EQ(form->BgndColor(), clWhite);
        EXPECT_EQ(form->Layout(), layoutAuto);
        // Right is described after Main, so this link can only be completed once the later object
        // exists.
        EXPECT_EQ(form->SubmitToFrame(), module->FindComponent("Right"));
        EXPECT_EQ(form->StyleDefinition(), styles);
        ASSERT_EQ(form->Javascripts().size(), 1u);
        EXPECT_EQ(form->Javascript()->Placement(), jsLast);
        EXPECT_TRUE(form->OnUserCallback);
        EXPECT_EQ(form->Ctrl_Font().Size(), 10);
        ASSERT_EQ(form->ClientAPIFiles().Count(), 1);
        EXPECT_EQ(form->ClientAPIFiles().Item(0)->SrcFile(), "lib/api.js");
        // Main has no session property in the text; the link comes about during loading.
        EXPECT_EQ(form->Session(), module->FindComponent("Session"));
        EXPECT_EQ(form->Javascript()->Session(), form->Session()) << "the session reaches script components";

        EXPECT_EQ(popup->Parent(), form);
        EXPECT_EQ(popup->Frameset(), frames);
        EXPECT_EQ(popup->Delay(), 1500);
        EXPECT_FALSE(popup->Toolbar());
        EXPECT_TRUE(popup->Menubar());

        EXPECT_EQ(frames->Division(), fdVertical);
        EXPECT_EQ(frames->BorderWidth(), 0);
        EXPECT_EQ(frames->Title(), "Two");
        ASSERT_EQ(frames->ChildCount(), 2);
        // The number in ParentAndOrder gives the position: ('Frames', 0) makes Left child 0.
        auto* left = dynamic_cast<TVIRN_Frame*>(frames->Child(0));
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->Size(), -25);
        EXPECT_EQ(left->Page(), form);
        EXPECT_EQ(left->Scrolling(), 2);

        EXPECT_EQ(styles->Relation(srHome), form);
        // The text counts sheets from one and the accessor from zero, so Sheet2 is read as
        // Sheet(1), and Sheet(0) stays null because no first sheet is given.
        EXPECT_EQ(styles->Sheet(1), module->FindComponent("Sheet"));
        EXPECT_EQ(styles->Sheet(0), nullptr);

        text = WriteComponent(*module);
        if (pass == 0) {
            EXPECT_EQ(text.find("MarginBottom"), std::string::npos) << "defaults are left out";
            EXPECT_NE(text.find("Javascripts = ('Script1')"), std::string::npos);
        }
    }
}

}  // namespace
