#include "framework/controls/VIRN_Table.h"

#include <cmath>
#include <cstdint>

#include "framework/core/VIRN_Assert.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

using TSection = TVIRN_FormSection_Base;
using TBase = TVIRN_BaseTable;
using T = TVIRN_Table;

// TableStrings: (cols, rows, cell strings column by column).
void ReadTableStrings(T& table, const TDescValue& value, TReadContext&) {
    const auto bad = [&table]() {
        return EPropertyError("TableStrings of " + table.Name() +
                              " must be (columns, rows, cells column by column)");
    };
    if (value.Kind != TDescValue::dvList || value.Items.size() < 2 ||
        value.Items[0].Kind != TDescValue::dvInteger || value.Items[1].Kind != TDescValue::dvInteger)
        throw bad();
    // Dividing before multiplying rejects an oversized row count early. With 2 columns and six
    // cell items, 3 rows pass (6 / 2 = 3) and 4 rows fail; the last test then demands an exact
    // match, so surplus items are refused too. Zero columns skip the division and are accepted
    // only with no cell items.
    const std::int64_t cols = value.Items[0].Integer, rows = value.Items[1].Integer;
    // The count is checked against the list before anything is allocated, so a stored size cannot
    // ask for more cells than the description holds.
    if (cols < 0 || rows < 0 || cols > INT32_MAX || rows > INT32_MAX ||
        (cols > 0 && rows > (static_cast<std::int64_t>(value.Items.size()) - 2) / cols) ||
        static_cast<std::int64_t>(value.Items.size()) - 2 != cols * rows)
        throw bad();
    TVIRN_Table_Strings& cells = table.Cells();
    cells.SetSize(static_cast<int>(cols), static_cast<int>(rows));
    // Items 0 and 1 are the counts, so cells start at 2. The inner loop runs over rows, which must
    // stay the same order as in WriteTableStrings.
    std::size_t item = 2;
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y, ++item) {
            const TDescValue& cell = value.Items[item];
            if (cell.Kind != TDescValue::dvString) throw bad();
            cells.SetString(x, y, cell.Text);
        }
}

// Counterpart of ReadTableStrings. Nothing is written only when both counts are 0; a grid of 0
// columns and 5 rows is still stored, as its two counts alone, so its size survives a reload.
std::optional<TDescValue> WriteTableStrings(const T& table) {
    const TVIRN_Table_Strings& cells = table.Cells();
    if (cells.ColCount() == 0 && cells.RowCount() == 0) return std::nullopt;
    std::vector<TDescValue> items{TDescValue::OfInteger(cells.ColCount()),
                                  TDescValue::OfInteger(cells.RowCount())};
    for (int x = 0; x < cells.ColCount(); ++x)
        for (int y = 0; y < cells.RowCount(); ++y)
            items.push_back(TDescValue::OfString(cells.GetString(x, y)));
    return TDescValue::OfList(std::move(items));
}

// The three registrations are initialised in the order they are defined here, so each parent class
// is registered before the class that names it as parent.
[[maybe_unused]] const auto kSectionRegistration =
    TClassRegistrar<TSection, TVIRN_Parent>("TVIRN_FormSection_Base")
        .Integer("Width", &TSection::Width, &TSection::SetWidth, 0)
        .Integer("Height", &TSection::Height, &TSection::SetHeight, 0)
        .Enum("HorzAlign", &TSection::HorzAlign, &TSection::SetHorzAlign, alhLeft)
        .Enum("VertAlign", &TSection::VertAlign, &TSection::SetVertAlign, alvTop)
        .String("Title", &TSection::Title, &TSection::SetTitle, "");

[[maybe_unused]] const auto kBaseRegistration =
    TClassRegistrar<TBase, TSection>("TVIRN_BaseTable")
        .Integer("CellBorder", &TBase::CellBorder, &TBase::SetCellBorder, 1)
        .Integer("CellSpacing", &TBase::CellSpacing, &TBase::SetCellSpacing, 1)
        .Boolean("CanClick", &TBase::CanClick, &TBase::SetCanClick, false)
        .String("ClickText", &TBase::ClickText, &TBase::SetClickText, "Go %d")
        .Event("OnUserClick", &TBase::OnUserClick);

