// The ADO-style query against real databases: every test runs on SQLite (a file in a temporary
// directory) and on PostgreSQL (the cluster of scripts/pg-cluster.sh, named by $VIRN_PG_ENV).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/db/Driver.h"
#include "platform/db/SharedDatabase.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "tests/unit/db/DbTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

// Test names show the provider, not its bytes.
void PrintTo(TProviderKind kind, std::ostream* os) {
    *os << (kind == TProviderKind::SQLite ? "SQLite" : "PostgreSQL");
}

namespace {

// Restores the module's code page however the test ends.
struct CodePageScope {
    // The code page is module-wide state. Nothing saves the page found here, so scopes must not be
    // nested: the inner one's end would not bring back the outer one's page.
    explicit CodePageScope(const char* name) { SetModuleCodePage(name); }
    ~CodePageScope() { SetModuleCodePage(""); }
};

// Runs each test once per provider. The fixture owns the queries it hands out, so tests keep plain
// pointers that stay good until queries_ is cleared, at the latest in TearDown.
class ProviderTest : public SampleTableTest {
  protected:
    void SetUp() override {
        SampleTableTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked about here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // The expected date texts below depend on this format, which is global and therefore reset
        // in TearDown.
        FormatSettings().ShortDateFormat = "yyyy/mm/dd";
    }

    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, so these steps must work with
        // default settings and no queries.
        FormatSettings() = TFormatSettings();
        // The queries go before the base class tears down, while what it set up for them is still
        // there.
        queries_.clear();
        SampleTableTest::TearDown();
    }

    // A query on the test table (ordered by id: PostgreSQL promises no order otherwise).
    TADOQuery* Query(const std::string& sql = "") {
        // When the vector grows it moves the unique_ptrs, not the queries, so pointers returned by
        // earlier calls remain valid.
        auto& q = queries_.emplace_back(std::make_unique<TADOQuery>(nullptr));
        q->SetConnectionString(cs_);
        q->SQL()->SetText(sql.empty() ? "select * from " + table_ + " order by id" : sql);
        return q.get();
    }
    TADOQuery* Opened(const std::string& sql = "") {
        TADOQuery* q = Query(sql);
        q->Open();
        return q;
    }

    // Asks the database through the separate raw connection, so it shows what was really written
    // and not what a data set holds. The condition is appended as it is and must start with a
    // space, as in " where id = 1".
    std::int64_t Count(const std::string& where = "") {
        return raw_->Query("select count(*) from " + table_ + where, {}, "")->Value(0, 0).AsInteger();
    }

    std::vector<std::unique_ptr<TADOQuery>> queries_;
};

TEST_P(ProviderTest, OpensWithTypedFieldsAndTheirText) {
    TADOQuery* q = Opened();
    EXPECT_EQ(q->RecordCount(), 5);
    ASSERT_EQ(q->FieldCount(), 7);
    // The types are listed in the table's column order, since the loop below compares them by
    // field index.
    const std::vector<TFieldType> types = {ftInteger,  ftString,  ftInteger, ftCurrency,
                                           ftDateTime, ftBoolean, ftString};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(q->Fields(i)->DataType(), types[i]) << q->Fields(i)->FieldName();
    // Upper case on purpose: field names are found whatever their case.
    EXPECT_EQ(q->FieldByName("NAME")->Size(), 20);

    // Record numbers start at 1, and the rows are ordered by id, so here record n is the row with
    // id n.
    q->SetRecNo(2);
    EXPECT_EQ(q->FieldByName("name")->AsString(), "apple");
    // Display text has two decimals even for a whole amount: 12 becomes "12.00".
    EXPECT_EQ(q->FieldByName("price")->DisplayText(), "12.00");
    EXPECT_EQ(q->FieldByName("made")->DisplayText(), "2024/03/04 10:20:30");
    EXPECT_FALSE(q->FieldByName("ok")->AsBoolean());
    q->SetRecNo(3);
    // Record 3 holds the nulls: a number, a date and a boolean each have to report null, and the
    // null date shows as empty text.
    for (const char* name : {"qty", "made", "ok"}) EXPECT_TRUE(q->FieldByName(name)->IsNull()) << name;
    EXPECT_EQ(q->FieldByName("made")->DisplayText(), "");
    q->SetRecNo(5);
    EXPECT_EQ(q->FieldByName("price")->DisplayText(), "100.10");
    // This date shows without a time part, unlike that of record 2.
    EXPECT_EQ(q->FieldByName("made")->DisplayText(), "2024/01/02");
}

