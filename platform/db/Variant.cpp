/*
 * Each conversion switches on Kind(), which is the index of the alternative held in value_, so the
 * enumerators and the variant's alternatives must keep the same order. Null gives zero or false,
 * numbers convert directly, and strings go through the platform's parsers. AsString and
 * AppendString share AppendNonString for the kinds that need formatting.
 */
#include "platform/db/Variant.h"

#include <cmath>

#include "platform/rtl/SysUtils.h"

// The kind is part of equality: Date(1.5) differs from Variant(1.5), though AsFloat gives 1.5 for
// both.
Variant Variant::Date(TDateTime value) {
    Variant v;
    v.value_ = DateValue{value};
    return v;
}

std::int64_t Variant::AsInteger() const {
    switch (Kind()) {
        case varNull:
            return 0;
        case varInteger:
            return std::get<std::int64_t>(value_);
        case varDouble:
            // Rounds to nearest, by default with halves to even: 2.5 gives 2 and 3.5 gives 4.
            return static_cast<std::int64_t>(std::llrint(std::get<double>(value_)));
        case varBoolean:
            return std::get<bool>(value_) ? 1 : 0;
        case varDate:
            // The cast cuts off the time of day: 45000.75 gives 45000.
            return static_cast<std::int64_t>(std::get<DateValue>(value_).days);
        case varString:
            return StrToInt64(std::get<std::string>(value_));
    }
    return 0;
}

double Variant::AsFloat() const {
    switch (Kind()) {
        case varNull:
            return 0;
        case varInteger:
            return static_cast<double>(std::get<std::int64_t>(value_));
        case varDouble:
            return std::get<double>(value_);
        case varBoolean:
            return std::get<bool>(value_) ? 1 : 0;
        case varDate:
            return std::get<DateValue>(value_).days;
        case varString:
            return StrToFloat(std::get<std::string>(value_));
    }
    return 0;
}

bool Variant::AsBoolean() const {
    switch (Kind()) {
        case varNull:
            return false;
        case varBoolean:
            return std::get<bool>(value_);
        case varString: {
            // Blanks around the word are ignored, but the error below quotes the text as held.
            const std::string text = Trim(std::get<std::string>(value_));
            if (SameText(text, "True") || text == "1") return true;
            if (SameText(text, "False") || text == "0") return false;
            throw EConvertError("'" + std::get<std::string>(value_) + "' is not a valid boolean value");
        }
        default:
            // Any nonzero number is true, so 0.25 is true here although AsInteger rounds it to 0.
            return AsFloat() != 0;
    }
}

TDateTime Variant::AsDateTime() const {
    switch (Kind()) {
        case varNull:
            return 0;
        case varString:
            return StrToDateTime(std::get<std::string>(value_));
        default:
            // Numbers are read as day counts, so integer 2 and Date(2) give the same moment.
            return AsFloat();
    }
}

std::string Variant::AsString() const {
    // Strings are copied straight out; other kinds are built through AppendString, so both calls
    // give the same text.
    if (Kind() == varString) return std::get<std::string>(value_);
    std::string text;
    AppendString(text);
    return text;
}

void Variant::AppendNonString(std::string& out) const {
    switch (Kind()) {
        case varNull:
        case varString:  // AppendString wrote it
            return;
        case varInteger:
            return AppendInt(out, std::get<std::int64_t>(value_));
        case varDouble:
            return AppendFloat(out, std::get<double>(value_), FormatSettings());
        case varBoolean:
            out += BooleanText(std::get<bool>(value_));
            return;
        case varDate:
            return AppendDateTime(out, std::get<DateValue>(value_).days, FormatSettings());
    }
}
