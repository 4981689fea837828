/*
 * Builds one visitor's pages from a stored text description and answers their clicks, callbacks
 * and submits. The description names a handler for an event, the registration ties that name to a
 * method, and the method finds the components it needs through Part, then changes a caption or
 * visibility or shows another body. What a handler changes stays in the visitor's module between
 * requests, so a later page still carries it. The help window depends on order: MainFormSubmit
 * hides it and WindowButtonUserClick shows it, so the submit handler has to run first.
 */
#include "examples/layouts/LayoutsPages.h"

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/controls/VIRN_Table.h"
#include "framework/pages/VIRN_Autoload.h"
#include "framework/pages/VIRN_Form.h"
#include "framework/pages/VIRN_Frameset.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

// Names in this text are matched as strings: the handlers below look components up by them, the
// registration repeats the handler names, and PingScript finds the form as "MainForm", so a rename
// has to be made in each place. PingScript is placed last because it appends its button to that
// form, which must already be in the document. TableStrings gives Names one column of four rows:
// the heading in row 0, then Ada, Grace and Alan in rows 1 to 3.
const std::string TLayoutsPages::Description = R"(object LayoutsPages: TLayoutsPages
  object Session: TVIRN_Session
    MainBody = MainForm
  end
  object SiteStyle: TVIRN_StyleSheet
    Lines = (
      'body { font-family: sans-serif; }'
      'td { padding: 4px 0; }')
  end
  object Styles: TVIRN_StyleDefinition
    Home = MainForm
    Help = HelpForm
    Sheet1 = SiteStyle
  end
  object SessionFacts: TVIRN_Base_Javascript
    Placement = jsFirst
    Lines = (
      'var layoutsSession = [!--SESSIONID--!];'
      'var layoutsModule = "[!--SCRIPTNAME--!]";')
  end
  object PingScript: TVIRN_Base_Javascript
    Placement = jsLast
    Lines = (
      '(function () {'
      '  var ping = document.createElement("input");'
      '  ping.type = "button";'
      '  ping.name = "PingButton";'
      '  ping.id = "PingButton";'
      '  ping.value = "Ping";'
      '  ping.setAttribute("onclick", "[!--CALLBACK(ping)--!]");'
      '  document.forms["MainForm"].appendChild(ping);'
      '})();')
  end
  object MainForm: TVIRN_Form
    ParentAndOrder = ('', -1)
    FormTitle = 'Layouts'
    CheckOutOfOrder = True
    MarginTop = 10
    MarginLeft = 10
    Width = -640
    Height = 0
    StyleDefinition = Styles
    Javascripts = ('SessionFacts', 'PingScript')
    OnSubmit = MainFormSubmit
    OnUserCallback = MainFormUserCallback
  end
  object Heading: TVIRN_Label
    ParentAndOrder = ('MainForm', 0)
    Caption = 'A page without a template'
    Bold = True
  end
  object NameEdit: TVIRN_Edit
    ParentAndOrder = ('MainForm', 1)
    Text = ''
  end
  object GreetButton: TVIRN_Button
    ParentAndOrder = ('MainForm', 2)
    Caption = 'Greet'
    ButtonType = btButton
    OnUserClick = GreetButtonUserClick
  end
  object Answer: TVIRN_Label
    ParentAndOrder = ('MainForm', 3)
    Caption = 'Type a name and greet.'
  end
  object Names: TVIRN_Table
    ParentAndOrder = ('MainForm', 4)
    Width = 0
    CanClick = True
    ClickText = 'Greet %d'
    OnUserClick = NamesRowClick
    TableStrings = (1, 4, 'Or greet one of these', 'Ada', 'Grace', 'Alan')
  end
  object FramesButton: TVIRN_Button
    ParentAndOrder = ('MainForm', 5)
    Caption = 'Frames'
    ButtonType = btButton
    OnUserClick = FramesButtonUserClick
  end
  object WindowButton: TVIRN_Button
    ParentAndOrder = ('MainForm', 6)
    Caption = 'Open a window'
    ButtonType = btButton
    OnUserClick = WindowButtonUserClick
  end
  object HelpWindow: TVIRN_Autoload
    ParentAndOrder = ('MainForm', 7)
    Visible = False
    Form = HelpForm
    Menubar = False
    Toolbar = False
  end
  object HelpForm: TVIRN_Form
    ParentAndOrder = ('', -1)
    FormTitle = 'Help'
    StyleDefinition = Styles
  end
  object HelpText: TVIRN_Label
    ParentAndOrder = ('HelpForm', 0)
    Caption = 'This window was opened by an autoload.'
  end
  object Frames: TVIRN_Frameset
    ParentAndOrder = ('', -1)
    Division = fdVertical
    FrameTitle = 'Two frames'
    BorderWidth = 1
  end
  object MenuFrame: TVIRN_Frame
    ParentAndOrder = ('Frames', 0)
    Size = -30
    Page = MenuForm
  end
  object ContentFrame: TVIRN_Frame
    ParentAndOrder = ('Frames', 1)
    Page = ContentForm
  end
  object MenuForm: TVIRN_Form
    ParentAndOrder = ('', -1)
    FormTitle = 'Menu'
    SubmitToFrame = ContentFrame
  end
  object RedButton: TVIRN_Button
    ParentAndOrder = ('MenuForm', 0)
    Caption = 'Red'
    ButtonType = btButton
    OnUserClick = ColourButtonUserClick
  end
  object BlueButton: TVIRN_Button
    ParentAndOrder = ('MenuForm', 1)
    Caption = 'Blue'
    ButtonType = btButton
    OnUserClick = ColourButtonUserClick
  end
  object ContentForm: TVIRN_Form
    ParentAndOrder = ('', -1)
    FormTitle = 'Content'
  end
  object Chosen: TVIRN_Label
    ParentAndOrder = ('ContentForm', 0)
    Caption = 'Nothing chosen yet'
  end
  object CountButton: TVIRN_Button
    ParentAndOrder = ('ContentForm', 1)
    Caption = 'Count'
    ButtonType = btButton
    OnUserClick = CountButtonUserClick
  end
  object Count: TVIRN_Label
    ParentAndOrder = ('ContentForm', 2)
    Caption = '0'
  end
