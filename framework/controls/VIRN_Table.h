// String tables: a grid of texts rendered as an HTML table, with per-cell appearance, cell links and
// row buttons decided by the application.
//
// The cells live in the table's TVIRN_Table_Strings, stored with the page description as the list
// TableStrings or filled at run time. Cell texts are escaped for HTML unless Literal is set, so rows
// read from a database or a browser can be shown as they are; Literal is for cells holding markup the
// application's author wrote.
//
//   auto* orders = new TVIRN_Table(module);
//   orders->SetName("Orders");
//   orders->SetParent(body);
//   orders->Cells().SetSize(2, 3);                     // 2 columns, 3 rows; row 0 is the heading
//   orders->Cells().SetString(0, 0, "No.");
//   orders->SetCanClick(true);                         // a "Go n" button before every other row
//   orders->OnUserClick = [](TObject*, int row) { ... };
//   orders->OnSetupClickableCell = [](TVIRN_Table*, int row, int col, bool& clickable, TVIRN_Object*&) {
//       clickable = row > 0 && col == 0;               // the number links to OnUserClickCell
//   };
//
// Tables are page sections, not section objects: a generated body gives each one a row of its
// layout table, a template body puts its HTML where the table's marker stands.
#pragma once

#include <string>
#include <vector>

#include "framework/controls/VIRN_JSFunction.h"
#include "framework/controls/VIRN_SectionObject.h"
#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_Objects.h"
#include "framework/core/VIRN_PageParts.h"
#include "platform/vcl/Graphics.h"

// A page section: the size and alignment of the row a generated body gives it, and a title.
class TVIRN_FormSection_Base : public TVIRN_Parent, public IVIRN_FormSection {
  public:
    explicit TVIRN_FormSection_Base(TComponent* AOwner);
    ~TVIRN_FormSection_Base() override;

    // Of the layout row: positive is percent, negative is pixels, 0 writes nothing.
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    TVIRN_HorzAlignment HorzAlign() const { return horzAlign_; }
    void SetHorzAlign(TVIRN_HorzAlignment align) { horzAlign_ = align; }
    TVIRN_VertAlignment VertAlign() const { return vertAlign_; }
    void SetVertAlign(TVIRN_VertAlignment align) { vertAlign_ = align; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

    // A section takes no posted value.
    void SetPostedValue(const std::string& value) override;

    // The row of a generated form: the section's own Width, Height and alignments above, never a
    // size a derived class declares for itself.
    int RowWidth() const final { return width_; }
    int RowHeight() const final { return height_; }
    TVIRN_HorzAlignment RowHorzAlign() const final { return horzAlign_; }
    TVIRN_VertAlignment RowVertAlign() const final { return vertAlign_; }

  private:
    int width_ = 0, height_ = 0;
    TVIRN_HorzAlignment horzAlign_ = alhLeft;
    TVIRN_VertAlignment vertAlign_ = alvTop;
    std::string title_;
};

// What every table shares: the border and the row buttons that post a row click.
class TVIRN_BaseTable : public TVIRN_FormSection_Base, public IVIRN_TableControl {
  public:
    using TVIRNTableClick = TEventHandler<void(TObject* Sender, int RowIndex)>;

    explicit TVIRN_BaseTable(TComponent* AOwner);
    ~TVIRN_BaseTable() override;

    int CellBorder() const { return cellBorder_; }
    void SetCellBorder(int border) { cellBorder_ = border; }
    // Stored only.
    int CellSpacing() const { return cellSpacing_; }
    void SetCellSpacing(int spacing) { cellSpacing_ = spacing; }
    // A submit button in front of every row but the first.
    bool CanClick() const { return canClick_; }
    void SetCanClick(bool on) { canClick_ = on; }
    // The buttons' caption, a format whose one %d takes the row index; written as the author wrote it.
    const std::string& ClickText() const { return clickText_; }
    void SetClickText(const std::string& text) { clickText_ = text; }

    // The submit button of a row: NAME=_VIRN_<table>__ROW_<row>, VALUE the caption of that row.
    // A ClickText that does not fit one integer raises EConvertError.
    std::string RowButton(int row) const;

    TVIRNTableClick OnUserClick;
    void DoUserClickRow(int row) override;

  private:
    int cellBorder_ = 1;
    int cellSpacing_ = 1;
    bool canClick_ = false;
    std::string clickText_ = "Go %d";
};

class TVIRN_Table;

// The cells of a table: X columns of Y rows, kept column by column. A cell never written is empty.
class TVIRN_Table_Strings : public TPersistent {
  public:
    TVIRN_Table_Strings() = default;
    ~TVIRN_Table_Strings() override;

    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    // With the current counts nothing changes; otherwise every cell is emptied. Negative counts are
    // an assertion failure.
    void SetSize(int cols, int rows);
    // Out of range: the assertions "GetString: X out of Bounds" / "GetString: Y out of Bounds".
    const std::string& GetString(int x, int y) const;
    // Out of range: "SetString: X out of Bounds" / "SetString: Y out of Bounds".
    void SetString(int x, int y, const std::string& text);
    // Releases every text; the counts stay.
    void ClearCells();

