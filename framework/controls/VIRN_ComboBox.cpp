#include "framework/controls/VIRN_ComboBox.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>

#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SharedPool.h"
#include "platform/rtl/SysUtils.h"

namespace {

using TSel = TVIRN_SelLinesObject;
using TCombo = TVIRN_ComboBox;

[[maybe_unused]] const auto kSelRegistration =
    TClassRegistrar<TSel, TVIRN_LinesObject>("TVIRN_SelLinesObject")
        .Boolean("AutoButton", &TSel::AutoButton, &TSel::SetAutoButton, true)
        .Event("OnChange", &TSel::OnChange);

[[maybe_unused]] const auto kComboRegistration = virn_controls::PublishStyle(
    virn_controls::PublishData(virn_controls::PublishCommon(TClassRegistrar<TCombo, TSel>("TVIRN_ComboBox"))
                                   .Integer("SelIndex", &TCombo::SelIndex, &TCombo::SetSelIndex)
                                   .Integer("OldSelIndex", &TCombo::OldSelIndex, &TCombo::SetOldSelIndex)
                                   .Reference("Button", &TCombo::Button, &TCombo::SetButton)
                                   .String("Text", &TCombo::Text, &TCombo::SetText, ""),
                               true));

constexpr std::size_t kWordLines = 64;  // lines whose flags live in the inline word

// One line's tag after "<OPTION": the value and text, and the line end.
void AppendOptionRest(std::string& out, std::string_view line) {
    // Only the first equals sign splits the line: de=Germany gives value de and text Germany, and
    // a=b=c gives a and b=c. Without one, the browser posts the shown text.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        out += '>';
        AppendHtmlEscaped(out, line);
    } else {
        out += " VALUE=\"";
        AppendHtmlEscaped(out, line.substr(0, eq));
        out += "\">";
        AppendHtmlEscaped(out, line.substr(eq + 1));
    }
    out += "\r\n";
}

}  // namespace

bool TVIRN_SelLinesObject::TLineFlags::TestRest(int i) const {
    if (i < 0) return false;
    const auto index = static_cast<std::size_t>(i);
    const std::vector<bool>& rest = rest_.Get();
    // For an index below 64 the unsigned subtraction wraps to a huge number and the size test
    // answers false; index 70 reads entry 6.
    return index - kWordLines < rest.size() && rest[index - kWordLines];
}

void TVIRN_SelLinesObject::TLineFlags::Set(std::size_t i, bool on) {
    if (i < kWordLines) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        low_ = on ? low_ | bit : low_ & ~bit;
        return;
    }
    // With no vector held, flags from 64 on already read as false, so clearing one need not create
    // it.
    if (!on && !rest_.Held()) return;
    std::vector<bool>& rest = rest_.Edit();
    if (rest.size() <= i - kWordLines) rest.resize(i - kWordLines + 1, false);
    rest[i - kWordLines] = on;
}

void TVIRN_SelLinesObject::TLineFlags::Clear() {
    low_ = 0;
    if (rest_.Held()) rest_.Edit().clear();
}

int TVIRN_SelLinesObject::TLineFlags::First() const {
    // The word holds the lower indexes, so it is searched first: flags 3 and 5 give 3. countr_zero
    // of 0 would give 64, hence the test.
    if (low_) return std::countr_zero(low_);
    const std::vector<bool>& rest = rest_.Get();
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i]) return static_cast<int>(kWordLines + i);
    return -1;
}

// --- TVIRN_SelLinesObject --------------------------------------------------------------------------

TVIRN_SelLinesObject::TVIRN_SelLinesObject(TComponent* AOwner) : TVIRN_LinesObject(AOwner) {}

TVIRN_SelLinesObject::~TVIRN_SelLinesObject() = default;

std::string TVIRN_SelLinesObject::ItemKey(int i) const {
    if (i < 0 || i >= Lines().Count()) return std::string();
    const std::string& line = Lines()[i];
    return line.substr(0, line.find('='));
}

std::string TVIRN_SelLinesObject::ItemText(int i) const {
    if (i < 0 || i >= Lines().Count()) return std::string();
    const std::string& line = Lines()[i];
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(eq + 1);
}

