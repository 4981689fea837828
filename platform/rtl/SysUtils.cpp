#include "platform/rtl/SysUtils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"

namespace fs = std::filesystem;

namespace {

// ---- decimal digits of a double ----------------------------------------------------------------

// A finite double as decimal digits: value = d1.d2d3... x 10^exponent. Zero is "0" with exponent 0.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool IsZero() const { return digits.empty() || digits == "0"; }
};

// The double to 17 significant digits, which identify it exactly; the platform rounds from such a
// decimal expansion, half away from zero.
Decimal ToDecimal(double value) {
    Decimal d;
    d.negative = std::signbit(value);
    // to_chars gives the exact expansion printf's "%.16e" gives, many times faster.
    char buffer[40];
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 16)
            .ptr;
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    size_t e = text.find('e');
    d.digits.reserve(17);
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), end, d.exponent);
    if (value == 0) d.digits = "0", d.exponent = 0;
    return d;
}

// Keeps the first `keep` digits (keep may be 0 or negative), rounding half away from zero.
void RoundDigits(Decimal& d, int keep) {
    if (keep >= static_cast<int>(d.digits.size())) return;
    if (keep < 0) {
        d.digits = "0", d.exponent = 0;
        return;
    }
    bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    for (int i = keep - 1; up && i >= 0; --i) {
        char& c = d.digits[static_cast<size_t>(i)];
        if (c == '9') {
            c = '0';
        } else {
            ++c;
            up = false;
        }
    }
    if (up) {
        d.digits.insert(d.digits.begin(), '1');
        d.exponent += 1;
    }
    if (d.digits.empty()) d.digits = "0", d.exponent = 0;
}

void StripTrailingZeros(Decimal& d) {
    size_t last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) {
        d.digits = "0", d.exponent = 0;
    } else {
        d.digits.resize(last + 1);
    }
}

char DigitAt(const Decimal& d, int position) {
    return position >= 0 && position < static_cast<int>(d.digits.size())
               ? d.digits[static_cast<size_t>(position)]
               : '0';
}

std::string WithThousands(const std::string& whole, char separator) {
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += separator;
        out += whole[i];
    }
    return out;
}

const char* NonFiniteText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Fixed notation with `decimals` digits after the separator; thousands grouped when separator != 0.
std::string FixedText(double value, int decimals, const TFormatSettings& fs, char thousands) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    Decimal d = ToDecimal(value);
    RoundDigits(d, d.exponent + 1 + decimals);
    std::string whole;
    for (int i = 0; i <= d.exponent; ++i) whole += DigitAt(d, i);
    if (whole.empty()) whole = "0";
    if (thousands) whole = WithThousands(whole, thousands);
    std::string out = d.negative && !d.IsZero() ? "-" + whole : whole;
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        for (int i = 1; i <= decimals; ++i) out += DigitAt(d, d.exponent + i);
    }
    return out;
}

std::string ExponentDigits(int exponent, int minDigits, bool plusSign) {
    std::string digits = std::to_string(std::abs(exponent));
    while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
    if (exponent < 0) return "-" + digits;
    return plusSign ? "+" + digits : digits;
}

// Scientific notation with `precision` significant digits: "-1.2345E+003".
std::string ScientificText(double value, int precision, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    Decimal d = ToDecimal(value);
    RoundDigits(d, precision);
    std::string out = d.negative && !d.IsZero() ? "-" : "";
    out += DigitAt(d, 0);
    if (precision > 1) {
        out += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
    }
    return out + "E" + ExponentDigits(d.exponent, 3, true);
}

