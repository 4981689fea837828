// Run-time library basics shared by every layer: the exception family, Format and the number
// conversions, string helpers, file and path helpers, and the module's own file name.
//
// Text is bytes in the module's code page. The case helpers change ASCII letters only and leave
// both bytes of a double-byte character alone when the module's code page has lead bytes (CP950).
// Numbers print with the decimal separator of the module's format settings (DateUtils.h).
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

struct TFormatSettings;

// Base of every failure the platform and the framework raise. The message is a byte string in the
// module's code page; it is what error pages and logs show.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// A text that does not convert to the requested number or date, or a Format whose arguments do not
// fit its specifiers.
class EConvertError : public Exception {
    using Exception::Exception;
};

// A failed assertion of the framework: a programming error, reported like any other failure.
class EAssertionFailed : public Exception {
    using Exception::Exception;
};

// One argument of Format: an integer, a floating-point number or a string. Built implicitly from
// the usual C++ types, so calls read Format("%d items of %s", {count, name}). A char is a
// one-character string; bool is refused at compile time (it is neither a number nor a text here).
class TVarRec {
  public:
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>,
                               int> = 0>
    TVarRec(T value) : value_(static_cast<int64_t>(value)) {}
    TVarRec(double value) : value_(value) {}
    TVarRec(char value) : value_(std::string(1, value)) {}
    TVarRec(const char* value) : value_(std::string(value ? value : "")) {}
    TVarRec(std::string value) : value_(std::move(value)) {}
    TVarRec(std::string_view value) : value_(std::string(value)) {}
    TVarRec(bool) = delete;

    bool IsInteger() const { return std::holds_alternative<int64_t>(value_); }
    bool IsFloat() const { return std::holds_alternative<double>(value_); }
    bool IsString() const { return std::holds_alternative<std::string>(value_); }
    int64_t AsInteger() const { return std::get<int64_t>(value_); }
    double AsFloat() const { return std::get<double>(value_); }
    const std::string& AsString() const { return std::get<std::string>(value_); }

  private:
    std::variant<int64_t, double, std::string> value_;
};

// Fills the specifiers of format with the arguments, in the platform's syntax:
//   "%" ["index:"] ["-"] [width] ["." precision] type
// with type d (integer; precision = minimum digits), u (unsigned), x/X (upper-case hexadecimal;
// precision = minimum digits), f (fixed, 2 decimals unless a precision is given), e (scientific,
// precision = significant digits, 15 by default), g (shortest of fixed and scientific), n (fixed
// with thousands separators), s (string; precision = maximum length) and "%%" for a percent sign.
// Width pads with blanks on the left, or on the right after "-"; "*" takes the width or precision
// from the next argument. Negative integers from -2^31 to -1 print under u and x as their 32-bit
// two's complement, like the platform's 32-bit Integer.
// Raises EConvertError "Format '<format>' invalid or incompatible with argument" for a specifier
// whose argument has the wrong kind or an unknown type, and "No argument for format '<format>'"
// when the arguments run out.
std::string Format(std::string_view format, std::initializer_list<TVarRec> args);
std::string Format(std::string_view format, const std::vector<TVarRec>& args);
std::string Format(std::string_view format, const std::vector<TVarRec>& args,
                   const TFormatSettings& settings);

