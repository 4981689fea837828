// The orders demo served by virn-host: the main page and its script library, the AJAX page named
// in any letter case, its AJAX calls and its submit buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "platform/db/Driver.h"
#include "platform/rtl/CodePage.h"
#include "tests/integration/apps/DemoSite.h"

namespace fs = std::filesystem;
using namespace appstest;

namespace {

class QuilletPages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = new DemoSite(fs::path(::testing::TempDir()) / ("virn-quillet-" + std::to_string(::getpid())));
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(site_->Started()) << site_->HostStderr(); }

    // A visitor with a fresh session; sessionNumber_ is its identifier without the body name.
    Visitor Start(const std::string& jar) {
        Visitor visitor(*site_, jar);
        const std::string field = HiddenValue(visitor.Get("/quillet.so").body, "_VIRN_SESSIONID");
        sessionNumber_ = field.substr(0, field.find(':'));
        return visitor;
    }
    std::string Id(const std::string& body) const { return sessionNumber_ + ":" + body; }

    static DemoSite* site_;
    std::string sessionNumber_;
};

DemoSite* QuilletPages::site_ = nullptr;

TEST_F(QuilletPages, FirstRequestAnswersTheMainPageWithItsFieldsAndScripts) {
    const auto page = Visitor(*site_, "main.jar").Get("/quillet.so");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=BIG5");
    const std::string id = HiddenValue(page.body, "_VIRN_SESSIONID");
    ASSERT_TRUE(std::regex_match(id, std::regex("-?[0-9]+:VIRN_HTML2"))) << id;
    EXPECT_NE(page.body.find("name=\"_VIRN_EVENTID\""), std::string::npos);
    EXPECT_TRUE(std::regex_match(HiddenValue(page.body, "_VIRN_SERVERTIMESTAMP"), std::regex("[0-9]+")));
    // The event-handler block, and the library functions the controls need, each once.
    for (const char* part : {"function HandleEvent(", "var HINTS_ITEMS = {", "function BtnClickConfirm(",
                             "function SetupCalendar("})
        EXPECT_EQ(Occurrences(page.body, part), 1u) << part;
    for (const char* file : {"src=\"AjaxCtrl.js\"", "src=\"calendar/calendar.js\"", "src=\"hint/hints.js\""})
        EXPECT_NE(page.body.find(file), std::string::npos) << file;
    // The Chinese caption of the selection button travels in Big5.
    EXPECT_NE(page.body.find("VALUE=\"" + Utf8ToCodePage("選了哪些", "cp950") + "\""), std::string::npos);
    // Every marker of the main page names a component: none is left in the page.
    EXPECT_EQ(page.body.find("[!--"), std::string::npos);
}

