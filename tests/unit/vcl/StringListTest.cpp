#include <gtest/gtest.h>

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

// The text given back after SetText is always the lines each followed by CR LF, whether the list
// kept the text it was given or joins its lines, and it follows every later change; TextWithCRLF
// makes the same text without a list.
TEST(StringList, TextAfterSetTextIsTheJoinedLinesAndFollowsChanges) {
    const struct {
        std::string text, joined;
    } cases[] = {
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
    };
    for (const auto& c : cases) {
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

// The index answers as the list's own look-up does: the first line of a name in any case, no match
// for a line without "=", and a name holding "=" only where the first "=" of a line ends it.
TEST(StringList, NameIndexFindsWhatIndexOfNameFinds) {
    TStringList l;
    for (const char* line : {"Alpha=1", "noequals", "ALPHA=2", "=empty", "a=b=c", "Beta=", "beta=x"}) l.Add(line);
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

}  // namespace
