// Dev mode's parts that need no server: where a page gets the reload script's tag, and when a module
// file that a rebuild is writing counts as whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/DevReload.h"

namespace fs = std::filesystem;
using virnhost::AddDevScript;
using virnhost::WholeSharedObject;

TEST(DevScript, GoesBeforeTheLastBodyEndOrAtTheEndOfADocument) {
    const std::string tag = "<script src=\"/s.js\"></script>";
    struct Case {
        std::string body;
        bool added;
        std::string expected;
    } cases[] = {
        {"<html><body>x</body></html>", true, "<html><body>x" + tag + "</body></html>"},
        {"<HTML><BODY>x</BODY>\r\n</HTML>", true, "<HTML><BODY>x" + tag + "</BODY>\r\n</HTML>"},
        // A script that writes "</body>" earlier: the tag goes before the page's own, the last one.
        {"<html><body><script>w('</body>')</script></Body></html>", true,
         "<html><body><script>w('</body>')</script>" + tag + "</Body></html>"},
        {"<html><p>no end tags", true, "<html><p>no end tags" + tag},
        {"<p>a fragment an AJAX call answers</p>", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(AddDevScript(c.body, "/s.js", out), c.added) << c.body;
        EXPECT_EQ(out, c.added ? c.expected : "untouched") << c.body;
    }
}

TEST(DevWatch, AModuleFileIsWholeOnlyOnceItsHeaderTablesAreWritten) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("virn-dev-whole-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::string self((std::istreambuf_iterator<char>(in)), {});  // a position-independent executable
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    EXPECT_TRUE(WholeSharedObject(write("whole.so", self)));
    EXPECT_FALSE(WholeSharedObject(write("half.so", self.substr(0, self.size() / 2))));
    EXPECT_FALSE(WholeSharedObject(write("head.so", self.substr(0, 64))));
    EXPECT_FALSE(WholeSharedObject(write("empty.so", "")));
    EXPECT_FALSE(WholeSharedObject(write("text.so", std::string(4096, 'x'))));
    EXPECT_FALSE(WholeSharedObject((dir / "missing.so").string()));
    fs::remove_all(dir);
}
