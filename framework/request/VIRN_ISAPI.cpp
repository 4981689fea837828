#include "framework/request/VIRN_ISAPI.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ClassReference.h"
#include "platform/vcl/Description.h"

namespace {

constexpr char kExtensionDescription[] = "VIRN web application extension";
constexpr char kLogText[] = "VIRN web application";
constexpr char kNotRegistered[] = "VIRN Callback not registered!";
constexpr DWORD kServerVariableSize = 1025;
constexpr DWORD kMaxServerVariableSize = 1 << 20;  // a larger value is refused as absent

TVIRN_DebugHostLatch localDebugHost;

// One handler registration. Calls hold a reference and count themselves in flight, so a
// replacement or unregistration never destroys a handler while it runs, and unregistration can
// wait for them.
template <class Handler>
struct Registration {
    Handler handler;
    void* target;
    std::atomic<int> inFlight{0};  // calls running now
};

// The handler calls running on one thread, innermost first, as a chain of stack frames: a plain
// pointer needs no thread-exit destructor, which a module that may be unloaded must not leave behind.
struct CallFrame {
    const void* registration;  // the registration being called
    const CallFrame* outer;    // the call this one runs inside, if any
};
thread_local const CallFrame* callsOfThisThread = nullptr;

// The module-wide place of one handler kind. Every request reads it, so calls take its lock shared
// and count themselves with an atomic; only a call that ends while an unregistration waits for it
// takes the lock alone, to wake it.
template <class Handler>
class HandlerSlot {
  public:
    using Entry = Registration<Handler>;

    void Register(Handler handler, void* target) {
        std::lock_guard<std::shared_mutex> guard(lock_);
        if (!handler)
            current_ = nullptr;
        else {
            auto entry = std::make_shared<Entry>();
            entry->handler = std::move(handler);
            entry->target = target;
            current_ = std::move(entry);
        }
    }

    void Unregister(void* target) {
        std::unique_lock<std::shared_mutex> guard(lock_);
        if (!current_ || current_->target != target) return;
        std::shared_ptr<Entry> removed = std::move(current_);
        // Calls made by this thread (a handler that unregisters itself) cannot finish first.
        int own = 0;
        for (const CallFrame* frame = callsOfThisThread; frame; frame = frame->outer)
            if (frame->registration == removed.get()) ++own;
        // Announced before the count is read: a call that ends after the read sees it and wakes us.
        waiting_.fetch_add(1);
        idle_.wait(guard, [&] { return removed->inFlight.load() <= own; });
        waiting_.fetch_sub(1);
    }

    // Runs use(handler) with the registered handler, which stays alive and counted in flight
    // meanwhile; false when none is registered.
    template <class Use>
    bool With(Use use) {
        std::shared_ptr<Entry> entry;
        {
            std::shared_lock<std::shared_mutex> guard(lock_);
            if (!current_) return false;
            entry = current_;
            entry->inFlight.fetch_add(1);
        }
        struct Leave {
            HandlerSlot& slot;
            Entry& entry;
            CallFrame frame;
            ~Leave() {
                callsOfThisThread = frame.outer;
                entry.inFlight.fetch_sub(1);
                if (slot.waiting_.load() == 0) return;
                // Taken so that the wake-up cannot fall between the waiter's check and its wait.
                std::lock_guard<std::shared_mutex> guard(slot.lock_);
                slot.idle_.notify_all();
            }
        } leave{*this, *entry, CallFrame{entry.get(), callsOfThisThread}};
        callsOfThisThread = &leave.frame;
        use(entry->handler);
        return true;
    }

