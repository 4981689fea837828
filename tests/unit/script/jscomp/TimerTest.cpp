// The timer: its element and script for every combination of settings, placement, event 11.
#include <gtest/gtest.h>

#include "framework/controls/VIRN_Button.h"
#include "framework/pages/VIRN_HandledBody.h"
#include "framework/script/VIRN_Timer.h"
#include "tests/unit/rtl/MessageOf.h"
#include "tests/unit/script/jscomp/JsCompFixture.h"

namespace {

// A body that is not a template: controls on it write their scripts themselves.
class TTestForm : public TVIRN_Handled_Body {
  public:
    using TVIRN_Handled_Body::TVIRN_Handled_Body;
    // The tests render only the timer on this body, so the body itself has nothing to write.
    void RenderHTML(std::string& out) override { out.clear(); }
};

// Checks what a timer writes for its settings and how it answers event 11. On the fixture's page
// its script and flags are collected in the current TVIRN_JsCtrl; on a generated body they come
// out in front of the element instead. The timer starts without a handler, and tests assign the
// shared one where they need it, because its presence changes the output as well as the event.
class TimerTest : public JsCompTest {
  protected:
    TVIRN_Timer* timer = Add<TVIRN_Timer>("T");
    std::vector<std::string> fired;
    TNotifyEvent::Function handler = [this](TObject* sender) {
        fired.push_back(dynamic_cast<TComponent*>(sender)->Name());
    };
};

// The count is the interval in milliseconds divided by 1000 and cut to whole seconds: 60000 gives
// 60 and 999 gives 0. The script's own interval of 1000 is the countdown's tick and does not
// depend on the setting.
TEST_F(TimerTest, EachCombinationOfSettingsWritesItsElementAndScript) {
    const std::string countdownEvent =
        "setInterval('JsHandleEvent(11,document.forms[\"Page\"],\"T\",\"\")',60000);\r\r";
    struct Case {
        const char* what;
        bool showSecs, doReload, handler;
        int interval;
        std::string html, script;
        bool needHandleEvent, needCountdown;
    } cases[] = {
        {"countdown with a handler", true, false, true, 60000, "<DIV ID=\"T\">60 sec logout.</DIV>",
         "T_TotalSec = 60;\r\rsetInterval('T_TotalSec=VIRN_CalcOnTimer(T_TotalSec,\"Page\",\"T\",\" sec "
         "logout.\")',1000);"
         "\r\r",
         true, true},
        {"countdown without a handler: the start value only", true, false, false, 60000,
         "<DIV ID=\"T\">60 sec logout.</DIV>", "", false, false},
        {"reload, with a handler or not", false, true, true, 60000, "",
         "setInterval('location.reload()',60000);\r\r", false, false},
        {"the event every interval", false, false, true, 60000, "", countdownEvent, true, false},
        {"neither flag nor handler", false, false, false, 60000, "", "", false, false},
        {"below a second the count starts at 0", true, false, true, 999, "<DIV ID=\"T\">0 sec logout.</DIV>",
         "T_TotalSec = 0;\r\rsetInterval('T_TotalSec=VIRN_CalcOnTimer(T_TotalSec,\"Page\",\"T\",\" sec "
         "logout.\")',1000);"
         "\r\r",
         true, true},
    };
    for (const Case& c : cases) {
        // Clears what the case before collected. Without it the second case, which expects no
        // script, would still find the countdown of the first.
        TVIRN_JsCtrl::BeginRequest();
        timer->SetShowSecs(c.showSecs);
        timer->SetDoReload(c.doReload);
        timer->SetInterval(c.interval);
        // The same timer serves all cases, so a case without a handler has to remove the one left
        // by an earlier case.
        timer->OnTimer = c.handler ? handler : nullptr;
        const TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
        // Html must run before the checks below, since rendering is what fills the collector that
        // js refers to.
        EXPECT_EQ(Html(timer), c.html) << c.what;
        EXPECT_EQ(js.ControlScripts, c.script) << c.what;
        EXPECT_EQ(js.NeedHandleEvent, c.needHandleEvent) << c.what;
        EXPECT_EQ(js.NeedCountdown, c.needCountdown) << c.what;
    }
}

TEST_F(TimerTest, DefaultsCountDownFrom590AndTheStyleGoesOnTheElement) {
    timer->OnTimer = handler;
    timer->SetStyle("color: red");
    EXPECT_EQ(Html(timer), "<DIV STYLE=\"color: red\" ID=\"T\">590 sec logout.</DIV>");
    // The 18 characters are exactly the start line: 10 for the variable, 3 for the equals sign
    // with its blanks, 3 for the number, then the semicolon and the carriage return.
    EXPECT_EQ(TVIRN_JsCtrl::Current().ControlScripts.substr(0, 18), "T_TotalSec = 590;\r");
}

// Turning one flag on turns the other off, but turning one off leaves the other as it is, so both
// can be off at once.
TEST_F(TimerTest, TheFlagsExcludeEachOtherOnlyWhenTurnedOn) {
    timer->SetDoReload(true);
    EXPECT_FALSE(timer->ShowSecs());
    timer->SetShowSecs(true);
    EXPECT_FALSE(timer->DoReload());
    timer->SetShowSecs(false);
    EXPECT_FALSE(timer->DoReload());
    EXPECT_FALSE(timer->ShowSecs());
}

TEST_F(TimerTest, TheCaptionIsEscapedForTheScriptButShownAsWritten) {
    timer->OnTimer = handler;
    Html(timer);  // the script of the caption before is not written again after a change
    TVIRN_JsCtrl::BeginRequest();
    // Traced through both passes, a quote becomes \" and then \\\", and the carriage return
    // becomes \r and then \\r.
    timer->SetCaption(" s \"left\"\r\n");
    EXPECT_EQ(Html(timer), "<DIV ID=\"T\">590 s \"left\"\r\n</DIV>");
    // Once for the string inside the code that setInterval runs, once for the literal holding it.
    EXPECT_NE(TVIRN_JsCtrl::Current().ControlScripts.find(",\" s \\\\\\\"left\\\\\\\"\\\\r\\\\n\")',1000);"),
              std::string::npos)
        << TVIRN_JsCtrl::Current().ControlScripts;
    // An empty caption must still be passed as an empty string, so that the function called gets
    // its last argument.
    TVIRN_JsCtrl::BeginRequest();
    timer->SetCaption("");
    Html(timer);
    EXPECT_NE(TVIRN_JsCtrl::Current().ControlScripts.find("\"T\",\"\")',1000);"), std::string::npos)
        << TVIRN_JsCtrl::Current().ControlScripts;
}

TEST_F(TimerTest, OnAGeneratedBodyTheBlockPrecedesTheElementAndBringsTheFunctionsItCalls) {
    // The form's own name has to appear in the script where the fixture's page would give Page.
    auto* form = new TTestForm(module.get());
    form->SetName("Form");
    form->SetSession(session);
    timer->SetParent(form);
    timer->SetInterval(5000);
    timer->OnTimer = handler;
    // A separate collector with both flags set yields the expected library text, so the test does
    // not repeat that text and follows its changes.
    TVIRN_JsCtrl library;
    library.NeedHandleEvent = library.NeedCountdown = true;
    EXPECT_EQ(Html(timer),
              "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n" + library.GetScript() +
                  "T_TotalSec = 5;\r\rsetInterval('T_TotalSec=VIRN_CalcOnTimer(T_TotalSec,\"Form\",\"T\","
                  "\" sec logout.\")',1000);\r\r//-->\r\n</script>\r\n<DIV ID=\"T\">5 sec logout.</DIV>");
    // Turning reload on also turns the countdown off, so the element disappears together with the
    // library functions.
    timer->SetDoReload(true);  // a reload calls no library function
    EXPECT_EQ(Html(timer),
              "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\nsetInterval('location.reload()',5000);\r\r"
              "//-->\r\n</script>\r\n");
    const TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    // Both renderings wrote their script in place, so the shared collector must stay empty;
    // otherwise a script could be written twice.
    EXPECT_EQ(js.ControlScripts, "");
    EXPECT_FALSE(js.NeedHandleEvent || js.NeedCountdown);
}

// The entry 11:t: finds the timer although its name is T, and the sender reports the name as it
// was set. The single entry in fired shows that the posts before and after it called nothing.
TEST_F(TimerTest, Event11CallsOnTimerWithTheTimerAsSender) {
    Add<TVIRN_Button>("Btn");
    Post("11:T:");  // no handler yet: nothing happens
    timer->OnTimer = handler;
    Post("11:t:");
    Post("11:Btn:");  // not a timer
    EXPECT_EQ(fired, std::vector<std::string>{"T"});
    EXPECT_EQ(MessageOf<EVIRN_EventError>([this] { Post("11:Gone:"); }),
              "Event 11 - Component 'Gone' not existing");
}

}  // namespace
