#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// "資料" in CP950.
const std::string kBig5Data = "\xB8\xEA\xAE\xC6";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(CodePage, Big5RoundTrips) {
    struct Case {
        const char* utf8;
        std::string big5;
    } cases[] = {
        {"資料", kBig5Data},
        {"Order 資料 #1", "Order " + kBig5Data + " #1"},
        {"", ""},
        {"plain ascii", "plain ascii"},
    };
    for (const char* name : {"cp950", "CP950", "big5", "Big5"})
        for (const Case& c : cases) {
            EXPECT_EQ(Utf8ToCodePage(c.utf8, name), c.big5) << name << " " << c.utf8;
            EXPECT_EQ(CodePageToUtf8(c.big5, name), c.utf8) << name << " " << c.utf8;
        }
}

TEST(CodePage, BadTextIsReplacedAndTheRestConverts) {
    // A character CP950 lacks (an emoji, a Cyrillic letter) becomes one "?".
    EXPECT_EQ(Utf8ToCodePage("a\xF0\x9F\x98\x80"
                             "b\xD0\x96"
                             "資料",
                             "cp950"),
              "a?b?" + kBig5Data);
    // Invalid UTF-8: a stray continuation byte, a truncated sequence, an overlong form: one "?" a byte.
    EXPECT_EQ(Utf8ToCodePage("x\x80y\xE8\xB3z\xC0\xAF", "cp950"), "x?y??z??");
    EXPECT_EQ(Utf8ToCodePage("end\xE8\xB3", "cp950"), "end??");
    // Invalid CP950: a lead byte with a bad trail byte (a blank), a lone lead byte at the end.
    EXPECT_EQ(CodePageToUtf8("a\xB8 b" + kBig5Data + "\xB8", "cp950"),
              "a" + kReplacement + " b資料" + kReplacement);
    EXPECT_EQ(CodePageToUtf8("\xFF", "cp950"), kReplacement);
}

TEST(CodePage, UnknownNamesRaise) {
    EXPECT_THROW(Utf8ToCodePage("x", "no-such-code-page"), EConvertError);
    EXPECT_THROW(CodePageToUtf8("x", "no-such-code-page"), EConvertError);
    SetModuleCodePage("cp950");
    EXPECT_THROW(SetModuleCodePage("no-such-code-page"), EConvertError);
    EXPECT_EQ(ModuleCodePage(), "cp950");  // unchanged
    SetModuleCodePage("");
}

TEST(CodePage, ModuleCodePageShorthands) {
    SetModuleCodePage("");
    EXPECT_EQ(ModuleCodePage(), "");
    EXPECT_EQ(ToModuleCodePage("資料"), "資料");
    EXPECT_EQ(FromModuleCodePage("\xB8"), "\xB8");  // UTF-8 module: bytes pass as they are
    SetModuleCodePage("big5");
    EXPECT_EQ(ToModuleCodePage("資料"), kBig5Data);
    EXPECT_EQ(FromModuleCodePage(kBig5Data), "資料");
    SetModuleCodePage("UTF-8");
    EXPECT_EQ(ModuleCodePage(), "");
}

TEST(CodePage, ConvertsOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 200; ++i)
                if (CodePageToUtf8(Utf8ToCodePage("資料 " + std::to_string(i), "cp950"), "cp950") !=
                    "資料 " + std::to_string(i))
                    ++failures[static_cast<size_t>(t)];
        });
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
