// The data grid on a page: its HTML, paging, keys, selection, sorting, clicks and the pager controls.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_ComboBox.h"
#include "framework/request/VIRN_Utils.h"
#include "framework/script/VIRN_DBGrid.h"
#include "platform/db/ADODB.h"
#include "platform/vcl/Description.h"
#include "tests/unit/controls/ControlsFixture.h"

namespace {

// Counts the data rows of a grid's HTML (every "<tr>" but the title row's).
int DataRows(const std::string& html) {
    int rows = -1;
    for (std::size_t at = html.find("<tr>"); at != std::string::npos; at = html.find("<tr>", at + 1)) ++rows;
    return rows;
}

class DBGridTest : public ControlsTest {
  protected:
    // An orders query of `records` rows: OrderNo 1..records and Name "c<OrderNo>".
    TADOQuery* Orders(int records) {
        auto* connection = new TADOConnection(module.get());
        connection->SetConnectionString("Provider=SQLite;Data Source=:memory:");
        auto* query = new TADOQuery(module.get());
        query->SetConnection(connection);
        query->SQL()->SetText(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
            std::to_string(records) +
            ") select i as OrderNo, 'c' || i as Name from n where i <= " + std::to_string(records));
        query->Open();
        return query;
    }
    // A client data set with the fields A (integer) and B (text) and the given rows.
    TClientDataSet* Pairs(const std::vector<std::pair<int, std::string>>& rows) {
        auto* data = new TClientDataSet(module.get());
        data->FieldDefs()->Add("A", ftInteger);
        data->FieldDefs()->Add("B", ftString, 20);
        data->CreateDataSet();
        for (const auto& [a, b] : rows) {
            data->Append();
            data->FieldByName("A")->SetAsInteger(a);
            data->FieldByName("B")->SetAsString(b);
            data->Post();
        }
        data->First();
        return data;
    }
    // A grid named Grid on the page showing data, with one field column per name.
    TVIRN_DBGrid* Grid(TDataSet* data, const std::vector<std::string>& fields = {}) {
        auto* source = new TDataSource(module.get());
        source->SetDataSet(data);
        auto* grid = Add<TVIRN_DBGrid>("Grid");
        grid->SetDataSource(source);
        for (const std::string& field : fields) grid->Columns().Add()->SetFieldName(field);
        return grid;
    }
    // Prior, Next and Pages on the page, named in the grid.
    void AddPager(TVIRN_DBGrid* grid) {
        prior = Add<TVIRN_Button>("Prior");
        next = Add<TVIRN_Button>("Next");
        pages = Add<TVIRN_ComboBox>("Pages");
        grid->SetPriorPgBtn(prior);
        grid->SetNextPgBtn(next);
        grid->SetPagesCbBox(pages);
    }
    static std::string Lines(const TStrings& lines) { return lines.CommaText(); }
    // The rows a grid of cells without styles shows of all of data's records: each field's display
    // text, escaped (a link's "" as it is, any other empty text as "&nbsp;"). Leaves data at its
    // first record.
    static std::string ExpectedRows(TVIRN_DBGrid* grid, TDataSet* data) {
        std::string expected;
        int row = 1;
        for (data->First(); !data->Eof(); data->Next(), ++row) {
            const std::string opening =
                row % 2 ? "      <td nowrap bgcolor=\"#DFFADE\">" : "      <td nowrap>";
            expected += "    <tr>\r";
            for (int c = 0; c < grid->Columns().Count(); ++c) {
                const std::string text =
                    data->FieldByName(grid->Columns().Column(c)->FieldName())->DisplayText();
                const bool link = static_cast<bool>(grid->Columns().Column(c)->OnCellClick);
                expected += opening;
                if (link)
                    expected +=
                        "<a href=\"#\" OnClick=JsHandleEvent(13,document.forms[\"Page\"],\"Grid\",\"" +
                        std::to_string(c) + ",\")>";
                expected += text.empty() && !link ? "&nbsp;" : HtmlEscape(text);
                expected += link ? "</a></td>\r" : "</td>\r";
            }
            expected += "    </tr>\r";
        }
        data->First();
        return expected;
    }
    // `size` bytes of the grid's HTML from its first data row on.
    std::string Rows(TVIRN_DBGrid* grid, std::size_t size) {
        const std::string html = Html(grid);
        return html.substr(html.find("    </tr>\r") + 10, size);  // after the titles
    }

