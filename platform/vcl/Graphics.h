// Colours and fonts.
//
// TColor is the platform's 32-bit colour: low byte red, then green, then blue. Negative values are
// system colours (0x80000000 + an index into the system palette) that ColorToRGB resolves through
// one fixed palette; clNone (0x1FFFFFFF) means "no colour" and is left as it is.
//
//   ColorToRGB(clBtnFace);        // 0xC8D0D4: red 0xD4, green 0xD0, blue 0xC8
//   TFont f;  f.SetStyle({fsBold});  f.OnChange = [](TObject*) { ... };
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl/Component.h"

using TColor = std::int32_t;

// The colour of red, green and blue components (0 to 255 each).
constexpr TColor RGB(int red, int green, int blue) {
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLtGray = clSilver;
constexpr TColor clDkGray = clGray;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

// System colours: the index into the system palette in the low byte.
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

// The red-green-blue value of a colour: system colours through the fixed palette (an index the
// palette does not have gives black); every other value unchanged.
TColor ColorToRGB(TColor color);

// Colour names as descriptions write them ("clBtnFace"). ColorToIdent gives false for a value
// without a name; IdentToColor compares without regard to case.
bool ColorToIdent(TColor color, std::string& ident);
bool IdentToColor(const std::string& ident, TColor& color);
// A name, or the value in decimal; StringToColor also takes decimal or "$" hexadecimal and raises
// EConvertError for anything else.
std::string ColorToString(TColor color);
TColor StringToColor(const std::string& text);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
using TFontCharset = std::uint8_t;
constexpr TFontCharset DEFAULT_CHARSET = 1;

// A font: name, size in points, colour, style and character set. Every change fires OnChange, so
// an owner that caches rendered text can notice; Assign copies all five values and fires once.
class TFont : public TPersistent {
public:
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    int Size() const { return size_; }
    void SetSize(int points);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset charset);

    void Assign(const TPersistent& source) override;
    bool operator==(const TFont& other) const;

    TNotifyEvent OnChange;

private:
    void Changed();
    template <class V>
    void Update(V& field, const V& value) {
        if (field == value) return;
        field = value;
        Changed();
    }

    std::string name_ = "MS Sans Serif";  // face name
    int size_ = 8;                        // points
    TColor color_ = clWindowText;         // text colour
    TFontStyles style_;                   // bold, italic, underline, strike-out
    TFontCharset charset_ = DEFAULT_CHARSET;
};
