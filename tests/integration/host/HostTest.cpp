// virn-host driven over 127.0.0.1: modules (the echo module through the framework, the probe module
// for the raw interface contract), static files, limits and bad input, shut-down and start-up.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "HostHarness.h"

namespace fs = std::filesystem;
using namespace hosttest;
using namespace std::chrono_literals;

namespace {

const std::string hostBinary = VIRN_HOST_BINARY;
const std::string echoModule = VIRN_ECHO_MODULE;
const std::string probeModule = VIRN_PROBE_MODULE;
const std::string helloModule = VIRN_HELLO_MODULE;

class HostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(::testing::TempDir()) / ("virn-host-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        const fs::path web = dir_ / "web";
        WriteFile(web / "index.html", "<html>index</html>");
        WriteFile(web / "sub" / "index.html", "<html>sub</html>");
        for (const char* name : {"a.js", "s.css", "i.gif", "p.png", "j.jpg", "v.svg", "d.json", "f.woff2",
                                 "t.txt", "x.ico", "noext"})
            WriteFile(web / name, std::string("content of ") + name);
        for (int i = 0; large_.size() < 1000000; ++i) large_ += std::to_string(i) + ",";
        WriteFile(web / "large.txt", large_);
        WriteFile(dir_ / "secret.txt", "top secret");
        fs::create_symlink(dir_ / "secret.txt", web / "out.txt");
        fs::create_symlink(dir_, web / "outdir");
        fs::create_symlink("t.txt", web / "in.txt");
        terminated_ = (dir_ / "terminated").string();
        host_ = new HostProcess({hostBinary, "--listen", "127.0.0.1:0", "--web", web.string(), "--module",
                                 echoModule, "--module", probeModule, "--read-timeout", "2", "--max-body",
                                 "100000", "--max-upload", "60000000", "--access-log"},
                                {"VIRN_PROBE_REPORT=" + terminated_});
    }

    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
        fs::remove_all(dir_);
    }

    void SetUp() override { ASSERT_TRUE(host_->Started()) << host_->Stderr(); }

    static std::string Url(const std::string& target) {
        return "http://127.0.0.1:" + std::to_string(Port()) + target;
    }
    static int Port() { return host_->Port(); }

    // After bad input the host still answers an ordinary request on a new connection.
    static void ExpectStillServing() {
        const HttpAnswer answer = Exchange(Port(), Get("/echo.so?alive=1"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("FIELD alive=1"), std::string::npos);
    }

    static inline fs::path dir_;
    static inline std::string large_;  // web/large.txt, many times a file chunk
    static inline std::string terminated_;
    static inline HostProcess* host_ = nullptr;
};

// --- modules ---

TEST_F(HostTest, QueryFieldsReachTheModule) {
    const HttpAnswer answer = Curl({Url("/echo.so?a=1&b=2+3&c=%41%42")});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/plain");
    EXPECT_EQ(answer.Header("content-length"), std::to_string(answer.body.size()));
    EXPECT_EQ(answer.Count("content"), 0u) << "the module's Content: pseudo-header is dropped";
    for (const char* line : {"SCRIPT /echo.so\r\n", "FIELD a=1\r\n", "FIELD b=2 3\r\n", "FIELD c=AB\r\n"})
        EXPECT_NE(answer.body.find(line), std::string::npos) << line << answer.body;
}

TEST_F(HostTest, UrlEncodedPostIsDeliveredWhole) {
    // Larger than a socket read, so the host must collect it before the module runs.
    std::string body = "x=1&y=%41";
    for (int i = 0; i < 12; ++i)
        body += "&pad" + std::to_string(i) + "=" + std::string(8000, static_cast<char>('a' + i));
    const HttpAnswer answer = Curl({"--data-binary", body, Url("/echo.so")});
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("CONTENTTYPE application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_NE(answer.body.find("FIELD x=1\r\n"), std::string::npos);
    EXPECT_NE(answer.body.find("FIELD y=A\r\n"), std::string::npos);
    EXPECT_NE(answer.body.find("FIELD pad11=" + std::string(8000, 'l') + "\r\n"), std::string::npos);
}

// The module's answer names the stored upload and what it holds; the module holds no sessions, so the
// file is gone once it has answered.
TEST_F(HostTest, MultipartFieldsAndFileUpload) {
    const fs::path upload = dir_ / "upload.txt";
    WriteFile(upload, "line one\r\nline two");
    const HttpAnswer answer =
        Curl({"-F", "name=value", "-F", "f=@" + upload.string() + ";type=text/plain", Url("/echo.so")});
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("CONTENTTYPE multipart/form-data"), std::string::npos);
    EXPECT_NE(answer.body.find("FIELD name=value\r\n"), std::string::npos);
    const auto at = answer.body.find("FIELD f=");
    ASSERT_NE(at, std::string::npos) << answer.body;
    const auto end = answer.body.find("; Filename=", at);
    const std::string stored = answer.body.substr(at + 8, end - at - 8);
    EXPECT_NE(
        answer.body.find("UPLOAD " + stored + " size=18 hash=" + BodyHash("line one\r\nline two") + "\r\n"),
        std::string::npos)
        << answer.body;
    EXPECT_FALSE(fs::exists(stored));
}

TEST_F(HostTest, LargeUploadStreamsWithoutBeingHeldInMemory) {
    const fs::path upload = dir_ / "big.bin";
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    {
        std::ofstream out(upload, std::ios::binary);
        for (int i = 0; i < 50; ++i) out << block;
    }
    const HttpAnswer answer = Curl({"-F", "f=@" + upload.string(), Url("/echo.so")});
    ASSERT_EQ(answer.status, 200);
    const auto at = answer.body.find("FIELD f=");
    ASSERT_NE(at, std::string::npos) << answer.body;
    const std::string stored = answer.body.substr(at + 8, answer.body.find("; Filename=", at) - at - 8);
    std::string whole;
    for (int i = 0; i < 50; ++i) whole += block;
    EXPECT_NE(answer.body.find("UPLOAD " + stored + " size=" + std::to_string(50u << 20) +
                               " hash=" + BodyHash(whole)),
              std::string::npos);
    fs::remove(upload);
    EXPECT_LT(host_->PeakResidentKb(), 40 * 1024) << "the upload must not be held whole";
}

// A plain field is bounded like a URL-encoded one: one of 8192 bytes or more is dropped with the
// rest of the body, which is never read, so the answer comes while the client is still sending and
// a field of any size costs the host no memory.
TEST_F(HostTest, AHugePlainMultipartFieldIsDroppedUnread) {
    const std::string start =
        "--B\r\nContent-Disposition: form-data; name=\"before\"\r\n\r\n1\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"huge\"\r\n\r\n";
    RawClient client(Port());
    client.Send(
        "POST /echo.so HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=B\r\n"
        "Content-Length: " +
        std::to_string(start.size() + 50000000) + "\r\n\r\n" + start + std::string(200000, 'h'));
    const HttpAnswer answer = client.Read();
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("FIELD before=1\r\n"), std::string::npos) << answer.body.substr(0, 500);
    EXPECT_EQ(answer.body.find("FIELD huge"), std::string::npos);
    EXPECT_EQ(answer.Header("connection"), "close");
    ExpectStillServing();
}

