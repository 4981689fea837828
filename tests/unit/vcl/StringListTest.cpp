#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/Classes.h"

namespace {

TEST(StringList, TextSplitsAtEveryLineBreakKind) {
    TStringList l;
    l.SetText("a\r\nb\rc\nd\n\ne");
    ASSERT_EQ(l.Count(), 6);
    EXPECT_EQ(l[4], "");
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
    l.SetText("x\r\n");
    EXPECT_EQ(l.Count(), 1);
}

// Texts with every kind of line break and their joined lines (each followed by CR LF).
const struct {
    std::string text, joined;
} lineTexts[] = {
    {"", ""},
    {"\r\n", "\r\n"},
    {"a\r\nb\r\n", "a\r\nb\r\n"},
    {"a\r\nb", "a\r\nb\r\n"},
    {"a\rb\r", "a\r\nb\r\n"},
    {"a\nb\n", "a\r\nb\r\n"},
    {"a\r\n\r", "a\r\n\r\n"},
    {"a\n\r\n", "a\r\n\r\n"},
    {"\r\r\nx\n\n\ry", "\r\n\r\nx\r\n\r\n\r\ny\r\n"},
    {"long line one\nlong line two\r\n\rlast", "long line one\r\nlong line two\r\n\r\nlast\r\n"},
    {"a line of more than sixteen bytes\r\nand one more of them\r\nlast\r\n",
     "a line of more than sixteen bytes\r\nand one more of them\r\nlast\r\n"},
    {"a line of more than sixteen bytes\r\nand then a break\ronly\r\n",
     "a line of more than sixteen bytes\r\nand then a break\r\nonly\r\n"},
};

// The text given back after SetText is always the lines each followed by CR LF, whether the list
// kept the text it was given or joins its lines, and it follows every later change; TextWithCRLF
// makes the same text without a list.
TEST(StringList, TextAfterSetTextIsTheJoinedLinesAndFollowsChanges) {
    for (const auto& c : lineTexts) {
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(l.Text(), c.joined) << c.text;
        EXPECT_EQ(TextWithCRLF(c.text), c.joined) << c.text;
    }

    TStringList l;
    const auto before = l.ChangeCount();
    l.SetText("a=1\r\nb=2\r\n");
    EXPECT_GT(l.ChangeCount(), before);
    l.SetValue("B", "3");
    EXPECT_EQ(l.Text(), "a=1\r\nB=3\r\n");
    l.SetText("x\r\n");
    l.Add("y");
    EXPECT_EQ(l.Text(), "x\r\ny\r\n");
    l.SetText("x\r\ny\r\n");
    l.Delete(0);
    EXPECT_EQ(l.Text(), "y\r\n");
    l.SetText("x\r\n");
    l.Clear();
    EXPECT_EQ(l.Text(), "");
    TStringList copy(l);
    l.SetText("z\r\n");
    copy.Assign(l);
    EXPECT_EQ(copy.Text(), "z\r\n");
}

// A break of each kind at every place of texts that span several of the steps the scan for breaks
// takes, against the plain reading of the rule.
TEST(StringList, LineBreaksAreFoundWhereverTheyFall) {
    const auto reference = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out += "\r\n";
            } else {
                out += text[i];
                if (i + 1 == text.size()) out += "\r\n";
            }
        }
        return out;
    };
    for (const char* brk : {"\r", "\n", "\r\n"})
        for (size_t size = 1; size <= 40; ++size)
            for (size_t at = 0; at < size; ++at) {
                std::string text(size, 'x');
                text.replace(at, 1, brk);
                if (at + 20 < text.size()) text.replace(at + 19, 1, "\r\n");
                TStringList l;
                l.SetText(text);
                EXPECT_EQ(TextWithCRLF(text), reference(text)) << at << " of " << size << " " << int(brk[0]);
                EXPECT_EQ(l.Text(), reference(text)) << at << " of " << size;
            }
    // Dense breaks, lone and paired, several among any eight bytes the conversion handles at once.
    std::uint32_t seed = 1;
    for (int round = 0; round < 3000; ++round) {
        std::string text(1 + round % 97, 'x');
        for (char& c : text) {
            seed = seed * 1103515245u + 12345u;
            const unsigned pick = seed >> 16 & 7;
            c = pick == 0 || pick == 1 ? '\r' : pick == 2 || pick == 3 ? '\n' : 'x';
        }
        ASSERT_EQ(TextWithCRLF(text), reference(text)) << "round " << round;
    }
}

