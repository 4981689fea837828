#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/request/VIRN_ISAPI.h"
#include "tests/unit/request/FakeServer.h"

namespace {

const std::string kNotRegistered = "VIRN Callback not registered!";

// Registers a request handler for the test's lifetime.
class ScopedHandler {
  public:
    // The object's own address is the registration key, so the destructor removes just this
    // registration. Declare it after the locals its handler captures, so that it is destroyed
    // before them.
    explicit ScopedHandler(TVIRN_RequestHandler handler) { RegisterRequestHandler(std::move(handler), this); }
    ~ScopedHandler() { UnregisterRequestHandler(this); }
};

// The default version keeps the request a debug-host one. An ordinary version here would clear the
// process-wide flag and break the test that first expects it to be set.
DWORD Serve(FakeServer& server, DWORD version = HSE_DEBUG_HOST_MARKER) {
    return HttpExtensionProc(server.Block(version));
}

TEST(Entry, WithoutHandlerAnswersTheBareNotRegisteredText) {
    FakeServer server;
    EXPECT_EQ(Serve(server), HSE_STATUS_SUCCESS);
    // The text is written bare, with no status line or head before it, yet the status reported to
    // the server is 200.
    EXPECT_EQ(server.written, kNotRegistered);
    EXPECT_EQ(server.written.size(), 29u);
    EXPECT_EQ(server.writes, 1);
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 200u);
}

TEST(Entry, LogTextFillsAllEightyBytesEvenWhenTheHandlerFails) {
    ScopedHandler handler([](TVIRN_CustomRequest*, TVIRN_CustomResponse*) { throw Exception("boom"); });
    FakeServer server;
    std::memset(server.ecb.lpszLogData, 'Z', sizeof server.ecb.lpszLogData);
    EXTENSION_CONTROL_BLOCK* ecb = server.Block();
    // Filled after Block(), right before the call, so a byte the extension fails to write still
    // shows as 'Z' in the loop below.
    std::memset(ecb->lpszLogData, 'Z', sizeof ecb->lpszLogData);
    HttpExtensionProc(ecb);
    // strnlen bounds the scan, because a text that fills the whole field would leave no zero byte
    // to stop at.
    const std::string log(ecb->lpszLogData, strnlen(ecb->lpszLogData, sizeof ecb->lpszLogData));
    EXPECT_FALSE(log.empty());
    for (size_t i = log.size(); i < sizeof ecb->lpszLogData; ++i) EXPECT_EQ(ecb->lpszLogData[i], 0) << i;
}