  private:
    std::shared_mutex lock_;
    std::condition_variable_any idle_;  // signalled when a call returns while an unregistration waits
    std::atomic<int> waiting_{0};       // unregistrations waiting for calls to return
    std::shared_ptr<Entry> current_;    // the registration, or none
};

HandlerSlot<TVIRN_RequestHandler>& RequestSlot() {
    static HandlerSlot<TVIRN_RequestHandler> slot;
    return slot;
}

HandlerSlot<TVIRN_TerminateHandler>& TerminateSlot() {
    static HandlerSlot<TVIRN_TerminateHandler> slot;
    return slot;
}

HandlerSlot<TVIRN_MetricsHandler>& MetricsSlot() {
    static HandlerSlot<TVIRN_MetricsHandler> slot;
    return slot;
}

// A text export's answer: the text and a zero byte when they fit in *size bytes, else FALSE and the
// bytes needed in *size. Nothing may escape into the server: a text that cannot be made answers
// FALSE with a size of zero.
BOOL CopyExportText(std::string (*make)(), LPSTR buffer, LPDWORD size) {
    if (!size) return FALSE;
    std::string text;
    try {
        text = make();
    } catch (...) {
        *size = 0;
        return FALSE;
    }
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return TRUE;
}

// The registered handler's figures in the export's line format; empty without a handler.
std::string MetricsText() {
    std::vector<TVIRN_Metric> metrics;
    MetricsSlot().With([&](const TVIRN_MetricsHandler& handler) { handler(metrics); });
    std::string text;
    for (const TVIRN_Metric& metric : metrics) {
        if (!std::isfinite(metric.Value)) continue;
        char value[32];
        const auto written = std::to_chars(value, value + sizeof value, metric.Value);
        text += metric.Name;
        text += metric.Kind == mkCounter ? " counter " : " gauge ";
        text.append(value, written.ptr);
        text += '\n';
    }
    return text;
}

// Copies text into a fixed field, zero-filling the rest (the last byte always stays zero).
void FillField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// The answer names no cause: exception texts may name server paths. The full text goes to the
// server's log (standard error) instead.
std::string ErrorAnswer(const std::string& cause) {
    std::fprintf(stderr, "%s: request failed: %s\n", kExtensionDescription, cause.c_str());
    const std::string body = "Internal server error: the request could not be served\r\n";
    return "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Hands an answer to the server: the status, then the head and, when the response holds the body
// apart, the body in a second write; the server appends the writes into one answer text.
void WriteAnswer(EXTENSION_CONTROL_BLOCK* ecb, DWORD status, std::string_view head, std::string_view body) {
    ecb->dwHttpStatusCode = status;
    DWORD bytes = static_cast<DWORD>(head.size());
    if (!ecb->WriteClient(ecb->ConnID, const_cast<char*>(head.data()), &bytes, HSE_IO_SYNC) || body.empty())
        return;
    bytes = static_cast<DWORD>(body.size());
    ecb->WriteClient(ecb->ConnID, const_cast<char*>(body.data()), &bytes, HSE_IO_SYNC);
}

// Reads the request, runs the handler and writes the answer; a failure that escapes before the
// answer is complete becomes a 500 answer, and nothing of the other is written then. Request and
// response are destroyed before this returns, whatever happens.
void ServeRequest(EXTENSION_CONTROL_BLOCK* ecb, const TVIRN_RequestHandler& handler, bool& written) {
    std::unique_ptr<TVIRN_ISAPIHTMLRequest> request;
    // Uploads belong to a live session: those that no session took over while the request was
    // served (it named none, or it failed) are removed once it has been answered.
    struct RemoveUnclaimedUploads {
        std::unique_ptr<TVIRN_ISAPIHTMLRequest>& request;
        ~RemoveUnclaimedUploads() {
            if (request) request->Uploads.RemoveAll();
        }
    } unclaimed{request};
    std::unique_ptr<TVIRN_ISAPIHTMLResponse> response;
    DWORD status;
    std::string head;
    std::string_view body;  // held by the response
    try {
        request = std::make_unique<TVIRN_ISAPIHTMLRequest>(ecb);
        response = std::make_unique<TVIRN_ISAPIHTMLResponse>();
        request->ReadRequest();
        handler(request.get(), response.get());
        // Building the head turns a 200 with a Location into a 302 and a 302 without one into a
        // 200; the status reported to the server is taken afterwards so that it matches.
        head = response->BuildResponseHead(body);
        status = static_cast<DWORD>(response->StatusCode);
    } catch (const std::exception& e) {
        status = 500;
        body = std::string_view();
        head = ErrorAnswer(e.what());
    } catch (...) {
        status = 500;
        body = std::string_view();
        head = ErrorAnswer("an exception of unknown type");
    }
    written = true;
    WriteAnswer(ecb, status, head, body);
}

}  // namespace

void RegisterRequestHandler(TVIRN_RequestHandler handler, void* target) {
    RequestSlot().Register(std::move(handler), target);
}

void RegisterTerminateHandler(TVIRN_TerminateHandler handler, void* target) {
    TerminateSlot().Register(std::move(handler), target);
}

void UnregisterRequestHandler(void* target) {
    RequestSlot().Unregister(target);
}

void UnregisterTerminateHandler(void* target) {
    TerminateSlot().Unregister(target);
}

void RegisterMetricsHandler(TVIRN_MetricsHandler handler, void* target) {
    MetricsSlot().Register(std::move(handler), target);
}

void UnregisterMetricsHandler(void* target) {
    MetricsSlot().Unregister(target);
}

bool IsLocalDebugHost() {
    return localDebugHost.Value();
}

template <class Use>
void TVIRN_ISAPIHTMLRequest::WithServerVariable(const char* name, Use&& use) const {
    if (!ecb_.GetServerVariable) return use(std::string_view());
    // The interface takes a writable name; the names asked for are short and fit on the stack.
    char shortName[32];
    std::string longName;
    char* writable = shortName;
    if (const std::size_t length = std::strlen(name); length < sizeof shortName) {
        std::memcpy(shortName, name, length + 1);
    } else {
        longName = name;
        writable = longName.data();
    }
    // Most variables fit the first buffer, which lives on the stack. A longer one (ALL_HTTP of a
    // browser with many cookies easily passes 1 KB) is read again with the size the server asked
    // for, so no header is lost.
    char first[kServerVariableSize];
    std::vector<char> larger;
    char* buffer = first;
    DWORD capacity = kServerVariableSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = capacity;
        if (ecb_.GetServerVariable(ecb_.ConnID, writable, buffer, &size)) {
            if (size == 0 || size > capacity) break;
            // size counts the terminating zero; stop at the first zero in any case.
            return use(std::string_view(buffer, strnlen(buffer, size)));
        }
        if (size <= capacity || size > kMaxServerVariableSize) break;
        larger.resize(size);
        buffer = larger.data();
        capacity = size;
    }
    use(std::string_view());
}

