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