[[maybe_unused]] const auto kTableRegistration =
    TClassRegistrar<T, TBase>("TVIRN_Table")
        .Integer("FixedCols", &T::FixedCols, &T::SetFixedCols, 0)
        .Integer("FixedRows", &T::FixedRows, &T::SetFixedRows, 1)
        .Integer("FontSize", &T::FontSize, &T::SetFontSize, 3)
        .Color("FontColor", &T::FontColor, &T::SetFontColor, clNone)
        .Event("OnRenderCell", &T::OnRenderCell)
        .Event("OnSetupClickableCell", &T::OnSetupClickableCell)
        .Event("OnSetupCellJavascript", &T::OnSetupCellJavascript)
        .Event("OnSetupRowJavascript", &T::OnSetupRowJavascript)
        .Event("OnUserClickCell", &T::OnUserClickCell)
        .Integer("Width", &T::Width, &T::SetWidth, 100)
        .Integer("Height", &T::Height, &T::SetHeight, 0)
        .Boolean("ShowEmptyRows", &T::ShowEmptyRows, &T::SetShowEmptyRows, true)
        .Color("BGColor", &T::BGColor, &T::SetBGColor, clNone)
        .Boolean("Optimize", &T::Optimize, &T::SetOptimize, true)
        .Boolean("Literal", &T::Literal, &T::SetLiteral, false)
        .Reference("SubmitToFrame", &T::SubmitToFrame, &T::SetSubmitToFrame)
        .Object("JS_OnUserKeyPress", [](auto& c) -> decltype(auto) { return c.JS_OnUserKeyPress(); })
        .Object("JS_OnUserKeyUp", [](auto& c) -> decltype(auto) { return c.JS_OnUserKeyUp(); })
        .Object("JS_OnUserKeyDown", [](auto& c) -> decltype(auto) { return c.JS_OnUserKeyDown(); })
        .Object("JS_OnUserClick", [](auto& c) -> decltype(auto) { return c.JS_OnUserClick(); })
        .Object("JS_OnUserDblClick", [](auto& c) -> decltype(auto) { return c.JS_OnUserDblClick(); })
        .Object("JS_OnUserMouseMove", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseMove(); })
        .Object("JS_OnUserMouseOver", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseOver(); })
        .Object("JS_OnUserMouseOut", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseOut(); })
        .Object("JS_OnUserMouseDown", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseDown(); })
        .Object("JS_OnUserMouseUp", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseUp(); })
        .Extra("TableStrings", ReadTableStrings, WriteTableStrings);

// The ten texts of a row or cell event as attributes, in the order browsers meet them.
struct TScriptAttributes {
    std::string ID, OnMouseDown, OnMouseUp, OnMouseOver, OnMouseOut, OnClick, OnDblClick, OnKeyPress,
        OnKeyDown, OnKeyUp;

    // Empty texts give no attribute at all. The others are appended exactly as the handler
    // supplied them, so a value containing spaces has to bring its own quotes.
    std::string AttrList() const {
        std::string s;
        const auto add = [&s](const char* prefix, const std::string& text) {
            if (!text.empty()) s += prefix + text;
        };
        add(" ID=", ID);
        add(" onmouseover=", OnMouseOver);
        add(" onmouseout=", OnMouseOut);
        add(" onmousedown=", OnMouseDown);
        add(" onmouseup=", OnMouseUp);
        add(" onclick=", OnClick);
        add(" ondblclick=", OnDblClick);
        add(" onkeypress=", OnKeyPress);
        add(" onkeydown=", OnKeyDown);
        add(" onkeyup=", OnKeyUp);
        return s;
    }
};

// Lets the handler fill the ten texts, then joins them. The handler's parameter order differs from
// the output order in AttrList, so the arguments must follow the event's signature. The target is
// passed by reference: a handler that leaves it alone keeps the caller's choice.
std::string ScriptAttributes(const T::TVIRN_OnSetupJavascriptEvent& event, T* table, int row, int col,
                             TVIRN_Object*& target) {
    TScriptAttributes a;
    event(table, row, col, a.ID, a.OnMouseDown, a.OnMouseUp, a.OnMouseOver, a.OnMouseOut, a.OnClick,
          a.OnDblClick, a.OnKeyPress, a.OnKeyDown, a.OnKeyUp, target);
    return a.AttrList();
}

// The name carries its own leading blank and equals sign, so clNone removes the whole attribute,
// not just its value.
std::string QuotedColorAttribute(const char* name, TColor color) {
    return color == clNone ? std::string() : name + ColorToHtml(color, "\"");
}

