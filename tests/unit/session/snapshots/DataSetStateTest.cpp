// Data sets through a snapshot, on SQLite (a file in a temporary directory) and on PostgreSQL (the
// cluster of scripts/pg-cluster.sh, named by $VIRN_PG_ENV): open or closed, parameters, sort,
// record position, index definitions and a pending edit or insert.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pages/VIRN_PageState.h"
#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/db/Driver.h"
#include "tests/unit/db/DbTestSupport.h"
#include "tests/unit/session/snapshots/SnapshotFixtures.h"

namespace {

class DataSetState : public SampleTableTest {
  protected:
    // A module with a query of the rows after :After (in id order) and a client data set of all
    // rows; both open, as a module's create handler would leave them.
    std::unique_ptr<TComponent> Module() {
        std::string text =
            "object Module: TSnapModule\n"
            "  object Session: TVIRN_Session\n  end\n"
            "  object Connection: TADOConnection\n    ConnectionString = '" +
            cs_ +
            "'\n  end\n"
            "  object Query: TADOQuery\n    Connection = Connection\n"
            "    SQL = ('select * from " +
            table_ +
            " where id > :After order by id')\n  end\n"
            "  object All: TADOQuery\n    Connection = Connection\n"
            "    SQL = ('select * from " +
            table_ +
            " order by id')\n  end\n"
            "  object Provider: TDataSetProvider\n    DataSet = All\n  end\n"
            "  object Client: TClientDataSet\n    ProviderName = 'Provider'\n  end\n"
            "end\n";
        std::unique_ptr<TComponent> module(ReadSnapModule(text));
        Query(*module).Parameters()->ParamByName("After")->SetValue(0);
        Query(*module).Open();
        Client(*module).Open();
        return module;
    }
    static TADOQuery& Query(TComponent& m) { return dynamic_cast<TADOQuery&>(*m.FindComponent("Query")); }
    static TClientDataSet& Client(TComponent& m) {
        return dynamic_cast<TClientDataSet&>(*m.FindComponent("Client"));
    }

    // Saves changed against a fresh module and restores it into another; the restored module.
    std::unique_ptr<TComponent> RoundTrip(TComponent& changed) {
        std::unique_ptr<TComponent> fresh = Module();
        std::unique_ptr<TComponent> restored = Module();
        const std::string state = VIRN_SavePageState(SessionOf(changed), SessionOf(*fresh));
        EXPECT_TRUE(VIRN_RestorePageState(SessionOf(*restored), state,
                                          [&](const std::string& line) { log_.push_back(line); }));
        EXPECT_EQ(log_, std::vector<std::string>{}) << state;
        return restored;
    }

    std::vector<std::string> log_;
};

TEST_P(DataSetState, AQueryKeepsItsParametersSortPositionAndPendingEdit) {
    std::unique_ptr<TComponent> changed = Module();
    TADOQuery& query = Query(*changed);
    query.Close();
    query.Parameters()->ParamByName("After")->SetValue(1);
    query.Open();
    query.SetSort("name DESC, id");
    query.SetRecNo(2);
    query.Edit();
    query.FieldByName("note")->SetAsString("it's edited");
    query.FieldByName("qty")->Clear();

    std::unique_ptr<TComponent> restored = RoundTrip(*changed);
    TADOQuery& back = Query(*restored);
    EXPECT_EQ(back.Parameters()->ParamByName("After")->Value().AsInteger(), 1);
    EXPECT_EQ(back.Sort(), "name DESC, id");
    EXPECT_EQ(back.State(), dsEdit);
    EXPECT_EQ(back.RecNo(), 2);
    EXPECT_EQ(back.FieldByName("id")->AsInteger(), 2);  // fig, apple 2, apple 4, Banana
    EXPECT_EQ(back.FieldByName("note")->AsString(), "it's edited");
    EXPECT_TRUE(back.FieldByName("qty")->IsNull());
    EXPECT_EQ(back.FieldByName("name")->AsString(), "apple");
    back.Cancel();
    query.Cancel();
    EXPECT_EQ(Ids(back), Ids(query));
    // Nothing was written: the edit was never posted.
    EXPECT_EQ(raw_->Query("select note from " + table_ + " where id = 2", {}, "")->Value(0, 0).AsString(),
              "x");
}

TEST_P(DataSetState, AClientDataSetKeepsItsIndexesAndAPendingInsert) {
    std::unique_ptr<TComponent> changed = Module();
    TClientDataSet& client = Client(*changed);
    client.IndexDefs()->Add("ByName", "name", TIndexOptions{ixCaseInsensitive, ixDescending});
    client.SetIndexName("ByName");
    client.SetRecNo(2);
    client.Insert();
    client.FieldByName("id")->SetAsInteger(9);
    client.FieldByName("name")->SetAsString("quince");
    Query(*changed).Close();

    std::unique_ptr<TComponent> restored = RoundTrip(*changed);
    TClientDataSet& back = Client(*restored);
    ASSERT_EQ(back.IndexDefs()->Count(), 1);
    EXPECT_EQ(back.IndexDefs()->Items(0)->Fields(), "name");
    EXPECT_EQ(back.IndexDefs()->Items(0)->Options(), (TIndexOptions{ixCaseInsensitive, ixDescending}));
    EXPECT_EQ(back.IndexName(), "ByName");
    EXPECT_EQ(back.State(), dsInsert);
    EXPECT_EQ(back.InsertPosition(), 1);
    back.Post();
    client.Post();
    EXPECT_EQ(Ids(back), Ids(client));
    EXPECT_EQ(Ids(back)[1], 9);
    // A data set closed at run time is closed again.
    EXPECT_FALSE(Query(*restored).Active());
}

INSTANTIATE_TEST_SUITE_P(Providers, DataSetState,
                         ::testing::Values(TProviderKind::SQLite, TProviderKind::PostgreSQL),
                         [](const ::testing::TestParamInfo<TProviderKind>& info) {
                             return info.param == TProviderKind::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