    TVIRN_Button* prior = nullptr;
    TVIRN_Button* next = nullptr;
    TVIRN_ComboBox* pages = nullptr;
};

TEST_F(DBGridTest, SmallGridByteForByte) {
    TClientDataSet* data = Pairs({{7, "X"}, {9, "a b<"}});
    TVIRN_DBGrid* grid = Grid(data);
    grid->Font().SetSize(12);  // before the columns, which copy it: no cell writes a style of its own
    grid->SetKeyFields("A;B");
    auto* check = grid->Columns().Add();
    check->SetValueType(vtCheckBox);
    check->Title().SetCaption("Pick");
    auto* serial = grid->Columns().Add();
    serial->SetValueType(vtSerial);
    auto* a = grid->Columns().Add();
    a->SetFieldName("A");
    a->OnCellClick = [](TVIRN_DBGridColumn*, const std::string&) {};
    grid->Columns().Add()->SetFieldName("B");
    grid->Columns().Add()->SetFieldName("Missing");
    auto* recNo = grid->Columns().Add();
    recNo->SetValueType(vtRecNo);
    recNo->Title().SetCaption("Rec");
    recNo->SetWidth(40);

    const std::string title = " align=\"center\" nowrap bgcolor=\"#D4D0C8\">";
    const std::string link = "<a href=\"#\" OnClick=JsHandleEvent(";
    EXPECT_EQ(
        Html(grid),
        "<div align=\"center\">\r"
        "<input type=\"hidden\" name=\"Grid\" value=\"\">\r"
        "  <table border=\"1\" cellpadding=\"2\" cellspacing=\"2\" name=\"Grid\" id=\"Grid\" "
        "style=\"font-size: 12pt; font-family: MS Sans Serif; color: #000000\" bgcolor=\"#DFDDFB\">\r"
        "    <tr>\r"
        "      <td" +
            title +
            "Pick</td>\r"
            "      <td" +
            title +
            "&nbsp;</td>\r"
            "      <td" +
            title + link +
            "12,document.forms[\"Page\"],\"Grid\",2)>A</a></td>\r"
            "      <td" +
            title + link +
            "12,document.forms[\"Page\"],\"Grid\",3)>B</a></td>\r"
            "      <td" +
            title + link +
            "12,document.forms[\"Page\"],\"Grid\",4)>Missing</a></td>\r"
            "      <td width=\"40\"" +
            title +
            "Rec</td>\r"
            "    </tr>\r"
            "    <tr>\r"
            "      <td align=\"center\" nowrap bgcolor=\"#DFFADE\"><INPUT TYPE=\"CHECKBOX\" "
            "OnChange=DBGridCheckBoxChange(document.forms[\"Page\"].Grid,this,\"7{+}X\")></td>\r"
            "      <td align=\"right\" nowrap bgcolor=\"#DFFADE\">1</td>\r"
            "      <td nowrap bgcolor=\"#DFFADE\">" +
            link +
            "13,document.forms[\"Page\"],\"Grid\",\"2,7{+}X\")>7</a></td>\r"
            "      <td nowrap bgcolor=\"#DFFADE\">X</td>\r"
            "      <td nowrap bgcolor=\"#DFFADE\">Missing not found.</td>\r"
            "      <td width=\"40\" nowrap bgcolor=\"#DFFADE\">1</td>\r"
            "    </tr>\r"
            "    <tr>\r"
            "      <td align=\"center\" nowrap><INPUT TYPE=\"CHECKBOX\" "
            "OnChange=DBGridCheckBoxChange(document.forms[\"Page\"].Grid,this,\"9{+}a&#32;b\\x3C\")></td>\r"
            "      <td align=\"right\" nowrap>2</td>\r"
            "      <td nowrap>" +
            link +
            "13,document.forms[\"Page\"],\"Grid\",\"2,9{+}a&#32;b\\x3C\")>9</a></td>\r"
            "      <td nowrap>a b&lt;</td>\r"
            "      <td nowrap>Missing not found.</td>\r"
            "      <td width=\"40\" nowrap>2</td>\r"
            "    </tr>\r"
            "  </table>\r"
            "</DIV>\r");
    EXPECT_TRUE(TVIRN_JsCtrl::Current().NeedGridCheckBox);
    EXPECT_TRUE(TVIRN_JsCtrl::Current().NeedHandleEvent);
    EXPECT_EQ(data->RecNo(), 1);  // left where the page started
}

TEST_F(DBGridTest, TableAttributesAndLeftAlignmentWithoutDiv) {
    TVIRN_DBGrid* grid = Grid(Pairs({{1, ""}}), {"B"});
    grid->SetAlignment(taLeftJustify);
    grid->SetWidth(300);
    grid->SetCellHeight(18);
    grid->SetBackground("img/paper.gif");
    grid->SetBorderColor(clRed);
    grid->SetBgColor(clNone);
    grid->SetTitleSort(false);
    grid->Columns().Column(0)->CellProp().SetVerAlign(vaBottom);
    grid->Columns().Column(0)->CellProp().SetNoWrap(false);
    const std::string html = Html(grid);
    EXPECT_EQ(
        html.substr(0, html.find("\r")),
        "  <table border=\"1\" cellpadding=\"2\" cellspacing=\"2\" name=\"Grid\" id=\"Grid\" width=\"300\" "
        "background=\"img/paper.gif\" bordercolor=\"#FF0000\">");
    // No title link without TitleSort and OnTitleClick; an empty value is a blank cell.
    EXPECT_NE(html.find(">B</td>"), std::string::npos) << html;
    EXPECT_NE(
        html.find("<td height=\"18\" valign=\"bottom\" style=\"font-size: 8pt; font-family: MS Sans Serif; "
                  "color: #000000\" bgcolor=\"#DFFADE\">&nbsp;</td>"),
        std::string::npos)
        << html;
    EXPECT_EQ(html.find("<div"), std::string::npos);
}

TEST_F(DBGridTest, ClosedOrMissingDataSetRendersNothing) {
    TADOQuery* query = Orders(3);
    TVIRN_DBGrid* grid = Grid(query, {"OrderNo"});
    query->Close();
    EXPECT_EQ(Html(grid), "");
    grid->SetDataSource(nullptr);
    EXPECT_EQ(Html(grid), "");
}

// Pages after some clicks of Next: the combo box's lines and selection, the buttons and the rows.
struct PagerCase {
    int records, pageSize, nextClicks;
    const char* lines;
    int selected;
    bool priorDisabled, nextDisabled;
    int firstRecNo, rows;
};

TEST_F(DBGridTest, PagerFollowsTheRecordCountAndThePosition) {
    const PagerCase cases[] = {
        {45, 20, 0, "1,2,3", 0, true, false, 1, 20},
        {45, 20, 1, "1,2,3", 1, false, false, 21, 20},
        {45, 20, 2, "1,2,3", 2, false, true, 41, 5},
        {45, 20, 3, "1,2,3", 2, false, true, 41, 5},  // no page past the last one (the timer clicks too)
        {20, 20, 1, "1", 0, true, true, 1, 20},
        {10, 0, 1, "1", 0, true, true, 1, 10},
        {0, 20, 0, "1", 0, true, true, 0, 0},
    };
    for (const PagerCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, page size " + std::to_string(c.pageSize) + ", " +
                     std::to_string(c.nextClicks) + " clicks");
        TADOQuery* query = Orders(c.records);
        TVIRN_DBGrid* grid = Grid(query, {"OrderNo"});
        grid->SetPageSize(c.pageSize);
        AddPager(grid);
        EXPECT_TRUE(prior->Disabled());
        EXPECT_EQ(prior->Caption(), "< Prior");
        EXPECT_EQ(next->Caption(), "Next >");
        Html(grid);  // the first render takes the pager over
        for (int i = 0; i < c.nextClicks; ++i) next->OnUserClick(next);
        const std::string html = Html(grid);
        EXPECT_EQ(Lines(pages->Lines()), c.lines);
        EXPECT_EQ(pages->SelIndex(), c.selected);
        EXPECT_EQ(prior->Disabled(), c.priorDisabled);
        EXPECT_EQ(next->Disabled(), c.nextDisabled);
        EXPECT_EQ(query->RecNo(), c.firstRecNo);
        EXPECT_EQ(DataRows(html), c.rows);
        for (TComponent* part : std::vector<TComponent*>{grid, prior, next, pages, query}) delete part;
    }
}

TEST_F(DBGridTest, PriorAndTheComboBoxMoveByPages) {
    TADOQuery* query = Orders(45);
    TVIRN_DBGrid* grid = Grid(query, {"OrderNo"});
    AddPager(grid);
    Html(grid);
    next->OnUserClick(next);
    next->OnUserClick(next);
    prior->OnUserClick(prior);
    EXPECT_EQ(query->RecNo(), 21);
    EXPECT_EQ(pages->SelIndex(), 1);

    // The post of a choice: the body saves the old selection, the posted line is selected, then
    // the change event runs.
    pages->SaveSelection();
    pages->SetPostedValue("3");
    pages->DoUserEvent(ueChange);
    EXPECT_EQ(query->RecNo(), 41);
    EXPECT_TRUE(next->Disabled());
    pages->SaveSelection();
    pages->SetPostedValue("1");
    pages->DoUserEvent(ueChange);
    EXPECT_EQ(query->RecNo(), 1);
    EXPECT_TRUE(prior->Disabled());
    EXPECT_FALSE(next->Disabled());
}

