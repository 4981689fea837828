// Labels and buttons: size estimates, escaping, links, confirmation and WML.
#include <gtest/gtest.h>

#include <regex>

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_Label.h"
#include "platform/rtl/CodePage.h"
#include "tests/unit/controls/ControlsFixture.h"

namespace {

// Checks labels and buttons on the fixture's page, from estimated sizes to posted clicks.
// Properties that depend on each other are set in sequence: a caption follows the name until it is
// given its own text, and the click and download switches turn each other off. Rendering is
// compared as exact HTML or WML, with the session and page name supplied by the fixture. Tests
// that change the module's code page put it back themselves, because the fixture does not.
TEST_F(ControlsTest, LabelFontSizeIsClampedAndSizesAreEstimated) {
    // The size read back is held within 1 to 7, so 0 becomes 1 and 12 becomes 7. Bold adds a
    // quarter to both estimates: at size 1, 24 x 14 becomes 30 x 17.5, and the height ends as 18.
    struct Case {
        int fontSize;
        bool bold;
        int readBack, width, height;
    } cases[] = {
        {0, false, 1, 24, 14},                          // 4 bytes x 6
        {12, false, 7, 144, 96}, {3, true, 3, 45, 28},  // 27.5 rounds to the even neighbour
        {1, true, 1, 30, 18},                           // 17.5 likewise
        {2, false, 2, 32, 20},
    };
    for (const Case& c : cases) {
        auto* label = Add<TVIRN_Label>("L");
        label->SetCaption("abcd");
        label->SetBold(c.bold);
        label->SetFontSize(c.fontSize);
        EXPECT_EQ(label->FontSize(), c.readBack);
        EXPECT_EQ(label->Width(), c.width) << c.fontSize;
        EXPECT_EQ(label->Height(), c.height) << c.fontSize;
        // Freed in each pass, so the next one can add another "L" to the same module.
        delete label;
    }
}

TEST_F(ControlsTest, LabelEscapesItsTextButNotInsideADownloadLink) {
    auto* label = Add<TVIRN_Label>("L");
    label->SetCaption("a<b&c");
    label->SetBold(true);
    label->SetFontColor(clBlue);
    EXPECT_EQ(Html(label), "<FONT COLOR=\"#0000FF\" ID=\"L\"><B>a&lt;b&amp;c</B></FONT>");
    EXPECT_EQ(Wml(label), " <strong><b>a&lt;b&amp;c</b></strong>");
    // Giving a link switches downloading on by itself; SetCanDownload() is not called here.
    label->SetDownFileLink("files/a.zip");
    EXPECT_TRUE(label->CanDownload());
    EXPECT_EQ(Html(label), "<A HREF=\"files/a.zip\"> a<b&c</A>");
}

TEST_F(ControlsTest, BlankDownloadLinkWritesTheCannotDownloadText) {
    // Must come before the rendering and before the expected text is converted, so that both are
    // in the same code page.
    SetModuleCodePage("cp950");
    auto* label = Add<TVIRN_Label>("L");
    label->SetCanDownload(true);
    // Blanks count as no link when the text is chosen, yet they are written into HREF as they are.
    label->SetDownFileLink("   ");
    EXPECT_EQ(Html(label), "<A HREF=\"   \"> " + ToModuleCodePage("無法下載") + "</A>");
    // Puts the default back, as the setting would otherwise reach later tests.
    SetModuleCodePage("");
}

TEST_F(ControlsTest, ClickAndDownloadExcludeEachOther) {
    auto* label = Add<TVIRN_Label>("L");
    label->SetCanClick(true);
    // Each switch turns the other off and the last one set wins, so a label never links to a click
    // and a file at once.
    label->SetCanDownload(true);
    EXPECT_FALSE(label->CanClick());
    label->SetCanClick(true);
    EXPECT_FALSE(label->CanDownload());
    label->JS_OnUserClick().SetScript("mine");
    label->OnUserClick = [](TObject*) {};
    // The address joins the script's file name, taken from the end of "/apps/quillet.so", with the
    // session and page "5:Page" and the label's own field "L=L", by which the body recognises the
    // click. The bare script name "mine" is completed to a call.
    EXPECT_EQ(Html(label),
              "<A NAME=\"L\" HREF=quillet.so?_VIRN_SESSIONID=5:Page&L=L&_VIRN_DATA=L OnClick=mine();>"
              "<FONT ID=\"L\">L</FONT></A>");
}

TEST_F(ControlsTest, LabelRenamingKeepsCaptionAndIdInStep) {
    auto* label = Add<TVIRN_Label>("Old");
    // Caption and style ID still equal the old name, so both go along with the new one.
    label->SetName("New");
    EXPECT_EQ(label->Caption(), "New");
    EXPECT_EQ(label->StyleID(), "New");
    label->SetCaption("Total");
    // The link works the other way too: a new style ID renames the control. The caption was set on
    // its own before, so it stays "Total".
    label->SetStyleID("Sum");
    EXPECT_EQ(label->Name(), "Sum");
    EXPECT_EQ(label->Caption(), "Total");
}

TEST_F(ControlsTest, ButtonCaptionSizeAndUnescapedValue) {
    auto* button = Add<TVIRN_Button>("B");
    button->SetCaption("say \"hi\"");
    // The text has eight characters, quotes and blank included, which gives 8 x 8 + 5 = 69; the
    // six of "abcdef" give 53.
    EXPECT_EQ(button->Width(), 8 * 8 + 5);
    button->SetCaption("abcdef");
    EXPECT_EQ(button->Width(), 53);
    EXPECT_EQ(button->Height(), 28);
    button->SetCaption("a\"b");
    button->SetDisabled(true);
    EXPECT_EQ(Html(button), "<INPUT TYPE=\"SUBMIT\" ID=\"B\" NAME=\"B\" VALUE=\"a\"b\" DISABLED>");
    EXPECT_FALSE(button->IsDefaultButton());
    button->SetDefault(true);
    // The button is still disabled here, and the body finds it as the default all the same.
    EXPECT_EQ(body->FindDefaultButton(), button);
}

TEST_F(ControlsTest, ConfirmationMakesAPlainButtonWithTheConfirmCall) {
    auto* button = Add<TVIRN_Button>("B");
    button->JS_OnUserClick().SetScript("mine");
    button->JS_OnUserKeyUp().SetScript("up");
    button->OnUserClick = [](TObject*) {};
    // A question turns the submit button into a plain one, because a submit button would send the
    // form without waiting for the answer. The confirm call takes the place of the author's click
    // script, while the key-up hook is written as before.
    button->SetConfirmMsg("Sure?");
    EXPECT_EQ(button->ButtonType(), btButton);
    EXPECT_EQ(Html(button),
              "<INPUT TYPE=\"BUTTON\" ID=\"B\" NAME=\"B\" VALUE=\"B\" "
              "OnClick=\"BtnClickConfirm(&quot;Sure?&quot;,&quot;Page&quot;,this);\"  OnKeyUp=up();>");
    // Rendering leaves a note in the request's script state that the confirm function is needed.
    // The fixture resets that state before and after each test.
    EXPECT_TRUE(TVIRN_JsCtrl::Current().NeedConfirm);
    // A question with spaces, quotes, a line break or a closing script tag stays one attribute and
    // one script string.
    button->SetConfirmMsg("Really \"move\" on?\r\n</script>");
    // Two layers of escaping: first for the script string, where the quote gets a backslash, the
    // line break becomes \r\n and "<" becomes \x3C; then for the attribute, where quotes and ">"
    // become entities. In the other order the browser would decode the entities before the script
    // is read.
    EXPECT_NE(Html(button).find(
                  " OnClick=\"BtnClickConfirm(&quot;Really \\&quot;move\\&quot; on?\\r\\n\\x3C/script&gt;"
                  "&quot;,&quot;Page&quot;,this);\" "),
              std::string::npos)
        << Html(button);
    // Removing the question does not bring the submit type back.
    button->SetConfirmMsg("");
    EXPECT_EQ(button->ButtonType(), btButton);
}

// The escaped confirmation call is kept between renderings: each thing it is made of changes it.
TEST_F(ControlsTest, ConfirmationCallFollowsQuestionBodyNameAndCodePage) {
    auto* button = Add<TVIRN_Button>("B");
    // Cuts the attribute out of the tag, from its leading blank to the closing quote and the blank
    // after it. This works because quotes inside the value are written as &quot;. Without the
    // attribute the result is empty.
    auto onClick = [&] {
        const std::string html = Html(button);
        const std::size_t at = html.find(" OnClick=\"");
        return at == std::string::npos ? std::string() : html.substr(at, html.find("\" ", at) + 2 - at);
    };
    button->SetConfirmMsg("One?");
    EXPECT_EQ(onClick(), " OnClick=\"BtnClickConfirm(&quot;One?&quot;,&quot;Page&quot;,this);\" ");
    button->SetConfirmMsg("Two?");
    EXPECT_EQ(onClick(), " OnClick=\"BtnClickConfirm(&quot;Two?&quot;,&quot;Page&quot;,this);\" ");
    // Nothing on the button changes here, so a kept call must also be checked against the body's
    // current name.
    body->SetName("Other");
    EXPECT_EQ(onClick(), " OnClick=\"BtnClickConfirm(&quot;Two?&quot;,&quot;Other&quot;,this);\" ");

    // The trail byte of a double-byte character is a backslash, escaped only while the module's
    // code page is UTF-8.
    button->SetConfirmMsg("\xB3\x5C?");
    // Outside cp950 the byte 5C is a backslash of its own and is doubled. Under cp950 it belongs
    // to the character begun by B3, and doubling it would add a stray backslash.
    EXPECT_EQ(onClick(), " OnClick=\"BtnClickConfirm(&quot;\xB3\\\\?&quot;,&quot;Other&quot;,this);\" ");
    SetModuleCodePage("cp950");
    EXPECT_EQ(onClick(), " OnClick=\"BtnClickConfirm(&quot;\xB3\x5C?&quot;,&quot;Other&quot;,this);\" ");
    // Going back must give the first form again, not the text kept from cp950.
    SetModuleCodePage("");
    EXPECT_EQ(onClick(), " OnClick=\"BtnClickConfirm(&quot;\xB3\\\\?&quot;,&quot;Other&quot;,this);\" ");

    button->SetConfirmMsg("");
    EXPECT_EQ(onClick(), "");
}

TEST_F(ControlsTest, TemplateWithoutEventMarkerSilencesButtonHooksButNotConfirmation) {
    // Without the event marker the click script and the server handler are both left out, and the
    // button stays an ordinary submit.
    body->HTML().SetText("<HTML><HEAD></HEAD><BODY>[!--TEMPLATE B--!]</BODY></HTML>");
    auto* button = Add<TVIRN_Button>("B");
    button->JS_OnUserClick().SetScript("mine");
    button->OnUserClick = [](TObject*) {};
    EXPECT_EQ(Html(button), "<INPUT TYPE=\"SUBMIT\" ID=\"B\" NAME=\"B\" VALUE=\"B\">");
    // Names to send by AJAX bring the click attribute back even without the marker.
    button->AjaxEventData().SetSendObjNames(std::string("E"));
    EXPECT_NE(Html(button).find("OnClick="), std::string::npos);
    // Cleared again, so that the OnClick found next can come from nothing but the question.
    button->AjaxEventData().SetSendObjNames(std::string());
    button->SetConfirmMsg("Sure?");
    EXPECT_NE(Html(button).find("OnClick=\"BtnClickConfirm("), std::string::npos);

    body->HTML().SetText("<html><head></head>[!--template eventhandler--!]</html>");  // marker in any case
    button->SetConfirmMsg("");
    // A fresh button, since B was turned into a plain button by its question and keeps that type.
    auto* plain = Add<TVIRN_Button>("C");
    plain->JS_OnUserClick().SetScript("mine");
    EXPECT_NE(Html(plain).find(" OnClick=mine();"), std::string::npos);
}

TEST_F(ControlsTest, ButtonWmlPostsTheClickWithAStampBelowTheLimit) {
    auto* button = Add<TVIRN_Button>("B");
    const std::regex shape(
        "<do type=\"accept\" label=\"B\" name=\"B\">\r\n<go href=\"quillet.so\" method=\"post\">\r\n"
        "<postfield name=\"_VIRN_SESSIONID\" value=\"5:Page\"/>\r\n"
        "<postfield name=\"_VIRN_EVENTID\" value=\"2:B:\"/>\r\n"
        "<postfield name=\"_VIRN_STAMP\" value=\"([0-9]+)\"/>\r\n</go>\r\n</do>");
    // The stamp is not fixed, so one rendering would say little about its limit.
    for (int i = 0; i < 50; ++i) {
        std::smatch m;
        // Kept in a variable because the match refers to this string when m[1] is read below.
        const std::string wml = Wml(button);
        ASSERT_TRUE(std::regex_match(wml, m, shape)) << wml;
        EXPECT_LT(std::stoi(m[1]), 999999);
    }
    // Without a parent there is no page to post to, so the "go" part is left out.
    button->SetParent(nullptr);
    EXPECT_EQ(Wml(button), "<do type=\"accept\" label=\"B\" name=\"B\">\r\n</do>");
}

TEST_F(ControlsTest, PostedFieldsOfButtonsAndLabelsAreClicks) {
    auto* button = Add<TVIRN_Button>("B");
    auto* label = Add<TVIRN_Label>("L");
    // The default button receives the click when a post names no clickable control.
    auto* fallback = Add<TVIRN_Button>("D");
    fallback->SetDefault(true);
    std::vector<std::string> clicks;
    for (TVIRN_BaseEventSectionObject* c :
         std::initializer_list<TVIRN_BaseEventSectionObject*>{button, label, fallback})
        c->OnUserClick = [&clicks](TObject* s) { clicks.push_back(dynamic_cast<TComponent*>(s)->Name()); };
    // "L=" counts as a click although its value is empty, since the field's name decides. The
    // stamp alone names no control, so the click goes to D.
    for (const char* field : {"B=B", "L=", "_VIRN_STAMP=1"}) {
        request.Fields.Clear();
        request.Fields.Add(field);
        body->ProcessEvents(&request);
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"B", "L", "D"}));
}

}  // namespace