TEST_P(ProviderTest, SortTextOrdersTheViewAndReadsBackAsSet) {
    TADOQuery* q = Opened();
    struct Case {
        const char* sort;
        std::vector<int> ids;
    };
    // Equal names keep their id order in both directions: ids 2 and 4 are both "apple", and 2
    // comes first in "name" as well as in "name DESC". Adding "qty DESC" puts 4 (qty 7) before 2
    // (qty 3). The null qty of id 3 comes last in descending order.
    for (const Case& c : {Case{"name", {5, 2, 4, 3, 1}}, Case{"name DESC", {1, 3, 2, 4, 5}},
                          Case{"name asc", {5, 2, 4, 3, 1}}, Case{"qty DESC, id", {4, 1, 2, 5, 3}},
                          Case{"name, qty DESC", {5, 4, 2, 3, 1}}, Case{" [price] DESC ", {5, 2, 1, 3, 4}},
                          Case{"", {1, 2, 3, 4, 5}}}) {
        // Moves the cursor off the first record, or the RecNo check below would pass even if
        // sorting left the cursor alone.
        q->Last();
        q->SetSort(c.sort);
        // The text comes back exactly as set, with its outer spaces and brackets, and not in a
        // tidied form.
        EXPECT_EQ(q->Sort(), c.sort);
        EXPECT_EQ(q->RecNo(), 1) << c.sort;  // a new order starts at its first record
        EXPECT_EQ(Ids(*q), c.ids) << c.sort;
    }

    q->SetSort("name");
    // One unknown field refuses the whole text, though "name" before it is valid; the earlier sort
    // text and order both stay in force.
    EXPECT_EQ(MessageOf([&] { q->SetSort("name, nosuch DESC"); }), "Field 'nosuch' not found");
    EXPECT_EQ(q->Sort(), "name");
    EXPECT_EQ(Ids(*q), (std::vector<int>{5, 2, 4, 3, 1}));

    // Set while closed, applied (and checked) when opening.
    TADOQuery* closed = Query();
    closed->SetSort("qty DESC, id");
    closed->Open();
    EXPECT_EQ(Ids(*closed), (std::vector<int>{4, 1, 2, 5, 3}));
    closed->Close();
    // While closed there are no fields to check against, so setting the unknown name succeeds and
    // the error comes from Open, which leaves the query closed.
    closed->SetSort("nosuch");
    EXPECT_EQ(MessageOf([&] { closed->Open(); }), "Field 'nosuch' not found");
    EXPECT_FALSE(closed->Active());
}

TEST_P(ProviderTest, BookmarksAndLocateAcrossSorts) {
    TADOQuery* q = Opened();
    // Several fields are separated by semicolons and matched with the values in order. The text
    // "7" matches the integer qty 7, which picks id 4 over id 2, the other "apple".
    ASSERT_TRUE(q->Locate("name;qty", std::vector<Variant>{"apple", "7"}));
    EXPECT_EQ(q->FieldByName("id")->AsInteger(), 4);
    // A bookmark stands for the row, so it has to survive the change of order that follows.
    TBookmark b = q->GetBookmark();
    q->SetSort("name DESC");
    q->GotoBookmark(b);
    EXPECT_EQ(q->FieldByName("id")->AsInteger(), 4);
    // In "name DESC" the ids run 1, 3, 2, 4, 5: id 4 is record 4, and id 2, located next, is
    // record 3.
    EXPECT_EQ(q->RecNo(), 4);
    // Locate searches the sorted view and leaves the cursor at the row's place in that view.
    ASSERT_TRUE(q->Locate("id", Variant("2")));
    EXPECT_EQ(q->RecNo(), 3);
}

