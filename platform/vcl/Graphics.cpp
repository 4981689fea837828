/*
 * Resolves colours to RGB values and to and from text, and keeps a font's values as a pointer to a
 * set that is not changed once stored. The colour functions look up two constant tables, one by
 * palette index and one by name. A font setter copies the current values, changes one, has Share
 * find or store the result in the font's table, has Adopt swap the pointer, then announces the
 * change. Threads share a table's store under its mutex, with a small per-thread cache in front of
 * it.
 */
#include "platform/vcl/Graphics.h"

#include <array>
#include <atomic>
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

// The defaults here repeat the initial values of TValues. The two must stay equal: the writer
// leaves out a property at its declared default, so a differing default would come back from a
// description as another value.
[[maybe_unused]] const auto kFontRegistration =
    TClassRegistrar<TFont>("TFont")
        .Integer("Charset", &TFont::Charset, &TFont::SetCharset, DEFAULT_CHARSET)
        .Color("Color", &TFont::Color, &TFont::SetColor, clWindowText)
        .String("Name", &TFont::Name, &TFont::SetName, "MS Sans Serif")
        .Integer("Size", &TFont::Size, &TFont::SetSize, 8)
        .Set("Style", &TFont::Style, &TFont::SetStyle, TFontStyles{});

}  // namespace

TColor ColorToRGB(TColor color) {
    if (color >= 0) return color;
    // Drops the top byte to get the palette index: clBtnFace is 0x8000000F, index 15, which gives
    // RGB(212, 208, 200). A value such as -1 gives index 0xFFFFFF, past the palette, and so black.
    auto index = static_cast<std::uint32_t>(color) & 0x00FFFFFFu;
    return index < kSystemPalette.size() ? kSystemPalette[index] : clBlack;
}

// On a miss ident is left untouched. Shared values give the earlier name, so clLtGray comes back
// as "clSilver".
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

// Nameless system colours come out negative: SystemColor(25) gives "-2147483623", which
// StringToColor accepts again.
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
    // Parsed in 64 bits so that both signed decimals and unsigned hexadecimal up to $FFFFFFFF fit
    // before the range check.
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value, base);
    // The end test rejects trailing text such as "12px"; an empty text or a lone "$" fails as
    // having no digits.
    if (first == last || ec != std::errc() || end != last || value < INT32_MIN || value > UINT32_MAX)
        throw EConvertError("'" + text + "' is not a valid color value");
    // Values above INT32_MAX wrap to the negative system colours: "$8000000F" becomes clBtnFace.
    return static_cast<TColor>(static_cast<std::uint32_t>(value));
}

// --- TFont -----------------------------------------------------------------------------------------

struct TFont::TValuesHash {
    // Covers the same five values as TValues::operator== and, like it, leaves out shared and
    // table, so a candidate not yet marked shared still finds its stored twin.
    std::size_t operator()(const TValues& v) const {
        std::size_t h = std::hash<std::string>()(v.name);
        for (std::size_t part : {std::size_t(v.size), std::size_t(std::uint32_t(v.color)),
                                 std::size_t(v.style), std::size_t(v.charset)})
            h = h * 31 + part;
        return h;
    }
};

struct TFontTable::TStore {
    mutable std::mutex lock;
    // Entries are not erased while the table lives, and rehashing keeps their addresses, so fonts
    // can hold plain pointers to them.
    std::unordered_set<TFont::TValues, TFont::TValuesHash> values;  // nodes never move
    const TFont::TValues* defaults = nullptr;
};

namespace {
// Starts at 1 because 0 marks an empty slot in Share's per-thread cache.
std::atomic<std::uint64_t> nextFontTableId{1};
}  // namespace

// Stores the default combination whatever the capacity, so even a table of capacity 0 counts one
// entry. The table pointer set here is copied along with the values and tells later changes where
// to look.
TFontTable::TFontTable(std::size_t capacity)
    : capacity_(capacity), id_(nextFontTableId.fetch_add(1)), store_(std::make_unique<TStore>()) {
    TFont::TValues defaults;
    defaults.shared = true;
    defaults.table = this;
    store_->defaults = &*store_->values.insert(std::move(defaults)).first;
}

// Defined here because unique_ptr needs the complete TStore to delete it. The shared values go
// with it, so no font may still point into the table.
TFontTable::~TFontTable() = default;

std::size_t TFontTable::Count() const {
    std::lock_guard guard(store_->lock);
    return store_->values.size();
}

TFontTable& TFontTable::Process() {
    static TFontTable* const table = new TFontTable;
    return *table;
}

