#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "TestPage.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/db/ADODB.h"
#include "platform/rtl/DateUtils.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kEmptyBlock = "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n//-->\r\n</script>\r\n";

// A control that hands the page a script of its own while it renders.
class TScriptedControl : public TLoggedControl {
  public:
    using TLoggedControl::TLoggedControl;
    void RenderHTML(std::string& out) override {
        TVIRN_JsCtrl::Current().AddScript("Setup" + Name() + "();\r");
        out = "<" + Name() + ">";
    }
};

// A control whose HTML does not tell its name: the marker it fills shows which control it is.
class TFixedControl : public TLoggedControl {
  public:
    TFixedControl(TComponent* owner, const std::string& name, TVIRN_Parent* parent, TLog& log,
                  std::string html)
        : TLoggedControl(owner, name, parent, log), html_(std::move(html)) {}
    void RenderHTML(std::string& out) override { out = html_; }

  private:
    std::string html_;
};

class TemplateTest : public ::testing::Test {
  protected:
    TemplateTest() {
        TVIRN_JsCtrl::BeginRequest();
        button = page.Add<TLoggedControl>("Btn");
        page.Add<TLoggedControl>("Hidden")->SetVisible(false);
        page.body->SetEnableTemplates(true);
    }
    ~TemplateTest() override { SetClockForTesting(nullptr); }

    // The page of a one-line template, without the start-up block that every page ends with.
    std::string Render(const std::string& line) {
        TStringList lines;
        lines.Add(line);
        page.body->SetHTML(lines);
        std::string out;
        page.body->RenderHTML(out);
        EXPECT_THAT(out, ::testing::EndsWith(kEmptyBlock));
        return out.substr(0, out.size() - kEmptyBlock.size() - 2);  // and without the line's CR LF
    }

    TTestPage page;
    TLoggedControl* button;
};

TEST_F(TemplateTest, NewTemplateBodyHasTheSkeletonAndHandlesNoPosts) {
    const std::string skeleton =
        "<HTML>\r\n<META NAME=\"Generator\" CONTENT=\"zeqVIRN v. 3.0\">\r\n<HEAD>\r\n"
        "<TITLE>ENTER THE TITLE HERE</TITLE>\r\n<BODY>\r\n...ENTER THE HTML "
        "HERE...\r\n</BODY>\r\n</HTML>\r\n";
    TVIRN_HTML fresh(nullptr);
    EXPECT_EQ(fresh.TemplateText(), skeleton);  // before the lines are made
    EXPECT_EQ(fresh.HTML().Text(), skeleton);
    EXPECT_EQ(fresh.HTML().Count(), 8);
    // Lines assigned or changed before any are asked for replace the skeleton, even no lines.
    for (const char* text : {"", "<HEAD>x\r\n"}) {
        TVIRN_HTML assigned(nullptr);
        TStringList lines;
        lines.SetText(text);
        assigned.SetHTML(lines);
        EXPECT_EQ(assigned.TemplateText(), text);
    }
    TVIRN_HTML edited(nullptr);
    edited.HTML().Delete(0);
    EXPECT_EQ(edited.TemplateText(), skeleton.substr(8));
    EXPECT_FALSE(fresh.HandleRequests());
    EXPECT_FALSE(fresh.UseSessionCookie());
    EXPECT_FALSE(fresh.EnableTemplates());
}

TEST_F(TemplateTest, MarkersOfTheBodysVariables) {
    page.body->Variables().Add("Nested=[!--TEMPLATE Btn--!]");
    struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"a[!--TEMPLATE Btn--!]b", "a<Btn>b"},
        {"[!--template btn--!]", "<Btn>"},
        {"[[!--TEMPLATE Hidden--!]]", "[]"},
        {"[!--TEMPLATE Nobody--!]", "[!--TEMPLATE Nobody--!]"},
        {"<!-- VIRN TEMPLATE Btn -->", "<!-- VIRN TEMPLATE Btn -->"},
        {"[!--Nested--!]", "[!--TEMPLATE Btn--!]"},
        {"[!--TEMPLATE Btn --!]", "[!--TEMPLATE Btn --!]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Render(c.line), c.expected) << c.line;
}