TEST_P(ProviderTest, FailingSqlRaisesTheDatabasesMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select * from no_such_table_xyz", "no_such_table_xyz"},
        {"select no_such_column_xyz from " + table_, "no_such_column_xyz"}};
    for (const auto& [sql, name] : cases) {
        TADOQuery* q = Query(sql);
        // The two databases word their errors differently, so only the offending name is looked
        // for in the message.
        EXPECT_THAT(MessageOf([&] { q->Open(); }), HasSubstr(name));
        EXPECT_FALSE(q->Active());
    }
    EXPECT_THAT(MessageOf([&] { Query("selec 1")->ExecSQL(); }), HasSubstr("syntax error"));
}

TEST_P(ProviderTest, PasswordNeverAppearsInErrors) {
    const std::string secret = "Sekrit-Pass-4711";
    // For PostgreSQL everything from "Password=" on is cut and the secret put in its place. For
    // SQLite the failure comes from a directory that does not exist, with the secret merely
    // present in the string.
    std::string cs =
        GetParam() == TProviderKind::PostgreSQL
            ? cs_.substr(0, cs_.find("Password=")) + "Password=" + secret
            : "Provider=SQLite;Data Source=" + dir_.Path() + "/missing/dir/x.db;Password=" + secret;
    TADOConnection connection(nullptr);
    connection.SetConnectionString(cs);
    const std::string message = MessageOf([&] { connection.Open(); });
    // MessageOf gives this text when nothing was thrown. Without the check, a connection that
    // succeeded would pass the test for the secret's absence.
    EXPECT_NE(message, "(no exception)");
    EXPECT_THAT(message, Not(HasSubstr(secret)));
    EXPECT_FALSE(connection.Connected());

    // A query with its own connection string connects without the component, so its error message
    // is checked separately.
    TADOQuery q(nullptr);
    q.SetConnectionString(cs);
    q.SQL()->SetText("select 1");
    EXPECT_THAT(MessageOf([&] { q.Open(); }), Not(HasSubstr(secret)));
    EXPECT_THAT(TConnectionString(cs).Masked(), Not(HasSubstr(secret)));
}

TEST_P(ProviderTest, ParametersAreBoundNeverSpliced) {
    TADOQuery* q = Query("select * from " + table_ + " where name = :n or note = :N order by id");
    // Parameter names ignore case, so :n and :N are one parameter and a single value fills both
    // places.
    ASSERT_EQ(q->Parameters()->Count(), 1);  // one name used twice
    // Spliced between quotes, this value would read name = 'apple' or '1'='1' and match all five
    // rows. Bound, it is only a name that no row has, so the count is 0.
    q->Parameters()->ParamByName("n")->SetValue("apple' or '1'='1");
    q->Open();
    EXPECT_EQ(q->RecordCount(), 0);
    q->Close();
    q->Parameters()->ParamByName("N")->SetValue("apple");
    q->Open();
    EXPECT_EQ(Ids(*q), (std::vector<int>{2, 4}));
    EXPECT_THAT(MessageOf([&] { q->Parameters()->ParamByName("x"); }), "Parameter 'x' not found");

    // New SQL keeps the values of names that remain.
    q->SQL()->SetText("select * from " + table_ + " where name = :n and qty > :min order by id");
    // Replacing the SQL of an open query closes it.
    EXPECT_FALSE(q->Active());
    // Only "min" is set; "n" still holds "apple" from before. Of the two apples, id 2 has qty 3
    // and id 4 has qty 7, so only 4 is above 5.
    q->Parameters()->ParamByName("min")->SetValue(5);
    q->Open();
    EXPECT_EQ(Ids(*q), (std::vector<int>{4}));

    TADOQuery* update = Query("update " + table_ + " set note = :note where qty = :qty");
    update->Parameters()->ParamByName("note")->SetValue("three");
    update->Parameters()->ParamByName("qty")->SetValue(3);
    // ExecSQL returns the number of rows changed: ids 2 and 5 both have qty 3.
    EXPECT_EQ(update->ExecSQL(), 2);
    EXPECT_EQ(Count(" where note = 'three'"), 2);
}

