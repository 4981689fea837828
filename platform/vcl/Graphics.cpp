#include "platform/vcl/Graphics.h"

#include <array>
#include <charconv>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/vcl/Properties.h"

namespace {

// The system palette: a classic light-grey desktop, fixed so that pages look the same on every
// server. Index 25 has no system colour and reads as black.
constexpr std::array<TColor, 31> kSystemPalette = {
    RGB(212, 208, 200),  //  0 clScrollBar
    RGB(58, 110, 165),   //  1 clBackground
    RGB(10, 36, 106),    //  2 clActiveCaption
    RGB(128, 128, 128),  //  3 clInactiveCaption
    RGB(212, 208, 200),  //  4 clMenu
    RGB(255, 255, 255),  //  5 clWindow
    RGB(0, 0, 0),        //  6 clWindowFrame
    RGB(0, 0, 0),        //  7 clMenuText
    RGB(0, 0, 0),        //  8 clWindowText
    RGB(255, 255, 255),  //  9 clCaptionText
    RGB(212, 208, 200),  // 10 clActiveBorder
    RGB(212, 208, 200),  // 11 clInactiveBorder
    RGB(128, 128, 128),  // 12 clAppWorkSpace
    RGB(10, 36, 106),    // 13 clHighlight
    RGB(255, 255, 255),  // 14 clHighlightText
    RGB(212, 208, 200),  // 15 clBtnFace
    RGB(128, 128, 128),  // 16 clBtnShadow
    RGB(128, 128, 128),  // 17 clGrayText
    RGB(0, 0, 0),        // 18 clBtnText
    RGB(212, 208, 200),  // 19 clInactiveCaptionText
    RGB(255, 255, 255),  // 20 clBtnHighlight
    RGB(64, 64, 64),     // 21 cl3DDkShadow
    RGB(212, 208, 200),  // 22 cl3DLight
    RGB(0, 0, 0),        // 23 clInfoText
    RGB(255, 255, 225),  // 24 clInfoBk
    RGB(0, 0, 0),        // 25 (none)
    RGB(0, 0, 128),      // 26 clHotLight
    RGB(166, 202, 240),  // 27 clGradientActiveCaption
    RGB(192, 192, 192),  // 28 clGradientInactiveCaption
    RGB(49, 106, 197),   // 29 clMenuHighlight
    RGB(212, 208, 200),  // 30 clMenuBar
};

// Names in the order the writer prefers them: where two names share a value, the first one wins.
constexpr std::pair<const char*, TColor> kColorNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clLtGray", clLtGray},
    {"clDkGray", clDkGray},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuBar", clMenuBar},
};

[[maybe_unused]] const bool kFontStyleNames =
    RegisterEnum<TFontStyle>("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});

[[maybe_unused]] const auto kFontRegistration = TClassRegistrar<TFont>("TFont")
    .Integer("Charset", &TFont::Charset, &TFont::SetCharset, DEFAULT_CHARSET)
    .Color("Color", &TFont::Color, &TFont::SetColor, clWindowText)
    .String("Name", &TFont::Name, &TFont::SetName, "MS Sans Serif")
    .Integer("Size", &TFont::Size, &TFont::SetSize, 8)
    .Set("Style", &TFont::Style, &TFont::SetStyle, TFontStyles{});

}  // namespace

TColor ColorToRGB(TColor color) {
    if (color >= 0) return color;
    auto index = static_cast<std::uint32_t>(color) & 0x00FFFFFFu;
    return index < kSystemPalette.size() ? kSystemPalette[index] : clBlack;
}

bool ColorToIdent(TColor color, std::string& ident) {
    for (const auto& [name, value] : kColorNames)
        if (value == color) {
            ident = name;
            return true;
        }
    return false;
}

bool IdentToColor(const std::string& ident, TColor& color) {
    for (const auto& [name, value] : kColorNames)
        if (SameText(ident, name)) {
            color = value;
            return true;
        }
    return false;
}

