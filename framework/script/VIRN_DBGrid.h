// The data grid: the records of a data set as an HTML table, one page of rows at a time.
//
// Each column shows a field's value, the row's number on the page, the record number or a check box
// that selects the row. A title click sorts the data set by that column (ascending, then descending,
// with an arrow image in the title); a cell click calls the column's OnCellClick with the row's key
// (the KeyFields values joined by KeySplit); the keys of the checked rows arrive in SelectValues with
// the next post. A combo box and two buttons of the same page become the pager once they are named:
//
//   auto* grid = new TVIRN_DBGrid(module);
//   grid->SetDataSource(ordersSource);
//   grid->SetKeyFields("OrderNo");
//   auto* check = grid->Columns().Add();
//   check->SetValueType(vtCheckBox);
//   auto* number = grid->Columns().Add();
//   number->SetFieldName("OrderNo");                         // the title reads "OrderNo"
//   number->OnCellClick = [](TVIRN_DBGridColumn*, const std::string& key) { ... };
//   grid->SetPagesCbBox(pages);                              // one line per page
//   grid->SetPriorPgBtn(prior);                              // disabled, caption "< Prior"
//   grid->SetNextPgBtn(next);                                // caption "Next >"
//
// A render reads one page of rows from the data set's current record on and leaves the data set on
// that record. At the first render the grid takes over the pager controls' click and change events
// (calling their own handlers first) and gives them back when it is destroyed. Field values and keys
// come from the database and are escaped; captions are the author's and are written as they stand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls/VIRN_SectionObject.h"
#include "framework/core/VIRN_Dispatch.h"
#include "framework/script/VIRN_JsObject.h"
#include "platform/db/DB.h"
#include "platform/vcl/Collection.h"

class TVIRN_Button;
class TVIRN_ComboBox;
class TVIRN_DBGrid;
class TVIRN_DBGridColumn;

// What the data cells of a column show.
enum TValueType { vtCheckBox, vtSerial, vtFieldValue, vtRecNo };

// The grid's link to its data source: a plain data link that also calls a callback after every
// change notification (scrolls included), unless the callback is switched off.
class TJsDataLink : public TDataLink {
  public:
    using TCallback = std::function<void()>;

    void SetCallback(TCallback callback) { callback_ = std::move(callback); }
    void SetCallbackEnabled(bool on) { callbackEnabled_ = on; }

  protected:
    void DataSetChanged() override;

  private:
    TCallback callback_;
    bool callbackEnabled_ = true;
};

// The appearance of a column's data cells (and, as TVIRN_ColumnTitle, of its title cell). While
// ParentFont is true the font follows the grid's font; assigning a font of its own clears it.
class TVIRN_CellProp : public TPersistent {
  public:
    TVIRN_CellProp(TVIRN_DBGridColumn* column, TAlignment alignment, TColor bgColor);
    ~TVIRN_CellProp() override;

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TVerAlign VerAlign() const { return verAlign_; }
    void SetVerAlign(TVerAlign align);
    // clNone writes no bgcolor (odd rows then take the grid's OddLineColor).
    TColor BgColor() const { return bgColor_; }
    void SetBgColor(TColor color);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    // Computed from Font whenever the font changes; written only when it differs from the grid's.
    const std::string& Style() const { return *style_; }
    void SetStyle(const std::string& style);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool on);
    bool NoWrap() const { return noWrap_; }
    void SetNoWrap(bool on);

    // The grid's font changed: taken over while ParentFont is true.
    void GridFontChanged(const TFont& font);
    void Assign(const TPersistent& source) override;

  protected:
    TVIRN_DBGridColumn* Column() const { return column_; }

  private:
    // Tells the column that what its cells' tags are written from changed.
    void Changed();
    // Style from the font.
    void RestyleFromFont();

    TVIRN_DBGridColumn* column_;  // the column it belongs to, not owned
    TFont font_;
    std::shared_ptr<const std::string> style_;  // never empty; one text for many appearances alike
    TColor bgColor_;
    // A grid has many columns with two appearances each: the small members take a byte.
    TAlignment alignment_ : 8;
    TVerAlign verAlign_ : 8 = vaCenter;
    bool parentFont_ = true;
    bool noWrap_ = true;
};

// The title cell of a column: its appearance and its caption (author's HTML, written as it stands).
class TVIRN_ColumnTitle : public TVIRN_CellProp {
  public:
    explicit TVIRN_ColumnTitle(TVIRN_DBGridColumn* column);

    // A caption that is the column's field name (as it mostly is) is not stored: it reads as the
    // field name until the one or the other is set to something else.
    const std::string& Caption() const;
    void SetCaption(const std::string& caption);
    void Assign(const TPersistent& source) override;

