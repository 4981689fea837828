#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Classes.h"

// TextWithCRLF and JoinWithCRLF against the rule read one byte at a time, over texts whose breaks
// fall at every place of the steps the conversion takes (sixteen or 32 bytes, each with a byte
// before and after it), cut into pieces anywhere.

namespace {

// Every CR LF, lone CR and lone LF of text made CR LF.
std::string Breaks(std::string_view text) {
    std::string out;
    bool afterCR = false;
    for (char c : text) {
        const bool lfOfCRLF = afterCR && c == '\n';  // written already with its CR
        afterCR = c == '\r';
        if (lfOfCRLF) continue;
        out += c == '\r' || c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
    }
    return out;
}

// Breaks(text) with the last line closed with a CR LF. The writer takes a last byte of 0 for no
// text at all: a text it writes (one given in pieces, or with a break that is not CR LF) gets no
// CR LF after a last NUL byte.
std::string Reference(std::string_view text, bool written) {
    std::string out = Breaks(text);
    const bool open = !text.empty() && text.back() != '\r' && text.back() != '\n';
    if (open && !(written && text.back() == '\0')) out += "\r\n";
    return out;
}

std::string ReferenceText(std::string_view text) {
    return Reference(text, Breaks(text) != text);
}

std::string ReferenceJoin(std::string_view text) {
    return Reference(text, true);
}

// The pieces of text cut at cuts (in order, each at most text.size()).
std::vector<std::string_view> Cut(std::string_view text, const std::vector<size_t>& cuts) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        pieces.push_back(text.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

void ExpectLikeReference(const std::string& text, const std::vector<size_t>& cuts) {
    ASSERT_EQ(TextWithCRLF(text), ReferenceText(text)) << testing::PrintToString(text);
    ASSERT_EQ(JoinWithCRLF(Cut(text, cuts)), ReferenceJoin(text))
        << testing::PrintToString(text) << " cut at " << testing::PrintToString(cuts);
}

// Deterministic numbers for the random texts.
struct TRandom {
    std::uint64_t state;
    unsigned Below(unsigned n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<unsigned>(state >> 33) % n;
    }
};

}  // namespace

TEST(CRLF, EdgeCasesAreMadeAsTheRuleSays) {
    const std::string cases[] = {
        "",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        "\r\r\n\n",
        "\n\n\n\r\r\r",
        "x",
        std::string("\0", 1),
        std::string("a\r\0", 3),
        std::string("\r\n\0", 3),
        std::string("line\0with a NUL\r\n", 18),
        std::string(100, '\r'),
        std::string(100, '\n'),
        std::string(99, '\r') + "x",
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
        "every break of this text is one CR LF already\r\nand so is this one\r\nand the last",
        "\xc3\xa9t\xc3\xa9 \xff\x80\x8d\x8a\r\xe2\x82\xac\n\x0d\x8a\xff\r\n\x80 bytes of 0x80 and above, "
        "\x0d\x0a",
    };
    for (const std::string& text : cases)
        for (size_t cut = 0; cut <= text.size(); ++cut) ExpectLikeReference(text, {cut});
    EXPECT_EQ(JoinWithCRLF({}), "");
    EXPECT_EQ(JoinWithCRLF({"", ""}), "");
}

// Runs of lone breaks take the output past the room it was given at first, in one piece and in
// pieces of one byte each, a CR ending each piece and an LF starting the next.
TEST(CRLF, RunsOfLoneBreaksGrowTheOutput) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n\n" : "ab\r";
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < text.size(); ++i) everyByte.push_back(i);
    ExpectLikeReference(text, {});
    ExpectLikeReference(text, everyByte);
    ExpectLikeReference(std::string(10000, '\n'), {5000});
    std::string crlfPieces;
    std::vector<size_t> betweenCRAndLF;
    for (int i = 0; i < 500; ++i) {
        crlfPieces += "a line of forty bytes, cut in its break\r\n";
        betweenCRAndLF.push_back(crlfPieces.size() - 1);
    }
    ExpectLikeReference(crlfPieces, betweenCRAndLF);
}

// A break of each kind at every offset of texts of up to 100 bytes, so at every place of several
// steps and at the end, next to another break or not, with the text cut before, inside and after it.
TEST(CRLF, BreaksAtEveryOffsetOfTheSteps) {
    for (const char* brk : {"\r", "\n", "\r\n", "\n\r", "\r\r", "\n\n"})
        for (size_t size = 1; size <= 100; ++size)
            for (size_t at = 0; at < size; ++at) {
                std::string text;
                for (size_t i = 0; i < size; ++i)
                    text += static_cast<char>(i % 5 == 4 ? 0x80 + i : 'a' + i % 26);
                text.replace(at, 1, brk);
                if (at + 40 < text.size()) text.replace(at + 37, 2, "\r\n");
                for (size_t cut : {at, at + 1, text.size()}) ExpectLikeReference(text, {cut});
            }
}

// Random texts of breaks, plain bytes, bytes of 0x80 and above and NULs, sparse or dense in breaks,
// cut into pieces at random points, some of them empty.
TEST(CRLF, RandomTextsInRandomPieces) {
    TRandom random{20240611};
    for (int round = 0; round < 4000; ++round) {
        const unsigned breaksIn = 2 + round % 5 * 15;  // one byte in breaksIn is a break
        std::string text(random.Below(300), '\0');
        for (char& c : text) {
            const unsigned pick = random.Below(breaksIn);
            c = pick == 0               ? '\r'
                : pick == 1             ? '\n'
                : random.Below(16) == 0 ? static_cast<char>(random.Below(256))
                                        : 'x';
        }
        std::vector<size_t> cuts;
        for (unsigned n = random.Below(6), last = 0; n > 0 && !text.empty(); --n)
            cuts.push_back(last += random.Below(static_cast<unsigned>(text.size()) - last + 1));
        ExpectLikeReference(text, cuts);
    }
}
