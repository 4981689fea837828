// Diagnostics of the host on stderr: start-up notes, limit hits and the optional access log.
// Every entry is written with one write() so that lines from concurrent workers never interleave.
// Request data in a line is limited to method and path; query strings and headers never appear.
#pragma once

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

}  // namespace virnhost