// Tries this thread's recent values, then the table under its lock, and last a heap copy that the
// calling font must own.
const TFont::TValues* TFont::Share(TValues values) {
    // Building a page module sets the same few values on control after control: the last ones this
    // thread shared are found without the lock.
    struct TRecent {
        std::uint64_t table = 0;
        const TValues* values = nullptr;
    };
    thread_local TRecent recent[4] = {};
    thread_local unsigned next = 0;
    TFontTable& table = *values.table;
    // The id is compared before the pointer is followed: an empty slot holds null, and a slot of a
    // destroyed table holds a dangling pointer.
    for (const TRecent& r : recent)
        if (r.table == table.id_ && *r.values == values) return r.values;
    // Set before the insertion, since elements of the set are const afterwards.
    values.shared = true;
    const TValues* shared = nullptr;
    {
        TFontTable::TStore& store = *table.store_;
        std::lock_guard guard(store.lock);
        // The lookup comes before the capacity test, so a full table still shares the combinations
        // it already holds.
        if (auto found = store.values.find(values); found != store.values.end())
            shared = &*found;
        else if (store.values.size() < table.capacity_)
            shared = &*store.values.insert(std::move(values)).first;
    }
    // Reached only when nothing was inserted, so values has not been moved from. Clearing the flag
    // is what makes Adopt and the destructor delete this copy, which also stays out of the cache.
    if (!shared) {
        values.shared = false;
        return new TValues(std::move(values));
    }
    // Slots are reused in turn: a fifth entry replaces the first.
    recent[next++ % 4] = {table.id_, shared};
    return shared;
}

const TFont::TValues* TFont::Keep(const TValues* values) {
    return values->shared ? values : new TValues(*values);
}

// Takes over values and frees the old set if the font owned it. Callers must not pass the font's
// own unshared pointer, which would be deleted while in use. They allocate before calling, so a
// failed allocation leaves the font unchanged.
void TFont::Adopt(const TValues* values) {
    const TValues* old = values_;
    values_ = values;
    if (!old->shared) delete old;
}

TFont::TFont() : TFont(TFontTable::Process()) {}

// Needs no lock or allocation: defaults is set once, in the table's constructor.
TFont::TFont(TFontTable& table) : values_(table.store_->defaults) {}

TFont::TFont(const TFont& other)
    : TPersistent(other), OnChange(other.OnChange), values_(Keep(other.values_)) {}

TFont& TFont::operator=(const TFont& other) {
    if (this == &other) return *this;
    // Copied before the comparison, so the handler is taken over even when the values are equal.
    OnChange = other.OnChange;
    if (*this == other) return *this;
    // The adopted values carry the other font's table, so later changes of this font are kept
    // there too.
    Adopt(Keep(other.values_));
    // Calls the owner directly rather than through Changed, which would also fire OnChange.
    if (ownerChanged_) ownerChanged_(owner_);
    return *this;
}

TFont::~TFont() {
    if (!values_->shared) delete values_;
}

void TFont::Changed() {
    if (ownerChanged_) ownerChanged_(owner_);
    if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& name) {
    Update(&TValues::name, name);
}
// Like the other setters, does nothing for an equal value. In a new table, SetSize(10) on a
// default font raises Count from 1 to 2; SetSize(8) then finds the defaults again and Count stays
// 2.
void TFont::SetSize(int points) {
    Update(&TValues::size, points);
}
void TFont::SetColor(TColor color) {
    Update(&TValues::color, color);
}
void TFont::SetStyle(TFontStyles style) {
    // The mask is (1 << 4) - 1 = 15, the bits of the four styles. The cast matches the field's
    // type, which Update's template deduction requires.
    Update(&TValues::style, static_cast<std::uint8_t>(style.Bits() & ((1u << (fsStrikeOut + 1)) - 1)));
}
void TFont::SetCharset(TFontCharset charset) {
    Update(&TValues::charset, charset);
}

// A source that is not a font goes to the base class. Unlike operator=, this leaves OnChange as it
// is and fires it when the values differ.
void TFont::Assign(const TPersistent& source) {
    const auto* font = dynamic_cast<const TFont*>(&source);
    if (!font) return TPersistent::Assign(source);
    if (*this == *font) return;
    Adopt(Keep(font->values_));
    Changed();
}

bool TFont::operator==(const TFont& other) const {
    // Equal pointers settle the common shared case; the full comparison is needed for owned copies
    // and for fonts of different tables.
    return values_ == other.values_ || *values_ == *other.values_;
}
