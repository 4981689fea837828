// Combo boxes, radio buttons and check boxes, alone and through the body's post handling.
#include <gtest/gtest.h>

#include "framework/controls/VIRN_CheckBox.h"
#include "framework/controls/VIRN_ComboBox.h"
#include "platform/rtl/CodePage.h"
#include "tests/unit/controls/ControlsFixture.h"

namespace {

// Builds choice controls on the fixture's page and checks them in two ways: by calling their
// setters and by sending posted fields through the body. Combo() supplies a three-line list,
// SourceOf() links a data set to a control, and Post() refills the shared request before handing
// it to the body. Rendered HTML and WML are compared as exact text. Where a posted value reaches a
// data field, a test cancels the edit before posting again, because otherwise the first write
// would still stand.
class ChoiceTest : public ControlsTest {
  protected:
    // The lines cover both forms: "1=One" has key "1" and shown text "One", while "plain" has no
    // "=" and serves as its own key.
    TVIRN_ComboBox* Combo() {
        auto* combo = Add<TVIRN_ComboBox>("C");
        combo->Lines().SetText("1=One\r\n2=Two\r\nplain");
        return combo;
    }
    // Applies a post of these fields through the body.
    void Post(std::initializer_list<std::string> fields) {
        // The request belongs to the fixture and is used again within a test, so fields of an
        // earlier post must go first; otherwise "C=2" would still be there when "C=Two" is posted.
        request.Fields.Clear();
        for (const auto& f : fields) request.Fields.Add(f);
        body->ApplyPostedValues(&request);
    }
    // The source is owned by the module and goes with it, so callers do not delete it.
    TDataSource* SourceOf(TDataSet* data) {
        auto* source = new TDataSource(module.get());
        source->SetDataSet(data);
        return source;
    }
};

TEST_F(ChoiceTest, ComboSelectionRules) {
    TVIRN_ComboBox* combo = Combo();
    // Three lines give the indexes 0 to 2. An index past them selects nothing and is not clamped
    // to the last line.
    combo->SetSelIndex(5);
    EXPECT_EQ(combo->SelIndex(), -1);
    // The old selection is held apart from the current one: setting it to 1 leaves SelIndex() at
    // -1.
    combo->SetOldSelIndex(1);
    EXPECT_EQ(combo->OldSelIndex(), 1);
    EXPECT_EQ(combo->SelIndex(), -1);
    combo->SetText("Two");
    EXPECT_EQ(combo->SelIndex(), 1);
    EXPECT_EQ(combo->Text(), "2");
    combo->SetText("two");  // exact comparison
    EXPECT_EQ(combo->SelIndex(), -1);
    // A line without "=" gives its whole text as key, and an index past the last line gives an
    // empty key.
    EXPECT_EQ(combo->ItemKey(2), "plain");
    EXPECT_EQ(combo->ItemKey(3), "");
}

TEST_F(ChoiceTest, SelectionOfLongListsOnBothSidesOfLine64) {
    auto* combo = Add<TVIRN_ComboBox>("Long");
    combo->Lines().Clear();
    for (int i = 0; i < 130; ++i) combo->Lines().Add(std::to_string(i));
    ASSERT_EQ(combo->Lines().Count(), 130);
    // First line, last line and the two neighbours at the boundary, 63 and 64.
    for (int line : {0, 63, 64, 129}) {
        combo->SetSelIndex(line);
        EXPECT_EQ(combo->SelIndex(), line);
        EXPECT_TRUE(combo->IsSelected(line));
        // Looks at the line next to the selected one: 64 looks at 63 across the boundary, and 0
        // looks at 1 because it has no line before it.
        EXPECT_FALSE(combo->IsSelected(line == 0 ? 1 : line - 1));
        // SaveSelection() moves the selection to the old one and leaves nothing current, so each
        // pass ends without a selected line.
        combo->SaveSelection();
        EXPECT_EQ(combo->OldSelIndex(), line);
        EXPECT_EQ(combo->SelIndex(), -1);
        EXPECT_FALSE(combo->IsSelected(line));
    }
    // Several flags: the first one set is the selected index, on either side.
    combo->SetSelected(100, true);
    // SetSelected() adds a flag and keeps the others, and SelIndex() reports the lowest one. With
    // 100 and 70 set it reads 70, then 5 once that is set; clearing 5 and 70 brings 100 back.
    combo->SetSelected(70, true);
    EXPECT_EQ(combo->SelIndex(), 70);
    combo->SetSelected(5, true);
    EXPECT_EQ(combo->SelIndex(), 5);
    combo->SetSelected(5, false);
    combo->SetSelected(70, false);
    EXPECT_EQ(combo->SelIndex(), 100);
    combo->SetSelected(130, true);  // past the last line: ignored
    EXPECT_FALSE(combo->IsSelected(130));
    combo->SetOldSelIndex(129);
    EXPECT_EQ(combo->OldSelIndex(), 129);
    combo->Lines().Add("130");  // a change of lines clears the selection
    EXPECT_EQ(combo->SelIndex(), -1);
    // Flag 100 was still set before the line was added, so it shows that the flags themselves were
    // cleared and not just the reported index.
    EXPECT_FALSE(combo->IsSelected(100));
}

TEST_F(ChoiceTest, ChangingLinesClearsSelectionAndTellsTheListener) {
    TVIRN_ComboBox* combo = Combo();
    combo->SetSelIndex(0);
    TStrings* sender = nullptr;
    // Set after the list is filled and the line selected, so that the call recorded here comes
    // from the Add() below.
    combo->OnChange = [&](TStrings* s) { sender = s; };
    combo->Lines().Add("3=Three");
    // The listener is given the combo's own list, not the combo.
    EXPECT_EQ(sender, &combo->Lines());
    EXPECT_EQ(combo->SelIndex(), -1);
}

TEST_F(ChoiceTest, ComboPostSelectsByKeyOrTextAndWritesTheKey) {
    TClientDataSet* data = OneValue(module.get(), ftString, Variant(std::string("1")));
    TVIRN_ComboBox* combo = Combo();
    combo->SetDataSource(SourceOf(data));
    combo->SetDataField("F");
    // The field may be written from a post once read-only is off.
    combo->SetDataReadOnly(false);
    combo->SetSelIndex(0);
    for (const char* posted : {"C=2", "C=Two"}) {
        Post({posted});
        EXPECT_EQ(combo->OldSelIndex(), 0);
        EXPECT_EQ(combo->SelIndex(), 1) << posted;
        EXPECT_EQ(combo->Text(), "2");
        EXPECT_EQ(data->FieldByName("F")->AsString(), "2");
        data->Cancel();
        combo->SetSelIndex(0);
    }
    Post({"C=nothing"});
    EXPECT_EQ(combo->SelIndex(), -1);
}

TEST_F(ChoiceTest, ComboHtmlOptionsAndTheEmptyList) {
    TVIRN_ComboBox* combo = Combo();
    combo->Lines().Add("4=<b>");
    // Must follow the Add() above, since a change of lines clears the selection.
    combo->SetSelIndex(1);
    EXPECT_EQ(Html(combo),
              "<SELECT NAME=C SIZE=1>\r\n<OPTION VALUE=\"1\">One\r\n<OPTION SELECTED VALUE=\"2\">Two\r\n"
              "<OPTION>plain\r\n<OPTION VALUE=\"4\">&lt;b&gt;\r\n</SELECT>\r\n");
    EXPECT_EQ(Wml(combo),
              "<select name=\"C\" ivalue=\"2\">\r\n<option value=\"1\">One</option>\r\n<option "
              "value=\"2\">Two</option>\r\n"
              "<option>plain</option>\r\n<option value=\"4\">&lt;b&gt;</option>\r\n</select>");
    combo->Lines().Clear();
    // An empty list still writes one blank option, so the SELECT is not left without content.
    EXPECT_EQ(Html(combo), "<SELECT NAME=C SIZE=1>\r\n<OPTION> \r\n</SELECT>\r\n");
}

// Lines shared with another list (as a grid's pager shares its page numbers) have their option
// tags kept between renderings; the output still follows the selection, other lines, a change of a
// line and the module's code page.
TEST_F(ChoiceTest, ComboOptionsOfSharedLinesFollowEveryChange) {
    auto* combo = Add<TVIRN_ComboBox>("P");
    TStringList pages;
    pages.SetText("1\r\n2\r\n3=<3>\r\n");
    // Renders anew at each call, so each comparison below sees what the combo writes after the
    // change just made.
    auto html = [&] { return Html(combo); };
    combo->SetLines(pages);
    combo->SetSelIndex(1);
    EXPECT_EQ(html(),
              "<SELECT NAME=P SIZE=1>\r\n<OPTION>1\r\n<OPTION SELECTED>2\r\n<OPTION VALUE=\"3\">&lt;3&gt;\r\n"
              "</SELECT>\r\n");
    combo->SetSelIndex(2);
    combo->SetSelected(0, true);
    EXPECT_EQ(html(),
              "<SELECT NAME=P SIZE=1>\r\n<OPTION SELECTED>1\r\n<OPTION>2\r\n<OPTION SELECTED "
              "VALUE=\"3\">&lt;3&gt;\r\n"
              "</SELECT>\r\n");

    TStringList others;  // as many lines, other texts
    others.SetText("a\r\nb\r\nc\r\n");
    combo->SetLines(others);
    EXPECT_EQ(html(), "<SELECT NAME=P SIZE=1>\r\n<OPTION>a\r\n<OPTION>b\r\n<OPTION>c\r\n</SELECT>\r\n");
    combo->Lines().Put(1, "x&y");  // the combo's own lines from here on
    EXPECT_EQ(html(), "<SELECT NAME=P SIZE=1>\r\n<OPTION>a\r\n<OPTION>x&amp;y\r\n<OPTION>c\r\n</SELECT>\r\n");
    // Going back to the first list brings its own texts again; the line put into the combo in
    // between does not show up.
    combo->SetLines(pages);
    EXPECT_EQ(html(),
              "<SELECT NAME=P SIZE=1>\r\n<OPTION>1\r\n<OPTION>2\r\n<OPTION VALUE=\"3\">&lt;3&gt;\r\n"
              "</SELECT>\r\n");

    // A double-byte character whose trail byte is ">" keeps it only under a code page with lead bytes.
    TStringList wide;
    wide.SetText("\xA4\x3E\r\n");
    combo->SetLines(wide);
    EXPECT_EQ(html(), "<SELECT NAME=P SIZE=1>\r\n<OPTION>\xA4&gt;\r\n</SELECT>\r\n");
    SetModuleCodePage("cp950");
    // Rendered while cp950 is in force but compared after the code page is put back, because the
    // setting is not part of the fixture and would otherwise last beyond this test.
    const std::string big5 = html();
    SetModuleCodePage("");
    EXPECT_EQ(big5, "<SELECT NAME=P SIZE=1>\r\n<OPTION>?&gt;\r\n</SELECT>\r\n");
}

// Items often come from data: a key is escaped in the option's value, never read as a marker, and
// posts back as it was. So is a check box's caption in WML.
TEST_F(ChoiceTest, KeysAndCaptionsFromDataAreWrittenAsTextAndPostBackUnchanged) {
    TVIRN_ComboBox* combo = Combo();
    // Replaces the three lines by one whose key is the part before "=" and whose text is "<one>".
    combo->Lines().SetText("a\"[!--x=<one>");
    // Besides the quote, the "[" before "!--" is written as a character reference, so the key
    // cannot form the start of a template marker.
    EXPECT_EQ(Html(combo),
              "<SELECT NAME=C SIZE=1>\r\n<OPTION VALUE=\"a&quot;&#91;!--x\">&lt;one&gt;\r\n</SELECT>\r\n");
    EXPECT_EQ(Wml(combo),
              "<select name=\"C\" ivalue=\"0\">\r\n<option "
              "value=\"a&quot;&#91;!--x\">&lt;one&gt;</option>\r\n</select>");
    // The browser sends the decoded value, so the post holds the raw key and must match it as
    // stored.
    Post({"C=a\"[!--x"});
    EXPECT_EQ(combo->SelIndex(), 0);

    auto* box = Add<TVIRN_CheckBox>("K");
    box->SetCaption("<i>[!--");
    // The escaped caption takes 17 characters, and the two after it, "<s", begin the select that
    // follows.
    EXPECT_EQ(Wml(box).substr(0, 19), "&lt;i&gt;&#91;!--<s");
}

TEST_F(ChoiceTest, ComboCompanionButtonIsForgottenWhenFreed) {
    TVIRN_ComboBox* combo = Combo();
    auto* other = Add<TVIRN_ComboBox>("Other");
    combo->SetButton(other);
    // With no lines left the companion still follows directly after the closing SELECT tag.
    combo->Lines().Clear();
    EXPECT_NE(Html(combo).find("</SELECT>\r\n<SELECT NAME=Other"), std::string::npos);
    // The companion is freed while the combo still refers to it; the combo must drop its pointer,
    // or the next rendering would use a freed control.
    delete other;
    EXPECT_EQ(combo->Button(), nullptr);
}

TEST_F(ChoiceTest, RadioGroupsReachIntoNestedContainersOfTheSameParent) {
    auto* panel = Add<TTestPanel>("Panel");
    auto* a = Add<TVIRN_RadioButton>("A");
    auto* b = Add<TVIRN_RadioButton>("B", panel);
    auto* other = Add<TVIRN_RadioButton>("X");
    for (auto* r : {a, b}) r->SetGroupName("G");
    // X keeps its own name as group, so it stays checked while A and B, which share "G", are
    // switched.
    other->SetChecked(true);
    // B is checked first, so that checking A has to reach down into the panel to clear it.
    b->SetChecked(true);
    a->SetChecked(true);
    EXPECT_FALSE(b->Checked());
    EXPECT_TRUE(other->Checked());

    // A radio group posts the name of the chosen button under the group's name, so "G=B" checks B
    // and clears A.
    Post({"G=B"});
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(other->Checked());  // not posted: the body unchecked it
}

TEST_F(ChoiceTest, RadioRenderingAndRenaming) {
    auto* r = Add<TVIRN_RadioButton>("R1");
    EXPECT_EQ(r->GroupName(), "R1");
    EXPECT_EQ(r->Caption(), "R1");
    EXPECT_EQ(r->Width(), 31);
    // Group name and caption still equal the old name, so both follow the new one.
    r->SetName("R2");
    EXPECT_EQ(r->GroupName(), "R2");
    EXPECT_EQ(r->Caption(), "R2");
    // Once given values of their own, group and caption no longer follow a rename: after "R3" the
    // group is still "G", while ID and VALUE carry the new name.
    r->SetGroupName("G");
    r->SetCaption("<yes>");
    r->SetName("R3");
    EXPECT_EQ(r->GroupName(), "G");
    r->SetChecked(true);
    r->SetStyleClass("c");
    EXPECT_EQ(Html(r),
              "<INPUT TYPE=\"RADIO\" ID=\"R3\" NAME=\"G\" VALUE=\"R3\"  CLASS=\"c\"CHECKED >&lt;yes&gt;");
}

TEST_F(ChoiceTest, CheckBoxShowsItsFieldByText) {
    TClientDataSet* data = OneValue(module.get(), ftString, Variant(std::string("y")));
    auto* box = Add<TVIRN_CheckBox>("K");
    box->SetDataSource(SourceOf(data));
    box->SetDataField("F");
    // Rendering reads the state from the field and overrides this: "y" is not the default text for
    // checked, so the box comes out unchecked.
    box->SetChecked(true);
    EXPECT_EQ(Html(box), "<INPUT TYPE=\"CHECKBOX\" ID=\"K\" NAME=\"K\"  VALUE=\"K\">K");
    EXPECT_FALSE(box->Checked());
    box->SetDataValueChecked("y");
    // Once "y" is the checked text the field matches, and ivalue "1" points to the first option.
    // That option posts the box's name; the other posts "_N".
    EXPECT_EQ(Wml(box),
              "K<select name=\"K\" iname=\"iK\" ivalue=\"1\">\r\n<option value=\"K\">X</option>\r\n"
              "<option value=\"_N\">-</option>\r\n</select>");
}

TEST_F(ChoiceTest, BooleanCheckBoxWritesOnlyWhenPosted) {
    TClientDataSet* data = OneValue(module.get(), ftBoolean, Variant(false));
    auto* box = Add<TVIRN_CheckBox>("K");
    box->SetDataSource(SourceOf(data));
    box->SetDataField("F");
    box->SetDataReadOnly(false);
    Post({"K=K"});
    EXPECT_TRUE(box->Checked());
    EXPECT_TRUE(data->FieldByName("F")->AsBoolean());
    // Ends the edit the post began, so the data set is back in browse state and the check after
    // the next post can tell whether it wrote.
    data->Cancel();

    // HTML browsers leave an unchecked box out of the post, so a missing "K" unchecks the box
    // without touching the field.
    Post({"_VIRN_EVENTID="});
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(data->State(), dsBrowse);  // an unposted box writes nothing

    box->SetPostedValue("_N");  // what a WML browser posts for an unchecked box
    EXPECT_FALSE(data->FieldByName("F")->AsBoolean());
}

TEST_F(ChoiceTest, TextCheckBoxWritesItsStateTexts) {
    TClientDataSet* data = OneValue(module.get(), ftString, Variant(std::string("Y")));
    auto* box = Add<TVIRN_CheckBox>("K");
    box->SetDataSource(SourceOf(data));
    box->SetDataField("F");
    box->SetDataReadOnly(false);
    box->SetChecked(false);
    // The box is already unchecked, yet the posted "_N" still replaces the field's "Y" by "N":
    // writing does not depend on a change of state.
    box->SetPostedValue("_N");
    EXPECT_EQ(data->FieldByName("F")->AsString(), "N");
}

TEST_F(ChoiceTest, DisabledControlsKeepTheirStateOverAPost) {
    auto* box = Add<TVIRN_CheckBox>("K");
    TVIRN_ComboBox* combo = Combo();
    box->SetChecked(true);
    box->SetDisabled(true);
    combo->SetSelIndex(2);
    combo->SetDisabled(true);
    // Browsers do not submit disabled controls, so here their absence says nothing about their
    // state, and both keep what was set.
    Post({"_VIRN_EVENTID="});
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(combo->SelIndex(), 2);
}

}  // namespace
