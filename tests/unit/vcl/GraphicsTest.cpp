#include <gtest/gtest.h>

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

TEST(Graphics, AssigningAnUnrelatedClassIsAnError) {
    TFont font;
    TComponent component(nullptr);
    EXPECT_THROW(font.Assign(component), EConvertError);
}

}  // namespace
