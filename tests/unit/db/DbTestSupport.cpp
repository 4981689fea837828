/*
 * Supplies database tests with one small set of rows as text, as typed Variants and as filled
 * tables. SampleValues parses the text, and its result fills either a client data set or a
 * database table by position, so the column order must agree in all of them. The fixture opens its
 * connection only after it has a connection string, and teardown relies on the pointer staying
 * null otherwise.
 */
#include "tests/unit/db/DbTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

// Sorts and searches meet ties here: apple, quantity 3 and 2024-01-02 each occur twice. Banana is
// the one capitalised name, so its place in an ordering depends on how case is compared.
const std::vector<std::vector<std::string>> kSampleRows = {
    {"1", "pear", "5", "1.50", "2024-01-02", "true", ""},
    {"2", "apple", "3", "12.00", "2024-03-04 10:20:30", "false", "x"},
    {"3", "fig", "", "0.25", "", "", "y"},
    {"4", "apple", "7", "", "2023-12-31", "true", ""},
    {"5", "Banana", "3", "100.10", "2024-01-02", "false", "z"},
};

std::vector<Variant> SampleValues(const std::vector<std::string>& row) {
    auto text = [](const std::string& t) { return t.empty() ? Variant() : Variant(t); };
    // The empty check comes first because std::stoi and std::stod throw on an empty string.
    auto number = [](const std::string& t, bool integer) {
        return t.empty() ? Variant() : integer ? Variant(std::stoi(t)) : Variant(std::stod(t));
    };
    Variant made;
    if (const std::string& t = row[4]; !t.empty()) {
        TDateTime value =
            EncodeDate(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2)));
        // Ten characters are a bare date. A longer text has its time at offsets 11, 14 and 17, so
        // 10:20:30 adds 37230/86400, about 0.431 of a day.
        if (t.size() > 10)
            value += EncodeTime(std::stoi(t.substr(11, 2)), std::stoi(t.substr(14, 2)),
                                std::stoi(t.substr(17, 2)), 0);
        made = Variant::Date(value);
    }
    return {number(row[0], true),  text(row[1]), number(row[2], true),
            number(row[3], false), made,         row[5].empty() ? Variant() : Variant(row[5] == "true"),
            text(row[6])};
}

std::unique_ptr<TClientDataSet> SampleClientDataSet(TComponent* owner) {
    auto ds = std::make_unique<TClientDataSet>(owner);
    TFieldDefs* defs = ds->FieldDefs();
    defs->Add("id", ftInteger);
    defs->Add("name", ftString, 20);
    defs->Add("qty", ftInteger);
    defs->Add("price", ftCurrency);
    defs->Add("made", ftDateTime);
    defs->Add("ok", ftBoolean);
    defs->Add("note", ftString, 30);
    ds->CreateDataSet();
    for (const auto& row : kSampleRows) {
        ds->Append();
        std::vector<Variant> values = SampleValues(row);
        // Values go in by field index, so the definitions above must keep the order that
        // SampleValues returns.
        for (size_t i = 0; i < values.size(); ++i) ds->Fields(static_cast<int>(i))->SetValue(values[i]);
        ds->Post();
    }
    ds->First();
    return ds;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so the string must be mutable and path_ is
    // taken from it after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "virn-db-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Exception("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload does not throw on a failed removal; an exception leaving this
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> PostgresConnectionString() {
    const char* file = std::getenv("VIRN_PG_ENV");
    if (!file || !*file) return std::nullopt;
    std::ifstream in(file);
    const std::string prefix = "VIRN_PG_CONNECTION=";
    // A file that cannot be opened ends the loop at once. The first matching line wins, and
    // further equals signs in it stay part of the value.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

std::vector<int> Ids(TDataSet& dataSet) {
    std::vector<int> ids;
    TBookmark here = dataSet.GetBookmark();
    dataSet.DisableControls();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        ids.push_back(static_cast<int>(dataSet.FieldByName("id")->AsInteger()));
    if (here.Assigned()) dataSet.GotoBookmark(here);
    dataSet.EnableControls();
    return ids;
}

namespace {
// FAIL and GTEST_SKIP return without a value, so they need a void function. They leave only this
// helper, which is why callers still have to test for nullopt.
void SkipOrFailWithoutPostgres() {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "CI needs the PostgreSQL cluster: VIRN_PG_ENV is not set";
    GTEST_SKIP() << "PostgreSQL tests skipped: VIRN_PG_ENV names no cluster (scripts/pg-cluster.sh start)";
}
}  // namespace

std::optional<std::string> PostgresForTest() {
    std::optional<std::string> cs = PostgresConnectionString();
    if (!cs) SkipOrFailWithoutPostgres();
    return cs;
}

void SampleTableTest::SetUp() {
    if (GetParam() == TProviderKind::PostgreSQL) {
        std::optional<std::string> cs = PostgresForTest();
        if (!cs) return;
        cs_ = *cs;
    } else {
        cs_ = "Provider=SQLite;Data Source=" + dir_.Path() + "/test.db";
    }
    table_ = "items_" + std::to_string(getpid());
    raw_ = OpenDriverConnection(TConnectionString(cs_), true);
    // Process ids are reused, so an interrupted run may have left a table of this name behind.
    raw_->Execute("DROP TABLE IF EXISTS " + table_, {}, "");
    raw_->Execute("CREATE TABLE " + table_ +
                      " (id integer PRIMARY KEY, name varchar(20), qty integer, price numeric(12,2),"
                      " made timestamp, ok boolean, note varchar(30))",
                  {}, "");
    for (const auto& row : kSampleRows) Insert(SampleValues(row));
}

void SampleTableTest::TearDown() {
    // GoogleTest calls TearDown even after SetUp skipped or failed, and raw_ is null if no
    // connection was opened.
    if (raw_) raw_->Execute("DROP TABLE IF EXISTS " + table_, {}, "");
}

void SampleTableTest::Insert(const std::vector<Variant>& values, const std::string& codePage) {
    std::string marks;
    for (size_t i = 0; i < values.size(); ++i)
        marks += (i ? "," : "") + Placeholder(GetParam(), static_cast<int>(i));
    // The statement names no columns, so values must hold one entry per table column, in table
    // order.
    raw_->Execute("INSERT INTO " + table_ + " VALUES (" + marks + ")", values, codePage);
}