TEST_F(QuilletPages, TheMainPageCarriesTheMenuTheTabsAndTheCountdown) {
    const auto page = Visitor(*site_, "parts.jar").Get("/quillet.so");
    ASSERT_EQ(page.status, 200) << page.body;
    const std::string& body = page.body;
    for (const char* marker : {"[!--TEMPLATE VIRN_MainMenu1--!]", "[!--TEMPLATE VIRN_TabCtrl1--!]",
                               "[!--TEMPLATE VIRN_Timer1--!]"})
        EXPECT_EQ(Occurrences(body, marker), 0u) << marker;
    auto big5 = [](const char* text) { return Utf8ToCodePage(text, "cp950"); };
    // The menu above the form; only "save" is a link, and the page loads the menu files.
    const auto menu = body.find("<ul id=\"VIRN_MainMenu1\">");
    ASSERT_NE(menu, std::string::npos) << body;
    EXPECT_LT(menu, body.find("<form name=\"VIRN_HTML2\""));
    EXPECT_EQ(Occurrences(body, "<a href=\"javascript:JsHandleEvent(14,"), 1u);
    const auto save = body.find(
        "<a href=\"javascript:JsHandleEvent(14,document.forms['VIRN_HTML2'],'VIRN_MainMenu1','N5')\">");
    ASSERT_NE(save, std::string::npos);
    EXPECT_EQ(body.find(big5("儲存"), save), body.find(big5("儲存")));
    for (const char* part :
         {"src=\"hmenu/hmenu.js\"", "src=\"hmenu/PieNG.js\"", "href=\"hmenu/skin-modern.css\"",
          "<BODY topmargin=\"0\" leftmargin=\"0\">", "DynarchMenu.setup(\"VIRN_MainMenu1\");"})
        EXPECT_EQ(Occurrences(body, part), 1u) << part;
    // The tabs over the grid and the layout table; the page opens on the first.
    EXPECT_NE(
        body.find(
            "<li id=\"Menu_VIRN_DBGrid1\"><a href=\"#\" onclick=\"VIRN_TabCtrl1_displayTab(VIRN_DBGrid1,"
            "Menu_VIRN_DBGrid1)\">" +
            big5("資料") + "</a></li>"),
        std::string::npos);
    EXPECT_NE(
        body.find(
            "<li id=\"Menu_table1\"><a href=\"#\" onclick=\"VIRN_TabCtrl1_displayTab(table1,Menu_table1)\">" +
            big5("測試") + "</a></li>"),
        std::string::npos);
    for (const char* part :
         {"function VIRN_TabCtrl1_displayTab(at_Tab, at_Menu){", "href=\"TabCtrl/style.css\"",
          "VIRN_TabCtrl1_displayTab(VIRN_DBGrid1, Menu_VIRN_DBGrid1);"})
        EXPECT_EQ(Occurrences(body, part), 1u) << part;
    // The countdown from 60 in the timer's cell, with the function that counts.
    EXPECT_NE(
        body.find(
            "<td width=\"33%\"><DIV STYLE=\"font-size: 12pt; font-family: MS Sans Serif; color: #000000\" "
            "ID=\"VIRN_Timer1\">60 sec to next page.</DIV></td>"),
        std::string::npos)
        << body;
    for (const char* part :
         {"VIRN_Timer1_TotalSec = 60;",
          "setInterval('VIRN_Timer1_TotalSec=VIRN_CalcOnTimer(VIRN_Timer1_TotalSec,\"VIRN_HTML2\","
          "\"VIRN_Timer1\",\" sec to next page.\")',1000);",
          "function VIRN_CalcOnTimer(", "function JsHandleEvent("})
        EXPECT_EQ(Occurrences(body, part), 1u) << part;
}

TEST_F(QuilletPages, TheCountdownClicksNextAndTheSaveItemAlerts) {
    const Visitor visitor = Start("events.jar");
    auto post = [&](const std::string& events) {
        const auto page =
            visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML2")}, {"_VIRN_EVENTID", events}});
        EXPECT_EQ(page.status, 200) << events;
        return page.body;
    };
    const std::string timed = post("11:VIRN_Timer1:");
    const auto test = timed.find("alert(\"test\");");
    ASSERT_NE(test, std::string::npos) << timed;
    EXPECT_NE(timed.find("alert(\"hello\");", test), std::string::npos);
    EXPECT_NE(post("14:VIRN_MainMenu1:N5").find("alert(\"click\");"), std::string::npos);
    EXPECT_EQ(post("14:VIRN_MainMenu1:N4").find("alert("), std::string::npos);  // "open" has no handler
}

TEST_F(QuilletPages, TheAjaxPageIsNamedInAnyLetterCase) {
    const Visitor visitor = Start("case.jar");
    for (const char* name : {"VIRN_HTML1", "virn_html1", "Virn_Html1"}) {
        const auto page = visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id(name)}});
        ASSERT_EQ(page.status, 200) << name;
        // Button 2's HTML and twice the marker of a tab control that does not exist, before <HTML>.
        const auto html =
            page.body.find("[!--TEMPLATE VIRN_TabCtrl2--!][!--TEMPLATE VIRN_TabCtrl2--!]<HTML>");
        ASSERT_NE(html, std::string::npos) << name << "\n" << page.body;
        EXPECT_NE(page.body.substr(0, html).find("ID=\"VIRN_Button2\""), std::string::npos);
        EXPECT_EQ(HiddenValue(page.body, "_VIRN_SESSIONID"), Id("VIRN_HTML1"));
        // The AJAX functions of the button, the edit box and the combo box, with their settings.
        // (Script lines end in CR; the answer's body lines turn each into CR LF.)
        EXPECT_NE(page.body.find("function VIRN_Button4_Click(){"), std::string::npos);
        EXPECT_NE(
            page.body.find(
                "ajaxSend(\"?_VIRN_AjaxEvent=VIRN_Button4_Click()&_VIRN_SESSIONID=" + Id("VIRN_HTML1") +
                "\" + \"&VIRN_Button4=\" + encodeURIComponent(gf_GetValue(\"VIRN_Button4\")) + "
                "\"&VIRN_Button5=\" + encodeURIComponent(gf_GetValue(\"VIRN_Button5\")), \"VIRN_Edit1\");"),
            std::string::npos);
        for (const char* fn : {"function VIRN_Edit1_Change(){", "function VIRN_ComboBox1_Change(){"})
            EXPECT_NE(page.body.find(fn), std::string::npos) << fn;
        EXPECT_EQ(Occurrences(page.body, ", \"VIRN_Label2\");"), 2u);
    }
}