  private:
    TOnDemand<std::string> caption_;  // the caption while it is not the field name
};

// One column of a grid.
class TVIRN_DBGridColumn : public TCollectionItem {
  public:
    using TCellClick = TEventHandler<void(TVIRN_DBGridColumn* Column, const std::string& KeyValue)>;

    explicit TVIRN_DBGridColumn(TCollection* collection);
    ~TVIRN_DBGridColumn() override;

    // Data cells: left-aligned, no background colour of their own.
    TVIRN_CellProp& CellProp() { return cellProp_; }
    const TVIRN_CellProp& CellProp() const { return cellProp_; }
    TVIRN_ColumnTitle& Title() { return title_; }
    const TVIRN_ColumnTitle& Title() const { return title_; }
    // Width attribute of the column's cells; 0 writes none.
    int Width() const { return width_; }
    void SetWidth(int width);
    // A title caption that is empty or still shows the old field name follows the new one.
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // vtCheckBox centres the data cells, vtSerial aligns them right.
    TValueType ValueType() const { return valueType_; }
    void SetValueType(TValueType type);
    // Makes the field-value cells links that post a cell click with the row's key.
    TCellClick OnCellClick;

    // The grid whose column this is, or none.
    TVIRN_DBGrid* Grid() const;
    // Changes whenever a property the column's cells are written from changes (its own, its cell
    // and title appearances'; not the caption or the event), and differs between any two columns:
    // the grid keeps what it built from a column until this changes.
    std::uint64_t Revision() const { return revision_; }
    void Touch();
    // The field name, else the title caption.
    std::string DisplayName() const override;
    void Assign(const TPersistent& source) override;

  private:
    friend class TVIRN_ColumnTitle;

    // Part of the column rather than allocations of their own: a grid has many columns.
    TVIRN_CellProp cellProp_;
    TVIRN_ColumnTitle title_;
    int width_ = 0;
    TValueType valueType_ : 8 = vtFieldValue;
    bool captionIsFieldName_ = false;  // the title's caption reads as fieldName_
    std::string fieldName_;
    std::uint64_t revision_;
};

// The columns of a grid, in display order.
class TVIRN_DBGridColumns : public TOwnedCollection {
  public:
    explicit TVIRN_DBGridColumns(TVIRN_DBGrid* grid);

    TVIRN_DBGrid* Grid() const;
    // Raises EComponentError for an index out of range.
    TVIRN_DBGridColumn* Column(int index) { return ItemsAs<TVIRN_DBGridColumn>(index); }
    // Read only: the columns may be shared by the grids of many sessions.
    const TVIRN_DBGridColumn* Column(int index) const { return ItemsAs<TVIRN_DBGridColumn>(index); }
    TVIRN_DBGridColumn* Add() { return AddItem<TVIRN_DBGridColumn>(); }
    // Gives the grid the shared copy of the columns of that source, when a grid of its name in a
    // module of its class made one.
    bool TakeShared(const void* source) override;
};

class TVIRN_DBGrid : public TVIRN_JsObject, public IVIRN_GridControl {
  public:
    using TTitleClick = TEventHandler<void(TVIRN_DBGridColumn* Column)>;

    explicit TVIRN_DBGrid(TComponent* AOwner);
    ~TVIRN_DBGrid() override;

    // The data set shown; cleared when the source is freed.
    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(TDataSource* source);
    // The columns. The grids of a name in modules of a class read from the same module description
    // (ReadModuleDescription) share one copy of the columns it gave them, read only, while nothing
    // has changed them (SharesColumns); the non-const Columns() first gives the grid columns of its
    // own (copy on first write), so a handler that changes a column changes only its session's.
    TVIRN_DBGridColumns& Columns();
    const TVIRN_DBGridColumns& Columns() const { return sharedColumns_ ? *sharedColumns_ : columns_; }
    void SetColumns(const TVIRN_DBGridColumns& columns) { Columns().Assign(columns); }
    bool SharesColumns() const { return sharedColumns_ != nullptr; }

