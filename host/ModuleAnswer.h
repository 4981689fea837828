// Reading a module's answer text. A module writes a complete answer ("HTTP/1.0 200 OK\r\n", header
// lines, an empty line, the body); the host re-sends it as HTTP/1.1 and so keeps only the header
// lines that describe the content: the "Content:" pseudo-header, Content-Length (the host sets the
// real one), Date (the host sets it) and the connection-level headers are dropped. Any other text
// is a plain body.
//
//   ModuleAnswer answer;
//   ParseModuleAnswer(text, ecb.dwHttpStatusCode, answer);   // views into text
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/isapi/httpext.h"

namespace virnhost {

struct ModuleAnswer {
    unsigned status = 200;
    std::string_view reason;                                             // may be empty
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // kept header lines, in order
    std::string_view body;
    bool plainText = false;  // the text had no status line: send it as text/plain
    bool headEnded = false;  // the header lines ended at an empty line (not at the end of the text)
    std::optional<std::uint64_t> announcedLength;  // the module's one Content-Length, when a number
    bool invalid = false;  // the module gave a status no client can take; status is then 500
};

// Splits text (what the module wrote) into answer. An empty text answers statusCode with no body,
// a text without a status line is a body answered with statusCode (200 when that is not a valid
// status). Valid statuses are 200 to 599.
void ParseModuleAnswer(std::string_view text, DWORD statusCode, ModuleAnswer& answer);

}  // namespace virnhost