end
)";

namespace {

// Initialising this constant does the registering, so it happens before any module is made from
// the description; the constant itself is not read. ColourButtonUserClick is listed once although
// two buttons name it.
[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TLayoutsPages, TComponent>("TLayoutsPages")
        .Handler("MainFormSubmit", &TLayoutsPages::MainFormSubmit)
        .Handler("MainFormUserCallback", &TLayoutsPages::MainFormUserCallback)
        .Handler("GreetButtonUserClick", &TLayoutsPages::GreetButtonUserClick)
        .Handler("NamesRowClick", &TLayoutsPages::NamesRowClick)
        .Handler("FramesButtonUserClick", &TLayoutsPages::FramesButtonUserClick)
        .Handler("WindowButtonUserClick", &TLayoutsPages::WindowButtonUserClick)
        .Handler("ColourButtonUserClick", &TLayoutsPages::ColourButtonUserClick)
        .Handler("CountButtonUserClick", &TLayoutsPages::CountButtonUserClick);

}  // namespace

// Defined here and not in the header because only the methods of this file use it. The reference
// is to a component the module keeps owning.
template <class T>
T& TLayoutsPages::Part(const char* name) const {
    auto* part = dynamic_cast<T*>(FindComponent(name));
    // The cast gives null both for an absent name and for a component of another class, so
    // Part<TVIRN_Edit>("Answer") would also report that the module has no Answer.
    if (!part) throw Exception(std::string("The layouts page module has no ") + name);
    return *part;
}

// Never returns null: a description without the session ends in Part's exception.
TVIRN_Session* TLayoutsPages::Session() const {
    return &Part<TVIRN_Session>("Session");
}

void TLayoutsPages::MainFormSubmit(TObject*, TVIRN_CustomRequest*) {
    // The window opens with the page that follows the click, not with every later page.
    Part<TVIRN_Autoload>("HelpWindow").SetVisible(false);
}

// Reached from the Ping button that PingScript adds to the form; with "ping" as Data the label
// reads "Callback: ping".
void TLayoutsPages::MainFormUserCallback(TObject*, const std::string& Data) {
    Part<TVIRN_Label>("Answer").SetCaption("Callback: " + Data);
}

void TLayoutsPages::Greet(const std::string& name) {
    Part<TVIRN_Label>("Answer").SetCaption(name.empty() ? "Nobody to greet." : "Hello, " + name + "!");
}

void TLayoutsPages::GreetButtonUserClick(TObject*) {
    // Trimming makes a name of blanks count as empty, so it gets "Nobody to greet.", while "  Ada
    // " gives "Hello, Ada!".
    Greet(Trim(Part<TVIRN_Edit>("NameEdit").Text()));
}

void TLayoutsPages::NamesRowClick(TObject*, int RowIndex) {
    // Row 0 is the heading, without a button; a posted row the table does not have greets nobody.
    const TVIRN_Table_Strings& names = Part<TVIRN_Table>("Names").Cells();
    // GetString takes the column first. With four rows, row 2 greets Grace, while row 4 or -1
    // skips Greet altogether, so Answer keeps its earlier text.
    if (RowIndex >= 1 && RowIndex < names.RowCount()) Greet(names.GetString(0, RowIndex));
}

void TLayoutsPages::FramesButtonUserClick(TObject*) {
    Part<TVIRN_Frameset>("Frames").Show();
}

void TLayoutsPages::WindowButtonUserClick(TObject*) {
    Part<TVIRN_Autoload>("HelpWindow").SetVisible(true);
}

// Serves both RedButton and BlueButton and tells them apart by Sender. The caption itself is the
// value, so 'Red' gives "Red chosen", and relabelling a button changes the reported choice too.
void TLayoutsPages::ColourButtonUserClick(TObject* Sender) {
    const auto* button = dynamic_cast<const TVIRN_Button*>(Sender);
    Part<TVIRN_Label>("Chosen").SetCaption((button ? button->Caption() : std::string("?")) + " chosen");
    // The click belongs to MenuForm, whose submit goes to ContentFrame, so ContentForm has to be
    // the body shown there for the new choice to appear.
    Part<TVIRN_Form>("ContentForm").Show();
}

void TLayoutsPages::CountButtonUserClick(TObject*) {
    // Incremented before use, so the first click shows 1. Choosing a colour leaves the count
    // alone.
    Part<TVIRN_Label>("Count").SetCaption(IntToStr(++posts_));
}
