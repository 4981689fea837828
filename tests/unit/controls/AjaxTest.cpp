// AJAX functions written by the controls and the answering of AJAX requests.
#include <gtest/gtest.h>

#include "framework/controls/VIRN_Ajax.h"
#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_ComboBox.h"
#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "platform/rtl/CodePage.h"
#include "tests/unit/controls/ControlsFixture.h"

namespace {

// Covers both halves of AJAX: rendering a control and comparing the script it leaves in
// TVIRN_JsCtrl::Current().ControlScripts, and handing a built request to HandleAjaxRequest and
// reading the response. A test sets sent and reply before Serve; the handler that DemoEdit
// installs puts the sender's name in handled and the received value in seen. Controls are looked
// up in the session's current body, so Served has to run before Serve for an event to reach its
// control.
class AjaxTest : public ControlsTest {
  protected:
    // The edit box of the orders demo: change event, sends itself, replies into a label.
    TVIRN_Edit* DemoEdit() {
        auto* edit = Add<TVIRN_Edit>("VIRN_Edit1");
        edit->SetFocusColor(clNone);
        edit->AjaxEventData().SetEventKind(ekChange);
        edit->AjaxEventData().SetSendObjNames(std::string("VIRN_Edit1"));
        edit->AjaxEventData().SetRecvObjName("VIRN_Label2");
        // The lambda holds the fixture and not a copy of reply, so a test may change reply after
        // calling DemoEdit.
        edit->OnAjaxStdEvent = [this](TObject* sender, TVIRN_CustomRequest* rq, TVIRN_CustomResponse* rs) {
            handled = dynamic_cast<TComponent*>(sender)->Name();
            seen = rq->Fields.Values("VIRN_Edit1");
            rs->Body.SetText(reply);
        };
        return edit;
    }
    // Returns whether the request was taken as an AJAX event, which is also true when the reply is
    // only an error text. Fields and body are emptied first, so a test can serve several events in
    // a row.
    bool Serve(const std::string& event) {
        request.Fields.Clear();
        request.Fields.Add("_VIRN_AjaxEvent=" + event);
        request.Fields.Add("VIRN_Edit1=" + sent);
        response.Body.Clear();
        return HandleAjaxRequest(session, &request, &response);
    }
    // The session has served body, as after its first page.
    void Served() {
        // An event field left by an earlier Serve must not go into this ordinary page request.
        request.Fields.Clear();
        session->ProcessRequest("", &request, page);
    }

