// The orders demo with a file session store, in a real virn-host that is stopped and started
// again: the visitor's session comes back as it was left, after a graceful stop and after a kill.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "tests/integration/apps/DemoSite.h"

namespace fs = std::filesystem;
using namespace appstest;
using namespace std::chrono_literals;

namespace {

// The text of the memo and the value of the date box.
std::string Memo(const std::string& page) {
    // The pattern takes an unquoted NAME and the text up to the next "<". A page without the memo
    // gives the marker "(no memo)" instead of an empty string, so a missing memo differs from an
    // empty one.
    std::smatch m;
    return std::regex_search(page, m, std::regex("NAME=VIRN_Memo1 [^>]*>([^<]*)</TEXTAREA>")) ? m[1].str()
                                                                                              : "(no memo)";
}
std::string DateBox(const std::string& page) {
    // The attributes must stand in the order NAME, STYLE, VALUE with one space between them; if
    // the page writes them otherwise, the result is "(no date box)".
    std::smatch m;
    return std::regex_search(page, m, std::regex("NAME=\"VIRN_Edit2\" STYLE=\"[^\"]*\" VALUE=\"([^\"]*)\""))
               ? m[1].str()
               : "(no date box)";
}

// Each test gets a host and a store folder of its own. A Visitor is built on the DemoSite and
// stays usable across Restart, because the same DemoSite object goes on; that lets a test compare
// the pages before and after with one cookie jar.
class SessionStoreHost : public ::testing::Test {
  protected:
    // Runs after the constructors of derived fixtures, so the settings they change and the
    // HostOptions they override take effect here. When the host does not start, the ASSERT skips
    // the test body, but TearDown still runs.
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process id and test name together keep tests that run in parallel out of each other's
        // folders.
        const fs::path base =
            fs::path(::testing::TempDir()) / ("virn-kept-" + std::to_string(::getpid()) + "-" + name);
        // The store lies beside the site folder, not in it. It is emptied before the host starts,
        // so that nothing left by an earlier run can be restored.
        store = base.string() + "-store";
        fs::remove_all(store);
        site = std::make_unique<DemoSite>(
            base, true, settings, HostOptions(base),
            std::vector<std::string>{"VIRN_SESSION_STORE=file:" + store.string(),
                                     "VIRN_SITE_SETTINGS=" + (base / "site.ini").string()});
        ASSERT_TRUE(site->Started()) << site->HostStderr();
    }
    void TearDown() override {
        // The site goes before the folder, since a host that stops gracefully writes its sessions
        // into the store.
        site.reset();
        fs::remove_all(store);
    }

    // A visitor who opened quillet; number is its session's identifier.
    Visitor Open(const std::string& jar, std::string& number) {
        Visitor visitor(*site, jar);
        const std::string id = HiddenValue(visitor.Get("/quillet.so").body, "_VIRN_SESSIONID");
        // The identifier reads number:body, so "123:VIRN_HTML2" gives "123". Post and Reopen put
        // the body name on again.
        number = id.substr(0, id.find(':'));
        return visitor;
    }
    std::string Post(const Visitor& visitor, const std::string& number,
                     std::vector<std::pair<std::string, std::string>> fields) {
        // The session field goes in front of the caller's fields, which is why they are taken by
        // value. Every post made here addresses the body VIRN_HTML2.
        fields.insert(fields.begin(), {"_VIRN_SESSIONID", number + ":VIRN_HTML2"});
        const auto page = visitor.Post("/quillet.so", fields);
        EXPECT_EQ(page.status, 200);
        return page.body;
    }
    // Sorted descending by order number, on page 2, two rows in the memo and a date typed.
    std::string Work(const Visitor& visitor, const std::string& number) {
        // Both of these identical posts count: together they leave the grid descending by order
        // number.
        Post(visitor, number, {{"_VIRN_EVENTID", "12:VIRN_DBGrid1:3"}, {"VIRN_ComboBox2", "1"}});
        Post(visitor, number, {{"_VIRN_EVENTID", "12:VIRN_DBGrid1:3"}, {"VIRN_ComboBox2", "1"}});
        // VIRN_ComboBox2 carries the number of the page the visitor is on: 1 when leaving page 1,
        // then 2 in the post below.
        Post(visitor, number, {{"_VIRN_EVENTID", "2:VIRN_Button6:"}, {"VIRN_ComboBox2", "1"}});
        // The checked rows travel as a list that begins with a comma. 1980 is the first order of
        // page 2 in this sort, so the values depend on the posts above and on the demo data.
        return Post(visitor, number,
                    {{"VIRN_DBGrid1", ",1980,1977"},
                     {"VIRN_Button7", "x"},
                     {"VIRN_ComboBox2", "2"},
                     {"VIRN_Edit2", "2024/05/06"}});
    }
    // The session's address, as a browser opens it again.
    std::string Reopen(const Visitor& visitor, const std::string& number) {
        return visitor.Get("/quillet.so?_VIRN_SESSIONID=" + number + ":VIRN_HTML2").body;
    }
    // Reads the count from the host's metrics page. A missing line gives -1, not 0, so a failed
    // request is not taken for "no live sessions".
    int LiveSessions() {
        const auto answer = hosttest::Curl({site->Url("/_virn/metrics")});
        std::smatch m;
        return std::regex_search(answer.body, m,
                                 std::regex("virn_app_sessions_live\\{module=\"quillet.so\"\\} ([0-9]+)"))
                   ? std::stoi(m[1].str())
                   : -1;
    }

