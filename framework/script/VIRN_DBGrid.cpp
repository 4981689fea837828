#include "framework/script/VIRN_DBGrid.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_ComboBox.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SharedPool.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

using TProp = TVIRN_CellProp;
using TTitle = TVIRN_ColumnTitle;
using TColumn = TVIRN_DBGridColumn;
using TGrid = TVIRN_DBGrid;

[[maybe_unused]] const bool kValueTypeNames =
    RegisterEnum<TValueType>("TValueType", {"vtCheckBox", "vtSerial", "vtFieldValue", "vtRecNo"});

// Alignment and BgColor have no default: data cells and titles start from different values.
[[maybe_unused]] const auto kCellPropRegistration =
    TClassRegistrar<TProp>("TVIRN_CellProp")
        .Enum("Alignment", &TProp::Alignment, &TProp::SetAlignment)
        .Enum("VerAlign", &TProp::VerAlign, &TProp::SetVerAlign, vaCenter)
        .Color("BgColor", &TProp::BgColor, &TProp::SetBgColor)
        .Object("Font", [](TProp& p) -> TFont& { return p.Font(); })
        .String("Style", &TProp::Style, &TProp::SetStyle)
        .Boolean("ParentFont", &TProp::ParentFont, &TProp::SetParentFont, true)
        .Boolean("NoWrap", &TProp::NoWrap, &TProp::SetNoWrap, true);

[[maybe_unused]] const auto kTitleRegistration =
    TClassRegistrar<TTitle, TProp>("TVIRN_ColumnTitle")
        .String("Caption", &TTitle::Caption, &TTitle::SetCaption, "");

[[maybe_unused]] const auto kColumnRegistration =
    TClassRegistrar<TColumn>("TVIRN_DBGridColumn")
        .Object("CellProp", [](TColumn& c) -> TProp& { return c.CellProp(); })
        .Object("Title", [](TColumn& c) -> TTitle& { return c.Title(); })
        .Integer("Width", &TColumn::Width, &TColumn::SetWidth, 0)
        .String("FieldName", &TColumn::FieldName, &TColumn::SetFieldName, "")
        .Enum("ValueType", &TColumn::ValueType, &TColumn::SetValueType, vtFieldValue)
        .Event("OnCellClick", &TColumn::OnCellClick);

[[maybe_unused]] const auto kGridRegistration =
    TClassRegistrar<TGrid, TVIRN_JsObject>("TVIRN_DBGrid")
        .Reference("DataSource", &TGrid::DataSource, &TGrid::SetDataSource)
        .Collection("Columns", [](auto& g) -> decltype(auto) { return g.Columns(); })
        .Enum("Alignment", &TGrid::Alignment, &TGrid::SetAlignment, taCenter)
        .Integer("Border", &TGrid::Border, &TGrid::SetBorder, 1)
        .Integer("CellPadding", &TGrid::CellPadding, &TGrid::SetCellPadding, 2)
        .Integer("CellSpacing", &TGrid::CellSpacing, &TGrid::SetCellSpacing, 2)
        .Integer("CellHeight", &TGrid::CellHeight, &TGrid::SetCellHeight, 0)
        .Integer("Width", &TGrid::Width, &TGrid::SetWidth, 0)
        .Color("BorderColor", &TGrid::BorderColor, &TGrid::SetBorderColor, clNone)
        .Color("OddLineColor", &TGrid::OddLineColor, &TGrid::SetOddLineColor, 14613215)
        .Color("BgColor", &TGrid::BgColor, &TGrid::SetBgColor, 16506335)
        .String("Background", &TGrid::Background, &TGrid::SetBackground, "")
        .String("KeyFields", &TGrid::KeyFields, &TGrid::SetKeyFields, "")
        .String("KeySplit", &TGrid::KeySplit, &TGrid::SetKeySplit, "{+}")
        .Event("OnTitleClick", &TGrid::OnTitleClick)
        .Boolean("TitleSort", &TGrid::TitleSort, &TGrid::SetTitleSort, true)
        .Integer("PageSize", &TGrid::PageSize, &TGrid::SetPageSize, 20)
        .Reference("PagesCbBox", &TGrid::PagesCbBox, &TGrid::SetPagesCbBox)
        .Reference("PriorPgBtn", &TGrid::PriorPgBtn, &TGrid::SetPriorPgBtn)
        .Reference("NextPgBtn", &TGrid::NextPgBtn, &TGrid::SetNextPgBtn);

const char* const kAscImage = "<img src=\"img/asc.gif\" border=\"0\">";
const char* const kDescImage = "<img src=\"img/desc.gif\" border=\"0\">";

// The style text of a font. The cells and titles of a grid mostly share one font, as do the grids
// of all sessions of a module: each thread hands out its last text again while the next is the
// same, so that text is kept once rather than in every appearance.
std::shared_ptr<const std::string> CellStyle(std::string text) {
    thread_local std::shared_ptr<const std::string> last;
    if (!last || *last != text) last = std::make_shared<const std::string>(std::move(text));
    return last;
}

std::shared_ptr<const std::string> CellStyle(const TFont& font) {
    return CellStyle(FontStyleText(font, false, 0, 0));
}

void RemoveFirst(std::string& text, const std::string& piece) {
    const std::size_t at = text.find(piece);
    if (at != std::string::npos) text.erase(at, piece.size());
}

// A script string inside an event attribute that the page writes without quotes.
std::string UnquotedScriptText(const std::string& text) {
    std::string s;
    THtmlWriter(s).UnquotedScriptString(text);
    return s;
}

// A row key inside a cell link's event entry, whose entries part at ";" and ":": both are written
// as character references, and so is "&", which makes the references the only ones in the text and
// lets LinkKeyUnescape give the key back exactly, whatever other escapes it seems to hold.
constexpr std::pair<char, std::string_view> kLinkKeyRefs[] = {{';', "&#59;"}, {':', "&#58;"}, {'&', "&#38;"}};

std::string LinkKeyEscape(const std::string& key) {
    std::string s;
    s.reserve(key.size() + 8);
    for (const char c : key) {
        const auto ref = std::find_if(std::begin(kLinkKeyRefs), std::end(kLinkKeyRefs),
                                      [c](const auto& r) { return r.first == c; });
        if (ref == std::end(kLinkKeyRefs))
            s += c;
        else
            s += ref->second;
    }
    return s;
}

std::string LinkKeyUnescape(std::string_view posted) {
    std::string key;
    key.reserve(posted.size());
    for (std::size_t i = 0; i < posted.size();) {
        const auto ref = std::find_if(std::begin(kLinkKeyRefs), std::end(kLinkKeyRefs),
                                      [&](const auto& r) { return posted.substr(i).starts_with(r.second); });
        if (ref == std::end(kLinkKeyRefs)) {
            key += posted[i++];
        } else {
            key += ref->first;
            i += ref->second.size();
        }
    }
    return key;
}