bool TVIRN_SelLinesObject::IsSelected(int i) const {
    return i < Lines().Count() && selection_.Test(i);
}

void TVIRN_SelLinesObject::SetSelected(int i, bool on) {
    if (i < 0 || i >= Lines().Count()) return;
    selection_.Set(static_cast<std::size_t>(i), on);
}

int TVIRN_SelLinesObject::SelIndex() const {
    return selection_.First();
}

void TVIRN_SelLinesObject::SetSelIndex(int i) {
    selection_.Clear();
    // An index out of range is ignored here, so SetSelIndex(-1), which SetText reaches for an
    // unknown text, leaves nothing selected.
    SetSelected(i, true);
}

int TVIRN_SelLinesObject::OldSelIndex() const {
    return oldSelection_.First();
}

void TVIRN_SelLinesObject::SetOldSelIndex(int i) {
    oldSelection_.Clear();
    if (i < 0 || i >= Lines().Count()) return;
    oldSelection_.Set(static_cast<std::size_t>(i), true);
}

std::string TVIRN_SelLinesObject::Text() const {
    return ItemKey(SelIndex());
}

void TVIRN_SelLinesObject::SetText(const std::string& text) {
    SetSelIndex(FindLine(text));
}

int TVIRN_SelLinesObject::FindLine(const std::string& value) const {
    for (int i = 0; i < Lines().Count(); ++i)
        if (ItemKey(i) == value || ItemText(i) == value) return i;
    return -1;
}

// Leaves nothing selected, which the combo box needs before a post, since its SetPostedValue only
// adds flags.
void TVIRN_SelLinesObject::SaveSelection() {
    oldSelection_ = selection_;
    selection_.Clear();
}

void TVIRN_SelLinesObject::SetButton(TVIRN_Object* button) {
    if (button == button_) return;
    // The old button's request is withdrawn before the pointer moves on. The new request lets
    // Notification clear button_ when the button is destroyed first; without it the pointer would
    // dangle.
    if (button_) RemoveFreeNotification(button_);
    button_ = button;
    if (button) button->FreeNotification(this);
}

void TVIRN_SelLinesObject::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_LinesObject::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == button_) button_ = nullptr;
}

void TVIRN_SelLinesObject::LinesChanged() {
    // The flags go by index and could mark different lines after a change. The old selection is
    // left as it is.
    selection_.Clear();
    if (OnChange) OnChange(&Lines());
}

// --- TVIRN_ComboBox --------------------------------------------------------------------------------

TVIRN_ComboBox::TVIRN_ComboBox(TComponent* AOwner) : TVIRN_SelLinesObject(AOwner) {
    SetSizeDirect(120, 24);
}

TVIRN_ComboBox::~TVIRN_ComboBox() = default;

void TVIRN_ComboBox::SelectFromField() {
    // A bound field overrides a selection made in code at each rendering; a field text found on no
    // line leaves nothing selected.
    if (const TField* field = Field()) SetText(field->AsString());
}

void TVIRN_ComboBox::WriteElement(THtmlWriter& w) {
    SelectFromField();
    w.Raw("<SELECT").UnquotedIdentAttr("NAME", Name()).Raw(" SIZE=1");
    WriteAttributes(w, {agStyle, agCommon, agEvents, agTitle});
    w.Raw(">\r\n");
    AppendOptions(w.Out());
    w.Raw("</SELECT>\r\n");
    if (Button() && AutoButton()) {
        std::string button;
        Button()->RenderHTML(button);
        w.Raw(button);  // written by the button's own writer
    }
}

// The tags of every line unselected, "<OPTION" included, and where each line's tag goes on after
// "<OPTION". The list holds the lines they were made of, which keeps those lines alive: a combo box
// whose list shares them (its first line is the same string) shows what the text was made of.
struct TVIRN_ComboBox::TOptionsText {
    TStringList lines;
    bool doubleByte = false;  // the module's code page had lead bytes, which the escapes step over
    std::string text;
    std::vector<std::size_t> rest;  // per line

