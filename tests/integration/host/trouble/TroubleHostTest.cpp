// The trouble module (tests/modules/trouble) in a real virn-host: where the failures of a module
// show up for its developer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "tests/integration/host/HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> HostWith(const std::string& module) {
    return {VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--module", module};
}

// A visitor of trouble.so: its cookies, and the session field of its page.
class TroubleVisitor {
  public:
    explicit TroubleVisitor(int port)
        : url_("http://127.0.0.1:" + std::to_string(port) + "/trouble.so"),
          jar_(fs::path(::testing::TempDir()) / ("trouble-" + std::to_string(::getpid()) + ".jar")) {
        const HttpAnswer page = Curl({"-c", jar_.string(), url_});
        std::smatch match;
        if (std::regex_search(page.body, match, std::regex("name=\"_VIRN_SESSIONID\" value=\"([^\"]*)\"")))
            session_ = match[1];
    }
    ~TroubleVisitor() { fs::remove(jar_); }

    const std::string& Session() const { return session_; }
    HttpAnswer Click(const std::string& button) const {
        return Curl({"-b", jar_.string(), "--data-urlencode", "_VIRN_SESSIONID=" + session_,
                     "--data-urlencode", "_VIRN_EVENTID=2:" + button + ":", url_});
    }

  private:
    std::string url_;
    fs::path jar_;
    std::string session_;
};

// A fault in a page module's description stops the host while it loads the module, before any
// visit, naming the description file and the line in it.
TEST(TroubleHost, AFaultyDescriptionStopsTheHostWithItsFileAndLine) {
    struct Case {
        const char* fault;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"property", 35, "Unknown property Captoin of TVIRN_Label"},
        {"handler", 31, "CrashClik"},
        {"class", 34, "Unknown class TVIRN_Lable"},
        {"reference", 4, "Page2"},
    };
    for (const Case& c : cases) {
        const std::string module = std::string(VIRN_TROUBLE_MODULES) + "/trouble_" + c.fault + ".so";
        HostProcess host(HostWith(module));
        EXPECT_FALSE(host.Started()) << c.fault;
        EXPECT_EQ(host.Stop(), 1) << c.fault;
        const std::string place = std::string(VIRN_TROUBLE_SOURCES) + "/faults/" + c.fault +
                                  "/TroublePage.vdf:" + std::to_string(c.line) + ": ";
        const std::string log = host.Stderr();
        // The place starts a line of its own, as a compiler's message does.
        EXPECT_TRUE(log.rfind(place, 0) == 0 || log.find("\n" + place) != std::string::npos) << log;
        EXPECT_THAT(log, HasSubstr(c.message)) << log;
    }
}

// Lines of the log that hold the text.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

// An exception from a handler answers the error page with status 500, is one line of the log with
// the module, the session and the message, and counts among the host's 500 answers.
TEST(TroubleHost, AHandlerThatRaisesAnswers500WithOneLogLine) {
    HostProcess host(HostWith(VIRN_TROUBLE_MODULE));
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const TroubleVisitor visitor(host.Port());
    ASSERT_FALSE(visitor.Session().empty());
    const HttpAnswer answer = visitor.Click("Raise");
    EXPECT_EQ(answer.status, 500);
    EXPECT_THAT(answer.body, HasSubstr("OOPS.... An error occured."));
    EXPECT_THAT(answer.body, HasSubstr("Error.......:<b>the Raise button raises</b>"));
    const std::string session = visitor.Session().substr(0, visitor.Session().find(':'));
    EXPECT_EQ(
        LinesWith(host.Stderr(), "error page"),
        std::vector<std::string>{"trouble.so: session " + session + ": error page: the Raise button raises"})
        << host.Stderr();

    // Counted once the answer's last byte is written, which may be just after curl has read it.
    double failures = 0;
    for (int i = 0; i < 200 && failures == 0; ++i) {
        const HttpAnswer metrics =
            Curl({"http://127.0.0.1:" + std::to_string(host.Port()) + "/_virn/metrics"});
        failures = ParsedMetrics(metrics.body)["virn_http_responses_total{code=500,module=trouble.so}"];
        if (failures == 0) ::usleep(10000);
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(host.Stop(), 0);
}

// A handler that writes through a null pointer ends the host with that signal, and the log holds a
// backtrace that names the handler and the module.
TEST(TroubleHost, AHandlerThatCrashesLeavesABacktraceAndAFailureStatus) {
    HostProcess host(HostWith(VIRN_TROUBLE_MODULE));
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const TroubleVisitor visitor(host.Port());
    ASSERT_FALSE(visitor.Session().empty());
    const HttpAnswer answer = visitor.Click("Crash");
    EXPECT_FALSE(answer.complete);
    EXPECT_EQ(host.Stop(), 128 + SIGSEGV);
    const std::string log = host.Stderr();
    EXPECT_THAT(log, HasSubstr("virn-host: fatal signal 11 (SIGSEGV) at address 0x0 in thread ")) << log;
    const auto frames = LinesWith(log, "virn-host:   #");
    ASSERT_FALSE(frames.empty()) << log;
    // The first frame is the handler itself, in the module's file; its callers follow.
    EXPECT_THAT(frames[0], ::testing::MatchesRegex("virn-host:   #0 0x[0-9a-f]+ \\(anonymous "
                                                   "namespace\\)::TTroublePage::CrashClick\\+0x[0-9a-f]+ in "
                                                   ".*/trouble\\.so"))
        << log;
    EXPECT_GT(frames.size(), 5u) << log;
    EXPECT_THAT(log, HasSubstr("TVIRN_SessionMgr::ServeRequest")) << log;
    EXPECT_THAT(log, HasSubstr("virn-host: the process ends by signal 11\n")) << log;
}

}  // namespace