// The fields named in a key list (";" or "," between the names); raises for a missing field.
std::vector<TField*> KeyFieldList(const TDataSet& data, const std::string& keyFields) {
    TStringList names;
    names.SetCommaText(ReplaceAll(keyFields, ";", ","));
    std::vector<TField*> fields;
    for (int i = 0; i < names.Count(); ++i) fields.push_back(data.FieldByName(names[i]));
    return fields;
}

// The key of the current record. With data, its data fields' values are read straight from the
// record (TDataSet::RecordValues), looked up again after a calculated field's value, whose
// OnCalcFields may have moved the record.
void AppendKey(std::string& key, const std::vector<TField*>& fields, const std::string& split,
               const TDataSet* data = nullptr) {
    const Variant* values = data ? data->RecordValues() : nullptr;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) key += split;
        const TField& field = *fields[i];
        if (values && !field.Calculated()) {
            values[field.Index()].AppendString(key);
            continue;
        }
        field.Value().AppendString(key);
        if (data && field.Calculated()) values = data->RecordValues();
    }
}

std::uint64_t NextRevision() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// --- TJsDataLink -----------------------------------------------------------------------------------

void TJsDataLink::DataSetChanged() {
    TDataLink::DataSetChanged();
    if (callbackEnabled_ && callback_) callback_();
}

// --- TVIRN_CellProp, TVIRN_ColumnTitle -------------------------------------------------------------

TVIRN_CellProp::TVIRN_CellProp(TVIRN_DBGridColumn* column, TAlignment alignment, TColor bgColor)
    : column_(column), bgColor_(bgColor), alignment_(alignment) {
    if (const TVIRN_DBGrid* grid = column ? column->Grid() : nullptr) font_.Assign(grid->Font());
    style_ = CellStyle(font_);
    font_.SetOwner<&TVIRN_CellProp::RestyleFromFont>(this);
}

TVIRN_CellProp::~TVIRN_CellProp() = default;

void TVIRN_CellProp::Changed() {
    if (column_) column_->Touch();
}

void TVIRN_CellProp::RestyleFromFont() {
    style_ = CellStyle(font_);
    Changed();
}

void TVIRN_CellProp::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    Changed();
}

void TVIRN_CellProp::SetVerAlign(TVerAlign align) {
    verAlign_ = align;
    Changed();
}

void TVIRN_CellProp::SetBgColor(TColor color) {
    bgColor_ = color;
    Changed();
}

void TVIRN_CellProp::SetStyle(const std::string& style) {
    style_ = CellStyle(style);
    Changed();
}

void TVIRN_CellProp::SetNoWrap(bool on) {
    noWrap_ = on;
    Changed();
}

void TVIRN_CellProp::SetFont(const TFont& font) {
    font_.Assign(font);
    parentFont_ = false;
    RestyleFromFont();
}

void TVIRN_CellProp::SetParentFont(bool on) {
    parentFont_ = on;
    if (const TVIRN_DBGrid* grid = column_ ? column_->Grid() : nullptr; on && grid)
        GridFontChanged(grid->Font());
}

void TVIRN_CellProp::GridFontChanged(const TFont& font) {
    if (!parentFont_) return;
    font_.Assign(font);
    RestyleFromFont();
}

void TVIRN_CellProp::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TVIRN_CellProp*>(&source);
    if (!other) return TPersistent::Assign(source);
    alignment_ = other->alignment_;
    verAlign_ = other->verAlign_;
    bgColor_ = other->bgColor_;
    font_.Assign(other->font_);
    style_ = other->style_;
    parentFont_ = other->parentFont_;
    noWrap_ = other->noWrap_;
    Changed();
}

TVIRN_ColumnTitle::TVIRN_ColumnTitle(TVIRN_DBGridColumn* column)
    : TVIRN_CellProp(column, taCenter, clBtnFace) {}

const std::string& TVIRN_ColumnTitle::Caption() const {
    const TVIRN_DBGridColumn* column = Column();
    return column && column->captionIsFieldName_ ? column->fieldName_ : caption_.Get();
}

void TVIRN_ColumnTitle::SetCaption(const std::string& caption) {
    TVIRN_DBGridColumn* column = Column();
    const bool isFieldName = column && !caption.empty() && caption == column->fieldName_;
    if (column) column->captionIsFieldName_ = isFieldName;
    if (!isFieldName) caption_.Set(caption);
    if (column) column->Changed();  // not part of the revision, but no longer as the description read it
}

void TVIRN_ColumnTitle::Assign(const TPersistent& source) {
    TVIRN_CellProp::Assign(source);
    if (const auto* other = dynamic_cast<const TVIRN_ColumnTitle*>(&source)) SetCaption(other->Caption());
}

// --- TVIRN_DBGridColumn, TVIRN_DBGridColumns -------------------------------------------------------

TVIRN_DBGridColumn::TVIRN_DBGridColumn(TCollection* collection)
    : TCollectionItem(collection),
      cellProp_(this, taLeftJustify, clNone),
      title_(this),
      revision_(NextRevision()) {}

TVIRN_DBGridColumn::~TVIRN_DBGridColumn() = default;

void TVIRN_DBGridColumn::Touch() {
    revision_ = NextRevision();
    Changed();  // the collection is no longer as its description read it
}

void TVIRN_DBGridColumn::SetWidth(int width) {
    width_ = width;
    Touch();
}

void TVIRN_DBGridColumn::SetFieldName(const std::string& name) {
    // A caption that is the field name follows it; any other stays (it is not the field name
    // before the change, so it does not read as the new one).
    const bool follows = title_.Caption().empty() || title_.Caption() == fieldName_;
    fieldName_ = name;
    if (follows) title_.SetCaption(name);
    Touch();
}

void TVIRN_DBGridColumn::SetValueType(TValueType type) {
    valueType_ = type;
    if (type == vtCheckBox) cellProp_.SetAlignment(taCenter);
    if (type == vtSerial) cellProp_.SetAlignment(taRightJustify);
    Touch();
}

TVIRN_DBGrid* TVIRN_DBGridColumn::Grid() const {
    const auto* columns = dynamic_cast<const TVIRN_DBGridColumns*>(Collection());
    return columns ? columns->Grid() : nullptr;
}

std::string TVIRN_DBGridColumn::DisplayName() const {
    return fieldName_.empty() ? title_.Caption() : fieldName_;
}

void TVIRN_DBGridColumn::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TVIRN_DBGridColumn*>(&source);
    if (!other) return TCollectionItem::Assign(source);
    cellProp_.Assign(other->cellProp_);
    fieldName_ = other->fieldName_;  // first: the title stores its caption only when it is not this name
    title_.Assign(other->title_);
    width_ = other->width_;
    valueType_ = other->valueType_;
    OnCellClick = other->OnCellClick;
    Touch();
}

TVIRN_DBGridColumns::TVIRN_DBGridColumns(TVIRN_DBGrid* grid)
    : TOwnedCollection(grid, TCollection::ItemClass<TVIRN_DBGridColumn>()) {}

TVIRN_DBGrid* TVIRN_DBGridColumns::Grid() const {
    return dynamic_cast<TVIRN_DBGrid*>(Owner());
}

// --- TVIRN_DBGrid ----------------------------------------------------------------------------------