    // Copies another store's counts and cells; assigning a store to itself does nothing.
    void Assign(const TPersistent& source) override;

  private:
    int cols_ = 0, rows_ = 0;
    std::vector<std::string> cells_;  // cell (x, y) at y + x * rows_
};

// The string table.
class TVIRN_Table : public TVIRN_BaseTable {
  public:
    // Per-cell appearance: every value comes in with its default and may be changed.
    using TVIRN_OnRenderCellEvent = TEventHandler<void(
        TVIRN_Table* Sender, int Row, int Col, std::string& Text, TVIRN_HorzAlignment& HAlign,
        TVIRN_VertAlignment& VAlign, TColor& Color, TColor& BGColor, int& Size, bool& Bold, bool& Italic,
        bool& Underline, bool& Fixed, bool& Strike, int& Width, int& Height, bool& AllowWordWrap)>;
    // Whether a cell is a link posting OnUserClickCell, and the frame its answer goes to.
    using TVIRN_OnSetupClickableCellEvent =
        TEventHandler<void(TVIRN_Table* Sender, int Row, int Col, bool& Clickable, TVIRN_Object*& Target)>;
    // The ID and event attributes of a row (Col is -1) or a cell, written as the handler returns them
    // (it supplies any quotes). The Target of a row is not used.
    using TVIRN_OnSetupJavascriptEvent =
        TEventHandler<void(TVIRN_Table* Sender, int Row, int Col, std::string& ID, std::string& OnMouseDown,
                           std::string& OnMouseUp, std::string& OnMouseOver, std::string& OnMouseOut,
                           std::string& OnClick, std::string& OnDblClick, std::string& OnKeyPress,
                           std::string& OnKeyDown, std::string& OnKeyUp, TVIRN_Object*& Target)>;
    using TVIRN_OnUserClickCellEvent = TEventHandler<void(TVIRN_Object* Sender, int Row, int Col)>;

    // The length of the per-column arrays.
    static constexpr int kMaxCols = 256;

    explicit TVIRN_Table(TComponent* AOwner);
    ~TVIRN_Table() override;