TEST_P(ProviderTest, PostWritesTheRowToItsTableByKey) {
    // Opened before any write, to show further down that its rows are not touched by the other
    // query's posts.
    TADOQuery* before = Opened();
    TADOQuery* q = Opened();
    q->SetRecNo(2);
    q->Edit();
    q->FieldByName("name")->SetAsString("quince");
    // A date-time is the sum of a date and a time of day, so the two encoded parts can simply be
    // added.
    q->FieldByName("made")->SetAsDateTime(EncodeDate(2025, 6, 7) + EncodeTime(8, 9, 10, 0));
    q->Post();
    EXPECT_EQ(q->FieldByName("name")->AsString(), "quince");
    // Checking the id too proves that the update reached the row being edited and no other row got
    // the name.
    EXPECT_EQ(Count(" where name = 'quince' and id = 2"), 1);

    // The new row is posted with just two fields set; the price is given as text and must arrive
    // as a number.
    q->Append();
    q->FieldByName("id")->SetAsInteger(6);
    q->FieldByName("price")->SetAsString("3.75");
    q->Post();
    EXPECT_EQ(Count(" where id = 6 and price = 3.75"), 1);
    // The first record is id 1, so this is the row Delete removes from the table.
    q->First();
    q->Delete();
    EXPECT_EQ(Count(" where id = 1"), 0);

    // A query opened earlier keeps its rows; one opened now reads the database as it is.
    before->SetRecNo(2);
    EXPECT_EQ(before->FieldByName("name")->AsString(), "apple");
    TADOQuery* after = Opened();
    EXPECT_EQ(Ids(*after), (std::vector<int>{2, 3, 4, 5, 6}));
    // Id 1 is gone, so the first record is now id 2, the row whose date was changed above.
    EXPECT_EQ(after->FieldByName("made")->DisplayText(), "2025/06/07 08:09:10");

    // The row went away meanwhile: the write fails and the edit stays pending.
    raw_->Execute("DELETE FROM " + table_ + " WHERE id = 3", {}, "");
    // The data set still holds its own copy of the deleted row, so Locate finds it and editing can
    // begin; only Post meets the database.
    after->Locate("id", Variant(3));
    after->Edit();
    after->FieldByName("note")->SetAsString("late");
    EXPECT_THAT(MessageOf([&] { after->Post(); }), HasSubstr("not found"));
    EXPECT_EQ(after->State(), dsEdit);
    // Drops the pending edit so that the query is not left in edit state.
    after->Cancel();
}

