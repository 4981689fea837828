// Data sets, fields, data sources and data links: the platform's record model that bound controls
// and grids work against.
//
// A data set (TDataSet, abstract; see TADOQuery and TClientDataSet) shows the rows of an immutable
// snapshot through its own order and cursor. Edits go into the data set's own copy of a row, so a
// snapshot can be shared. Controls do not talk to a data set directly: a TDataSource names the
// data set and a TDataLink (or TFieldDataLink for one field) attached to the source is told what
// happens:
//
//   opening, closing                  ActiveChanged
//   First, Last, Refresh, a new order, Locate, GotoBookmark, RecNo
//                                     DataSetChanged
//   Next, Prior, MoveBy               DataSetScrolled(distance)   (the base link calls DataSetChanged)
//   a field assigned                  RecordChanged(field)
//   Edit                              EditingChanged, then RecordChanged(nullptr)
//   Insert, Append, Post, Cancel, Delete
//                                     EditingChanged (when the state changes), then DataSetChanged
//
// Between DisableControls and EnableControls nothing is told; the outermost EnableControls then
// raises one DataSetChanged (after ActiveChanged when the data set opened or closed meanwhile).
//
//   query->Open();
//   for (query->First(); !query->Eof(); query->Next())
//       total += query->FieldByName("ItemsTotal")->AsFloat();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/Snapshot.h"
#include "platform/db/Variant.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Component.h"

// A failure of the data layer: a missing field, an operation the data set's state forbids, a
// statement the database rejected (its own message), a connection that could not be made.
class EDatabaseError : public Exception {
    using Exception::Exception;
};

enum TFieldKind { fkData, fkCalculated };
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
// What a data set tells its sources and links (see the table above).
enum TDataEvent {
    deUpdateState,
    deDataSetChange,
    deDataSetScroll,
    deFieldChange,
    deRecordChange,
    deUpdateRecord
};

class TDataSet;
class TDataSource;

// What a field is: its name, type, declared size, kind and position. The data sets that show the
// same columns (a query's, opened in every session) share one layout of these.
struct TFieldShape {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;  // declared characters of text, 0 when none
    TFieldKind Kind = fkData;
    int Index = 0;  // position in the data set's fields
    bool operator==(const TFieldShape&) const = default;
};

// One column of an open data set. Reads give the current record's value (or the edit buffer's
// while the data set edits or inserts); writes need the data set in dsEdit or dsInsert.
class TField {
  public:
    TField(TDataSet* dataSet, const TFieldShape& shape) : dataSet_(dataSet), shape_(&shape) {}

    TDataSet* DataSet() const { return dataSet_; }
    const std::string& FieldName() const { return shape_->Name; }
    TFieldType DataType() const { return shape_->DataType; }
    TFieldKind FieldKind() const { return shape_->Kind; }
    bool Calculated() const { return shape_->Kind == fkCalculated; }
    int Size() const { return shape_->Size; }
    int Index() const { return shape_->Index; }  // position in the data set's Fields

    bool IsNull() const { return Value().IsNull(); }
    const Variant& Value() const;
    // Converts to the field's type first: "12" into an integer field is 12; an empty text into a
    // field that is not text is null. Raises EConvertError for a text the type cannot take.
    void SetValue(const Variant& value);
    void Clear() { SetValue(Variant()); }

    std::string AsString() const { return Value().AsString(); }
    void SetAsString(const std::string& value) { SetValue(Variant(value)); }
    std::int64_t AsInteger() const { return Value().AsInteger(); }
    void SetAsInteger(std::int64_t value) { SetValue(Variant(static_cast<long long>(value))); }
    double AsFloat() const { return Value().AsFloat(); }
    void SetAsFloat(double value) { SetValue(Variant(value)); }
    double AsCurrency() const { return Value().AsFloat(); }
    void SetAsCurrency(double value) { SetValue(Variant(value)); }
    bool AsBoolean() const { return Value().AsBoolean(); }
    void SetAsBoolean(bool value) { SetValue(Variant(value)); }
    TDateTime AsDateTime() const { return Value().AsDateTime(); }
    void SetAsDateTime(TDateTime value) { SetValue(Variant::Date(value)); }