// Pieces written one after another give the text of the joined pieces, wherever the cut falls: in
// a CR LF, next to a lone break, inside a run of sixteen bytes or more, or with empty pieces.
TEST(StringList, PiecesMadeCRLFAreTheJoinedTextMadeCRLF) {
    const std::string texts[] = {
        "a line of more than sixteen bytes\r\nand a lone CR\rthen an LF\nand CR LF\r\nend",
        "\r\n\r\r\n\n\n\r\rx",
        "thirty-three bytes before a break\rand thirty-three bytes after it..\n",
    };
    for (const std::string& text : texts)
        for (size_t cut = 0; cut <= text.size(); ++cut)
            for (size_t second = cut; second <= text.size(); second += 7) {
                const std::vector<std::string_view> pieces = {
                    std::string_view(text).substr(0, cut), std::string_view(),
                    std::string_view(text).substr(cut, second - cut), std::string_view(text).substr(second)};
                EXPECT_EQ(JoinWithCRLF(pieces), TextWithCRLF(text)) << cut << " " << second << " of " << text;
            }
    EXPECT_EQ(JoinWithCRLF({}), "");
}

// A text given as made CR LF already is kept as it is and read as SetTextDeferred would read it.
TEST(StringList, CRLFTextDeferredIsKeptAsGiven) {
    TStringList l;
    l.SetCRLFTextDeferred("a\r\n\r\nb\r\n");
    EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "b");
}

// Lines set deferred are those of SetText, whichever way they are read, and a change works on them.
TEST(StringList, DeferredLinesAreTheLinesOfSetText) {
    for (const auto& c : lineTexts) {
        TStringList eager, deferred;
        eager.SetText(c.text);
        deferred.SetTextDeferred(c.text);
        EXPECT_EQ(deferred.Text(), c.joined) << c.text;
        EXPECT_EQ(deferred.TextSize(), c.joined.size()) << c.text;
        std::string appended = "head:";
        deferred.AppendText(appended);
        EXPECT_EQ(appended, "head:" + c.joined);
        EXPECT_EQ(std::vector<std::string>(deferred.begin(), deferred.end()),
                  std::vector<std::string>(eager.begin(), eager.end()))
            << c.text;
        EXPECT_TRUE(deferred.Equals(eager)) << c.text;
    }

    TStringList l;
    int changes = 0;
    l.OnChange = [&](TStrings&) { ++changes; };
    l.SetTextDeferred("a\rb\nc");
    EXPECT_EQ(changes, 1);
    EXPECT_THROW(l.Get(3), EStringListError);
    l.Put(1, "B");
    EXPECT_EQ(l.Text(), "a\r\nB\r\nc\r\n");
    l.SetTextDeferred("x\r\ny\r\n");
    l.Insert(0, "w");
    EXPECT_EQ(l.Text(), "w\r\nx\r\ny\r\n");
    l.SetTextDeferred("x\r\ny\r\n");
    l.Delete(0);
    EXPECT_EQ(l.Text(), "y\r\n");
    l.SetTextDeferred("x");
    EXPECT_EQ(l.Add("y"), 1);
    EXPECT_EQ(l.Text(), "x\r\ny\r\n");
    l.SetTextDeferred("z\r\n");
    const TStringList copy(l);
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy[0], "z");
    changes = 0;
    l.Clear();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Text(), "");
    l.SetTextDeferred("");
    EXPECT_EQ(changes, 1);  // nothing to clear and no line: no change
    EXPECT_EQ(l.Count(), 0);
}