TEST(Entry, LocalDebugHostLatchIsClearedForGoodByTheFirstOrdinaryRequest) {
    TVIRN_DebugHostLatch latch;
    EXPECT_TRUE(latch.Value());
    latch.Observe(HSE_DEBUG_HOST_MARKER);
    EXPECT_TRUE(latch.Value());
    latch.Observe((HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR);
    EXPECT_FALSE(latch.Value());
    latch.Observe(HSE_DEBUG_HOST_MARKER);
    EXPECT_FALSE(latch.Value());
}

TEST(Entry, TheModuleLatchFollowsTheRequestsAndEveryRequestCopiesIt) {
    FakeServer server;
    EXPECT_EQ(TVIRN_ISAPIHTMLRequest(server.Block(HSE_DEBUG_HOST_MARKER)).LocalDebugHost, IsLocalDebugHost());
    // Whatever ran before, an ordinary request leaves the module off the debugging host.
    Serve(server, (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR);
    EXPECT_FALSE(IsLocalDebugHost());
    Serve(server, HSE_DEBUG_HOST_MARKER);
    EXPECT_FALSE(IsLocalDebugHost());
    EXPECT_FALSE(TVIRN_ISAPIHTMLRequest(server.Block(HSE_DEBUG_HOST_MARKER)).LocalDebugHost);
}

TEST(Entry, HandlerGetsTheReadRequestAndALargeAnswerIsWrittenWholeInOneWrite) {
    std::string seen;
    ScopedHandler handler([&](TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
        // The handler starts with status 0 and has to set one itself; a status left at 0 produces
        // an empty answer.
        EXPECT_EQ(response->StatusCode, 0);
        seen = request->Fields.Values("q");
        response->StatusCode = 200;
        response->BodyText.assign(50000, 'y');
    });
    FakeServer server;
    server.query = "q=1";
    Serve(server);
    EXPECT_EQ(seen, "1");
    // A body set through BodyText is joined to its head and sent in one write whatever its size,
    // unlike a page kept by Body.
    EXPECT_EQ(server.writes, 1);
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 200u);
    EXPECT_NE(server.Head().find("Content-Length: 50000"), std::string::npos);
    EXPECT_EQ(server.AnswerBody(), std::string(50000, 'y'));
}

// A page the body lines keep goes to the server as the head and then the body, the bytes of the one
// text; any other answer goes in one write as before.
TEST(Entry, AKeptPageIsWrittenAfterItsHeadAndTheBytesAreTheOneText) {
    struct Case {
        int status;
        std::string location;
        bool page;  // the body is a page kept as one text
        int writes;
    };
    const Case cases[] = {{200, "", true, 2},      {200, "", false, 1}, {302, "", true, 2},
                          {200, "/next", true, 1}, {401, "", true, 1},  {404, "", true, 1}};
    for (const Case& c : cases) {
        std::string expected;
        DWORD expectedStatus = 0;
        ScopedHandler handler([&](TVIRN_CustomRequest*, TVIRN_CustomResponse* response) {
            response->StatusCode = c.status;
            response->Location = c.location;
            response->ContentType = "text/html";
            response->Cookies.SetCookie("k", "v");
            response->HeaderLines.Add("X-One: 1");
            if (c.page)
                response->Body.SetCRLFTextDeferred(std::string(30000, 'p') + "\r\n");
            else
                response->Body.Add("line");
            // What the one text would be, made from a copy of the response.
            TVIRN_ISAPIHTMLResponse copy;
            copy.StatusCode = response->StatusCode;
            copy.Location = response->Location;
            copy.ContentType = response->ContentType;
            copy.Cookies.Assign(response->Cookies);
            copy.HeaderLines.Assign(response->HeaderLines);
            copy.Body.Assign(response->Body);
            expected = copy.BuildResponseText();
            expectedStatus = static_cast<DWORD>(copy.StatusCode);
        });
        FakeServer server;
        Serve(server);
        EXPECT_EQ(server.written, expected) << c.status << " " << c.page;
        EXPECT_EQ(server.writes, c.writes) << c.status << " " << c.page;
        EXPECT_EQ(server.ecb.dwHttpStatusCode, expectedStatus) << c.status << " " << c.page;
    }
}

// A handler that fails after it filled a page leaves nothing of it: the 500 answer alone, in one write.
TEST(Entry, AFailureAfterThePageWasSetWritesOnlyThe500Answer) {
    ScopedHandler handler([](TVIRN_CustomRequest*, TVIRN_CustomResponse* response) {
        response->StatusCode = 200;
        response->Body.SetCRLFTextDeferred("<p>half</p>\r\n");
        throw Exception("late");
    });
    FakeServer server;
    Serve(server);
    EXPECT_EQ(server.writes, 1);
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 500u);
    // The compared status line is exactly 34 characters long, so this checks the very start of the
    // output.
    EXPECT_EQ(server.written.substr(0, 34), "HTTP/1.0 500 Internal Server Error");
    EXPECT_EQ(server.written.find("half"), std::string::npos);
}