    // The text a grid shows: AsString, except money with two decimals ("1234.50"). Null shows as "".
    std::string DisplayText() const;
    // Appends DisplayText's text.
    void AppendDisplayText(std::string& out) const { AppendDisplayText(out, Value()); }
    // Appends the text DisplayText shows for a value of this field (one read through
    // TDataSet::RecordValues, say).
    void AppendDisplayText(std::string& out, const Variant& value) const {
        if (ShowsAsMoney(value))
            AppendMoneyText(out, value);
        else
            value.AppendString(out);
    }
    // Whether DisplayText shows value as money, its number with kMoneyDecimals decimals, rather
    // than as AsString: a value of a money field that is neither null nor a text.
    bool ShowsAsMoney(const Variant& value) const {
        return DataType() == ftCurrency && !value.IsNull() && value.Kind() != varString;
    }
    static constexpr int kMoneyDecimals = 2;

  private:
    Variant Converted(const Variant& value) const;
    // The text of a value that ShowsAsMoney.
    static void AppendMoneyText(std::string& out, const Variant& value);

    TDataSet* dataSet_;         // the data set whose column this is
    const TFieldShape* shape_;  // in the data set's field layout, which lives as long as the field
};

// Names one row of a data set; it stays valid across re-sorting and index changes, and until the
// row is deleted or the data set closed. A default-constructed bookmark names nothing.
class TBookmark {
  public:
    TBookmark() = default;
    bool Assigned() const { return row_ >= 0; }

  private:
    friend class TDataSet;
    explicit TBookmark(int row, std::uint64_t generation) : row_(row), generation_(generation) {}
    int row_ = -1;                  // row identity within the data set
    std::uint64_t generation_ = 0;  // which opening of the data set it belongs to
};

// One key of an order: a field, its direction, and whether texts ignore ASCII case.
struct TSortKey {
    int Field = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TDataSet : public TComponent {
  public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }

