#include <gtest/gtest.h>

#include "framework/request/VIRN_Crypt.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/CodePage.h"

namespace {

TEST(ReplaceAll, ReplacementsAreNeverSearchedAgain) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("abab", "ab", "b"), "bb");
    EXPECT_EQ(ReplaceAll("xyz", "q", "r"), "xyz");
    EXPECT_EQ(ReplaceAll("xyz", "", "r"), "xyz");
}

TEST(HtmlEscape, FourEntitiesAmpersandFirst) {
    EXPECT_EQ(HtmlEscape("<a&\">"), "&lt;a&amp;&quot;&gt;");
    EXPECT_EQ(HtmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(HtmlEscape("it's"), "it's");
    EXPECT_EQ(HtmlEscape("[!--TEMPLATE SESSIONID--!]"), "&#91;!--TEMPLATE SESSIONID--!]");
}

TEST(JsStringEscape, NothingEndsTheStringOrTheBlock) {
    EXPECT_EQ(JsStringEscape("a\\b\"c'd\r\n</script>[!--"), "a\\\\b\\\"c\\'d\\r\\n\\x3C/script>\\x5B!--");
    EXPECT_EQ(JsStringEscape("plain text"), "plain text");
}

TEST(TextEscapes, TrailBytesOfTheModuleCodePageStay) {
    // In CP950 "許" is B3 5C and "功" A5 5C: a lead byte keeps its trail byte, even a backslash or a
    // bracket.
    SetModuleCodePage("cp950");
    const std::string text = "\xB3\x5C\xA5\x5B[";
    EXPECT_EQ(JsStringEscape(text), "\xB3\x5C\xA5\x5B\\x5B");
    EXPECT_EQ(HtmlEscape(text), "\xB3\x5C\xA5\x5B&#91;");
    SetModuleCodePage("");
    EXPECT_EQ(JsStringEscape("\xB3\x5C"), "\xB3\\\\");
}

TEST(TextEscapes, ALeadByteWithoutTrailSwallowsNothing) {
    // A browser reads a byte below 0x40 after a lead byte as a character of its own: the quote is
    // escaped, and the lone lead byte becomes "?" so it cannot take the escape's backslash instead.
    SetModuleCodePage("cp950");
    EXPECT_EQ(HtmlEscape("\xA4\"<\xA4"), "?&quot;&lt;?");
    EXPECT_EQ(JsStringEscape("\xA4\"x\xA4"), "?\\\"x?");
    SetModuleCodePage("");
}

TEST(SeparatorEscape, SemicolonsAndColons) {
    EXPECT_EQ(SeparatorEscape("a;b:c"), "a&#59;b&#58;c");
}

TEST(PostedValueUnescape, PassesInOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"x%3Ay&#59;z$#105w", "x:y;z_w"},
        {"%3a%3b%5f", "%3a%3b%5f"},  // only the upper-case forms
        {"&amp;lt;", "&lt;"},        // "&amp;" is undone after "&lt;", so the result stays escaped
        {"&lt;b&gt; &quot;q&quot; &#58;%3B%5F", "<b> \"q\" :;_"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PostedValueUnescape(text), expected) << text;
}

TEST(ColorToHtml, RedFirstUpperCaseHexWithQuotes) {
    EXPECT_EQ(ColorToHtml(clRed, ""), "#FF0000");
    EXPECT_EQ(ColorToHtml(RGB(0x01, 0xAB, 0xF0), "\""), "\"#01ABF0\"");
    const auto rgb = static_cast<unsigned>(ColorToRGB(clBtnFace));
    char expected[8];
    std::snprintf(expected, sizeof expected, "#%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF,
                  (rgb >> 16) & 0xFF);
    EXPECT_EQ(ColorToHtml(clBtnFace, ""), expected);  // system colours are resolved first
}

TEST(SizeAttribute, NegativePixelsPositivePercentZeroNothing) {
    EXPECT_EQ(SizeAttribute("WIDTH", -300), " WIDTH=300");
    EXPECT_EQ(SizeAttribute("WIDTH", 50), " WIDTH=50%");
    EXPECT_EQ(SizeAttribute("WIDTH", 0), "");
    EXPECT_EQ(SizeStyle("height", -12), " height: 12;");
    EXPECT_EQ(SizeStyle("height", 100), " height: 100%;");
    EXPECT_EQ(SizeStyle("height", 0), "");
}

TEST(Base64Decode, GroupsOfFourUntilTheFirstForeignCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"dXNlcjpwdw==", "user:pw"},
        {"YWJjZGVm", "abcdef"},  // unpadded, a multiple of four: decoded whole
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWJj\r\nZGVm", "abc"},  // a line break ends the output
        {"YWJjZA", "abc"},        // a short final group produces nothing
        {"YW J", ""},             // a foreign third character: no output for the group
        {"YQ=*", ""},
        {"YQ=AYWJj", "a"},  // "=" in the third place ends the decoding
        {"", ""},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Base64Decode(text), expected) << text;
}

}  // namespace