TEST_F(TemplateTest, CommentStyleMarkers) {
    page.body->SetVariableType(virnVarTypeHTMLComment);
    EXPECT_EQ(Render("<!-- VIRN TEMPLATE Btn -->|[!--TEMPLATE Btn--!]|<!-- VIRN template hidden -->"),
              "<Btn>|[!--TEMPLATE Btn--!]|");
}

TEST_F(TemplateTest, WithoutTemplatesOnlyTheAuthorsVariablesApply) {
    page.body->SetEnableTemplates(false);
    EXPECT_EQ(Render("[!--TEMPLATE Btn--!] [!--unterminated"), "[!--TEMPLATE Btn--!] [!--unterminated");
    page.body->SetVariable("TEMPLATE Btn", "mine");
    EXPECT_EQ(Render("[!--TEMPLATE Btn--!][!--TEMPLATE EVENTHANDLER--!]"),
              "mine[!--TEMPLATE EVENTHANDLER--!]");
}

TEST_F(TemplateTest, AStartMarkerWithoutEndMarkerFails) {
    TStringList lines;
    lines.Add("<p>[!--TEMPLATE Btn and then a long run of text without end");
    page.body->SetHTML(lines);
    std::string out;
    try {
        page.body->RenderHTML(out);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Variable endmarker not found TEMPLATE Btn and then a long r");
    }
}

TEST_F(TemplateTest, UnknownMarkersAreLeftForTheSession) {
    page.session->SetSessionID(16777217);
    const std::string body =
        Render("[!--template bodyname--!] [!--TEMPLATE SESSIONID--!] [!--TEMPLATE Nobody--!]");
    EXPECT_EQ(body, "[!--template bodyname--!] [!--TEMPLATE SESSIONID--!] [!--TEMPLATE Nobody--!]");
    EXPECT_EQ(page.session->SubstituteVariables(body), "Page 16777217 [!--TEMPLATE Nobody--!]");
    page.session->SetVariable("TEMPLATE Nobody", "someone");
    EXPECT_EQ(page.session->SubstituteVariables(body), "Page 16777217 someone");
}

TEST_F(TemplateTest, EventHandlerBlockIsAlwaysThere) {
    EXPECT_EQ(Render("[!--TEMPLATE EVENTHANDLER--!]"), kEmptyBlock);
    EXPECT_FALSE(page.body->UsesEvents());

    button->serverEvents = true;
    const std::string withEvents = Render("[!--TEMPLATE EVENTHANDLER--!]");
    EXPECT_TRUE(page.body->UsesEvents());
    EXPECT_EQ(withEvents,
              "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n"
              "function HandleEvent(ev,ParentForm,TriggerControl,data)\r\n{\r\n"
              " if(ParentForm._VIRN_EVENTID.value != \"\")\r\n"
              "   ParentForm._VIRN_EVENTID.value = ParentForm._VIRN_EVENTID.value+\";\";\r\n"
              " ParentForm._VIRN_EVENTID.value = "
              "ParentForm._VIRN_EVENTID.value+ev+\":\"+TriggerControl.name+\":\"+data;\r\n"
              " ParentForm.submit();\r\n"
              " ParentForm._VIRN_EVENTID.value=\"\";\r\n"
              "};\r\n"
              "\r\n"
              "//-->\r\n</script>\r\n");

    button->serverEvents = false;
    button->SetVisible(false);  // an invisible control does not count
    EXPECT_EQ(Render("[!--TEMPLATE EVENTHANDLER--!]"), kEmptyBlock);
    page.body->OnUserCallback = [](TObject*, const std::string&) {};
    EXPECT_THAT(Render("[!--TEMPLATE EVENTHANDLER--!]"), HasSubstr("function HandleEvent("));
}

