// A test module that exposes what the host hands over through the extension interface, so the
// host's side of the contract can be checked byte for byte. Query keys select what it does:
//   var=NAME       answer the server variable NAME (or "<none>"), fetched with the size contract
//   size=NAME      answer how GetServerVariable treats a buffer too small, exact and absent
//   body=1         read the whole body (lpbData, then ReadClient) and answer its length and hash
//   version=1      answer dwVersion in hexadecimal
//   pid=1          answer the process id of the host that runs it
//   plain=1        write a bare text without status line
//   big=N          answer N bytes "abc...z" repeated, with their true Content-Length, in one write;
//                  with split=1 the head in one write and the body in a second
//   pieces=1       write the head in two pieces and the body "hello world" in two more
//   over=1         announce and write "hello", then write "more" past it
//   late=1         write a head announcing 0 bytes, then the body "late body"
//   status=N       write nothing and leave dwHttpStatusCode at N
//   sleep=MS       note "busy" in the report file, then wait before answering (a request in
//                  flight during shut-down, or a call that waits while others are served)
//   fds=N          hold up to N more descriptors (of /dev/null), as many as the process may open;
//                  fds=0 closes them; answers "held=K" (running the host out of descriptors)
// TerminateExtension appends "terminated FLAGS" to the report file, named by VIRN_PROBE_REPORT.
// GetExtensionMetrics reports probe_calls (a counter of HttpExtensionProc calls), sessions_live (a
// gauge of 3) and one malformed line, which the host must leave out.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/isapi/httpext.h"