// Appends the number digits[0].digits[1...] x 10^exponent (digits without trailing zeros, the first
// not zero) in the layout of GeneralText: scientific when the exponent reaches the precision or
// falls below -4.
void AppendGeneralDigits(std::string& out, bool negative, std::string_view digits, int exponent,
                         int precision, const TFormatSettings& fs) {
    if (negative) out += '-';
    const int count = static_cast<int>(digits.size());
    if (exponent >= precision || exponent < -4) {
        out += digits[0];
        if (count > 1) {
            out += fs.DecimalSeparator;
            out.append(digits.substr(1));
        }
        out += 'E';
        out += ExponentDigits(exponent, 0, false);
        return;
    }
    if (exponent < 0) {
        out += '0';
        out += fs.DecimalSeparator;
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits);
        return;
    }
    out.append(digits.substr(0, static_cast<size_t>(std::min(count, exponent + 1))));
    if (count <= exponent) out.append(static_cast<size_t>(exponent + 1 - count), '0');
    if (count > exponent + 1) {
        out += fs.DecimalSeparator;
        out.append(digits.substr(static_cast<size_t>(exponent + 1)));
    }
}

// The shortest text with at most `precision` significant digits, scientific ("1E20", "1.5E-7") when
// the exponent reaches the precision or falls below -4.
std::string GeneralText(double value, int precision, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    Decimal d = ToDecimal(value);
    RoundDigits(d, precision);
    StripTrailingZeros(d);
    if (d.IsZero()) return "0";
    std::string out;
    AppendGeneralDigits(out, d.negative, d.digits, d.exponent, precision, fs);
    return out;
}

// FloatToStr's text straight from the shortest digits that read back as the value, when there are
// at most 15 of them: the 17-digit expansion the general path rounds then lies within a tenth of a
// unit of the 15th digit from those digits, so rounding it to 15 digits gives them back. Longer
// ones (0.1 + 0.2), values that are not finite and subnormal ones (whose few bits leave the short
// digits too far from the value) take the general path.
bool AppendFloatFast(std::string& out, double value, const TFormatSettings& fs) {
    if (value == 0) {
        out += '0';
        return true;
    }
    if (!std::isnormal(value)) return false;
    char buffer[32];
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific).ptr;
    char digits[17];
    int count = 0;
    const char* at = buffer;
    for (; *at != 'e'; ++at)
        if (*at != '.') digits[count++] = *at;
    if (count > 15) return false;
    int exponent = 0;
    std::from_chars(at + 1 + (at[1] == '+'), end, exponent);
    AppendGeneralDigits(out, std::signbit(value), std::string_view(digits, static_cast<size_t>(count)),
                        exponent, 15, fs);
    return true;
}

// How many decimal digits value has (one for zero).
int DecimalDigits(std::uint64_t value) {
    int count = 1;
    for (;;) {
        if (value < 10) return count;
        if (value < 100) return count + 1;
        if (value < 1000) return count + 2;
        if (value < 10000) return count + 3;
        value /= 10000;
        count += 4;
    }
}