TEST_F(TemplateTest, HandleEventRunsTheAuthorsScriptAndCheck) {
    page.body->JS_OnUserEvent().SetScript("  window.status='posting';");
    page.body->JS_OnUserEventSubmit().SetScript("CheckForm");
    page.body->JS_OnUserEventSubmit().Params().Add("ParentForm");
    // The form's own submit hook is of the same kind and kept apart.
    page.body->JS_OnUserSubmit().SetScript("OtherCheck");
    const TVIRN_Body& body = *page.body;
    EXPECT_EQ(body.JS_OnUserSubmit().Script(), "OtherCheck");
    EXPECT_EQ(body.JS_OnUserEventSubmit().Script(), "CheckForm");
    EXPECT_EQ(body.JS_OnUserLoad().Script(), "");
    EXPECT_EQ(body.JS_OnUserEvent().Script(), "window.status='posting';");
    EXPECT_THAT(page.body->HandleEventScript(),
                StartsWith("function HandleEvent(ev,ParentForm,TriggerControl,data)\r\n{\r\n"
                           "window.status='posting';\r\n"
                           "  if (!CheckForm(ParentForm)) return;\r\n"
                           " if(ParentForm._VIRN_EVENTID.value"));
}

TEST_F(TemplateTest, AdministrationFieldsNameSessionBodyAndRenderTime) {
    page.session->SetSessionID(-16777215);
    SetClockForTesting([] { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0); });
    EXPECT_EQ(Render("[!--TEMPLATE VIRNFORMADM--!]"),
              "<input type=\"hidden\" name=\"_VIRN_SESSIONID\" value=\"-16777215:Page\">\r\n"
              "<input type=\"hidden\" name=\"_VIRN_EVENTID\" value=\"\">\r\n"
              "<input type=\"hidden\" name=\"_VIRN_SERVERTIMESTAMP\" value=\"03052024140709\">\r\n");
}

// The stamp is the clock's second, as FormatDateTime writes it: the milliseconds rounded first.
TEST_F(TemplateTest, ServerTimestampFollowsTheClockBySeconds) {
    TDateTime now = 0;
    SetClockForTesting([&] { return now; });
    auto stamp = [&] {
        const std::string out = Render("[!--TEMPLATE VIRNFORMADM--!]");
        const std::string field = "_VIRN_SERVERTIMESTAMP\" value=\"";
        return out.substr(out.find(field) + field.size(), 14);
    };
    const TDateTime day = EncodeDate(2024, 3, 5);
    const TDateTime oneMs = 1.0 / 86400000;
    const struct {
        TDateTime at;
        const char* expected;
    } cases[] = {
        {day + EncodeTime(14, 7, 9, 0), "03052024140709"},
        {day + EncodeTime(14, 7, 9, 999), "03052024140709"},
        {day + EncodeTime(14, 7, 9, 999) + 0.6 * oneMs, "03052024140710"},
        {day + EncodeTime(14, 7, 10, 0), "03052024140710"},
        {EncodeDate(2025, 3, 5) + EncodeTime(14, 7, 10, 0), "03052025140710"},
        {day + EncodeTime(14, 7, 9, 500), "03052024140709"},
    };
    for (const auto& c : cases) {
        now = c.at;
        EXPECT_EQ(stamp(), c.expected);
    }
}

// Each rendering sets every built-in line, each a change of its list with its notification, even
// when the value is the one the line has.
TEST_F(TemplateTest, EveryRenderingSetsTheBuiltInLinesWithTheirNotifications) {
    SetClockForTesting([] { return EncodeDate(2024, 3, 5); });
    int bodyChanges = 0, sessionChanges = 0;
    page.body->Variables().OnChange = [&](TStrings&) { ++bodyChanges; };
    page.session->Variables().OnChange = [&](TStrings&) { ++sessionChanges; };
    for (int round = 1; round <= 3; ++round) {
        const unsigned long long before = page.session->Variables().ChangeCount();
        Render("[!--TEMPLATE VIRNFORMADM--!]");
        EXPECT_EQ(bodyChanges, 2 * round);
        EXPECT_EQ(sessionChanges, 10 * round);
        EXPECT_EQ(page.session->Variables().ChangeCount(), before + 10);
    }
    EXPECT_EQ(page.body->Variables().Count(), 2);
    EXPECT_EQ(page.session->Variables().Count(), 10);
}