TEST_F(HostTest, StreamedBodyArrivesIntactThroughReadClient) {
    // 300 000 body bytes, sent in pieces: the probe hashes lpbData plus every ReadClient block.
    std::string body = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n";
    for (int i = 0; body.size() < 300000; ++i) body.push_back(static_cast<char>(i * 7));
    body += "\r\n--b--\r\n";
    RawClient client(Port());
    client.Send(
        "POST /probe.so?body=1 HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
    for (std::size_t i = 0; i < body.size(); i += 50000) client.Send(body.substr(i, 50000));
    const HttpAnswer answer = client.Read();
    EXPECT_EQ(answer.body, "total=" + std::to_string(body.size()) + " available=65536 read=" +
                               std::to_string(body.size()) + " hash=" + BodyHash(body));
    // The whole body was consumed, so the connection carries the next request.
    client.Send(Get("/probe.so"));
    EXPECT_EQ(client.Read().body, "probe");
}

TEST_F(HostTest, CookiesBothWays) {
    const HttpAnswer answer = Curl({"-b", "a=1; b=x y", Url("/echo.so?setcookie=token")});
    EXPECT_NE(answer.body.find("COOKIE a=1\r\n"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("COOKIE b=x y\r\n"), std::string::npos);
    EXPECT_NE(answer.Header("set-cookie").find("token=v"), std::string::npos);
}

TEST_F(HostTest, KeepAliveCarriesSeveralRequests) {
    RawClient client(Port());
    client.Send(Get("/echo.so?n=1") + Get("/echo.so?n=2"));  // pipelined
    const HttpAnswer first = client.Read();
    const HttpAnswer second = client.Read();
    EXPECT_NE(first.body.find("FIELD n=1"), std::string::npos);
    EXPECT_NE(second.body.find("FIELD n=2"), std::string::npos);
    client.Send(Get("/t.txt"));
    EXPECT_EQ(client.Read().body, "content of t.txt");
    EXPECT_EQ(first.Header("connection"), "");
}

// A request found whole in what was read is parsed at once; one that arrives in pieces (the header
// cut inside a line, the body after a pause, a chunked body chunk by chunk) must be read on and give
// the same answer. A long pipelined run, read in one go, and a static file sent in many pieces are
// answered whole and in order.
TEST_F(HostTest, RequestsInPiecesAndLongPipelinedRuns) {
    const std::string post =
        "POST /echo.so?q=1 HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::vector<std::vector<std::string>> pieces = {
        {post + "Content-Length: 7\r\n\r\na=1&b=2"},
        {post.substr(0, 20), post.substr(20) + "Content-Length: 7\r", "\n\r\na=1&b=2"},
        {post + "Content-Length: 7\r\n\r\n", "a=1", "&b=2"},
        {post + "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n", "4\r\n&b=2\r\n", "0\r\n\r\n"},
    };
    for (const auto& parts : pieces) {
        RawClient client(Port());
        // Each piece reaches the host before the next is sent.
        for (const std::string& part : parts) {
            client.Send(part);
            ASSERT_TRUE(client.WaitDelivered(10s)) << part;
        }
        const HttpAnswer answer = client.Read();
        EXPECT_EQ(answer.status, 200) << parts.front();
        EXPECT_NE(answer.body.find("FIELD a=1\r\n"), std::string::npos) << parts.size();
        EXPECT_NE(answer.body.find("FIELD b=2\r\n"), std::string::npos) << parts.size();
        EXPECT_NE(answer.body.find("FIELD q=1\r\n"), std::string::npos) << parts.size();
    }

    // A static file of many send pieces, then the next request on the same connection.
    {
        RawClient client(Port());
        client.Send(Get("/large.txt") + Get("/t.txt"));
        const HttpAnswer answer = client.Read();
        EXPECT_EQ(answer.Header("content-length"), std::to_string(large_.size()));
        EXPECT_TRUE(answer.body == large_);
        EXPECT_EQ(client.Read().body, "content of t.txt");
    }

    std::string run;
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        run += i % 3 == 2 ? Get("/t.txt") : Get("/echo.so?n=" + std::to_string(i));
    RawClient client(Port());
    client.Send(run);
    for (int i = 0; i < count; ++i) {
        const HttpAnswer answer = client.Read();
        ASSERT_TRUE(answer.complete) << i;
        if (i % 3 == 2)
            EXPECT_EQ(answer.body, "content of t.txt") << i;
        else
            EXPECT_NE(answer.body.find("FIELD n=" + std::to_string(i) + "\r\n"), std::string::npos) << i;
    }
}

TEST_F(HostTest, LargeAnswerIsSentWhole) {
    const HttpAnswer answer = Curl({Url("/echo.so?big=1048576")});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Count("content-length"), 1u);
    EXPECT_EQ(answer.Header("content-length"), "1048576");
    EXPECT_EQ(answer.body, std::string(1048576, 'x'));
}

