#include "platform/db/DB.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "platform/rtl/SharedPool.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// FieldValue returns a reference to this when there is no record, so it has to outlive every call.
const Variant kNull;

bool EditMode(TDataSetState state) {
    return state == dsEdit || state == dsInsert;
}

// Calls call(item) for every item of the list that is still in it when its turn comes: the callees
// may attach or detach others. The list is copied first, on the stack when it is short, as it is
// for every move of a data set.
template <class T, class Call>
void ForEachStillIn(const std::vector<T*>& list, Call call) {
    constexpr std::size_t kShort = 8;
    T* shortCopy[kShort];
    std::vector<T*> longCopy;
    T* const* items = shortCopy;
    const std::size_t count = list.size();
    if (count <= kShort) {
        std::copy(list.begin(), list.end(), shortCopy);
    } else {
        longCopy = list;
        items = longCopy.data();
    }
    // The pointer is only compared until it is found in the live list, so an item that an earlier
    // callee detached and destroyed is never touched. Items attached during the loop are not
    // called in this round.
    for (std::size_t i = 0; i < count; ++i)
        if (std::find(list.begin(), list.end(), items[i]) != list.end()) call(items[i]);
}

// One counter serves all data sets, so no two layouts get the same revision, even across threads.
// Relaxed order is enough because only uniqueness matters.
std::uint64_t NextFieldsRevision() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Order of two values: nulls first, numbers (and dates, Booleans) by value, texts by bytes.
int CompareValues(const Variant& a, const Variant& b, bool caseInsensitive) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
    if (a.Kind() == varString || b.Kind() == varString) {
        const int c =
            caseInsensitive ? CompareText(a.AsString(), b.AsString()) : a.AsString().compare(b.AsString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.Kind() == varInteger && b.Kind() == varInteger) {
        const auto x = a.AsInteger(), y = b.AsInteger();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.AsFloat(), y = b.AsFloat();
    return x < y ? -1 : (x > y ? 1 : 0);
}

[[maybe_unused]] const auto kDataSetRegistration =
    TClassRegistrar<TDataSet, TComponent>("TDataSet")
        .Boolean("Active", &TDataSet::Active, &TDataSet::SetActive, false);

[[maybe_unused]] const auto kDataSourceRegistration =
    TClassRegistrar<TDataSource, TComponent>("TDataSource")
        .Reference("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet)
        .Boolean("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit, true)
        .Boolean("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled, true);

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TField

const Variant& TField::Value() const {
    return dataSet_->FieldValue(*this);
}

void TField::SetValue(const Variant& value) {
    dataSet_->AssignField(*this, Converted(value));
}

// Brings a value to the field's data type. Blank text becomes null for numbers, dates and
// Booleans, as when a user empties an input; a text field keeps its blanks as they are.
Variant TField::Converted(const Variant& value) const {
    if (value.IsNull()) return value;
    const bool blank = value.Kind() == varString && Trim(value.AsString()).empty();
    switch (DataType()) {
        case ftString:
            return value.Kind() == varString ? value : Variant(value.AsString());
        case ftInteger:
            return blank ? Variant() : Variant(static_cast<long long>(value.AsInteger()));
        case ftFloat:
        case ftCurrency:
            return blank ? Variant() : Variant(value.AsFloat());
        case ftDateTime:
            return blank ? Variant() : Variant::Date(value.AsDateTime());
        case ftBoolean:
            return blank ? Variant() : Variant(value.AsBoolean());
        case ftUnknown:
            break;
    }
    return value;
}

std::string TField::DisplayText() const {
    std::string text;
    AppendDisplayText(text);
    return text;
}

void TField::AppendMoneyText(std::string& out, const Variant& value) {
    AppendFixed(out, value.AsFloat(), kMoneyDecimals, FormatSettings());
}

// ---------------------------------------------------------------------------------------------------
// TDataSet: opening and closing

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldsRevision_(NextFieldsRevision()) {}

// The loop runs over a copy because SetDataSet(nullptr) removes the source from dataSources_.
TDataSet::~TDataSet() {
    // Sources and their links hear that the data set goes while it is still whole.
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) source->SetDataSet(nullptr);
}

// While the component is loading, the wish to open is only remembered, and Loaded carries it out.
// Opening sets rows and position before the state, so links that react to the state event already
// find the first record. Closing discards a pending edit without posting it.
void TDataSet::SetActive(bool active) {
    if (ComponentState().Contains(csLoading)) {
        streamedActive_ = active;
        return;
    }
    if (active == Active()) return;
    if (active) {
        LoadRows(false);
        ToFirst();
        SetState(dsBrowse);
    } else {
        ClearRows();
        buffer_.clear();
        modified_ = false;
        SetState(dsInactive);
    }
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) {
        // Cleared before opening, so an open that raises is not tried again by a later Loaded.
        streamedActive_ = false;
        SetActive(true);
    }
}

// Replaces all rows, dropping local edits and the order index. The new snapshot is fetched before
// the old rows are cleared, so a failing OpenSnapshot leaves the data set as it was.
void TDataSet::LoadRows(bool fresh) {
    std::shared_ptr<const Snapshot> rows = OpenSnapshot(fresh);
    ClearRows();
    snapshot_ = std::move(rows);
    baseRows_ = snapshot_->RowCount();
    // Inserted rows are numbered after the snapshot's own: with 5 rows, 0 to 4, the first insert
    // becomes row 5.
    nextRow_ = snapshot_->RowCount();
    // Row numbers start over with each load, so bookmarks taken before it must stop matching.
    ++generation_;
    BuildFields();
    // InitialOrder may name a field that these rows lack. The rows are dropped then, rather than
    // left open in an order nobody asked for.
    try {
        ApplyOrder(InitialOrder());
    } catch (...) {
        ClearRows();
        throw;
    }
}

void TDataSet::ClearRows() {
    snapshot_.reset();
    baseRows_ = 0;
    local_.reset();
    order_.clear();
    order_.shrink_to_fit();
    ordered_ = false;
    orderKeys_.clear();
    pos_ = -1;
    bof_ = eof_ = true;
    // -2 marks the calculated values as stale. -1 cannot serve for that, because it stands for
    // "computed without a current record".
    calcRow_ = -2;
}

void TDataSet::BuildFields() {
    const auto& columns = snapshot_->Columns();
    // The same layout keeps its field objects, so pointers that callers hold stay good.
    bool same = static_cast<int>(columns.size()) == dataFieldCount_ && fieldShapes_ &&
                fieldShapes_->size() == columns.size() + calcDefs_.size();
    for (size_t i = 0; same && i < columns.size(); ++i)
        same =
            (*fieldShapes_)[i].Name == columns[i].Name && (*fieldShapes_)[i].DataType == columns[i].DataType;
    if (same) return;
    std::vector<TFieldShape> shapes;
    shapes.reserve(columns.size() + calcDefs_.size());
    std::size_t hash = 0;
    auto add = [&](const ColumnInfo& column, TFieldKind kind) {
        shapes.push_back({column.Name, column.DataType, column.Size, kind, static_cast<int>(shapes.size())});
        hash = hash * 31 + std::hash<std::string>()(column.Name);
    };
    for (const ColumnInfo& column : columns) add(column, fkData);
    for (const ColumnInfo& def : calcDefs_) add(def, fkCalculated);
    // Every session's query shows the same columns: their layout is kept once.
    static TSharedPool<std::vector<TFieldShape>> layouts;
    fields_ = {};
    fieldShapes_ = layouts.Share(hash, std::move(shapes));
    fieldsRevision_ = NextFieldsRevision();
    dataFieldCount_ = static_cast<int>(columns.size());
}

void TDataSet::MakeFields() const {
    auto* self = const_cast<TDataSet*>(this);
    // With the full capacity reserved, adding fields does not move those already made.
    fields_.reserve(fieldShapes_->size());
    for (const TFieldShape& shape : *fieldShapes_) fields_.emplace_back(self, shape);
}

// Allowed only while closed, because open rows use dataFieldCount_ to tell data fields from
// calculated ones. The -1 set here matches no snapshot's column count, which forces BuildFields
// past its shortcut.
void TDataSet::AddCalculatedField(const std::string& name, TFieldType type) {
    CheckInactive();
    calcDefs_.push_back(ColumnInfo{name, type, 0, {}});
    dataFieldCount_ = -1;  // the next open builds the fields anew
}

void TDataSet::RaiseClosed() {
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

// ---------------------------------------------------------------------------------------------------
// Rows and positions

int TDataSet::RecordCount() const {
    if (!snapshot_) return 0;
    return ordered_ ? static_cast<int>(order_.size()) : BaseRowCount();
}

// Returns -1 for a row that is not in the view, such as a deleted one. With an order index this is
// a linear search.
int TDataSet::PositionOf(int row) const {
    if (!ordered_) return row >= 0 && row < BaseRowCount() ? row : -1;
    auto it = std::find(order_.begin(), order_.end(), row);
    return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

// The local version of a row hides the snapshot's. Inserted rows exist only in the local map, so
// the map has to be asked first.
const Variant* TDataSet::StoredRow(int row) const {
    if (local_)
        if (auto it = local_->find(row); it != local_->end()) return it->second.data();
    return snapshot_->Row(row);
}

std::unordered_map<int, std::vector<Variant>>& TDataSet::LocalRows() {
    if (!local_) local_ = std::make_unique<std::unordered_map<int, std::vector<Variant>>>();
    return *local_;
}

// Copies the data fields only; calculated fields are not stored in rows. The position must be a
// valid one.
std::vector<Variant> TDataSet::RowValues(int pos) const {
    std::vector<Variant> values;
    values.reserve(dataFieldCount_);
    const int row = RowAt(pos);
    for (int c = 0; c < dataFieldCount_; ++c) values.push_back(Stored(row, c));
    return values;
}

// Gives the rows as they stand now, in row number order and not in the view's sort order, so
// inserted rows come last. The existing snapshot is shared when nothing differs from it; otherwise
// a new one is built from the stored values, without the pending edit buffer.
std::shared_ptr<const Snapshot> TDataSet::CurrentRows() const {
    if (!Active()) return nullptr;
    const bool edited = local_ && !local_->empty();
    if (!edited && !ordered_) return snapshot_;
    std::vector<int> rows = ordered_ ? order_ : std::vector<int>();
    if (!ordered_) {
        rows.resize(BaseRowCount());
        std::iota(rows.begin(), rows.end(), 0);
    }
    std::sort(rows.begin(), rows.end());
    // With no local rows left there is no inserted row in the view, so a full count proves that
    // nothing was deleted either.
    if (!edited && static_cast<int>(rows.size()) == BaseRowCount()) return snapshot_;  // only re-sorted
    std::vector<Variant> values;
    values.reserve(rows.size() * dataFieldCount_);
    for (int row : rows)
        for (int c = 0; c < dataFieldCount_; ++c) values.push_back(Stored(row, c));
    return std::make_shared<Snapshot>(snapshot_->Columns(), std::move(values));
}

// Writes out the implicit order 0, 1, 2 and so on, which an insert, a delete or a sort can then
// change.
void TDataSet::MaterializeOrder() {
    if (ordered_) return;
    order_.resize(BaseRowCount());
    std::iota(order_.begin(), order_.end(), 0);
    ordered_ = true;
}

// Does no range check; callers pass a position that exists.
void TDataSet::MoveTo(int pos) {
    pos_ = pos;
    bof_ = eof_ = false;
    calcRow_ = -2;
    DataEvent(deDataSetChange);
}

void TDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    ToFirst();
    DataEvent(deDataSetChange);
}

// Sends no event, so that callers can finish their own changes and notify once.
void TDataSet::ToFirst() {
    const int n = RecordCount();
    pos_ = n > 0 ? 0 : -1;
    bof_ = true;
    eof_ = n == 0;
    calcRow_ = -2;
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    const int n = RecordCount();
    pos_ = n - 1;
    eof_ = true;
    bof_ = n == 0;
    calcRow_ = -2;
    DataEvent(deDataSetChange);
}

// Moves as far as the rows allow and returns the distance really moved. With 10 rows, from
// position 7, MoveBy(5) aims at 12, stops at 9, sets eof_ and returns 2.
int TDataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    const int n = RecordCount();
    if (distance == 0 || n == 0) return 0;
    // The end flags are set by trying to pass the end, not by reaching the last row: from the last
    // row a further step moves 0 but sets eof_. Once the flag is set, more steps that way do
    // nothing and send no event.
    if ((distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    bof_ = eof_ = false;
    long target = static_cast<long>(pos_) + distance;
    if (target >= n) {
        target = n - 1;
        eof_ = true;
    } else if (target < 0) {
        target = 0;
        bof_ = true;
    }
    const int moved = static_cast<int>(target) - pos_;
    pos_ = static_cast<int>(target);
    calcRow_ = -2;
    DataEvent(deDataSetScroll, nullptr, moved);
    return moved;
}

int TDataSet::RecNo() const {
    if (!Active()) return -1;
    return RecordCount() == 0 ? 0 : pos_ + 1;
}

// Record numbers start at 1. The range is checked after CheckBrowseMode, because posting a pending
// insert changes the record count.
void TDataSet::SetRecNo(int recNo) {
    CheckActive();
    CheckBrowseMode();
    if (recNo < 1 || recNo > RecordCount())
        throw EDatabaseError(Format("Record number %d is out of range (1 to %d)", {recNo, RecordCount()}));
    MoveTo(recNo - 1);
}

// ---------------------------------------------------------------------------------------------------
// Bookmarks and Locate

TBookmark TDataSet::GetBookmark() const {
    // The bookmark holds the row number and not the position, so it still finds its record after a
    // sort.
    if (!Active() || pos_ < 0 || RecordCount() == 0) return TBookmark();
    return TBookmark(RowAt(pos_), generation_);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
    return Active() && bookmark.Assigned() && bookmark.generation_ == generation_ &&
           PositionOf(bookmark.row_) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    CheckActive();
    CheckBrowseMode();
    if (!BookmarkValid(bookmark)) throw EDatabaseError("Record not found");
    MoveTo(PositionOf(bookmark.row_));
}

// Orders by place in the current view, so the answer can change after a sort. An unassigned
// bookmark comes before an assigned one.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (!a.Assigned() || !b.Assigned()) return a.Assigned() == b.Assigned() ? 0 : (a.Assigned() ? 1 : -1);
    const int pa = PositionOf(a.row_), pb = PositionOf(b.row_);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValue) {
    return Locate(keyFields, std::vector<Variant>{keyValue});
}

bool TDataSet::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues) {
    CheckActive();
    CheckBrowseMode();
    std::vector<int> columns;
    TStringList names;
    names.SetDelimiter(';');
    names.SetDelimitedText(keyFields);
    for (int i = 0; i < names.Count(); ++i) columns.push_back(OrderField(Trim(names[i])));
    if (columns.empty() || columns.size() != keyValues.size()) return false;
    std::vector<std::string> wanted;
    for (const Variant& v : keyValues) wanted.push_back(v.AsString());
    const int n = RecordCount();
    for (int pos = 0; pos < n; ++pos) {
        const int row = RowAt(pos);
        bool match = true;
        for (size_t k = 0; match && k < columns.size(); ++k)
            match = Stored(row, columns[k]).AsString() == wanted[k];
        if (match) {
            MoveTo(pos);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Fields

void TDataSet::RaiseFieldIndex(int index) {
    throw EDatabaseError(Format("Field index out of range (%d)", {index}));
}

// Names compare without regard to case; if two columns share a name, the first is found.
TField* TDataSet::FindField(const std::string& name) const {
    if (!snapshot_ || !fieldShapes_) return nullptr;  // closed (fields are known while rows are being opened)
    for (const TFieldShape& shape : *fieldShapes_)
        if (SameText(shape.Name, name)) return Fields(shape.Index);
    return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
    TField* field = FindField(name);
    if (!field) throw EDatabaseError("Field '" + name + "' not found");
    return field;
}

const Variant& TDataSet::FieldValue(const TField& field) const {
    if (field.Calculated()) {
        CheckActive();
        // While editing, calculated values are computed anew at each read, since any assignment
        // may change them; while browsing they are kept for the current row. The dsCalcFields test
        // stops the handler from calling itself when it reads a calculated field.
        if (state_ != dsCalcFields && (EditMode(state_) || calcRow_ != (pos_ < 0 ? -1 : RowAt(pos_))))
            ComputeCalcFields();
        // Calculated fields come after the data fields: with 4 data fields, field index 5 is
        // calcValues_[1].
        return calcValues_[field.Index() - dataFieldCount_];
    }
    const Variant* values = RecordValues();
    return values ? values[field.Index()] : kNull;
}

const Variant* TDataSet::RecordValues() const {
    CheckActive();
    // During OnCalcFields the state is dsCalcFields, so the saved state tells whether the record
    // is the edit buffer or a stored row.
    const TDataSetState state = state_ == dsCalcFields ? savedState_ : state_;
    if (EditMode(state)) return buffer_.data();
    if (pos_ < 0 || RecordCount() == 0) return nullptr;
    return StoredRow(RowAt(pos_));
}

const Variant* TDataSet::StoredRecordValues() const {
    return state_ == dsEdit && pos_ >= 0 ? StoredRow(RowAt(pos_)) : nullptr;
}

// The state is set directly and not through SetState, so links hear nothing of this short change.
// It is restored when the handler raises, too.
void TDataSet::ComputeCalcFields() const {
    auto* self = const_cast<TDataSet*>(this);
    self->calcValues_.assign(calcDefs_.size(), Variant());
    self->calcRow_ = pos_ < 0 ? -1 : RowAt(pos_);
    // Without a handler the values stay null. An insert into an empty data set has no position,
    // yet the handler runs, because the buffer is the record then.
    if (!OnCalcFields || (pos_ < 0 && !EditMode(state_))) return;
    self->savedState_ = state_;
    self->state_ = dsCalcFields;
    try {
        OnCalcFields(*self);
    } catch (...) {
        self->state_ = savedState_;
        throw;
    }
    self->state_ = savedState_;
}

// Calculated fields take values only inside OnCalcFields, and writing them neither marks the
// record modified nor sends an event. Data fields cannot be set there, since dsCalcFields is not
// an edit state.
void TDataSet::AssignField(const TField& field, Variant value) {
    CheckActive();
    if (field.Calculated()) {
        if (state_ != dsCalcFields)
            throw EDatabaseError("Field '" + field.FieldName() + "' is calculated and cannot be modified");
        calcValues_[field.Index() - dataFieldCount_] = std::move(value);
        return;
    }
    if (!EditMode(state_)) throw EDatabaseError("Dataset not in edit or insert mode");
    buffer_[field.Index()] = std::move(value);
    modified_ = true;
    calcRow_ = -2;
    DataEvent(deFieldChange, const_cast<TField*>(&field));
}

// ---------------------------------------------------------------------------------------------------
// Editing

void TDataSet::WriteRecord(TUpdateKind, const std::vector<Variant>&, const std::vector<Variant>&) {}

void TDataSet::Edit() {
    CheckActive();
    if (EditMode(state_)) return;
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
    // There is no record to edit, so the data set starts a new one.
    if (RecordCount() == 0) return Insert();
    // A copy is edited; the stored row stays unchanged until Post, which also takes the old values
    // from it.
    buffer_ = RowValues(pos_);
    modified_ = false;
    calcRow_ = -2;
    SetState(dsEdit);
    DataEvent(deRecordChange);
}

void TDataSet::Insert() {
    CheckActive();
    CheckBrowseMode();
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
    // The new record goes before the current one, or to 0 in an empty data set. pos_ itself stays,
    // so Cancel returns to the record that was current.
    insertPos_ = std::max(pos_, 0);
    buffer_.assign(dataFieldCount_, Variant());
    modified_ = false;
    calcRow_ = -2;
    SetState(dsInsert);
    DataEvent(deDataSetChange);
}

void TDataSet::Append() {
    Insert();
    // Set after Insert, which chooses its own place and may first post a pending record that
    // changes the count.
    insertPos_ = RecordCount();
}

void TDataSet::Post() {
    CheckActive();
    if (!EditMode(state_)) throw EDatabaseError("Dataset not in edit or insert mode");
    // Links deliver their input here, which can set modified_, so this must precede the test
    // below.
    UpdateRecord();
    if (state_ == dsEdit) {
        if (modified_) {
            // WriteRecord comes before any local change: if it raises, the buffer and the edit
            // state remain, and the user can correct the record or cancel.
            WriteRecord(ukModify, RowValues(pos_), buffer_);
            LocalRows()[RowAt(pos_)] = std::move(buffer_);
        }
    } else {
        WriteRecord(ukInsert, {}, buffer_);
        MaterializeOrder();
        const int row = nextRow_++;
        LocalRows()[row] = std::move(buffer_);
        // The row goes where Insert or Append chose, whatever the sort order, until the next sort.
        // With rows 0, 1, 2 and insertPos_ 1 the index becomes 0, 3, 1, 2.
        order_.insert(order_.begin() + insertPos_, row);
        pos_ = insertPos_;
        bof_ = eof_ = false;
    }
    EndEdit();
}

void TDataSet::Cancel() {
    if (EditMode(state_)) EndEdit();
}

// The state changes before the data event, so links have left editing when they read the record
// again.
void TDataSet::EndEdit() {
    buffer_.clear();
    modified_ = false;
    calcRow_ = -2;
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
}

// Deleting a record that is still being inserted only drops the buffer. For an edited record
// WriteRecord gets the stored values, not the pending ones, and EndEdit discards the edit.
void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert) return Cancel();
    if (RecordCount() == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
    WriteRecord(ukDelete, RowValues(pos_), {});
    MaterializeOrder();
    if (local_) local_->erase(order_[pos_]);
    order_.erase(order_.begin() + pos_);
    const int n = RecordCount();
    // The next record moves into the freed position. Deleting the last of 3 rows moves the cursor
    // from 2 to 1; deleting the only row gives -1.
    if (pos_ >= n) pos_ = n - 1;
    bof_ = n == 0;
    eof_ = n == 0;
    EndEdit();
}

// Asks the links for their input before looking at modified_, so text typed but not yet stored
// counts as a change. An untouched insert is cancelled and leaves no empty row.
void TDataSet::CheckBrowseMode() {
    if (!EditMode(state_)) return;
    UpdateRecord();
    if (modified_)
        Post();
    else
        Cancel();
}

void TDataSet::UpdateRecord() {
    if (!EditMode(state_)) throw EDatabaseError("Dataset not in edit or insert mode");
    DataEvent(deUpdateRecord);
}

void TDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    const int pos = pos_;
    LoadRows(true);
    const int n = RecordCount();
    // The position is kept, not the record: position 9 becomes 5 when 6 rows come back, and -1
    // when there are none.
    pos_ = std::min(std::max(pos, 0), n - 1);
    bof_ = eof_ = n == 0;
    DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------------------------------
// Order

int TDataSet::OrderField(const std::string& name) const {
    TField* field = FieldByName(name);
    if (field->Calculated()) throw EDatabaseError("Field '" + field->FieldName() + "' is calculated");
    return field->Index();
}

void TDataSet::SetOrder(const std::vector<TSortKey>& keys) {
    CheckActive();
    CheckBrowseMode();
    ApplyOrder(keys);
    ToFirst();
    DataEvent(deDataSetChange);
}

// Leaves the cursor alone and sends no event; callers do both.
void TDataSet::ApplyOrder(const std::vector<TSortKey>& keys) {
    orderKeys_ = keys;
    if (!ordered_ && keys.empty()) return;
    MaterializeOrder();
    // Every order starts from the rows' own order, so equal keys keep it whatever came before.
    std::sort(order_.begin(), order_.end());
    // The count alone would not do: 3 rows with one inserted and row 1 deleted leave 0, 2, 3,
    // again three rows, but nextRow_ is 4 then.
    if (keys.empty()) {
        // Back to the snapshot's order: drop the index when no row was inserted or deleted.
        if (static_cast<int>(order_.size()) == BaseRowCount() && nextRow_ == BaseRowCount()) {
            order_.clear();
            order_.shrink_to_fit();
            ordered_ = false;
        }
        return;
    }
    // The first key that differs decides, and the stable sort keeps full ties in row order.
    // Descending reverses the whole comparison, so nulls come last there.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        for (const TSortKey& key : keys) {
            int c = CompareValues(Stored(a, key.Field), Stored(b, key.Field), key.CaseInsensitive);
            if (c != 0) return key.Descending ? c > 0 : c < 0;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------------------------------
// Notifications

void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    DataEvent(deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
    // Events sent while controls are disabled are dropped, not queued. EnableControls makes up for
    // them with one state event, if the state differs, and one full change event.
    if (disableCount_ > 0) return;
    ForEachStillIn(dataSources_, [&](TDataSource* source) { source->DataEvent(event, field, distance); });
}

void TDataSet::DisableControls() {
    if (disableCount_++ == 0) stateWhenDisabled_ = state_;
}

// Calls nest, and only the one that brings the count to 0 notifies. A call without a matching
// DisableControls is ignored.
void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    if (state_ != stateWhenDisabled_) DataEvent(deUpdateState);
    if (Active()) DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Leaving the data set first turns the links inactive while they are still attached. Their
// pointers are then cleared directly, because SetDataSource raises for a link whose source is
// fixed.
TDataSource::~TDataSource() {
    SetDataSet(nullptr);
    for (TDataLink* link : std::vector<TDataLink*>(links_)) {
        link->dataSource_ = nullptr;
        link->UpdateState();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) {
        auto& sources = dataSet_->dataSources_;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
        RemoveFreeNotification(dataSet_);
    }
    dataSet_ = dataSet;
    if (dataSet_) {
        dataSet_->dataSources_.push_back(this);
        // The notification lets this source forget the data set if that is destroyed first.
        FreeNotification(dataSet_);
    }
    UpdateLinks();
}

void TDataSource::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    UpdateLinks();
}

TDataSetState TDataSource::State() const {
    return dataSet_ && enabled_ ? dataSet_->State() : dsInactive;
}

void TDataSource::Edit() {
    // dsBrowse also proves that there is a data set and that the source is enabled, so the pointer
    // needs no test of its own.
    if (autoEdit_ && State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == dataSet_) {
        // The data set is mostly gone already: forget it without calling it.
        dataSet_ = nullptr;
        UpdateLinks();
    }
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
    if (!enabled_) return;
    ForEachStillIn(links_, [&](TDataLink* link) { link->DataEvent(event, field, distance); });
}

void TDataSource::UpdateLinks() {
    ForEachStillIn(links_, [](TDataLink* link) { link->UpdateState(); });
}

// ---------------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
    if (dataSource_) {
        auto& links = dataSource_->links_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
}

// Setting the same source again is accepted even on a fixed link, since the equality test comes
// first.
void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSourceFixed_) throw EDatabaseError("The data source of this link is fixed");
    if (dataSource_) {
        auto& links = dataSource_->links_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    dataSource_ = source;
    if (dataSource_) dataSource_->links_.push_back(this);
    UpdateState();
}

void TDataLink::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ ? dataSource_->DataSet() : nullptr;
}

// Returns whether the link is editing now, not whether the request was made. UpdateState is called
// directly because the data set sends no state event while its controls are disabled.
bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    UpdateState();
    return editing_;
}

// Storing input can raise events that lead back here; the flag ends that loop. It is reset when
// UpdateData raises, or the link would never deliver again.
void TDataLink::UpdateRecord() {
    if (updating_) return;
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

// Works out both flags from the source and calls a handler only when its flag really changes. Each
// flag is stored before its handler runs, so a nested call sees the new value and does not repeat
// it.
void TDataLink::UpdateState() {
    const TDataSetState state = dataSource_ ? dataSource_->State() : dsInactive;
    const bool active = state != dsInactive;
    if (active != active_) {
        active_ = active;
        ActiveChanged();
    }
    const bool editing = active_ && !readOnly_ && EditMode(state);
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
    // Only the state event reaches an inactive link, as it is the one that can activate it.
    switch (event) {
        case deUpdateState:
            UpdateState();
            break;
        case deDataSetChange:
            if (active_) DataSetChanged();
            break;
        case deDataSetScroll:
            if (active_) DataSetScrolled(distance);
            break;
        case deFieldChange:
            if (active_) RecordChanged(field);
            break;
        case deRecordChange:
            if (active_) RecordChanged(nullptr);
            break;
        case deUpdateRecord:
            if (active_) UpdateRecord();
            break;
    }
}

void TDataLink::DataSetChanged() {
    RecordChanged(nullptr);
}

void TDataLink::DataSetScrolled(int) {
    DataSetChanged();
}

void TDataLink::RecordChanged(TField*) {}

// ---------------------------------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (name == fieldName_) return;
    fieldName_ = name;
    if (Active()) RecordChanged(nullptr);
}

// Looked up by name at each call, so no pointer is left over when a new layout replaces the field
// objects.
TField* TFieldDataLink::Field() const {
    TDataSet* dataSet = DataSet();
    if (!Active() || !dataSet || fieldName_.empty()) return nullptr;
    return dataSet->FindField(fieldName_);
}

bool TFieldDataLink::CanModify() const {
    TField* field = Field();
    return !ReadOnly() && field && !field->Calculated() && field->DataSet()->CanModify();
}

void TFieldDataLink::ActiveChanged() {
    modified_ = false;
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

// A null field means that the whole record changed. Input not yet delivered is dropped, since
// OnDataChange is about to show the record's value.
void TFieldDataLink::RecordChanged(TField* field) {
    if (field && field != Field()) return;
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

// modified_ is cleared only after the handler returns, so input it refuses by raising is still
// pending at the next Post.
void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    if (OnUpdateData) OnUpdateData();
    modified_ = false;
}
