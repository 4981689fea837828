/*
 * Builds each log entry as one complete string and hands it to WriteAll, which writes it to
 * stderr. LogAccess passes method and path through LogSafe first. ThrottledLog decides under its
 * lock whether a note is due, then writes through LogLine after releasing it, so a slow stderr
 * does not hold up threads that only count.
 */
#include "host/HostLog.h"

#include <unistd.h>

#include <cstdio>

namespace virnhost {

namespace {

void WriteAll(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;  // stderr gone: diagnostics are best effort
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void LogLine(std::string_view text) {
    std::string line;
    // 12 is the 11 characters of the prefix plus the newline.
    line.reserve(text.size() + 12);
    line.append("virn-host: ").append(text).push_back('\n');
    WriteAll(line);
}

std::string LogSafe(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Space is escaped too, which keeps the fields separable: "/a b" becomes "/a%20b".
        if (b <= 32 || b >= 127) {
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void LogAccess(std::string_view remote, std::string_view method, std::string_view path, unsigned status,
               unsigned long long bytes, double milliseconds) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %u %llu %.3f\n", status, bytes, milliseconds);
    std::string line;
    line.append(remote).push_back(' ');
    line.append(LogSafe(method)).push_back(' ');
    line.append(LogSafe(path)).append(numbers);
    WriteAll(line);
}

void ThrottledLog::Note(std::string_view text) {
    const auto now = std::chrono::steady_clock::now();
    unsigned long long since = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A default last_ means nothing was logged yet, so the first note goes out at once. With a
        // 10 s interval and notes at 0, 3, 7 and 12 s, the middle two are counted and the last
        // adds "(and 2 more since the last note)".
        if (last_ != std::chrono::steady_clock::time_point{} && now - last_ < interval_) {
            ++unlogged_;
            return;
        }
        last_ = now;
        since = unlogged_;
        unlogged_ = 0;
    }
    std::string line(text);
    if (since > 0) line.append(" (and ").append(std::to_string(since)).append(" more since the last note)");
    LogLine(line);
}

}  // namespace virnhost