// A notification that changes the list while the lines are set: the later lines still go where
// SetVariable puts them, not where they were the last time.
TEST_F(TemplateTest, LinesSetAfterANotificationThatChangedTheListGoWhereSetVariablePutsThem) {
    TStrings& vars = page.session->Variables();
    Render("x");
    vars.Insert(0, "Mine=1");
    vars.Insert(3, "TEMPLATE USERNAME=second");  // right after the first line of that name
    Render("x");
    bool once = true;
    vars.OnChange = [&](TStrings& list) {
        if (once) {
            once = false;
            list.Delete(0);
        }
    };
    page.session->SetCachedUserName("ann");
    Render("x");
    EXPECT_EQ(vars[1], "TEMPLATE USERNAME=ann");
    EXPECT_EQ(vars[2], "TEMPLATE USERNAME=second");
    EXPECT_EQ(vars.Count(), 11);
}

TEST_F(TemplateTest, SessionFactsGoIntoTheSessionsVariables) {
    page.session->SetSessionID(42);
    page.session->SetInfo("demo");
    page.session->SetCachedUserName("<b>ann");
    Render("x");
    const TStrings& vars = page.session->Variables();
    std::vector<std::string> lines;
    for (int i = 0; i < vars.Count(); ++i) lines.push_back(vars[i]);
    EXPECT_THAT(lines,
                ElementsAre("TEMPLATE SESSIONID=42", "TEMPLATE USERNAME=&lt;b&gt;ann", "TEMPLATE INFO=demo",
                            "TEMPLATE HITCOUNT=0", "TEMPLATE VERSION=zeqVIRN v. 3.0",
                            "TEMPLATE SITENAME=", "TEMPLATE SITEID=", "TEMPLATE WEBADMIN=",
                            "TEMPLATE MODULENAME=", "TEMPLATE BODYNAME=Page"));
}

// A rendering writes its lines where it left them last time; a list changed meanwhile by anyone
// else is written as SetVariable writes it: the first line of the name, in any letter case.
TEST_F(TemplateTest, SessionFactsFollowChangesMadeToTheVariablesBetweenRenderings) {
    TStrings& vars = page.session->Variables();
    auto lines = [&] {
        std::vector<std::string> all;
        for (int i = 0; i < vars.Count(); ++i) all.push_back(vars[i]);
        return all;
    };
    page.session->SetSessionID(5);
    page.session->SetInfo("one");
    Render("x");
    Render("x");     // the kept places
    vars.Delete(2);  // TEMPLATE INFO
    vars.Insert(0, "template bodyname=old");
    vars.Insert(0, "Mine=1");
    vars.Put(vars.IndexOfName("TEMPLATE SITEID"), "TEMPLATE SITEIDX=7");
    page.session->SetInfo("two");
    Render("x");
    EXPECT_THAT(lines(),
                ElementsAre("Mine=1", "TEMPLATE BODYNAME=Page", "TEMPLATE SESSIONID=5",
                            "TEMPLATE USERNAME=", "TEMPLATE HITCOUNT=0", "TEMPLATE VERSION=zeqVIRN v. 3.0",
                            "TEMPLATE SITENAME=", "TEMPLATE SITEIDX=7",
                            "TEMPLATE WEBADMIN=", "TEMPLATE MODULENAME=", "TEMPLATE BODYNAME=Page",
                            "TEMPLATE INFO=two", "TEMPLATE SITEID="));
    // Unchanged since, the places kept by that rendering are the right ones again.
    page.session->SetInfo("three");
    Render("x");
    EXPECT_EQ(vars[11], "TEMPLATE INFO=three");
    EXPECT_EQ(vars.Count(), 13);
}