std::string Letters(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// However a module cuts its answer into writes, the client gets the same answer: written whole,
// head and body apart (sent from the module's buffer while it writes), in smaller pieces or after
// a head announcing no body (collected), or with a write past its own Content-Length (refused; the
// answer stands as announced). All on one connection, HEAD requests between them, so that a stray body byte
// would break the next answer.
TEST_F(HostTest, AnswerWrittenInPieces) {
    struct Case {
        std::string target;
        std::string body;
    };
    const Case cases[] = {
        {"/probe.so?big=70000", Letters(70000)},
        {"/probe.so?big=70000&split=1", Letters(70000)},
        {"/probe.so?big=0&split=1", ""},
        {"/probe.so?late=1", "late body"},  // a head announcing 0 does not end the answer
        {"/probe.so?pieces=1", "hello world"},
        {"/probe.so?over=1", "hello"},
    };
    RawClient client(Port());
    for (const Case& c : cases) {
        client.Send(Get(c.target));
        const HttpAnswer answer = client.Read();
        ASSERT_TRUE(answer.complete) << c.target;
        EXPECT_EQ(answer.status, 200) << c.target;
        EXPECT_EQ(answer.Count("content-length"), 1u) << c.target;
        EXPECT_EQ(answer.Header("content-length"), std::to_string(c.body.size())) << c.target;
        EXPECT_EQ(answer.Header("x-probe"), "yes") << c.target;
        EXPECT_EQ(answer.Count("date"), 1u) << c.target;
        EXPECT_TRUE(answer.body == c.body) << c.target;
        client.Send("HEAD " + c.target + " HTTP/1.1\r\nHost: t\r\n\r\n");
        const HttpAnswer head = client.Read(10s, true);
        EXPECT_EQ(head.Header("content-length"), std::to_string(c.body.size())) << c.target;
        EXPECT_EQ(head.body, "") << c.target;
    }
    std::ifstream report(terminated_);
    const std::string reported((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(reported.find("over 10"), std::string::npos);  // the write past the length failed
}

// An answer far larger than the socket buffer, to a client that reads only after a pause: the
// socket takes a part while the module writes, the rest follows once the call has returned, and
// a pipelined request behind it is answered after it. A client that leaves in the middle of such
// an answer costs the host nothing.
TEST_F(HostTest, AnswerLargerThanTheSocketBuffer) {
    constexpr std::size_t size = 16 << 20;
    const std::string body = Letters(size);
    for (const std::string split : {"0", "1"}) {
        RawClient client(Port());
        client.Send(Get("/probe.so?big=" + std::to_string(size) + "&split=" + split) +
                    Get("/probe.so?pieces=1"));
        std::this_thread::sleep_for(300ms);
        const HttpAnswer answer = client.Read(20s);
        ASSERT_TRUE(answer.complete) << split;
        EXPECT_EQ(answer.Header("content-length"), std::to_string(size));
        EXPECT_TRUE(answer.body == body) << split;
        EXPECT_EQ(client.Read().body, "hello world") << split;
    }
    for (int i = 0; i < 3; ++i) {
        // Gone while the host is writing the answer.
        RawClient leaving(Port());
        leaving.Send(Get("/probe.so?big=" + std::to_string(size) + "&split=1"));
        ASSERT_TRUE(leaving.WaitReadable(10s));
    }
    ExpectStillServing();
}

TEST_F(HostTest, AnswerShapes) {
    struct Case {
        std::string target;
        int status;
        std::string contentType;
        std::string body;
    };
    const Case cases[] = {
        {"/echo.so?status=404", 404, "", ""},  // empty write, status kept
        {"/probe.so?status=503", 503, "", ""},
        {"/probe.so?status=0", 500, "text/plain", "Internal Server Error\n"},  // no usable status
        {"/probe.so?plain=1", 200, "text/plain",
         "VIRN Callback not registered!"},          // text without status line
        {"/probe.so", 200, "text/plain", "probe"},  // module's Content-Length replaced
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = Exchange(Port(), Get(c.target));
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.Header("content-type"), c.contentType) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
        EXPECT_EQ(answer.Header("content-length"), std::to_string(c.body.size())) << c.target;
    }
    EXPECT_EQ(Exchange(Port(), Get("/probe.so")).Header("x-probe"), "yes");
}

TEST_F(HostTest, ServerVariables) {
    const std::string port = std::to_string(Port());
    struct Case {
        std::string target;
        std::string extraHeaders;
        std::string value;
    };
    const Case cases[] = {
        {"/probe.so?var=SCRIPT_NAME", "", "/probe.so"},
        {"/probe.so/deeper/path?var=PATH_INFO", "", "/deeper/path"},
        {"/probe.so?var=QUERY_STRING&x=%41", "", "var=QUERY_STRING&x=%41"},
        {"/probe.so?var=REQUEST_METHOD", "", "GET"},
        {"/probe.so?var=REMOTE_ADDR", "", "127.0.0.1"},
        {"/probe.so?var=REMOTE_HOST", "", "127.0.0.1"},
        {"/probe.so?var=REMOTE_USER", "", ""},
        {"/probe.so?var=SERVER_NAME", "", "t"},
        {"/probe.so?var=SERVER_PORT", "", port},
        {"/probe.so?var=HTTP_HOST", "", "t"},
        {"/probe.so?var=CONTENT_TYPE", "", ""},
        {"/probe.so?var=HTTP_AUTHORIZATION", "Authorization: Basic dTpw\r\n", "Basic dTpw"},
        {"/probe.so?var=HTTP_AUTHORIZATION", "", "<none>"},
        {"/probe.so?var=http_user_agent", "User-Agent: ua/1\r\n", "ua/1"},
        {"/probe.so?var=HTTP_X_TRACE_ID", "X-Trace-Id: 7\r\n", "7"},
        {"/probe.so?var=HTTP_COOKIE", "Cookie: a=1\r\nCookie: b=2\r\n", "a=1; b=2"},
        {"/probe.so?var=NO_SUCH_VARIABLE", "", "<none>"},
        {"/probe.so?var=ALL_HTTP", "X-One: 1\r\nCookie: a=1\r\nx-one: 2\r\n",
         "HTTP_HOST:t\nHTTP_X_ONE:1, 2\nHTTP_COOKIE:a=1\n"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer =
            Exchange(Port(), "GET " + c.target + " HTTP/1.1\r\nHost: t\r\n" + c.extraHeaders + "\r\n");
        EXPECT_EQ(answer.body, c.value) << c.target << " " << c.extraHeaders;
    }
    EXPECT_EQ(Exchange(Port(),
                       "POST /probe.so?var=CONTENT_TYPE HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain; "
                       "charset=x\r\nContent-Length: 1\r\n\r\na")
                  .body,
              "text/plain; charset=x");
}

TEST_F(HostTest, GetServerVariableSizeContract) {
    // "/probe.so" needs 10 bytes with its zero: too small fails and tells the size; exact fits.
    EXPECT_EQ(Exchange(Port(), Get("/probe.so?size=SCRIPT_NAME")).body,
              "small=0/10 exact=1/10 zero=1 absent=0/0");
    EXPECT_EQ(Exchange(Port(), Get("/probe.so?size=REMOTE_USER")).body,
              "small=1/1 exact=1/1 zero=1 absent=0/0");
}

TEST_F(HostTest, InterfaceVersion) {
    EXPECT_EQ(Exchange(Port(), Get("/probe.so?version=1")).body, "00020000");
    HostProcess debug({hostBinary, "--listen", "127.0.0.1:0", "--module", probeModule, "--debug-host"});
    ASSERT_TRUE(debug.Started());
    EXPECT_EQ(Exchange(debug.Port(), Get("/probe.so?version=1")).body, "DEADF00D");
    EXPECT_EQ(debug.Stop(), 0);
}

// --- static files ---

TEST_F(HostTest, StaticFileTypes) {
    const std::pair<const char*, const char*> types[] = {
        {"/a.js", "text/javascript"},
        {"/s.css", "text/css"},
        {"/i.gif", "image/gif"},
        {"/p.png", "image/png"},
        {"/j.jpg", "image/jpeg"},
        {"/v.svg", "image/svg+xml"},
        {"/d.json", "application/json"},
        {"/f.woff2", "font/woff2"},
        {"/t.txt", "text/plain"},
        {"/x.ico", "image/x-icon"},
        {"/noext", "application/octet-stream"},
    };
    for (const auto& [target, type] : types) {
        const HttpAnswer answer = Exchange(Port(), Get(target));
        EXPECT_EQ(answer.status, 200) << target;
        EXPECT_EQ(answer.Header("content-type"), type) << target;
        EXPECT_EQ(answer.body, std::string("content of ") + (target + 1)) << target;
    }
    EXPECT_EQ(Exchange(Port(), Get("/index.html")).Header("content-type"), "text/html");
    EXPECT_EQ(Exchange(Port(), Get("/")).body, "<html>index</html>");
    EXPECT_EQ(Exchange(Port(), Get("/sub/")).body, "<html>sub</html>");
    const HttpAnswer redirect = Exchange(Port(), Get("/sub?q=1"));
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.Header("location"), "/sub/?q=1");
    EXPECT_EQ(Exchange(Port(), Get("/missing.html")).status, 404);
    EXPECT_EQ(Exchange(Port(), "POST /t.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n").status, 405);
}

TEST_F(HostTest, ConditionalGetAndHead) {
    const HttpAnswer first = Exchange(Port(), Get("/t.txt"));
    const std::string etag = first.Header("etag");
    const std::string modified = first.Header("last-modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    struct Case {
        std::string header;
        int status;
    };
    const Case cases[] = {
        {"If-None-Match: " + etag, 304},
        {"If-None-Match: \"other\", W/" + etag, 304},
        {"If-None-Match: \"other\"", 200},
        {"If-Modified-Since: " + modified, 304},
        {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT", 200},
        {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified, 200},  // the tag decides
    };
    for (const Case& c : cases) {
        const HttpAnswer answer =
            Exchange(Port(), "GET /t.txt HTTP/1.1\r\nHost: t\r\n" + c.header + "\r\n\r\n");
        EXPECT_EQ(answer.status, c.status) << c.header;
        EXPECT_EQ(answer.body.empty(), c.status == 304) << c.header;
    }
    RawClient client(Port());
    client.Send("HEAD /t.txt HTTP/1.1\r\nHost: t\r\n\r\n");
    const HttpAnswer head = client.Read(10s, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(std::string("content of t.txt").size()));
    // Nothing follows the head: the next answer on the connection is the next request's.
    client.Send(Get("/index.html"));
    EXPECT_EQ(client.Read().body, "<html>index</html>");
}

TEST_F(HostTest, NoEscapeFromTheWebFolder) {
    const std::pair<const char*, int> cases[] = {
        {"/../secret.txt", 404},
        {"/sub/../../secret.txt", 404},
        {"/%2e%2e/secret.txt", 404},
        {"/%2E%2E/secret.txt", 404},
        {"/sub/%2e%2e/%2e%2e/secret.txt", 404},
        {"/..%2Fsecret.txt", 404},
        {"/sub%2F..%2F..%2Fsecret.txt", 404},
        {"/out.txt", 404},
        {"/outdir/secret.txt", 404},
        {"/%zz", 400},
        {"/t.txt%", 400},
        {"/t.txt%0", 400},
        {"/t%00.txt", 400},
        {"/in.txt", 200},
        {"/sub/../t.txt", 404},
        {"/./t.txt", 200},
    };
    for (const auto& [target, status] : cases) {
        const HttpAnswer answer = Exchange(Port(), Get(target));
        EXPECT_EQ(answer.status, status) << target;
        EXPECT_EQ(answer.body.find("top secret"), std::string::npos) << target;
    }
    ExpectStillServing();
}

// --- limits and bad input ---

TEST_F(HostTest, MalformedRequestsAnswer400) {
    for (const char* request : {"garbage\r\n\r\n", "GET\r\n\r\n", "GET / HTTP/9\r\n\r\n",
                                "G@T / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nBad Header\r\n\r\n",
                                "GET noslash HTTP/1.1\r\nHost: t\r\n\r\n", "\x01\x02\x03\r\n\r\n"}) {
        RawClient client(Port());
        client.Send(request);
        const HttpAnswer answer = client.Read();
        EXPECT_EQ(answer.status, 400) << request;
        EXPECT_TRUE(client.ClosedByPeer(5s)) << request;
    }
    ExpectStillServing();
}

TEST_F(HostTest, TransferCodingOtherThanChunkedIsRefused) {
    // Each body carries a second request; were the coding ignored, the body would be served as that
    // request on the same connection.
    const std::string smuggled = "GET /probe.so?smuggled=1 HTTP/1.1\r\nHost: t\r\n\r\n";
    const std::string post = "POST /echo.so HTTP/1.1\r\nHost: t\r\n";
    for (const char* codings :
         {"Transfer-Encoding: gzip\r\n", "Transfer-Encoding: identity\r\n",
          "Transfer-Encoding: chunked, gzip\r\n", "Transfer-Encoding: gzip, chunked\r\n",
          "Transfer-Encoding: chunked, chunked\r\n",
          "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
          "Transfer-Encoding: gzip\r\nContent-Length: 0\r\n"}) {
        RawClient client(Port());
        client.Send(post + codings + "\r\n" + smuggled);
        EXPECT_EQ(client.Read().status, 400) << codings;
        EXPECT_FALSE(client.Read(2s).complete) << codings;  // no answer to the smuggled request
        EXPECT_TRUE(client.ClosedByPeer(5s)) << codings;
    }
    // HTTP/1.0 knows no transfer codings at all.
    RawClient old(Port());
    old.Send("POST /echo.so HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled);
    EXPECT_EQ(old.Read().status, 400);
    EXPECT_FALSE(old.Read(2s).complete);
    EXPECT_TRUE(old.ClosedByPeer(5s));
    // A lone "chunked", in any case, is read as the body it is.
    RawClient chunked(Port());
    chunked.Send(post + "Transfer-Encoding: Chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n" + Get("/echo.so?next=1"));
    HttpAnswer answer = chunked.Read();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("FIELD a=1"), std::string::npos);
    answer = chunked.Read();
    EXPECT_NE(answer.body.find("FIELD next=1"), std::string::npos);
    ExpectStillServing();
}

TEST_F(HostTest, OversizedHeaderAnswers431) {
    RawClient client(Port());
    client.Send("GET /echo.so HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(64 * 1024, 'h') + "\r\n\r\n");
    EXPECT_EQ(client.Read().status, 431);
    ExpectStillServing();
    EXPECT_NE(host_->Stderr().find("refused 431"), std::string::npos);
}

TEST_F(HostTest, OversizedBodiesAnswer413) {
    // Refused from the announced length, before the body is read.
    EXPECT_EQ(Exchange(Port(), "POST /echo.so HTTP/1.1\r\nHost: t\r\nContent-Length: 100001\r\n\r\n").status,
              413);
    EXPECT_EQ(
        Exchange(Port(),
                 "POST /echo.so HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                 "Content-Length: 60000001\r\n\r\n")
            .status,
        413);
    // A chunked body has no announced length: it is counted as it arrives.
    const std::string chunk(70000, 'c');
    char size[16];
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    EXPECT_EQ(Exchange(Port(), "POST /echo.so HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                   std::string(size) + "\r\n" + chunk + "\r\n" + size + "\r\n" + chunk +
                                   "\r\n0\r\n\r\n")
                  .status,
              413);
    EXPECT_EQ(Curl({"--data-binary", std::string(100000, 'a'), Url("/echo.so?big=3")}).body,
              "xxx");  // at the limit
    ExpectStillServing();
}

TEST_F(HostTest, BodyShorterThanAnnounced) {
    for (const char* type : {"application/x-www-form-urlencoded", "multipart/form-data; boundary=b"}) {
        RawClient client(Port());
        client.Send(std::string("POST /echo.so HTTP/1.1\r\nHost: t\r\nContent-Type: ") + type +
                    "\r\nContent-Length: 500\r\n\r\na=1&b=2");
        client.CloseWrite();
        const HttpAnswer answer = client.Read();
        EXPECT_EQ(answer.status, 400) << type;
        EXPECT_TRUE(client.ClosedByPeer(5s)) << type;
    }
    ExpectStillServing();
}

TEST_F(HostTest, SlowClientTimesOut) {
    // One byte a second never completes a request within the 2 s read timeout.
    const std::string request = Get("/echo.so");
    RawClient client(Port());
    const auto start = std::chrono::steady_clock::now();
    bool answered = false;
    for (std::size_t i = 0; i < request.size() && !answered; ++i) {
        client.Send(request.substr(i, 1));
        answered = client.WaitReadable(1s);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(client.Read().status, 408);
    EXPECT_TRUE(client.ClosedByPeer(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    ExpectStillServing();
}

TEST_F(HostTest, StalledUploadTimesOut) {
    // The multipart body stops after the first block: the module's ReadClient waits 2 s, then fails.
    RawClient client(Port());
    client.Send(
        "POST /probe.so?body=1 HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
        "Content-Length: 200000\r\n\r\n" +
        std::string(70000, 'u'));
    ASSERT_TRUE(client.WaitReadable(8s));
    EXPECT_EQ(client.Read().status, 408);
    ExpectStillServing();
}

TEST_F(HostTest, AccessLogLeavesOutTheQuery) {
    Exchange(Port(), Get("/echo.so?password=hunter2"));
    // The line is written once the answer has gone out, so the client may see the answer first.
    std::string log;
    for (int i = 0; i < 200 && log.find(" GET /echo.so ") == std::string::npos; ++i) {
        if (i) std::this_thread::sleep_for(10ms);
        log = host_->Stderr();
    }
    EXPECT_NE(log.find("127.0.0.1 GET /echo.so 200 "), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

// --- slow module calls and descriptors ---

std::size_t CountLines(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(HostCalls, SlowModuleCallsHoldUpNeitherStaticFilesNorOtherCalls) {
    // One event loop: without the relief threads, a single waiting call would stall all its connections.
    const fs::path dir = fs::path(::testing::TempDir()) / ("virn-slow-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    WriteFile(dir / "web" / "index.html", "<html>index</html>");
    const fs::path report = dir / "report";
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--loops", "1", "--workers", "4", "--web",
                      (dir / "web").string(), "--module", probeModule, "--module", echoModule},
                     {"VIRN_PROBE_REPORT=" + report.string()});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    RawClient slow1(host.Port()), slow2(host.Port());
    slow1.Send(Get("/probe.so?sleep=3000"));
    slow2.Send(Get("/probe.so?sleep=3000"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ReadReport(report) != "busy\nbusy\n" && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 10);  // the module notes each call in a file; files offer nothing to wait on
    ASSERT_EQ(ReadReport(report), "busy\nbusy\n");
    const HttpAnswer file = Exchange(host.Port(), Get("/index.html"));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "<html>index</html>");
    const HttpAnswer other = Exchange(host.Port(), Get("/echo.so?other=1"));
    EXPECT_NE(other.body.find("FIELD other=1"), std::string::npos);
    EXPECT_FALSE(slow1.WaitReadable(0ms));  // both calls were still waiting meanwhile
    EXPECT_EQ(slow1.Read().body, "probe");
    EXPECT_EQ(slow2.Read().body, "probe");
    fs::remove_all(dir);
}

// A body near a large --max-body made of nothing but "&" is answered with a bounded field list: 16 MiB
// of lines, each counted with 64 bytes of keeping, so 262144 empty lines and not a hundred million.
TEST(HostFields, ABodyOfSeparatorsGivesABoundedFieldList) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("virn-separators-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::size_t size = 100u << 20;
    WriteFile(dir / "body", std::string(size, '&'));
    HostProcess host(
        {hostBinary, "--listen", "127.0.0.1:0", "--module", echoModule, "--max-body", std::to_string(size)});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const HttpAnswer answer = Curl({"--data-binary", "@" + (dir / "body").string(),
                                    "http://127.0.0.1:" + std::to_string(host.Port()) + "/echo.so"});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(CountLines(answer.body, "FIELD \r\n"), 262144u);
    fs::remove_all(dir);
}

// The host runs under prlimit with the given soft and hard descriptor limits.
std::vector<std::string> Limited(const std::string& limits, std::vector<std::string> hostArgs) {
    std::vector<std::string> args{"/usr/bin/prlimit", "--nofile=" + limits, hostBinary, "--listen",
                                  "127.0.0.1:0"};
    args.insert(args.end(), hostArgs.begin(), hostArgs.end());
    return args;
}

long SoftDescriptorLimit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 14, "Max open files") == 0) return std::atol(line.c_str() + 26);
    return -1;
}

TEST(HostDescriptors, SoftLimitRaisedOrConnectionsLowered) {
    // A low soft limit under a high hard one is raised to what 1024 connections need.
    HostProcess raised(Limited("64:8192", {"--loops", "2", "--module", probeModule}));
    ASSERT_TRUE(raised.Started()) << raised.Stderr();
    EXPECT_GT(SoftDescriptorLimit(raised.Pid()), 2048);
    EXPECT_EQ(raised.Stderr().find("descriptor limit"), std::string::npos);

    // A hard limit too low for them lowers the connection limit instead: 128 descriptors, less the
    // reserve of 64 + 4 per loop + 16 per module, leave room for 20 connections.
    HostProcess lowered(Limited("128:128", {"--loops", "2", "--module", probeModule}));
    ASSERT_TRUE(lowered.Started()) << lowered.Stderr();
    EXPECT_NE(lowered.Stderr().find("serving at most 20 connections"), std::string::npos) << lowered.Stderr();
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 20; ++i) {
        open.push_back(std::make_unique<RawClient>(lowered.Port()));
        open.back()->Send(Get("/probe.so"));
        EXPECT_EQ(open.back()->Read().status, 200) << i;
    }
    EXPECT_EQ(Exchange(lowered.Port(), Get("/probe.so")).status, 503);
}

TEST(HostDescriptors, RunningOutBacksOffAndRecovers) {
    HostProcess host(Limited("128:128", {"--loops", "2", "--module", probeModule}));
    ASSERT_TRUE(host.Started()) << host.Stderr();
    RawClient holder(host.Port());
    holder.Send(Get("/probe.so?fds=1000"));
    const HttpAnswer held = holder.Read();
    ASSERT_EQ(held.status, 200);
    ASSERT_NE(held.body, "held=0");
    // The kernel queues this connection; the host cannot take it while no descriptor is free.
    RawClient waiting(host.Port());
    waiting.Send(Get("/probe.so"));
    EXPECT_FALSE(waiting.WaitReadable(1500ms));
    // Once a second the loops would otherwise fail thousands of times; the log notes it once.
    const std::string log = host.Stderr();
    EXPECT_GE(CountLines(log, "accept failed"), 1u) << log;
    EXPECT_LE(CountLines(log, "accept failed"), 2u) << log.substr(0, 2000);
    holder.Send(Get("/probe.so?fds=0"));
    EXPECT_EQ(holder.Read().body, "held=0");
    const HttpAnswer answer = waiting.Read();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "probe");
}

// A static file the host cannot open for want of descriptors answers 503 (try again), not 404.
TEST(HostDescriptors, StaticFileWithoutADescriptorAnswers503) {
    const fs::path web = fs::path(::testing::TempDir()) / ("virn-host-fds-" + std::to_string(::getpid()));
    WriteFile(web / "t.txt", "text");
    HostProcess host(Limited("128:128", {"--loops", "2", "--web", web.string(), "--module", probeModule}));
    ASSERT_TRUE(host.Started()) << host.Stderr();
    RawClient holder(host.Port());
    holder.Send(Get("/probe.so?fds=1000"));
    ASSERT_EQ(holder.Read().status, 200);
    holder.Send(Get("/t.txt"));
    const HttpAnswer starved = holder.Read();
    EXPECT_EQ(starved.status, 503);
    EXPECT_EQ(starved.Header("retry-after"), "1");
    EXPECT_EQ(CountLines(host.Stderr(), "static file not opened: out of descriptors"), 1u) << host.Stderr();
    holder.Send(Get("/probe.so?fds=0"));
    EXPECT_EQ(holder.Read().body, "held=0");
    holder.Send(Get("/t.txt"));
    const HttpAnswer served = holder.Read();
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "text");
    fs::remove_all(web);
}

// Uploads that trickle in a byte at a time, each read well within the read timeout, are refused
// once they fall below the minimum rate, so they cannot keep the upload threads from an upload
// that sends its body at once.
TEST(HostUploads, TricklingUploadsAreRefusedAndFreeTheUploadThreads) {
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--module", probeModule, "--workers", "2",
                      "--read-timeout", "2", "--min-upload-rate", "1000"});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    const std::string head =
        "POST /probe.so?body=1 HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\nContent-Length: ";
    // Three trickling uploads for two upload threads: the first block whole, then a byte every 300 ms.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<RawClient>(host.Port()));
        slow.back()->Send(head + std::to_string(65536 + 1000) + "\r\n\r\n" + std::string(65536, 's'));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int tick = 0; tick < 60 && !done; ++tick) {
            for (auto& client : slow) client->Send("s");
            std::this_thread::sleep_for(300ms);
        }
    });
    // The host hands each upload to an upload thread as soon as its first block is in, so once it
    // has counted the three first blocks the two threads are held by trickling ones.
    auto uploaded = [&] {
        double bytes = 0;
        for (const auto& [sample, value] : ParsedMetrics(Exchange(host.Port(), Get("/_virn/metrics")).body))
            if (sample.rfind("virn_http_upload_bytes_total", 0) == 0) bytes += value;
        return bytes;
    };
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool held = false;
    while (!(held = uploaded() >= 3 * 65536) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    if (!held) {
        done = true;
        trickle.join();
        FAIL() << "the host did not take the three first blocks: " << host.Stderr();
    }
    const std::string body(100000, 'f');
    RawClient fast(host.Port());
    fast.Send(head + std::to_string(body.size()) + "\r\n\r\n" + body);
    const HttpAnswer answer = fast.Read(12s);
    for (auto& client : slow) {
        const HttpAnswer refused = client->Read(12s);
        EXPECT_EQ(refused.status, 408);
    }
    done = true;
    trickle.join();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "total=100000 available=65536 read=100000 hash=" + BodyHash(body));
    EXPECT_EQ(CountLines(host.Stderr(), "refused 408 upload slower than --min-upload-rate"), 3u)
        << host.Stderr();
}