// The index answers as the list's own look-up does: the first line of a name in any case, no match
// for a line without "=", and a name holding "=" only where the first "=" of a line ends it.
TEST(StringList, NameIndexFindsWhatIndexOfNameFinds) {
    TStringList l;
    for (const char* line : {"Alpha=1", "noequals", "ALPHA=2", "=empty", "a=b=c", "Beta=", "beta=x"})
        l.Add(line);
    const TNameIndex index(l);
    for (const char* name : {"alpha", "ALPHA", "Alpha", "noequals", "", "a", "a=b", "BETA", "gamma", "alph"})
        EXPECT_EQ(index.IndexOfName(name), l.IndexOfName(name)) << name;
    EXPECT_EQ(index.IndexOfName("alpha"), 0);
}

struct CommaCase {
    std::vector<std::string> items;
    std::string text;
};

TEST(StringList, CommaTextWritesAndReadsBack) {
    const CommaCase cases[] = {
        {{"a", "b"}, "a,b"},
        {{"a b", "c"}, "\"a b\",c"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"x,y", "\t"}, "\"x,y\",\"\t\""},
        {{"", "z"}, "\"\",z"},
    };
    for (const auto& c : cases) {
        TStringList l;
        for (auto& s : c.items) l.Add(s);
        EXPECT_EQ(l.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_TRUE(back.Equals(l)) << c.text;
    }
}

TEST(StringList, CommaTextReadSplitsAtBlanksOutsideQuotes) {
    TStringList l;
    l.SetCommaText("a b,\"c d\" e,");
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l[0], "a");
    EXPECT_EQ(l[1], "b");
    EXPECT_EQ(l[2], "c d");
    EXPECT_EQ(l[3], "e");
    EXPECT_EQ(l[4], "");
}

TEST(StringList, NameValueLookUpIgnoresCaseAndTakesFirst) {
    TStringList l;
    l.Add("Name=Ann");
    l.Add("name=Bob");
    l.Add("plain");
    l.Add("k==v");
    EXPECT_EQ(l.Values("NAME"), "Ann");
    EXPECT_EQ(l.IndexOfName("plain"), -1);
    EXPECT_EQ(l.Values("k"), "=v");
    l.SetValue("NAME", "Cy");
    EXPECT_EQ(l[0], "NAME=Cy");
    EXPECT_EQ(l[1], "name=Bob");
    l.SetValue("new", "");
    EXPECT_EQ(l[4], "new=");
}

TEST(StringList, OnChangeFiresOncePerUpdateBracket) {
    TStringList l;
    int changes = 0;
    l.OnChange = [&](TStrings&) { ++changes; };
    l.BeginUpdate();
    l.Add("a");
    l.Add("b");
    EXPECT_EQ(changes, 0);
    l.EndUpdate();
    EXPECT_EQ(changes, 1);
    l.SetText("x\ny");
    EXPECT_EQ(changes, 2);
    EXPECT_THROW(l.Delete(5), EStringListError);
}

TEST(StringList, ExchangeAndMoveReorderLinesWithOneChange) {
    TStringList l;
    l.SetCommaText("a,b,c,d");
    int changes = 0;
    l.OnChange = [&](TStrings&) { ++changes; };
    l.Exchange(0, 3);
    EXPECT_EQ(l.CommaText(), "d,b,c,a");
    l.Move(0, 2);
    EXPECT_EQ(l.CommaText(), "b,c,d,a");
    l.Move(3, 0);
    EXPECT_EQ(l.CommaText(), "a,b,c,d");
    EXPECT_EQ(changes, 3);
    EXPECT_THROW(l.Exchange(0, 4), EStringListError);
    EXPECT_THROW(l.Move(1, 4), EStringListError);
    EXPECT_EQ(l.CommaText(), "a,b,c,d");
    l.Add("e");  // a failed call leaves no update bracket open
    EXPECT_EQ(changes, 4);
}