// The last `count` decimal digits of value at at[0..count), zeros in front of a shorter number;
// returns what is left of value in front of them.
std::uint64_t WriteDigits(char* at, std::uint64_t value, int count) {
    char* digit = at + count;
    for (; count >= 2; count -= 2, value /= 100) {
        digit -= 2;
        std::memcpy(digit, kDigitPairs + 2 * (value % 100), 2);
    }
    if (count) {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return value;
}

// Format's "%.<decimals>f" for |value| < 10^(16 - decimals), from the exact binary value: the
// general path rounds the value's 17-digit expansion half away from zero, which differs from the
// value by at most a 10^16th of it, so both round alike unless value x 10^decimals lies that close
// to a half. Those values (and the rest) take the general path.
char* FixedFast(char* at, double value, int decimals, char separator) {
    static constexpr std::uint64_t kPowers[16] = {1,
                                                  10,
                                                  100,
                                                  1000,
                                                  10000,
                                                  100000,
                                                  1000000,
                                                  10000000,
                                                  100000000,
                                                  1000000000,
                                                  10000000000,
                                                  100000000000,
                                                  1000000000000,
                                                  10000000000000,
                                                  100000000000000,
                                                  1000000000000000};
    // 1e16 / 10^decimals, divided once.
    static constexpr auto kLimits = [] {
        std::array<double, 16> limits{};
        for (std::size_t i = 0; i < limits.size(); ++i) limits[i] = 1e16 / static_cast<double>(kPowers[i]);
        return limits;
    }();
    if (decimals < 0 || decimals > 15) return nullptr;
    const double magnitude = std::fabs(value);
    if (!(magnitude < kLimits[static_cast<std::size_t>(decimals)])) return nullptr;  // also NaN
    // magnitude = mantissa x 2^-shift exactly.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (biased ? std::uint64_t{1} << 52 : 0);
    const int shift = 1075 - std::max(biased, 1);
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowers[decimals];
    std::uint64_t units = 0;  // value x 10^decimals rounded, < 10^16
    if (shift <= 0) {
        units = static_cast<std::uint64_t>(scaled << -shift);
    } else if (shift < 120) {
        // The whole units are below 10^16; the rest is below 2^shift, mostly within 64 bits (whose
        // conversion to double is the cheap one; both convert the same number alike).
        const auto whole = static_cast<std::uint64_t>(scaled >> shift);
        const unsigned __int128 restBits = scaled - (static_cast<unsigned __int128>(whole) << shift);
        const double rest =
            (shift <= 64 ? static_cast<double>(static_cast<std::uint64_t>(restBits))
                         : static_cast<double>(restBits)) *
            std::bit_cast<double>(static_cast<std::uint64_t>(1023 - shift) << 52);  // 2^-shift
        const double units2 = static_cast<double>(whole) + rest;
        if (std::fabs(rest - 0.5) <= 1e-15 * (units2 + 1)) return nullptr;
        units = whole + (rest > 0.5 ? 1 : 0);
    }  // else far below a unit of the last decimal
    // A sign, up to 16 digits, the separator and the leading zeros of a value below 1: at most 34
    // bytes. The digits go straight to their place, two at a time from the last.
    if (std::signbit(value) && units != 0) *at++ = '-';
    const int count = DecimalDigits(units);
    if (count <= decimals) {
        *at++ = '0';
        *at++ = separator;
        WriteDigits(at, units, decimals);  // with the zeros in front
        return at + decimals;
    }
    // The decimals from the last, the separator, then the whole units in front of it.
    const int whole = count - decimals;
    const std::uint64_t wholeUnits = WriteDigits(at + whole + 1, units, decimals);
    WriteDigits(at, wholeUnits, whole);
    if (decimals == 0) return at + whole;
    at[whole] = separator;
    return at + count + 1;
}

// ---- integers ----------------------------------------------------------------------------------

// Integers as the platform's unsigned and hexadecimal forms see them: 32-bit negatives wrap at 2^32.
uint64_t AsUnsigned(int64_t value) {
    if (value < 0 && value >= INT32_MIN) return static_cast<uint32_t>(value);
    return static_cast<uint64_t>(value);
}

std::string HexText(uint64_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

std::string PadDigits(std::string digits, int minimum) {
    if (static_cast<int>(digits.size()) < minimum)
        digits.insert(0, static_cast<size_t>(minimum) - digits.size(), '0');
    return digits;
}

// ---- Format ------------------------------------------------------------------------------------

class Formatter {
  public:
    Formatter(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& settings)
        : format_(format), args_(args), settings_(settings) {}

    std::string Run() {
        std::string out;
        size_t i = 0;
        while (i < format_.size()) {
            size_t percent = format_.find('%', i);
            if (percent == std::string_view::npos) percent = format_.size();
            out.append(format_.substr(i, percent - i));
            if (percent == format_.size()) break;
            i = percent + 1;
            out += Specifier(i);
        }
        return out;
    }

  private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(format_) + "' invalid or incompatible with argument");
    }

    const TVarRec& NextArg() {
        if (next_ >= args_.size())
            throw EConvertError("No argument for format '" + std::string(format_) + "'");
        return args_[next_++];
    }

    char Peek(size_t i) const { return i < format_.size() ? format_[i] : '\0'; }

    // A number in the specifier, or "*" for one taken from the arguments; -1 when there is none.
    int ReadCount(size_t& i) {
        if (Peek(i) == '*') {
            ++i;
            const TVarRec& arg = NextArg();
            if (!arg.IsInteger()) Invalid();
            return static_cast<int>(arg.AsInteger());
        }
        if (!std::isdigit(static_cast<unsigned char>(Peek(i)))) return -1;
        int value = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek(i)))) {
            value = value * 10 + (format_[i++] - '0');
            if (value > 100000) Invalid();
        }
        return value;
    }

    std::string Specifier(size_t& i) {
        if (Peek(i) == '%') {
            ++i;
            return "%";
        }
        int width = ReadCount(i);
        if (Peek(i) == ':') {
            ++i;
            if (width < 0) Invalid();
            next_ = static_cast<size_t>(width);
            width = -1;
        }
        bool left = false;
        if (Peek(i) == '-') {
            left = true;
            ++i;
        }
        if (width < 0) width = ReadCount(i);
        int precision = -1;
        if (Peek(i) == '.') {
            ++i;
            precision = ReadCount(i);
            if (precision < 0) precision = 0;
        }
        if (i >= format_.size()) Invalid();
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format_[i++])));
        std::string text = Convert(type, precision, NextArg());
        if (width > static_cast<int>(text.size())) {
            std::string pad(static_cast<size_t>(width) - text.size(), ' ');
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    std::string Convert(char type, int precision, const TVarRec& arg) {
        switch (type) {
            case 'd': {
                if (!arg.IsInteger()) Invalid();
                int64_t v = arg.AsInteger();
                uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                std::string digits = PadDigits(std::to_string(magnitude), precision);
                return v < 0 ? "-" + digits : digits;
            }
            case 'u':
                if (!arg.IsInteger()) Invalid();
                return PadDigits(std::to_string(AsUnsigned(arg.AsInteger())), precision);
            case 'x':
                if (!arg.IsInteger()) Invalid();
                return PadDigits(HexText(AsUnsigned(arg.AsInteger())), precision);
            case 'f':
            case 'n':
            case 'e':
            case 'g': {
                if (!arg.IsFloat()) Invalid();
                double v = arg.AsFloat();
                if (type == 'f')
                    return FixedText(v, precision < 0 ? 2 : std::min(precision, 18), settings_, 0);
                if (type == 'n')
                    return FixedText(v, precision < 0 ? 2 : std::min(precision, 18), settings_,
                                     settings_.ThousandSeparator);
                int digits = precision < 1 || precision > 15 ? 15 : precision;
                if (type == 'e')
                    return ScientificText(v, precision < 0 ? 15 : std::max(digits, 1), settings_);
                return GeneralText(v, digits, settings_);
            }
            case 's': {
                if (!arg.IsString()) Invalid();
                const std::string& s = arg.AsString();
                return precision >= 0 && static_cast<size_t>(precision) < s.size()
                           ? s.substr(0, static_cast<size_t>(precision))
                           : s;
            }
            default:
                Invalid();
        }
    }

    std::string_view format_;
    std::span<const TVarRec> args_;
    const TFormatSettings& settings_;
    size_t next_ = 0;  // index of the next argument
};