TEST_F(TemplateTest, ManagerSettingsReachThePage) {
    TVIRN_SessionMgr manager(nullptr);
    manager.SetSiteName("Orders");
    manager.SetSiteID(3);
    manager.SetWebAdministrator("admin@example.org");
    manager.SetNetworkStatistics(true);
    page.session->SetManager(&manager);
    button->serverEvents = true;

    const std::string block = Render("[!--TEMPLATE EVENTHANDLER--!]");
    EXPECT_THAT(block, StartsWith("<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n" +
                                  TVIRN_Handled_Body::NetworkTimingScript() + "function HandleEvent("));
    EXPECT_THAT(block,
                HasSubstr("+\":\"+data;\r\n  TimeNetworkSubmit(ParentForm);\r\n ParentForm.submit();"));
    EXPECT_EQ(
        page.session->SubstituteVariables("[!--TEMPLATE SITENAME--!]/[!--TEMPLATE SITEID--!]/[!--TEMPLATE "
                                          "WEBADMIN--!]/[!--TEMPLATE MODULENAME--!]"),
        "Orders/3/admin@example.org/" + manager.ModuleFile());
    page.session->SetManager(nullptr);
}

TEST_F(TemplateTest, CollectedScriptGoesIntoTheEventHandlerBlock) {
    page.Add<TScriptedControl>("Tabs");
    TStringList lines;
    lines.SetText(
        "<HTML><HEAD></HEAD><BODY>\r\n[!--TEMPLATE EVENTHANDLER--!][!--TEMPLATE Tabs--!]\r\n</BODY></HTML>");
    page.body->SetHTML(lines);
    page.body->SetUseJSfile("AjaxCtrl.js");
    TVIRN_JsCtrl::Current().AddAlert("saved");  // an event handler of this request
    std::string out;
    page.body->RenderHTML(out);
    EXPECT_EQ(
        out,
        "<HTML><HEAD>\r<script type=\"text/javascript\" src=\"AjaxCtrl.js\"></script>\r</HEAD><BODY>\r\n"
        "<script "
        "LANGUAGE=\"JavaScript\">\r\n<!--\r\nSetupTabs();\ralert(\"saved\");\r\r//-->\r\n</script>\r\n"
        "<Tabs>\r\n</BODY></HTML>\r\n" +
            kEmptyBlock);
    EXPECT_EQ(TVIRN_JsCtrl::Current().GetScript(), "");
}

TEST_F(TemplateTest, ABoundFieldIsTheTemplate) {
    auto* connection = new TADOConnection(page.module.get());
    connection->SetConnectionString("Provider=SQLite;Data Source=:memory:");
    connection->SetLoginPrompt(false);
    auto* query = new TADOQuery(page.module.get());
    query->SetConnection(connection);
    query->SQL()->SetText("select 'stored [!--TEMPLATE Btn--!]' as Page");
    query->Open();
    auto* source = new TDataSource(page.module.get());
    source->SetDataSet(query);
    page.body->SetDataSource(source);
    page.body->SetDataField("Page");
    std::string out;
    page.body->RenderHTML(out);
    EXPECT_EQ(out, "stored <Btn>" + kEmptyBlock);
}

TEST_F(TemplateTest, ScriptFileNeedsAHead) {
    page.body->SetUseJSfile("first.js");
    TStringList lines;
    lines.Add("<html><body></body></html>");
    page.body->SetHTML(lines);
    try {
        page.body->SetUseJSfile("second.js");
        FAIL();
    } catch (const EVIRN_TemplateError& e) {
        EXPECT_EQ(e.Message(), "HTML need to have <HEAD>.");
    }
    EXPECT_EQ(page.body->UseJSfile(), "first.js");
    page.body->SetUseJSfile("");
    EXPECT_EQ(page.body->UseJSfile(), "");
    lines.Insert(0, "<head></head>");
    page.body->SetHTML(lines);
    page.body->SetUseJSfile("third.js");
    EXPECT_EQ(page.body->UseJSfile(), "third.js");
}