    // Options of the host beside the demos, for a site laid out in base.
    virtual std::vector<std::string> HostOptions(const fs::path&) const { return {}; }

    // Files written into the site folder, as name and content. Derived fixtures replace or extend
    // the list in their constructors, before SetUp hands it to DemoSite.
    std::vector<std::pair<std::string, std::string>> settings{{"site.ini", "[quillet]\nSiteName=kept\n"}};
    fs::path store;
    std::unique_ptr<DemoSite> site;
};

TEST_F(SessionStoreHost, AGracefulRestartBringsTheQuilletSessionBack) {
    std::string number;
    const Visitor visitor = Open("restart.jar", number);
    const std::string worked = Work(visitor, number);
    ASSERT_EQ(QuilletGridOrders(worked).front(), "1980");
    // Fetched with the same request as the page after the restart, so the two differ only by what
    // the restart changed.
    const std::string before = Reopen(visitor, number);
    site->Restart();
    ASSERT_TRUE(site->Started()) << site->HostStderr();
    // Shows that the stopping host wrote the sessions itself; the text comes from the host that
    // was stopped, not from the new one.
    EXPECT_NE(site->StoppedStderr().find("session(s) written to file:"), std::string::npos)
        << site->StoppedStderr();

    const std::string after = Reopen(visitor, number);
    EXPECT_EQ(HiddenValue(after, "_VIRN_SESSIONID"), number + ":VIRN_HTML2") << after.substr(0, 600);
    EXPECT_EQ(QuilletGridOrders(after), QuilletGridOrders(before));
    EXPECT_NE(after.find(">OrderNo<img src=\"img/desc.gif\" border=\"0\"></a>"), std::string::npos);
    EXPECT_EQ(Memo(after), Memo(before));
    // Two pages without a memo would compare equal above, so the content is checked too.
    EXPECT_NE(Memo(after).find("1980"), std::string::npos);
    EXPECT_EQ(DateBox(after), "2024/05/06");
    // Next goes on to page 3 of that sort.
    const std::string next =
        Post(visitor, number, {{"_VIRN_EVENTID", "2:VIRN_Button6:"}, {"VIRN_ComboBox2", "2"}});
    ASSERT_FALSE(QuilletGridOrders(next).empty()) << next.substr(0, 600);
    // Page 2 began with 1980 and page 3 begins with 1960: the restored session kept both the sort
    // and the page position.
    EXPECT_EQ(QuilletGridOrders(next).front(), "1960");
}

TEST_F(SessionStoreHost, AChangeSurvivesAKillOneAndAHalfSecondsLater) {
    std::string number;
    const Visitor visitor = Open("kill.jar", number);
    const std::string worked = Work(visitor, number);
    // A killed host writes nothing on its way out, so the change must reach the store while the
    // host is still running. This wait is the time it gets; a shorter one would test a stricter
    // promise.
    std::this_thread::sleep_for(1500ms);
    site->Restart(true);
    ASSERT_TRUE(site->Started()) << site->HostStderr();
    const std::string after = Reopen(visitor, number);
    EXPECT_EQ(QuilletGridOrders(after).front(), "1980") << after.substr(0, 600);
    EXPECT_NE(Memo(after).find("1977"), std::string::npos);
}

TEST_F(SessionStoreHost, APlantedIdentifierOfAnotherSessionIsRefusedAfterTheRestore) {
    std::string victim, intruder;
    const Visitor a = Open("victim.jar", victim);
    const Visitor b = Open("intruder.jar", intruder);
    site->Restart();
    ASSERT_TRUE(site->Started()) << site->HostStderr();
    // The intruder's browser names the victim's session: its key is not the victim's.
    const std::string planted = Reopen(b, victim);
    // Asked before the victim's own first request after the restart, so the refusal is tested on a
    // session nobody has reopened yet.
    EXPECT_NE(planted.find("Session ID not Found"), std::string::npos) << planted.substr(0, 600);
    // The refused request must not cost the owner the session.
    EXPECT_EQ(HiddenValue(Reopen(a, victim), "_VIRN_SESSIONID"), victim + ":VIRN_HTML2");
    // And once restored, still refused.
    EXPECT_NE(Reopen(b, victim).find("Session ID not Found"), std::string::npos);
}

class IdleSessionsHost : public SessionStoreHost {
  protected:
    // Replaces the whole list, so SiteName is repeated beside the idle setting.
    IdleSessionsHost() { settings = {{"site.ini", "[quillet]\nSiteName=kept\nIdleToStore=1\n"}}; }
};