std::string TVIRN_ISAPIHTMLRequest::ServerVariable(const char* name) const {
    std::string value;
    WithServerVariable(name, [&](std::string_view text) { value.assign(text); });
    return value;
}

void TVIRN_ISAPIHTMLRequest::ReadRequest() {
    ScriptName = ServerVariable("SCRIPT_NAME");
    RemoteHost = ServerVariable("REMOTE_HOST");
    RemoteAddr = ServerVariable("REMOTE_ADDR");
    RemoteUser = ServerVariable("REMOTE_USER");
    Authorization = ServerVariable("HTTP_AUTHORIZATION");
    Https = ServerVariable("HTTPS");
    // The header lines are parsed where the server put them, without a copy of their text.
    Headers.Clear();
    WithServerVariable("ALL_HTTP", [&](std::string_view all) {
        ParseHeaderLines(all.data(), static_cast<int>(all.size()), Headers);
    });
    ContentLength = static_cast<int>(std::min<DWORD>(ecb_.cbTotalBytes, INT_MAX));
    const std::string ct = ServerVariable("CONTENT_TYPE");

    ContentType = ct.substr(0, ct.find(';'));
    Fields.Clear();
    ParseFields(ecb_.lpszQueryString, -1, Fields, '&');

    const char* body = reinterpret_cast<const char*>(ecb_.lpbData);
    const int available = static_cast<int>(std::min<DWORD>(ecb_.cbAvailable, INT_MAX));
    if (SameText(ContentType, "multipart/form-data")) {
        const size_t boundary = LowerCase(ct).find("boundary=");
        if (boundary != std::string::npos)
            ParseMultipart(body, available, Fields, "--" + Trim(ct.substr(boundary + 9)));
    } else {
        ParseFields(body, available, Fields, '&');
    }
    Cookies.Clear();
    ParseCookies();
}