TVIRN_DBGrid::TVIRN_DBGrid(TComponent* AOwner) : TVIRN_JsObject(AOwner), columns_(this) {
    dataLink_.SetCallback([this] { RefreshPager(); });
}

TVIRN_DBGrid::~TVIRN_DBGrid() {
    dataLink_.SetCallback(nullptr);
    if (!hooked_) return;
    if (priorPgBtn_) GiveBack(priorPgBtn_->OnUserClick, savedPriorClick_);
    if (pagesCbBox_) GiveBack(pagesCbBox_->OnUserChange, savedPagesChange_);
    if (nextPgBtn_) GiveBack(nextPgBtn_->OnUserClick, savedNextClick_);
}

void TVIRN_DBGrid::SetDataSource(TDataSource* source) {
    if (TDataSource* old = DataSource(); old && old != source) RemoveFreeNotification(old);
    dataLink_.SetDataSource(source);
    if (source) source->FreeNotification(this);
}

template <TVIRN_DBGrid::TPagerAction Action>
void TVIRN_DBGrid::TakeOver(TNotifyEvent& event, TNotifyEvent& saved) {
    saved = std::move(event);
    event = [this](TObject* Sender) { (this->*Action)(Sender); };
}

void TVIRN_DBGrid::GiveBack(TNotifyEvent& event, TNotifyEvent& saved) {
    event = std::move(saved);  // leaves saved empty
}

template <TVIRN_DBGrid::TPagerAction Action, class C>
bool TVIRN_DBGrid::ReplacePagerControl(C*& slot, C* control,
                                       TNotifyEvent TVIRN_BaseEventSectionObject::*event,
                                       TNotifyEvent& saved) {
    if (control == slot) return false;
    if (slot) {
        if (hooked_) GiveBack(slot->*event, saved);
        RemoveFreeNotification(slot);
    }
    slot = control;
    if (!control) return false;
    control->FreeNotification(this);
    if (hooked_) TakeOver<Action>(control->*event, saved);
    return true;
}

template <class C>
void TVIRN_DBGrid::ForgetPagerControl(const TComponent* going, C*& slot, TNotifyEvent& saved) {
    if (going != slot) return;
    slot = nullptr;
    saved.Clear();  // the control's own handler goes with it
}

void TVIRN_DBGrid::SetPagesCbBox(TVIRN_ComboBox* box) {
    ReplacePagerControl<&TVIRN_DBGrid::PageSelected>(pagesCbBox_, box, &TVIRN_ComboBox::OnUserChange,
                                                     savedPagesChange_);
}

void TVIRN_DBGrid::SetPriorPgBtn(TVIRN_Button* button) {
    if (!ReplacePagerControl<&TVIRN_DBGrid::PriorPage>(priorPgBtn_, button, &TVIRN_Button::OnUserClick,
                                                       savedPriorClick_))
        return;
    button->SetDisabled(true);
    if (button->Caption() == button->Name()) button->SetCaption("< Prior");
}

void TVIRN_DBGrid::SetNextPgBtn(TVIRN_Button* button) {
    if (!ReplacePagerControl<&TVIRN_DBGrid::NextPage>(nextPgBtn_, button, &TVIRN_Button::OnUserClick,
                                                      savedNextClick_))
        return;
    if (button->Caption() == button->Name()) button->SetCaption("Next >");
}

void TVIRN_DBGrid::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_JsObject::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    if (AComponent == DataSource()) dataLink_.SetDataSource(nullptr);
    ForgetPagerControl(AComponent, pagesCbBox_, savedPagesChange_);
    ForgetPagerControl(AComponent, priorPgBtn_, savedPriorClick_);
    ForgetPagerControl(AComponent, nextPgBtn_, savedNextClick_);
}

void TVIRN_DBGrid::SetFont(const TFont& font) {
    TVIRN_JsObject::SetFont(font);
    TVIRN_DBGridColumns& columns = Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        TVIRN_DBGridColumn* column = columns.Column(i);
        column->CellProp().GridFontChanged(Font());
        column->Title().GridFontChanged(Font());
    }
}

std::string TVIRN_DBGrid::RowKey() const {
    const TDataSet* data = DataSet();
    std::string key;
    if (data && !keyFields_.empty()) AppendKey(key, KeyFieldList(*data, keyFields_), keySplit_);
    return key;
}

void TVIRN_DBGrid::SetPostedValue(const std::string& value) {
    // The check-box script puts a comma before every key.
    if (value.empty() && !selectValues_.Held()) return;  // none checked, and none were
    selectValues_.Edit().SetCommaText(value.empty() ? value : value.substr(1));
}

// --- Pager -------------------------------------------------------------------------------------------

void TVIRN_DBGrid::HookPager() {
    if (hooked_) return;
    hooked_ = true;
    if (priorPgBtn_) TakeOver<&TVIRN_DBGrid::PriorPage>(priorPgBtn_->OnUserClick, savedPriorClick_);
    if (pagesCbBox_) TakeOver<&TVIRN_DBGrid::PageSelected>(pagesCbBox_->OnUserChange, savedPagesChange_);
    if (nextPgBtn_) TakeOver<&TVIRN_DBGrid::NextPage>(nextPgBtn_->OnUserClick, savedNextClick_);
    // The pager shows the data set's pages from the first page on, so that the first choice in the
    // combo box is measured from a selection that matches the rows shown.
    if (const TDataSet* data = DataSet(); data && data->Active()) RefreshPager();
}

// The lines "1" to "pages" of the pager's combo box, alike in every session: one list per count,
// whose lines the combo boxes share.
struct TVIRN_DBGrid::TPageLines {
    int Pages = 0;
    TStringList Lines;  // its lines already shared, so that every Assign from it shares them too

    bool operator==(const TPageLines& other) const { return Pages == other.Pages; }

    static std::shared_ptr<const TPageLines> Of(int pages) {
        TStringList built;
        for (int p = 1; p <= pages; ++p) built.Add(IntToStr(p));
        TPageLines kept;
        kept.Pages = pages;
        kept.Lines.Assign(built);
        static TSharedPool<TPageLines> pool;
        return pool.Share(std::hash<int>()(pages), std::move(kept));
    }
};

void TVIRN_DBGrid::RefreshPager() {
    const TDataSet* data = DataSet();
    const int records = data && data->Active() ? data->RecordCount() : 0;
    // With PageSize 0 or less every row is on the one page.
    const bool severalPages = pageSize_ > 0 && pageSize_ < records;
    if (priorPgBtn_) priorPgBtn_->SetDisabled(!severalPages);
    if (nextPgBtn_) nextPgBtn_->SetDisabled(!severalPages);
    const int pages = severalPages ? (records + pageSize_ - 1) / pageSize_ : 1;

    int page = 0;
    if (pagesCbBox_) {
        const int selected = pagesCbBox_->SelIndex();
        if (!pageLines_ || pageLines_->Pages != pages) pageLines_ = TPageLines::Of(pages);
        pagesCbBox_->SetLines(pageLines_->Lines);  // shares the lines, and notifies as any change does
        pagesCbBox_->SetSelIndex(std::clamp(selected, 0, pages - 1));
        page = pagesCbBox_->SelIndex();
    } else if (severalPages && data->RecNo() > 0) {
        page = (data->RecNo() - 1) / pageSize_;
    }
    if (page <= 0 && priorPgBtn_)
        priorPgBtn_->SetDisabled(true);
    else if (page >= pages - 1 && nextPgBtn_)
        nextPgBtn_->SetDisabled(true);
}

