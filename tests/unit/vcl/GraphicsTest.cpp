#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"

namespace {

TEST(Graphics, ColorToRGBResolvesSystemColoursThroughTheFixedPalette) {
    const struct {
        TColor color;
        TColor rgb;
    } cases[] = {
        {clBtnFace, RGB(212, 208, 200)},
        {clWindow, RGB(255, 255, 255)},
        {clWindowText, RGB(0, 0, 0)},
        {clHighlight, RGB(10, 36, 106)},
        {clInfoBk, RGB(255, 255, 225)},
        {clMenuBar, RGB(212, 208, 200)},
        {SystemColor(25), clBlack},   // a hole in the palette
        {SystemColor(200), clBlack},  // beyond it
        {clRed, clRed},               // plain colours stay
        {RGB(1, 2, 3), 0x030201},
        {clNone, clNone},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
}

TEST(Graphics, ColourNamesConvertBothWays) {
    std::string ident;
    ASSERT_TRUE(ColorToIdent(clBtnFace, ident));
    EXPECT_EQ(ident, "clBtnFace");
    ASSERT_TRUE(ColorToIdent(clSilver, ident));  // clLtGray has the same value; the first name wins
    EXPECT_EQ(ident, "clSilver");
    EXPECT_FALSE(ColorToIdent(RGB(1, 2, 3), ident));

    TColor color = 0;
    ASSERT_TRUE(IdentToColor("CLNONE", color));
    EXPECT_EQ(color, 0x1FFFFFFF);
    EXPECT_FALSE(IdentToColor("clPink", color));

    EXPECT_EQ(ColorToString(clNavy), "clNavy");
    EXPECT_EQ(ColorToString(RGB(1, 2, 3)), "197121");
    EXPECT_EQ(StringToColor("clWindow"), clWindow);
    EXPECT_EQ(StringToColor("197121"), RGB(1, 2, 3));
    EXPECT_EQ(StringToColor("$80000005"), clWindow);
    EXPECT_EQ(StringToColor("-2147483633"), clBtnFace);
    for (const char* bad : {"", "$", "12x", "clPink", "$1FFFFFFFF"})
        EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
}

TEST(Graphics, FontDefaultsAndChangeNotification) {
    TFont font;
    EXPECT_EQ(font.Name(), "MS Sans Serif");
    EXPECT_EQ(font.Size(), 8);
    EXPECT_EQ(font.Color(), clWindowText);
    EXPECT_TRUE(font.Style().Empty());

    int changes = 0;
    font.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &font);
        ++changes;
    };
    font.SetSize(8);  // the same value: no change
    EXPECT_EQ(changes, 0);
    font.SetStyle({fsBold});
    font.SetName("Arial");
    EXPECT_EQ(changes, 2);

    TFont other;
    other.SetSize(14);
    other.SetColor(clRed);
    other.SetStyle({fsItalic, fsStrikeOut});
    font.Assign(other);
    EXPECT_EQ(changes, 3);  // one notification for the whole copy
    EXPECT_TRUE(font == other);
    font.Assign(other);
    EXPECT_EQ(changes, 3);
}

// An object that keeps something derived from its font, as a control keeps its CSS text.
struct TFontOwner {
    TFontOwner() { font.SetOwner<&TFontOwner::Restyle>(this); }
    void Restyle() {
        ++restyles;
        derived = font.Name() + "/" + std::to_string(font.Size());
    }
    TFont font;
    int restyles = 0;
    std::string derived;
};

TEST(Graphics, TheOwnerHearsOfEveryChangeBeforeOnChange) {
    TFontOwner owner;
    std::string seenByHandler;
    int handlerCalls = 0;
    owner.font.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &owner.font);
        seenByHandler = owner.derived;  // the owner has caught up already
        ++handlerCalls;
    };
    owner.font.SetSize(8);  // no change
    owner.font.SetCharset(DEFAULT_CHARSET);
    EXPECT_EQ(owner.restyles, 0);
    owner.font.SetSize(12);
    EXPECT_EQ(seenByHandler, "MS Sans Serif/12");
    owner.font.SetName("Arial");
    owner.font.SetColor(clRed);
    owner.font.SetStyle({fsBold});
    owner.font.SetCharset(2);
    EXPECT_EQ(owner.restyles, 5);
    EXPECT_EQ(handlerCalls, 5);

    TFont other;
    other.SetSize(20);
    owner.font.Assign(other);  // one announcement for the whole copy
    EXPECT_EQ(owner.restyles, 6);
    EXPECT_EQ(handlerCalls, 6);
    EXPECT_EQ(seenByHandler, "MS Sans Serif/20");
    owner.font.OnChange.Clear();  // the owner still hears
    owner.font.SetSize(9);
    EXPECT_EQ(owner.restyles, 7);
    EXPECT_EQ(handlerCalls, 6);
}