TEST(Entry, ReportedStatusIsTheOneTheAnswerTextCarries) {
    struct Case {
        int status;
        std::string location;
        DWORD reported;
    };
    // The location decides between 200 and 302: 200 with "/next" is reported as 302, and 302
    // without a location as 200.
    const Case cases[] = {{200, "/next", 302}, {302, "", 200}, {302, "/next", 302}};
    for (const Case& c : cases) {
        ScopedHandler handler([&c](TVIRN_CustomRequest*, TVIRN_CustomResponse* response) {
            response->StatusCode = c.status;
            response->Location = c.location;
        });
        FakeServer server;
        Serve(server);
        // Twelve characters cover "HTTP/1.0 " and the three digits, which ties the status line to
        // the status reported in the control block.
        EXPECT_EQ(server.written.substr(0, 12), "HTTP/1.0 " + std::to_string(c.reported)) << c.status;
        EXPECT_EQ(server.ecb.dwHttpStatusCode, c.reported) << c.status << " " << c.location;
    }
}

TEST(Entry, StatusWithoutAnswerFormatWritesZeroBytesWithThatStatus) {
    for (int status : {0, 404, 503}) {
        ScopedHandler handler([status](TVIRN_CustomRequest*, TVIRN_CustomResponse* response) {
            response->StatusCode = status;
            response->Body.Add("ignored");
        });
        FakeServer server;
        Serve(server);
        // The write call still happens once, with zero bytes, and the body line the handler added
        // is dropped.
        EXPECT_EQ(server.writes, 1) << status;
        EXPECT_EQ(server.written, "") << status;
        EXPECT_EQ(server.ecb.dwHttpStatusCode, static_cast<DWORD>(status));
    }
}

TEST(Entry, EscapingFailuresBecomeAComplete500PlainTextAnswerThatNamesNoCause) {
    struct Case {
        const char* name;
        TVIRN_RequestHandler handler;
        std::string logHas;
    };
    // One case for each kind of throw: the framework's Exception, a std::exception, and a value
    // that is neither, for which the log can only say that the type is unknown.
    const Case cases[] = {
        {"platform exception",
         [](TVIRN_CustomRequest*, TVIRN_CustomResponse*) {
             throw Exception("bad thing in /srv/secret/x.db");
         },
         "bad thing in /srv/secret/x.db"},
        {"standard exception",
         [](TVIRN_CustomRequest*, TVIRN_CustomResponse*) {
             throw std::runtime_error("bad thing in /srv/secret/x.db");
         },
         "bad thing in /srv/secret/x.db"},
        {"foreign exception", [](TVIRN_CustomRequest*, TVIRN_CustomResponse*) { throw 42; }, "unknown type"},
    };
    for (const Case& c : cases) {
        ScopedHandler handler(c.handler);
        FakeServer server;
        // Capture has to start before the request, since the cause is written to stderr while it
        // is served. Fetching the captured text ends the capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Serve(server), HSE_STATUS_SUCCESS);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.logHas), std::string::npos) << c.name;
        EXPECT_EQ(server.ecb.dwHttpStatusCode, 500u) << c.name;
        // Searching backwards from position 0 can match only at the start, so the answer must
        // begin with this status line.
        EXPECT_EQ(server.written.rfind("HTTP/1.0 500 ", 0), 0u) << c.name;
        EXPECT_NE(server.Head().find("\r\nContent-Type: text/plain"), std::string::npos) << c.name;
        const std::string body = server.AnswerBody();
        EXPECT_NE(server.Head().find("Content-Length: " + std::to_string(body.size())), std::string::npos);
        EXPECT_EQ(body, "Internal server error: the request could not be served\r\n") << c.name;
    }
}

TEST(Entry, FailureWhileReadingTheRequestIs500AndTheHandlerIsNotCalled) {
    bool called = false;
    ScopedHandler handler([&](TVIRN_CustomRequest*, TVIRN_CustomResponse*) { called = true; });
    SetUploadDirectory("/nonexistent-virn-dir/");
    FakeServer server;
    server.variables["CONTENT_TYPE"] = "multipart/form-data; boundary=B";
    server.body =
        "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nabc\r\n--B--\r\n";
    testing::internal::CaptureStderr();
    Serve(server);
    const std::string log = testing::internal::GetCapturedStderr();
    SetUploadDirectory("");
    EXPECT_FALSE(called);
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 500u);
    // The server's path goes to the log, never to the browser.
    EXPECT_NE(log.find("Cannot create file \"/nonexistent-virn-dir/"), std::string::npos) << log;
    EXPECT_EQ(server.AnswerBody().find("nonexistent"), std::string::npos);
}