    bool Fits(const TStringList& shown, bool leadBytes) const {
        return leadBytes == doubleByte && shown.Count() == lines.Count() &&
               &*shown.begin() == &*lines.begin();
    }
    bool operator==(const TOptionsText& other) const {
        return doubleByte == other.doubleByte && &*lines.begin() == &*other.lines.begin();
    }
};

void TVIRN_ComboBox::LinesChanged() {
    TVIRN_SelLinesObject::LinesChanged();
    // The new lines may be shared again, so the next AppendOptions is allowed to try the pooled
    // text.
    ownLines_ = false;
}

void TVIRN_ComboBox::AppendOptions(std::string& out) {
    const TStringList& lines = LineList();
    const int count = lines.Count();
    if (count == 0) {
        out += "<OPTION> \r\n";
        return;
    }
    const bool doubleByte = IsModuleLeadByte(0x81);
    if (!ownLines_ && !(options_ && options_->Fits(lines, doubleByte))) {
        TOptionsText made;
        made.lines.Assign(lines);  // shares the lines when the combo's are shared
        // A different address means that Assign copied the lines. A prepared text could then not
        // fit, so ownLines_ stops further tries until the lines change.
        if (&*made.lines.begin() != &*lines.begin()) {
            ownLines_ = true;
            options_.reset();
        } else {
            made.doubleByte = doubleByte;
            made.rest.reserve(static_cast<std::size_t>(count));
            for (const std::string& line : lines) {
                made.text += "<OPTION";
                // For the lines de=Germany and fr the offsets are 7 and 35: the first tag takes 28
                // bytes with its line end, and the opening of the second adds 7.
                made.rest.push_back(made.text.size());
                AppendOptionRest(made.text, line);
            }
            static TSharedPool<TOptionsText> pool;
            // The address can serve as the key because the pooled entry keeps its lines alive, so
            // no other string can take that address meanwhile.
            const auto identity = reinterpret_cast<std::uintptr_t>(&*made.lines.begin());
            options_ = pool.Share(std::hash<std::uintptr_t>()(identity) ^ doubleByte, std::move(made));
        }
    }
    if (options_ && options_->Fits(lines, doubleByte)) {
        const std::string& text = options_->text;
        std::size_t from = 0;
        for (int i = 0; i < count; ++i) {
            if (!LineSelected(i)) continue;
            // Copies up to the offset, adds the mark and goes on from there. If only fr in the
            // example above is selected, bytes 0 to 34 come first, then the mark, then the text
            // from 35.
            const std::size_t at = options_->rest[static_cast<std::size_t>(i)];
            out.append(text, from, at - from);
            out += " SELECTED";
            from = at;
        }
        out.append(text, from, std::string::npos);
        return;
    }
    int i = 0;
    for (const std::string& line : lines) {
        out += LineSelected(i++) ? std::string_view("<OPTION SELECTED") : std::string_view("<OPTION");
        AppendOptionRest(out, line);
    }
}

void TVIRN_ComboBox::RenderWML(std::string& out) {
    SelectFromField();
    out.clear();
    THtmlWriter w(out);
    w.Raw("<select").IdentAttr("name", Name());
    if (!Title().empty()) w.Attr("title", Title());
    w.Raw(" ivalue=\"").Int(SelIndex() + 1).Raw("\">\r\n");
    for (int i = 0; i < Lines().Count(); ++i) {
        const std::string& line = Lines()[i];
        if (line.find('=') == std::string::npos)
            w.Raw("<option>").Text(line).Raw("</option>\r\n");
        else
            w.Raw("<option").Attr("value", ItemKey(i)).Raw('>').Text(ItemText(i)).Raw("</option>\r\n");
    }
    w.Raw("</select>");
}

void TVIRN_ComboBox::RenderWMLPostFields(std::string& out) {
    out = WMLPostField(Name());
}

void TVIRN_ComboBox::SetPostedValue(const std::string& value) {
    const int line = FindLine(value);
    // A value found on no line changes neither the selection nor the field. Otherwise the field
    // gets the key: posting Germany for de=Germany stores de.
    if (line < 0) return;
    SetSelected(line, true);
    if (TField* field = WritableField()) field->SetAsString(ItemKey(line));
}