TEST_F(QuilletPages, Button1SetsTheLabelToTest) {
    const Visitor visitor = Start("button1.jar");
    const auto before = visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML1")}});
    EXPECT_NE(before.body.find("ID=\"VIRN_Label2\">VIRN_Label2</FONT>"), std::string::npos) << before.body;
    const auto after = visitor.Post(
        "/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML1")}, {"VIRN_Button1", "VIRN_Button1"}});
    ASSERT_EQ(after.status, 200);
    EXPECT_NE(after.body.find("ID=\"VIRN_Label2\">test</FONT>"), std::string::npos) << after.body;
}

TEST_F(QuilletPages, AjaxCallsAnswerInUtf8) {
    const Visitor visitor = Start("ajax.jar");
    visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML1")}});  // the AJAX page is now current
    const std::string text = "資料 測試 & 100%";
    auto call = [&](const std::string& event) {
        const auto reply = visitor.Post(
            "/quillet.so",
            {{"_VIRN_AjaxEvent", event}, {"_VIRN_SESSIONID", Id("VIRN_HTML1")}, {"VIRN_Edit1", text}});
        EXPECT_EQ(reply.status, 200) << event;
        return reply.body.substr(0, reply.body.find_last_not_of("\r\n") + 1);
    };
    EXPECT_EQ(call("VIRN_Edit1_Change()"), text);
    EXPECT_EQ(call("VIRN_ComboBox1_Change()"), text);
    // The server's date and time in the default short date and long time format.
    const std::string now = call("VIRN_Button4_Click()");
    EXPECT_TRUE(
        std::regex_match(now, std::regex("[0-9]{4}/[0-9]{1,2}/[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << now;
}

TEST_F(QuilletPages, NextButtonClickShowsTwoAlertsInOrder) {
    const Visitor visitor = Start("next.jar");
    const auto page = visitor.Post(
        "/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML2")}, {"_VIRN_EVENTID", "2:VIRN_Button6:"}});
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(HiddenValue(page.body, "_VIRN_SESSIONID"), Id("VIRN_HTML2"));
    const auto test = page.body.find("alert(\"test\");");
    ASSERT_NE(test, std::string::npos) << page.body;
    EXPECT_NE(page.body.find("alert(\"hello\");", test), std::string::npos);
}

