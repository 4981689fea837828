// Client file names of uploads through virn-host and the echo module: a name holding decoded
// control characters stores no file with such a name and keeps its field one line; a name too long
// for the file system is shortened, and the request is served with its other fields.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;

namespace {

class UploadNames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(::testing::TempDir()) / ("virn-upload-names-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "web");
        host_ = new HostProcess({VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--web",
                                 (dir_ / "web").string(), "--module", VIRN_ECHO_MODULE});
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
        fs::remove_all(dir_);
    }
    void SetUp() override { ASSERT_TRUE(host_->Started()) << host_->Stderr(); }

    static std::string Url(const std::string& target) {
        return "http://127.0.0.1:" + std::to_string(host_->Port()) + target;
    }

    static inline fs::path dir_;
    static inline HostProcess* host_ = nullptr;
};

// The stored path of the upload field `name` in the echo module's answer; empty when it is absent.
std::string StoredPath(const std::string& body, const std::string& name) {
    const std::string marker = "FIELD " + name + "=";
    const std::size_t at = body.find(marker);
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + marker.size();
    return body.substr(start, body.find("; Filename=", start) - start);
}

TEST_F(UploadNames, ControlCharactersAndOverlongNamesStoreSafeFiles) {
    const fs::path upload = dir_ / "content.txt";
    std::ofstream(upload, std::ios::binary) << "data";
    const std::string longName = std::string(400, 'n') + ".txt";
    const HttpAnswer answer =
        Curl({"-F", "f=@" + upload.string() + ";filename=evil%0D%0AX-Injected: 1.txt", "-F",
              "g=@" + upload.string() + ";filename=" + longName, "-F", "after=kept", Url("/echo.so")});
    ASSERT_EQ(answer.status, 200) << host_->Stderr();
    EXPECT_NE(answer.body.find("; Filename=evil__X-Injected: 1.txt; Mime="), std::string::npos)
        << answer.body;
    EXPECT_EQ(answer.body.find("\nX-Injected"), std::string::npos);
    EXPECT_NE(answer.body.find("FIELD after=kept\r\n"), std::string::npos);
    for (const char* field : {"f", "g"}) {
        const fs::path stored = StoredPath(answer.body, field);
        ASSERT_FALSE(stored.empty()) << field << "\n" << answer.body;
        EXPECT_LE(stored.filename().string().size(), 255u);
        EXPECT_EQ(stored.filename().string().find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(answer.body.find("UPLOAD " + stored.string() + " size=4 hash=" + BodyHash("data")),
                  std::string::npos)
            << answer.body;
    }
}

}  // namespace