TEST_P(ProviderTest, PostOfRowsThatAreNotOneTablesStaysLocal) {
    // A computed column keeps its edit in the data set; the table's columns beside it are written.
    TADOQuery* q = Opened("select id, qty * 2 as twice, note from " + table_ + " order by id");
    q->Edit();
    // If this were written back through the expression, qty would become 50, which the count below
    // rules out.
    q->FieldByName("twice")->SetAsInteger(100);
    q->FieldByName("note")->SetAsString("beside");
    q->Post();
    EXPECT_EQ(q->FieldByName("twice")->AsInteger(), 100);
    EXPECT_EQ(Count(" where qty = 50"), 0);
    EXPECT_EQ(Count(" where id = 1 and note = 'beside'"), 1);

    // The rows come from a join, so Post succeeds but changes only the data set, although both
    // sides are the same table.
    TADOQuery* joined = Opened("select a.id, b.name from " + table_ + " a join " + table_ +
                               " b on a.id = b.id order by a.id");
    joined->Edit();
    joined->FieldByName("name")->SetAsString("joined");
    joined->Post();
    EXPECT_EQ(joined->FieldByName("name")->AsString(), "joined");
    EXPECT_EQ(Count(" where name = 'joined'"), 0);

    // Clears away a table that an interrupted earlier run may have left behind.
    raw_->Execute("DROP TABLE IF EXISTS " + table_ + "_nokey", {}, "");
    raw_->Execute("CREATE TABLE " + table_ + "_nokey (a integer)", {}, "");
    raw_->Execute("INSERT INTO " + table_ + "_nokey VALUES (1)", {}, "");
    TADOQuery* nokey = Opened("select * from " + table_ + "_nokey");
    nokey->Edit();
    nokey->FieldByName("a")->SetAsInteger(2);
    // Unlike the join, a single table without a key makes Post fail, as there is nothing to
    // identify the row by.
    EXPECT_THAT(MessageOf([&] { nokey->Post(); }), HasSubstr("no primary key"));
    nokey->Cancel();
    raw_->Execute("DROP TABLE " + table_ + "_nokey", {}, "");

    TADOQuery* readOnly = Opened();
    // The lock type is changed on a query that is already open and applies to the next Edit.
    readOnly->SetLockType(ltReadOnly);
    EXPECT_THAT(MessageOf([&] { readOnly->Edit(); }), HasSubstr("read-only"));
}

TEST_P(ProviderTest, SnapshotsAreSharedUntilTheDatabaseChanges) {
    // Snapshots may already be alive here, so the counts below are taken relative to this number.
    const int live = SnapshotStore::Count();
    TADOQuery* a = Opened();
    TADOQuery* b = Opened();
    EXPECT_EQ(SnapshotStore::Count(), live + 1);
    // Comparing addresses, not values: equal addresses mean that both queries read the very same
    // row in memory.
    EXPECT_EQ(&a->FieldByName("name")->Value(), &b->FieldByName("name")->Value());  // the same rows

    // Each keeps its own order, cursor and edits.
    b->SetRecNo(3);
    a->SetSort("name DESC");
    EXPECT_EQ(b->RecNo(), 3);
    EXPECT_EQ(Ids(*b), (std::vector<int>{1, 2, 3, 4, 5}));
    a->Locate("id", Variant(5));
    a->Edit();
    a->FieldByName("note")->SetAsString("mine");
    a->Post();  // writes the table: the database's version moves on
    // This query still uses the old snapshot, so it shows "z" although the table now has "mine".
    b->Locate("id", Variant(5));
    EXPECT_EQ(b->FieldByName("note")->AsString(), "z");

    // The same SQL as before, but the version has moved on, so the old snapshot is not reused even
    // though b still holds it.
    TADOQuery* c = Opened();
    EXPECT_NE(&c->FieldByName("name")->Value(), &b->FieldByName("name")->Value());
    c->Locate("id", Variant(5));
    EXPECT_EQ(c->FieldByName("note")->AsString(), "mine");
    b->Requery();  // reads anew, shared with nobody
    EXPECT_EQ(b->RecNo(), 1);
    EXPECT_NE(&c->FieldByName("name")->Value(), &b->FieldByName("name")->Value());
    b->Locate("id", Variant(5));
    EXPECT_EQ(b->FieldByName("note")->AsString(), "mine");

    // Different parameters are different snapshots.
    TADOQuery* p1 = Query("select * from " + table_ + " where qty = :q");
    TADOQuery* p2 = Query("select * from " + table_ + " where qty = :q");
    p1->Parameters()->ParamByName("q")->SetValue(3);
    p2->Parameters()->ParamByName("q")->SetValue(5);
    p1->Open();
    p2->Open();
    // Qty 3 belongs to ids 2 and 5, qty 5 to id 1 alone; a snapshot found by SQL text only would
    // give both queries the same count.
    EXPECT_EQ(p1->RecordCount(), 2);
    EXPECT_EQ(p2->RecordCount(), 1);

    // The switch is global and matters when a query opens, so it is turned on again before
    // anything else runs.
    SnapshotStore::SetSharing(false);
    TADOQuery* d = Opened();
    TADOQuery* e = Opened();
    SnapshotStore::SetSharing(true);
    EXPECT_NE(&d->FieldByName("name")->Value(), &e->FieldByName("name")->Value());

    // Destroys every query made above, so a, b and the others must not be used after this line.
    queries_.clear();  // the last users go, and the snapshots with them
    EXPECT_EQ(SnapshotStore::Count(), live);
}

