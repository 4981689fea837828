/*
 * Pins down the exact results of the formatting, conversion, string, path and file routines,
 * mostly with tables of inputs and expected outputs run by one loop that prints the failing input.
 * Errors are compared by message through MessageOf, whose "(no exception)" makes a call that
 * wrongly succeeds fail as well. Format settings are passed as an argument, but the code page
 * belongs to the whole module, so the test that changes it sets it back before it ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/unit/rtl/MessageOf.h"

namespace {

// Halves round away from zero, so -0.125 gives -0.13 and 2.5 without decimals gives 3; 2.675 gives
// 2.67 because the nearest double lies just below it. A result that rounds to zero loses its sign,
// as -0.001 does. With %e the precision counts all significant digits, not decimals: three of them
// give -1.23E-004.
TEST(Format, FillsSpecifiersAsThePlatformDoes) {
    struct Case {
        const char* format;
        // Each "*" takes an argument of its own before the value: 4, 7 prints 7 in width 4, and 6,
        // 1, 2.25 prints 2.3 left-aligned in width 6. An index moves the running position, so
        // after %0:s a plain %s takes argument 1.
        std::vector<TVarRec> args;
        const char* expected;
    } cases[] = {
        {"%d items", {42}, "42 items"},
        {"%d", {-7}, "-7"},
        {"%.3d|%5d|%-5d|", {7, -42, 3}, "007|  -42|3    |"},
        {"%d", {INT64_MIN}, "-9223372036854775808"},
        {"%u", {-1}, "4294967295"},
        {"%x %X %.4x", {255, 255, 10}, "FF FF 000A"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%f", {1.5}, "1.50"},
        {"%f", {-0.125}, "-0.13"},
        {"%f", {2.675}, "2.67"},
        {"%f", {-0.001}, "0.00"},
        {"%.8f", {3.14159265358979}, "3.14159265"},
        {"%.0f", {2.5}, "3"},
        {"%8.2f|%-8.1f|", {3.14159, 2.0}, "    3.14|2.0     |"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%n", {-999.999}, "-1,000.00"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.000123456}, "-1.23E-004"},
        {"%g|%g|%g", {0.5, 1e20, 123.0}, "0.5|1E20|123"},
        {"%s and %s", {"salt", std::string("pepper")}, "salt and pepper"},
        {"[%6s][%-6s][%.2s]", {"ab", "ab", "abcdef"}, "[    ab][ab    ][ab]"},
        {"%s", {'x'}, "x"},
        {"100%% %s", {"sure"}, "100% sure"},
        {"%*d|%-*.*f", {4, 7, 6, 1, 2.25}, "   7|2.3   "},
        {"%1:s %0:s %s", {"a", "b", "c"}, "b a b"},
        {"Event %d - Component '%s' not existing", {12, "Grid"}, "Event 12 - Component 'Grid' not existing"},
        {"no specifiers", {}, "no specifiers"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// Integers and floats do not stand in for each other: %d refuses 1.5 and %f refuses 3. Running out
// of arguments has its own message, and both messages quote the whole format string, not just the
// specifier at fault.
TEST(Format, MismatchedArgumentsRaise) {
    struct Case {
        const char* format;
        std::vector<TVarRec> args;
        const char* message;
    } cases[] = {
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"%f", {3}, "Format '%f' invalid or incompatible with argument"},
        {"%s", {3}, "Format '%s' invalid or incompatible with argument"},
        {"%x", {"a"}, "Format '%x' invalid or incompatible with argument"},
        {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
        {"ends with %", {1}, "Format 'ends with %' invalid or incompatible with argument"},
        {"%d and %d", {1}, "No argument for format '%d and %d'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<EConvertError>([&] { Format(c.format, c.args); }), c.message) << c.format;
}

TEST(Format, FloatsUseTheDecimalSeparatorOfTheSettings) {
    TFormatSettings german;
    german.DecimalSeparator = ',';
    german.ThousandSeparator = '.';
    // %n uses both separators, so 1234.5 becomes 1.234,50, while %f and %g need only the decimal
    // one.
    EXPECT_EQ(Format("%f|%n|%g", {1.5, 1234.5, 0.25}, german), "1,50|1.234,50|0,25");
    EXPECT_EQ(FloatToStr(2.5, german), "2,5");
    EXPECT_EQ(StrToFloat("2,5", german), 2.5);
    // The point is the thousand separator here, and parsing refuses it instead of skipping it.
    EXPECT_THROW(StrToFloat("2.5", german), EConvertError);
}

// Rounding to fifteen digits hides binary noise: 0.1 + 0.2 is 0.30000000000000004 and prints as
// 0.3. Plain notation covers 0.0001 and 1e14, and the exponent form takes over at 0.00001 and
// 1e15. Negative zero prints without its sign.
TEST(FloatToStr, ShortestWithFifteenSignificantDigits) {
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {0.5, "0.5"},
        {100, "100"},
        {-3.25, "-3.25"},
        {0.1 + 0.2, "0.3"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {0, "0"},
        {-0.0, "0"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345678.0, "1.23456789012346E17"},
        {INFINITY, "INF"},
        {-INFINITY, "-INF"},
        {NAN, "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.expected;
}

// Fixed text rounds from the double's 17 significant digits: in [1, 10) "%.18f" shows all of them,
// as printf's "%.16e" writes them, then zeros. The extremes keep their three-digit exponents.
TEST(Format, FixedTextShowsTheSeventeenDigitsOfTheDouble) {
    std::uint64_t bits = 0x3ff0000000000001;  // just above 1.0
    for (int i = 0; i < 2000; ++i) {
        // One step of a linear congruential generator: unsigned arithmetic wraps, the mask keeps
        // the 52 fraction bits, and the fixed start makes every run test the same values.
        bits = (bits * 6364136223846793005ULL + 1442695040888963407ULL) & 0x000fffffffffffffULL;
        bits |= 0x3ff0000000000000ULL;  // a double in [1, 2)
        double value;
        // Copying the bytes reinterprets them as a double without breaking the aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        // The factor runs from 1 to 5, which keeps the value below 10 and so leaves one digit
        // before the point.
        value *= 1 + i % 5;  // and on up to 10
        char printed[40];
        std::snprintf(printed, sizeof printed, "%.16e", value);
        // Eighteen characters are the leading digit, the point and sixteen decimals, which cuts
        // off the exponent; 1.0000000000000002e+00 becomes 1.000000000000000200.
        const std::string expected = std::string(printed, 18) + "00";
        ASSERT_EQ(Format("%.18f", {value}), expected) << printed;
    }
    // The smallest denormal and the largest finite double.
    EXPECT_EQ(Format("%g|%g", {5e-324, 1.7976931348623157e308}),
              "4.94065645841247E-324|1.79769313486232E308");
    EXPECT_EQ(Format("%.3e|%.0f", {-2.5e-300, 1e22}), "-2.50E-300|10000000000000000000000");
}

TEST(Conversions, IntegersParseAndPrint) {
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The second argument is a minimum width, so it does not cut the eight digits of a negative
    // 32-bit value.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    // Hexadecimal text is taken as a 32-bit pattern, which makes $FFFFFFFF equal to -1; $100000000
    // needs a 33rd bit and is refused below. Decimal text must fit the signed range.
    struct Case {
        const char* text;
        int value;
    } good[] = {{"42", 42},
                {"-42", -42},
                {"+7", 7},
                {"  5", 5},
                {"$1F", 31},
                {"0x1f", 31},
                {"$FFFFFFFF", -1},
                {"2147483647", INT_MAX},
                {"-2147483648", INT_MIN}};
    for (const Case& c : good) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    // Blanks are accepted in front of a number but not behind it, and a prefix without digits is
    // no number.
    for (const char* bad :
         {"", " ", "12 ", "1.5", "abc", "2147483648", "-2147483649", "$", "0x", "$100000000", "--1"})
        EXPECT_EQ(MessageOf<EConvertError>([&] { StrToInt(bad); }),
                  "'" + std::string(bad) + "' is not a valid integer value")
            << bad;
    EXPECT_EQ(StrToIntDef("x", -1), -1);
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
}

TEST(Conversions, FloatsParse) {
    // Unlike integers, floats may have blanks on both sides, and either side of the decimal point
    // may lack digits.
    struct Case {
        const char* text;
        double value;
    } good[] = {{"1.5", 1.5}, {" -2 ", -2}, {".5", 0.5}, {"5.", 5}, {"1e3", 1000}, {"+2.5E-1", 0.25}};
    for (const Case& c : good) EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
    // A value too large for a double, such as 1e999, is an error and does not become infinity.
    for (const char* bad : {"", "abc", "1.5x", "1e", "e5", "1,5", "--1", "1e999"})
        EXPECT_EQ(MessageOf<EConvertError>([&] { StrToFloat(bad); }),
                  "'" + std::string(bad) + "' is not a valid floating point value")
            << bad;
}

TEST(Strings, TrimCaseAndSearch) {
    // Trimming removes control characters as well as blanks, here the \x01 at the end.
    EXPECT_EQ(Trim(std::string("\t\r\n a b \x01")), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(UpperCase("abc-\xC3\xA9"), "ABC-\xC3\xA9");  // only ASCII letters change
    EXPECT_EQ(LowerCase("ABC"), "abc");
    EXPECT_TRUE(SameText("Content-Type", "CONTENT-type"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    // Compared byte by byte, "a" (97) would come after "B" (66); ignoring case puts apple first.
    EXPECT_LT(CompareText("apple", "BANANA"), 0);
    EXPECT_EQ(CompareText("same", "SAME"), 0);
    EXPECT_GT(CompareText("abc", "AB"), 0);
    // The text may be in either case, but the pattern is passed in upper case already.
    EXPECT_EQ(FindInUpperCase("<html><Head>", "<HEAD>"), 6u);
    EXPECT_EQ(FindInUpperCase("<hea", "<HEAD>"), std::string::npos);
    // The match that breaks off at "x" must not keep the search from finding the real one at index
    // 6.
    EXPECT_EQ(FindInUpperCase("<BODx <body", "<BODY"), 6u);
    EXPECT_EQ(FindInUpperCase("abc", ""), 0u);
    // Pos counts from 1 and returns 0 for no match, so an empty pattern counts as not found here,
    // whereas FindInUpperCase finds it at index 0.
    EXPECT_EQ(Pos("lo", "hello"), 4);
    EXPECT_EQ(Pos("x", "hello"), 0);
    EXPECT_EQ(Pos("", "hello"), 0);
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    // Without rfReplaceAll only the first occurrence changes.
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", 0), "a+b-c");
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
    EXPECT_EQ(StringReplace("aXbxc", "x", "", rfReplaceAll | rfIgnoreCase), "abc");
    EXPECT_EQ(StringReplace("abc", "", "z", rfReplaceAll), "abc");
}

TEST(Strings, CaseHelpersKeepDoubleByteCharactersWhole) {
    // "功" in CP950 is A5 5C and "科" is AC 61: the trail bytes look like "\" and "a".
    const std::string big5 = "a\xAC\x61z";
    SetModuleCodePage("cp950");
    EXPECT_EQ(UpperCase(big5), "A\xAC\x61Z");
    EXPECT_TRUE(SameText(big5, "A\xAC\x61Z"));
    // The two trail bytes differ like "a" and "A", but they belong to different characters, so
    // they must not compare equal.
    EXPECT_FALSE(SameText("\xAC\x61", "\xAC\x41"));
    EXPECT_GT(CompareText("\xAC\x61", "\xAC\x41"), 0);
    // The literals are split because a hex escape takes every hex digit that follows: "\x61a"
    // would be read as a single escape.
    EXPECT_TRUE(
        SameText("\xAC\x61"
                 "a",
                 "\xAC\x61"
                 "A"));  // after a whole character, a letter again
    EXPECT_LT(CompareText("\xAC\x61\xAC\x41", "\xAC\x61\xAC\x61"), 0);
    EXPECT_EQ(FindInUpperCase("\xAC\x61"
                              "a",
                              "A"),
              2u);  // the trail byte is no letter
    // "<" cannot be a trail byte, so the lead byte before it stands alone and the tag is still
    // found.
    EXPECT_EQ(FindInUpperCase("\xAC<head>", "<HEAD>"), 1u);
    EXPECT_EQ(FindInUpperCase("\xAC\x61\xAC\x61", "\x61\xAC"), 1u);  // bytes, as UpperCase keeps them
    // Module-wide state: left in place, it would change how later tests in this process treat
    // bytes above 127.
    SetModuleCodePage("");
    EXPECT_EQ(UpperCase(big5), "A\xAC\x41Z");  // as UTF-8 the byte is taken alone
}

TEST(Paths, SplitAndJoin) {
    EXPECT_EQ(ExtractFileName("/var/www/page.html"), "page.html");
    EXPECT_EQ(ExtractFileName("page.html"), "page.html");
    EXPECT_EQ(ExtractFilePath("/var/www/page.html"), "/var/www/");
    EXPECT_EQ(ExtractFilePath("page.html"), "");
    EXPECT_EQ(ExtractFileExt("/a/b.tar.gz"), ".gz");
    // A dot in a directory name does not start an extension, so here there is none, and
    // ChangeFileExt below appends one instead of cutting at that dot.
    EXPECT_EQ(ExtractFileExt("/a.d/file"), "");
    EXPECT_EQ(ChangeFileExt("/a/log.txt", ".bak"), "/a/log.bak");
    EXPECT_EQ(ChangeFileExt("/a.d/log", ".ini"), "/a.d/log.ini");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    // "." and ".." are resolved from the text of the path; the test creates none of these
    // directories.
    EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(ExpandFileName("x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "x");
}

TEST(Files, CreateFindAndDelete) {
    std::string root = ::testing::TempDir() + "rtl_files_" + std::to_string(::getpid()) + "/";
    std::string nested = root + "one/two";
    ASSERT_TRUE(ForceDirectories(nested));
    EXPECT_TRUE(DirectoryExists(nested));
    EXPECT_FALSE(FileExists(nested));
    std::string file = nested + "/f.txt";
    ASSERT_TRUE(WriteFileAtomic(file, "first"));
    // Writing to an existing file replaces its whole content.
    ASSERT_TRUE(WriteFileAtomic(file, "second"));
    std::string content;
    ASSERT_TRUE(ReadFileBytes(file, content));
    EXPECT_EQ(content, "second");
    EXPECT_TRUE(FileExists(file));
    // Missing parent directories are not created by a write; that takes ForceDirectories.
    EXPECT_FALSE(WriteFileAtomic(root + "missing/dir/f.txt", "x"));
    EXPECT_TRUE(DeleteFile(file));
    // Deleting a file that is already gone reports false and does not raise.
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(nested));  // not for directories
    EXPECT_FALSE(ReadFileBytes(file, content));
    EXPECT_FALSE(ForceDirectories(""));
    std::filesystem::remove_all(root);
}

}  // namespace