TEST_F(DBGridTest, RenderingReadsOnePageAndLeavesTheDataSetWhereThePageStarts) {
    TADOQuery* query = Orders(45);
    TVIRN_DBGrid* grid = Grid(query, {"OrderNo"});
    AddPager(grid);
    Html(grid);
    query->SetRecNo(45);  // a page of one row at the very end
    pages->SetSelIndex(1);
    const std::string html = Html(grid);
    EXPECT_EQ(DataRows(html), 1);
    EXPECT_EQ(query->RecNo(), 45);
    EXPECT_FALSE(query->Eof());
    EXPECT_EQ(DataRows(Html(grid)), 1);  // and again
    // Walking the rows did not refresh the pager, whose selection stays as it was set.
    EXPECT_EQ(pages->SelIndex(), 1);
}

// Renders keep what they built from the columns and the fields: every change in between must show.
TEST_F(DBGridTest, EachRenderFollowsTheChangesSinceTheLastOne) {
    TADOQuery* query = Orders(3);
    TVIRN_DBGrid* grid = Grid(query);
    grid->Font().SetSize(12);  // the grid's style is the cells' one: they write none
    grid->SetKeyFields("OrderNo");
    grid->Columns().Add()->SetValueType(vtCheckBox);
    TVIRN_DBGridColumn* number = grid->Columns().Add();
    number->SetFieldName("OrderNo");
    grid->Columns().Add()->SetFieldName("Name");
    const auto reopen = [&](const std::string& select) {
        query->Close();
        query->SQL()->SetText("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3) " +
                              select);
        query->Open();
    };
    const std::string box = "Grid,this,\"";
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"alignment", [&] { number->CellProp().SetAlignment(taRightJustify); },
         "<td align=\"right\" nowrap bgcolor=\"#DFFADE\">1</td>"},
        {"width", [&] { number->SetWidth(33); }, "<td width=\"33\" align=\"right\" nowrap>2</td>"},
        {"cell height", [&] { grid->SetCellHeight(9); },
         "<td width=\"33\" height=\"9\" align=\"right\" nowrap>2</td>"},
        {"odd line colour", [&] { grid->SetOddLineColor(clNone); },
         "height=\"9\" align=\"right\" nowrap>1</td>"},
        {"vertical alignment", [&] { number->CellProp().SetVerAlign(vaTop); },
         "valign=\"top\" nowrap>1</td>"},
        {"no wrap", [&] { number->CellProp().SetNoWrap(false); }, "valign=\"top\">1</td>"},
        {"background", [&] { number->CellProp().SetBgColor(clBtnFace); },
         "valign=\"top\" bgcolor=\"#D4D0C8\">1</td>"},
        {"font in place", [&] { number->CellProp().Font().SetSize(20); },
         "valign=\"top\" style=\"font-size: 20pt"},
        {"grid style", [&] { grid->SetStyle("color: red"); },
         "<td height=\"9\" align=\"center\" nowrap style=\""},
        {"field name", [&] { number->SetFieldName("Name"); }, "bgcolor=\"#D4D0C8\">c1</td>"},
        {"value type", [&] { number->SetValueType(vtRecNo); }, "bgcolor=\"#D4D0C8\">3</td>"},
        {"key fields", [&] { grid->SetKeyFields("Name"); }, box + "c2\")>"},
        {"fields made anew", [&] { reopen("select 'd' || i as Name, i * 10 as OrderNo from n"); },
         box + "d2\")>"},
        {"column gone", [&] { grid->Columns().Delete(1); },
         box + "d3\")></td>\r      <td height=\"9\" nowrap"},
        {"cell click",
         [&] { grid->Columns().Column(1)->OnCellClick = [](TVIRN_DBGridColumn*, const std::string&) {}; },
         "\"Grid\",\"1,d2\")>d2</a></td>"},
        {"grid name", [&] { grid->SetName("Table"); }, "\"Table\",\"1,d2\")>d2</a></td>"},
        {"no cell click", [&] { grid->Columns().Column(1)->OnCellClick = nullptr; },
         "color: #000000\">d2</td>"},
    };
    for (const Case& c : cases) {
        Html(grid);
        c.apply();
        const std::string html = Html(grid);
        EXPECT_NE(html.find(c.shown), std::string::npos) << c.change << ":\n" << html;
    }
}

// What a render keeps of the columns follows the columns themselves: moved, replaced by a new one
// (which may take the old one's place in memory), inserted, or deleted inside an update bracket.
TEST_F(DBGridTest, RendersFollowColumnsMovedReplacedAndInserted) {
    TVIRN_DBGrid* grid = Grid(Pairs({{7, "X"}}), {"A", "B"});
    TVIRN_DBGridColumns& columns = grid->Columns();
    // The data row's cells, in order.
    const auto cells = [&] {
        const std::string html = Html(grid);
        std::string shown;
        for (std::size_t at = html.find("<tr>", html.find("</tr>"));
             (at = html.find("nowrap", at)) != std::string::npos;) {
            at = html.find('>', at) + 1;
            shown += html.substr(at, html.find('<', at) - at) + ";";
        }
        return shown;
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"moved", [&] { columns.Column(1)->SetIndex(0); }, "X;7;"},
        {"replaced",
         [&] {
             columns.Delete(0);
             columns.Add()->SetFieldName("B");
         },
         "7;X;"},
        {"inserted", [&] { dynamic_cast<TVIRN_DBGridColumn*>(columns.Insert(0))->SetValueType(vtRecNo); },
         "1;7;X;"},
        {"deleted in a bracket",
         [&] {
             columns.BeginUpdate();
             columns.Delete(1);
         },
         "1;X;"},
    };
    EXPECT_EQ(cells(), "7;X;");
    for (const Case& c : cases) {
        c.apply();
        EXPECT_EQ(cells(), c.shown) << c.change;
    }
    columns.EndUpdate();
    EXPECT_EQ(cells(), "1;X;");
}

// Grids of two modules that show the same columns write the same rows; a change to one leaves the
// other's rows as they were.
TEST_F(DBGridTest, GridsOfTwoModulesStayApartWhenOneChanges) {
    TVIRN_DBGrid* grid = Grid(Orders(2), {"OrderNo", "Name"});
    TComponent otherModule(nullptr);
    auto* source = new TDataSource(&otherModule);
    source->SetDataSet(grid->DataSource()->DataSet());
    auto* twin = new TVIRN_DBGrid(&otherModule);
    twin->SetName("Grid");
    twin->SetParent(body);
    twin->SetDataSource(source);
    for (const char* field : {"OrderNo", "Name"}) twin->Columns().Add()->SetFieldName(field);
    const std::string rows = Html(grid);
    EXPECT_EQ(Html(twin), rows);
    twin->Columns().Column(1)->OnCellClick = [](TVIRN_DBGridColumn*, const std::string&) {};
    twin->Columns().Column(0)->CellProp().SetAlignment(taRightJustify);
    const std::string changed = Html(twin);
    EXPECT_NE(changed.find("OnClick=JsHandleEvent(13,"), std::string::npos) << changed;
    EXPECT_EQ(Html(grid), rows);
    twin->SetParent(nullptr);
}