TEST_P(ProviderTest, SessionsOnManyThreadsShareOneSnapshot) {
    const int threads = 8;
    // The queries are built on this thread, and each worker then touches only its own, so what the
    // threads share is the snapshot behind them.
    std::vector<std::unique_ptr<TADOQuery>> mine(threads);
    for (auto& q : mine) {
        q = std::make_unique<TADOQuery>(nullptr);
        q->SetConnectionString(cs_);
        q->SQL()->SetText("select * from " + table_ + " order by id");
    }
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // An exception that left the thread's function would end the whole process, so it is
            // counted as a failure here.
            try {
                for (int i = 0; i < 20; ++i) {
                    mine[t]->Open();
                    if (mine[t]->RecordCount() != 5) ++failures;
                    // The last of the 20 rounds leaves the query open, because the addresses
                    // compared after the join need all eight to hold their rows.
                    if (i < 19) mine[t]->Close();
                }
            } catch (const Exception&) {
                ++failures;
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
    for (auto& q : mine) EXPECT_EQ(&q->FieldByName("name")->Value(), &mine[0]->FieldByName("name")->Value());
}

TEST_P(ProviderTest, TextIsConvertedToAndFromTheModulesCodePage) {
    Insert({Variant(7), Variant("資料"), Variant(), Variant(), Variant(), Variant(), Variant("中文")});
    CodePageScope cp950("cp950");
    const std::string data = Utf8ToCodePage("資料", "cp950");
    // Two bytes for each character, 4 in all, where UTF-8 needs 6, so text left unconverted could
    // not match.
    ASSERT_EQ(data, "\xB8\xEA\xAE\xC6");

    TADOQuery* q = Opened();
    ASSERT_TRUE(q->Locate("name", Variant(data)));
    EXPECT_EQ(q->FieldByName("id")->AsInteger(), 7);
    EXPECT_EQ(q->FieldByName("note")->AsString(), Utf8ToCodePage("中文", "cp950"));
    q->Edit();
    // The field takes text in the module's code page; Post has to turn it into UTF-8 for the
    // database.
    q->FieldByName("name")->SetAsString(Utf8ToCodePage("測試", "cp950"));
    q->Post();
    // The raw connection is not affected by the module's code page and shows the UTF-8 text as
    // stored.
    EXPECT_EQ(raw_->Query("select name from " + table_ + " where id = 7", {}, "")->Value(0, 0).AsString(),
              "測試");

    TADOQuery* byParam = Query("select * from " + table_ + " where name = :n");
    byParam->Parameters()->ParamByName("n")->SetValue(Utf8ToCodePage("測試", "cp950"));
    byParam->Open();
    EXPECT_EQ(byParam->RecordCount(), 1);
    // Literals in the SQL text travel the same way.
    EXPECT_EQ(Opened("select * from " + table_ + " where note = '" + Utf8ToCodePage("中文", "cp950") + "'")
                  ->RecordCount(),
              1);
}

TEST_P(ProviderTest, ConnectionComponentServesItsQueries) {
    // On the heap because the test deletes it while the query that uses it lives on.
    auto* connection = new TADOConnection(nullptr);
    connection->SetConnectionString(cs_);
    connection->SetLoginPrompt(false);
    TADOQuery q(nullptr);
    q.SetConnection(connection);
    q.SQL()->SetText("select * from " + table_ + " order by id");
    q.Open();  // connects first
    EXPECT_TRUE(connection->Connected());
    EXPECT_THAT(MessageOf([&] { connection->SetConnectionString("Provider=SQLite"); }),
                HasSubstr("open connection"));
    // Closing the connection closes the queries that use it; they can be opened again, which
    // reconnects.
    connection->Close();
    EXPECT_FALSE(q.Active());
    q.Open();
    delete connection;  // the query keeps its rows and forgets the connection
    EXPECT_EQ(q.Connection(), nullptr);
    EXPECT_EQ(q.RecordCount(), 5);
    // The kept rows are lost with Close, and there is no connection left to read them again.
    q.Close();
    EXPECT_THAT(MessageOf([&] { q.Open(); }), HasSubstr("no Connection"));
}

TEST_P(ProviderTest, ClientDataSetTakesTheQuerysRows) {
    // Owns the three components below and deletes them when the test ends.
    TComponent module(nullptr);
    auto* query = new TADOQuery(&module);
    query->SetConnectionString(cs_);
    query->SQL()->SetText("select * from " + table_ + " order by id");
    auto* provider = new TDataSetProvider(&module);
    // The client refers to its provider by name, so the provider must carry one before the client
    // opens.
    provider->SetName("DataSetProvider1");
    provider->SetDataSet(query);
    auto* client = new TClientDataSet(&module);
    client->SetProviderName("DataSetProvider1");
    client->Open();
    EXPECT_FALSE(query->Active());  // opened for the rows, closed again
    EXPECT_EQ(client->RecordCount(), 5);

    // With the query open first, the client's rows can be compared with it by address.
    query->Open();
    client->Close();
    client->Open();
    EXPECT_EQ(&client->FieldByName("name")->Value(), &query->FieldByName("name")->Value());  // shared rows
    client->IndexDefs()->Add("name", "name", {});
    client->SetIndexName("name");
    client->IndexDefs()->Add("nameD", "name", {ixDescending});
    client->SetIndexName("nameD");
    // Equal names keep their id order under a descending index too: 2 before 4. The query that
    // shares the rows keeps its own order.
    EXPECT_EQ(Ids(*client), (std::vector<int>{1, 3, 2, 4, 5}));
    EXPECT_EQ(Ids(*query), (std::vector<int>{1, 2, 3, 4, 5}));
    client->Edit();
    client->FieldByName("note")->SetAsString("local");
    client->Post();  // stays in the client data set
    EXPECT_EQ(Count(" where note = 'local'"), 0);

    // Setting an unknown name raises nothing; the name is looked up when the client opens.
    client->SetProviderName("Missing");
    EXPECT_EQ(MessageOf([&] { client->Open(); }), "Provider 'Missing' not found");
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderTest,
                         ::testing::Values(TProviderKind::SQLite, TProviderKind::PostgreSQL),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, which also serve to filter a run by provider.
                             return info.param == TProviderKind::SQLite ? "SQLite" : "PostgreSQL";
                         });

