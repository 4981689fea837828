// Edit boxes and memos: rendering, read-only inputs by browser, posts and bound fields.
#include <gtest/gtest.h>

#include "framework/controls/VIRN_Edit.h"
#include "framework/pages/VIRN_HTML.h"
#include "tests/unit/controls/ControlsFixture.h"

namespace {

// Renders edits and memos as HTML and WML, compares the markup with exact strings, then posts
// values back and checks the text, the previous text and the bound dataset field. Rendering or
// switching on a feature also leaves marks in the state behind TVIRN_JsCtrl::Current(), such as
// the focus colour flag and the startup script. Tests therefore read that state after the call
// that fills it.
TEST_F(ControlsTest, EditRendersEscapedValueSizeAndFocusHooks) {
    auto* edit = Add<TVIRN_Edit>("E");
    edit->SetText("say \"hi\"");
    // A maximum length of 0 writes no MAXLENGTH attribute, while 8 further down does.
    edit->SetMaxLength(0);
    EXPECT_EQ(Html(edit),
              "<INPUT TYPE=\"TEXT\" ID=\"E\" NAME=\"E\" VALUE=\"say &quot;hi&quot;\" SIZE=\"10\""
              " OnFocus=VIRN_GotFocusColor(\"E\",\"#DFFADE\"); OnBlur=VIRN_LostFocusColor(\"E\",\"\");>");
    EXPECT_TRUE(TVIRN_JsCtrl::Current().NeedFocusColor);

    // The hooks follow a new name and a new colour.
    edit->SetName("F");
    edit->SetFocusColor(clRed);
    const std::string renamed = Html(edit);
    EXPECT_NE(renamed.find(
                  " OnFocus=VIRN_GotFocusColor(\"F\",\"#FF0000\"); OnBlur=VIRN_LostFocusColor(\"F\",\"\");>"),
              std::string::npos)
        << renamed;
    edit->SetName("E");

    // Starts fresh script state. The renders above raised NeedFocusColor, so the last check would
    // otherwise see their flag.
    TVIRN_JsCtrl::BeginRequest();
    // The hooks disappear only in this combination of no focus colour and two empty scripts.
    edit->SetFocusColor(clNone);
    edit->JS_OnUserGotFocus().SetScript("");
    edit->JS_OnUserLostFocus().SetScript("");
    edit->SetMaxLength(8);
    edit->SetIsPassword(true);
    EXPECT_EQ(
        Html(edit),
        "<INPUT TYPE=\"PASSWORD\" ID=\"E\" NAME=\"E\" VALUE=\"say &quot;hi&quot;\" SIZE=\"10\" MAXLENGTH=8>");
    EXPECT_FALSE(TVIRN_JsCtrl::Current().NeedFocusColor);
}

// READONLY is expected just for kind 1 at version 5.0. Version 3.0 and the other kinds fall back
// to DISABLED, and an edit that is both read-only and disabled gets a single DISABLED.
TEST_F(ControlsTest, ReadOnlyEditByBrowserKind) {
    struct Case {
        const char* label;
        int kind;
        double version;
        bool disabled;
        std::string expected;
    } cases[] = {
        {"MSIE 5", 1, 5.0, false, " READONLY"},          {"MSIE 3", 1, 3.0, false, " DISABLED"},
        {"MOZILLA", 2, 5.0, false, " DISABLED"},         {"not determined", 0, -1.0, false, " DISABLED"},
        {"disabled as well", 1, 5.0, true, " DISABLED"},
    };
    for (const Case& c : cases) {
        auto* edit = Add<TVIRN_Edit>("E");
        edit->SetFocusColor(clNone);
        edit->SetReadOnly(true);
        edit->SetDisabled(c.disabled);
        request.BrowserKind = c.kind;
        request.BrowserVersion = c.version;
        EXPECT_EQ(Html(edit),
                  "<INPUT TYPE=\"TEXT\" ID=\"E\" NAME=\"E\" VALUE=\"E\" SIZE=\"10\"" + c.expected + ">")
            << c.label;
        // A read-only edit adds nothing to the WML post fields, whatever the browser.
        std::string postFields;
        edit->RenderWMLPostFields(postFields);
        EXPECT_EQ(postFields, "");
        // Frees the name "E" for the next pass.
        delete edit;
    }
}

// Each post moves the current text to OldText, even when the value is unchanged: "a" then "x"
// gives "a", and a second "x" gives "x".
TEST_F(ControlsTest, EditPostsShiftTextIntoOldText) {
    auto* edit = Add<TVIRN_Edit>("E");
    edit->SetText("a");
    edit->SetPostedValue("x");
    EXPECT_EQ(edit->OldText(), "a");
    edit->SetPostedValue("x");
    EXPECT_EQ(edit->OldText(), "x");
    // The width follows the size at 8 per character plus 8: 10 gives 88 and 20 gives 168.
    EXPECT_EQ(edit->Width(), 88);
    edit->SetSize(20);
    EXPECT_EQ(edit->Width(), 168);
}

TEST_F(ControlsTest, EditShowsAndWritesItsBoundField) {
    TClientDataSet* data = OneValue(module.get(), ftString, Variant(std::string("Taipei")));
    auto* source = new TDataSource(module.get());
    source->SetDataSet(data);
    auto* edit = Add<TVIRN_Edit>("E");
    edit->SetFocusColor(clNone);
    edit->SetDataSource(source);
    edit->SetDataField("F");
    EXPECT_NE(Html(edit).find("VALUE=\"Taipei\""), std::string::npos);

    edit->SetPostedValue("Tainan");  // DataReadOnly: the field keeps its text
    EXPECT_EQ(data->FieldByName("F")->AsString(), "Taipei");
    edit->SetDataReadOnly(false);
    edit->SetPostedValue("Tainan");
    // The write puts the dataset in edit state and leaves it there, so the new value is still
    // unposted.
    EXPECT_EQ(data->State(), dsEdit);
    EXPECT_EQ(data->FieldByName("F")->AsString(), "Tainan");
}

TEST_F(ControlsTest, CalendarButtonNeedsAHeadOnTemplatePages) {
    auto* edit = Add<TVIRN_Edit>("D");
    edit->SetFocusColor(clNone);
    edit->SetCalendarImg(true);
    const std::string html = Html(edit);
    EXPECT_NE(html.find("><a href=\"#\"><img id=\"D_calendar\" src=\"calendar/cal.gif\""), std::string::npos)
        << html;
    EXPECT_EQ(TVIRN_JsCtrl::Current().StartupScript, "SetupCalendar(\"D\");\r\r");

    // Switched off first, so that the refused call below has to leave the property false.
    edit->SetCalendarImg(false);
    // This template has a BODY but no HEAD, which is what makes the call throw.
    body->HTML().SetText("<HTML><BODY></BODY></HTML>");
    EXPECT_THROW(edit->SetCalendarImg(true), EVIRN_TemplateError);
    EXPECT_FALSE(edit->CalendarImg());
}

TEST_F(ControlsTest, MemoRendersLinesAndKeepsPercentInStyle) {
    auto* memo = Add<TVIRN_Memo>("M");
    EXPECT_EQ(memo->Width(), 160);
    EXPECT_EQ(memo->Height(), 90);
    memo->Lines().SetText("a\r\n<b>");
    // The percent sign must come out unchanged; treating the markup as a format string would
    // damage it.
    memo->SetStyle("width: 100%");
    memo->SetWordWrap(taOut);
    EXPECT_EQ(Html(memo),
              "<TEXTAREA NAME=M ROWS=\"5\" COLS=\"20\" STYLE=\"width: 100%\" "
              "WRAP=VIRTUAL>\r\na\r\n&lt;b&gt;\r\n</TEXTAREA>");
    // WML gets a one-line input whose value still holds the line breaks, without the style or wrap
    // settings.
    EXPECT_EQ(Wml(memo),
              "<input type=\"text\" id=\"M\" name=\"M\" value=\"a\r\n&lt;b&gt;\r\n\" size=\"20\" "
              "emptyok=\"true\"/>");
    // Both CR LF and a lone LF end a line, so this makes three lines.
    memo->SetPostedValue("x\r\ny\nz");
    EXPECT_EQ(memo->Lines().Count(), 3);
    EXPECT_EQ(memo->Lines()[2], "z");
}

TEST_F(ControlsTest, RenamingAMemoReplacesOnlyItsOwnName) {
    auto* memo = Add<TVIRN_Memo>("M1");
    ASSERT_EQ(memo->Lines().Text(), "M1\r\n");
    memo->SetName("M2");
    EXPECT_EQ(memo->Lines().Text(), "M2\r\n");
    // With a second line the text is no longer just the name, so the next rename leaves "M2" in
    // place.
    memo->Lines().Add("more");
    memo->SetName("M3");
    EXPECT_EQ(memo->Lines().Text(), "M2\r\nmore\r\n");
}

}  // namespace