TEST(Graphics, CopiesLeaveTheOwnerLinkWhereItIs) {
    TFontOwner owner;
    int handlerCalls = 0;
    TObject* lastSender = nullptr;
    owner.font.OnChange = [&](TObject* sender) {
        lastSender = sender;
        ++handlerCalls;
    };
    owner.font.SetName("Courier New");
    ASSERT_EQ(owner.restyles, 1);

    // A copy has the values and the handler, but no owner: the original's owner hears nothing of it.
    TFont copy(owner.font);
    EXPECT_TRUE(copy == owner.font);
    EXPECT_EQ(copy.Name(), "Courier New");
    EXPECT_EQ(handlerCalls, 1);  // copying is no change
    copy.SetSize(30);
    EXPECT_EQ(owner.restyles, 1);
    EXPECT_EQ(owner.font.Size(), 8);
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(lastSender, &copy);

    // Assigning into an owned font keeps the target's owner and tells it when the values differ;
    // the handler comes along and is not called.
    TFont plain;
    plain.SetSize(14);
    owner.font.OnChange.Clear();
    owner.font = copy;
    EXPECT_EQ(owner.font.Size(), 30);
    EXPECT_EQ(owner.restyles, 2);
    EXPECT_EQ(owner.derived, "Courier New/30");
    EXPECT_EQ(handlerCalls, 2);
    owner.font = copy;  // the same values: nothing to tell
    EXPECT_EQ(owner.restyles, 2);
    owner.font.SetSize(31);
    EXPECT_EQ(owner.restyles, 3);
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_EQ(lastSender, &owner.font);

    // An owned font copied elsewhere gives its copy no owner either.
    plain = owner.font;
    plain.SetSize(40);
    EXPECT_EQ(owner.restyles, 3);
    EXPECT_EQ(owner.font.Size(), 31);
}

TEST(Graphics, EqualFontsShareTheirValues) {
    TFontTable table;  // its own: what other tests stored decides nothing here
    TFont a(table), b(table);
    a.SetName("Verdana");
    a.SetSize(12);
    b.SetSize(12);
    b.SetName(std::string("Verd") + "ana");
    EXPECT_EQ(&a.Name(), &b.Name());  // one copy for every font with these values
    EXPECT_TRUE(a == b);
    b.SetSize(13);  // the other font keeps its values
    EXPECT_EQ(a.Size(), 12);
    EXPECT_EQ(b.Name(), "Verdana");
    b.SetName("");
    EXPECT_EQ(b.Name(), "");
    EXPECT_FALSE(a == b);
    b.SetName("Verdana");
    b.SetSize(12);
    EXPECT_EQ(&a.Name(), &b.Name());
    TFont c;
    c.Assign(a);
    EXPECT_EQ(&c.Name(), &a.Name());
}

TEST(Graphics, FontValuesBeyondTheSharedOnesStayCorrect) {
    // Far more distinct values than are shared: the later ones are owned by their fonts, which must
    // read, copy, compare and free them like the shared ones.
    TFontTable table;  // its own, filled here whatever the other tests stored
    std::vector<TFont> fonts(1500, TFont(table));
    for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i].SetName("Face " + std::to_string(i));
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const std::string expected = "Face " + std::to_string(i);
        ASSERT_EQ(fonts[i].Name(), expected);
        TFont copy(fonts[i]);
        fonts[i].SetSize(20);  // the copy's values are its own
        EXPECT_EQ(copy.Name(), expected);
        EXPECT_EQ(copy.Size(), 8);
        EXPECT_EQ(fonts[i].Name(), expected);
        TFont assigned;
        assigned.Assign(copy);
        assigned = fonts[i];
        EXPECT_TRUE(assigned == fonts[i]);
        fonts[i] = copy;
        EXPECT_TRUE(fonts[i] == copy);
    }
    EXPECT_EQ(fonts.back().Name(), "Face 1499");
    EXPECT_EQ(table.Count(), table.Capacity());
}

TEST(Graphics, FontStyleKeepsTheFourStyles) {
    TFont font;
    const TFontStyles all{fsBold, fsItalic, fsUnderline, fsStrikeOut};
    font.SetStyle(all);
    EXPECT_EQ(font.Style(), all);
    font.SetStyle({fsItalic});
    EXPECT_EQ(font.Style(), TFontStyles{fsItalic});
}

TEST(Graphics, AssigningAnUnrelatedClassIsAnError) {
    TFont font;
    TComponent component(nullptr);
    EXPECT_THROW(font.Assign(component), EConvertError);
}

}  // namespace
