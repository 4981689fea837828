// The demo databases as the two applications read them, and data components made from a module
// description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "apps/seed/DemoData.h"
#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/Description.h"
#include "tests/unit/db/DbTestSupport.h"

using ::testing::HasSubstr;

namespace {

// Each test gets a new fixture object and so a freshly seeded database file. Members are destroyed
// in reverse order, so query_ goes before dir_ removes the directory that holds the file; keep
// dir_ declared first.
class DemoDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cs_ = "Provider=SQLite;Data Source=" + dir_.Path() + "/demo.db";
        TConnectionString cs(cs_);
        auto db = OpenDriverConnection(cs, true);
        SeedOrders(*db, ProviderOf(cs));
        SeedFields(*db, ProviderOf(cs));
    }
    // Every call reuses query_ and returns the same pointer. A second call replaces the result of
    // the first, so read what you need from one result before opening the next.
    TADOQuery* Open(const std::string& sql) {
        query_.SetConnectionString(cs_);
        query_.SQL()->SetText(sql);
        query_.Open();
        return &query_;
    }
    TempDir dir_;
    std::string cs_;
    TADOQuery query_{nullptr};
};

TEST_F(DemoDataTest, OrdersHaveTheGridsFieldsAndAThousandRows) {
    TADOQuery* q = Open("select * from orders");
    EXPECT_EQ(q->RecordCount(), 1000);
    const std::vector<std::pair<const char*, TFieldType>> fields = {
        {"OrderNo", ftInteger},    {"CustNo", ftInteger},       {"SaleDate", ftDateTime},
        {"ShipDate", ftDateTime},  {"EmpNo", ftInteger},        {"ShipToContact", ftString},
        {"ShipToAddr1", ftString}, {"ShipToAddr2", ftString},   {"ShipToCity", ftString},
        {"ShipToState", ftString}, {"ShipToZip", ftString},     {"ShipToCountry", ftString},
        {"ShipToPhone", ftString}, {"ShipVIA", ftString},       {"PO", ftString},
        {"Terms", ftString},       {"PaymentMethod", ftString}, {"ItemsTotal", ftCurrency},
        {"TaxRate", ftCurrency},   {"Freight", ftCurrency},     {"AmountPaid", ftCurrency}};
    // A wrong count has to stop the test here, since the loop below indexes fields by the expected
    // list.
    ASSERT_EQ(q->FieldCount(), static_cast<int>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(q->Fields(static_cast<int>(i))->FieldName(), fields[i].first);
        EXPECT_EQ(q->Fields(static_cast<int>(i))->DataType(), fields[i].second) << fields[i].first;
    }
    // A set drops duplicates, so 1000 entries after 1000 rows show that no order number repeats.
    std::set<std::int64_t> keys;
    int chinese = 0;
    for (q->First(); !q->Eof(); q->Next()) {
        keys.insert(q->FieldByName("OrderNo")->AsInteger());
        // The literal is UTF-8, so this comparison belongs before the switch to cp950 further
        // down.
        if (q->FieldByName("ShipToCountry")->AsString() == "台灣") ++chinese;
        EXPECT_GE(q->FieldByName("ItemsTotal")->AsFloat(), 50);
    }
    EXPECT_EQ(keys.size(), 1000u);
    EXPECT_GT(chinese, 50);
    // Every Chinese text has a place in the applications' code page.
    SetModuleCodePage("cp950");
    // The rows were fetched under the previous code page; running the query again reads their text
    // under the new one.
    q->Requery();
    // Field text is now in cp950 bytes, so the UTF-8 search key is converted as well, or the two
    // would not match.
    ASSERT_TRUE(q->Locate("ShipToCity", Variant(Utf8ToCodePage("台北市", "cp950"))));
    // A question mark is the sign of a character that could not be converted. The byte search
    // cannot hit half of a Chinese character, because the second byte of a cp950 pair starts at
    // 0x40 and the question mark is 0x3F.
    for (const char* f : {"ShipToContact", "ShipToAddr1", "ShipToCity"})
        EXPECT_EQ(q->FieldByName(f)->AsString().find('?'), std::string::npos) << f;
    // The code page is set outside the fixture and outlives it, so it is put back for the tests
    // that follow.
    SetModuleCodePage("");
}

