#include "host/ModuleAnswer.h"

#include <charconv>

#include "host/HostText.h"

namespace virnhost {

namespace {

bool ValidStatus(unsigned status) {
    return status >= 200 && status <= 599;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the next line off text; the line ends at LF, a CR before it is not part of the line.
// False when text has no LF left (the rest is then not a complete line).
bool NextLine(std::string_view& text, std::string_view& line) {
    const auto lf = text.find('\n');
    if (lf == std::string_view::npos) return false;
    line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.remove_prefix(lf + 1);
    return true;
}

// "HTTP/d.d NNN reason"
bool ParseStatusLine(std::string_view line, unsigned& status, std::string_view& reason) {
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !IsDigit(line[5]) || line[6] != '.' ||
        !IsDigit(line[7]) || line[8] != ' ')
        return false;
    const char* first = line.data() + 9;
    const auto [end, ec] = std::from_chars(first, first + 3, status);
    if (ec != std::errc() || end != first + 3) return false;
    if (line.size() > 12 && line[12] != ' ') return false;
    reason = line.size() > 13 ? TrimBlanks(line.substr(13)) : std::string_view();
    return true;
}

bool DroppedHeader(std::string_view name) {
    // Date is the host's to set, like the framing headers.
    static const std::string_view dropped[] = {"Content",    "Content-Length", "Transfer-Encoding",
                                               "Connection", "Keep-Alive",     "Date"};
    for (const auto d : dropped)
        if (iequals(name, d)) return true;
    return false;
}

// Empties answer but keeps the capacity of its header list for the next request.
void Reset(ModuleAnswer& answer) {
    answer.status = 200;
    answer.reason = {};
    answer.headers.clear();
    answer.body = {};
    answer.plainText = false;
    answer.headEnded = false;
    answer.announcedLength.reset();
    answer.invalid = false;
}

// A Content-Length value of digits only; anything else announces nothing.
std::optional<std::uint64_t> LengthValue(std::string_view value) {
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // An empty text, a sign or a blank is no number to from_chars.
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

}  // namespace

void ParseModuleAnswer(std::string_view text, DWORD statusCode, ModuleAnswer& answer) {
    Reset(answer);
    std::string_view rest = text;
    std::string_view line;
    unsigned status = 0;
    if (!text.empty() && NextLine(rest, line) && ParseStatusLine(line, status, answer.reason)) {
        // Header lines run to the empty line, or to the end of the text when the module left it out.
        bool lengthSeen = false;
        while (true) {
            const bool whole = NextLine(rest, line);
            if (!whole) {
                line = rest;
                rest = {};
            }
            if (line.empty()) {
                answer.headEnded = whole;
                break;
            }
            const auto colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0)
                continue;  // not a header line; nothing a client could use
            const std::string_view name = TrimBlanks(line.substr(0, colon));
            if (iequals(name, "Content-Length")) {
                // Two of them announce no one length.
                answer.announcedLength =
                    lengthSeen ? std::nullopt : LengthValue(TrimBlanks(line.substr(colon + 1)));
                lengthSeen = true;
            }
            if (!DroppedHeader(name)) answer.headers.emplace_back(name, TrimBlanks(line.substr(colon + 1)));
        }
        answer.body = rest;
    } else {
        status = statusCode;
        answer.body = text;
        answer.plainText = !text.empty();
        if (answer.plainText && !ValidStatus(status)) status = 200;
    }
    answer.status = status;
    if (!ValidStatus(status)) {
        Reset(answer);
        answer.status = 500;
        answer.invalid = true;
    }
}

}  // namespace virnhost