bool TVIRN_ISAPIHTMLRequest::ReadClientBlock(char* buffer, int& count) {
    if (!ecb_.ReadClient || count <= 0) {
        count = 0;
        return false;
    }
    DWORD size = static_cast<DWORD>(count);
    const BOOL ok = ecb_.ReadClient(ecb_.ConnID, buffer, &size);
    count = static_cast<int>(std::min<DWORD>(size, static_cast<DWORD>(count)));
    return ok != FALSE;
}

namespace {

struct ModuleLifetime {
    std::mutex lock;
    std::function<void()> startUp, shutDown;
    bool started = false;
};

ModuleLifetime& Lifetime() {
    static ModuleLifetime lifetime;
    return lifetime;
}

}  // namespace

void RegisterModuleLifetime(std::function<void()> startUp, std::function<void()> shutDown) {
    ModuleLifetime& lifetime = Lifetime();
    std::lock_guard<std::mutex> guard(lifetime.lock);
    lifetime.startUp = std::move(startUp);
    lifetime.shutDown = std::move(shutDown);
}

BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer) {
    pVer->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
    FillField(pVer->lpszExtensionDesc, sizeof pVer->lpszExtensionDesc, kExtensionDescription);
    ModuleLifetime& lifetime = Lifetime();
    std::lock_guard<std::mutex> guard(lifetime.lock);
    if (lifetime.started) return TRUE;
    if (lifetime.startUp) {
        try {
            lifetime.startUp();
            lifetime.started = true;
        } catch (const std::exception& e) {
            // A fault of a description file reads "FILE:LINE: reason" on a line of its own, the form
            // that editors and developers look for.
            const auto* fault = dynamic_cast<const EDescriptionError*>(&e);
            if (fault && !fault->File().empty())
                std::fprintf(stderr, "%s\n", e.what());
            else
                std::fprintf(stderr, "%s: start-up failed: %s\n", kExtensionDescription, e.what());
            return FALSE;
        }
    }
    // Uploads that a killed process was writing are cleared once the application has chosen its
    // upload directory, before the first request.
    const std::string directory = UploadDirectory();
    if (const int removed = RemoveUploadLeftovers(directory); removed > 0)
        std::fprintf(stderr, "%s: removed %d unfinished uploads from %s\n", kExtensionDescription, removed,
                     directory.c_str());
    return TRUE;
}

DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* pECB) {
    localDebugHost.Observe(pECB->dwVersion);
    FillField(pECB->lpszLogData, sizeof pECB->lpszLogData, kLogText);

    bool written = false;
    try {
        const bool served = RequestSlot().With(
            [&](const TVIRN_RequestHandler& handler) { ServeRequest(pECB, handler, written); });
        if (!served) {
            written = true;
            WriteAnswer(pECB, 200, kNotRegistered, std::string_view());
        }
    } catch (...) {
        // Only memory exhaustion can get here; answer without a body rather than fail the server,
        // unless an answer has gone out already.
        if (!written) WriteAnswer(pECB, 500, "", std::string_view());
    }
    return HSE_STATUS_SUCCESS;
}

BOOL TerminateExtension(DWORD dwFlags) {
    bool result = true;
    try {
        TerminateSlot().With([&](const TVIRN_TerminateHandler& handler) { result = handler(dwFlags); });
    } catch (...) {
        // A handler that fails cannot keep the module: the session manager is gone either way.
        result = true;
    }
    ModuleLifetime& lifetime = Lifetime();
    std::lock_guard<std::mutex> guard(lifetime.lock);
    if (lifetime.started && lifetime.shutDown) {
        lifetime.started = false;
        try {
            lifetime.shutDown();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: shut-down failed: %s\n", kExtensionDescription, e.what());
        }
    }
    return result ? TRUE : FALSE;
}

BOOL GetExtensionMetrics(LPSTR lpszBuffer, LPDWORD lpdwSize) {
    return CopyExportText(MetricsText, lpszBuffer, lpdwSize);
}

BOOL GetExtensionClasses(LPSTR lpszBuffer, LPDWORD lpdwSize) {
    return CopyExportText(DescribeRegisteredClasses, lpszBuffer, lpdwSize);
}