// Whether the file was just written or last written an hour ago, with a rollback journal or a
// write-ahead log, every commit of another connection (one that leaves the file's size as it was
// included) is seen by the next open, while opens with nothing committed between them share one
// snapshot.
TEST(SqliteProvider, WritesOfOtherConnectionsMakeTheNextOpenReadAnew) {
    struct Case {
        bool aged;  // the file's time stamps an hour old before the first open
        bool wal;   // the other connection writes through a write-ahead log
    };
    // In write-ahead mode a commit goes to a separate log first and may leave the main file
    // untouched, so that file's size and time alone would not reveal it.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "aged " << c.aged << ", wal " << c.wal);
        TempDir dir;
        const std::string file = dir.Path() + "/v.db";
        const std::string cs = "Provider=SQLite;Data Source=" + file;
        auto other = OpenDriverConnection(TConnectionString(cs), true);
        // The journal mode is recorded in the database file, so the connections that open it later
        // use the log as well.
        if (c.wal) other->Execute("PRAGMA journal_mode=WAL", {}, "");
        other->Execute("CREATE TABLE t (id integer PRIMARY KEY, v text); INSERT INTO t VALUES (1, 'v0')", {},
                       "");
        if (c.aged) {
            // The two entries are the access and the modification time, both set back by 3600
            // seconds.
            const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), hourAgo, 0), 0);
        }
        // Keeps every query open, so the first snapshot stays alive and its rows can be checked
        // after the writes.
        std::vector<std::unique_ptr<TADOQuery>> opened;
        const auto open = [&] {
            auto q = std::make_unique<TADOQuery>(nullptr);
            q->SetConnectionString(cs);
            q->SQL()->SetText("select * from t");
            q->Open();
            opened.push_back(std::move(q));
            return opened.back()->FieldByName("v")->AsString();
        };
        const int live = SnapshotStore::Count();
        EXPECT_EQ(open(), "v0");
        EXPECT_EQ(open(), "v0");
        EXPECT_EQ(SnapshotStore::Count(), live + 1);  // nothing changed: one snapshot
        // The values v1, v2 and v3 are as long as v0, so the change cannot be told from the amount
        // of data.
        for (int write = 1; write <= 3; ++write) {
            // Not through a data set of this process; the same size of text each time.
            other->Execute("UPDATE t SET v = 'v" + std::to_string(write) + "'", {}, "");
            EXPECT_EQ(open(), "v" + std::to_string(write));
        }
        EXPECT_EQ(opened.front()->FieldByName("v")->AsString(), "v0");  // an open data set keeps its rows
    }
}