    // Navigation. Bof is true after First and after Prior on the first record; Eof after Last and
    // after Next on the last one; both on an empty data set. Moving posts a pending edit first
    // (or cancels it when nothing was assigned).
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to `distance` records and returns how many it moved (negative backwards).
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return RecordCount() == 0; }

    // 1-based position in the current order; 0 when empty. Setting it moves to that record and
    // raises EDatabaseError for a number outside 1..RecordCount.
    int RecNo() const;
    void SetRecNo(int recNo);
    int RecordCount() const;

    TBookmark GetBookmark() const;
    // Raises EDatabaseError ("Record not found") when the bookmark names no row of this data set.
    void GotoBookmark(const TBookmark& bookmark);
    void FreeBookmark(TBookmark& bookmark) { bookmark = TBookmark(); }
    bool BookmarkValid(const TBookmark& bookmark) const;
    // Order of two rows in the current order: -1, 0 or 1. An unassigned bookmark comes first.
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

    // Moves to the first record, in the current order, whose key fields (names separated by ";")
    // equal the values: exactly, case-sensitively, compared as the fields' text. Returns false and
    // stays put when none does, or when the number of values is not the number of fields.
    bool Locate(const std::string& keyFields, const Variant& keyValue);
    bool Locate(const std::string& keyFields, const std::vector<Variant>& keyValues);

    // Fields, found without regard to case. FieldByName raises "Field 'X' not found".
    int FieldCount() const { return fieldShapes_ ? static_cast<int>(fieldShapes_->size()) : 0; }
    TField* Fields(int index) const {
        if (index < 0 || index >= FieldCount()) RaiseFieldIndex(index);
        if (fields_.empty()) MakeFields();
        return &fields_[index];
    }
    TField* FindField(const std::string& name) const;
    TField* FieldByName(const std::string& name) const;
    // The current record's values of the data fields, indexed by their TField::Index (the edit
    // buffer while the data set edits or inserts); nullptr without a current record. Calculated
    // fields are not among them. A field's Value is the same value; the pointer holds until the
    // data set moves, edits, posts or closes. Raises on a closed data set, as Value does.
    const Variant* RecordValues() const;
    // The rows as read, shared with other data sets, without this data set's edits (nullptr while
    // closed). RecordValues points into them (Snapshot::RowOf) exactly when the current record is
    // a row as read: neither edited, inserted nor in the edit buffer.
    const Snapshot* SharedRows() const { return snapshot_.get(); }
    // Changes whenever the fields are made anew (a field pointer held from before may then be gone)
    // and differs between any two data sets: what was looked up among the fields stays right
    // while it stays the same.
    std::uint64_t FieldsRevision() const { return fieldsRevision_; }

    // A calculated field, defined while the data set is closed: its values come from OnCalcFields,
    // which runs for the record being read with the data set in dsCalcFields and assigns them.
    void AddCalculatedField(const std::string& name, TFieldType type);
    std::function<void(TDataSet&)> OnCalcFields;

    // Editing. Edit on an empty data set inserts. Post keeps the row in this data set's copy and
    // hands it to WriteRecord (a query writes it to its table); Cancel drops the edit.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending edit when a field was assigned, cancels it otherwise.
    void CheckBrowseMode();
    // What a pending edit started from, for keeping it elsewhere: while editing, the record's data
    // field values as stored (nullptr otherwise); while inserting, the position in the current
    // order the new record goes to (-1 otherwise).
    const Variant* StoredRecordValues() const;
    int InsertPosition() const { return state_ == dsInsert ? insertPos_ : -1; }
    // Asks the links to write what their controls hold into the fields (before Post).
    void UpdateRecord();
    bool Modified() const { return modified_; }
    virtual bool CanModify() const { return true; }

    // Reads the rows again, keeps the position (by record number) and raises DataSetChanged.
    void Refresh();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // An Active set while the module's description is read takes effect here.
    void Loaded() override;

  protected:
    // The rows to show when the data set opens; `fresh` asks for a new read rather than a shared
    // copy (Refresh). Raises on failure.
    virtual std::shared_ptr<const Snapshot> OpenSnapshot(bool fresh) = 0;
    // Called on Post and Delete before the change is made in the data set's copy, with every data
    // field's value (old values empty for an insert, new values empty for a delete). The base
    // keeps changes local; a raise leaves the data set as it was. Columns() tells where each
    // value comes from.
    virtual void WriteRecord(TUpdateKind kind, const std::vector<Variant>& oldValues,
                             const std::vector<Variant>& newValues);
    // The order to apply whenever rows are (re)read, before anyone is told; raises for a field
    // that does not exist, which makes the open fail.
    virtual std::vector<TSortKey> InitialOrder() const { return {}; }

    // Orders the rows by the keys (a stable sort; nulls first ascending, last descending) and
    // moves to the first record; an empty list restores the snapshot's order.
    void SetOrder(const std::vector<TSortKey>& keys);
    // Field index for an order by name; raises "Field 'X' not found" and refuses calculated fields.
    int OrderField(const std::string& name) const;
    // The columns of the open data set's rows.
    const std::vector<ColumnInfo>& Columns() const { return snapshot_->Columns(); }
    // The rows as this data set has them, edits included, in the rows' own order (inserted rows
    // last): the shared snapshot itself while nothing was edited, inserted or deleted.
    std::shared_ptr<const Snapshot> CurrentRows() const;
    void CheckActive() const {
        if (!Active()) RaiseClosed();
    }
    void CheckInactive() const;

  private:
    friend class TField;
    friend class TDataSource;
    friend class TDataSetProvider;  // packs another data set's rows

    [[noreturn]] static void RaiseClosed();
    [[noreturn]] static void RaiseFieldIndex(int index);
    int BaseRowCount() const { return baseRows_; }
    int RowAt(int pos) const { return ordered_ ? order_[pos] : pos; }
    int PositionOf(int row) const;
    std::vector<Variant> RowValues(int pos) const;
    const Variant& Stored(int row, int column) const { return StoredRow(row)[column]; }
    const Variant* StoredRow(int row) const;
    std::unordered_map<int, std::vector<Variant>>& LocalRows();
    const Variant& FieldValue(const TField& field) const;
    void AssignField(const TField& field, Variant value);
    void LoadRows(bool fresh);
    void ClearRows();
    void BuildFields();
    // The field objects of fieldShapes_, made when a field is first asked for: many data sets
    // (a provider's source, say) are never asked.
    void MakeFields() const;
    void ApplyOrder(const std::vector<TSortKey>& keys);
    void MaterializeOrder();
    void SetState(TDataSetState state);
    void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);
    void MoveTo(int pos);
    void ToFirst();
    void EndEdit();
    void ComputeCalcFields() const;

    TDataSetState state_ = dsInactive;
    std::shared_ptr<const Snapshot> snapshot_;  // rows as read; shared, never changed
    int baseRows_ = 0;                          // its rows (read for every field value)
    // This data set's edited and inserted rows, by row; none until the first Post: most data
    // sets are only read.
    std::unique_ptr<std::unordered_map<int, std::vector<Variant>>> local_;
    std::vector<int> order_;           // row ids in the current order, when ordered_
    bool ordered_ = false;             // false: the snapshot's order, all rows
    std::vector<TSortKey> orderKeys_;  // the current order
    int nextRow_ = 0;                  // identity of the next inserted row
    int pos_ = -1;                     // current position in the order
    bool bof_ = true, eof_ = true;
    std::uint64_t generation_ = 0;  // bumped at every open, for bookmarks

    std::shared_ptr<const std::vector<TFieldShape>>
        fieldShapes_;                          // data fields, then calculated ones; shared
    mutable std::vector<TField> fields_;       // of fieldShapes_, once asked for; then never moved
    std::vector<ColumnInfo> calcDefs_;         // calculated fields defined before opening
    int dataFieldCount_ = 0;                   // data fields, before the calculated ones
    std::uint64_t fieldsRevision_;             // see FieldsRevision
    std::vector<Variant> buffer_;              // edit buffer in dsEdit and dsInsert (data fields)
    int insertPos_ = 0;                        // where an inserted row goes
    bool modified_ = false;                    // a field was assigned since Edit or Insert
    mutable std::vector<Variant> calcValues_;  // calculated values of calcRow_
    mutable int calcRow_ = -2;                 // row whose calculated values are in calcValues_
    TDataSetState savedState_ = dsInactive;    // state to return to after dsCalcFields

    bool streamedActive_ = false;                   // Active read from a description, applied in Loaded
    int disableCount_ = 0;                          // DisableControls nesting
    TDataSetState stateWhenDisabled_ = dsInactive;  // State() at the outermost DisableControls
    std::vector<TDataSource*> dataSources_;         // sources that show this data set
};