TEST(Entry, UnregistrationOnlyRemovesTheNamedTargetAndLaterRequestsAreRefused) {
    int calls = 0;
    int owner = 0, stranger = 0;
    RegisterRequestHandler(
        [&](TVIRN_CustomRequest*, TVIRN_CustomResponse* r) {
            ++calls;
            r->StatusCode = 200;
        },
        &owner);
    UnregisterRequestHandler(&stranger);
    FakeServer first;
    Serve(first);
    EXPECT_EQ(calls, 1);

    UnregisterRequestHandler(&owner);
    FakeServer second;
    Serve(second);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second.written, kNotRegistered);
}

TEST(Entry, LaterRegistrationReplacesTheEarlierOne) {
    int owner = 0;
    RegisterRequestHandler([](TVIRN_CustomRequest*, TVIRN_CustomResponse* r) { r->StatusCode = 404; },
                           &owner);
    RegisterRequestHandler([](TVIRN_CustomRequest*, TVIRN_CustomResponse* r) { r->StatusCode = 401; },
                           &owner);
    FakeServer server;
    Serve(server);
    UnregisterRequestHandler(&owner);
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 401u);
}

TEST(Entry, UnregistrationWaitsForARequestInFlight) {
    int owner = 0;
    // entered tells the test that the handler is running, and release lets it go on. entered can
    // be set only once, so the handler must not run a second time; the last request comes after
    // unregistration.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    RegisterRequestHandler(
        [&](TVIRN_CustomRequest*, TVIRN_CustomResponse* r) {
            entered.set_value();
            released.wait();
            r->StatusCode = 200;
        },
        &owner);
    FakeServer server;
    std::thread request([&] { Serve(server); });
    entered.get_future().wait();

    // Needs a thread of its own, because the call blocks until the request ends and this thread
    // must still release the handler.
    auto unregistered = std::async(std::launch::async, [&] { UnregisterRequestHandler(&owner); });
    // The handler is still running, so unregistration must not have finished.
    EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Must come before get() and join(): the request waits for the release and the unregistration
    // waits for the request, so the other order would hang.
    release.set_value();
    unregistered.get();
    request.join();
    EXPECT_EQ(server.ecb.dwHttpStatusCode, 200u);

    FakeServer after;
    Serve(after);
    EXPECT_EQ(after.written, kNotRegistered);
}

TEST(Entry, TerminationAsksTheHandlerWhichMayUnregisterItself) {
    EXPECT_EQ(TerminateExtension(0), TRUE);  // no handler: the module may go

    int manager = 0;
    DWORD seenFlags = 0;
    RegisterRequestHandler([](TVIRN_CustomRequest*, TVIRN_CustomResponse*) {}, &manager);
    // The handler removes itself while it is running. TerminateExtension must therefore not hold
    // anything that these unregister calls wait for, or this test would never return.
    RegisterTerminateHandler(
        [&](DWORD flags) {
            seenFlags = flags;
            // As a session manager destroying itself does.
            UnregisterRequestHandler(&manager);
            UnregisterTerminateHandler(&manager);
            return false;
        },
        &manager);
    // The handler's false becomes FALSE, which keeps the module loaded, and the flags reach it
    // unchanged. The second call finds no handler left and answers TRUE.
    EXPECT_EQ(TerminateExtension(7), FALSE);
    EXPECT_EQ(seenFlags, 7u);
    EXPECT_EQ(TerminateExtension(7), TRUE);
    FakeServer server;
    Serve(server);
    EXPECT_EQ(server.written, kNotRegistered);
}