void TVIRN_DBGrid::ResetPager() {
    if (pagesCbBox_) pagesCbBox_->SetSelIndex(0);
    if (priorPgBtn_) priorPgBtn_->SetDisabled(true);
}

void TVIRN_DBGrid::NextPage(TObject* Sender) {
    if (savedNextClick_) savedNextClick_(Sender);
    TDataSet* data = DataSet();
    // Only onto a page that has rows: the timer calls this also when the button is disabled.
    if (!data || !data->Active() || pageSize_ <= 0 || data->RecNo() + pageSize_ > data->RecordCount()) return;
    if (pagesCbBox_) pagesCbBox_->SetSelIndex(pagesCbBox_->SelIndex() + 1);
    data->MoveBy(pageSize_);
}

void TVIRN_DBGrid::PriorPage(TObject* Sender) {
    if (savedPriorClick_) savedPriorClick_(Sender);
    TDataSet* data = DataSet();
    if (!data || !data->Active() || pageSize_ <= 0) return;
    if (pagesCbBox_) pagesCbBox_->SetSelIndex(std::max(0, pagesCbBox_->SelIndex() - 1));
    data->MoveBy(-pageSize_);
}

void TVIRN_DBGrid::PageSelected(TObject* Sender) {
    if (savedPagesChange_) savedPagesChange_(Sender);
    TDataSet* data = DataSet();
    if (!pagesCbBox_ || !data || !data->Active() || pageSize_ <= 0 || pagesCbBox_->SelIndex() < 0) return;
    const int distance = (pagesCbBox_->SelIndex() - std::max(0, pagesCbBox_->OldSelIndex())) * pageSize_;
    if (distance != 0) data->MoveBy(distance);
}

// --- Shared columns -----------------------------------------------------------------------------------

namespace {

// The grid of a name in a module of a class, with the columns value of the description it read them
// from (TCollection::ReadFrom).
using TColumnsSource = std::tuple<const void*, std::type_index, std::string>;

// The columns that the grids of one source share: a copy of the first such grid's, owned by no
// grid and never changed. Made from first when there are none yet and first is given.
std::shared_ptr<const TVIRN_DBGridColumns> SharedColumnsOf(const TColumnsSource& source,
                                                           const TVIRN_DBGridColumns* first) {
    static std::mutex lock;
    static std::map<TColumnsSource, std::shared_ptr<const TVIRN_DBGridColumns>> shared;
    std::lock_guard guard(lock);
    const auto found = shared.find(source);
    if (found != shared.end()) return found->second;
    if (!first) return nullptr;
    auto columns = std::make_shared<TVIRN_DBGridColumns>(nullptr);
    columns->Assign(*first);
    return shared[source] = std::move(columns);
}

}  // namespace

bool TVIRN_DBGridColumns::TakeShared(const void* source) {
    TVIRN_DBGrid* grid = Grid();
    if (!grid || !grid->Owner() || Count() > 0) return false;
    const TComponent& module = *grid->Owner();
    grid->sharedColumns_ = SharedColumnsOf({source, typeid(module), grid->Name()}, nullptr);
    return grid->sharedColumns_ != nullptr;
}

void TVIRN_DBGrid::Loaded() {
    TVIRN_JsObject::Loaded();
    // Columns as a kept description made them, unchanged since, are those of every grid read from
    // it: a session's page holds nothing of them that differs from a freshly built one.
    const void* readFrom = columns_.ReadFrom();
    if (sharedColumns_ || !readFrom || !Owner()) return;
    // A handler bound in code has no name to bind the copies of a later write with.
    for (int i = 0; i < columns_.Count(); ++i) {
        const TVIRN_DBGridColumn::TCellClick& click = columns_.Column(i)->OnCellClick;
        if (click && click.HandlerName().empty()) return;
    }
    const TComponent& module = *Owner();
    sharedColumns_ = SharedColumnsOf({readFrom, typeid(module), Name()}, &columns_);
    columns_.Clear();
}

TVIRN_DBGridColumns& TVIRN_DBGrid::Columns() {
    if (!sharedColumns_) return columns_;
    const std::shared_ptr<const TVIRN_DBGridColumns> shared = std::move(sharedColumns_);
    columns_.Assign(*shared);
    // The copies' cell clicks are bound on the module the shared columns were first read for.
    for (int i = 0; i < columns_.Count(); ++i) {
        TVIRN_DBGridColumn& column = *columns_.Column(i);
        if (const std::string& handler = shared->Column(i)->OnCellClick.HandlerName();
            !handler.empty() && Owner())
            ApplyDescValue(*Owner(), column, "OnCellClick", TDescValue::OfIdent(handler));
        else
            column.OnCellClick.Clear();
    }
    return columns_;
}

// --- Sorting and clicks --------------------------------------------------------------------------------

void TVIRN_DBGrid::SortByColumn(TVIRN_DBGridColumn* column) {
    TDataSet* data = DataSet();
    if (!column || !data) return;
    const TField* field = data->FindField(column->FieldName());
    if (!field || field->Calculated()) return;

    // The titles change: a shared column stands for the grid's own copy of it.
    const bool shared = column->Collection() == sharedColumns_.get();
    TVIRN_DBGridColumns& columns = Columns();
    if (shared) column = columns.Column(column->Index());
    for (int i = 0; i < columns.Count(); ++i) {
        TVIRN_ColumnTitle& title = columns.Column(i)->Title();
        std::string caption = title.Caption();
        RemoveFirst(caption, kDescImage);
        RemoveFirst(caption, kAscImage);
        title.SetCaption(caption);
    }

    const std::string& name = column->FieldName();
    TVIRN_ColumnTitle& title = column->Title();
    // Page 1 first, so that the refresh the new order raises keeps it.
    if (auto* query = dynamic_cast<TADOQuery*>(data)) {
        const bool descending =
            query->Sort().find(name) != std::string::npos && query->Sort().find("DESC") == std::string::npos;
        ResetPager();
        query->SetSort(descending ? name + " DESC" : name);
        title.SetCaption(title.Caption() + (descending ? kDescImage : kAscImage));
    } else if (auto* client = dynamic_cast<TClientDataSet*>(data)) {
        TIndexDefs& indexes = *client->IndexDefs();
        const bool descending = client->IndexName() == name;
        const std::string index = descending ? name + "D" : name;
        if (indexes.IndexOf(index) < 0)
            indexes.Add(index, name, descending ? TIndexOptions{ixDescending} : TIndexOptions{});
        ResetPager();
        client->SetIndexName(index);
        title.SetCaption(title.Caption() + (descending ? kDescImage : kAscImage));
        client->First();
    }
}

