#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_HTML.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TTemplateModule : public TComponent {
  public:
    using TComponent::TComponent;
    void Callback(TObject*, const std::string& data) { received = data; }
    std::string received;
};

const auto moduleClass =
    TClassRegistrar<TTemplateModule>("TTemplateModule").Handler("Callback", &TTemplateModule::Callback);

const char* const kModule = R"(object Module: TTemplateModule
  object VIRN_HTML1: TVIRN_HTML
    CheckOutOfOrder = True
    OnUserCallback = Callback
    UseJSfile = './AjaxCtrl.js'
    HandleRequests = True
    HTML = (
      '<HTML><HEAD></HEAD>'
      '<!-- VIRN TEMPLATE BODYNAME -->')
    EnableTemplates = True
    VariableType = virnVarTypeHTMLComment
    ParentAndOrder = ('', -1)
  end
end
)";

TEST(TemplateDescription, StoredTemplateBodyKeepsItsSettings) {
    auto module = std::make_unique<TTemplateModule>(nullptr);
    ReadComponent(module.get(), kModule);
    auto* body = dynamic_cast<TVIRN_HTML*>(module->FindComponent("VIRN_HTML1"));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->CheckOutOfOrder());
    EXPECT_TRUE(body->HandleRequests());
    EXPECT_TRUE(body->EnableTemplates());
    EXPECT_EQ(body->UseJSfile(), "./AjaxCtrl.js");
    EXPECT_EQ(body->HTML().Text(), "<HTML><HEAD></HEAD>\r\n<!-- VIRN TEMPLATE BODYNAME -->\r\n");
    EXPECT_EQ(body->VariableType(), virnVarTypeHTMLComment);
    ASSERT_TRUE(static_cast<bool>(body->OnUserCallback));
    body->OnUserCallback(body, "hello");
    EXPECT_EQ(module->received, "hello");

    const std::string written = WriteComponent(*module);
    EXPECT_THAT(written, HasSubstr("HandleRequests = True"));
    auto again = std::make_unique<TTemplateModule>(nullptr);
    ReadComponent(again.get(), written);
    EXPECT_EQ(WriteComponent(*again), written);
}

TEST(TemplateDescription, DefaultsAreLeftOut) {
    TTemplateModule module(nullptr);
    module.SetName("Module");
    (new TVIRN_HTML(&module))->SetName("Fresh");
    const std::string written = WriteComponent(module);
    for (const char* property : {"HandleRequests", "EnableTemplates", "CheckOutOfOrder", "UseJSfile",
                                 "VariableType", "DataField", "UseSessionCookie"})
        EXPECT_THAT(written, Not(HasSubstr(property))) << property;
    EXPECT_THAT(written, HasSubstr("'...ENTER THE HTML HERE...'"));
}

TEST(TemplateDescription, AnEmptiedTemplateReadsBackEmpty) {
    // A new template body starts with the skeleton, so an emptied template is written as well.
    TTemplateModule module(nullptr);
    module.SetName("Module");
    auto* emptied = new TVIRN_HTML(&module);
    emptied->SetName("Emptied");
    emptied->HTML().Clear();
    const std::string written = WriteComponent(module);
    EXPECT_THAT(written, HasSubstr("HTML = ()"));
    TTemplateModule again(nullptr);
    ReadComponent(&again, written);
    auto* body = dynamic_cast<TVIRN_HTML*>(again.FindComponent("Emptied"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->HTML().Count(), 0);
}

// Two page modules read from one description, as two sessions of one module are: what one
// session's handler changes at run time stays in that session.
class SharedTemplateTest : public ::testing::Test {
  protected:
    static constexpr const char* kPage = R"(object Module: TTemplateModule
  object Page: TVIRN_HTML
    HTML = ('<p>[!--TEMPLATE Go--!]|[!--TEMPLATE Note--!]</p>')
    EnableTemplates = True
    ParentAndOrder = ('', -1)
  end
  object Go: TVIRN_Button
    Caption = 'Go'
    ParentAndOrder = ('Page', 0)
  end
  object Note: TVIRN_Label
    Caption = 'Hello'
    ParentAndOrder = ('Page', 1)
  end
end
)";

    SharedTemplateTest() {
        for (auto& module : modules) {
            module = std::make_unique<TTemplateModule>(nullptr);
            ReadComponent(module.get(), kPage);
        }
    }
    template <class T>
    T* Find(int session, const char* name) {
        return dynamic_cast<T*>(modules[session]->FindComponent(name));
    }
    std::string Render(int session) {
        TVIRN_JsCtrl::BeginRequest();
        std::string out;
        Find<TVIRN_HTML>(session, "Page")->RenderHTML(out);
        return out;
    }

    std::unique_ptr<TTemplateModule> modules[2];
};

TEST_F(SharedTemplateTest, ACaptionOrTemplateChangedInOneSessionLeavesTheOtherAlone) {
    const std::string first = Render(0);
    ASSERT_THAT(first, HasSubstr("Go"));
    ASSERT_THAT(first, HasSubstr("Hello"));
    EXPECT_EQ(Render(1), first);

    Find<TVIRN_Button>(0, "Go")->SetCaption("Stop");
    Find<TVIRN_Label>(0, "Note")->SetCaption("Bye");
    const std::string changed = Render(0);
    EXPECT_THAT(changed, HasSubstr("Stop"));
    EXPECT_THAT(changed, HasSubstr("Bye"));
    EXPECT_EQ(Render(1), first);

    Find<TVIRN_HTML>(1, "Page")->HTML().Put(0, "<i>[!--TEMPLATE Note--!]</i>");
    EXPECT_THAT(Render(1), ::testing::StartsWith("<i>"));
    EXPECT_EQ(Render(0), changed);
    // The second page, back at the first text, renders as it did.
    Find<TVIRN_HTML>(1, "Page")->HTML().Put(0, "<p>[!--TEMPLATE Go--!]|[!--TEMPLATE Note--!]</p>");
    EXPECT_EQ(Render(1), first);
}

}  // namespace