TEST_F(IdleSessionsHost, AStoredAwaySessionIsRevivedByItsNextRequest) {
    std::string number;
    const Visitor visitor = Open("idle.jar", number);
    Work(visitor, number);
    bool storedAway = false;
    // Polls for 100 rounds of 100 ms, about ten seconds plus the requests, and ends early once the
    // count is exactly 0; -1 keeps it waiting.
    for (int i = 0; i < 100 && !storedAway; ++i) {
        std::this_thread::sleep_for(100ms);
        storedAway = LiveSessions() == 0;
    }
    ASSERT_TRUE(storedAway) << LiveSessions();
    const std::string back = Reopen(visitor, number);
    EXPECT_EQ(QuilletGridOrders(back).front(), "1980") << back.substr(0, 600);
    EXPECT_EQ(DateBox(back), "2024/05/06");
    // The request brought the session back into memory, so it counts as live again.
    EXPECT_EQ(LiveSessions(), 1);
}

}  // namespace

namespace {

TEST_F(SessionStoreHost, TheVornekSessionComesBackOnTheDefinitionItMovedTo) {
    const Visitor visitor(*site, "vornek.jar");
    const std::string first = visitor.Get("/vornek.so").body;
    const std::string id = HiddenValue(first, "_VIRN_SESSIONID");
    const std::vector<std::string> keys = VornekGridKeys(first);
    ASSERT_EQ(keys.size(), 20u) << first.substr(0, 600);
    // The event names the sixth key of the first page, and the grid then starts at that definition
    // instead of at a page boundary.
    const std::string moved = visitor
                                  .Post("/vornek.so", {{"_VIRN_SESSIONID", id},
                                                       {"_VIRN_EVENTID", "13:VIRN_DBGrid1:2," + keys[5]},
                                                       {"VIRN_Edit1", "kept text"},
                                                       {"VIRN_ComboBox1", "1"}})
                                  .body;
    ASSERT_EQ(VornekGridKeys(moved).front(), keys[5]);
    site->Restart();
    ASSERT_TRUE(site->Started()) << site->HostStderr();
    // Here the identifier is used whole, with the body name the page gave it.
    const std::string after = visitor.Get("/vornek.so?_VIRN_SESSIONID=" + id).body;
    EXPECT_EQ(HiddenValue(after, "_VIRN_SESSIONID"), id);
    EXPECT_EQ(VornekGridKeys(after), VornekGridKeys(moved));
    EXPECT_NE(after.find("VALUE=\"kept text\""), std::string::npos) << after.substr(0, 600);
}

// A site with the kept module beside the demos; its file is replaced by another build between stops.
class RebuiltModuleHost : public SessionStoreHost {
  protected:
    RebuiltModuleHost() {
        std::ifstream in(VIRN_KEPT_A_MODULE, std::ios::binary);
        // The module's bytes join the base fixture's site.ini, so DemoSite writes kept.so into the
        // site folder before the host starts.
        settings.emplace_back("kept.so", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::vector<std::string> HostOptions(const fs::path& base) const override {
        // Takes base as a parameter because SetUp calls this while site is still null.
        return {"--module", (base / "kept.so").string()};
    }
};

TEST_F(RebuiltModuleHost, AStoredSessionRestoresIntoTheNextBuildWithOneLogLine) {
    const Visitor visitor(*site, "kept.jar");
    const std::string id = HiddenValue(visitor.Get("/kept.so").body, "_VIRN_SESSIONID");
    const std::string moved =
        visitor.Post("/kept.so", {{"_VIRN_SESSIONID", id}, {"Button1", "Move on"}}).body;
    ASSERT_NE(moved.find("moved"), std::string::npos) << moved;
    // The next build replaces the file; the running host keeps the one it loaded.
    fs::copy_file(VIRN_KEPT_B_MODULE, site->Folder() / "kept.next", fs::copy_options::overwrite_existing);
    // Renaming puts a new file under the old name. Copying straight onto kept.so would overwrite
    // the file the running host has loaded.
    fs::rename(site->Folder() / "kept.next", site->Folder() / "kept.so");
    site->Restart();
    ASSERT_TRUE(site->Started()) << site->HostStderr();
    const std::string after = visitor.Get("/kept.so?_VIRN_SESSIONID=" + id).body;
    EXPECT_EQ(HiddenValue(after, "_VIRN_SESSIONID"), id) << after;
    EXPECT_NE(after.find("moved"), std::string::npos) << after;
    // Gives the host's log output time to arrive before it is read.
    std::this_thread::sleep_for(200ms);
    const std::string log = site->HostStderr();
    std::size_t lines = 0;
    for (std::size_t at = log.find("restored from"); at != std::string::npos;
         at = log.find("restored from", at + 1))
        ++lines;
    // One restored session must give one line, neither none nor one per request.
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("Note"), std::string::npos) << log;
}

}  // namespace