std::string ColorToString(TColor color) {
    std::string ident;
    return ColorToIdent(color, ident) ? ident : std::to_string(color);
}

TColor StringToColor(const std::string& text) {
    TColor color = 0;
    if (IdentToColor(text, color)) return color;
    const char* first = text.data();
    const char* last = first + text.size();
    int base = 10;
    if (first != last && *first == '$') {
        ++first;
        base = 16;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value, base);
    if (first == last || ec != std::errc() || end != last || value < INT32_MIN || value > UINT32_MAX)
        throw EConvertError("'" + text + "' is not a valid color value");
    return static_cast<TColor>(static_cast<std::uint32_t>(value));
}

// --- TFont -----------------------------------------------------------------------------------------

namespace {

// Face names used so far, each stored once for the whole process and never freed, so that a font
// can point at its name without owning it. Bounded, as a handler may set names from any text.
constexpr std::size_t kMaxSharedFaceNames = 256;

// The shared copy of a face name; null when the table is full and the name not in it.
const std::string* SharedFaceName(const std::string& name) {
    struct TFaceNames {
        std::mutex lock;
        std::unordered_set<std::string> names;  // nodes never move: pointers to them stay valid
    };
    static auto* const table = new TFaceNames;  // left to the end of the process: fonts may outlive statics
    std::lock_guard guard(table->lock);
    if (auto found = table->names.find(name); found != table->names.end()) return &*found;
    if (table->names.size() >= kMaxSharedFaceNames) return nullptr;
    return &*table->names.insert(name).first;
}

}  // namespace

const std::string& TFont::DefaultName() {
    static const std::string name = "MS Sans Serif";
    return name;
}

TFont::TFont(const TFont& other)
    : TPersistent(other), OnChange(other.OnChange), size_(other.size_), color_(other.color_),
      style_(other.style_), charset_(other.charset_) {
    AdoptName(other.name_, other.ownsName_);
}

TFont& TFont::operator=(const TFont& other) {
    if (this == &other) return *this;
    OnChange = other.OnChange;
    const bool changed = !(*this == other);
    CopyValues(other);
    if (changed && ownerChanged_) ownerChanged_(owner_);
    return *this;
}

TFont::~TFont() {
    if (ownsName_) delete name_;
}

void TFont::AdoptName(const std::string* name, bool owned) {
    const std::string* old = ownsName_ ? name_ : nullptr;
    name_ = owned ? new std::string(*name) : name;
    ownsName_ = owned;
    delete old;
}

void TFont::CopyValues(const TFont& other) {
    if (name_ != other.name_ && *name_ != *other.name_) AdoptName(other.name_, other.ownsName_);
    size_ = other.size_;
    color_ = other.color_;
    style_ = other.style_;
    charset_ = other.charset_;
}

void TFont::Changed() {
    if (ownerChanged_) ownerChanged_(owner_);
    if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& name) {
    if (*name_ == name) return;
    if (name == DefaultName())
        AdoptName(&DefaultName(), false);
    else if (const std::string* shared = SharedFaceName(name))
        AdoptName(shared, false);
    else
        AdoptName(&name, true);
    Changed();
}

void TFont::SetSize(int points) { Update(size_, points); }
void TFont::SetColor(TColor color) { Update(color_, color); }
void TFont::SetStyle(TFontStyles style) {
    Update(style_, static_cast<std::uint8_t>(style.Bits() & ((1u << (fsStrikeOut + 1)) - 1)));
}
void TFont::SetCharset(TFontCharset charset) { Update(charset_, charset); }

void TFont::Assign(const TPersistent& source) {
    const auto* font = dynamic_cast<const TFont*>(&source);
    if (!font) return TPersistent::Assign(source);
    if (*this == *font) return;
    CopyValues(*font);
    Changed();
}

bool TFont::operator==(const TFont& other) const {
    return (name_ == other.name_ || *name_ == *other.name_) && size_ == other.size_ && color_ == other.color_ &&
           style_ == other.style_ && charset_ == other.charset_;
}