// --- behind a front ---

std::string ProbeVariable(int port, const std::string& name, const std::string& headers) {
    return Exchange(port, "GET /probe.so?var=" + name + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n").body;
}

TEST(HostBehindAFront, TrustedFrontNamesTheClientAndItsScheme) {
    const std::string forwarded =
        "X-Forwarded-For: 198.51.100.1, 203.0.113.9\r\nX-Forwarded-Proto: https\r\n";
    HostProcess trusting({hostBinary, "--listen", "127.0.0.1:0", "--trusted-proxy", "127.0.0.0/8", "--module",
                          probeModule, "--access-log"});
    ASSERT_TRUE(trusting.Started()) << trusting.Stderr();
    EXPECT_EQ(ProbeVariable(trusting.Port(), "REMOTE_ADDR", forwarded), "203.0.113.9");
    EXPECT_EQ(ProbeVariable(trusting.Port(), "REMOTE_HOST", forwarded), "203.0.113.9");
    EXPECT_EQ(ProbeVariable(trusting.Port(), "HTTPS", forwarded), "on");
    EXPECT_EQ(ProbeVariable(trusting.Port(), "HTTPS", "X-Forwarded-Proto: http\r\n"), "off");
    EXPECT_EQ(ProbeVariable(trusting.Port(), "REMOTE_ADDR", ""), "127.0.0.1");
    // The headers themselves still reach the module as sent.
    EXPECT_EQ(ProbeVariable(trusting.Port(), "HTTP_X_FORWARDED_FOR", forwarded), "198.51.100.1, 203.0.113.9");
    std::string log;
    for (int i = 0; i < 200 && log.find("203.0.113.9 GET /probe.so") == std::string::npos; ++i) {
        ::poll(nullptr, 0, 10);  // the access line follows the answer
        log = trusting.Stderr();
    }
    EXPECT_NE(log.find("203.0.113.9 GET /probe.so 200"), std::string::npos) << log;

    // Without --trusted-proxy the same headers are the client's own claim and change nothing.
    HostProcess plain({hostBinary, "--listen", "127.0.0.1:0", "--module", probeModule});
    ASSERT_TRUE(plain.Started());
    EXPECT_EQ(ProbeVariable(plain.Port(), "REMOTE_ADDR", forwarded), "127.0.0.1");
    EXPECT_EQ(ProbeVariable(plain.Port(), "HTTPS", forwarded), "off");
}

TEST_F(HostTest, HealthIsAnsweredByTheHost) {
    const HttpAnswer health = Exchange(Port(), Get("/_virn/health"));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    EXPECT_EQ(health.Header("cache-control"), "no-store");
    RawClient head(Port());
    head.Send("HEAD /_virn/health HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(head.Read(10s, true).status, 200);
    // Refused methods are never cached either: a cached refusal would hide the host's state.
    for (const char* method : {"POST", "DELETE", "PUT"}) {
        const HttpAnswer refused = Exchange(
            Port(), std::string(method) + " /_virn/health HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(refused.status, 405) << method;
        EXPECT_EQ(refused.Header("cache-control"), "no-store") << method;
        EXPECT_EQ(refused.Header("allow"), "GET, HEAD") << method;
    }
    // Only the exact path is reserved: what lies beside it is the web folder's.
    EXPECT_EQ(Exchange(Port(), Get("/_virn/healthx")).status, 404);
}

// A front's first visit: the host sends it to the module under the path the front publishes it at.
TEST_F(HostTest, FirstVisitsAreRedirectedUnderThePublicPath) {
    HostProcess site(
        {hostBinary, "--listen", "127.0.0.1:0", "--public-path", "/site2/", "--module", probeModule});
    ASSERT_TRUE(site.Started());
    const HttpAnswer enter = Exchange(site.Port(), Get("/_virn/enter/probe.so?lang=zh&x=1"));
    EXPECT_EQ(enter.status, 302);
    EXPECT_EQ(enter.Header("location"), "/site2/probe.so?lang=zh&x=1");
    EXPECT_EQ(enter.Header("cache-control"), "no-store");
    for (const char* path : {"/_virn/enter/missing.so", "/_virn/enter/", "/_virn/enter/probe.so/x"})
        EXPECT_EQ(Exchange(site.Port(), Get(path)).status, 404) << path;
    EXPECT_EQ(
        Exchange(site.Port(), "POST /_virn/enter/probe.so HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n")
            .status,
        405);
    // Without a public path the module is at the root.
    EXPECT_EQ(Exchange(Port(), Get("/_virn/enter/echo.so")).Header("location"), "/echo.so");
    // A path that could lead elsewhere is refused at start.
    for (const char* bad : {"site2", "/a/../b", "/a b", "//evil.example"}) {
        HostProcess refused(
            {hostBinary, "--listen", "127.0.0.1:0", "--public-path", bad, "--module", probeModule});
        EXPECT_FALSE(refused.Started()) << bad;
    }
}

// --- metrics ---

TEST(HostMetricsPage, ParsesAndMovesWithTheRequests) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("virn-metrics-web-" + std::to_string(::getpid()));
    WriteFile(dir / "index.html", "<html>index</html>");
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--web", dir.string(), "--module", echoModule,
                      "--module", probeModule});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    auto scrape = [&] {
        const HttpAnswer answer = Exchange(host.Port(), Get("/_virn/metrics"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
        return ParsedMetrics(answer.body);
    };
    auto before = scrape();
    ASSERT_FALSE(before.empty()) << "the parser refused the metrics text";
    Exchange(host.Port(), Get("/echo.so?a=1"));
    Exchange(host.Port(), "POST /echo.so HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nb=234");
    Exchange(host.Port(), Get("/index.html"));
    Exchange(host.Port(), Get("/missing.html"));
    const std::string upload(100000, 'u');
    Exchange(host.Port(),
             "POST /probe.so?body=1 HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
             "Content-Length: " +
                 std::to_string(upload.size()) + "\r\n\r\n" + upload);
    Exchange(host.Port(), "garbage\r\n\r\n");  // refused before it could be routed
    // An answer is counted once its last byte is written, which may be just after the client has
    // read it: scrape until nothing but the scrape itself is in flight.
    std::map<std::string, double> after;
    for (int i = 0; i < 200; ++i) {
        after = scrape();
        double inFlight = 0;
        for (const auto& [sample, value] : after)
            if (sample.rfind("virn_http_requests_in_flight{", 0) == 0) inFlight += value;
        if (inFlight == 1) break;
        ::poll(nullptr, 0, 10);
    }
    auto moved = [&](const std::string& sample) { return after[sample] - before[sample]; };
    EXPECT_EQ(moved("virn_http_requests_total{module=echo.so}"), 2);
    EXPECT_EQ(moved("virn_http_responses_total{code=200,module=echo.so}"), 2);
    EXPECT_EQ(moved("virn_http_responses_total{code=200,module=static}"), 1);
    EXPECT_EQ(moved("virn_http_responses_total{code=404,module=static}"), 1);
    EXPECT_EQ(moved("virn_http_responses_total{code=400,module=host}"), 1);
    EXPECT_EQ(moved("virn_http_request_bytes_total{module=echo.so}"), 5);
    EXPECT_EQ(moved("virn_http_upload_bytes_total{module=probe.so}"), 100000);
    EXPECT_EQ(moved("virn_http_response_seconds_count{module=echo.so}"), 2);
    EXPECT_EQ(moved("virn_http_response_seconds_bucket{le=+Inf,module=static}"), 2);
    EXPECT_GT(moved("virn_http_response_bytes_total{module=static}"), 0);
    EXPECT_EQ(after["virn_http_requests_in_flight{module=host}"], 1);  // the scrape itself
    EXPECT_EQ(after["virn_http_requests_in_flight{module=echo.so}"], 0);
    // The probe's own report, without its malformed line; the echo module reports nothing.
    EXPECT_EQ(moved("virn_app_probe_calls_total{module=probe.so}"), 1);
    EXPECT_EQ(after["virn_app_sessions_live{module=probe.so}"], 3);
    EXPECT_EQ(after.count("virn_app_sessions_live{module=echo.so}"), 0u);
    fs::remove_all(dir);
}

TEST(HostMetricsPage, OnlyForLoopbackClientsOrOnItsOwnAddress) {
    // Behind a trusted front the client is the one the front names: not loopback, no metrics.
    HostProcess fronted(
        {hostBinary, "--listen", "127.0.0.1:0", "--trusted-proxy", "127.0.0.1", "--module", probeModule});
    ASSERT_TRUE(fronted.Started());
    EXPECT_EQ(Exchange(fronted.Port(),
                       "GET /_virn/metrics HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 203.0.113.9\r\n\r\n")
                  .status,
              404);
    EXPECT_EQ(Exchange(fronted.Port(), Get("/_virn/metrics")).status, 200);

    // Moved to an address of its own: served there only, and nothing else is.
    HostProcess apart(
        {hostBinary, "--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0", "--module", probeModule});
    ASSERT_TRUE(apart.Started());
    const std::string log = apart.Stderr();
    const auto at = log.find("metrics on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log;
    const int metricsPort = std::atoi(log.c_str() + at + 21);
    EXPECT_EQ(Exchange(apart.Port(), Get("/_virn/metrics")).status, 404);
    EXPECT_EQ(Exchange(apart.Port(), Get("/probe.so")).status, 200);
    const HttpAnswer metrics = Exchange(metricsPort, Get("/_virn/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.body.find("virn_http_requests_total{module=\"probe.so\"} 1\n"), std::string::npos)
        << metrics.body;
    EXPECT_EQ(Exchange(metricsPort, Get("/_virn/health")).status, 200);
    EXPECT_EQ(Exchange(metricsPort, Get("/probe.so")).status, 404);
}

// --- shut-down and start-up ---

TEST(HostLifecycle, SigtermFinishesRequestsInFlightAndTerminatesModules) {
    const fs::path marker =
        fs::path(::testing::TempDir()) / ("virn-terminated-" + std::to_string(::getpid()));
    fs::remove(marker);
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--module", probeModule, "--module", echoModule},
                     {"VIRN_PROBE_REPORT=" + marker.string()});
    ASSERT_TRUE(host.Started());
    RawClient idle(host.Port());
    idle.Send(Get("/echo.so"));
    ASSERT_EQ(idle.Read().status, 200);
    RawClient busy(host.Port());
    busy.Send(Get("/probe.so?sleep=700"));
    auto report = [&] {
        std::ifstream in(marker);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (report() != "busy\n" && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 10);  // the module notes the request in a file; files offer nothing to wait on
    ASSERT_EQ(report(), "busy\n");
    ::kill(host.Pid(), SIGTERM);
    const HttpAnswer answer = busy.Read();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "probe");
    EXPECT_EQ(answer.Header("connection"), "close");
    EXPECT_TRUE(idle.ClosedByPeer(5s));
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(report(), "busy\nterminated 0\n");
    fs::remove(marker);
}

TEST(HostLifecycle, SigtermClosesWhatIsStillOpenWhenTheGracePeriodEnds) {
    // An upload that trickles in a byte at a time, each well within the read limit and with no
    // minimum rate, keeps the module reading; a download that nobody reads keeps an answer unsent.
    // Neither may hold the host past its grace period (the read timeout, 2 s).
    const fs::path dir = fs::path(::testing::TempDir()) / ("virn-grace-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    WriteFile(dir / "web" / "large.txt", std::string(20000000, 'g'));
    const fs::path report = dir / "report";
    HostProcess host({hostBinary, "--listen", "127.0.0.1:0", "--web", (dir / "web").string(), "--module",
                      probeModule, "--read-timeout", "2", "--min-upload-rate", "0"},
                     {"VIRN_PROBE_REPORT=" + report.string()});
    ASSERT_TRUE(host.Started()) << host.Stderr();
    RawClient upload(host.Port());
    ASSERT_TRUE(
        upload.Send("POST /probe.so?sleep=1&body=1 HTTP/1.1\r\nHost: t\r\n"
                    "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 10000000\r\n\r\n" +
                    std::string(70000, 'u')));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ReadReport(report) != "busy\n" && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 10);  // the module notes its call in a file
    ASSERT_EQ(ReadReport(report), "busy\n");
    RawClient download(host.Port());
    download.Send(Get("/large.txt"));
    ASSERT_TRUE(download.WaitReadable(5s));
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling && upload.Send("u")) ::poll(nullptr, 0, 300);
    });
    ::kill(host.Pid(), SIGTERM);
    const int status = host.Stop();
    trickling = false;
    trickle.join();
    EXPECT_EQ(status, 0) << host.Stderr();
    EXPECT_EQ(ReadReport(report), "busy\nterminated 0\n");
    fs::remove_all(dir);
}