// ---- text --------------------------------------------------------------------------------------

// Maps ASCII letters with `map`, passing both bytes of a double-byte character through untouched.
template <typename Map>
std::string MapAscii(std::string_view text, Map map) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsModuleLeadByte(c))
            ++i;
        else
            out[i] = map(out[i]);
    }
    return out;
}

// The next byte of UpperCase(text), for bytes met in order. trail says whether c is the second byte
// of a double-byte character and is left saying whether the byte after c is. doubleByte is the
// module's setting, read once by the caller (IsModuleLeadByte(0x81)), so loops over whole pages
// stay inline.
unsigned char UpperByteInOrder(char c, bool& trail, bool doubleByte) {
    const auto byte = static_cast<unsigned char>(c);
    if (trail) {
        trail = false;
        return byte;
    }
    trail = doubleByte && byte >= 0x81 && byte <= 0xFE;
    return static_cast<unsigned char>(UpperAscii(c));
}

// ---- integer parsing ---------------------------------------------------------------------------

[[noreturn]] void NotAnInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// Parses an integer; hexadecimal accepts up to `hexMax` and wraps it into the signed range.
int64_t ParseInteger(std::string_view text, int64_t min, int64_t max, uint64_t hexMax) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::string_view digits = text.substr(i);
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) NotAnInteger(text);
    if (base == 16) {
        if (magnitude > hexMax) NotAnInteger(text);
        int64_t wrapped = hexMax == UINT32_MAX ? static_cast<int32_t>(static_cast<uint32_t>(magnitude))
                                               : static_cast<int64_t>(magnitude);
        return negative ? -wrapped : wrapped;
    }
    uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
    if (magnitude > limit) NotAnInteger(text);
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

