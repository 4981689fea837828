#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TableFixture.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The message of the exception f raises, or "" when it raises none.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::string();
}

TEST(TableStrings, SetSizeKeepsTheCellsOnlyForTheSameCounts) {
    TVIRN_Table_Strings cells;
    EXPECT_EQ(cells.ColCount(), 0);
    cells.SetSize(2, 2);
    EXPECT_EQ(cells.GetString(1, 1), "");
    cells.SetString(1, 0, "kept");
    cells.SetSize(2, 2);
    EXPECT_EQ(cells.GetString(1, 0), "kept");
    cells.SetSize(1, 4);
    EXPECT_EQ(cells.RowCount(), 4);
    EXPECT_EQ(cells.GetString(0, 3), "");
    cells.SetString(0, 3, "x");
    cells.ClearCells();
    EXPECT_EQ(cells.GetString(0, 3), "");
    EXPECT_EQ(cells.RowCount(), 4);
}

TEST(TableStrings, OutOfRangeAccessFailsWithItsAssertion) {
    TVIRN_Table_Strings cells;
    cells.SetSize(2, 3);
    const struct {
        std::function<void()> access;
        const char* message;
    } cases[] = {
        {[&] { cells.GetString(2, 0); }, "GetString: X out of Bounds"},
        {[&] { cells.GetString(-1, 0); }, "GetString: X out of Bounds"},
        {[&] { cells.GetString(0, 3); }, "GetString: Y out of Bounds"},
        {[&] { cells.SetString(2, 0, "a"); }, "SetString: X out of Bounds"},
        {[&] { cells.SetString(0, -1, "a"); }, "SetString: Y out of Bounds"},
        {[&] { cells.SetSize(-1, 2); }, "SetSize: negative size"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(MessageOf(c.access), StartsWith(std::string(c.message) + " (VIRN_Objects, line "));
}

TEST(TableStrings, AssigningCopiesCountsAndCells) {
    TVIRN_Table_Strings source, copy;
    source.SetSize(2, 1);
    source.SetString(1, 0, "b");
    copy.SetSize(3, 3);
    copy.SetString(0, 0, "gone");
    copy.Assign(source);
    EXPECT_EQ(copy.ColCount(), 2);
    EXPECT_EQ(copy.RowCount(), 1);
    EXPECT_EQ(copy.GetString(0, 0), "");
    EXPECT_EQ(copy.GetString(1, 0), "b");
    copy.Assign(copy);
    EXPECT_EQ(copy.GetString(1, 0), "b");
}

TEST_F(TableTest, ColumnArraysCheckTheirIndex) {
    Fill(2, 1, {"a", "b"});
    const struct {
        std::function<void()> access;
        const char* message;
    } cases[] = {
        {[&] { table->ColWidth(2); }, "ColWidth Index out of Range"},
        {[&] { table->ColAlign(-1); }, "ColAlign Index out of Range"},
        {[&] { table->ColWrap(5); }, "ColWrap Index out of Range"},
        {[&] { table->ColClickable(2); }, "ColClickable Index out of Range"},
        {[&] { table->SetColWidth(256, 1); }, "ColWidth Index out of Range"},
        {[&] { table->SetColClickable(-1, true); }, "ColClickable Index out of Range"},
    };
    for (const auto& c : cases) EXPECT_THAT(MessageOf(c.access), StartsWith(c.message));
    EXPECT_EQ(table->ColWidth(1), 0);
    EXPECT_EQ(table->ColAlign(1), alhNone);
    // A column set beyond the current count applies once the table has that column.
    table->SetColWidth(3, 7);
    Fill(4, 1, {"a", "b", "c", "d"});
    EXPECT_EQ(table->ColWidth(3), 7);
    // Columns past the arrays cannot render.
    table->Cells().SetSize(257, 1);
    EXPECT_THAT(MessageOf([&] { Html(); }), StartsWith("ColWidth Index out of Range"));
}

TEST_F(TableTest, NewTableHasItsInitialSettings) {
    EXPECT_EQ(table->CellBorder(), 1);
    EXPECT_EQ(table->CellSpacing(), 1);
    EXPECT_EQ(table->FixedRows(), 1);
    EXPECT_EQ(table->Width(), 100);
    EXPECT_EQ(table->TVIRN_FormSection_Base::Width(), 0);
    EXPECT_EQ(table->HorzAlign(), alhLeft);
    EXPECT_EQ(table->VertAlign(), alvTop);
    EXPECT_EQ(table->ClickText(), "Go %d");
    EXPECT_FALSE(table->CanClick());
    EXPECT_TRUE(table->ShowEmptyRows());
    EXPECT_TRUE(table->Optimize());
    EXPECT_FALSE(table->Literal());
    EXPECT_EQ(table->FontColor(), clNone);
    EXPECT_EQ(table->JS_OnUserMouseUp().Placement(), jsfLast);
    EXPECT_EQ(table->JS_OnUserMouseUp().FunctionType(), jsOnMouseUp);
}

// Clicks come back through the template body's post handling.
class TablePostTest : public TableTest {
  protected:
    TablePostTest() {
        body->SetHandleRequests(true);
        Fill(1, 3, {"h", "1", "2"});
        table->OnUserClick = [this](TObject* sender, int row) {
            log.push_back((sender == table ? "row " : "other row ") + std::to_string(row));
        };
        table->OnUserClickCell = [this](TVIRN_Object* sender, int row, int col) {
            log.push_back((sender == table ? "cell " : "other cell ") + std::to_string(row) + "," +
                          std::to_string(col));
        };
    }
    std::vector<std::string> Post(std::initializer_list<std::string> fields) {
        log.clear();
        TTestRequest post(fields);
        body->HandleRequest(&post);
        return log;
    }
    std::vector<std::string> log;
};

TEST_F(TablePostTest, RowButtonsAndCellLinksReachTheirEvents) {
    EXPECT_THAT(Post({"_VIRN_SESSIONID=5:Page", "_VIRN_Orders__ROW_2=Go 2"}),
                ::testing::ElementsAre("row 2"));
    // What a cell link sends: the table's name as key and column:row as data.
    EXPECT_THAT(Post({"_VIRN_SESSIONID=5:Page", "Orders=Orders", "_VIRN_DATA=3:7"}),
                ::testing::ElementsAre("cell 7,3"));
    EXPECT_THAT(Post({"Orders=Orders", "_VIRN_DATA=37"}), ::testing::ElementsAre("cell -1,-1"));
    table->OnUserClickCell = nullptr;
    table->OnUserClick = nullptr;
    EXPECT_THAT(Post({"Orders=Orders", "_VIRN_DATA=0:1", "_VIRN_Orders__ROW_1=Go 1"}), ::testing::IsEmpty());
}

TEST_F(TablePostTest, ARenderedRowButtonPostsItsOwnRow) {
    table->SetCanClick(true);
    const std::string html = Html();
    const std::string name = "NAME=_VIRN_Orders__ROW_1 VALUE=\"Go 1\"";
    ASSERT_THAT(html, HasSubstr(name));
    EXPECT_THAT(Post({"_VIRN_Orders__ROW_1=Go 1"}), ::testing::ElementsAre("row 1"));
}

class TTableModule : public TComponent {
  public:
    using TComponent::TComponent;
    void PickRow(TObject*, int row) { picked = row; }
    int picked = -1;
};

const auto tableModuleClass =
    TClassRegistrar<TTableModule>("TTableModule").Handler("PickRow", &TTableModule::PickRow);

TEST(TableDescription, StoredTableKeepsItsCellsColumnByColumn) {
    const char* const text = R"(object Module: TTableModule
  object Detail: TVIRN_Table
    ParentAndOrder = ('', -1)
  end
  object Orders: TVIRN_Table
    CanClick = True
    ClickText = 'Open %d'
    OnUserClick = PickRow
    Width = 0
    Literal = True
    SubmitToFrame = Detail
    JS_OnUserClick.Script = 'pick'
    ParentAndOrder = ('', -1)
    TableStrings = (2, 3, 'c0r0', 'c0r1', 'c0r2', 'c1r0', 'c1r1', 'c1r2')
  end
end
)";
    auto module = std::make_unique<TTableModule>(nullptr);
    ReadComponent(module.get(), text);
    auto* table = dynamic_cast<TVIRN_Table*>(module->FindComponent("Orders"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Cells().ColCount(), 2);
    EXPECT_EQ(table->Cells().RowCount(), 3);
    EXPECT_EQ(table->Cells().GetString(0, 2), "c0r2");
    EXPECT_EQ(table->Cells().GetString(1, 0), "c1r0");
    EXPECT_TRUE(table->CanClick());
    EXPECT_EQ(table->ClickText(), "Open %d");
    EXPECT_EQ(table->Width(), 0);
    EXPECT_TRUE(table->Literal());
    EXPECT_EQ(table->SubmitToFrame(), module->FindComponent("Detail"));
    EXPECT_EQ(table->JS_OnUserClick().Script(), "pick");
    table->DoUserClickRow(4);
    EXPECT_EQ(module->picked, 4);

    const std::string written = WriteComponent(*module);
    EXPECT_THAT(written, HasSubstr("'c0r0'"));
    EXPECT_LT(written.find("'c0r2'"), written.find("'c1r0'"));
    EXPECT_EQ(written.find("TableStrings", written.find("object Detail")), written.rfind("TableStrings"))
        << "an empty table stores no cells";
    auto again = std::make_unique<TTableModule>(nullptr);
    ReadComponent(again.get(), written);
    EXPECT_EQ(WriteComponent(*again), written);
}

TEST(TableDescription, MalformedCellListsAreRefused) {
    const char* const lists[] = {
        "(2, 2, 'a', 'b', 'c')",  // one cell short
        "(1, 1, 'a', 'b')",       // one cell too many
        "(-1, 0)",                // negative count
        "(4294967296, 0)",        // beyond an int
        "(100000, 100000, 'a')",  // a size the list does not hold
        "(1, 1, 5)",              // a cell that is no string
        "('1', 1, 'a')",          // a count that is no number
        "'a'",                    // no list
    };
    for (const char* list : lists) {
        const std::string text = std::string(
                                     "object Module: TTableModule\n  object Orders: TVIRN_Table\n"
                                     "    TableStrings = ") +
                                 list + "\n  end\nend\n";
        auto module = std::make_unique<TTableModule>(nullptr);
        EXPECT_THAT(MessageOf([&] { ReadComponent(module.get(), text); }),
                    HasSubstr("TableStrings of Orders must be"))
            << list;
    }
}

}  // namespace
