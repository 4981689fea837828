// A small variant: the value of one field or parameter. It holds nothing (null), an integer, a
// double, a string (bytes in the module's code page), a Boolean or a date-time.
//
//   Variant v = 42;            v.AsString() == "42"
//   Variant d = Variant::Date(EncodeDate(2024, 1, 31));
//   Variant n;                 n.IsNull() == true
//
// Conversions follow the platform's field rules: null reads as 0, "" or false; a text that is not
// a number raises EConvertError with the platform's message ("'x' is not a valid integer value").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/rtl/DateUtils.h"

enum TVariantKind { varNull, varInteger, varDouble, varString, varBoolean, varDate };

class Variant {
  public:
    Variant() = default;
    Variant(int v) : value_(std::int64_t{v}) {}
    Variant(long v) : value_(std::int64_t{v}) {}
    Variant(long long v) : value_(std::int64_t{v}) {}
    Variant(double v) : value_(v) {}
    Variant(bool v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}
    // A date-time; TDateTime is a double, so it needs its own way in.
    static Variant Date(TDateTime value);

    TVariantKind Kind() const { return static_cast<TVariantKind>(value_.index()); }
    bool IsNull() const { return value_.index() == 0; }

    std::int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // Integers in decimal, doubles as FloatToStr writes them, Booleans "True"/"False", dates
    // through the module's short date and long time formats (the time left out at midnight).
    std::string AsString() const;
    // The text AsString gives a Boolean.
    static std::string_view BooleanText(bool value) { return value ? "True" : "False"; }
    // Appends AsString's text.
    void AppendString(std::string& out) const {
        if (const auto* text = std::get_if<std::string>(&value_))
            out += *text;
        else
            AppendNonString(out);
    }

    // The value of its own kind, read as it is held: only for a value of that kind.
    const std::string& StringValue() const { return *std::get_if<std::string>(&value_); }
    std::int64_t IntegerValue() const { return *std::get_if<std::int64_t>(&value_); }
    bool BooleanValue() const { return *std::get_if<bool>(&value_); }
    TDateTime DateTimeValue() const { return std::get_if<DateValue>(&value_)->days; }

    // Same kind and same value; null equals only null.
    bool operator==(const Variant& other) const = default;

  private:
    // AppendString of every kind but a string.
    void AppendNonString(std::string& out) const;

    struct DateValue {
        double days;
        bool operator==(const DateValue&) const = default;
    };
    std::variant<std::monostate, std::int64_t, double, std::string, bool, DateValue> value_;
};