// ---- Format and numbers ------------------------------------------------------------------------

std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
    return Formatter(format, std::span<const TVarRec>(args.begin(), args.size()), FormatSettings()).Run();
}

std::string Format(std::string_view format, const std::vector<TVarRec>& args) {
    return Formatter(format, args, FormatSettings()).Run();
}

std::string Format(std::string_view format, const std::vector<TVarRec>& args,
                   const TFormatSettings& settings) {
    return Formatter(format, args, settings).Run();
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

std::string IntToHex(int64_t value, int digits) {
    return PadDigits(HexText(AsUnsigned(value)), digits);
}

int StrToInt(std::string_view text) {
    return static_cast<int>(ParseInteger(text, INT32_MIN, INT32_MAX, UINT32_MAX));
}

int64_t StrToInt64(std::string_view text) {
    return ParseInteger(text, INT64_MIN, INT64_MAX, UINT64_MAX);
}

int StrToIntDef(std::string_view text, int defaultValue) {
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

double StrToFloat(std::string_view text) {
    return StrToFloat(text, FormatSettings());
}

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
    auto fail = [&]() -> double {
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    };
    std::string body = Trim(text);
    // Rewritten with "." so that the parse does not depend on the C locale.
    std::string plain;
    size_t i = 0;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) plain += body[i++];
    size_t mantissaDigits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
        plain += body[i++], ++mantissaDigits;
    if (i < body.size() && body[i] == settings.DecimalSeparator) {
        plain += '.';
        ++i;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            plain += body[i++], ++mantissaDigits;
    }
    if (mantissaDigits == 0) return fail();
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) plain += body[i++];
        size_t exponentDigits = 0;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            plain += body[i++], ++exponentDigits;
        if (exponentDigits == 0) return fail();
    }
    if (i != body.size()) return fail();
    const char* first = plain.data() + (plain[0] == '+' ? 1 : 0);
    double value = 0;
    auto [end, ec] = std::from_chars(first, plain.data() + plain.size(), value);
    if (ec != std::errc() || end != plain.data() + plain.size()) return fail();
    return value;
}