TEST_F(DBGridTest, RowKeys) {
    struct KeyCase {
        const char* keyFields;
        const char* keySplit;
        const char* key;
    };
    const KeyCase cases[] = {
        {"A;B", "{+}", "7{+}X"}, {"A,B", "|", "7|X"}, {"B", "{+}", "X"}, {"", "{+}", ""}, {"B;A", "", "X7"},
    };
    TVIRN_DBGrid* grid = Grid(Pairs({{7, "X"}}));
    for (const KeyCase& c : cases) {
        grid->SetKeyFields(c.keyFields);
        grid->SetKeySplit(c.keySplit);
        EXPECT_EQ(grid->RowKey(), c.key) << c.keyFields;
    }
    grid->SetKeyFields("A;Nope");
    EXPECT_THROW(grid->RowKey(), EDatabaseError);
}

TEST_F(DBGridTest, SelectValuesFromTheHiddenField) {
    struct SelectCase {
        const char* posted;
        const char* values;
    };
    const SelectCase cases[] = {
        {",7,9", "7,9"},  // checked 7 and 9
        {",9", "9"},      // 7 unchecked again before the post
        {"", ""},         // nothing checked
        {",7{+}X,\"a b\"", "7{+}X,\"a b\""},
    };
    TVIRN_DBGrid* grid = Grid(Pairs({{7, "X"}}));
    for (const SelectCase& c : cases) {
        grid->SetPostedValue(c.posted);
        EXPECT_EQ(grid->SelectValues().CommaText(), c.values) << c.posted;
    }
    grid->SetPostedValue(",7,9");
    ASSERT_EQ(grid->SelectValues().Count(), 2);
    EXPECT_EQ(grid->SelectValues()[1], "9");
}

TEST_F(DBGridTest, TitleClicksSortAnAdoQueryAscendingThenDescending) {
    TADOQuery* query = Orders(45);
    TVIRN_DBGrid* grid = Grid(query, {"Name", "OrderNo"});
    AddPager(grid);
    std::vector<std::string> clicked;
    grid->OnTitleClick = [&](TVIRN_DBGridColumn* column) { clicked.push_back(column->DisplayName()); };
    Html(grid);
    next->OnUserClick(next);
    EXPECT_FALSE(prior->Disabled());

    const std::string a = "<img src=\"img/asc.gif\" border=\"0\">";
    const std::string d = "<img src=\"img/desc.gif\" border=\"0\">";
    const std::vector<std::tuple<int, std::string, std::string, std::string, std::string>> steps = {
        {1, "OrderNo", "c1", "Name", "OrderNo" + a},   {1, "OrderNo DESC", "c45", "Name", "OrderNo" + d},
        {1, "OrderNo", "c1", "Name", "OrderNo" + a},   {0, "Name", "c1", "Name" + a, "OrderNo"},
        {0, "Name DESC", "c9", "Name" + d, "OrderNo"},
    };
    for (const auto& [column, sort, firstName, nameCaption, numberCaption] : steps) {
        DispatchClientEvent(body, 12, "Grid", std::to_string(column));
        EXPECT_EQ(query->Sort(), sort);
        EXPECT_EQ(query->FieldByName("Name")->AsString(), firstName) << sort;
        EXPECT_EQ(grid->Columns().Column(0)->Title().Caption(), nameCaption);
        EXPECT_EQ(grid->Columns().Column(1)->Title().Caption(), numberCaption);
        EXPECT_EQ(pages->SelIndex(), 0);
        EXPECT_TRUE(prior->Disabled());
        EXPECT_FALSE(next->Disabled());
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"OrderNo", "OrderNo", "OrderNo", "Name", "Name"}));

    // Without TitleSort only OnTitleClick runs.
    grid->SetTitleSort(false);
    DispatchClientEvent(body, 12, "Grid", "1");
    EXPECT_EQ(query->Sort(), "Name DESC");
    EXPECT_EQ(clicked.size(), 6u);
}

TEST_F(DBGridTest, TitleClicksSortAClientDataSetThroughIndexes) {
    TClientDataSet* data = Pairs({{2, "b"}, {1, "c"}, {3, "a"}});
    TVIRN_DBGrid* grid = Grid(data, {"A", "B"});
    grid->SortByColumn(grid->Columns().Column(0));
    EXPECT_EQ(data->IndexName(), "A");
    EXPECT_EQ(data->FieldByName("A")->AsInteger(), 1);
    EXPECT_EQ(grid->Columns().Column(0)->Title().Caption(), "A<img src=\"img/asc.gif\" border=\"0\">");
    grid->SortByColumn(grid->Columns().Column(0));
    EXPECT_EQ(data->IndexName(), "AD");
    EXPECT_EQ(data->FieldByName("A")->AsInteger(), 3);
    EXPECT_EQ(grid->Columns().Column(0)->Title().Caption(), "A<img src=\"img/desc.gif\" border=\"0\">");
    grid->SortByColumn(grid->Columns().Column(0));  // the existing indexes are used again
    EXPECT_EQ(data->IndexName(), "A");
    EXPECT_EQ(data->IndexDefs()->Count(), 2);
    grid->SortByColumn(grid->Columns().Column(1));
    EXPECT_EQ(data->FieldByName("B")->AsString(), "a");
    EXPECT_EQ(grid->Columns().Column(0)->Title().Caption(), "A");
}

TEST_F(DBGridTest, CalculatedAndMissingFieldsAreNotSorted) {
    auto* data = new TClientDataSet(module.get());
    data->FieldDefs()->Add("A", ftInteger);
    data->AddCalculatedField("Twice", ftInteger);
    data->OnCalcFields = [](TDataSet& ds) {
        ds.FieldByName("Twice")->SetAsInteger(2 * ds.FieldByName("A")->AsInteger());
    };
    data->CreateDataSet();
    TVIRN_DBGrid* grid = Grid(data, {"Twice", "Nope"});
    grid->Columns().Column(0)->Title().SetCaption("T<img src=\"img/asc.gif\" border=\"0\">");
    grid->SortByColumn(grid->Columns().Column(0));
    grid->SortByColumn(grid->Columns().Column(1));
    EXPECT_EQ(data->IndexName(), "");
    EXPECT_EQ(grid->Columns().Column(0)->Title().Caption(), "T<img src=\"img/asc.gif\" border=\"0\">");
}

