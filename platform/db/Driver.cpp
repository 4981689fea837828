/*
 * Chooses a driver from the connection string and converts between the program's values and the
 * text that databases read and write. Opening begins with the provider name, which decides between
 * OpenSqlite and OpenPostgres. The PostgreSQL driver, for one, sends SQL through ToUtf8 and
 * parameters through ParameterText, then reads results back through FromUtf8 and ParseIsoDateTime.
 * Its failures leave through RaiseDatabaseError, in the caller's code page. Nothing here changes
 * state kept between calls.
 */
#include "platform/db/Driver.h"

#include <charconv>
#include <cstdio>

#include "platform/db/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

using namespace virn_db_detail;

TProviderKind ProviderOf(const TConnectionString& cs) {
    // Trimmed and compared without regard to case, so " sqlite " is accepted; a blank name gets
    // its own message below.
    const std::string provider = Trim(cs.Value("Provider"));
    if (SameText(provider, "SQLite")) return TProviderKind::SQLite;
    if (SameText(provider, "PostgreSQL")) return TProviderKind::PostgreSQL;
    if (provider.empty()) throw EDatabaseError("The connection string names no Provider");
    throw EDatabaseError("Provider '" + provider + "' is not supported (SQLite or PostgreSQL)");
}

std::unique_ptr<DriverConnection> OpenDriverConnection(const TConnectionString& cs, bool create) {
    switch (ProviderOf(cs)) {
        case TProviderKind::SQLite:
            return OpenSqlite(cs, create);
        case TProviderKind::PostgreSQL:
            // `create` has no effect here; it matters to SQLite only.
            return OpenPostgres(cs);
    }
    throw EDatabaseError("Unknown provider");
}

// The fallback stands in only for an absent key: one that is present but blank raises.
int virn_db_detail::TimeoutSetting(const TConnectionString& cs, const char* key, int fallback) {
    if (!cs.Has(key)) return fallback;
    const std::string text = Trim(cs.Value(key));
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "30s" fails on `end`; a number
    // too large for int fails on `ec`.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw EDatabaseError(std::string("The connection string's ") + key + " '" + text +
                             "' is not a whole number of 0 or more");
    return value;
}

std::string Placeholder(TProviderKind provider, int n) {
    return (provider == TProviderKind::SQLite ? "?" : "$") + std::to_string(n + 1);
}

std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace virn_db_detail {

std::string ToUtf8(const std::string& text, const std::string& codePage) {
    // An empty code page means the text is UTF-8 already and passes unchanged.
    return codePage.empty() ? text : CodePageToUtf8(text, codePage);
}

std::string FromUtf8(const std::string& text, const std::string& codePage) {
    return codePage.empty() ? text : Utf8ToCodePage(text, codePage);
}

void RaiseDatabaseError(const std::string& utf8Message, const std::string& codePage) {
    std::string message = utf8Message;
    // libpq ends its messages with a line break, which would otherwise end up in the exception
    // text.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    throw EDatabaseError(FromUtf8(message, codePage));
}

std::string ParameterText(const Variant& value, const std::string& codePage) {
    switch (value.Kind()) {
        // Null and an empty string give the same text, so a caller has to test IsNull itself, as
        // the PostgreSQL driver does to send a null pointer.
        case varNull:
            return {};
        case varInteger:
            return std::to_string(value.AsInteger());
        case varDouble: {
            char buf[64];
            auto result = std::to_chars(buf, buf + sizeof buf, value.AsFloat());
            // to_chars writes no terminating zero, so the text is built from its end pointer.
            return std::string(buf, result.ptr);
        }
        case varBoolean:
            return value.AsBoolean() ? "true" : "false";
        case varDate: {
            static const TFormatSettings iso;  // ":" between the time's parts, whatever the module uses
            return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value.AsDateTime(), iso);
        }
        case varString:
            return ToUtf8(value.AsString(), codePage);
    }
    return {};
}

namespace {

// Reads exactly `count` digits, with no sign or blank allowed. After a false return `out` may hold
// part of the number.
bool Digits(const std::string& s, size_t pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

bool ParseIsoDateTime(const std::string& text, TDateTime& value) {
    int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
    // The length test must come before text[4] and text[7] are read.
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day))
        return false;
    size_t i = 10;
    // A "+" after the separator begins a zone, not a time, so the value stays a plain date.
    if (i < text.size() && (text[i] == ' ' || text[i] == 'T') && i + 1 < text.size() && text[i + 1] != '+') {
        if (!Digits(text, i + 1, 2, hour) || i + 3 >= text.size() || text[i + 3] != ':' ||
            !Digits(text, i + 4, 2, minute))
            return false;
        // Skips the separator and "hh:nn", from index 10 to 16.
        i += 6;
        if (i < text.size() && text[i] == ':') {
            if (!Digits(text, i + 1, 2, second)) return false;
            i += 3;
            if (i < text.size() && text[i] == '.') {
                // ".5" gives 500 ms. ".123456" gives 123: the scale reaches 0 after three digits,
                // so further ones are cut off, not rounded.
                int scale = 100;
                for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                    ms += (text[i] - '0') * scale;
                    scale /= 10;
                }
            }
        }
    }
    try {
        TDateTime date = EncodeDate(year, month, day);
        TDateTime time = EncodeTime(hour, minute, second, ms);
        // Before day 0 (1899-12-30) the fraction still counts the time forward, away from zero:
        // day -1 at 06:00 is -1.25, not -0.75.
        value = date >= 0 ? date + time : date - time;
    } catch (const EConvertError&) {
        return false;
    }
    // What follows is left unread, so "2024-05-01 10:00:00+02" gives 10:00, not shifted by the
    // zone.
    return true;
}

ColumnInfo DeclaredColumn(const std::string& name, const std::string& declaredType) {
    ColumnInfo info{name, ftString, 0, {}};
    const std::string t = UpperCase(declaredType);
    auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
    // "(n)" or "(p,s)" after the type name.
    int first = 0, second = -1;
    // "(10,2)" sets both numbers; "(10)" leaves `second` at -1, so NUMERIC(10) becomes float while
    // NUMERIC(10,2) becomes currency.
    if (size_t open = t.find('('); open != std::string::npos) {
        std::sscanf(t.c_str() + open, "(%d,%d", &first, &second);
    }
    // Parts of the name are matched and the first hit wins, so BIGINT and SMALLINT are both
    // integers. With no hit the column stays text of size 0.
    if (has("INT"))
        info.DataType = ftInteger;
    else if (has("BOOL") || t == "BIT")
        info.DataType = ftBoolean;
    else if (has("DATE") || has("TIME"))
        info.DataType = ftDateTime;
    else if (has("CHAR") || has("TEXT") || has("CLOB"))
        info.Size = first;
    else if (has("REAL") || has("FLOA") || has("DOUB"))
        info.DataType = ftFloat;
    else if (has("MONEY") || has("CURRENCY"))
        info.DataType = ftCurrency;
    else if (has("NUMERIC") || has("DECIMAL"))
        info.DataType = second == 2 ? ftCurrency : ftFloat;
    return info;
}

}  // namespace virn_db_detail