void TVIRN_DBGrid::DoTitleClick(int column) {
    TVIRN_DBGridColumn* target = Columns().Column(column);
    if (OnTitleClick) OnTitleClick(target);
}

void TVIRN_DBGrid::DoCellClick(int column, const std::string& key) {
    TVIRN_DBGridColumn* target = Columns().Column(column);
    // The link wrote the key with its separators escaped (see RenderRows).
    if (target->OnCellClick) target->OnCellClick(target, LinkKeyUnescape(key));
}

// --- Rendering ---------------------------------------------------------------------------------------

namespace {

// "      <td" and the attributes of one cell appearance, up to and including ">".
std::string CellOpening(const TVIRN_DBGrid& grid, const TVIRN_DBGridColumn& column,
                        const TVIRN_CellProp& prop, bool oddRow) {
    std::string s = "      <td" + IntAttribute(column.Width(), "width") +
                    IntAttribute(grid.CellHeight(), "height") + AlignAttribute(prop.Alignment()) +
                    VAlignAttribute(prop.VerAlign());
    if (prop.NoWrap()) s += " nowrap";
    if (!prop.Style().empty() && prop.Style() != grid.Style()) s += " style=\"" + prop.Style() + "\"";
    const TColor color = oddRow && prop.BgColor() == clNone ? grid.OddLineColor() : prop.BgColor();
    return s + ColorAttribute(color, "bgcolor") + ">";
}

// Bytes that the page's escapes change: for cell texts (AppendHtmlEscaped) and for keys inside
// the cells' script (UnquotedScriptText, with LinkKeyEscape for links). Bytes from 0x80 on may
// belong to a double-byte character, which the escapes look at as a whole.
struct TEscapedBytes {
    bool Html[256] = {};
    bool Key[256] = {};
    TEscapedBytes() {
        for (int c = 0x80; c < 256; ++c) Html[c] = Key[c] = true;
        for (unsigned char c : std::string_view("&<>\"[")) Html[c] = Key[c] = true;
        for (unsigned char c : std::string_view("\\'\r\n \t\f;:")) Key[c] = true;
    }
};
const TEscapedBytes kEscaped;

bool Plain(std::string_view text, const bool (&escaped)[256]) {
    for (const char c : text)
        if (escaped[static_cast<unsigned char>(c)]) return false;
    return true;
}

#if defined(__SSE2__)
// The bits of the sixteen bytes at `at` that kEscaped.Html holds: a byte from 0x80 on, or one of
// "&<>\"[" (with bit 1 set "<" reads as ">", with bit 2 set "\"" reads as "&").
unsigned HtmlEscapedBits(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
    const __m128i amp = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(4)), _mm_set1_epi8('&'));
    const __m128i bracket = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('['));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, amp), _mm_or_si128(bracket, bytes))));
}
#endif

// Plain(out's text from `from` on, kEscaped.Html), sixteen bytes at a time: cell texts are mostly
// plain. The last sixteen bytes are read as one group, overlapping the one before; of a text
// shorter than that, with the bytes before it in out, whose bits are left out of the look.
bool PlainTail(const std::string& out, std::size_t from) {
    const std::size_t length = out.size() - from;
#if defined(__SSE2__)
    if (out.size() >= 16) {
        const char* at = out.data() + from;
        const char* const end = out.data() + out.size();
        for (; end - at > 16; at += 16)
            if (HtmlEscapedBits(at)) return false;
        const unsigned own = length >= 16 ? 0xFFFFu : (0xFFFFu << (16 - length)) & 0xFFFFu;
        return (HtmlEscapedBits(end - 16) & own) == 0;
    }
#endif
    return Plain(std::string_view(out.data() + from, length), kEscaped.Html);
}

// Escapes out's text from `from` on, in place of the text as it was appended.
void EscapeTail(std::string& out, std::size_t from) {
    if (PlainTail(out, from)) return;
    const std::string_view tail(out.data() + from, out.size() - from);
    const std::string text(tail);
    out.resize(from);
    AppendHtmlEscaped(out, text);
}

// The rows go onto the page through a buffer of their own, in one append whenever it fills: a row
// is some fifty small pieces (fixed texts, keys, values), each of which would otherwise be an
// append of its own. Small enough to stay in the nearest cache.
class TRowBuffer {
  public:
    static constexpr std::size_t kSize = 2048;
    // Bytes past the room asked for that may be written and read, not kept: fixed texts are copied
    // thirty-two bytes and texts looked at sixteen bytes at a time.
    static constexpr std::size_t kSlack = 32;

    explicit TRowBuffer(std::string& out) : out_(out) {}
    TRowBuffer(const TRowBuffer&) = delete;
    TRowBuffer& operator=(const TRowBuffer&) = delete;

    // Room for `size` bytes (at most kSize) from the pointer returned on, the buffer going onto
    // the page first when it has not.
    char* Room(std::size_t size) {
        if (static_cast<std::size_t>(buffer_ + kSize - at_) < size) Flush();
        return at_;
    }
    // What was written in the room ends at `end`.
    void Wrote(char* end) { at_ = end; }
    // The buffer onto the page, which is then the page as written so far.
    std::string& Flush() {
        out_.append(buffer_, static_cast<std::size_t>(at_ - buffer_));
        at_ = buffer_;
        return out_;
    }
    void Append(std::string_view text) {
        if (text.empty()) return;  // an empty view may carry no address, which memcpy must not get
        if (text.size() > kSize) {
            Flush().append(text);
            return;
        }
        char* at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        at_ = at + text.size();
    }
    // A text followed by kSlack bytes that may be read.
    void AppendPadded(const char* text, std::size_t size) {
        if (size > kSize) {
            Flush().append(text, size);
            return;
        }
        char* at = Room(size);
        for (std::size_t i = 0; i < size; i += 32) std::memcpy(at + i, text + i, 32);
        at_ = at + size;
    }

  private:
    std::string& out_;
    char buffer_[kSize + kSlack];
    char* at_ = buffer_;
};

// Plain(the `size` bytes at `at`, kEscaped.Html) for bytes in a TRowBuffer's room, whose slack
// may be read past them.
bool PlainInRoom(const char* at, std::size_t size) {
#if defined(__SSE2__)
    for (; size > 16; at += 16, size -= 16)
        if (HtmlEscapedBits(at)) return false;
    return (HtmlEscapedBits(at) & ((1u << size) - 1)) == 0;
#else
    return Plain(std::string_view(at, size), kEscaped.Html);
#endif
}

constexpr std::string_view kNbsp = "&nbsp;";  // an empty cell's text

// Writes the texts of values as the grid's cells show them, escaped for the page.
// Values are written straight into the rows' buffer as far as their text is known to need no
// escape: integers, Booleans, money and dates whose separators and names are plain; texts are
// looked at as they are copied. The rest (floats, texts longer than the buffer, separators
// that need escaping) take the general way: the field's display text, escaped.
class TCellWriter {
  public:
    explicit TCellWriter(const TFormatSettings& settings)
        : settings_(settings),
          separator_(settings.DecimalSeparator),
          plainMoney_(!kEscaped.Html[static_cast<unsigned char>(separator_)]) {}