// Data fields are read from the record directly, calculated ones through their field: the cells
// show what the fields read, the edit buffer's values included, and OnCalcFields runs once a row.
TEST_F(DBGridTest, CellsShowWhatTheFieldsRead) {
    auto* data = new TClientDataSet(module.get());
    data->FieldDefs()->Add("A", ftInteger);
    data->FieldDefs()->Add("B", ftString, 10);
    data->AddCalculatedField("Twice", ftInteger);
    int calculations = 0;
    data->OnCalcFields = [&](TDataSet& ds) {
        ++calculations;
        ds.FieldByName("Twice")->SetAsInteger(2 * ds.FieldByName("A")->AsInteger());
    };
    data->CreateDataSet();
    for (const auto& [a, b] : std::vector<std::pair<int, std::string>>{{1, "x"}, {2, ""}, {3, "y<"}}) {
        data->Append();
        data->FieldByName("A")->SetAsInteger(a);
        data->FieldByName("B")->SetAsString(b);
        data->Post();
    }
    data->First();
    data->Edit();
    data->FieldByName("A")->SetAsInteger(5);
    TVIRN_DBGrid* grid = Grid(data);
    grid->Font().SetSize(12);  // no cell writes a style of its own
    for (const char* name : {"Twice", "A", "B", "Twice"}) grid->Columns().Add()->SetFieldName(name);
    calculations = 0;
    const std::string odd = "      <td nowrap bgcolor=\"#DFFADE\">", even = "      <td nowrap>";
    const std::string html = Html(grid);
    EXPECT_NE(html.find("    <tr>\r" + odd + "10</td>\r" + odd + "5</td>\r" + odd + "x</td>\r" + odd +
                        "10</td>\r" + "    </tr>\r    <tr>\r" + even + "4</td>\r" + even + "2</td>\r" + even +
                        "&nbsp;</td>\r" + even + "4</td>\r    </tr>\r    <tr>\r" + odd + "6</td>\r" + odd +
                        "3</td>\r" + odd + "y&lt;</td>\r" + odd + "6</td>\r    </tr>\r  </table>"),
              std::string::npos)
        << html;
    // Editing, every read calculates anew; browsing, once per record.
    EXPECT_EQ(calculations, 2 + 1 + 1);
    EXPECT_EQ(data->RecNo(), 1);
    EXPECT_EQ(data->FieldByName("A")->AsInteger(), 5);  // moving on posted the edit
}

// Cell texts are looked through eight bytes at a time for a byte the escape changes: one at any
// place, in a group of eight or in the bytes after the last group, and its neighbours that need
// none, must come out as the escape writes them.
TEST_F(DBGridTest, CellTextsAreEscapedWhereverTheBytesSit) {
    std::vector<std::pair<int, std::string>> rows;
    const std::string bytes = "&<>\"[=?#'$;Z\\\x7f\x80\xc3\xa9\xff";
    for (const char c : bytes)
        for (const std::size_t length : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33})
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text[at] = c;
                rows.emplace_back(static_cast<int>(rows.size()), text);
            }
    TVIRN_DBGrid* grid = Grid(Pairs(rows), {"B"});
    grid->SetPageSize(0);
    const std::string html = Html(grid);
    ASSERT_EQ(DataRows(html), static_cast<int>(rows.size()));
    for (const auto& [number, text] : rows)
        EXPECT_NE(html.find(">" + HtmlEscape(text) + "</td>"), std::string::npos) << number << ": " << text;
}

// Each cell shows its field's display text as the general conversions write it, escaped, for
// every kind of value and every settings the values are written with: the grid writes most of
// them on its own, the rest the general way.
TEST_F(DBGridTest, CellsShowTheEscapedDisplayTextOfEveryValue) {
    auto* data = new TClientDataSet(module.get());
    const std::vector<std::pair<const char*, TFieldType>> fields = {{"I", ftInteger},  {"F", ftFloat},
                                                                    {"C", ftCurrency}, {"D", ftDateTime},
                                                                    {"B", ftBoolean},  {"S", ftString}};
    for (const auto& [name, type] : fields) data->FieldDefs()->Add(name, type, type == ftString ? 5000 : 0);
    data->AddCalculatedField("K", ftCurrency);
    data->OnCalcFields = [](TDataSet& ds) {
        if (!ds.FieldByName("C")->IsNull())
            ds.FieldByName("K")->SetAsCurrency(-ds.FieldByName("C")->AsCurrency());
    };
    data->CreateDataSet();
    struct TRow {
        long long I;
        double F, C, D;
        bool B;
        std::string S;
    };
    std::vector<TRow> rows = {
        {0, 0.0, 0.0, 0.0, false, ""},
        {-1, -0.5, -0.005, -1.25, true, "a&b"},
        {std::numeric_limits<long long>::max(), 1e21, 999999999999.995, 2958465.99999, true,
         std::string(2048, 'x')},
        {std::numeric_limits<long long>::min(), 1.5e-7, -1e15, -693594, false, std::string(2049, 'y') + "<"},
        {1000000000, 0.1 + 0.2, 1.125, 45000.5, true, "\xc3\xa9t\xc3\xa9"},
        {99, 123.456, 2.675, 45292.0416666667, false, std::string(3000, 'z')},
        {-10, 1e16, 0.015, 2147483648.5, true, "\"quoted\" [x]"},
    };
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<long long> integers(-5000000000LL, 5000000000LL);
    std::uniform_real_distribution<double> days(-700000, 2958465), reals(-1e6, 1e6);
    for (int i = 0; i < 300; ++i)
        rows.push_back({integers(random), reals(random), static_cast<double>(integers(random)) / 100,
                        days(random), i % 2 == 0,
                        std::string(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26))});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        data->Append();
        if (r % 5 != 4) {  // every fifth row null
            data->FieldByName("I")->SetAsInteger(rows[r].I);
            data->FieldByName("F")->SetAsFloat(rows[r].F);
            data->FieldByName("C")->SetAsCurrency(rows[r].C);
            data->FieldByName("D")->SetAsDateTime(rows[r].D);
            data->FieldByName("B")->SetAsBoolean(rows[r].B);
            data->FieldByName("S")->SetAsString(rows[r].S);
        }
        data->Post();
    }
    TVIRN_DBGrid* grid = Grid(data, {"I", "F", "C", "D", "B", "S", "K"});
    grid->Font().SetSize(12);  // no cell writes a style of its own
    grid->SetPageSize(0);
    for (TVIRN_DBGridColumn* column : {grid->Columns().Column(0), grid->Columns().Column(2)})
        column->OnCellClick = [](TVIRN_DBGridColumn*, const std::string&) {};  // a link shows "" as it is

    struct TSettings {
        char decimal;
        const char* date;
        const char* time;
    };
    const TSettings variants[] = {
        {'.', "yyyy/m/d", "hh:nn:ss"},
        {',', "ddd d mmm yyyy", "h:nn:ss.zzz"},  // names
        {'&', "dddd, mmmm d, yy", "hh:mm"},      // a separator that is escaped
        {'.', "d<m>yyyy", "hh:nn:ss am/pm"},     // a literal that is escaped; a 12-hour marker
        {'.', "", ""},
    };
    const TFormatSettings saved = FormatSettings();
    for (const TSettings& variant : variants) {
        FormatSettings().DecimalSeparator = variant.decimal;
        FormatSettings().ShortDateFormat = variant.date;
        FormatSettings().LongTimeFormat = variant.time;
        const std::string expected = ExpectedRows(grid, data);
        EXPECT_EQ(Rows(grid, expected.size()), expected) << variant.date << " " << variant.time;
    }
    FormatSettings() = saved;
}

// A data set over rows as read, which any number of them share (as queries of many sessions do).
class TSharedRowsDataSet : public TDataSet {
  public:
    TSharedRowsDataSet(TComponent* owner, std::shared_ptr<const Snapshot> rows)
        : TDataSet(owner), rows_(std::move(rows)) {}

  protected:
    std::shared_ptr<const Snapshot> OpenSnapshot(bool) override { return rows_; }

  private:
    std::shared_ptr<const Snapshot> rows_;
};

