// Diagnostics of the host on stderr: start-up notes, limit hits and the optional access log.
// Every entry is written with one write() so that lines from concurrent workers never interleave.
// Request data in a line is limited to method and path; query strings and headers never appear.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace virnhost {

// Writes "virn-host: " + text + "\n" to stderr in one piece.
void LogLine(std::string_view text);

// The printable form of a request path or method for a log line: control bytes and bytes above 126
// become "%XX", so that a hostile target cannot forge log lines.
std::string LogSafe(std::string_view text);

// One access-log line: address, method, path, status, bytes sent, milliseconds.
void LogAccess(std::string_view remote, std::string_view method, std::string_view path, unsigned status,
               unsigned long long bytes, double milliseconds);

// A condition that may recur thousands of times a second (descriptors exhausted, connections over
// the limit) is logged at most once per interval, with the number of times it happened meanwhile, so
// that the log stays readable and writing it costs nothing under a flood. Safe from any thread.
//
//   static ThrottledLog acceptFailed(std::chrono::seconds(10));
//   acceptFailed.Note("accept failed: " + ec.message());
class ThrottledLog {
  public:
    explicit ThrottledLog(std::chrono::steady_clock::duration interval) : interval_(interval) {}
    // Logs text now when the interval since the last line has passed, else only counts it.
    void Note(std::string_view text);

  private:
    const std::chrono::steady_clock::duration interval_;
    std::mutex lock_;
    std::chrono::steady_clock::time_point last_{};  // when the last line was written
    unsigned long long unlogged_ = 0;               // occurrences since then
};

}  // namespace virnhost