    // Writes the text of `value` of `field`, or `empty` when that text is empty.
    void Write(TRowBuffer& rows, const TField& field, const Variant& value, std::string_view empty) {
        // The text in the buffer from start to end; no end for the general way.
        char* start = nullptr;
        char* end = nullptr;
        bool escaped = false;  // written onto the page escaped
        const TVariantKind kind = value.Kind();
        if (field.ShowsAsMoney(value)) {
            if (plainMoney_) {
                start = rows.Room(kMaxFixedText);
                end = WriteFixedFast(start, value.AsFloat(), TField::kMoneyDecimals, separator_);
            }
        } else
            switch (kind) {
                case varNull:
                    start = end = rows.Room(kNbsp.size());
                    break;
                case varInteger:
                    start = rows.Room(kMaxIntText);
                    end = WriteInt(start, value.IntegerValue());
                    break;
                case varDouble:  // the general way
                    break;
                case varBoolean: {
                    const std::string_view text = Variant::BooleanText(value.BooleanValue());
                    start = rows.Room(text.size());
                    end = std::copy(text.begin(), text.end(), start);
                    break;
                }
                case varDate:
                    if (!dates_) {
                        dates_ = TDateTimeText::Of(settings_);
                        plainDates_ = dates_->MaxSize() > 0 && dates_->MaxSize() <= TRowBuffer::kSize &&
                                      Plain(dates_->OtherBytes(), kEscaped.Html);
                    }
                    if (plainDates_) {
                        start = rows.Room(std::max(dates_->MaxSize(), kNbsp.size()));
                        end = dates_->Write(start, value.DateTimeValue());
                    }
                    break;
                case varString: {
                    // Money shows a text as it stands, as any other field does.
                    const std::string& text = value.StringValue();
                    if (text.size() > TRowBuffer::kSize) break;
                    start = rows.Room(std::max(text.size(), kNbsp.size()));
                    std::memcpy(start, text.data(), text.size());
                    if (PlainInRoom(start, text.size())) {
                        end = start + text.size();
                    } else {
                        AppendHtmlEscaped(rows.Flush(), text);
                        escaped = true;
                    }
                    break;
                }
            }
        if (end) {
            // The room of every text that may be empty has space for it.
            if (end == start) end = std::copy(empty.begin(), empty.end(), start);
            rows.Wrote(end);
        } else if (!escaped) {
            std::string& page = rows.Flush();
            const std::size_t text = page.size();
            field.AppendDisplayText(page, value);
            if (page.size() == text)
                page += empty;
            else
                EscapeTail(page, text);
        }
    }

  private:
    const TFormatSettings& settings_;
    const char separator_;
    const bool plainMoney_;
    // A copy of the thread's date writer, made at the first date: application code (a calculated
    // field, a data link told of a move) may have the thread's writer with other settings meanwhile.
    std::optional<TDateTimeText> dates_;
    bool plainDates_ = false;
};

// The texts of one column of shared rows as the grid's cells show them (escaped; empty for an
// empty text), for every grid over those rows: each block of rows is written when a page first
// shows one of its rows and then kept, unchanged, as long as the rows. They hold for the settings
// and the field type they were written with; a grid that shows the column otherwise writes its
// cells itself.
class TColumnTexts final : public SnapshotColumnCache {
  public:
    static constexpr int kBlockRows = 64;

    TColumnTexts(const Snapshot& rows, int column, TFieldType type, const TFormatSettings& settings,
                 std::shared_ptr<const TDateTimeText> dates)
        : rows_(rows),
          column_(column),
          type_(type),
          separator_(settings.DecimalSeparator),
          dates_(std::move(dates)),
          blocks_(std::make_unique<std::atomic<TBlock*>[]>((rows.RowCount() + kBlockRows - 1) / kBlockRows)) {
    }
    ~TColumnTexts() override {
        for (int block = 0; block * kBlockRows < rows_.RowCount(); ++block)
            delete blocks_[block].load(std::memory_order_relaxed);
    }

    // Whether the texts are those `field` shows under `settings`; `checked` is a date writer
    // already found to read them as the settings do (the rest of a page's columns share it).
    bool Shows(const TField& field, const TFormatSettings& settings, const TDateTimeText*& checked) const {
        if (field.DataType() != type_ || settings.DecimalSeparator != separator_) return false;
        if (dates_.get() == checked) return true;
        if (!dates_->Reads(settings)) return false;
        checked = dates_.get();
        return true;
    }
    // The text of a row's value; the block of rows around it is written first when no page has
    // shown one of them yet (by more than one thread at once, one block is kept).
    std::string_view Text(const TField& field, int row, const TFormatSettings& settings) const {
        const int index = row / kBlockRows;
        const TBlock* block = blocks_[index].load(std::memory_order_acquire);
        if (!block) block = Written(field, index, settings);
        const int at = row % kBlockRows;
        return std::string_view(block->Text).substr(block->Ends[at], block->Ends[at + 1] - block->Ends[at]);
    }

  private:
    struct TBlock {
        std::string Text;
        std::uint32_t Ends[kBlockRows + 1] = {};  // where each row's text starts, then where the last ends
    };

    const TBlock* Written(const TField& field, int index, const TFormatSettings& settings) const {
        auto block = std::make_unique<TBlock>();
        TCellWriter writer(settings);
        const int first = index * kBlockRows;
        const int count = std::min(kBlockRows, rows_.RowCount() - first);
        {
            TRowBuffer buffer(block->Text);
            for (int i = 0; i < count; ++i) {
                writer.Write(buffer, field, rows_.Value(first + i, column_), {});
                block->Ends[i + 1] = static_cast<std::uint32_t>(buffer.Flush().size());
            }
        }
        block->Text.shrink_to_fit();
        TBlock* kept = nullptr;
        if (blocks_[index].compare_exchange_strong(kept, block.get(), std::memory_order_acq_rel))
            return block.release();
        return kept;
    }

    const Snapshot& rows_;  // which own these texts
    const int column_;
    const TFieldType type_;
    const char separator_;
    const std::shared_ptr<const TDateTimeText> dates_;  // reads dates as the settings did
    const std::unique_ptr<std::atomic<TBlock*>[]> blocks_;
};

}  // namespace