// The export's answer for a buffer of the given size: its result, the size it reported and the bytes
// it wrote up to the zero byte.
struct MetricsAnswer {
    BOOL ok;
    // Goes in as the buffer's capacity and comes back as the size needed, zero byte included,
    // whether or not the text fitted.
    DWORD size;
    std::string text;
};

MetricsAnswer AskMetrics(DWORD bufferSize) {
    std::string buffer(bufferSize, 'Z');
    DWORD size = bufferSize;
    // A size of 0 goes with a null buffer, the way a caller asks how much room it needs.
    const BOOL ok = GetExtensionMetrics(bufferSize ? buffer.data() : nullptr, &size);
    return {ok, size, ok ? std::string(buffer.c_str()) : std::string()};
}

TEST(Entry, MetricsWithoutHandlerAnswerAnEmptyList) {
    const MetricsAnswer none = AskMetrics(16);
    EXPECT_EQ(none.ok, TRUE);
    EXPECT_EQ(none.size, 1u);  // the zero byte alone
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(AskMetrics(0).size, 1u);
}

TEST(Entry, MetricsBufferContract) {
    int owner = 0;
    RegisterMetricsHandler(
        [](std::vector<TVIRN_Metric>& metrics) {
            metrics.push_back({"sessions_live", mkGauge, 3});
            metrics.push_back({"sessions_created", mkCounter, 12345678901.0});
            metrics.push_back({"ratio", mkGauge, 0.25});
            metrics.push_back({"broken", mkGauge, std::nan("")});  // left out
        },
        &owner);
    const std::string expected =
        "sessions_live gauge 3\nsessions_created counter 12345678901\nratio gauge 0.25\n";
    const DWORD needed = static_cast<DWORD>(expected.size() + 1);
    struct Case {
        DWORD buffer;
        BOOL ok;
    };
    for (const Case c : {Case{0, FALSE}, Case{1, FALSE}, Case{needed - 1, FALSE}, Case{needed, TRUE},
                         Case{needed + 100, TRUE}}) {
        const MetricsAnswer answer = AskMetrics(c.buffer);
        EXPECT_EQ(answer.ok, c.ok) << c.buffer;
        EXPECT_EQ(answer.size, needed) << c.buffer;
        EXPECT_EQ(answer.text, c.ok ? expected : std::string()) << c.buffer;
    }
    // A too small buffer is left as it was.
    std::string small(needed - 1, 'Z');
    DWORD size = needed - 1;
    EXPECT_EQ(GetExtensionMetrics(small.data(), &size), FALSE);
    EXPECT_EQ(small, std::string(needed - 1, 'Z'));
    EXPECT_EQ(GetExtensionMetrics(small.data(), nullptr), FALSE);

    UnregisterMetricsHandler(&owner);
    EXPECT_EQ(AskMetrics(needed).text, "");
}

TEST(Entry, VersionInformationIsTwoZeroWithAZeroPaddedDescription) {
    HSE_VERSION_INFO info;
    // Filled with 'Z' so that bytes after the description are zero only if the call cleared them.
    std::memset(&info, 'Z', sizeof info);
    EXPECT_EQ(GetExtensionVersion(&info), TRUE);
    // The major version sits in the upper 16 bits and the minor in the lower: 2 and 0 give
    // 0x00020000.
    EXPECT_EQ(info.dwExtensionVersion, 0x00020000u);
    const size_t length = strnlen(info.lpszExtensionDesc, sizeof info.lpszExtensionDesc);
    EXPECT_GT(length, 0u);
    for (size_t i = length; i < sizeof info.lpszExtensionDesc; ++i) EXPECT_EQ(info.lpszExtensionDesc[i], 0);
}

