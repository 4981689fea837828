// The stored control settings of the two demo applications load into working controls.
#include <gtest/gtest.h>

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_ComboBox.h"
#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "platform/vcl/Description.h"

namespace {

// Loads one page description holding a template body and seven controls, then reads selected
// properties back through typed pointers. ReadComponent creates the objects under a plain module,
// and Find fetches each by name and checks its class. A failed lookup is reported with the
// control's name and gives null, so the test must check all the pointers before using one. Nothing
// is rendered or posted: only loading and the resulting property values are tested.
template <class T>
T* Find(TComponent& module, const std::string& name) {
    // The cast gives null both for a name that isn't there and for a component of another class,
    // so one check covers the two cases.
    auto* c = dynamic_cast<T*>(module.FindComponent(name));
    // EXPECT is used because ASSERT returns without a value and can't stand in a function that
    // returns a pointer. It also lets the remaining lookups run and report.
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(DemoSettings, OrdersAndFieldDictionaryControlsLoad) {
    // The module lives on the stack and owns everything read into it, so the pointers found below
    // are good only until the test ends.
    TComponent module(nullptr);
    // The body comes first and the controls name it in ParentAndOrder, with places 0 to 6 after
    // the name. Dotted names such as AjaxEventData.EventKind reach into an object held by the
    // control.
    ReadComponent(&module,
                  "object M: TComponent\n"
                  "  object VIRN_HTML1: TVIRN_HTML\n"
                  "    HTML = ('<HTML>' '<HEAD>' '</HEAD>' '[!--TEMPLATE EVENTHANDLER--!]' '</HTML>')\n"
                  "    EnableTemplates = True\n"
                  "    HandleRequests = True\n"
                  "  end\n"
                  "  object VIRN_ComboBox1: TVIRN_ComboBox\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 0)\n"
                  "    Width = 120\n"
                  "    Height = 24\n"
                  "    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'\n"
                  "    Font.Size = 12\n"
                  "    Lines = ('VIRN_ComboBox1' '1' '2')\n"
                  "    AjaxEventData.EventKind = ekChange\n"
                  "    AutoButton = False\n"
                  "    SelIndex = -1\n"
                  "    DataReadOnly = True\n"
                  "  end\n"
                  "  object VIRN_Label2: TVIRN_Label\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 1)\n"
                  "    Width = 99\n"
                  "    Height = 22\n"
                  "    Caption = 'VIRN_Label2'\n"
                  "    StyleID = 'VIRN_Label2'\n"
                  "    AutoSize = True\n"
                  "  end\n"
                  "  object VIRN_Edit2: TVIRN_Edit\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 2)\n"
                  "    Text = 'VIRN_Edit2'\n"
                  "    Size = 10\n"
                  "    EmptyOK = True\n"
                  "    Hint = 'test ?'\n"
                  "    ShowHint = shQuestion\n"
                  "    CalendarImg = True\n"
                  "    FocusColor = clGradientActiveCaption\n"
                  "  end\n"
                  "  object VIRN_Button6: TVIRN_Button\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 3)\n"
                  "    Width = 53\n"
                  "    Height = 28\n"
                  "    Caption = 'Next >'\n"
                  "    Hint = 'next'\n"
                  "    ShowHint = shExclamation\n"
                  "    ButtonType = btButton\n"
                  "    Title = 'sure?'\n"
                  "    ConfirmMsg = 'sure?'\n"
                  "  end\n"
                  "  object VIRN_Button1: TVIRN_Button\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 4)\n"
                  "    Caption = '< Prior'\n"
                  "    ButtonType = btSubmit\n"
                  "    Disabled = True\n"
                  "    CtrlWH = True\n"
                  "    Style = 'width: 61; height: 28; font-size: 12pt; font-family: x; color: #000000'\n"
                  "    Font.Name = 'x'\n"
                  "    Font.Size = 12\n"
                  "  end\n"
                  "  object VIRN_Button3: TVIRN_Button\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 5)\n"
                  "    AjaxEventData.SendObjNames = 'VIRN_Edit2'\n"
                  "    AjaxEventData.RecvObjName = 'VIRN_Button3'\n"
                  "  end\n"
                  "  object VIRN_Memo1: TVIRN_Memo\n"
                  "    ParentAndOrder = ('VIRN_HTML1', 6)\n"
                  "    Lines = ('VIRN_Memo1')\n"
                  "    Cols = 20\n"
                  "    Rows = 5\n"
                  "  end\n"
                  "end\n");

    auto* combo = Find<TVIRN_ComboBox>(module, "VIRN_ComboBox1");
    auto* label = Find<TVIRN_Label>(module, "VIRN_Label2");
    auto* edit = Find<TVIRN_Edit>(module, "VIRN_Edit2");
    auto* next = Find<TVIRN_Button>(module, "VIRN_Button6");
    auto* prior = Find<TVIRN_Button>(module, "VIRN_Button1");
    auto* ajax = Find<TVIRN_Button>(module, "VIRN_Button3");
    auto* memo = Find<TVIRN_Memo>(module, "VIRN_Memo1");
    // Stops here if any lookup failed, since the checks below use the pointers without asking
    // again.
    ASSERT_TRUE(combo && label && edit && next && prior && ajax && memo);

    // Each quoted string in the parentheses becomes one line, so the control's own name counts as
    // the first of three.
    EXPECT_EQ(combo->Lines().Count(), 3);
    // Lines stands before SelIndex in the description. That order matters for other values than
    // -1, because a change of lines clears the selection.
    EXPECT_EQ(combo->SelIndex(), -1);
    EXPECT_FALSE(combo->AutoButton());
    EXPECT_EQ(combo->AjaxEventData().EventKind(), ekChange);
    // The stored style is kept word for word, although Font.Size is read after it.
    EXPECT_EQ(combo->Style(), "font-size: 12pt; font-family: MS Sans Serif; color: #000000");
    // The stored width is kept even though AutoSize is on.
    EXPECT_EQ(label->Width(), 99);
    EXPECT_EQ(label->Caption(), "VIRN_Label2");
    EXPECT_TRUE(edit->CalendarImg());
    // Colours, hint kinds and button types are written as identifiers in the description and must
    // arrive as the matching constants.
    EXPECT_EQ(edit->FocusColor(), clGradientActiveCaption);
    EXPECT_EQ(edit->ShowHint(), shQuestion);
    EXPECT_EQ(next->ShowHint(), shExclamation);
    EXPECT_EQ(next->ButtonType(), btButton);
    EXPECT_EQ(next->Width(), 53);
    EXPECT_TRUE(prior->Disabled());
    // Here too the text survives unchanged, "width: 61" without a unit included, with CtrlWH on
    // and both font properties set after it.
    EXPECT_EQ(prior->Style(), "width: 61; height: 28; font-size: 12pt; font-family: x; color: #000000");
    // The description gives a single string, which the control hands out as a list with one name.
    EXPECT_EQ(ajax->AjaxEventData().SendNames(), std::vector<std::string>{"VIRN_Edit2"});
    // No width is stored for the memo, only Cols and Rows, so 160 is the control's own figure and
    // not a loaded one.
    EXPECT_EQ(memo->Width(), 160);
    // Text ends each line with a break, the last one too, so a single line reads back with "\r\n"
    // after it.
    EXPECT_EQ(memo->Lines().Text(), "VIRN_Memo1\r\n");
    // The parent is the body named in ParentAndOrder, not the module that owns the memo; comparing
    // pointers proves that the name was resolved to that very object.
    EXPECT_EQ(memo->Parent(), module.FindComponent("VIRN_HTML1"));
}

}  // namespace