void TVIRN_DBGrid::UpdateColumnCache(const TDataSet& data) {
    const TVIRN_DBGridColumns& columns = std::as_const(*this).Columns();
    const int count = columns.Count();
    std::uint64_t newest = 0;
    bool same = columnLayout_ && static_cast<int>(layoutColumns_.size()) == count &&
                columnLayout_->Height == cellHeight_ && columnLayout_->OddColor == oddLineColor_ &&
                columnLayout_->Style == Style() && fieldsOf_ == &data &&
                fieldsRevision_ == data.FieldsRevision();
    for (int i = 0; same && i < count; ++i) {
        // Read only while it is still one of the columns: one gone may have been freed.
        same = layoutColumns_[i] == columns.Items(i);
        if (same) newest = std::max(newest, layoutColumns_[i]->Revision());
    }
    if (same && newest == layoutRevision_) return;

    TColumnLayout layout{{}, {}, false, cellHeight_, oddLineColor_, Style()};
    layoutColumns_.clear();
    layoutColumns_.reserve(count);
    layout.Columns.reserve(count);
    newest = 0;
    // Rows alternate between two openings per column and most columns look alike: each distinct
    // tag is kept once.
    std::vector<TCellSpan> distinct;
    auto keep = [&](const std::string& opening) {
        for (const TCellSpan& span : distinct)
            if (layout.Openings.compare(span.At, span.Size, opening) == 0) return span;
        const TCellSpan span{static_cast<std::uint32_t>(layout.Openings.size()),
                             static_cast<std::uint32_t>(opening.size())};
        layout.Openings += opening;
        distinct.push_back(span);
        return span;
    };
    for (int i = 0; i < count; ++i) {
        const TVIRN_DBGridColumn& column = *columns.Column(i);
        const TField* field =
            column.ValueType() == vtFieldValue ? data.FindField(column.FieldName()) : nullptr;
        layout.Columns.push_back({{keep(CellOpening(*this, column, column.Title(), false)),
                                   keep(CellOpening(*this, column, column.CellProp(), false)),
                                   keep(CellOpening(*this, column, column.CellProp(), true))},
                                  field ? field->Index() : -1});
        layout.Boxes = layout.Boxes || column.ValueType() == vtCheckBox;
        layoutColumns_.push_back(&column);
        newest = std::max(newest, column.Revision());
    }
    layout.Openings.shrink_to_fit();
    static TSharedPool<TColumnLayout> layouts;
    columnLayout_ = layouts.Share(std::hash<std::string>()(layout.Openings), std::move(layout));
    layoutRevision_ = newest;
    fieldsOf_ = &data;
    fieldsRevision_ = data.FieldsRevision();
    keyFieldsOf_.clear();
    keyFieldList_.clear();
    rowLayout_.reset();
}

void TVIRN_DBGrid::RenderHTML(std::string& out) {
    using namespace std::string_view_literals;  // the pieces written per cell, without measuring them
    out.clear();
    if (!ComponentState().Contains(csDesigning)) HookPager();
    const TDataSet* data = DataSet();
    if (!data || !data->Active()) return;

    const TVIRN_Parent* body = HandledBody();
    const std::string formName = body ? body->Name() : std::string();
    TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    UpdateColumnCache(*data);
    const TColumnLayout& columns = *columnLayout_;
    const bool checkBoxes = columns.Boxes;

    // Written front to back into out: the page of rows is the bulk and is never copied.
    out.reserve(renderedSize_);
    if (alignment_ != taLeftJustify) out += "<div" + AlignAttribute(alignment_) + ">\r";
    if (checkBoxes) out += "<input type=\"hidden\" name=\"" + Name() + "\" value=\"\">\r";
    out += "  <table border=\"" + IntToStr(border_) + "\" cellpadding=\"" + IntToStr(cellPadding_) +
           "\" cellspacing=\"" + IntToStr(cellSpacing_) + "\" name=\"" + Name() + "\" id=\"" + Name() + "\"" +
           IntAttribute(width_, "width") + TextAttribute(Style(), "style", "") +
           TextAttribute(background_.Get(), "background", "") + ColorAttribute(borderColor_, "bordercolor") +
           ColorAttribute(bgColor_, "bgcolor") + ">\r    <tr>\r";
    const std::string titleScript = titleSort_ || OnTitleClick
                                        ? "<a href=\"#\" OnClick=JsHandleEvent(12,document.forms[\"" +
                                              formName + "\"],\"" + Name() + "\","
                                        : std::string();
    for (std::size_t i = 0; i < layoutColumns_.size(); ++i) {
        const TVIRN_DBGridColumn& column = *layoutColumns_[i];
        AppendOpening(out, columns.Columns[i].Opening[0]);
        const std::string& caption = column.Title().Caption();
        if (!titleScript.empty() && column.ValueType() == vtFieldValue) {
            out += titleScript;
            AppendInt(out, static_cast<std::int64_t>(i));
            out.append(")>"sv).append(caption).append("</a>"sv);
            js.NeedHandleEvent = true;
        } else {
            out += caption.empty() ? "&nbsp;"sv : std::string_view(caption);
        }
        out += "</td>\r"sv;
    }
    out += "    </tr>\r"sv;
    RenderRows(out, formName);
    out += "  </table>\r";
    if (alignment_ != taLeftJustify) out += "</DIV>\r";
    renderedSize_ = out.size();
}

void TVIRN_DBGrid::UpdateRowSteps(const std::string& formName) {
    // Built in place for every render, so kept per thread rather than per grid.
    thread_local std::string key;
    key.assign(formName).append(1, '\0').append(Name()).append(1, '\0');
    for (const TVIRN_DBGridColumn* column : layoutColumns_) key += column->OnCellClick ? '1' : '0';
    if (rowLayout_ && rowLayout_->Key == key) return;

    const TColumnLayout& columns = *columnLayout_;
    const bool boxes = columns.Boxes;

    const std::string boxScript =
        boxes ? "<INPUT TYPE=\"CHECKBOX\" OnChange=DBGridCheckBoxChange(document.forms[\"" + formName +
                    "\"]." + Name() + ",this,\""
              : std::string();
    const std::string linkScript =
        "<a href=\"#\" OnClick=JsHandleEvent(13,document.forms[\"" + formName + "\"],\"" + Name() + "\",\"";
    TRowLayout layout;
    layout.Key = key;
    for (int odd = 0; odd < 2; ++odd) {
        std::vector<TRowStep>& steps = layout.Steps[odd];
        std::string text = "    <tr>\r";
        auto step = [&](TRowPart part, std::size_t column) {
            steps.push_back(
                {{static_cast<std::uint32_t>(layout.Text.size()), static_cast<std::uint32_t>(text.size())},
                 part,
                 static_cast<std::uint32_t>(column)});
            layout.Text += text;
            text.clear();
        };
        for (std::size_t i = 0; i < layoutColumns_.size(); ++i) {
            const TVIRN_DBGridColumn& column = *layoutColumns_[i];
            const TCellSpan& opening = columns.Columns[i].Opening[1 + odd];
            text.append(columns.Openings, opening.At, opening.Size);
            switch (column.ValueType()) {
                case vtCheckBox:
                    text += boxScript;
                    step(rpBoxKey, i);
                    text = "\")>";
                    break;
                case vtSerial:
                    step(rpSerial, i);
                    break;
                case vtRecNo:
                    step(rpRecNo, i);
                    break;
                case vtFieldValue: {
                    const bool link = static_cast<bool>(column.OnCellClick);
                    if (link) {
                        text += linkScript;
                        AppendInt(text, static_cast<std::int64_t>(i));
                        text += ',';
                        step(rpLinkKey, i);
                        text = "\")>";
                    }
                    if (columns.Columns[i].Field >= 0)
                        step(link ? rpLinkedValue : rpValue, i);
                    else
                        text.append(column.FieldName()).append(" not found.");
                    if (link) text += "</a>";
                    break;
                }
            }
            text += "</td>\r";
        }
        text += "    </tr>\r";
        step(rpEnd, layoutColumns_.size());
    }
    // The rows' buffer reads the texts thirty-two bytes at a time.
    layout.Text.append(TRowBuffer::kSlack, '\0');
    // Layouts by the hash of their text.
    static TSharedPool<TRowLayout> layouts;
    const std::size_t hash = std::hash<std::string>()(layout.Text);
    rowLayout_ = layouts.Share(hash, std::move(layout));
}

