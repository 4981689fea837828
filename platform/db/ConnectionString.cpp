#include "platform/db/ConnectionString.h"

#include "platform/rtl/SysUtils.h"

namespace {

// A value needs quotes when it holds a separator, a quote or outer blanks.
std::string QuoteIfNeeded(const std::string& value) {
    // The test for empty comes first because front() and back() need at least one character.
    bool needs = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    needs = needs || value.find_first_of(";\"'") != std::string::npos;
    if (!needs) return value;
    std::string out = "\"";
    // Inner double quotes are doubled, as the parser expects: a"b is written as "a""b".
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

TConnectionString::TConnectionString(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t eq = text.find_first_of("=;", i);
        if (eq == std::string::npos || text[eq] == ';') {
            // A piece without "=" carries no setting; skip it.
            i = eq == std::string::npos ? n : eq + 1;
            continue;
        }
        std::string key = Trim(text.substr(i, eq - i));
        // Blanks before the value are passed over, so that a quote after them still counts as an
        // opening quote.
        i = eq + 1;
        while (i < n && IsBlank(text[i]) && text[i] != ';') ++i;
        std::string value;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Text between the closing quote and the next ";" is dropped. A quote that is never
            // closed takes the rest of the text as its value.
            size_t semi = text.find(';', i);
            i = semi == std::string::npos ? n : semi + 1;
        } else {
            size_t semi = text.find(';', i);
            size_t end = semi == std::string::npos ? n : semi;
            value = Trim(text.substr(i, end - i));
            i = semi == std::string::npos ? n : semi + 1;
        }
        // A piece such as "=x" has no key and is dropped.
        if (!key.empty()) SetValue(key, value);
    }
}

std::string TConnectionString::Value(const std::string& key) const {
    for (const auto& [k, v] : pairs_)
        if (SameText(k, key)) return v;
    return {};
}

bool TConnectionString::Has(const std::string& key) const {
    for (const auto& p : pairs_)
        if (SameText(p.first, key)) return true;
    return false;
}

// Presence decides, not content: a listed key with an empty value still wins over a later alias.
std::string TConnectionString::ValueOf(std::initializer_list<const char*> keys) const {
    for (const char* key : keys)
        if (Has(key)) return Value(key);
    return {};
}

void TConnectionString::SetValue(const std::string& key, const std::string& value) {
    for (auto& p : pairs_)
        if (SameText(p.first, key)) {
            // Only the value changes; the key keeps its first spelling and place.
            p.second = value;
            return;
        }
    pairs_.emplace_back(key, value);
}

std::string TConnectionString::Text() const {
    std::string out;
    for (const auto& [k, v] : pairs_) out += k + "=" + QuoteIfNeeded(v) + ";";
    return out;
}

std::string TConnectionString::Masked() const {
    std::string out;
    for (const auto& [k, v] : pairs_)
        out += k + "=" + (IsPasswordKey(k) ? std::string("***") : QuoteIfNeeded(v)) + ";";
    return out;
}

bool TConnectionString::IsPasswordKey(const std::string& key) {
    const std::string lower = LowerCase(Trim(key));
    const std::string suffix = "password";
    return lower == "pwd" || (lower.size() >= suffix.size() &&
                              lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0);
}