TEST_F(QuilletPages, TheGridPagesSortsSelectsAndMovesToAClickedOrder) {
    const Visitor visitor = Start("grid.jar");
    auto post = [&](std::vector<std::pair<std::string, std::string>> fields, int status = 200) {
        fields.insert(fields.begin(), {"_VIRN_SESSIONID", Id("VIRN_HTML2")});
        const auto page = visitor.Post("/quillet.so", fields);
        EXPECT_EQ(page.status, status);
        return page.body;
    };
    auto first = [](const std::string& page) {
        const auto orders = QuilletGridOrders(page);
        return orders.size() == 20 ? orders.front() : "rows: " + std::to_string(orders.size());
    };

    // 20 of the 1,000 orders, 24 columns, and the combo box lists the 50 pages.
    std::string page = post({});
    EXPECT_EQ(first(page), "1001");
    EXPECT_EQ(Occurrences(page, "<td"),
              21u * 24u + 5u + 2u);  // the layout table's five cells, the tab row's two
    EXPECT_NE(page.find("<OPTION>50\r\n</SELECT>"), std::string::npos);

    page = post({{"_VIRN_EVENTID", "2:VIRN_Button6:"}, {"VIRN_ComboBox2", "1"}});
    EXPECT_EQ(first(page), "1021");
    EXPECT_NE(page.find("alert(\"test\");"), std::string::npos);
    page = post({{"VIRN_Button3", "< Prior"}, {"VIRN_ComboBox2", "2"}});
    EXPECT_EQ(first(page), "1001");
    page = post({{"_VIRN_EVENTID", "1:VIRN_ComboBox2:"}, {"VIRN_ComboBox2", "5"}});
    EXPECT_EQ(first(page), "1081");

    // A title click sorts ascending, the next one descending, from page 1.
    page = post({{"_VIRN_EVENTID", "12:VIRN_DBGrid1:3"}, {"VIRN_ComboBox2", "5"}});
    EXPECT_EQ(first(page), "1001");
    EXPECT_NE(page.find(">OrderNo<img src=\"img/asc.gif\" border=\"0\"></a>"), std::string::npos);
    page = post({{"_VIRN_EVENTID", "12:VIRN_DBGrid1:3"}, {"VIRN_ComboBox2", "1"}});
    EXPECT_EQ(first(page), "2000");
    EXPECT_NE(page.find(">OrderNo<img src=\"img/desc.gif\" border=\"0\"></a>"), std::string::npos);

    // The checked rows reach the memo; a click on an order number starts the page at that order.
    page = post({{"VIRN_DBGrid1", ",1999,1995"}, {"VIRN_Button7", "x"}, {"VIRN_ComboBox2", "1"}});
    EXPECT_NE(page.find(">\r\n1999\r\n1995\r\n</TEXTAREA>"), std::string::npos);
    page = post({{"_VIRN_EVENTID", "13:VIRN_DBGrid1:3,1234"}, {"VIRN_ComboBox2", "1"}});
    EXPECT_EQ(first(page), "1234");
    EXPECT_EQ(QuilletGridOrders(page)[1], "1233");

    // A column that does not exist is a request error, answered by the error page.
    page = post({{"_VIRN_EVENTID", "13:VIRN_DBGrid1:99,1234"}}, 500);
    EXPECT_NE(page.find("List index out of bounds (99)"), std::string::npos) << page;
}

// Orders changed by another program while the site runs are on the page of the next new visitor,
// each change in a row, and a visitor after no change sees what the one before saw.
TEST_F(QuilletPages, ANewSessionShowsTheOrdersAsAnotherProgramLeftThem) {
    auto orders = OpenDriverConnection(
        TConnectionString("Provider=SQLite;Data Source=" + (site_->Folder() / "orders.db").string()));
    const auto contact = [&] {
        return orders->Query("select ShipToContact from orders where OrderNo = 1001", {}, "")
            ->Value(0, 0)
            .AsString();
    };
    const std::string original = contact();
    const auto setContact = [&](const std::string& value) {
        orders->Execute("update orders set ShipToContact = ?1 where OrderNo = 1001", {Variant(value)}, "");
    };
    for (const std::string value : {"Contact-One", "Contact-Two", "Contact-Two"}) {
        if (contact() != value) setContact(value);
        const auto page = Visitor(*site_, "changed.jar").Get("/quillet.so");
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(">" + value + "<"), std::string::npos) << value;
    }
    setContact(original);
    EXPECT_EQ(Visitor(*site_, "changed.jar").Get("/quillet.so").body.find("Contact-Two"), std::string::npos);
}