// lrint rounds halves to the even neighbour in the default rounding mode.
int RoundEven(double value) {
    return static_cast<int>(std::lrint(value));
}

// The SubmitToFrame a body publishes (generated forms do), found through its registered properties.
TVIRN_Object* PublishedFrame(const TVIRN_Parent& body) {
    const TClassInfo* info = FindClassInfo(typeid(body));
    const TPropInfo* prop = info ? info->FindProperty("SubmitToFrame") : nullptr;
    if (!prop || prop->Kind() != pkReference || !body.Owner()) return nullptr;
    const std::string name = prop->Get(body).Text;
    return name.empty() ? nullptr : dynamic_cast<TVIRN_Object*>(body.Owner()->FindComponent(name));
}

}  // namespace

// --- TVIRN_FormSection_Base ----------------------------------------------------------------------

TVIRN_FormSection_Base::TVIRN_FormSection_Base(TComponent* AOwner) : TVIRN_Parent(AOwner) {}

TVIRN_FormSection_Base::~TVIRN_FormSection_Base() = default;

// A posted value is ignored: the texts of a section are not form input.
void TVIRN_FormSection_Base::SetPostedValue(const std::string&) {}

// --- TVIRN_BaseTable -----------------------------------------------------------------------------

TVIRN_BaseTable::TVIRN_BaseTable(TComponent* AOwner) : TVIRN_FormSection_Base(AOwner) {}

TVIRN_BaseTable::~TVIRN_BaseTable() = default;

// The row number goes into both the field name and the caption. For a table named Grid, row 3 with
// the text "Go %d" gives the name _VIRN_Grid__ROW_3 and the caption "Go 3".
std::string TVIRN_BaseTable::RowButton(int row) const {
    return Format("<INPUT TYPE=SUBMIT NAME=_VIRN_%s__ROW_%d VALUE=\"%s\">",
                  {Name(), row, Format(clickText_, {row})});
}

// Without a handler the click has no effect.
void TVIRN_BaseTable::DoUserClickRow(int row) {
    if (OnUserClick) OnUserClick(this, row);
}

// --- TVIRN_Table_Strings -------------------------------------------------------------------------

TVIRN_Table_Strings::~TVIRN_Table_Strings() = default;

// An unchanged size returns at once and keeps the texts. Any other size discards them all, because
// the position of a cell depends on the row count and old texts would land in the wrong cells.
void TVIRN_Table_Strings::SetSize(int cols, int rows) {
    if (cols == cols_ && rows == rows_) return;
    VIRN_Assert(cols >= 0 && rows >= 0, "SetSize: negative size");
    // The old storage is given up before the new cells are allocated, so that a large grid need
    // not be held twice.
    cells_.clear();
    cells_.shrink_to_fit();
    cols_ = cols;
    rows_ = rows;
    cells_.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
}

const std::string& TVIRN_Table_Strings::GetString(int x, int y) const {
    VIRN_Assert(x >= 0 && x < cols_, "GetString: X out of Bounds");
    VIRN_Assert(y >= 0 && y < rows_, "GetString: Y out of Bounds");
    // Columns lie one after another, each rows_ long. In a grid of 3 columns and 4 rows, the cell
    // at x 2, y 1 is at index 1 + 2 * 4 = 9.
    return cells_[static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * rows_];
}

void TVIRN_Table_Strings::SetString(int x, int y, const std::string& text) {
    VIRN_Assert(x >= 0 && x < cols_, "SetString: X out of Bounds");
    VIRN_Assert(y >= 0 && y < rows_, "SetString: Y out of Bounds");
    cells_[static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * rows_] = text;
}

// Swapping with a temporary also releases each text's memory, which clear() would normally keep.
// The counts stay, so every cell remains addressable and reads as empty.
void TVIRN_Table_Strings::ClearCells() {
    for (std::string& cell : cells_) std::string().swap(cell);
}

void TVIRN_Table_Strings::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TVIRN_Table_Strings*>(&source);
    // A source of another class is left to the base class to handle.
    if (!other) return TPersistent::Assign(source);
    if (other == this) return;
    // Takes over the counts first, so that they agree with the cell vector copied next.
    SetSize(other->cols_, other->rows_);
    cells_ = other->cells_;
}

// --- TVIRN_Table ---------------------------------------------------------------------------------

TVIRN_Table::TVIRN_Table(TComponent* AOwner) : TVIRN_BaseTable(AOwner) {}