class TDataLink;

// Connects a data set to the links of controls. DataSet is a reference cleared by
// free-notification; while Enabled is false the links see an inactive data set.
class TDataSource : public TComponent {
  public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // When true (the default), Edit puts a browsing data set into dsEdit.
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
    // The data set's state, or dsInactive without one or while disabled.
    TDataSetState State() const;
    void Edit();

    void Notification(TComponent* component, TOperation operation) override;

  private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, TField* field, int distance);
    void UpdateLinks();

    TDataSet* dataSet_ = nullptr;  // the data set shown
    bool enabled_ = true;
    bool autoEdit_ = true;
    std::vector<TDataLink*> links_;  // attached links, in attachment order
};

// The base of everything that follows a data source. Override the notifications you need; the
// base turns DataSetScrolled into DataSetChanged and DataSetChanged into RecordChanged(nullptr),
// and does nothing else.
class TDataLink {
  public:
    TDataLink() = default;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;
    virtual ~TDataLink();

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    // A fixed link ignores SetDataSource; its owner set the source once and for good.
    bool DataSourceFixed() const { return dataSourceFixed_; }
    void SetDataSourceFixed(bool fixed) { dataSourceFixed_ = fixed; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    TDataSet* DataSet() const;
    // Source set, enabled, with an open data set.
    bool Active() const { return active_; }
    // Active, not read-only, and the data set edits or inserts.
    bool Editing() const { return editing_; }
    // Asks the source to start editing unless read-only; returns Editing().
    bool Edit();
    // Lets the link write its pending value (UpdateData).
    void UpdateRecord();

  protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged();
    virtual void DataSetScrolled(int distance);
    virtual void EditingChanged() {}
    virtual void RecordChanged(TField* field);
    virtual void UpdateData() {}

  private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, TField* field, int distance);
    void UpdateState();

    TDataSource* dataSource_ = nullptr;
    bool dataSourceFixed_ = false;
    bool readOnly_ = false;
    bool active_ = false;    // last Active() reported through ActiveChanged
    bool editing_ = false;   // last Editing() reported through EditingChanged
    bool updating_ = false;  // inside UpdateRecord
};

// A link to one field of the data set, as edit boxes, labels and combo boxes use it.
//
//   link.SetDataSource(source);  link.SetFieldName("ShipToCity");
//   if (TField* f = link.Field()) text = f->AsString();
class TFieldDataLink : public TDataLink {
  public:
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // The field named FieldName of the open data set, or nullptr (no source, closed, no such field).
    TField* Field() const;
    // Not read-only, with a field that is not calculated.
    bool CanModify() const;

    // Set by the control when it holds a value not yet written; cleared when the record changes
    // and after UpdateData.
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    std::function<void()> OnDataChange;     // the record or the field's value changed
    std::function<void()> OnEditingChange;  // Editing() changed
    std::function<void()> OnUpdateData;     // write the control's value into Field()
    std::function<void()> OnActiveChange;   // Active() changed

  protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;

  private:
    std::string fieldName_;
    bool modified_ = false;
};
