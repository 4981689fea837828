#include "framework/request/VIRN_Utils.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "platform/rtl/CodePage.h"

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement) {
    if (find.empty()) return text;
    size_t hit = text.find(find);
    if (hit == std::string::npos) return text;
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (; hit != std::string::npos; hit = text.find(find, from)) {
        result.append(text, from, hit - from);
        result += replacement;
        from = hit + find.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

namespace {

// A replacement text for each byte, or none.
using TReplacements = std::array<const char*, 256>;

constexpr TReplacements MakeReplacements(std::initializer_list<std::pair<char, const char*>> pairs) {
    TReplacements table{};
    for (const auto& [c, text] : pairs) table[static_cast<unsigned char>(c)] = text;
    return table;
}

constexpr TReplacements kHtmlReplacements =
    MakeReplacements({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'[', "&#91;"}});
// Bytes that would end an unquoted attribute value or open markup; "&" and "=" stay (see
// THtmlWriter).
constexpr TReplacements kUnquotedReplacements = MakeReplacements({{' ', "&#32;"},
                                                                  {'\t', "&#9;"},
                                                                  {'\n', "&#10;"},
                                                                  {'\f', "&#12;"},
                                                                  {'\r', "&#13;"},
                                                                  {'"', "&quot;"},
                                                                  {'\'', "&#39;"},
                                                                  {'`', "&#96;"},
                                                                  {'<', "&lt;"},
                                                                  {'>', "&gt;"},
                                                                  {'[', "&#91;"}});
// A script string inside an unquoted attribute, after the script escapes: the HTML references and
// the white space that would end the attribute (the script escapes took CR and LF already).
constexpr TReplacements kUnquotedScriptReplacements = MakeReplacements({{'&', "&amp;"},
                                                                        {'<', "&lt;"},
                                                                        {'>', "&gt;"},
                                                                        {'"', "&quot;"},
                                                                        {'[', "&#91;"},
                                                                        {' ', "&#32;"},
                                                                        {'\t', "&#9;"},
                                                                        {'\f', "&#12;"}});
constexpr TReplacements kJsStringReplacements = MakeReplacements({{'\\', "\\\\"},
                                                                  {'"', "\\\""},
                                                                  {'\'', "\\'"},
                                                                  {'\r', "\\r"},
                                                                  {'\n', "\\n"},
                                                                  {'<', "\\x3C"},
                                                                  {'[', "\\x5B"}});

// Replaces each single-byte character that has a replacement; the byte after a lead byte of
// the module's code page belongs to its character and is never replaced. Trail bytes are 0x40 and
// above: a browser reads a lower byte after a lead byte as a character of its own (a quote, "<"), so
// such a byte is escaped, and the lead byte, which has no character to belong to, is written as "?"
// lest it swallow what follows (the backslash of an escape, the closing quote). Every control and
// grid cell passes its texts through here, so a byte is looked up in a table, not compared.
void AppendEscapedBytes(std::string& out, std::string_view text, const TReplacements& replacements) {
    // Most texts (names, ids, plain values) need nothing: they are found so and appended whole.
    size_t first = 0;
    while (first < text.size()) {
        const auto c = static_cast<unsigned char>(text[first]);
        if (replacements[c] || c >= 0x81) break;
        ++first;
    }
    if (first == text.size()) {
        out.append(text);
        return;
    }
    // Whether the code page has lead bytes is asked at the first byte that could be one: most
    // texts have none.
    int doubleByte = -1;
    out.reserve(out.size() + text.size() + text.size() / 8);
    size_t kept = 0;  // start of the bytes read but not yet written: they are written as runs
    for (size_t i = first; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* replacement = replacements[c];
        if (!replacement) {
            if (!IsLeadByte(c, true)) continue;  // no lead byte in any code page
            if (doubleByte < 0) doubleByte = IsModuleLeadByte(0x81) ? 1 : 0;
            if (!doubleByte) continue;
            if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x40) {
                ++i;
                continue;
            }
            replacement = "?";
        }
        out.append(text.data() + kept, i - kept);
        out += replacement;
        kept = i + 1;
    }
    out.append(text.data() + kept, text.size() - kept);
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
    std::string result;
    AppendHtmlEscaped(result, text);
    return result;
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
    // One pass gives the same text as replacing "&" first and then the others.
    AppendEscapedBytes(out, text, kHtmlReplacements);
}

void AppendUnquotedEscaped(std::string& out, std::string_view text) {
    AppendEscapedBytes(out, text, kUnquotedReplacements);
}

void AppendUnquotedScriptEscaped(std::string& out, std::string_view text) {
    std::string script;
    AppendEscapedBytes(script, text, kJsStringReplacements);
    AppendEscapedBytes(out, script, kUnquotedScriptReplacements);
}

std::string JsStringEscape(const std::string& text) {
    std::string result;
    AppendEscapedBytes(result, text, kJsStringReplacements);
    return result;
}

std::string SeparatorEscape(const std::string& text) {
    return ReplaceAll(ReplaceAll(text, ";", "&#59;"), ":", "&#58;");
}

std::string PostedValueUnescape(const std::string& text) {
    // Order matters: each pass works on the previous one's result.
    static const char* const kPasses[][2] = {
        {"&lt;", "<"},  {"&gt;", ">"},  {"&quot;", "\""}, {"&amp;", "&"}, {"&#58;", ":"},
        {"&#59;", ";"}, {"$#105", "_"}, {"%3A", ":"},     {"%3B", ";"},   {"%5F", "_"},
    };
    std::string result = text;
    for (const auto& pass : kPasses) result = ReplaceAll(result, pass[0], pass[1]);
    return result;
}

void AppendColorToHtml(std::string& out, TColor color, std::string_view quote) {
    // Every control writes its colours on every page: hex digits by table, not through printf.
    static const char kHex[] = "0123456789ABCDEF";
    const auto rgb = static_cast<unsigned>(ColorToRGB(color));
    out += quote;
    out += '#';
    for (const unsigned shift : {0u, 8u, 16u}) {  // red, green, blue
        out += kHex[(rgb >> (shift + 4)) & 0xF];
        out += kHex[(rgb >> shift) & 0xF];
    }
    out += quote;
}

std::string ColorToHtml(TColor color, const std::string& quote) {
    std::string out;
    out.reserve(2 * quote.size() + 7);
    AppendColorToHtml(out, color, quote);
    return out;
}

std::string SizeAttribute(const std::string& name, int size) {
    if (size == 0) return std::string();
    const std::string amount = std::to_string(std::abs(static_cast<long long>(size)));
    return " " + name + "=" + amount + (size > 0 ? "%" : "");
}

std::string SizeStyle(const std::string& name, int size) {
    if (size == 0) return std::string();
    const std::string amount = std::to_string(std::abs(static_cast<long long>(size)));
    return " " + name + ": " + amount + (size > 0 ? "%;" : ";");
}