// Integer and floating-point conversions.
std::string IntToStr(int64_t value);
// Upper-case hexadecimal with at least `digits` digits; 32-bit negatives as for Format's x.
std::string IntToHex(int64_t value, int digits);
// Decimal with an optional sign, or hexadecimal after "$" or "0x"; leading blanks are allowed.
// Raises EConvertError "'<text>' is not a valid integer value", also when out of the 32-bit range.
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int StrToIntDef(std::string_view text, int defaultValue);
// Decimal with the settings' decimal separator and an optional exponent; surrounding blanks are
// allowed. Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& settings);
// The shortest text with up to 15 significant digits: "0.5", "100", "1.5E-7", "1E20".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// Appending forms for texts built from many numbers (a grid's page): IntToStr, FloatToStr and
// Format's "%.<decimals>f" (decimals from 0 to 18), the same bytes for every value. The common
// values are written straight from their binary digits; the rest go the general way.
void AppendInt(std::string& out, int64_t value);
void AppendFloat(std::string& out, double value, const TFormatSettings& settings);
void AppendFixed(std::string& out, double value, int decimals, const TFormatSettings& settings);
// The writing forms beneath them, for callers that fill a buffer of their own: each writes at
// `at` and returns the end of its text. WriteInt writes at most kMaxIntText bytes. WriteFixedFast
// writes at most kMaxFixedText bytes of the values AppendFixed writes straight from their binary
// digits, and for the rest writes nothing and returns nullptr (AppendFixed writes those).
inline constexpr std::size_t kMaxIntText = 20;
inline constexpr std::size_t kMaxFixedText = 40;
char* WriteInt(char* at, int64_t value);
// The decimal digits of value, zeros in front up to `width` digits (as many as the larger of the
// two): up to 20 digits, or width.
char* WriteZeroPadded(char* at, std::uint64_t value, int width);
// Two decimal digits for each number below 100, for writers of short numbers in line.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
char* WriteFixedFast(char* at, double value, int decimals, char decimalSeparator);

// Byte helpers for ASCII, whatever the module's code page (header-only: the host uses them too).
// A blank: a character of code 0 to 32.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}
inline char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The value of a hexadecimal digit of either case, or -1.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// String helpers. Trim removes characters of code 0 to 32.
// Whether every character of text is blank (also for an empty text).
bool IsBlank(std::string_view text);
std::string Trim(std::string_view text);
// Trim's text as a part of text, without a copy.
std::string_view TrimView(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Every byte folded with LowerAscii, double-byte characters or not: for names that must fold alike
// in every code page (code page names, settings keys).
std::string LowerAscii(std::string_view text);
// Comparison with ASCII letters folded to upper case: < 0, 0 or > 0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// A hash of UpperCase(text), built without that copy: texts that are SameText hash alike.
std::size_t HashText(std::string_view text);
// Where upperSub first occurs in UpperCase(text) (npos when it does not), found without building
// that copy; upperSub is written in upper case.
std::size_t FindInUpperCase(std::string_view text, std::string_view upperSub);
// 1-based position of the first occurrence of sub in text; 0 when absent or sub is empty.
int Pos(std::string_view sub, std::string_view text);
// The text in single quotes, inner single quotes doubled.
std::string QuotedStr(std::string_view text);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// Replaces the first occurrence of oldPattern (every one with rfReplaceAll); an empty pattern
// replaces nothing.
std::string StringReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

// Path helpers. Paths use "/" as the delimiter.
inline constexpr char PathDelim = '/';
// The part after the last delimiter.
std::string ExtractFileName(std::string_view path);
// The part up to and including the last delimiter; "" without one.
std::string ExtractFilePath(std::string_view path);
// The extension with its dot ("" without one); a dot in a directory name does not count.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced by ext (which brings its own dot, or is empty).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// An absolute path: relative ones are resolved against the current directory and "." and ".."
// removed. The file need not exist.
std::string ExpandFileName(std::string_view path);
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// Creates the directory and every missing parent; false when that is impossible or path is empty.
bool ForceDirectories(std::string_view path);
bool DeleteFile(std::string_view path);
std::string GetCurrentDir();
// Reads a whole file; false when it cannot be read (content is then empty).
bool ReadFileBytes(std::string_view path, std::string& content);
// Reads a whole file, or nothing when there is none; false when the file may be there but cannot be
// read (errno set), which a caller about to rewrite the file must not take for an empty one.
bool ReadFileIfAny(std::string_view path, std::string& content);
// Replaces the file with content so that it is either wholly old or wholly new, even after a crash:
// written to a temporary file beside it, flushed to the disk, then renamed over it. A new file gets
// `mode` (0644 unless given); a replaced one keeps its own. False on failure, with errno set and
// the old file untouched.
bool WriteFileAtomic(std::string_view path, std::string_view content, unsigned mode = 0644);

// The absolute path of the shared object (or program) this copy of the library is linked into:
// each extension module gets its own.
std::string ModuleFileName();
// Its directory, ending in a delimiter.
std::string ModuleDirectory();