namespace {

void Report(const std::string& line) {
    if (const char* path = std::getenv("VIRN_PROBE_REPORT")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

std::string QueryValue(const char* query, const std::string& key) {
    const std::string q = query ? query : "";
    std::size_t start = 0;
    while (start <= q.size()) {
        auto end = q.find('&', start);
        if (end == std::string::npos) end = q.size();
        const std::string item = q.substr(start, end - start);
        if (item.compare(0, key.size() + 1, key + "=") == 0) return item.substr(key.size() + 1);
        start = end + 1;
    }
    return {};
}

bool Variable(EXTENSION_CONTROL_BLOCK* ecb, const std::string& name, std::string& value) {
    DWORD size = 0;
    std::string n = name;
    if (ecb->GetServerVariable(ecb->ConnID, n.data(), nullptr, &size) || size == 0) return false;
    value.assign(size, '\0');
    if (!ecb->GetServerVariable(ecb->ConnID, n.data(), value.data(), &size)) return false;
    value.resize(size - 1);
    return true;
}

std::string SizeReport(EXTENSION_CONTROL_BLOCK* ecb, const std::string& name) {
    std::string n = name;
    char buffer[4096];
    DWORD size = 1;
    const BOOL small = ecb->GetServerVariable(ecb->ConnID, n.data(), buffer, &size);
    const DWORD needed = size;
    std::string report = "small=" + std::to_string(small) + "/" + std::to_string(needed);
    size = needed;
    const BOOL exact = ecb->GetServerVariable(ecb->ConnID, n.data(), buffer, &size);
    report += " exact=" + std::to_string(exact) + "/" + std::to_string(size);
    if (exact) report += " zero=" + std::to_string(buffer[size - 1] == '\0' ? 1 : 0);
    std::string absent = "HTTP_X_NOT_SENT";
    size = sizeof buffer;
    const BOOL none = ecb->GetServerVariable(ecb->ConnID, absent.data(), buffer, &size);
    report += " absent=" + std::to_string(none) + "/" + std::to_string(size);
    return report;
}

// FNV-1a over the body, with the sizes the module saw.
std::string BodyReport(EXTENSION_CONTROL_BLOCK* ecb) {
    std::uint64_t hash = 1469598103934665603ull;
    auto add = [&](const BYTE* p, DWORD n) {
        for (DWORD i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    add(ecb->lpbData, ecb->cbAvailable);
    std::uint64_t total = ecb->cbAvailable;
    BYTE block[8192];
    while (total < ecb->cbTotalBytes) {
        DWORD n = sizeof block;
        if (!ecb->ReadClient(ecb->ConnID, block, &n) || n == 0) break;
        add(block, n);
        total += n;
    }
    char text[160];
    std::snprintf(text, sizeof text, "total=%u available=%u read=%llu hash=%016llx", ecb->cbTotalBytes,
                  ecb->cbAvailable, static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(hash));
    return text;
}

std::atomic<unsigned> calls{0};

std::string HoldDescriptors(int more) {
    static std::mutex lock;
    static std::vector<int> held;
    std::lock_guard<std::mutex> guard(lock);
    if (more == 0) {
        for (const int fd : held) ::close(fd);
        held.clear();
    }
    for (int i = 0; i < more; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        held.push_back(fd);
    }
    return "held=" + std::to_string(held.size());
}

void Answer(EXTENSION_CONTROL_BLOCK* ecb, const std::string& body) {
    std::string text =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 999999\r\n"
        "X-Probe: yes\r\nContent:\r\n\r\n" +
        body;
    DWORD n = static_cast<DWORD>(text.size());
    ecb->dwHttpStatusCode = 200;
    ecb->WriteClient(ecb->ConnID, text.data(), &n, HSE_IO_SYNC);
}

bool Write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
    DWORD n = static_cast<DWORD>(text.size());
    return ecb->WriteClient(ecb->ConnID, const_cast<char*>(text.data()), &n, HSE_IO_SYNC) != FALSE;
}

std::string Head(std::size_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) +
           "\r\nX-Probe: yes\r\nContent:\r\n\r\n";
}

// The big, pieces and over answers: the write shapes the host has to put together.
bool ShapedAnswer(EXTENSION_CONTROL_BLOCK* ecb, const char* q) {
    ecb->dwHttpStatusCode = 200;
    if (const std::string big = QueryValue(q, "big"); !big.empty()) {
        std::string body(static_cast<std::size_t>(std::atol(big.c_str())), ' ');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        if (QueryValue(q, "split") == "1")
            Write(ecb, Head(body.size())) && Write(ecb, body);
        else
            Write(ecb, Head(body.size()) + body);
        return true;
    }
    if (!QueryValue(q, "pieces").empty()) {
        const std::string head = Head(11);
        Write(ecb, head.substr(0, 20)) && Write(ecb, head.substr(20)) && Write(ecb, "hello ") &&
            Write(ecb, "world");
        return true;
    }
    if (!QueryValue(q, "late").empty()) {
        Write(ecb, Head(0)) && Write(ecb, "late body");
        return true;
    }
    if (!QueryValue(q, "over").empty()) {
        const bool first = Write(ecb, Head(5) + "hello");
        const bool second = Write(ecb, "more");
        Report(std::string("over ") + (first ? "1" : "0") + (second ? "1" : "0"));
        return true;
    }
    return false;
}

}  // namespace

VIRN_EXTENSION_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* info) {
    info->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
    std::memset(info->lpszExtensionDesc, 0, sizeof info->lpszExtensionDesc);
    std::strcpy(info->lpszExtensionDesc, "host probe");
    return TRUE;
}

VIRN_EXTENSION_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    ++calls;
    const char* q = ecb->lpszQueryString;
    if (const std::string ms = QueryValue(q, "sleep"); !ms.empty()) {
        Report("busy");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
    }
    if (const std::string name = QueryValue(q, "var"); !name.empty()) {
        std::string value;
        Answer(ecb, Variable(ecb, name, value) ? value : "<none>");
    } else if (const std::string sized = QueryValue(q, "size"); !sized.empty()) {
        Answer(ecb, SizeReport(ecb, sized));
    } else if (!QueryValue(q, "body").empty()) {
        Answer(ecb, BodyReport(ecb));
    } else if (const std::string fds = QueryValue(q, "fds"); !fds.empty()) {
        Answer(ecb, HoldDescriptors(std::atoi(fds.c_str())));
    } else if (!QueryValue(q, "pid").empty()) {
        Answer(ecb, std::to_string(::getpid()));
    } else if (!QueryValue(q, "version").empty()) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", ecb->dwVersion);
        Answer(ecb, text);
    } else if (ShapedAnswer(ecb, q)) {
    } else if (!QueryValue(q, "plain").empty()) {
        static const char bare[] = "VIRN Callback not registered!";
        DWORD n = sizeof bare - 1;
        ecb->dwHttpStatusCode = 200;
        ecb->WriteClient(ecb->ConnID, const_cast<char*>(bare), &n, HSE_IO_SYNC);
    } else if (const std::string status = QueryValue(q, "status"); !status.empty()) {
        ecb->dwHttpStatusCode = static_cast<DWORD>(std::atoi(status.c_str()));
        DWORD n = 0;
        ecb->WriteClient(ecb->ConnID, nullptr, &n, HSE_IO_SYNC);
    } else {
        Answer(ecb, "probe");
    }
    return HSE_STATUS_SUCCESS;
}

VIRN_EXTENSION_EXPORT BOOL GetExtensionMetrics(LPSTR buffer, LPDWORD size) {
    const std::string text = "probe_calls counter " + std::to_string(calls.load()) +
                             "\nsessions_live gauge 3\nnot a metric line\n";
    if (*size < text.size() + 1) {
        *size = static_cast<DWORD>(text.size() + 1);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size() + 1);
    return TRUE;
}

VIRN_EXTENSION_EXPORT BOOL TerminateExtension(DWORD flags) {
    Report("terminated " + std::to_string(flags));
    return TRUE;
}
