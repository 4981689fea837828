// Shared pieces of the data-access tests: the sample rows, where the databases live, and a link
// that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/db/Driver.h"

// The sample table, as text: id, name, qty, price, made, ok, note ("" is null).
//   1 pear   5    1.50   2024-01-02           true
//   2 apple  3    12.00  2024-03-04 10:20:30  false  x
//   3 fig    -    0.25   -                    -      y
//   4 apple  7    -      2023-12-31           true
//   5 Banana 3    100.10 2024-01-02           false  z
extern const std::vector<std::vector<std::string>> kSampleRows;

// One sample row as typed values: integer, string, integer, double, date-time, Boolean, string.
std::vector<Variant> SampleValues(const std::vector<std::string>& row);

// A client data set with the sample's fields and rows, created in code.
std::unique_ptr<TClientDataSet> SampleClientDataSet(TComponent* owner = nullptr);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The PostgreSQL connection string of the test cluster (scripts/pg-cluster.sh), read from the file
// that $VIRN_PG_ENV names; nullopt when there is none.
std::optional<std::string> PostgresConnectionString();
// The same for a test that needs the cluster: without one the running test is skipped, or failed
// under CI (where the test command starts the cluster), and nullopt is returned; the caller then
// returns.
std::optional<std::string> PostgresForTest();

// A test on each provider over the sample rows in a table of its own: on SQLite (a file in a
// temporary directory) and on PostgreSQL (the cluster of scripts/pg-cluster.sh; skipped without
// one, failed under CI). Tests run in parallel processes against one PostgreSQL database, so the
// table's name has the process in it.
class SampleTableTest : public ::testing::TestWithParam<TProviderKind> {
  protected:
    // Derived SetUps return at once when this one skipped or failed (IsSkipped, HasFatalFailure).
    void SetUp() override;
    void TearDown() override;
    // Appends one row of values to the table.
    void Insert(const std::vector<Variant>& values, const std::string& codePage = "");

    TempDir dir_;
    std::string cs_, table_;
    std::unique_ptr<DriverConnection> raw_;  // a connection of its own, for arranging and checking
};

// The message of the Exception that f raises, or "(no exception)".
std::string MessageOf(const std::function<void()>& f);

// The ids (field "id") of the data set's rows in its current order; the cursor ends where it was.
std::vector<int> Ids(TDataSet& dataSet);

// A data link that writes one line per notification: "active", "inactive", "changed",
// "scrolled N", "editing", "browsing", "record" or "record <field>".
class RecordingLink : public TDataLink {
  public:
    std::vector<std::string> Events;
    std::vector<std::string> Take() { return std::exchange(Events, {}); }

  protected:
    void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
    void DataSetChanged() override { Events.push_back("changed"); }
    void DataSetScrolled(int distance) override { Events.push_back("scrolled " + std::to_string(distance)); }
    void EditingChanged() override { Events.push_back(Editing() ? "editing" : "browsing"); }
    void RecordChanged(TField* field) override {
        Events.push_back(field ? "record " + field->FieldName() : "record");
    }
};