// The texts of shared rows are written once for all the data sets that show them, yet every grid
// shows what its own data set reads: its edited rows, its edit buffer, its calculated fields, and
// the module's settings as they are now.
TEST_F(DBGridTest, GridsOverSharedRowsShowTheirOwnEditsAndTheCurrentSettings) {
    std::vector<ColumnInfo> columns;
    for (const auto& [name, type] : std::vector<std::pair<const char*, TFieldType>>{{"I", ftInteger},
                                                                                    {"F", ftFloat},
                                                                                    {"C", ftCurrency},
                                                                                    {"D", ftDateTime},
                                                                                    {"B", ftBoolean},
                                                                                    {"S", ftString}})
        columns.push_back({name, type, 0, ""});
    std::vector<Variant> values;
    std::mt19937_64 random(20270105);
    std::uniform_int_distribution<long long> integers(-5000000000LL, 5000000000LL);
    std::uniform_real_distribution<double> days(-700000, 2958465), reals(-1e6, 1e6);
    const int count = 150;  // more than two blocks of texts
    for (int r = 0; r < count; ++r) {
        if (r % 7 == 3) {
            values.insert(values.end(), columns.size(), Variant());
            continue;
        }
        values.insert(values.end(), {Variant(integers(random)), Variant(reals(random)),
                                     Variant(static_cast<double>(integers(random)) / 100),
                                     Variant::Date(days(random)), Variant(r % 2 == 0),
                                     Variant(std::string(r % 9, static_cast<char>('a' + r % 26)) + "<")});
    }
    const auto rows = std::make_shared<const Snapshot>(columns, values);
    auto* first = new TSharedRowsDataSet(module.get(), rows);
    auto* second = new TSharedRowsDataSet(module.get(), rows);
    for (TDataSet* data : {static_cast<TDataSet*>(first), static_cast<TDataSet*>(second)}) {
        data->AddCalculatedField("K", ftCurrency);
        data->OnCalcFields = [](TDataSet& ds) {
            if (!ds.FieldByName("C")->IsNull())
                ds.FieldByName("K")->SetAsCurrency(-ds.FieldByName("C")->AsCurrency());
        };
    }
    first->Open();
    second->Open();
    TVIRN_DBGrid* grid = Grid(first, {"I", "F", "C", "D", "B", "S", "K"});
    grid->Font().SetSize(12);
    grid->SetPageSize(0);
    grid->Columns().Column(2)->OnCellClick = [](TVIRN_DBGridColumn*, const std::string&) {};
    // Shows one data set, then the other, through the same grid.
    auto shows = [&](TDataSet* data, const std::string& what) {
        grid->DataSource()->SetDataSet(data);
        const std::string expected = ExpectedRows(grid, data);
        EXPECT_EQ(Rows(grid, expected.size()), expected) << what;
    };
    shows(first, "as read");
    shows(second, "as read, calculated");

    second->SetRecNo(5);
    second->Edit();
    second->FieldByName("D")->SetAsDateTime(1.5);
    second->FieldByName("C")->SetAsCurrency(7.125);
    second->FieldByName("I")->Clear();
    second->Post();
    second->SetRecNo(4);  // a row of nulls
    second->Edit();
    second->FieldByName("F")->SetAsFloat(0.25);
    second->Post();
    second->Append();
    second->FieldByName("D")->SetAsDateTime(2.75);
    second->Post();
    shows(second, "edited");
    EXPECT_NE(Rows(grid, std::string::npos).find(">0.25<"), std::string::npos);
    shows(first, "not edited");

    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    shows(first, "other settings");
    shows(second, "other settings, edited");
    FormatSettings() = saved;
    shows(first, "settings back");
}

TEST_F(DBGridTest, CellClicksReachTheColumnWithTheKey) {
    TVIRN_DBGrid* grid = Grid(Pairs({{7, "X"}}), {"A", "B"});
    std::string got;
    grid->Columns().Column(1)->OnCellClick = [&](TVIRN_DBGridColumn* column, const std::string& key) {
        got = column->FieldName() + " " + key;
    };
    DispatchClientEvent(body, 13, "Grid", "1,7{+}a&#59;b&#58;c,d");
    EXPECT_EQ(got, "B 7{+}a;b:c,d");
    got.clear();
    DispatchClientEvent(body, 13, "Grid", "0,7");  // no handler on that column
    EXPECT_EQ(got, "");
}

// A key reaches OnCellClick as the row held it, whatever escapes of other places it looks like:
// the link writes ";", ":" and "&" as references, and only those are undone.
TEST_F(DBGridTest, CellClicksGetTheKeyBackExactly) {
    const std::vector<std::string> keys = {"1%3A2", "a$#105b", "x&#59;y", "p;q:r", "AT&T", "&lt;&#38;&#58"};
    std::vector<std::pair<int, std::string>> rows;
    for (const std::string& key : keys) rows.emplace_back(static_cast<int>(rows.size()), key);
    TVIRN_DBGrid* grid = Grid(Pairs(rows), {"A", "B"});
    grid->SetKeyFields("B");
    std::string got;
    grid->Columns().Column(0)->OnCellClick = [&](TVIRN_DBGridColumn*, const std::string& key) { got = key; };
    const std::string html = Html(grid);
    for (const std::string& key : keys) {
        // The link's key as the page writes it, and as the browser then posts it: the attribute's
        // "&amp;" read as "&" (these keys hold nothing else the page escapes).
        std::string linked;
        for (const char c : key)
            linked += c == '&'   ? "&amp;#38;"
                      : c == ';' ? "&amp;#59;"
                      : c == ':' ? "&amp;#58;"
                                 : std::string(1, c);
        ASSERT_NE(html.find("\"Grid\",\"0," + linked + "\")>"), std::string::npos) << key << "\n" << html;
        DispatchClientEvent(body, 13, "Grid", "0," + ReplaceAll(linked, "&amp;", "&"));
        EXPECT_EQ(got, key);
    }
}

TEST_F(DBGridTest, ColumnIndexOutOfRangeIsARequestError) {
    Grid(Pairs({{7, "X"}}), {"A"});
    for (const auto& [event, data] :
         std::vector<std::pair<int, std::string>>{{12, "1"}, {12, "-1"}, {13, "5,7"}})
        EXPECT_THROW(DispatchClientEvent(body, event, "Grid", data), EComponentError) << event << " " << data;
    EXPECT_THROW(DispatchClientEvent(body, 12, "Grid", "x"), EConvertError);
}