TEST(SqliteProvider, RelativeDataSourceIsTakenFromTheModulesDirectory) {
    const TConnectionString resolved =
        SharedDatabase::Resolved(TConnectionString("Provider=SQLite;Data Source=orders.db"));
    // The file name is appended directly, so ModuleDirectory() has to end with a separator.
    EXPECT_EQ(resolved.Value("Data Source"), ModuleDirectory() + "orders.db");
    EXPECT_EQ(SharedDatabase::Resolved(TConnectionString("Provider=SQLite;Data Source=/abs/x.db"))
                  .Value("Data Source"),
              "/abs/x.db");
    // A missing data source and an unsupported provider are both refused while resolving, before
    // any connection is made.
    EXPECT_THAT(MessageOf([] { SharedDatabase::Resolved(TConnectionString("Provider=SQLite")); }),
                HasSubstr("Data Source"));
    EXPECT_THAT(MessageOf([] { SharedDatabase::Resolved(TConnectionString("Provider=Jet")); }),
                HasSubstr("not supported"));
}

TEST(SqliteProvider, ReadModeRefusesWrites) {
    TempDir dir;
    const std::string cs = "Provider=SQLite;Data Source=" + dir.Path() + "/r.db";
    // The table is made through a temporary connection that is gone at the end of this statement,
    // before the read-only one opens.
    OpenDriverConnection(TConnectionString(cs), true)
        ->Execute("CREATE TABLE t (id integer PRIMARY KEY)", {}, "");
    TADOConnection connection(nullptr);
    connection.SetConnectionString(cs);
    // The mode is set before the first connection, which ExecSQL makes on its own.
    connection.SetMode(cmRead);
    TADOQuery q(nullptr);
    q.SetConnection(&connection);
    q.SQL()->SetText("insert into t values (1)");
    // The word comes from SQLite's own message, so the refusal is the database's and not a check
    // of the statement's text.
    EXPECT_THAT(MessageOf([&] { q.ExecSQL(); }), HasSubstr("readonly"));
}

}  // namespace