    // Stored only (a designer's preview).
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int cols) { fixedCols_ = cols; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows) { fixedRows_ = rows; }
    // SIZE and COLOR of the table's FONT element; clNone writes no COLOR.
    int FontSize() const { return fontSize_; }
    void SetFontSize(int size) { fontSize_ = size; }
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color) { fontColor_ = color; }
    // The owned cells; assigning copies.
    TVIRN_Table_Strings& Cells() { return cells_; }
    const TVIRN_Table_Strings& Cells() const { return cells_; }
    void SetCells(const TVIRN_Table_Strings& cells) { cells_.Assign(cells); }
    // The table's own WIDTH and HEIGHT (positive percent, negative pixels); a Width of 0 is computed
    // from the column widths and a Height of 0 writes nothing. They hide the section's size, which
    // stays 0, so a generated body gives the table's row no size of its own.
    int Width() const { return tableWidth_; }
    void SetWidth(int width) { tableWidth_ = width; }
    int Height() const { return tableHeight_; }
    void SetHeight(int height) { tableHeight_ = height; }
    // Write rows whose cells are all blank.
    bool ShowEmptyRows() const { return showEmptyRows_; }
    void SetShowEmptyRows(bool on) { showEmptyRows_ = on; }
    // BGCOLOR of the table's FONT element.
    TColor BGColor() const { return bgColor_; }
    void SetBGColor(TColor color) { bgColor_ = color; }
    // Leave out closing TD and TR tags and " ALIGN=left".
    bool Optimize() const { return optimize_; }
    void SetOptimize(bool on) { optimize_ = on; }
    // Write cell texts as they are, for cells holding the author's own markup; off, they are escaped.
    bool Literal() const { return literal_; }
    void SetLiteral(bool on) { literal_ = on; }
    // The frame that receives the answer of a cell link; cleared when that frame is freed. Without
    // one, the SubmitToFrame of the table's body is used when that body publishes one.
    TVIRN_Object* SubmitToFrame() const { return submitToFrame_; }
    void SetSubmitToFrame(TVIRN_Object* frame);

    // Per-column defaults of the cells (0, alhNone, no word wrap, no link until set). Reading an
    // index that is negative, not below the column count or above 255 fails with the assertion
    // "<Name> Index out of Range"; setting one outside 0 to 255 likewise.
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    TVIRN_HorzAlignment ColAlign(int col) const;
    void SetColAlign(int col, TVIRN_HorzAlignment align);
    bool ColWrap(int col) const;
    void SetColWrap(int col, bool wrap);
    bool ColClickable(int col) const;
    void SetColClickable(int col, bool clickable);

    // Script hooks of the TABLE element.
    TVIRN_JS_Function& JS_OnUserKeyPress() { return hooks_.Edit(jsOnKeyPress); }
    TVIRN_JS_Function& JS_OnUserKeyUp() { return hooks_.Edit(jsOnKeyUp); }
    TVIRN_JS_Function& JS_OnUserKeyDown() { return hooks_.Edit(jsOnKeyDown); }
    TVIRN_JS_Function& JS_OnUserClick() { return hooks_.Edit(jsOnClick); }
    TVIRN_JS_Function& JS_OnUserDblClick() { return hooks_.Edit(jsOnDblClick); }
    TVIRN_JS_Function& JS_OnUserMouseMove() { return hooks_.Edit(jsOnMouseMove); }
    TVIRN_JS_Function& JS_OnUserMouseOver() { return hooks_.Edit(jsOnMouseOver); }
    TVIRN_JS_Function& JS_OnUserMouseOut() { return hooks_.Edit(jsOnMouseOut); }
    TVIRN_JS_Function& JS_OnUserMouseDown() { return hooks_.Edit(jsOnMouseDown); }
    TVIRN_JS_Function& JS_OnUserMouseUp() { return hooks_.Edit(jsOnMouseUp); }
    const TVIRN_JS_Function& JS_OnUserKeyPress() const { return hooks_.Get(jsOnKeyPress); }
    const TVIRN_JS_Function& JS_OnUserKeyUp() const { return hooks_.Get(jsOnKeyUp); }
    const TVIRN_JS_Function& JS_OnUserKeyDown() const { return hooks_.Get(jsOnKeyDown); }
    const TVIRN_JS_Function& JS_OnUserClick() const { return hooks_.Get(jsOnClick); }
    const TVIRN_JS_Function& JS_OnUserDblClick() const { return hooks_.Get(jsOnDblClick); }
    const TVIRN_JS_Function& JS_OnUserMouseMove() const { return hooks_.Get(jsOnMouseMove); }
    const TVIRN_JS_Function& JS_OnUserMouseOver() const { return hooks_.Get(jsOnMouseOver); }
    const TVIRN_JS_Function& JS_OnUserMouseOut() const { return hooks_.Get(jsOnMouseOut); }
    const TVIRN_JS_Function& JS_OnUserMouseDown() const { return hooks_.Get(jsOnMouseDown); }
    const TVIRN_JS_Function& JS_OnUserMouseUp() const { return hooks_.Get(jsOnMouseUp); }

    TVIRN_OnRenderCellEvent OnRenderCell;
    TVIRN_OnSetupClickableCellEvent OnSetupClickableCell;
    TVIRN_OnSetupJavascriptEvent OnSetupCellJavascript;
    TVIRN_OnSetupJavascriptEvent OnSetupRowJavascript;
    TVIRN_OnUserClickCellEvent OnUserClickCell;

    void RenderHTML(std::string& out) override;
    // A table has no WML form: it writes nothing.
    void RenderWML(std::string& out) override;
    void RenderWMLPostFields(std::string& out) override;
    void DoUserClickCell(int row, int column) override;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // One TD of row y, as OnRenderCell, OnSetupClickableCell and OnSetupCellJavascript decide it.
    std::string RenderCell(int x, int y, const std::string& cellEnd);
    // The attributes OnSetupRowJavascript gives row y.
    std::string RowAttributes(int y);
    // The cell link's frame: SubmitToFrame, else the body's.
    TVIRN_Object* DefaultTarget() const;
    // Checked access to the per-column arrays.
    static void CheckColumn(int col, int count, const char* name);

    int fixedCols_ = 0, fixedRows_ = 1;
    int fontSize_ = 3;
    TColor fontColor_ = clNone;
    TVIRN_Table_Strings cells_;
    int tableWidth_ = 100, tableHeight_ = 0;
    bool showEmptyRows_ = true;
    TColor bgColor_ = clNone;
    bool optimize_ = true;
    bool literal_ = false;
    TVIRN_Object* submitToFrame_ = nullptr;
    int colWidth_[kMaxCols] = {};
    TVIRN_HorzAlignment colAlign_[kMaxCols] = {};
    bool colWrap_[kMaxCols] = {};
    bool colClickable_[kMaxCols] = {};
    TVIRN_JS_Hooks hooks_;  // the hooks of the TABLE element, held once written
};