TEST(HostLifecycle, StartUpErrorsExitNonZero) {
    const std::vector<std::vector<std::string>> commands = {
        {"--module", "/nonexistent/missing.so"},
        {"--module", "/lib/x86_64-linux-gnu/libm.so.6"},  // loads, but has no entry points
        {"--module", probeModule, "--module", probeModule},
        {"--web", "/nonexistent/web"},
        {"--listen", "127.0.0.1:notaport"},
        {"--workers", "0"},
        {"--no-such-option"},
    };
    for (const auto& extra : commands) {
        std::vector<std::string> args{hostBinary, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string output;
        const int status = RunProcess(args, output, std::chrono::seconds(10));
        EXPECT_GT(status, 0) << extra.back();
        EXPECT_EQ(output.find("listening on"), std::string::npos) << extra.back();
    }
    std::string usage;
    EXPECT_EQ(RunProcess({hostBinary, "--help"}, usage, std::chrono::seconds(10)), 0);
    EXPECT_NE(usage.find("--read-timeout"), std::string::npos);
}

// --classes prints the module's own class registry: the framework's classes and the module's, each
// with the file that registered it, its properties with their defaults, and its events' handlers.
TEST(HostClassesTest, PrintsTheClassesAModuleRegisters) {
    std::string text;
    ASSERT_EQ(RunProcess({hostBinary, "--classes", helloModule}, text, std::chrono::seconds(30)), 0);
    for (const char* line : {
             "class THelloPage: TComponent (examples/hello/HelloModule.cpp)\n",
             "class TVIRN_Button: TVIRN_BaseEventSectionObject (framework/controls/VIRN_Button.cpp)\n"
             "  property Caption: String = ''\n",
             "  property ButtonType: TVIRN_ButtonType = btSubmit\n", "  property DataSource: reference\n",
             "  property Style: set of TFontStyle = []\n", "  stored ParentAndOrder\n",
             "  event OnCreateSession: void(TVIRN_Session*&, TVIRN_CustomRequest*)\n",
             "  event OnCellClick: void(TVIRN_DBGridColumn*, const std::string&)\n",
             "class TVIRN_Edit: TVIRN_BaseEventSectionObject (framework/controls/VIRN_Edit.cpp)\n",
             "  property Size: Integer\n",  // no declared default: always written
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // A class lists only what it declares: TComponent's Tag appears once, under TComponent.
    std::size_t tags = 0;
    for (auto at = text.find("  property Tag: "); at != std::string::npos;
         at = text.find("  property Tag: ", at + 1))
        ++tags;
    EXPECT_EQ(tags, 1u);

    // A module without the export, a file that is not a module, a missing argument.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {hostBinary, "--classes", probeModule},
             {hostBinary, "--classes", hostBinary},
             {hostBinary, "--classes"},
         }) {
        std::string output;
        EXPECT_GT(RunProcess(args, output, std::chrono::seconds(10)), 0) << args.back();
        EXPECT_EQ(output, "") << args.back();
    }
}

}  // namespace