TEST_F(TemplateTest, AChangedTemplateIsPreparedAgain) {
    EXPECT_EQ(Render("a[!--TEMPLATE Btn--!]"), "a<Btn>");
    // A line changed in place, without assigning the list.
    page.body->HTML().Put(0, "b[!--TEMPLATE Btn--!][!--TEMPLATE Btn--!]");
    std::string out;
    page.body->RenderHTML(out);
    EXPECT_EQ(out, "b<Btn><Btn>\r\n" + kEmptyBlock);
    EXPECT_EQ(page.body->TemplateText(), "b[!--TEMPLATE Btn--!][!--TEMPLATE Btn--!]\r\n");
    // The same text read in the other marker style.
    EXPECT_EQ(Render("<!-- VIRN TEMPLATE Btn -->[!--TEMPLATE Btn--!]"), "<!-- VIRN TEMPLATE Btn --><Btn>");
    page.body->SetVariableType(virnVarTypeHTMLComment);
    page.body->RenderHTML(out);
    EXPECT_EQ(out, "<Btn>[!--TEMPLATE Btn--!]\r\n" + kEmptyBlock);
    // The event-handler marker is looked for in the new text.
    EXPECT_FALSE(page.body->HasEventHandlerMarker());
    page.body->HTML().Put(0, "[!--template eventhandler--!]");
    EXPECT_TRUE(page.body->HasEventHandlerMarker());
}

TEST_F(TemplateTest, MarkersFollowTheChildrenOfTheMoment) {
    const std::string line = "[!--TEMPLATE Late--!]|[!--TEMPLATE Btn--!]|[!--TEMPLATE Later--!]";
    EXPECT_EQ(Render(line), "[!--TEMPLATE Late--!]|<Btn>|[!--TEMPLATE Later--!]");
    auto* late = page.Add<TLoggedControl>("Late");
    EXPECT_EQ(Render(line), "<Late>|<Btn>|[!--TEMPLATE Later--!]");
    late->SetName("Later");
    EXPECT_EQ(Render(line), "[!--TEMPLATE Late--!]|<Btn>|<Later>");
    late->SetVisible(false);
    EXPECT_EQ(Render(line), "[!--TEMPLATE Late--!]|<Btn>|");
    delete late;
    button->SetParent(nullptr);
    EXPECT_EQ(Render(line), "[!--TEMPLATE Late--!]|[!--TEMPLATE Btn--!]|[!--TEMPLATE Later--!]");
    // The children's HTML goes into the page, not into the body's variables.
    EXPECT_EQ(page.body->Variables().IndexOfName("TEMPLATE Btn"), -1);
}

// The body remembers each child's marker between renderings; whatever changes between two of them
// (names, order, children added or gone, the template) the page is what the children of the
// moment give.
TEST_F(TemplateTest, ChildMarkersFollowChangesBetweenRenderings) {
    const std::string line = "[!--TEMPLATE One--!]|[!--TEMPLATE Two--!]|[!--TEMPLATE Btn--!]";
    auto* a = page.Add<TFixedControl>("One", "a");
    auto* b = page.Add<TFixedControl>("Two", "b");
    EXPECT_EQ(Render(line), "a|b|<Btn>");
    a->SetName("Tmp");
    b->SetName("One");
    a->SetName("Two");
    EXPECT_EQ(Render(line), "b|a|<Btn>");
    b->SetName("oNE");
    EXPECT_EQ(Render(line), "b|a|<Btn>");

    // Two children of one name (of two owners): the later one wins, after a reorder the other.
    TComponent otherModule(nullptr);
    auto* twin = new TFixedControl(&otherModule, "Two", page.body, page.log, "t");
    EXPECT_EQ(Render(line), "b|t|<Btn>");
    twin->SetOrder(0);
    EXPECT_EQ(Render(line), "b|a|<Btn>");

    // A child added in front moves every other one's place; removed, they move back.
    auto* front = new TFixedControl(&otherModule, "Btn", page.body, page.log, "f");
    front->SetOrder(0);
    EXPECT_EQ(Render(line), "b|a|<Btn>");  // the button comes later and wins
    button->SetName("Button");
    EXPECT_EQ(Render(line), "b|a|f");
    delete twin;
    delete a;
    EXPECT_EQ(Render(line), "b|[!--TEMPLATE Two--!]|f");
    front->SetParent(nullptr);
    EXPECT_EQ(Render(line), "b|[!--TEMPLATE Two--!]|[!--TEMPLATE Btn--!]");

    // Another template with the same children: the markers are found in it.
    EXPECT_EQ(Render("[!--TEMPLATE Button--!]|[!--TEMPLATE One--!]"), "<Button>|b");
    page.body->SetVariableType(virnVarTypeHTMLComment);
    EXPECT_EQ(Render("<!-- VIRN TEMPLATE One -->[!--TEMPLATE One--!]"), "b[!--TEMPLATE One--!]");
}

