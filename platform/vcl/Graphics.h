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
#include <functional>
#include <memory>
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
constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index));
}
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

// A font: name, size in points, colour, style and character set.
//
// Every change is announced once, first to the font's owner, then to OnChange. The owner is the
// object that keeps something derived from the font (a control's CSS text) and links itself in its
// constructor; the link costs no allocation, and the owner has already caught up by the time the
// application's OnChange handler runs:
//
//   TMyControl::TMyControl(TComponent* owner) : TComponent(owner) {
//       font_.SetOwner<&TMyControl::Restyle>(this);     // or a captureless lambda taking TMyControl&
//   }
//
// Assign copies all five values and announces once. The owner link belongs to the font object, not
// to its values: a copy-constructed font has no owner (it would otherwise restyle the original's
// owner), and copy assignment keeps the target's owner, which is told when the values changed. Both
// copy OnChange, which fires neither for the copy nor for the assignment.
//
// The values themselves are shared: a font points at one never-changing copy of each combination in
// use (the few that a module's controls have) kept in a TFontTable, and a change makes it point at
// another. Once many combinations have been used, further ones are owned by their font.
class TFontTable;

class TFont : public TPersistent {
  public:
    // A font whose values are kept in the process's table.
    TFont();
    // A font whose values, and those its changes make, are kept in table, which must outlive it
    // and every font copied from it.
    explicit TFont(TFontTable& table);
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);
    ~TFont() override;

    const std::string& Name() const { return values_->name; }
    void SetName(const std::string& name);
    int Size() const { return values_->size; }
    void SetSize(int points);
    TColor Color() const { return values_->color; }
    void SetColor(TColor color);
    // Only the four font styles are kept.
    TFontStyles Style() const { return TFontStyles::FromBits(values_->style); }
    void SetStyle(TFontStyles style);
    TFontCharset Charset() const { return values_->charset; }
    void SetCharset(TFontCharset charset);

    void Assign(const TPersistent& source) override;
    bool operator==(const TFont& other) const;

    // Links the owner: every change calls `Notify(*owner)` before OnChange. Notify is a member
    // function of Owner or a captureless lambda, so the link is two plain pointers.
    template <auto Notify, class Owner>
    void SetOwner(Owner* owner) {
        owner_ = owner;
        ownerChanged_ = [](void* self) { std::invoke(Notify, *static_cast<Owner*>(self)); };
    }

    TNotifyEvent OnChange;

  private:
    // The five values of a font, never changed once a font points at them.
    struct TValues {
        std::string name = "MS Sans Serif";  // face name
        int size = 8;                        // points
        TColor color = clWindowText;         // text colour
        std::uint8_t style = 0;              // bits of bold, italic, underline, strike-out
        TFontCharset charset = DEFAULT_CHARSET;
        bool shared = false;          // one of the table's copies, freed with the table
        TFontTable* table = nullptr;  // where these values and the changes of them are kept

        bool operator==(const TValues& other) const {
            return size == other.size && color == other.color && style == other.style &&
                   charset == other.charset && name == other.name;
        }
    };
    struct TValuesHash;
    friend class TFontTable;

    void Changed();
    // Points at these values (unless they are the current ones) and announces the change.
    template <class V>
    void Update(V TValues::*field, const V& value) {
        if (values_->*field == value) return;
        TValues next = *values_;
        next.*field = value;
        Adopt(Share(std::move(next)));
        Changed();
    }
    // The shared copy of the values, or one of this font's own once too many are shared.
    static const TValues* Share(TValues values);
    // A pointer another font may hold too: the shared values themselves, or a copy of owned ones.
    static const TValues* Keep(const TValues* values);
    void Adopt(const TValues* values);

    void* owner_ = nullptr;                  // told first about every change; null: none
    void (*ownerChanged_)(void*) = nullptr;  // how it is told
    const TValues* values_;                  // never null; owned by this font unless shared
};

// The combinations of font values in use, each stored once until the table goes, so that fonts can
// point at their values without owning them. Bounded, as a handler may set values from any text:
// past Capacity combinations, further ones are owned by their font. The process has one (Process),
// which every font uses unless it is given another; a table of its own keeps what one part (a
// test) does from deciding what another finds shared.
class TFontTable {
  public:
    explicit TFontTable(std::size_t capacity = 1024);
    ~TFontTable();
    TFontTable(const TFontTable&) = delete;
    TFontTable& operator=(const TFontTable&) = delete;

    // The combinations stored so far, the defaults among them.
    std::size_t Count() const;
    std::size_t Capacity() const { return capacity_; }
    // The process's table, left to the end of the process: fonts in static objects may outlive the
    // statics.
    static TFontTable& Process();

  private:
    friend class TFont;
    struct TStore;

    const std::size_t capacity_;
    const std::uint64_t id_;  // never reused, so a thread's recent values never name a table gone
    std::unique_ptr<TStore> store_;
};
