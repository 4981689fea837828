// The trouble module (tests/modules/trouble) in a real virn-host: where the failures of a module
// show up for its developer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/integration/host/HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> HostWith(const std::string& module)
{
    return {VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--module", module};
}

// A visitor of trouble.so: its cookies, and the session field of its page.
class TroubleVisitor {
public:
    explicit TroubleVisitor(int port)
        : url_("http://127.0.0.1:" + std::to_string(port) + "/trouble.so"),
          jar_(fs::path(::testing::TempDir()) / ("trouble-" + std::to_string(::getpid()) + ".jar"))
    {
        const HttpAnswer page = Curl({"-c", jar_.string(), url_});
        std::smatch match;
        if (std::regex_search(page.body, match, std::regex("name=\"_VIRN_SESSIONID\" value=\"([^\"]*)\"")))
            session_ = match[1];
    }
    ~TroubleVisitor() { fs::remove(jar_); }

    const std::string& Session() const { return session_; }
    HttpAnswer Click(const std::string& button) const
    {
        return Curl({"-b", jar_.string(), "--data-urlencode", "_VIRN_SESSIONID=" + session_, "--data-urlencode",
                     "_VIRN_EVENTID=2:" + button + ":", url_});
    }

private:
    std::string url_;
    fs::path jar_;
    std::string session_;
};

// A fault in a page module's description stops the host while it loads the module, before any
// visit, naming the description file and the line in it.
TEST(TroubleHost, AFaultyDescriptionStopsTheHostWithItsFileAndLine)
{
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
        const std::string place =
            std::string(VIRN_TROUBLE_SOURCES) + "/faults/" + c.fault + "/TroublePage.vdf:" + std::to_string(c.line) + ": ";
        const std::string log = host.Stderr();
        // The place starts a line of its own, as a compiler's message does.
        EXPECT_TRUE(log.rfind(place, 0) == 0 || log.find("\n" + place) != std::string::npos) << log;
        EXPECT_THAT(log, HasSubstr(c.message)) << log;
    }
}

}  // namespace