void TVIRN_DBGrid::RenderRows(std::string& out, const std::string& formName) {
    using namespace std::string_view_literals;
    TDataSet& data = *DataSet();
    TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    const TColumnLayout& columns = *columnLayout_;
    const bool boxes = columns.Boxes;

    bool links = false;
    for (const TVIRN_DBGridColumn* column : layoutColumns_)
        links = links || (column->ValueType() == vtFieldValue && column->OnCellClick);
    if ((boxes || links) && !keyFields_.empty() && keyFieldsOf_ != keyFields_) {
        keyFieldList_ = KeyFieldList(data, keyFields_);
        keyFieldsOf_ = keyFields_;
    }
    static const std::vector<TField*> kNoKey;
    const std::vector<TField*>& keyFields = (boxes || links) && !keyFields_.empty() ? keyFieldList_ : kNoKey;
    UpdateRowSteps(formName);
    const TRowLayout& layout = *rowLayout_;
    static const Variant kNull;

    // The walk must not rebuild the page list per row; afterwards the data set goes back to the
    // record the page started at (by number: a bookmark is looked up through the whole order).
    const int start = data.RecNo();
    bool moved = false;
    dataLink_.SetCallbackEnabled(false);
    auto restore = [&] {
        if (moved && data.Active() && start >= 1 && start <= data.RecordCount()) data.SetRecNo(start);
        dataLink_.SetCallbackEnabled(true);
    };
    // The shown columns' fields, looked up once per render rather than once per cell, with the
    // shared texts of each data field's column that the rows as read have for the module's
    // settings (made here when none are yet). Texts are shared for the kinds of values that take
    // formatting; a text is only copied, and has its escape looked at as it is.
    const TFormatSettings& settings = FormatSettings();
    const Snapshot* shared = data.SharedRows();
    if (shared && shared->RowCount() == 0) shared = nullptr;
    std::shared_ptr<const TDateTimeText> sharedDates;  // for the texts made here
    const TDateTimeText* checkedDates = nullptr;
    struct TCellField {
        const TField* Field = nullptr;
        bool Calculated = false;
        const TColumnTexts* Texts = nullptr;
    };
    TCellField onStack[32];
    std::vector<TCellField> onHeap;
    TCellField* cellFields = onStack;
    if (columns.Columns.size() > std::size(onStack)) {
        onHeap.resize(columns.Columns.size());
        cellFields = onHeap.data();
    }
    for (std::size_t i = 0; i < columns.Columns.size(); ++i) {
        const int index = columns.Columns[i].Field;
        if (index < 0) continue;
        const TField* field = data.Fields(index);
        cellFields[i] = {field, field->Calculated()};
        if (!shared || field->Calculated() || field->DataType() == ftString ||
            field->DataType() == ftUnknown || field->Index() >= shared->ColumnCount())
            continue;
        const SnapshotColumnCache* cache = shared->ColumnCache(field->Index());
        if (!cache) {
            if (!sharedDates) sharedDates = std::make_shared<const TDateTimeText>(settings);
            cache = shared->KeepColumnCache(
                field->Index(), std::make_unique<TColumnTexts>(*shared, field->Index(), field->DataType(),
                                                               settings, sharedDates));
        }
        const auto* texts = dynamic_cast<const TColumnTexts*>(cache);
        if (texts && texts->Shows(*field, settings, checkedDates)) cellFields[i].Texts = texts;
    }
    TCellWriter cells(settings);
    TRowBuffer rows(out);
    std::string key, boxKey, linkKey;
    try {
        for (int row = 1; !data.Eof(); ++row) {
            key.clear();
            AppendKey(key, keyFields, keySplit_, &data);
            // The data fields' values are read straight from the record; a calculated field's
            // value may run OnCalcFields, after which the record is looked up again.
            const Variant* values = data.RecordValues();
            // The row as read, when the record is one (not edited here): its texts are shared.
            int sharedRow = shared ? shared->RowOf(values) : -1;
            // Keys of plain characters pass the escapes unchanged.
            const bool plainKey = Plain(key, kEscaped.Key);
            if (boxes && !plainKey) boxKey = UnquotedScriptText(key);
            // The key travels in an event entry, whose ":" and ";" it must not add to.
            if (links && !plainKey) linkKey = UnquotedScriptText(LinkKeyEscape(key));
            const std::string& rowBoxKey = plainKey ? key : boxKey;
            const std::string& rowLinkKey = plainKey ? key : linkKey;
            // A page without rows needs neither script function.
            js.NeedGridCheckBox = js.NeedGridCheckBox || boxes;
            js.NeedHandleEvent = js.NeedHandleEvent || links;
            for (const TRowStep& step : layout.Steps[row % 2]) {
                rows.AppendPadded(layout.Text.data() + step.Text.At, step.Text.Size);
                switch (step.Part) {
                    case rpBoxKey:
                        rows.Append(rowBoxKey);
                        break;
                    case rpLinkKey:
                        rows.Append(rowLinkKey);
                        break;
                    case rpSerial:
                        rows.Wrote(WriteInt(rows.Room(kMaxIntText), row));
                        break;
                    case rpRecNo:
                        rows.Wrote(WriteInt(rows.Room(kMaxIntText), data.RecNo()));
                        break;
                    case rpValue:
                    case rpLinkedValue: {
                        const TCellField& cell = cellFields[step.Column];
                        const TField& field = *cell.Field;
                        const std::string_view empty = step.Part == rpValue ? kNbsp : std::string_view();
                        if (cell.Texts && sharedRow >= 0) {
                            const std::string_view text = cell.Texts->Text(field, sharedRow, settings);
                            rows.Append(text.empty() ? empty : text);
                            break;
                        }
                        const Variant& value = cell.Calculated ? field.Value()
                                               : values        ? values[field.Index()]
                                                               : kNull;
                        cells.Write(rows, field, value, empty);
                        if (cell.Calculated) {
                            values = data.RecordValues();
                            sharedRow = shared ? shared->RowOf(values) : -1;
                        }
                        break;
                    }
                    case rpEnd:
                        break;
                }
            }
            if (pageSize_ > 0 && row >= pageSize_) break;
            moved = true;
            data.MoveBy(1);
        }
    } catch (...) {
        rows.Flush();
        try {
            restore();
        } catch (...) {
            dataLink_.SetCallbackEnabled(true);
        }
        throw;
    }
    rows.Flush();
    restore();
}