// Text typed into the page's edit box and memo, and into the AJAX page's edit box, comes back as
// typed, markers and all, and never breaks the session's later pages.
TEST_F(QuilletPages, TypedMarkersComeBackAsTypedAndNeverBreakThePage) {
    const Visitor visitor = Start("markers.jar");
    const std::string typed = "[!--TEMPLATE SESSIONID--!] [!--SERVERAPP--!] [!--";
    const std::string shown = "&#91;!--TEMPLATE SESSIONID--!] &#91;!--SERVERAPP--!] &#91;!--";
    for (int visit = 0; visit < 2; ++visit) {
        const auto page = visitor.Post(
            "/quillet.so",
            {{"_VIRN_SESSIONID", Id("VIRN_HTML2")}, {"VIRN_Edit2", typed}, {"VIRN_Memo1", typed}});
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(page.body.find("endmarker"), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("VALUE=\"" + shown + "\""), std::string::npos) << page.body;
        EXPECT_NE(page.body.find(">\r\n" + shown + "\r\n</TEXTAREA>"), std::string::npos) << page.body;
        EXPECT_EQ(HiddenValue(page.body, "_VIRN_SESSIONID"), Id("VIRN_HTML2"));
    }
    visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML1")}});
    const auto reply = visitor.Post("/quillet.so", {{"_VIRN_AjaxEvent", "VIRN_Edit1_Change()"},
                                                    {"_VIRN_SESSIONID", Id("VIRN_HTML1")},
                                                    {"VIRN_Edit1", typed}});
    EXPECT_EQ(reply.body.substr(0, reply.body.find_last_not_of("\r\n") + 1), typed);
    EXPECT_EQ(visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML1")}}).status, 200);
}

// A second window of the same browser starts a session of its own; both keep answering, because
// each session's key travels under a cookie name of its own.
TEST_F(QuilletPages, TwoWindowsOfOneBrowserKeepTheirSessions) {
    const Visitor browser = Start("windows.jar");
    const std::string first = Id("VIRN_HTML2");
    const auto second = browser.Get("/quillet.so");
    ASSERT_EQ(second.status, 200);
    const std::string other = HiddenValue(second.body, "_VIRN_SESSIONID");
    ASSERT_NE(other, first);
    EXPECT_EQ(second.Count("set-cookie"), 1u);
    EXPECT_EQ(
        second.Header("set-cookie").rfind("_VIRN_SESSIONKEY_" + other.substr(0, other.find(':')) + "=", 0),
        0u)
        << second.Header("set-cookie");
    for (const std::string& id : {first, other, first}) {
        const auto page = browser.Post("/quillet.so", {{"_VIRN_SESSIONID", id}});
        EXPECT_EQ(page.body.find("Session ID not Found"), std::string::npos) << id << "\n" << page.body;
        EXPECT_EQ(HiddenValue(page.body, "_VIRN_SESSIONID"), id);
    }
}

// A key cookie planted in a browser under the name the next session will use tells the planter
// nothing: that session gets a key of its own, which replaces the planted one.
TEST_F(QuilletPages, APlantedKeyCookieDoesNotGiveAwayTheNextSessionsKey) {
    const std::string now = HiddenValue(hosttest::Curl({site_->Url("/quillet.so")}).body, "_VIRN_SESSIONID");
    const int next = std::stoi(now.substr(0, now.find(':'))) + 1;
    const std::string planted = "_VIRN_SESSIONKEY_" + std::to_string(next) + "=" + std::string(32, 'a');
    const hosttest::HttpAnswer victim = hosttest::Curl({"-b", planted, site_->Url("/quillet.so")});
    const std::string id = HiddenValue(victim.body, "_VIRN_SESSIONID");
    ASSERT_EQ(id, std::to_string(next) + ":VIRN_HTML2") << "another visitor came between";
    std::smatch m;
    const std::string cookie = victim.Header("set-cookie");
    ASSERT_TRUE(std::regex_search(
        cookie, m, std::regex("^_VIRN_SESSIONKEY_" + std::to_string(next) + "=([0-9a-f]{32})")))
        << cookie;
    EXPECT_NE(m[1].str(), std::string(32, 'a'));
    const hosttest::HttpAnswer planter =
        hosttest::Curl({"-b", planted, "--data", "_VIRN_SESSIONID=" + id, site_->Url("/quillet.so")});
    EXPECT_NE(planter.body.find("Session ID not Found"), std::string::npos) << planter.body;
}

// A page of another origin (another port of the same host) that posts into a quillet session is
// refused and changes nothing; the page's own posts go on working.
TEST_F(QuilletPages, PostsFromAnotherOriginAreRefusedAndChangeNothing) {
    const Visitor visitor = Start("origin.jar");
    const std::string own = "Origin: http://127.0.0.1:" + std::to_string(site_->Port());
    const std::string foreign = "Origin: http://127.0.0.1:" + std::to_string(site_->Port() + 1);
    auto memo = [&](const std::string& text, const std::vector<std::string>& headers) {
        return visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML2")}, {"VIRN_Memo1", text}},
                            headers);
    };
    const auto kept = memo("written at home", {own, "Sec-Fetch-Site: same-origin"});
    ASSERT_EQ(kept.status, 200);
    EXPECT_NE(kept.body.find(">\r\nwritten at home\r\n</TEXTAREA>"), std::string::npos) << kept.body;
    for (const std::vector<std::string>& headers : {std::vector<std::string>{foreign},
                                                    {"Sec-Fetch-Site: same-site"},
                                                    {own, "Sec-Fetch-Site: cross-site"}}) {
        const auto refused = memo("planted", headers);
        EXPECT_EQ(refused.status, 403) << headers.front();
        EXPECT_NE(refused.body.find("another origin"), std::string::npos) << refused.body;
    }
    const auto after = visitor.Post("/quillet.so", {{"_VIRN_SESSIONID", Id("VIRN_HTML2")}});
    EXPECT_NE(after.body.find(">\r\nwritten at home\r\n</TEXTAREA>"), std::string::npos) << after.body;
    EXPECT_EQ(after.body.find("planted"), std::string::npos);
    EXPECT_NE(site_->HostStderr().find("from another origin"), std::string::npos) << site_->HostStderr();
}