// The body's lines that markers take are found again when their names change between renderings;
// a changed value alone is read from the line as it is.
TEST_F(TemplateTest, MarkersOfTheBodysVariablesFollowChangesBetweenRenderings) {
    TStrings& vars = page.body->Variables();
    const std::string line = "[!--A--!]|[!--b--!]|[!--TEMPLATE Btn--!]";
    page.body->SetVariable("A", "1");
    EXPECT_EQ(Render(line), "1|[!--b--!]|<Btn>");
    const struct {
        std::function<void()> change;
        const char* expected;
    } steps[] = {
        {[&] { page.body->SetVariable("A", "2"); }, "2|[!--b--!]|<Btn>"},
        {[&] { page.body->SetVariable("B", "x"); }, "2|x|<Btn>"},
        {[&] { vars.Insert(0, "b=first"); }, "2|first|<Btn>"},  // an earlier line of the name
        {[&] { vars.Put(0, "bb=first"); }, "2|x|<Btn>"},
        {[&] { vars.Put(0, "b"); }, "2|x|<Btn>"},  // a line without "=" is no name
        {[&] { vars.Put(0, "B="); }, "2||<Btn>"},
        {[&] { vars.Delete(vars.IndexOfName("A")); }, "[!--A--!]||<Btn>"},
        {[&] { vars.Add("TEMPLATE Btn=author"); }, "[!--A--!]||<Btn>"},  // a child wins over a line
        {[&] { button->SetName("Other"); }, "[!--A--!]||author"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(Render(line), step.expected);
    }
    EXPECT_EQ(Render("[!--TEMPLATE BTN--!][!--B--!]"), "author");
}

TEST_F(TemplateTest, AChildRenamedToABuiltInNameDoesNotTakeItsMarker) {
    auto* child = page.Add<TFixedControl>("Admin", "child");
    const std::string line = "[!--TEMPLATE Admin--!]|[!--TEMPLATE VIRNFORMADM--!]";
    EXPECT_EQ(Render(line).substr(0, 6), "child|");
    child->SetName("VIRNFORMADM");
    const std::string out = Render(line);
    EXPECT_THAT(out, StartsWith("[!--TEMPLATE Admin--!]|<input type=\"hidden\" name=\"_VIRN_SESSIONID\""));
    EXPECT_EQ(out.find("child"), std::string::npos);
}

TEST_F(TemplateTest, BuiltInVariablesAndTheAuthorsWinOverLikeNamedMarkers) {
    // A child named like a built-in variable loses its marker to the built-in value, as its line
    // would be overwritten; an author's line for a child's marker gives way to the child.
    page.Add<TLoggedControl>("EVENTHANDLER");
    page.body->SetVariable("TEMPLATE Btn", "mine");
    page.body->SetVariable("Own", "kept");
    EXPECT_EQ(Render("[!--TEMPLATE EVENTHANDLER--!][!--TEMPLATE Btn--!][!--own--!]"),
              kEmptyBlock + "<Btn>kept");
}

TEST_F(TemplateTest, WmlOfATemplateBodyIsTheHtmlPage) {
    TStringList lines;
    lines.Add("[!--TEMPLATE Btn--!]");
    page.body->SetHTML(lines);
    std::string out;
    page.body->RenderWML(out);
    EXPECT_EQ(out, "<Btn>\r\n" + kEmptyBlock);
}

}  // namespace