TEST_F(DBGridTest, PagerLinesAreSharedBetweenGridsAndEveryRefreshNotifies) {
    // Two sessions' grids over 45 rows: their combo boxes hold the same three lines, once.
    TVIRN_DBGrid* grid = Grid(Orders(45), {"OrderNo"});
    AddPager(grid);
    TVIRN_ComboBox* first = pages;
    TVIRN_Button* firstNext = next;
    int changes = 0;
    first->OnChange = [&](TStrings*) { ++changes; };
    Html(grid);
    for (TComponent* part : std::vector<TComponent*>{grid, prior, next, pages})
        part->SetName(part->Name() + "1");
    TADOQuery* other = Orders(45);
    TVIRN_DBGrid* otherGrid = Grid(other, {"OrderNo"});
    AddPager(otherGrid);
    Html(otherGrid);
    EXPECT_EQ(Lines(first->Lines()), "1,2,3");
    EXPECT_EQ(&first->Lines().Get(2), &pages->Lines().Get(2));

    // Each refresh sets the lines again and says so, also when they are what they were.
    changes = 0;
    firstNext->OnUserClick(firstNext);
    EXPECT_GE(changes, 1);
    const int perMove = changes;
    firstNext->OnUserClick(firstNext);
    EXPECT_EQ(changes, 2 * perMove);

    // A change of one box's lines leaves the other's alone; the next refresh puts the pages back.
    pages->Lines().Add("4");
    EXPECT_EQ(Lines(first->Lines()), "1,2,3");
    other->Next();
    EXPECT_EQ(Lines(pages->Lines()), "1,2,3");

    // Another record count: other lines, in order.
    other->Close();
    other->SQL()->SetText("select 1 as OrderNo union all select 2 union all select 3");
    other->Open();
    otherGrid->SetPageSize(2);
    other->Next();
    EXPECT_EQ(Lines(pages->Lines()), "1,2");
    otherGrid->SetPageSize(1);
    other->Next();
    EXPECT_EQ(Lines(pages->Lines()), "1,2,3");
    EXPECT_EQ(Lines(first->Lines()), "1,2,3");
}

TEST_F(DBGridTest, PagerIsHookedAtTheFirstRenderAndGivenBackOnDestruction) {
    TADOQuery* query = Orders(45);
    std::vector<std::string> log;
    TVIRN_DBGrid* grid = Grid(query, {"OrderNo"});
    AddPager(grid);
    next->OnUserClick = [&](TObject* sender) { log.push_back(sender == next ? "own next" : "?"); };

    EXPECT_EQ(Html(pages).find("OnChange"), std::string::npos);  // its own (no) handlers on the first page
    next->OnUserClick(next);
    EXPECT_EQ(query->RecNo(), 1);  // not hooked yet
    Html(grid);
    EXPECT_NE(Html(pages).find("OnChange"), std::string::npos);  // the grid's action from then on
    next->OnUserClick(next);
    EXPECT_EQ(query->RecNo(), 21);
    EXPECT_EQ(log, (std::vector<std::string>{"own next", "own next"}));

    delete grid;
    EXPECT_FALSE(static_cast<bool>(pages->OnUserChange));
    EXPECT_FALSE(static_cast<bool>(prior->OnUserClick));
    next->OnUserClick(next);
    EXPECT_EQ(query->RecNo(), 21);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(DBGridTest, FreedPagerControlsAndSourceAreForgotten) {
    TVIRN_DBGrid* grid = Grid(Orders(45), {"OrderNo"});
    AddPager(grid);
    Html(grid);
    delete prior;
    delete pages;
    EXPECT_EQ(grid->PriorPgBtn(), nullptr);
    EXPECT_EQ(grid->PagesCbBox(), nullptr);
    next->OnUserClick(next);  // still pages, without the combo box
    EXPECT_EQ(grid->DataSource()->DataSet()->RecNo(), 21);
    delete grid->DataSource();
    EXPECT_EQ(grid->DataSource(), nullptr);
    EXPECT_EQ(Html(grid), "");
}

TEST_F(DBGridTest, GridFontReachesTheCellsThatFollowIt) {
    TVIRN_DBGrid* grid = Grid(Pairs({}), {"A", "B"});
    TFont own;
    own.SetName("Courier");
    grid->Columns().Column(1)->CellProp().SetFont(own);
    EXPECT_FALSE(grid->Columns().Column(1)->CellProp().ParentFont());
    TFont big;
    big.SetSize(14);
    grid->SetFont(big);
    EXPECT_EQ(grid->Style(), "font-size: 14pt; font-family: MS Sans Serif; color: #000000");
    EXPECT_EQ(grid->Columns().Column(0)->CellProp().Style(), grid->Style());
    EXPECT_EQ(grid->Columns().Column(0)->Title().Style(), grid->Style());
    EXPECT_EQ(grid->Columns().Column(1)->CellProp().Font().Name(), "Courier");
    grid->Font().SetSize(10);  // in place, as a description does
    EXPECT_EQ(grid->Columns().Column(0)->CellProp().Font().Size(), 10);
    grid->Columns().Column(1)->CellProp().SetParentFont(true);
    EXPECT_EQ(grid->Columns().Column(1)->CellProp().Font().Name(), "MS Sans Serif");
}

TEST_F(DBGridTest, ColumnDefaultsFollowFieldNameAndValueType) {
    TVIRN_DBGrid* grid = Grid(Pairs({}));
    TVIRN_DBGridColumn* column = grid->Columns().Add();
    EXPECT_EQ(column->CellProp().Alignment(), taLeftJustify);
    EXPECT_EQ(column->CellProp().BgColor(), clNone);
    EXPECT_EQ(column->Title().Alignment(), taCenter);
    EXPECT_EQ(column->Title().BgColor(), clBtnFace);
    column->SetFieldName("A");
    column->SetFieldName("B");
    EXPECT_EQ(column->Title().Caption(), "B");
    column->Title().SetCaption("Bee");
    column->SetFieldName("C");
    EXPECT_EQ(column->Title().Caption(), "Bee");
    EXPECT_EQ(column->DisplayName(), "C");
    column->SetValueType(vtCheckBox);
    EXPECT_EQ(column->CellProp().Alignment(), taCenter);
    column->SetValueType(vtSerial);
    EXPECT_EQ(column->CellProp().Alignment(), taRightJustify);
}

TEST_F(DBGridTest, TitleCaptionAndFieldNameChangeApart) {
    // Steps: "F=x" sets the field name, "C=x" the caption; then the caption and field name read.
    struct Case {
        std::vector<std::string> steps;
        const char* caption;
        const char* fieldName;
    };
    const Case cases[] = {
        {{"F=A", "F=B"}, "B", "B"},
        {{"F=A", "C=A", "F=B"}, "B", "B"},      // set to the field name: still follows it
        {{"F=A", "C=Bee", "F=B"}, "Bee", "B"},  // its own, equal to the new name only by chance
        {{"F=A", "C=Bee", "F=B", "F=C"}, "Bee", "C"},
        {{"C=B", "F=A"}, "B", "A"},
        {{"F=A", "F="}, "", ""},
        {{"F=A", "C=", "F=B"}, "B", "B"},                 // an empty caption takes the next name
        {{"F=A", "C=A (desc)", "C=A", "F=B"}, "B", "B"},  // a sort mark put on and taken off
        {{"F=A", "C=X", "C=", "F=B"}, "B", "B"},
    };
    TVIRN_DBGrid* grid = Grid(Pairs({}));
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& step : c.steps) trace += step + " ";
        SCOPED_TRACE(trace);
        TVIRN_DBGridColumn* column = grid->Columns().Add();
        for (const std::string& step : c.steps) {
            const std::string value = step.substr(2);
            if (step[0] == 'F')
                column->SetFieldName(value);
            else
                column->Title().SetCaption(value);
        }
        EXPECT_EQ(column->Title().Caption(), c.caption);
        EXPECT_EQ(column->FieldName(), c.fieldName);

        // A copy reads the same, and its captions then change on their own.
        TVIRN_DBGridColumn* copy = grid->Columns().Add();
        copy->SetFieldName("Other");
        copy->Title().SetCaption("Own");
        copy->Assign(*column);
        EXPECT_EQ(copy->Title().Caption(), c.caption);
        EXPECT_EQ(copy->FieldName(), c.fieldName);
        copy->SetFieldName("Z");
        EXPECT_EQ(column->Title().Caption(), c.caption);
        EXPECT_EQ(column->FieldName(), c.fieldName);
    }
}