TEST_F(DemoDataTest, FieldDictionaryDescribesBothTables) {
    TADOQuery* q = Open("select * from CDField");
    // The dictionary describes the 21 columns of orders and also its own 15.
    EXPECT_EQ(q->RecordCount(), 21 + 15);
    const char* names[] = {"TableName", "SerialNum",  "FieldName",  "FieldDesc",  "FieldType",
                           "FieldSize", "FieldScale", "FNotNull",   "FDefault",   "FCheck",
                           "Remark",    "CreateName", "CreateTime", "UpdateName", "UpdateTime"};
    ASSERT_EQ(q->FieldCount(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(q->Fields(i)->FieldName(), names[i]);
    // The field names are separated by a semicolon and pair up with the values in order: TableName
    // with orders, FieldName with ShipDate.
    ASSERT_TRUE(q->Locate("TableName;FieldName", std::vector<Variant>{"orders", "ShipDate"}));
    EXPECT_EQ(q->FieldByName("FieldDesc")->AsString(), "出貨日期");
    // Serial numbers count from 1 in column order: OrderNo, CustNo, SaleDate, then ShipDate as 4.
    EXPECT_EQ(q->FieldByName("SerialNum")->AsInteger(), 4);
    ASSERT_TRUE(q->Locate("TableName;FieldName", std::vector<Variant>{"CDField", "UpdateTime"}));
    EXPECT_EQ(q->FieldByName("FieldType")->AsString(), "timestamp");
}

// A database that enforces sizes (PostgreSQL) takes every row: no text is longer than its column.
TEST_F(DemoDataTest, EveryTextFitsTheSizeItsColumnDeclares) {
    TADOQuery* columns =
        Open("select TableName, FieldName, FieldSize from CDField where FieldType = 'varchar'");
    // The list is copied out first because each Open in the loop below reuses the query that
    // columns points to.
    std::vector<std::tuple<std::string, std::string, std::int64_t>> sized;
    for (; !columns->Eof(); columns->Next())
        sized.emplace_back(columns->FieldByName("TableName")->AsString(),
                           columns->FieldByName("FieldName")->AsString(),
                           columns->FieldByName("FieldSize")->AsInteger());
    // Without a minimum, an empty list would let the loop below pass without checking anything.
    ASSERT_GT(sized.size(), 10u);
    for (const auto& [table, field, size] : sized) {
        // SQL max ignores nulls, so rows without a text do not count. Table and field names cannot
        // be bound as parameters, so they are joined into the statement.
        TADOQuery* longest = Open("select max(length(" + field + ")) as n from " + table);
        EXPECT_LE(longest->FieldByName("n")->AsInteger(), size) << table << "." << field;
    }
}

TEST_F(DemoDataTest, SeedingIsRepeatable) {
    // Each call opens a query of its own and so reads the table anew. Sorting by OrderNo keeps the
    // comparison independent of the order in which rows are stored.
    auto rows = [&] {
        TADOQuery q(nullptr);
        q.SetConnectionString(cs_);
        q.SQL()->SetText("select * from orders order by OrderNo");
        q.Open();
        std::string all;
        for (; !q.Eof(); q.Next())
            for (int i = 0; i < q.FieldCount(); ++i) all += q.Fields(i)->AsString() + "|";
        return all;
    };
    const std::string first = rows();
    TConnectionString cs(cs_);
    // SetUp has already seeded this database, so this is a second run over existing rows. Added
    // rows or values that differ between runs would change the joined text. The temporary
    // connection lives until the end of this statement.
    SeedOrders(*OpenDriverConnection(cs), ProviderOf(cs));
    EXPECT_EQ(rows(), first);
}

TEST_F(DemoDataTest, DescriptionCreatesOpenDataComponents) {
    // The data path runs from ClientDataSet1 by provider name to DataSetProvider1, then to
    // ADOQuery1 and ADOC1. Both data sets ask to be active before the lines that name their
    // source, so opening them has to wait for those links.
    const std::string description =
        "object Module1: TComponent\n"
        "  object ADOC1: TADOConnection\n"
        "    ConnectionString = '" +
        cs_ +
        "'\n"
        "    LoginPrompt = False\n"
        "    Mode = cmShareDenyNone\n"
        "  end\n"
        "  object ADOQuery1: TADOQuery\n"
        "    Active = True\n"
        "    Connection = ADOC1\n"
        "    CursorType = ctStatic\n"
        "    SQL = (\n"
        "      'select * from orders')\n"
        "    Sort = 'SaleDate DESC'\n"
        "  end\n"
        "  object DataSource1: TDataSource\n"
        "    DataSet = ADOQuery1\n"
        "  end\n"
        "  object DataSetProvider1: TDataSetProvider\n"
        "    DataSet = ADOQuery1\n"
        "  end\n"
        "  object ClientDataSet1: TClientDataSet\n"
        "    Active = True\n"
        "    ProviderName = 'DataSetProvider1'\n"
        "  end\n"
        "end\n";
    std::unique_ptr<TComponent> module(CreateModule<TComponent>(nullptr, description));
    auto* query = dynamic_cast<TADOQuery*>(module->FindComponent("ADOQuery1"));
    auto* source = dynamic_cast<TDataSource*>(module->FindComponent("DataSource1"));
    auto* client = dynamic_cast<TClientDataSet*>(module->FindComponent("ClientDataSet1"));
    // dynamic_cast gives null both for a component that was not found and for one of another
    // class, so this one check covers both.
    ASSERT_TRUE(query && source && client);
    EXPECT_TRUE(query->Active());  // opened once the whole module was read
    EXPECT_EQ(query->CursorType(), ctStatic);
    EXPECT_EQ(source->DataSet(), query);
    EXPECT_EQ(query->RecordCount(), 1000);
    // The client has no connection of its own; an equal count shows that the rows came through the
    // provider.
    EXPECT_EQ(client->RecordCount(), 1000);
    TBookmark top = query->GetBookmark();
    query->Next();
    // The later row must compare as greater than the first; any positive result will do.
    EXPECT_GE(query->CompareBookmarks(query->GetBookmark(), top), 1);

    // Writing the live module back checks the other direction: the reference to the query must
    // come out as its name, and the SQL as a list.
    const std::string written = WriteComponent(*module);
    EXPECT_THAT(written, HasSubstr("SQL = ("));
    EXPECT_THAT(written, HasSubstr("Sort = 'SaleDate DESC'"));
    EXPECT_THAT(written, HasSubstr("DataSet = ADOQuery1"));
    EXPECT_THAT(written, HasSubstr("LoginPrompt = False"));
}

}  // namespace
