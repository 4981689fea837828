#include "framework/request/VIRN_Utils.h"

#include <cstdio>
#include <cstdlib>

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

std::string HtmlEscape(const std::string& text) {
    // One pass gives the same text as replacing "&" first and then "<", ">" and the quote.
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            default: result += c;
        }
    }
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

std::string ColorToHtml(TColor color, const std::string& quote) {
    const auto rgb = static_cast<unsigned>(ColorToRGB(color));
    char digits[8];
    std::snprintf(digits, sizeof digits, "#%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return quote + digits + quote;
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