TVIRN_Table::~TVIRN_Table() = default;

// Asks the frame to report its destruction, which Notification uses to drop the pointer. The table
// does not own the frame, and the previous one is unsubscribed before the pointer changes.
void TVIRN_Table::SetSubmitToFrame(TVIRN_Object* frame) {
    if (frame == submitToFrame_) return;
    if (submitToFrame_) RemoveFreeNotification(submitToFrame_);
    submitToFrame_ = frame;
    if (frame) frame->FreeNotification(this);
}

// The column arrays have a fixed length of kMaxCols, so that limit holds whatever the grid's size.
// Getters pass the current column count and setters pass kMaxCols, which allows columns to be
// configured before the grid is sized.
void TVIRN_Table::CheckColumn(int col, int count, const char* name) {
    VIRN_Assert(col >= 0 && col < count && col < kMaxCols, std::string(name) + " Index out of Range");
}

int TVIRN_Table::ColWidth(int col) const {
    CheckColumn(col, cells_.ColCount(), "ColWidth");
    return colWidth_[col];
}

void TVIRN_Table::SetColWidth(int col, int width) {
    CheckColumn(col, kMaxCols, "ColWidth");
    colWidth_[col] = width;
}

TVIRN_HorzAlignment TVIRN_Table::ColAlign(int col) const {
    CheckColumn(col, cells_.ColCount(), "ColAlign");
    return colAlign_[col];
}

void TVIRN_Table::SetColAlign(int col, TVIRN_HorzAlignment align) {
    CheckColumn(col, kMaxCols, "ColAlign");
    colAlign_[col] = align;
}

bool TVIRN_Table::ColWrap(int col) const {
    CheckColumn(col, cells_.ColCount(), "ColWrap");
    return colWrap_[col];
}

void TVIRN_Table::SetColWrap(int col, bool wrap) {
    CheckColumn(col, kMaxCols, "ColWrap");
    colWrap_[col] = wrap;
}

bool TVIRN_Table::ColClickable(int col) const {
    CheckColumn(col, cells_.ColCount(), "ColClickable");
    return colClickable_[col];
}

void TVIRN_Table::SetColClickable(int col, bool clickable) {
    CheckColumn(col, kMaxCols, "ColClickable");
    colClickable_[col] = clickable;
}

TVIRN_Object* TVIRN_Table::DefaultTarget() const {
    if (submitToFrame_) return submitToFrame_;
    const TVIRN_Parent* body = HandledBody();
    return body ? PublishedFrame(*body) : nullptr;
}

std::string TVIRN_Table::RowAttributes(int y) {
    if (!OnSetupRowJavascript) return std::string();
    TVIRN_Object* target = nullptr;  // a row has no link: its target is not used
    // Column -1 tells the handler's arguments for a row apart from those for a cell.
    return ScriptAttributes(OnSetupRowJavascript, this, y, -1, target);
}