    // Alignment of a div around the table; taLeftJustify writes none.
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
    int Border() const { return border_; }
    void SetBorder(int border) { border_ = border; }
    int CellPadding() const { return cellPadding_; }
    void SetCellPadding(int padding) { cellPadding_ = padding; }
    int CellSpacing() const { return cellSpacing_; }
    void SetCellSpacing(int spacing) { cellSpacing_ = spacing; }
    // Height attribute of every cell; 0 writes none.
    int CellHeight() const { return cellHeight_; }
    void SetCellHeight(int height) { cellHeight_ = height; }
    // Table width attribute; 0 writes none.
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor color) { borderColor_ = color; }
    // Background of the cells of odd data rows whose own colour is clNone.
    TColor OddLineColor() const { return oddLineColor_; }
    void SetOddLineColor(TColor color) { oddLineColor_ = color; }
    TColor BgColor() const { return bgColor_; }
    void SetBgColor(TColor color) { bgColor_ = color; }
    // Table background image.
    const std::string& Background() const { return background_.Get(); }
    void SetBackground(const std::string& image) { background_.Set(image); }
    // Fields that form a row's key, separated by ";" or ",".
    const std::string& KeyFields() const { return keyFields_; }
    void SetKeyFields(const std::string& names) { keyFields_ = names; }
    // Text between the key fields' values.
    const std::string& KeySplit() const { return keySplit_; }
    void SetKeySplit(const std::string& split) { keySplit_ = split; }
    // Called after a title click, with the column.
    TTitleClick OnTitleClick;
    // A title click sorts the data set.
    bool TitleSort() const override { return titleSort_; }
    void SetTitleSort(bool on) { titleSort_ = on; }
    // Rows per page; 0 or less shows all rows.
    int PageSize() const { return pageSize_; }
    void SetPageSize(int size) { pageSize_ = size; }
    // The keys of the rows checked in the last post that carried the grid's hidden field.
    const TStringList& SelectValues() const { return selectValues_.Get(); }

    // The pager controls; each is cleared when it is freed.
    TVIRN_ComboBox* PagesCbBox() const { return pagesCbBox_; }
    void SetPagesCbBox(TVIRN_ComboBox* box);
    // Disabled at once; a caption equal to the button's name becomes "< Prior".
    TVIRN_Button* PriorPgBtn() const { return priorPgBtn_; }
    void SetPriorPgBtn(TVIRN_Button* button);
    // A caption equal to the button's name becomes "Next >".
    TVIRN_Button* NextPgBtn() const { return nextPgBtn_; }
    void SetNextPgBtn(TVIRN_Button* button);

    // Takes over the pager controls' events now, as the first render does (once); and whether it
    // has. A session brought back from a snapshot takes over before its first post.
    void HookPager();
    bool PagerHooked() const { return hooked_; }

    // The key of the data set's current record; empty without KeyFields.
    std::string RowKey() const;

    void RenderHTML(std::string& out) override;
    // The hidden field's value: a comma before every checked row's key.
    void SetPostedValue(const std::string& value) override;
    // Also passes the font on to every cell and title that follows the grid's font.
    void SetFont(const TFont& font) override;
    // Sorts by the column's field (ascending, then descending) and marks its title with the arrow.
    virtual void SortByColumn(TVIRN_DBGridColumn* column);

    // Events 12 and 13 of the dispatcher; an index that names no column raises EComponentError.
    void SortByColumnIndex(int column) override { SortByColumn(Columns().Column(column)); }
    void DoTitleClick(int column) override;
    void DoCellClick(int column, const std::string& key) override;

    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Shares the columns when they are as a module description read them.
    void Loaded() override;

  private:
    friend class TVIRN_DBGridColumns;
    TDataSet* DataSet() const { return dataLink_.DataSet(); }
    using TPagerAction = void (TVIRN_DBGrid::*)(TObject*);
    // One pager event: its own handler kept in saved, the grid's action installed; and back. The
    // action is a template argument so that the installed callable holds only the grid and fits in
    // the function's own room.
    template <TPagerAction Action>
    void TakeOver(TNotifyEvent& event, TNotifyEvent& saved);
    static void GiveBack(TNotifyEvent& event, TNotifyEvent& saved);
    // Points a pager property at another control (hooking it when the pager is hooked already);
    // false when nothing changed or the property is now empty.
    template <TPagerAction Action, class C>
    bool ReplacePagerControl(C*& slot, C* control, TNotifyEvent TVIRN_BaseEventSectionObject::*event,
                             TNotifyEvent& saved);
    // Clears a pager property whose control is being freed.
    template <class C>
    static void ForgetPagerControl(const TComponent* going, C*& slot, TNotifyEvent& saved);
    // The data link's callback: page list and button states from the record count and position.
    void RefreshPager();
    // Page 1 selected and Prior disabled, as after a sort.
    void ResetPager();
    void NextPage(TObject* Sender);
    void PriorPage(TObject* Sender);
    void PageSelected(TObject* Sender);
    // What a render needs of the columns, kept between renders: the tags that open each column's
    // title and data cells (spans of Openings) and the field each shows. The same for every session
    // of a module, so grids share one (see UpdateColumnCache).
    struct TCellSpan {
        std::uint32_t At, Size;
        bool operator==(const TCellSpan&) const = default;
    };
    struct TColumnCells {
        TCellSpan Opening[3];  // title, even row, odd row
        int Field;             // vtFieldValue: the index of the field shown; -1 when missing or none
        bool operator==(const TColumnCells&) const = default;
    };
    struct TColumnLayout {
        std::string Openings;               // the distinct cell opening tags, one after the other
        std::vector<TColumnCells> Columns;  // in display order
        bool Boxes;                         // a column has check boxes
        // CellHeight, OddLineColor and Style the tags were written with.
        int Height;
        TColor OddColor;
        std::string Style;
        bool operator==(const TColumnLayout&) const = default;
    };
    // A data row as it is written: the row's fixed text, each piece followed by what changes from
    // row to row (a key, a number, a field's value). The piece holds the cells' closing and
    // opening tags, the script of check boxes and links up to the key, and the texts of missing
    // fields.
    enum TRowPart : std::uint8_t { rpBoxKey, rpLinkKey, rpSerial, rpRecNo, rpValue, rpLinkedValue, rpEnd };
    struct TRowStep {
        TCellSpan Text;  // a span of the layout's text, written first
        TRowPart Part;
        std::uint32_t Column;  // rpValue, rpLinkedValue: the column whose field is shown
        bool operator==(const TRowStep&) const = default;
    };
    // The rows' layout: the same for every session of a module that shows the same columns, so
    // grids share one (see UpdateRowSteps).
    struct TRowLayout {
        std::string Key;                 // the form's and the grid's names and the columns that are links
        std::string Text;                // the fixed texts of the steps, one after the other
        std::vector<TRowStep> Steps[2];  // even rows, odd rows
        bool operator==(const TRowLayout&) const = default;
    };
    // Brings columnLayout_ up to date with the columns, the grid's properties and the data set's
    // fields.
    void UpdateColumnCache(const TDataSet& data);
    void AppendOpening(std::string& out, const TCellSpan& span) const {
        out.append(columnLayout_->Openings.data() + span.At, span.Size);
    }
    // Brings rowLayout_ up to date with the column layout, the form's and the grid's names and the
    // columns that are links.
    void UpdateRowSteps(const std::string& formName);
    // The rows of one page from the current record on.
    void RenderRows(std::string& out, const std::string& formName);

    TJsDataLink dataLink_;
    TVIRN_DBGridColumns columns_;                               // empty while the columns are shared
    std::shared_ptr<const TVIRN_DBGridColumns> sharedColumns_;  // the shared columns, or none
    TAlignment alignment_ = taCenter;
    int border_ = 1;
    int cellPadding_ = 2;
    int cellSpacing_ = 2;
    int cellHeight_ = 0;
    int width_ = 0;
    TColor borderColor_ = clNone;
    TColor oddLineColor_ = 14613215;
    TColor bgColor_ = 16506335;
    TOnDemand<std::string> background_;
    std::string keyFields_;
    std::string keySplit_ = "{+}";
    bool titleSort_ = true;
    int pageSize_ = 20;
    TOnDemand<TStringList> selectValues_;  // made by the first post of checked rows
    TVIRN_ComboBox* pagesCbBox_ = nullptr;
    TVIRN_Button* priorPgBtn_ = nullptr;
    TVIRN_Button* nextPgBtn_ = nullptr;
    TNotifyEvent savedPriorClick_;   // PriorPgBtn's own OnUserClick, given back on destruction
    TNotifyEvent savedPagesChange_;  // PagesCbBox's own OnUserChange
    TNotifyEvent savedNextClick_;    // NextPgBtn's own OnUserClick
    bool hooked_ = false;            // the pager controls' events are the grid's
    struct TPageLines;
    std::shared_ptr<const TPageLines> pageLines_;  // the combo box's lines as last set

    // The columns columnLayout_ was built for and the newest of their revisions then: a change of
    // any column gives it a revision newer than all before.
    std::vector<const TVIRN_DBGridColumn*> layoutColumns_;
    std::uint64_t layoutRevision_ = 0;
    std::shared_ptr<const TColumnLayout> columnLayout_;
    const TDataSet* fieldsOf_ = nullptr;  // the data set and its fields' revision the fields are of
    std::uint64_t fieldsRevision_ = 0;
    std::string keyFieldsOf_;  // KeyFields that keyFieldList_ was looked up for
    std::vector<TField*> keyFieldList_;
    std::size_t renderedSize_ = 4096;              // the last render's length, reserved for the next
    std::shared_ptr<const TRowLayout> rowLayout_;  // none until the first render's rows
};
