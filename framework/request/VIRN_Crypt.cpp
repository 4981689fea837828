/*
 * Turns Base64 text into bytes, four characters to three, by mapping each character to six bits
 * and joining them; bad input ends the loop with the bytes gathered so far.
 */
#include "framework/request/VIRN_Crypt.h"

namespace {

// The six-bit value of a Base64 character, -1 outside the alphabet.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Decode(const std::string& text) {
    std::string result;
    result.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        const int a = Sextet(text[i]);
        const int b = Sextet(text[i + 1]);
        if (a < 0 || b < 0) break;
        const bool thirdPad = text[i + 2] == '=';
        const bool fourthPad = text[i + 3] == '=';
        const int c = Sextet(text[i + 2]);
        const int d = Sextet(text[i + 3]);
        // Sextet gives -1 for "=" too, so the pad flags separate padding from a bad character,
        // which drops its whole group.
        if ((!thirdPad && c < 0) || (!fourthPad && d < 0)) break;
        // "dXNl" has the values 29, 23, 13, 37 and yields 117, 115, 101, which is "use".
        result += static_cast<char>((a << 2) | (b >> 4));
        if (thirdPad) break;
        result += static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
        if (fourthPad) break;
        result += static_cast<char>(((c & 0x03) << 6) | d);
    }
    return result;
}