// Every way of changing a list, each applied to one of two lists that share their lines: the
// changed list ends as a list of its own would, the other keeps its lines and text.
TEST(StringList, CopiesShareLinesUntilEitherChanges) {
    const std::vector<std::pair<const char*, std::function<void(TStringList&)>>> changes = {
        {"Put", [](TStringList& l) { l.Put(1, "B"); }},
        {"Insert", [](TStringList& l) { l.Insert(0, "w"); }},
        {"Add", [](TStringList& l) { l.Add("d"); }},
        {"Delete", [](TStringList& l) { l.Delete(2); }},
        {"Clear", [](TStringList& l) { l.Clear(); }},
        {"SetText", [](TStringList& l) { l.SetText("x\ny"); }},
        {"SetTextDeferred", [](TStringList& l) { l.SetTextDeferred("x\ny"); }},
        {"SetCRLFTextDeferred", [](TStringList& l) { l.SetCRLFTextDeferred("x\r\n"); }},
        {"SetCommaText", [](TStringList& l) { l.SetCommaText("p,q"); }},
        {"SetValue", [](TStringList& l) { l.SetValue("A", "9"); }},
        {"Exchange", [](TStringList& l) { l.Exchange(0, 2); }},
        {"Move", [](TStringList& l) { l.Move(0, 2); }},
        {"Assign",
         [](TStringList& l) {
             TStringList other;
             other.Add("o");
             l.Assign(other);
         }},
    };
    // Lines with their text kept, set deferred, or made line by line.
    const std::vector<std::function<void(TStringList&)>> fills = {
        [](TStringList& l) { l.SetText("a=1\r\nb\r\nc\r\n"); },
        [](TStringList& l) { l.SetTextDeferred("a=1\nb\rc"); },
        [](TStringList& l) {
            for (const char* line : {"a=1", "b", "c"}) l.Add(line);
        },
    };
    const std::string text = "a=1\r\nb\r\nc\r\n";
    for (const auto& fill : fills) {
        for (const auto& [name, change] : changes) {
            TStringList alone;
            fill(alone);
            change(alone);
            for (bool changeCopy : {true, false}) {
                TStringList filled;
                fill(filled);
                TStringList source(filled), copy(source);  // the two hold the same lines
                TStringList& changed = changeCopy ? copy : source;
                const TStringList& kept = changeCopy ? source : copy;
                change(changed);
                EXPECT_EQ(kept.Text(), text) << name;
                EXPECT_EQ(kept.Count(), 3) << name;
                EXPECT_EQ(changed.Text(), alone.Text()) << name;
                EXPECT_TRUE(changed.Equals(alone)) << name;
            }
            // The last holder of shared lines changes them where they are.
            auto first = std::make_unique<TStringList>();
            fill(*first);
            TStringList second(*first), last;
            last = second;
            first.reset();
            second.Clear();
            change(last);
            EXPECT_TRUE(last.Equals(alone)) << name;
            EXPECT_EQ(last.Text(), alone.Text()) << name;
        }
    }
}

// Assigning shared lines notifies as copying them does: once, when either list held lines, and at
// the end of an open update bracket.
TEST(StringList, AssignFiresOnChangeOnceWhenEitherHeldLines) {
    TStringList empty, lines;
    lines.SetTextDeferred("a\r\nb\r\n");
    TStringList l;
    int changes = 0;
    l.OnChange = [&](TStrings&) { ++changes; };
    l.Assign(empty);
    EXPECT_EQ(changes, 0);
    l.Assign(lines);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l.Text(), "a\r\nb\r\n");
    EXPECT_EQ(l[1], "b");
    l.Assign(l);
    l.Assign(lines);
    EXPECT_EQ(changes, 2);
    const auto before = l.ChangeCount();
    l.BeginUpdate();
    l.Assign(empty);
    EXPECT_EQ(changes, 2);
    l.EndUpdate();
    EXPECT_EQ(changes, 3);
    EXPECT_GT(l.ChangeCount(), before);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Text(), "");
}

// Lists on several threads that share the lines of one template read them and make their own
// changes at the same time.
TEST(StringList, ListsSharingLinesWorkOnThreadsAtOnce) {
    TStringList read;
    for (int i = 0; i < 50; ++i) read.Add("line " + std::to_string(i));
    const TStringList shared(read);
    std::vector<std::thread> threads;
    std::vector<int> faults(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                TStringList a(shared), b;
                b = a;
                if (a.Count() != 50 || b[49] != "line 49") ++faults[t];
                (round % 2 ? a : b).Put(0, "mine");  // two bytes shorter than "line 0"
                if (a.Text().size() + b.Text().size() != 2 * shared.TextSize() - 2) ++faults[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(faults, std::vector<int>(8));
    EXPECT_EQ(shared.Text(), read.Text());
}

}  // namespace
