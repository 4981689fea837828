// virn-host --dev: the reload script and its event stream, the script's tag in a module's page, the
// private session store, and a module file replaced as a rebuild does, which reloads the host once
// the file is whole, or leaves the old process serving when the new file cannot be loaded. Without
// --dev none of it is served, added or watched.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using namespace std::chrono_literals;

namespace {

const std::string hostBinary = VIRN_HOST_BINARY;
const std::string helloModule = VIRN_HELLO_MODULE;

// Whether the process holds an inotify descriptor.
bool Watches(pid_t pid) {
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify") return true;
    }
    return false;
}

// An open event stream: the answer's head and its first event, as they came.
class EventStream {
  public:
    explicit EventStream(int port) : client_(port) {
        client_.Send(Get("/_virn/dev/events"));
        // The head's lines end in CR LF; an event ends at an empty line of bare LFs.
        text_ = client_.ReadUntil("\n\n", 10s);
    }
    const std::string& Text() const { return text_; }
    std::string Generation() const {
        std::smatch found;
        return std::regex_search(text_, found, std::regex("\r\n\r\nretry: [0-9]+\ndata: ([^\n]+)\n\n$"))
                   ? found[1].str()
                   : "";
    }
    bool ClosedByPeer(std::chrono::milliseconds limit) { return client_.ClosedByPeer(limit); }

  private:
    RawClient client_;
    std::string text_;
};

class DevMode : public ::testing::Test {
  protected:
    void SetUp() override {
        // The copy a reload starts outlives its parent, the host this test started.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        dir_ = fs::path(::testing::TempDir()) / ("virn-dev-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tmp");
        fs::create_directories(dir_ / "web");
        module_ = dir_ / "modules" / "hello.so";
        fs::create_directories(module_.parent_path());
        fs::copy_file(helloModule, module_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Args(bool dev) const {
        std::vector<std::string> args{
            hostBinary, "--listen",      "127.0.0.1:0", "--web", (dir_ / "web").string(),
            "--module", module_.string()};
        if (dev) args.push_back("--dev");
        return args;
    }
    std::vector<std::string> Env() const { return {"TMPDIR=" + (dir_ / "tmp").string()}; }
    // The folders the host made under TMPDIR.
    std::vector<fs::path> Made() const {
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(dir_ / "tmp")) made.push_back(entry.path());
        return made;
    }

    fs::path dir_, module_;
};

TEST_F(DevMode, WithoutDevNothingIsServedAddedOrWatched) {
    HostProcess host(Args(false), Env());
    ASSERT_TRUE(host.Started()) << host.Stderr();
    for (const char* path : {"/_virn/dev/reload.js", "/_virn/dev/events"})
        EXPECT_EQ(Exchange(host.Port(), Get(path)).status, 404) << path;
    const HttpAnswer page = Exchange(host.Port(), Get("/hello.so"));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("_virn/dev"), std::string::npos);
    EXPECT_FALSE(Watches(host.Pid()));
    EXPECT_TRUE(Made().empty());
}