TEST(DBGridDescription, ColumnsAndPagerLoadAndWriteBack) {
    const std::string text =
        "object M: TComponent\n"
        "  object Source: TDataSource\n"
        "  end\n"
        "  object Prior: TVIRN_Button\n"
        "    Caption = 'Prior'\n"
        "  end\n"
        "  object Pages: TVIRN_ComboBox\n"
        "  end\n"
        "  object Grid: TVIRN_DBGrid\n"
        "    Font.Size = 12\n"
        "    DataSource = Source\n"
        "    KeyFields = 'TableName;FieldName'\n"
        "    PageSize = 15\n"
        "    PagesCbBox = Pages\n"
        "    PriorPgBtn = Prior\n"
        "    Columns = <\n"
        "      item\n"
        "        ValueType = vtSerial\n"
        "        Title.Caption = 'No.'\n"
        "      end\n"
        "      item\n"
        "        CellProp.Alignment = taCenter\n"
        "        CellProp.BgColor = clNone\n"
        "        FieldName = 'TableName'\n"
        "      end>\n"
        "  end\n"
        "end\n";
    TComponent module(nullptr);
    ReadComponent(&module, text);
    auto* grid = dynamic_cast<TVIRN_DBGrid*>(module.FindComponent("Grid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->DataSource(), module.FindComponent("Source"));
    EXPECT_EQ(grid->PriorPgBtn(), module.FindComponent("Prior"));
    EXPECT_EQ(grid->PriorPgBtn()->Caption(), "< Prior");
    EXPECT_TRUE(grid->PriorPgBtn()->Disabled());
    EXPECT_EQ(grid->PageSize(), 15);
    ASSERT_EQ(grid->Columns().Count(), 2);
    EXPECT_EQ(grid->Columns().Column(0)->CellProp().Alignment(), taRightJustify);
    EXPECT_EQ(grid->Columns().Column(1)->Title().Caption(), "TableName");
    EXPECT_EQ(grid->Columns().Column(1)->CellProp().Alignment(), taCenter);
    EXPECT_EQ(grid->Columns().Column(1)->CellProp().Style(), grid->Style());

    TComponent copy(nullptr);
    ReadComponent(&copy, WriteComponent(module));
    auto* again = dynamic_cast<TVIRN_DBGrid*>(copy.FindComponent("Grid"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(WriteComponent(copy), WriteComponent(module));
    EXPECT_EQ(again->Columns().Column(1)->CellProp().Alignment(), taCenter);
    EXPECT_EQ(again->PagesCbBox(), copy.FindComponent("Pages"));
}

// A page module whose grid's cell clicks reach a handler of its own.
class TGridClickModule : public TComponent {
  public:
    using TComponent::TComponent;
    void CellClicked(TVIRN_DBGridColumn*, const std::string& key) { clicks.push_back(key); }
    std::vector<std::string> clicks;
};
[[maybe_unused]] const auto kClickModule = TClassRegistrar<TGridClickModule, TComponent>("TGridClickModule")
                                               .Handler("CellClicked", &TGridClickModule::CellClicked);

// Grids of one name in modules of one class read from one kept description share one copy of the
// columns it gave them, until a write gives a grid its own; each keeps its own module's handlers.
TEST(DBGridDescription, ModulesOfOneClassShareTheirColumnsUntilOneChanges) {
    auto text = [](int width, const std::string& after = "") {
        return "object M: TGridClickModule\n"
               "  object Grid: TVIRN_DBGrid\n"
               "    Columns = <\n"
               "      item\n"
               "        FieldName = 'OrderNo'\n"
               "        OnCellClick = CellClicked\n"
               "      end\n"
               "      item\n"
               "        FieldName = 'Name'\n"
               "        Width = " +
               std::to_string(width) +
               "\n"
               "      end>\n" +
               after +
               "  end\n"
               "end\n";
    };
    std::vector<std::unique_ptr<TGridClickModule>> modules;
    auto read = [&](const std::string& description, bool kept) {
        modules.push_back(std::make_unique<TGridClickModule>(nullptr));
        if (kept)
            ReadModuleDescription(modules.back().get(), description);
        else
            ReadComponent(modules.back().get(), description);
    };
    for (int i = 0; i < 3; ++i) read(text(40), true);
    read(text(41), true);
    read(text(40), false);                         // a text that is not kept
    read(text(40, "    Font.Size = 14\n"), true);  // the columns follow the font: changed once read
    auto grid = [&](int i) { return dynamic_cast<TVIRN_DBGrid*>(modules[i]->FindComponent("Grid")); };
    auto shown = [&](int i) -> const TVIRN_DBGridColumns& { return std::as_const(*grid(i)).Columns(); };
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(grid(i)->SharesColumns()) << i;
    EXPECT_EQ(&shown(0), &shown(1));
    EXPECT_NE(&shown(3), &shown(0)) << "another description's columns are not these";
    EXPECT_EQ(shown(3).Column(1)->Width(), 41);
    EXPECT_FALSE(grid(4)->SharesColumns());
    EXPECT_FALSE(grid(5)->SharesColumns());
    EXPECT_EQ(shown(5).Column(1)->CellProp().Font().Size(), 14);

    // Reading a module's values, as a snapshot does, writes nothing and keeps the columns shared;
    // they are what a module that never shared holds.
    const std::string written = WriteComponent(*modules[0]);
    EXPECT_NE(written.find("OnCellClick = CellClicked"), std::string::npos) << written;
    EXPECT_TRUE(ChangedValues(*grid(0), WriteValues(*grid(4))).empty());
    EXPECT_TRUE(grid(0)->SharesColumns());

    // A click runs the handler of the grid's own module, on columns of its own.
    grid(1)->DoCellClick(0, "7");
    EXPECT_EQ(modules[1]->clicks, std::vector<std::string>{"7"});
    EXPECT_TRUE(modules[0]->clicks.empty());
    EXPECT_FALSE(grid(1)->SharesColumns());
    grid(1)->DoCellClick(0, "8");
    EXPECT_EQ(modules[1]->clicks, (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(WriteComponent(*modules[1]), written) << "the copies hold what the shared columns held";

    // A write changes only the writer's grid.
    grid(2)->Columns().Column(1)->SetWidth(5);
    EXPECT_EQ(shown(2).Column(1)->Width(), 5);
    EXPECT_EQ(shown(0).Column(1)->Width(), 40);
    EXPECT_EQ(ChangedValues(*grid(2), WriteValues(*grid(0))).size(), 1u);
}

}  // namespace
