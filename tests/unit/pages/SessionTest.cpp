/*
 * Runs a session against a request and response held in memory, and checks which body answers,
 * what handlers may change, and what happens when they fail. The fixture does by hand what
 * precedes a request: it puts the session and bodies on one module, loads the session, then sets
 * the request and response. A request with an empty body name is treated as the first of a
 * session, while a named one looks up its body and runs its submit handler. Separate tests cover
 * the lock that admits one request at a time and the filling of markers in text, both as a direct
 * call and through prepared text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Variables.h"
#include "tests/unit/pages/PagesFixtures.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A page module with a session and two bodies, and the request/response the manager would set.
class SessionTest : public ::testing::Test {
  protected:
    // Loaded hands the session to the bodies that exist at that moment, so both are made before it
    // is called. The raw pointers belong to components made on the module, and the fixture never
    // deletes them itself.
    SessionTest() : module(std::make_unique<TComponent>(nullptr)) {
        session = Make<TVIRN_Session>(module.get(), "Session1");
        mainBody = Make<TTestBody>(module.get(), "MainBody");
        otherBody = Make<TTestBody>(module.get(), "OtherBody");
        session->SetMainBody(mainBody);
        session->Loaded();
        session->SetRequest(&request);
        session->SetResponse(&response);
        session->SetSessionID(16777217);
    }

    // The output starts empty, so an empty result means that nothing was rendered. A test that
    // must tell untouched output from cleared output calls ProcessRequest itself.
    std::string Process(const std::string& bodyName) {
        std::string out;
        session->ProcessRequest(bodyName, &request, out);
        return out;
    }

    std::unique_ptr<TComponent> module;
    TVIRN_Session* session;
    TTestBody* mainBody;
    TTestBody* otherBody;
    TTestRequest request;
    TTestResponse response;
};

TEST_F(SessionTest, FirstRequestRendersMainBodyWithoutHandlingThePost) {
    int submits = 0;
    mainBody->OnSubmit = [&](TObject*, TVIRN_CustomRequest*) { ++submits; };
    // The flag is set beforehand so that the check below proves the first request clears it.
    mainBody->SetReload(true);
    EXPECT_EQ(Process(""), "html:MainBody");
    EXPECT_EQ(submits, 0);
    EXPECT_FALSE(mainBody->Reload());
    EXPECT_EQ(session->CurrentBody(), mainBody);
    EXPECT_EQ(session->NextBody(), mainBody);
    EXPECT_GT(session->LastAccess(), 0.0);
}

TEST_F(SessionTest, FirstRequestWithAuthBodyRendersItWhileNextBodyStaysMain) {
    session->SetAuthBody(otherBody);
    // The auth body answers in place of the main one, but the next body is still the main one, so
    // the session goes on there afterwards.
    EXPECT_EQ(Process(""), "html:OtherBody");
    EXPECT_EQ(session->CurrentBody(), otherBody);
    EXPECT_EQ(session->NextBody(), mainBody);
}

TEST_F(SessionTest, FirstRequestWithoutMainBodyFailsBeforeOnException) {
    session->SetMainBody(nullptr);
    bool asked = false;
    // The handler does nothing but record that it was called. The missing main body is reported to
    // the caller without being offered to it.
    session->OnException = [&](TObject*, Exception&, bool&) { asked = true; };
    try {
        Process("");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "MainBody not defined for Session: Session1");
    }
    EXPECT_FALSE(asked);
}

TEST_F(SessionTest, FreeingMainBodyClearsTheReference) {
    // Deleting the body also has to take it off the module, or the fixture's teardown would delete
    // it a second time. From here on the fixture's own mainBody pointer must not be used.
    delete mainBody;
    EXPECT_EQ(session->MainBody(), nullptr);
    EXPECT_THROW(Process(""), Exception);
}

TEST_F(SessionTest, LaterRequestFindsBodyWhateverTheCaseAndRunsItsSubmit) {
    int submits = 0;
    otherBody->OnSubmit = [&](TObject* sender, TVIRN_CustomRequest* r) {
        EXPECT_EQ(sender, otherBody);
        EXPECT_EQ(r, &request);
        ++submits;
    };
    // No empty-name request went before this one: naming a body is enough to have its submit
    // handler run.
    EXPECT_EQ(Process("OTHERbody"), "html:OtherBody");
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(session->CurrentBody(), otherBody);
    EXPECT_EQ(session->FindBody("mainbody"), mainBody);
    EXPECT_EQ(session->FindBody("Session1"), nullptr) << "a component that is not a body is not found";
}

TEST_F(SessionTest, UnknownBodyIsAnAssertionThatOnExceptionMayHandle) {
    Process("");
    try {
        Process("Nowhere");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        // The message ends with a source line number, so the comparison stops just before it.
        EXPECT_THAT(e.Message(),
                    StartsWith("Body Nowhere couldnt be found for session: Session1 (VIRN_Objects, line "));
    }
    session->OnException = [](TObject*, Exception&, bool& handled) { handled = true; };
    EXPECT_EQ(Process("Nowhere"), "") << "handled without Show: nothing renders";
}

TEST_F(SessionTest, BodiesOnNestedAndAdditionalModulesAreFound) {
    auto* frame = Make<TComponent>(module.get(), "Frame");
    // Nested belongs to Frame and not to the module itself, so it is found only if the search goes
    // down into the components of components.
    auto* nested = Make<TTestBody>(frame, "Nested");
    auto extra = std::make_unique<TComponent>(nullptr);
    auto* extraBody = Make<TTestBody>(extra.get(), "ExtraBody");
    // The session takes over the extra module; extraBody stays valid because the session keeps
    // that module alive.
    session->AddAdditionalModule(std::move(extra));
    EXPECT_EQ(session->FindBody("NESTED"), nested);
    EXPECT_EQ(session->FindBody("extrabody"), extraBody);

    auto package = std::make_unique<TComponent>(nullptr);
    auto* packaged = Make<TTestBody>(package.get(), "Packaged");
    session->SetPackageModule(std::move(package));
    EXPECT_EQ(session->FindBody("Packaged"), nullptr)
        << "the package module counts only with a package manager";
    auto* packageMgr = Make<TComponent>(module.get(), "PackageInfo");
    session->SetPackageMgr(packageMgr);
    EXPECT_EQ(session->FindBody("packaged"), packaged);
    // A deleted package manager must clear the session's reference, as a deleted main body does.
    delete packageMgr;
    EXPECT_EQ(session->PackageMgr(), nullptr);
}

TEST(SessionFindBody, TheFirstComponentOfTheNameDecidesEvenWhenItIsNoBody) {
    TComponent module(nullptr);
    auto* holder = Make<TComponent>(&module, "Holder");
    Make<TComponent>(holder, "Page");  // met before the body of the same name
    Make<TTestBody>(&module, "Page");
    Make<TComponent>(&module, "Spare");
    auto* session = Make<TVIRN_Session>(&module, "Session1");
    auto extra = std::make_unique<TComponent>(nullptr);
    Make<TTestBody>(extra.get(), "Spare");
    session->AddAdditionalModule(std::move(extra));
    // The search goes down into Holder before it reaches the module's next component, so it meets
    // the plain Page first and stops there with no body. The order of the Make calls above decides
    // this.
    EXPECT_EQ(session->FindBody("page"), nullptr);
    EXPECT_EQ(session->FindBody("spare"), nullptr) << "a match on the owner ends the search";
}

struct ReloadCase {
    // A "name=value" line for the request's fields; an empty string stands for a request without
    // such a field.
    const char* field;
    bool reload;
};

class SessionReloadTest : public SessionTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(SessionReloadTest, ReloadFlagFollowsTheFrameworkFields) {
    if (*GetParam().field) request.Fields.Add(GetParam().field);
    // The flag starts as the opposite of the expected value, so a session that left it alone would
    // fail in all the cases.
    otherBody->SetReload(!GetParam().reload);
    EXPECT_EQ(Process("OtherBody"), "html:OtherBody") << "a reloaded body still renders";
    EXPECT_EQ(otherBody->Reload(), GetParam().reload);
}

// _VIRN_RELOAD counts only with the exact value "Yes", so "yes" does not set the flag. _VIRN_FRAME
// counts by being there, even with an empty value.
INSTANTIATE_TEST_SUITE_P(Fields, SessionReloadTest,
                         ::testing::Values(ReloadCase{"_VIRN_RELOAD=Yes", true},
                                           ReloadCase{"_VIRN_RELOAD=No", false},
                                           ReloadCase{"_VIRN_RELOAD=yes", false},
                                           ReloadCase{"_VIRN_FRAME=", true},
                                           ReloadCase{"_VIRN_FRAME=Top", true}, ReloadCase{"Other=1", false},
                                           ReloadCase{"", false}));

TEST_F(SessionTest, ShowDuringHandlingMakesAnotherBodyAnswer) {
    // The submit handler of MainBody runs first and the choice of what to render comes after it,
    // so Show can still redirect the answer.
    mainBody->OnSubmit = [&](TObject*, TVIRN_CustomRequest*) { otherBody->Show(); };
    EXPECT_EQ(Process("MainBody"), "html:OtherBody");
    EXPECT_EQ(session->CurrentBody(), otherBody);
    EXPECT_EQ(session->NextBody(), otherBody);
}

TEST_F(SessionTest, ShowWithoutSessionRaises) {
    // This body has neither an owner nor a session, so Show has nothing to make it current in.
    TTestBody loose(nullptr);
    loose.SetName("Loose");
    try {
        loose.Show();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), ::testing::EndsWith(" \"Loose\" does not have a VIRN_Session!"));
    }
}

TEST_F(SessionTest, OwnContentAnswersWithTheResponseBody) {
    mainBody->OnSubmit = [&](TObject*, TVIRN_CustomRequest*) {
        response.Body.Add("custom");
        response.OwnContent = true;
    };
    // With OwnContent set, the lines of the response body replace the rendered page. The list's
    // text ends its one line with CR LF, which is why the break follows "custom".
    EXPECT_EQ(Process("MainBody"), "custom\r\n");
}

struct ProduceCase {
    TVIRN_Produce produce;
    int wapKind;
    const char* expected;
};

class SessionProduceTest : public SessionTest, public ::testing::WithParamInterface<ProduceCase> {};

TEST_P(SessionProduceTest, RenderChoice) {
    session->SetProduce(GetParam().produce);
    request.WapKind = GetParam().wapKind;
    EXPECT_EQ(Process(""), GetParam().expected);
}

// A fixed mode ignores the kind of device: prodHTML gives HTML even for 30, and prodWML gives WML
// even for 1. Under prodAuto the kind decides, and 1 still gets HTML.
INSTANTIATE_TEST_SUITE_P(Modes, SessionProduceTest,
                         ::testing::Values(ProduceCase{prodHTML, 30, "html:MainBody"},
                                           ProduceCase{prodWML, 1, "wml:MainBody"},
                                           ProduceCase{prodAuto, 30, "wml:MainBody"},
                                           ProduceCase{prodAuto, 1, "html:MainBody"},
                                           ProduceCase{prodAuto, 0, "html:MainBody"}));

TEST_F(SessionTest, ProdAutoRendersWmlForAWapAcceptHeader) {
    session->SetProduce(prodAuto);
    request.Headers.Add("ACCEPT=text/html, text/vnd.wap.wml");
    // DetectWap reads the headers, so it has to run after the header is added and before the
    // session picks the format.
    request.DetectWap();
    EXPECT_EQ(Process(""), "wml:MainBody");
}

TEST_F(SessionTest, DefaultsVersionAndHitCount) {
    EXPECT_EQ(session->TimeOutLength(), 600);
    EXPECT_EQ(session->Produce(), prodHTML);
    EXPECT_EQ(session->VariableType(), virnVarTypeStandard);
    EXPECT_TRUE(session->EnableCookies());
    EXPECT_FALSE(session->Stateless());
    EXPECT_EQ(session->BrowserKind(), 0);
    EXPECT_EQ(session->BrowserVersion(), -1.0);
    // The setter changes nothing: Version keeps giving its fixed text.
    session->SetVersion("something else");
    EXPECT_EQ(session->Version(), "zeqVIRN v. 3.0");

    Process("");
    Process("MainBody");
    Process("OtherBody");
    // The first request counts like the later ones, and a change of body does not start the count
    // again.
    EXPECT_EQ(session->HitCount(), 3);
}

TEST_F(SessionTest, BrowserFactsAreTakenOnlyWhenAsked) {
    request.Headers.Add("USER_AGENT=Mozilla/5.0 (X11)");
    Process("");
    // The header was there for this request too, but without the option the browser kind stays at
    // its default of 0.
    EXPECT_EQ(session->BrowserKind(), 0);
    session->SetDoDetermineBrowser(true);
    Process("MainBody");
    EXPECT_EQ(session->BrowserKind(), 2);
    EXPECT_EQ(session->BrowserVersion(), 5.0);
}

TEST_F(SessionTest, FailingFirstLogonAndRequestEventsAreSwallowed) {
    std::string host;
    std::vector<bool> firsts;
    request.RemoteHost = "client.example";
    session->OnFirstLogon = [&](const std::string& h) {
        // Both handlers record what they were given before they throw, so the checks below can
        // show that they ran although their exceptions had no effect on the page.
        host = h;
        throw Exception("logon");
    };
    session->OnRequest = [&](TVIRN_Session* s, bool first) {
        EXPECT_EQ(s, session);
        firsts.push_back(first);
        throw Exception("request");
    };
    EXPECT_EQ(Process(""), "html:MainBody");
    EXPECT_EQ(Process("MainBody"), "html:MainBody");
    EXPECT_EQ(host, "client.example");
    // One entry for each request: true for the one with an empty name, false for the one that
    // follows.
    EXPECT_EQ(firsts, (std::vector<bool>{true, false}));
}

TEST_F(SessionTest, UnhandledRenderFailurePropagates) {
    // No OnException is assigned here, so the failure goes on to the caller.
    mainBody->failRender = true;
    EXPECT_THROW(Process("MainBody"), Exception);
}

TEST_F(SessionTest, HandledFailureWithoutShowLeavesOutputAsItWas) {
    mainBody->failRender = true;
    Exception* seen = nullptr;
    session->OnException = [&](TObject* sender, Exception& e, bool& handled) {
        EXPECT_EQ(sender, session);
        // The pointer is only compared with null later. The exception object is gone by then, so
        // it must not be read through.
        seen = &e;
        handled = true;
    };
    // A text put in beforehand shows that a handled failure neither clears nor replaces the
    // output.
    std::string out = "before";
    session->ProcessRequest("MainBody", &request, out);
    EXPECT_EQ(out, "before");
    EXPECT_NE(seen, nullptr);
}

TEST_F(SessionTest, HandledFailureAfterShowRendersTheShownBody) {
    mainBody->OnSubmit = [&](TObject*, TVIRN_CustomRequest*) {
        // Show comes before the throw, so the other body is already current when the failure is
        // handled, and it is the one rendered. Without that Show, a handled failure renders
        // nothing.
        otherBody->Show();
        throw Exception("handler failed");
    };
    session->OnException = [&](TObject*, Exception&, bool& handled) { handled = true; };
    EXPECT_EQ(Process("MainBody"), "html:OtherBody");
    EXPECT_EQ(session->CurrentBody(), otherBody);
}

// What the failed rendering collected goes with it; what the request's handlers collected before
// stays for the page rendered instead.
TEST_F(SessionTest, ScriptOfAFailedRenderingNeverReachesThePageRenderedInstead) {
    // The collected script does not live in the fixture and would carry over from one test to the
    // next. It is reset here for this test and again at the end for those that follow.
    TVIRN_JsCtrl::BeginRequest();
    mainBody->OnSubmit = [](TObject*, TVIRN_CustomRequest*) { TVIRN_JsCtrl::Current().AddAlert("saved"); };
    // TTestBody runs OnShow through DoShow before it looks at failRender, so this script is
    // already collected when the rendering fails.
    mainBody->OnShow = [](TObject*) {
        TVIRN_JsCtrl::Current().AddScript("half();");
        TVIRN_JsCtrl::Current().NeedCalendar = true;
    };
    mainBody->failRender = true;
    session->OnException = [&](TObject*, Exception&, bool& handled) {
        otherBody->Show();
        handled = true;
    };
    EXPECT_EQ(Process("MainBody"), "html:OtherBody");
    const TVIRN_JsCtrl& script = TVIRN_JsCtrl::Current();
    EXPECT_EQ(script.ControlScripts, "");
    EXPECT_FALSE(script.NeedCalendar);
    // The alert was added while the submit was handled, before rendering began, so dropping the
    // failed page's script leaves it in place.
    EXPECT_EQ(script.AlertScript, "alert(\"saved\");\r\r");
    TVIRN_JsCtrl::BeginRequest();
}

// A standard exception of library or application code is offered to OnException as well.
TEST_F(SessionTest, StandardExceptionsReachOnException) {
    mainBody->OnSubmit = [](TObject*, TVIRN_CustomRequest*) { throw std::invalid_argument("bad argument"); };
    std::string seen;
    session->OnException = [&](TObject*, Exception& e, bool& handled) {
        seen = e.Message();
        handled = true;
        otherBody->Show();
    };
    EXPECT_EQ(Process("MainBody"), "html:OtherBody");
    // The text given by the standard exception's what() arrives as the message of an Exception.
    EXPECT_EQ(seen, "bad argument");
    session->OnException = nullptr;
    // Without a handler the caller gets an Exception too, not the std::invalid_argument that was
    // thrown.
    EXPECT_THROW(Process("MainBody"), Exception);
}

TEST_F(SessionTest, SessionCookieIsWrittenForBodiesThatAskForIt) {
    Process("");
    EXPECT_EQ(response.Cookies.FindCookie("_VIRN_SESSIONID"), nullptr);
    mainBody->SetUseSessionCookie(true);
    // Two requests write the same cookie, and the count of 1 below shows that the second replaces
    // the first. The value joins the session's number and the answering body's name with a colon.
    Process("MainBody");
    Process("MainBody");
    ASSERT_EQ(response.Cookies.Count(), 1);
    EXPECT_EQ(response.Cookies.FindCookie("_VIRN_SESSIONID")->Value, "16777217:MainBody");
}

// The sources stand in the order they are tried: the session's cached name, then AuthUser, then
// RemoteUser. An empty one passes the choice on to the next.
struct UserNameCase {
    const char* cached;
    const char* authUser;
    const char* remoteUser;
    const char* expected;
};

class SessionUserNameTest : public SessionTest, public ::testing::WithParamInterface<UserNameCase> {};

TEST_P(SessionUserNameTest, FirstNonEmptySourceWins) {
    session->SetCachedUserName(GetParam().cached);
    request.AuthUser = GetParam().authUser;
    request.RemoteUser = GetParam().remoteUser;
    EXPECT_EQ(session->UserName(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, SessionUserNameTest,
                         ::testing::Values(UserNameCase{"ann", "bob", "cy", "ann"},
                                           UserNameCase{"", "bob", "cy", "bob"},
                                           UserNameCase{"", "", "cy", "cy"}, UserNameCase{"", "", "", ""}));

TEST_F(SessionTest, UserNameWithoutRequestIsEmpty) {
    // AuthUser and RemoteUser live in the request, and the cached name is not set here either, so
    // the empty name is what remains.
    session->SetRequest(nullptr);
    EXPECT_EQ(session->UserName(), "");
}

TEST_F(SessionTest, VariablesAreSetAndSubstitutedInTheSessionsStyle) {
    session->SetVariable("TEMPLATE HITCOUNT", "1");
    // The same name in another case overwrites the first value instead of adding a line, so the
    // count stays at 1 and the text gets "2".
    session->SetVariable("template hitcount", "2");
    EXPECT_EQ(session->Variables().Count(), 1);
    EXPECT_EQ(session->SubstituteVariables("n=[!--TEMPLATE HITCOUNT--!]"), "n=2");
    session->SetVariableType(virnVarTypeHTMLComment);
    // The session's style decides which marker form is recognized. Once it is the comment form,
    // the bracket form is plain text, although its name is known.
    EXPECT_EQ(session->SubstituteVariables("n=<!-- VIRN TEMPLATE HITCOUNT -->[!--TEMPLATE HITCOUNT--!]"),
              "n=2[!--TEMPLATE HITCOUNT--!]");
}

TEST_F(SessionTest, EndSessionMarksEnding) {
    EXPECT_FALSE(session->Ending());
    session->EndSession();
    EXPECT_TRUE(session->Ending());
}

TEST(SessionLoading, SessionWithoutOwnerIsAnAssertion) {
    TVIRN_Session lonely(nullptr);
    lonely.SetName("Lonely");
    try {
        // Loading needs the session's owner, so a session made without one fails here instead of
        // serving no bodies.
        lonely.Loaded();
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), StartsWith("TVIRN_Session Lonely has no owner (VIRN_Objects, line "));
    }
}

TEST(SessionLoading, LoadingGivesEveryBodyTheSession) {
    TComponent module(nullptr);
    auto* body = Make<TTestBody>(&module, "Body1");
    auto* leaf = Make<TTestLeaf>(&module, "Leaf1");
    auto* session = Make<TVIRN_Session>(&module, "Session1");
    session->Loaded();
    EXPECT_EQ(body->Session(), session);
    // A body gets the session directly, whereas a leaf reaches it through the page it sits on, and
    // this one sits on none.
    EXPECT_EQ(leaf->Session(), nullptr) << "a leaf outside any page has no session";
}

TEST(SessionLoading, DestroyingTheSessionClearsItFromTheBodies) {
    TComponent module(nullptr);
    auto* body = Make<TTestBody>(&module, "Body1");
    auto* session = Make<TVIRN_Session>(&module, "Session1");
    session->Loaded();
    // The session goes while the module and the body live on, so the body must not keep a pointer
    // to it.
    delete session;
    EXPECT_EQ(body->Session(), nullptr);
}

// --- The request lock ---------------------------------------------------------------------------

// Polls cond for up to five seconds.
template <class F>
bool Eventually(F cond) {
    // The steady clock keeps the limit at five seconds even if the system time is changed. A
    // condition that never holds gives false, so the test fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(SessionLock, SecondRequestWaitsUntilTheFirstUnlocks) {
    TComponent module(nullptr);
    auto* session = Make<TVIRN_Session>(&module, "Session1");
    ASSERT_TRUE(session->Lock());
    // Atomic because the first thread reads it while the second may still be running.
    std::atomic<bool> entered{false};
    std::thread second([&] {
        if (session->Lock()) {
            entered = true;
            session->Unlock();
        }
    });
    // The count takes in waiters as well as the holder, so 2 means the second thread has reached
    // its Lock. Without this wait, the next check could pass merely because that thread had not
    // started yet.
    ASSERT_TRUE(Eventually([&] { return session->LockCount() == 2; })) << "the second thread waits";
    EXPECT_FALSE(entered.load());
    // TryLock gives up at once instead of queueing, and the refused try leaves nothing in the
    // count, which is back at 0 at the end.
    EXPECT_FALSE(session->TryLock());
    session->Unlock();
    second.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(session->LockCount(), 0);
}

TEST(SessionLock, TimedOutWaitIsRefused) {
    TComponent module(nullptr);
    auto* session = Make<TVIRN_Session>(&module, "Session1");
    // The default wait is 72,000,000 milliseconds, which is 20 hours.
    EXPECT_EQ(session->LockWaitMs(), 72000000u);
    session->SetLockWaitMs(1);
    ASSERT_TRUE(session->Lock());
    bool got = true;
    // A plain bool is enough here, as it is read only after join. It starts as true, so the test
    // proves that Lock returned false.
    std::thread second([&] { got = session->Lock(); });
    second.join();
    EXPECT_FALSE(got);
    EXPECT_EQ(session->LockCount(), 1) << "the refused waiter no longer counts";
    session->Unlock();
}

TEST(SessionLock, UnlockWithoutHolderChangesNothing) {
    TComponent module(nullptr);
    auto* session = Make<TVIRN_Session>(&module, "Session1");
    // With no holder this must neither take the count below zero nor leave a permit behind, which
    // the two TryLock calls below would reveal. They also show that the lock is not re-entrant:
    // the thread that holds it is refused a second time.
    session->Unlock();
    EXPECT_EQ(session->LockCount(), 0);
    EXPECT_TRUE(session->TryLock());
    EXPECT_FALSE(session->TryLock()) << "a stray Unlock must not let a second holder in";
    session->Unlock();
    EXPECT_TRUE(session->TryLock());
    session->Unlock();
}

// --- Marker substitution ------------------------------------------------------------------------

struct SubstituteCase {
    // Becomes the last part of the test's name, so it has to be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* text;
    TVIRN_VariableType style;
    const char* expected;
};

class SubstituteTest : public ::testing::TestWithParam<SubstituteCase> {};

TEST_P(SubstituteTest, ReplacesKnownMarkersOnly) {
    TStringList vars;
    vars.Add("TEMPLATE BODYNAME=Main");
    // The value is itself a marker, to show that text put in by a replacement is not searched
    // again.
    vars.Add("NESTED=[!--TEMPLATE BODYNAME--!]");
    vars.Add("EMPTY=");
    // A line is split at its first "=", so the value here is "a=b".
    vars.Add("EQ=a=b");
    EXPECT_EQ(Substitute(GetParam().text, vars, GetParam().style), GetParam().expected);
    // A template's prepared text fills the same.
    EXPECT_EQ(PrepareText(GetParam().text, GetParam().style)->Fill(vars, TUnclosedMarker::Raise),
              GetParam().expected);
}

// In the last case the first marker runs from the first "[!--" to the nearest "--!]", so its name
// is "a[!--EMPTY". That name is unknown and the piece stays as it is. The search goes on behind
// it, and the second EMPTY marker is replaced by nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubstituteTest,
    ::testing::Values(
        SubstituteCase{"Plain", "x[!--TEMPLATE BODYNAME--!]y", virnVarTypeStandard, "xMainy"},
        SubstituteCase{"LowerCaseName", "[!--template bodyname--!]", virnVarTypeStandard, "Main"},
        SubstituteCase{"UnknownSurvives", "[!--TEMPLATE OTHER--!]!", virnVarTypeStandard,
                       "[!--TEMPLATE OTHER--!]!"},
        SubstituteCase{"ValueNotRescanned", "[!--NESTED--!]", virnVarTypeStandard,
                       "[!--TEMPLATE BODYNAME--!]"},
        SubstituteCase{"EmptyValue", "a[!--EMPTY--!]b", virnVarTypeStandard, "ab"},
        SubstituteCase{"ValueWithEquals", "[!--EQ--!]", virnVarTypeStandard, "a=b"},
        SubstituteCase{"Repeated", "[!--EMPTY--!][!--TEMPLATE BODYNAME--!][!--TEMPLATE BODYNAME--!]",
                       virnVarTypeStandard, "MainMain"},
        SubstituteCase{"CommentStyle", "<!-- VIRN TEMPLATE BODYNAME -->|[!--TEMPLATE BODYNAME--!]",
                       virnVarTypeHTMLComment, "Main|[!--TEMPLATE BODYNAME--!]"},
        SubstituteCase{"CommentStyleIgnoresOtherComments", "<!-- note -->", virnVarTypeHTMLComment,
                       "<!-- note -->"},
        SubstituteCase{"StartMarkerInsideAName", "[!--a[!--EMPTY--!]|[!--EMPTY--!]", virnVarTypeStandard,
                       "[!--a[!--EMPTY--!]|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareText, OneTextInOneStyleIsPreparedOnceWhileHeld) {
    const std::string text = "<p>[!--TEMPLATE A--!][!--template a--!]</p>";
    const auto first = PrepareText(text, virnVarTypeStandard);
    // The comparison is between pointers: while first is held, the same text in the same style
    // gives the same prepared object. A different style or one more space gives another.
    EXPECT_EQ(PrepareText(text, virnVarTypeStandard), first);
    EXPECT_NE(PrepareText(text, virnVarTypeHTMLComment), first);
    EXPECT_NE(PrepareText(text + " ", virnVarTypeStandard), first);
    EXPECT_EQ(first->Text(), text);
    // Both markers are kept with their places, but their names differ only in case and share one
    // upper-case entry.
    EXPECT_EQ(first->Markers().size(), 2u);
    EXPECT_EQ(first->UpperNames(), std::vector<std::string>{"TEMPLATE A"});
}

TEST(Substitute, EmptyListLeavesEvenBrokenMarkersAlone) {
    TStringList none;
    // With no variables the text is returned without a look at its markers, so the missing end is
    // not noticed, not even under Raise.
    EXPECT_EQ(Substitute("[!--OPEN", none, virnVarTypeStandard), "[!--OPEN");
    EXPECT_EQ(PrepareText("[!--OPEN", virnVarTypeStandard)->Fill(none, TUnclosedMarker::Raise), "[!--OPEN");
}

TEST(Substitute, MissingEndMarkerNamesThirtyCharactersOfContext) {
    TStringList vars;
    vars.Add("A=1");
    try {
        Substitute("[!--A--!] [!--0123456789012345678901234567890123456789", vars, virnVarTypeStandard);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The context starts right after the unclosed start marker and is cut at 30 of the 40
        // digits. The complete marker before it causes no error.
        EXPECT_EQ(e.Message(), "Variable endmarker not found 012345678901234567890123456789");
    }
}

// The passes over a whole answer keep a start marker without an end as text; markers before it
// are still filled.
TEST(Substitute, KeepingAnUnclosedStartMarkerLeavesTheRestAsText) {
    TStringList vars;
    vars.Add("A=1");
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"[!--A--!] [!--", "1 [!--"},
             {"x [!--A", "x [!--A"},
             {"[!--A--!][!--A--!] [!--A [!--", "11 [!--A [!--"},
             {"[!--", "[!--"},
         }) {
        EXPECT_EQ(Substitute(text, vars, virnVarTypeStandard, TUnclosedMarker::Keep), expected) << text;
        EXPECT_EQ(PrepareText(text, virnVarTypeStandard)->Fill(vars, TUnclosedMarker::Keep), expected)
            << text;
        // The same text has just been filled with Keep, so it is Fill that raises the error and
        // not the preparation. One prepared text can therefore serve both ways of treating an
        // unclosed marker.
        EXPECT_THROW(PrepareText(text, virnVarTypeStandard)->Fill(vars, TUnclosedMarker::Raise), Exception)
            << text;
    }
    EXPECT_EQ(Substitute("<!-- VIRN A --> <!-- VIRN ", vars, virnVarTypeHTMLComment, TUnclosedMarker::Keep),
              "1 <!-- VIRN ");
}

// A text's first markers are looked up along the list and later ones through an index: both find
// the first line of a name, without regard to case, and no line for a name holding "=".
TEST(Substitute, EveryMarkerOfALongTextFindsTheLineItsNameNames) {
    // "a=2" is hidden by "A=1", because the first line of a name wins. The line "C==eq" has the
    // name C and the value "=eq". The line "b==no" is there to tempt a lookup of "b=", which must
    // still find nothing.
    TStringList vars;
    for (const char* line : {"A=1", "a=2", "B=x", "LONG NAME=y", "C==eq", "b==no"}) vars.Add(line);
    const std::vector<std::pair<std::string, std::string>> markers = {
        {"[!--a--!]", "1"},           {"[!--B--!]", "x"},   {"[!--nope--!]", "[!--nope--!]"},
        {"[!--long name--!]", "y"},   {"[!--C--!]", "=eq"}, {"[!--A--!]", "1"},
        {"[!--b=--!]", "[!--b=--!]"}, {"[!--c--!]", "=eq"}, {"[!--Long Name--!]", "y"}};
    // The text grows by one marker a round and is filled anew each time, from one marker up to
    // nine. Both ways of looking a name up have to give the same values, wherever the change from
    // one to the other falls.
    std::string text, expected;
    for (const auto& [marker, value] : markers) {
        text += marker + "|";
        expected += value + "|";
        EXPECT_EQ(Substitute(text, vars, virnVarTypeStandard, TUnclosedMarker::Keep), expected) << text;
        // These texts hold no breaks of their own, so the one CR LF expected is the one added at
        // the end.
        EXPECT_EQ(SubstituteWithCRLF(text, vars, virnVarTypeStandard, TUnclosedMarker::Keep),
                  expected + "\r\n")
            << text;
    }
}

// Filling and making the breaks CR LF in one pass gives what the two passes give one after the
// other: a value's breaks are made CR LF, a CR before a marker and an LF at the start of its value
// are one break, and an unclosed marker ends the filling but not the conversion.
TEST(Substitute, WithCRLFIsTheSubstitutedTextMadeCRLF) {
    TStringList vars;
    // A value that starts with LF and ends with CR can form a break with the text on either side.
    // "x\r[!--A--!]\ny" fills to "x\r\nvalue\r\ny", which has two breaks and not four.
    vars.Add("A=\nvalue\r");
    // Being empty, B leaves nothing between the CR that ends A's value and the LF behind the
    // marker, so in the second text those two still make one break.
    vars.Add("B=");
    for (const std::string text : {"x\r[!--A--!]\ny", "[!--A--!][!--B--!]\n[!--C--!]\r", "no marker\rat all",
                                   "made already\r\n", "[!--B--!]\r\n[!--A--!]\r[!--A\r", ""}) {
        EXPECT_EQ(SubstituteWithCRLF(text, vars, virnVarTypeStandard, TUnclosedMarker::Keep),
                  TextWithCRLF(Substitute(text, vars, virnVarTypeStandard, TUnclosedMarker::Keep)))
            << text;
        // With an empty list no marker is filled, but the breaks must be converted all the same.
        EXPECT_EQ(SubstituteWithCRLF(text, TStringList(), virnVarTypeStandard, TUnclosedMarker::Keep),
                  TextWithCRLF(text));
    }
    // Raise holds for the combined pass as well, so an unclosed marker is an error here too.
    EXPECT_THROW(SubstituteWithCRLF("[!--A", vars, virnVarTypeStandard, TUnclosedMarker::Raise), Exception);
}

}  // namespace