TEST_F(DevMode, ServesTheScriptTheStreamAndTagsPages) {
    HostProcess host(Args(true), Env());
    ASSERT_TRUE(host.Started()) << host.Stderr();
    EXPECT_TRUE(Watches(host.Pid()));
    // The sessions' private store: one folder of mode 0700, named to the modules.
    const auto made = Made();
    ASSERT_EQ(made.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(made[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(host.Stderr().find("dev: sessions are kept in " + made[0].string()), std::string::npos)
        << host.Stderr();

    const HttpAnswer script = Exchange(host.Port(), Get("/_virn/dev/reload.js"));
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.Header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_NE(script.body.find("EventSource"), std::string::npos);
    EXPECT_EQ(Exchange(host.Port(), "POST /_virn/dev/events HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n")
                  .status,
              405);

    EventStream stream(host.Port());
    EXPECT_NE(stream.Text().find("Content-Type: text/event-stream\r\n"), std::string::npos) << stream.Text();
    const std::string generation = stream.Generation();
    ASSERT_FALSE(generation.empty()) << stream.Text();
    // The page gets the tag just before its </BODY>, carrying the generation that served it.
    const HttpAnswer page = Exchange(host.Port(), Get("/hello.so"));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/_virn/dev/reload.js?g=" + generation + "\"></script></BODY>"),
              std::string::npos)
        << page.body;
    EXPECT_EQ(std::stoul(page.Header("content-length")), page.body.size());
    // An open stream holds no request in flight, and does not keep the host from stopping.
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_TRUE(stream.ClosedByPeer(1s));
    EXPECT_TRUE(Made().empty()) << "the dev store goes with the host";
}

TEST_F(DevMode, ARebuiltModuleReloadsTheHostOnceItIsWhole) {
    HostProcess host(Args(true), Env());
    ASSERT_TRUE(host.Started()) << host.Stderr();
    EventStream stream(host.Port());
    const std::string before = stream.Generation();
    ASSERT_FALSE(before.empty());

    // As a linker does: the old file goes, a new one is written in its place, here in two halves.
    std::ifstream in(helloModule, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(module_);
    { std::ofstream(module_, std::ios::binary) << bytes.substr(0, bytes.size() / 2); }
    // Not whole yet: nothing happens, whatever the wait.
    EXPECT_FALSE(stream.ClosedByPeer(1500ms)) << host.Stderr();
    EXPECT_EQ(host.Stderr().find("changed"), std::string::npos) << host.Stderr();
    { std::ofstream(module_, std::ios::binary | std::ios::app) << bytes.substr(bytes.size() / 2); }
    // The old process hands over and closes the stream; the copy greets with its own generation.
    ASSERT_TRUE(stream.ClosedByPeer(15s)) << host.Stderr();
    EXPECT_EQ(host.Wait(15s), 0) << host.Stderr();
    const std::string log = host.Stderr();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, std::regex("upgrade: process ([0-9]+) serves now"))) << log;
    AdoptedHost copy(std::stoi(found[1].str()));
    EXPECT_NE(log.find("dev: " + module_.string() + " changed; reloading the modules"), std::string::npos)
        << log;
    EventStream again(host.Port());
    const std::string after = again.Generation();
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before);
    EXPECT_EQ(Exchange(host.Port(), Get("/hello.so")).status, 200);
    // The copy keeps the dev store, and removes it when it stops for good.
    EXPECT_EQ(Made().size(), 1u);
    EXPECT_EQ(copy.Stop(), 0);
    EXPECT_TRUE(Made().empty());
}

TEST_F(DevMode, ABuildThatCannotLoadLeavesTheOldServingUntilTheNextOne) {
    HostProcess host(Args(true), Env());
    ASSERT_TRUE(host.Started()) << host.Stderr();
    EventStream stream(host.Port());
    ASSERT_FALSE(stream.Generation().empty());
    const auto replaceModule = [&](const std::string& from) {
        fs::copy_file(from, module_.string() + ".new");
        fs::rename(module_.string() + ".new", module_);
    };
    // A whole shared object, but one that cannot be loaded as a module: this test's own program.
    replaceModule("/proc/self/exe");
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (host.Stderr().find("upgrade failed") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 20);
    ASSERT_NE(host.Stderr().find("upgrade failed"), std::string::npos) << host.Stderr();
    EXPECT_FALSE(stream.ClosedByPeer(0ms));
    EXPECT_EQ(Exchange(host.Port(), Get("/hello.so")).status, 200);
    // The next build that loads reloads as usual.
    replaceModule(helloModule);
    ASSERT_TRUE(stream.ClosedByPeer(15s)) << host.Stderr();
    EXPECT_EQ(host.Wait(15s), 0) << host.Stderr();
    std::smatch found;
    const std::string log = host.Stderr();
    ASSERT_TRUE(std::regex_search(log, found, std::regex("upgrade: process ([0-9]+) serves now"))) << log;
    AdoptedHost copy(std::stoi(found[1].str()));
    EXPECT_EQ(Exchange(host.Port(), Get("/hello.so")).status, 200);
    EXPECT_EQ(copy.Stop(), 0);
}

}  // namespace