std::string TVIRN_Table::RenderCell(int x, int y, const std::string& cellEnd) {
    std::string text = cells_.GetString(x, y);
    int width = ColWidth(x);
    TVIRN_HorzAlignment hAlign = ColAlign(x);
    TVIRN_VertAlignment vAlign = alvNone;
    TColor color = clNone, bgColor = clNone;
    int size = -1;
    bool bold = false, italic = false, underline = false, fixed = false, strike = false;
    int height = 0;  // offered to the event, not written
    bool allowWordWrap = ColWrap(x);
    if (OnRenderCell)
        OnRenderCell(this, y, x, text, hAlign, vAlign, color, bgColor, size, bold, italic, underline, fixed,
                     strike, width, height, allowWordWrap);

    bool clickable = ColClickable(x);
    TVIRN_Object* target = DefaultTarget();
    if (OnSetupClickableCell) OnSetupClickableCell(this, y, x, clickable, target);
    const std::string cellAttrs =
        OnSetupCellJavascript ? ScriptAttributes(OnSetupCellJavascript, this, y, x, target) : std::string();

    const std::string wa =
        width != 0 ? " WIDTH=" + IntToStr(RoundEven(width * 8 * 1.25) + 15) : std::string();
    const std::string nw = allowWordWrap ? std::string() : " NOWRAP";
    std::string al;
    switch (hAlign) {
        case alhLeft:
            al = optimize_ ? "" : " ALIGN=left";
            break;
        case alhCenter:
            al = " ALIGN=center";
            break;
        case alhRight:
            al = " ALIGN=right";
            break;
        case alhNone:
            break;
    }
    static const char* const kVAlign[] = {"", " VALIGN=top", " VALIGN=middle", " VALIGN=bottom",
                                          " VALIGN=baseline"};
    const std::string va = kVAlign[vAlign];
    const std::string bgc = QuotedColorAttribute(" BGCOLOR=", bgColor);

    if (!literal_) {
        text = HtmlEscape(text);
        if (text.empty()) text = "&nbsp";
    }
    if (color != clNone || size != -1)
        text = "<FONT" + QuotedColorAttribute(" color=", color) +
               (size != -1 ? " size=" + IntToStr(size) : "") + ">" + text + "</FONT>";
    if (bold) text = "<B>" + text + "</B>";
    if (underline) text = "<U>" + text + "</U>";
    if (italic) text = "<I>" + text + "</I>";
    if (fixed) text = "<TT>" + text + "</TT>";
    if (strike) text = "<S>" + text + "</S>";
    if (clickable) {
        std::string link;
        THtmlWriter w(link);
        w.Raw("<A").UnquotedAttr("HREF", EventURL(HandledBody(), Name(), this, Format("%d:%d", {x, y})));
        if (target) w.IdentAttr("TARGET", target->Name());
        w.Raw('>').Raw(text).Raw("</A>");  // the cell's text, escaped above unless the table is literal
        text = std::move(link);
    }
    return "<TD" + wa + nw + al + va + bgc + cellAttrs + ">" + text + cellEnd;
}

void TVIRN_Table::RenderHTML(std::string& out) {
    const std::string cellEnd = optimize_ ? "" : "</TD>";
    const std::string rowEnd = optimize_ ? "" : "</TR>";
    const int cols = cells_.ColCount(), rows = cells_.RowCount();

    int width = tableWidth_;
    if (width == 0) {
        long long sum = 0;
        for (int x = 0; x < cols; ++x) sum += ColWidth(x);
        width = RoundEven(static_cast<double>(sum) * 8 * 1.05);
    }
    std::string hooks;
    for (TVIRN_JS_Function_Type kind :
         {jsOnKeyPress, jsOnKeyUp, jsOnKeyDown, jsOnClick, jsOnDblClick, jsOnMouseOver, jsOnMouseDown,
          jsOnMouseUp, jsOnMouseMove, jsOnMouseOut})
        hooks += HookAttribute(hooks_.Get(kind), 0, nullptr, "", false);

    std::string p = "<TABLE BORDER=" + IntToStr(CellBorder()) + SizeAttribute("WIDTH", width) +
                    SizeAttribute("HEIGHT", tableHeight_) + hooks + ">\r\n" + "<FONT " +
                    QuotedColorAttribute(" BGCOLOR=", bgColor_) +
                    QuotedColorAttribute(" COLOR=", fontColor_) + "SIZE=" + IntToStr(fontSize_) + ">";
    for (int y = 0; y < rows; ++y) {
        if (!showEmptyRows_) {
            bool blank = true;
            for (int x = 0; x < cols && blank; ++x) blank = IsBlank(cells_.GetString(x, y));
            if (blank) continue;
        }
        p += "<TR " + RowAttributes(y) + ">";
        if (CanClick()) p += "<TD>" + (y == 0 ? std::string("&nbsp") : RowButton(y)) + cellEnd;
        for (int x = 0; x < cols; ++x) p += RenderCell(x, y, cellEnd);
        p += rowEnd + "\r\n";
    }
    out = p + "</FONT></TABLE>\r\n";
}

// The table produces no WML; out is emptied so that earlier content is not taken for its output.
void TVIRN_Table::RenderWML(std::string& out) {
    out.clear();
}

void TVIRN_Table::RenderWMLPostFields(std::string& out) {
    out.clear();
}

// Takes row before column, the reverse of the order in the cell link's event data.
void TVIRN_Table::DoUserClickCell(int row, int column) {
    if (OnUserClickCell) OnUserClickCell(this, row, column);
}

void TVIRN_Table::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_BaseTable::Notification(AComponent, Operation);
    // Without this the pointer would outlive the frame, and DefaultTarget would hand it to the
    // next rendering.
    if (Operation == opRemove && AComponent == submitToFrame_) submitToFrame_ = nullptr;
}