TEST(Entry, StartUpRunsOnceFromTheVersionCallAndShutDownAfterTermination) {
    std::vector<std::string> steps;
    RegisterModuleLifetime([&] { steps.push_back("up"); }, [&] { steps.push_back("down"); });
    RegisterTerminateHandler(
        [&](DWORD) {
            steps.push_back("handler");
            return true;
        },
        &steps);
    HSE_VERSION_INFO info;
    EXPECT_EQ(GetExtensionVersion(&info), TRUE);
    EXPECT_EQ(GetExtensionVersion(&info), TRUE);
    EXPECT_EQ(TerminateExtension(0), TRUE);
    // "up" appears once despite two version calls, and "down" follows the terminate handler, which
    // may thus still use what start-up made.
    EXPECT_EQ(steps, (std::vector<std::string>{"up", "handler", "down"}));
    UnregisterTerminateHandler(&steps);

    // A start-up that fails refuses the module and is tried again by the next version call.
    int attempts = 0;
    // Replaces the first pair of callbacks. Its start-up throws on the first attempt, so one
    // version call answers FALSE and the next TRUE, with two attempts counted.
    RegisterModuleLifetime(
        [&] {
            if (++attempts == 1) throw Exception("no database");
        },
        [] {});
    EXPECT_EQ(GetExtensionVersion(&info), FALSE);
    EXPECT_EQ(GetExtensionVersion(&info), TRUE);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(TerminateExtension(0), TRUE);
    // Drops the callbacks, which refer to this test's locals, before those go out of scope.
    RegisterModuleLifetime(nullptr, nullptr);
}

// A fresh upload directory for one test, restored to the default afterwards.
class ScopedUploadDirectory {
  public:
    ScopedUploadDirectory()
        : dir_(std::filesystem::temp_directory_path() /
               ("virn-entry-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        SetUploadDirectory(dir_.string());
    }
    ~ScopedUploadDirectory() {
        SetUploadDirectory("");
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& Path() const { return dir_; }
    size_t Files() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }

  private:
    std::filesystem::path dir_;
};

// Uploads belong to whoever takes them from the request while it is served (the session manager,
// for the session the request names); the rest are removed once the request has been answered,
// also when the handler failed.
TEST(Entry, UploadsNobodyTookAreRemovedOnceTheRequestIsAnswered) {
    const ScopedUploadDirectory uploads;
    enum class Handling { leave, take, fail };
    for (const Handling handling : {Handling::leave, Handling::take, Handling::fail}) {
        TVIRN_Uploads taken;
        size_t filesDuringCall = 0;
        ScopedHandler handler([&](TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
            filesDuringCall = uploads.Files();
            response->StatusCode = 200;
            if (handling == Handling::take) taken.TakeAll(request->Uploads);
            if (handling == Handling::fail) throw Exception("handler failed");
        });
        FakeServer server;
        server.variables["CONTENT_TYPE"] = "multipart/form-data; boundary=B";
        server.body =
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\nabc\r\n--B--\r\n";
        testing::internal::CaptureStderr();
        Serve(server);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(filesDuringCall, 1u);
        EXPECT_EQ(uploads.Files(), handling == Handling::take ? 1u : 0u);
        taken.RemoveAll();
    }
}

// The temporary files of uploads that a killed process was writing are removed when the module
// starts, from the directory its start-up chose.
TEST(Entry, StartRemovesTheLeftoversOfUnfinishedUploads) {
    const ScopedUploadDirectory uploads;
    SetUploadDirectory("");
    std::ofstream(uploads.Path() / ".VIRN_upload_99_7.part") << "cut off";
    RegisterModuleLifetime([&] { SetUploadDirectory(uploads.Path().string()); }, [] {});
    HSE_VERSION_INFO info;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetExtensionVersion(&info), TRUE);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(uploads.Files(), 0u);
    EXPECT_NE(log.find("removed 1 unfinished uploads from " + uploads.Path().string() + "/"),
              std::string::npos)
        << log;
    EXPECT_EQ(TerminateExtension(0), TRUE);
    RegisterModuleLifetime(nullptr, nullptr);
}

}  // namespace