// Cookies come back as the browser sent them, but one whose name would add attributes or header
// lines to the answer is dropped.
TEST_F(QuilletPages, ARequestCookieWhoseNameHoldsSeparatorsIsNotWrittenBack) {
    const hosttest::HttpAnswer answer = hosttest::Curl(
        {"-b", "x%3B%20Domain%3Devil.example=1; y%0D%0AX-Evil:%201=2; plain=3", site_->Url("/quillet.so")});
    ASSERT_EQ(answer.status, 200);
    std::string cookies;
    for (const auto& [name, value] : answer.headers)
        if (name == "set-cookie") cookies += value + "\n";
    EXPECT_EQ(cookies.find("evil.example"), std::string::npos) << cookies;
    EXPECT_EQ(answer.Header("x-evil"), "");
    EXPECT_NE(cookies.find("plain=3"), std::string::npos) << cookies;
}

TEST_F(QuilletPages, TheSessionKeyIsIssuedOnceAndAWrongOrMissingKeyGetsTheTimeOutAnswer) {
    const hosttest::HttpAnswer first = hosttest::Curl({site_->Url("/quillet.so")});
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string id = HiddenValue(first.body, "_VIRN_SESSIONID");
    const std::string cookie = first.Header("set-cookie");
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "path=/quillet.so"})
        EXPECT_NE(cookie.find(attribute), std::string::npos) << cookie;
    const std::string number = id.substr(0, id.find(':'));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cookie, m, std::regex("^_VIRN_SESSIONKEY_" + number + "=([0-9a-f]{32})")))
        << cookie;
    const std::string key = m[1].str();
    auto post = [&](const std::string& withKey) {
        return hosttest::Curl({"-b", "_VIRN_SESSIONKEY_" + number + "=" + withKey, "--data",
                               "_VIRN_SESSIONID=" + id, site_->Url("/quillet.so")});
    };

    for (const std::string& wrong : {std::string(32, '0'), std::string()}) {
        const hosttest::HttpAnswer refused = post(wrong);
        EXPECT_EQ(refused.status, 500);
        EXPECT_NE(refused.body.find("Session ID not Found:  " + number + "  (Session may have timed out)"),
                  std::string::npos)
            << refused.body;
    }
    // The session itself is untouched and still answers its owner, without issuing the key again.
    const hosttest::HttpAnswer again = post(key);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(HiddenValue(again.body, "_VIRN_SESSIONID"), id);
    EXPECT_EQ(again.Count("set-cookie"), 0u);
}

}  // namespace
