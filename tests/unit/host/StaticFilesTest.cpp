// Opening files of the web folder when the process has no descriptor left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/StaticFiles.h"

namespace fs = std::filesystem;

namespace {

using namespace virnhost;

// A file that exists answers 503 while every descriptor is taken (it may be served a moment later),
// not 404 (it is not missing); once descriptors are free again it is served.
TEST(StaticFiles, OutOfDescriptorsAnswers503NotNotFound) {
    const fs::path web = fs::path(::testing::TempDir()) / ("virn-static-" + std::to_string(::getpid()));
    fs::create_directories(web);
    std::ofstream(web / "a.txt") << "a";
    const StaticFiles files(web.string());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;  // few enough to use up quickly
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    const StaticFile starved = files.Open("/a.txt");
    const StaticFile missing = files.Open("/none.txt");
    for (const int fd : held) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(starved.status, 503u);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(files.Open("/a.txt").status, 200u);
    fs::remove_all(web);
}

}  // namespace