std::string FloatToStr(double value) {
    return GeneralText(value, 15, FormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
    return GeneralText(value, 15, settings);
}

char* WriteInt(char* at, int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (value < 0) *at++ = '-';
    const int count = DecimalDigits(magnitude);
    WriteDigits(at, magnitude, count);
    return at + count;
}

char* WriteZeroPadded(char* at, std::uint64_t value, int width) {
    const int count = std::max(DecimalDigits(value), width);
    WriteDigits(at, value, count);
    return at + count;
}

void AppendInt(std::string& out, int64_t value) {
    char digits[kMaxIntText];
    out.append(digits, static_cast<size_t>(WriteInt(digits, value) - digits));
}

char* WriteFixedFast(char* at, double value, int decimals, char decimalSeparator) {
    return FixedFast(at, value, decimals, decimalSeparator);
}

void AppendFloat(std::string& out, double value, const TFormatSettings& settings) {
    if (!AppendFloatFast(out, value, settings)) out += GeneralText(value, 15, settings);
}

void AppendFixed(std::string& out, double value, int decimals, const TFormatSettings& settings) {
    char text[kMaxFixedText];
    if (const char* end = FixedFast(text, value, decimals, settings.DecimalSeparator))
        out.append(text, static_cast<size_t>(end - text));
    else
        out += FixedText(value, std::clamp(decimals, 0, 18), settings, 0);
}

// ---- strings -----------------------------------------------------------------------------------

bool IsBlank(std::string_view text) {
    for (const char c : text)
        if (!IsBlank(c)) return false;
    return true;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

std::string_view TrimView(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string TrimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && IsBlank(text[n - 1])) --n;
    return std::string(text.substr(0, n));
}

std::string UpperCase(std::string_view text) {
    return MapAscii(text, [](char c) { return UpperAscii(c); });
}

std::string LowerCase(std::string_view text) {
    return MapAscii(text, [](char c) { return LowerAscii(c); });
}

int CompareText(std::string_view a, std::string_view b) {
    // Byte by byte as UpperCase(a) against UpperCase(b), without building either copy: this runs
    // for every name looked up in a string list.
    const size_t common = std::min(a.size(), b.size());
    // Equal leading bytes compare equal and leave both texts at the same place of a double-byte
    // character, so the comparison starts where the bytes first differ. Names looked up share
    // long prefixes ("TEMPLATE ").
    const size_t same =
        static_cast<size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
    if (same == common) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    const bool doubleByte = IsModuleLeadByte(0x81);
    bool trailA = false;
    if (doubleByte)
        for (size_t i = 0; i < same; ++i) UpperByteInOrder(a[i], trailA, true);
    bool trailB = trailA;
    for (size_t i = same; i < common; ++i) {
        const unsigned char ua = UpperByteInOrder(a[i], trailA, doubleByte);
        const unsigned char ub = UpperByteInOrder(b[i], trailB, doubleByte);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

size_t HashText(std::string_view text) {
    const bool doubleByte = IsModuleLeadByte(0x81);
    bool trail = false;
    std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
    for (char c : text) {
        hash ^= UpperByteInOrder(c, trail, doubleByte);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

size_t FindInUpperCase(std::string_view text, std::string_view upperSub) {
    if (upperSub.empty()) return 0;
    const bool doubleByte = IsModuleLeadByte(0x81);
    const auto first = static_cast<unsigned char>(upperSub[0]);
    // Whether the rest of upperSub follows at `at`, given whether text[at + 1] ends a character.
    const auto restMatches = [&](size_t at, bool inMatch) {
        size_t k = 1;
        while (k < upperSub.size() &&
               UpperByteInOrder(text[at + k], inMatch, doubleByte) == static_cast<unsigned char>(upperSub[k]))
            ++k;
        return k == upperSub.size();
    };
    if (UpperAscii(static_cast<char>(first)) == LowerAscii(static_cast<char>(first)) && first < 0x81) {
        // A first byte that has no case and opens no double-byte character reads the same wherever
        // it stands and leaves the next byte a character of its own: the search can jump between
        // its occurrences (tags such as "<HEAD>" in whole pages).
        for (size_t at = text.find(static_cast<char>(first));
             at != std::string_view::npos && at + upperSub.size() <= text.size();
             at = text.find(static_cast<char>(first), at + 1))
            if (restMatches(at, false)) return at;
        return std::string_view::npos;
    }
    bool trail = false;  // the next byte is the second of a double-byte character
    for (size_t at = 0; at + upperSub.size() <= text.size(); ++at) {
        if (UpperByteInOrder(text[at], trail, doubleByte) != first) continue;
        if (restMatches(at, trail)) return at;
    }
    return std::string_view::npos;
}

int Pos(std::string_view sub, std::string_view text) {
    if (sub.empty()) return 0;
    size_t at = text.find(sub);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string QuotedStr(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += c;
    }
    return out + "'";
}

std::string StringReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
    if (oldPattern.empty()) return std::string(text);
    bool ignoreCase = flags & rfIgnoreCase;
    // ASCII folding keeps lengths, so positions in the folded copy are positions in the text.
    std::string haystack = ignoreCase ? UpperCase(text) : std::string(text);
    std::string needle = ignoreCase ? UpperCase(oldPattern) : std::string(oldPattern);
    std::string out;
    size_t from = 0;
    while (true) {
        size_t at = haystack.find(needle, from);
        if (at == std::string::npos) break;
        out.append(text.substr(from, at - from));
        out.append(newPattern);
        from = at + needle.size();
        if (!(flags & rfReplaceAll)) break;
    }
    out.append(text.substr(from));
    return out;
}

// ---- paths and files ---------------------------------------------------------------------------

std::string ExtractFileName(std::string_view path) {
    size_t slash = path.rfind(PathDelim);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    size_t slash = path.rfind(PathDelim);
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
    size_t slash = path.rfind(PathDelim);
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string();
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string current = ExtractFileExt(path);
    return std::string(path.substr(0, path.size() - current.size())) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != PathDelim) out += PathDelim;
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.size() > 1 && out.back() == PathDelim) out.pop_back();
    return out;
}

std::string ExpandFileName(std::string_view path) {
    if (path.empty()) return GetCurrentDir();
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(std::string(path)), ec);
    if (ec) return std::string(path);
    return absolute.lexically_normal().string();
}

bool FileExists(std::string_view path) {
    std::error_code ec;
    auto status = fs::status(fs::path(std::string(path)), ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool DirectoryExists(std::string_view path) {
    std::error_code ec;
    return fs::is_directory(fs::path(std::string(path)), ec);
}

bool ForceDirectories(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(fs::path(std::string(path)), ec);
    return DirectoryExists(path);
}

bool DeleteFile(std::string_view path) {
    std::error_code ec;
    fs::path p{std::string(path)};
    return !fs::is_directory(p, ec) && fs::remove(p, ec);
}

std::string GetCurrentDir() {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    return ec ? std::string() : current.string();
}

bool ReadFileBytes(std::string_view path, std::string& content) {
    content.clear();
    std::ifstream in(std::string(path), std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool ReadFileIfAny(std::string_view path, std::string& content) {
    content.clear();
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            if (n < 0) content.clear();
            return n == 0;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteFileAtomic(std::string_view path, std::string_view content, unsigned mode) {
    std::string target(path);
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    const char* data = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) data += n, left -= static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    int saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), target.c_str()) == 0) return true;
    saved = ok ? errno : saved;
    unlink(temp.c_str());
    errno = saved;
    return false;
}

// ---- the module's file -------------------------------------------------------------------------

namespace {

// Any object of this library: its address lies inside the module the library was linked into.
const char kModuleAnchor = 0;

// The file mapped at `address`, from the kernel's list of this process's mappings (always absolute).
std::string MappedFileAt(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    auto target = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || target < from || target >= to) continue;
        size_t slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return std::string();
}

std::string FindModuleFileName() {
    Dl_info info{};
    if (dladdr(&kModuleAnchor, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
    std::string mapped = MappedFileAt(&kModuleAnchor);
    if (!mapped.empty()) return mapped;
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string ModuleFileName() {
    static const std::string name = FindModuleFileName();
    return name;
}

std::string ModuleDirectory() {
    return ExtractFilePath(ModuleFileName());
}