    std::string handled, seen, sent = "v", reply = "ok", page;
};

TEST_F(AjaxTest, EditWritesItsChangeFunctionIntoTheCollectorOnTemplatePages) {
    TVIRN_Edit* edit = DemoEdit();
    const std::string html = Html(edit);
    EXPECT_NE(html.find(" OnChange=VIRN_Edit1_Change();"), std::string::npos) << html;
    // The sent object's name is used twice, as the query key and as the argument of gf_GetValue;
    // the receiver is the second argument of ajaxSend.
    EXPECT_EQ(
        TVIRN_JsCtrl::Current().ControlScripts,
        "function VIRN_Edit1_Change(){\r"
        "  ajaxSend(\"?_VIRN_AjaxEvent=VIRN_Edit1_Change()&_VIRN_SESSIONID=5:Page\" + \"&VIRN_Edit1=\" + "
        "encodeURIComponent(gf_GetValue(\"VIRN_Edit1\")), \"VIRN_Label2\");\r"
        "}\r\r");
}

TEST_F(AjaxTest, ButtonSendsArraysAndKeyTextAndHooksNothingOnChangeKind) {
    auto* button = Add<TVIRN_Button>("B");
    button->AjaxEventData().SetEventKind(ekChange);  // a button has no change script: nothing calls it
    button->AjaxEventData().SetSendObjNames(std::vector<std::string>{"X", "Y"});
    button->AjaxEventData().SetSendKeyValue("k=1");
    button->AjaxEventData().SetRecvObjName("R");
    button->OnAjaxStdEvent = [](TObject*, TVIRN_CustomRequest*, TVIRN_CustomResponse*) {};
    button->SetAjaxJavaScript("var extra = 1;");
    EXPECT_EQ(Html(button).find("OnClick"), std::string::npos);
    // The event kind alone names the function, B_Change. The key text comes first, then the names
    // in array order, and the control's own script follows the function.
    EXPECT_EQ(TVIRN_JsCtrl::Current().ControlScripts,
              "function B_Change(){\r"
              "  ajaxSend(\"?_VIRN_AjaxEvent=B_Change()&_VIRN_SESSIONID=5:Page\" + \"&k=1\""
              " + \"&X=\" + encodeURIComponent(gf_GetValue(\"X\"))"
              " + \"&Y=\" + encodeURIComponent(gf_GetValue(\"Y\")), \"R\");\r"
              "}\r\r"
              "var extra = 1;\r");
}

TEST_F(AjaxTest, NamesKeyAndReceiverAreEscapedForScriptStrings) {
    auto* button = Add<TVIRN_Button>("B");
    button->AjaxEventData().SetSendObjNames(std::string("X\""));
    button->AjaxEventData().SetSendKeyValue("k=\"1\"</script>");
    button->AjaxEventData().SetRecvObjName("R\"");
    button->OnAjaxStdEvent = [](TObject*, TVIRN_CustomRequest*, TVIRN_CustomResponse*) {};
    // Rendered only to fill the collector; the HTML is not needed.
    Html(button);
    // A quote gets a backslash so that it cannot end the script string, and "<" becomes \x3C so
    // that "</script>" cannot close the script element.
    EXPECT_EQ(
        TVIRN_JsCtrl::Current().ControlScripts,
        "function B_Click(){\r"
        "  ajaxSend(\"?_VIRN_AjaxEvent=B_Click()&_VIRN_SESSIONID=5:Page\" + \"&k=\\\"1\\\"\\x3C/script>\""
        " + \"&X\\\"=\" + encodeURIComponent(gf_GetValue(\"X\\\"\")), \"R\\\"\");\r"
        "}\r\r");
}

TEST_F(AjaxTest, ScriptWithoutHandlerAndOutsideATemplatePage) {
    auto* combo = Add<TVIRN_ComboBox>("C");
    combo->SetAjaxJavaScript("go();");
    combo->SetParent(nullptr);  // no template body: the script goes in front of the control
    // rfind from position 0 that returns 0 means that the HTML starts with this text.
    EXPECT_EQ(Html(combo).rfind(ScriptBlock("go();\r") + "<SELECT NAME=C", 0), 0u);
    EXPECT_EQ(TVIRN_JsCtrl::Current().ControlScripts, "");
}

TEST_F(AjaxTest, OrdinaryRequestsAreNotTaken) {
    request.Fields.Add("VIRN_Edit1=v");
    EXPECT_FALSE(HandleAjaxRequest(session, &request, &response));
}

TEST_F(AjaxTest, EventNamesAddressTheControlInAnyLetterCase) {
    DemoEdit();
    Served();
    // Letter case does not matter, the suffix may be missing, and "_Click()" still reaches an edit
    // set to ekChange.
    for (const char* event :
         {"VIRN_Edit1_Change()", "vIRN_eDIT1_change()", "VIRN_Edit1", "VIRN_Edit1_Click()"}) {
        // Cleared so that each round proves its own call and not the one before.
        handled.clear();
        EXPECT_TRUE(Serve(event));
        EXPECT_EQ(handled, "VIRN_Edit1") << event;
        EXPECT_EQ(response.Body.Text(), "ok\r\n");
    }
    EXPECT_EQ(response.ContentType, "text/plain; charset=utf-8");
}

TEST_F(AjaxTest, UnknownAndWrongKindControlsAreReported) {
    DemoEdit();
    Add<TTestPanel>("Panel");
    EXPECT_TRUE(Serve("VIRN_Edit1_Change()"));  // no page served yet: no current body
    EXPECT_EQ(response.Body.Text(), "VIRN_Edit1 not found.\r\n");
    Served();
    EXPECT_TRUE(Serve("Nobody_Click()"));
    EXPECT_EQ(response.Body.Text(), "Nobody not found.\r\n");
    EXPECT_TRUE(Serve("Session_Click()"));
    EXPECT_EQ(response.Body.Text(), "Session not found.\r\n");
    EXPECT_TRUE(Serve("Page_Click()"));
    EXPECT_EQ(response.Body.Text(), "Page not found.\r\n");  // the body does not find itself
    // Panel is found in the body but has the wrong type, hence a different message from the
    // missing names.
    EXPECT_TRUE(Serve("Panel_Click()"));
    EXPECT_EQ(response.Body.Text(), "Panel is not TVIRN_BaseEventSectionObject.\r\n");
    // None of the requests above ran the handler, not even the valid event sent before Served.
    EXPECT_EQ(handled, "");
}

TEST_F(AjaxTest, EmptyReplyStaysEmpty) {
    DemoEdit();
    Served();
    reply.clear();
    EXPECT_TRUE(Serve("VIRN_Edit1_Change()"));
    EXPECT_EQ(response.Body.Count(), 0);
}

TEST_F(AjaxTest, ValuesArriveInTheModuleCodePageAndRepliesLeaveAsUtf8) {
    SetModuleCodePage("cp950");
    DemoEdit();
    Served();
    sent = "資料";
    reply = ToModuleCodePage("測試");
    EXPECT_TRUE(Serve("VIRN_Edit1_Change()"));
    EXPECT_EQ(seen, ToModuleCodePage("資料"));
    // Two characters of two bytes each in cp950; the same text takes six bytes in UTF-8.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(response.Body.Text(), "測試\r\n");
    // Reached even after a failed check, because EXPECT lets the test go on where ASSERT would
    // leave it.
    SetModuleCodePage("");
}

TEST_F(AjaxTest, AValueWithALineBreakStaysOneField) {
    DemoEdit();
    Served();
    sent = "a\r\nb";
    EXPECT_TRUE(Serve("VIRN_Edit1_Change()"));
    EXPECT_EQ(seen, "a\r\nb");
}

}  // namespace
