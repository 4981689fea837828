// The echo module loaded the way a host loads it: its own copy of the framework, the handler
// registered by a static object at load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/isapi/httpext.h"
#include "tests/unit/request/FakeServer.h"

namespace {

class EchoModule : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions during the load, so a missing one fails the
        // assertion below with dlerror's text and not in mid-request.
        handle_ = dlopen(VIRN_ECHO_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        proc_ = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(dlsym(handle_, "HttpExtensionProc"));
        ASSERT_NE(proc_, nullptr);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal assertion in SetUp, so the handle may still be
        // null here. proc_ points into the module and must not be called after this.
        if (handle_) dlclose(handle_);
    }
    std::string Answer(FakeServer& server) {
        proc_(server.Block());
        return server.written;
    }

    void* handle_ = nullptr;
    PFN_HTTPEXTENSIONPROC proc_ = nullptr;
};

TEST_F(EchoModule, ExportsOnlyTheThreeEntryPoints) {
    EXPECT_NE(dlsym(handle_, "GetExtensionVersion"), nullptr);
    EXPECT_NE(dlsym(handle_, "TerminateExtension"), nullptr);
    EXPECT_EQ(dlsym(handle_, "RegisterRequestHandler"), nullptr);
}

TEST_F(EchoModule, EchoesWhatTheFrameworkReadInOrder) {
    FakeServer server;
    server.variables = {
        {"SCRIPT_NAME", "/echo.so"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=utf-8"},
        {"ALL_HTTP", "HTTP_COOKIE:c=3\r\nHTTP_AUTHORIZATION:Basic c2VjcmV0\r\nHTTP_X_A:1\r\n"}};
    server.query = "a=1";
    server.body = "b=2";
    Answer(server);
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 200u);
    EXPECT_NE(server.Head().find("Content-Type: text/plain"), std::string::npos);
    EXPECT_EQ(server.AnswerBody(),
              "SCRIPT /echo.so\r\nCONTENTTYPE application/x-www-form-urlencoded\r\nFIELD a=1\r\nFIELD b=2\r\n"
              "COOKIE c=3\r\nHEADER HTTP_COOKIE=c=3\r\nHEADER HTTP_AUTHORIZATION=(hidden)\r\nHEADER "
              "HTTP_X_A=1\r\n");
}

TEST_F(EchoModule, QueryFieldsSteerStatusBodySizeAndCookies) {
    FakeServer big;
    big.query = "big=5&setcookie=k";
    Answer(big);
    EXPECT_EQ(big.AnswerBody(), "xxxxx");
    EXPECT_NE(big.Head().find("Set-Cookie: k=v;"), std::string::npos);

    FakeServer status;
    status.query = "status=404";
    Answer(status);
    EXPECT_EQ(status.ecb.dwHttpStatusCode, 404u);
    // For 404 the status is reported but no byte is written, not even a head.
    EXPECT_EQ(status.written, "");
}

}  // namespace
