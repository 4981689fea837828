// The record model on a client data set built in code: navigation, bookmarks, Locate, orders,
// fields, editing and what sources and links are told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/db/DBClient.h"
#include "platform/rtl/DateUtils.h"
#include "tests/unit/db/DbTestSupport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

int Id(TDataSet& ds) {
    return static_cast<int>(ds.FieldByName("id")->AsInteger());
}

TEST(DataSetNavigation, EndsSetBofAndEofAndStayOnTheEdgeRecord) {
    auto ds = SampleClientDataSet();
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->RecordCount(), 5);

    ds->Prior();  // already at the start
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(Id(*ds), 1);

    EXPECT_EQ(ds->MoveBy(3), 3);
    EXPECT_EQ(ds->RecNo(), 4);
    EXPECT_FALSE(ds->Bof());
    EXPECT_EQ(ds->MoveBy(100), 1);  // only one record left
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(Id(*ds), 5);
    EXPECT_EQ(ds->MoveBy(1), 0);
    EXPECT_EQ(ds->MoveBy(-100), -4);
    EXPECT_TRUE(ds->Bof());

    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 5);
    ds->SetRecNo(2);
    EXPECT_EQ(Id(*ds), 2);
    EXPECT_THAT(MessageOf([&] { ds->SetRecNo(6); }), HasSubstr("out of range"));
    EXPECT_THAT(MessageOf([&] { ds->SetRecNo(0); }), HasSubstr("out of range"));
}

TEST(DataSetNavigation, EmptyAndClosedDataSets) {
    TClientDataSet ds(nullptr);
    ds.FieldDefs()->Add("id", ftInteger);
    EXPECT_EQ(ds.RecNo(), -1);
    EXPECT_EQ(ds.FindField("id"), nullptr);
    EXPECT_THAT(MessageOf([&] { ds.First(); }), HasSubstr("closed dataset"));
    ds.CreateDataSet();
    EXPECT_TRUE(ds.Bof() && ds.Eof() && ds.IsEmpty());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.MoveBy(1), 0);
    EXPECT_TRUE(ds.FieldByName("id")->IsNull());
    EXPECT_FALSE(ds.GetBookmark().Assigned());
    EXPECT_THAT(MessageOf([&] { ds.Delete(); }), HasSubstr("empty dataset"));
}

TEST(DataSetFields, FindingFieldsIgnoresCaseAndMissingOnesRaise) {
    auto ds = SampleClientDataSet();
    EXPECT_EQ(ds->FieldCount(), 7);
    EXPECT_EQ(ds->FieldByName("NAME"), ds->Fields(1));
    EXPECT_EQ(ds->FindField("nothing"), nullptr);
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Nothing"); }), "Field 'Nothing' not found");
}

// Data sets of the same columns share what their fields are, never the fields themselves; columns
// of the same names but of another type or size, or calculated, are fields of their own kind.
TEST(DataSetFields, DataSetsOfTheSameColumnsKeepFieldsOfTheirOwn) {
    auto first = SampleClientDataSet();
    auto second = SampleClientDataSet();
    second->Next();
    ASSERT_EQ(first->FieldCount(), second->FieldCount());
    for (int i = 0; i < first->FieldCount(); ++i) {
        EXPECT_NE(first->Fields(i), second->Fields(i));
        EXPECT_EQ(first->Fields(i)->DataSet(), first.get());
        EXPECT_EQ(second->Fields(i)->DataSet(), second.get());
        EXPECT_EQ(first->Fields(i)->Index(), i);
    }
    EXPECT_NE(Id(*first), Id(*second));
    EXPECT_NE(first->FieldsRevision(), second->FieldsRevision());
    // Read again on the same columns: a field asked for before stays the same object, and one never
    // asked for is made as it would have been.
    TField* id = first->FieldByName("id");
    const std::uint64_t revision = first->FieldsRevision();
    first->Refresh();
    second->Refresh();
    EXPECT_EQ(first->FieldByName("id"), id);
    EXPECT_EQ(first->FieldsRevision(), revision);
    EXPECT_EQ(second->FieldByName("name")->Index(), 1);
    EXPECT_EQ(second->FieldByName("name")->DataSet(), second.get());

    const auto make = [](TFieldType type, int size, bool calculated) {
        auto ds = std::make_unique<TClientDataSet>(nullptr);
        ds->FieldDefs()->Add("A", type, size);
        if (calculated) ds->AddCalculatedField("C", ftInteger);
        ds->CreateDataSet();
        return ds;
    };
    auto number = make(ftInteger, 0, false);
    auto text = make(ftString, 10, false);
    auto longText = make(ftString, 20, false);
    auto withCalculated = make(ftInteger, 0, true);
    EXPECT_EQ(number->Fields(0)->DataType(), ftInteger);
    EXPECT_EQ(text->Fields(0)->DataType(), ftString);
    EXPECT_EQ(text->Fields(0)->Size(), 10);
    EXPECT_EQ(longText->Fields(0)->Size(), 20);
    EXPECT_EQ(number->FieldCount(), 1);
    ASSERT_EQ(withCalculated->FieldCount(), 2);
    EXPECT_TRUE(withCalculated->Fields(1)->Calculated());
    EXPECT_FALSE(withCalculated->Fields(0)->Calculated());
    EXPECT_EQ(MessageOf([&] { number->Fields(1); }), "Field index out of range (1)");
    EXPECT_EQ(MessageOf([&] { number->Fields(-1); }), "Field index out of range (-1)");
}

TEST(DataSetFields, NullsDatesAndMoneyAsText) {
    FormatSettings().ShortDateFormat = "yyyy/mm/dd";
    auto ds = SampleClientDataSet();
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("price")->AsString(), "12");
    EXPECT_EQ(ds->FieldByName("price")->DisplayText(), "12.00");
    EXPECT_EQ(ds->FieldByName("made")->DisplayText(), "2024/03/04 10:20:30");
    EXPECT_EQ(ds->FieldByName("ok")->AsString(), "False");
    ds->SetRecNo(1);
    EXPECT_EQ(ds->FieldByName("made")->DisplayText(), "2024/01/02");  // midnight: no time
    EXPECT_TRUE(ds->FieldByName("note")->IsNull());
    EXPECT_EQ(ds->FieldByName("note")->DisplayText(), "");
    ds->SetRecNo(3);
    EXPECT_TRUE(ds->FieldByName("qty")->IsNull());
    EXPECT_EQ(ds->FieldByName("qty")->AsInteger(), 0);
    EXPECT_EQ(ds->FieldByName("qty")->DisplayText(), "");
    EXPECT_EQ(ds->FieldByName("price")->DisplayText(), "0.25");
    FormatSettings() = TFormatSettings();
}

TEST(DataSetFields, AssignmentConvertsToTheFieldsType) {
    auto ds = SampleClientDataSet();
    ds->Edit();
    TField* qty = ds->FieldByName("qty");
    qty->SetAsString("42");
    EXPECT_EQ(qty->Value(), Variant(42));
    qty->SetAsString("");
    EXPECT_TRUE(qty->IsNull());
    EXPECT_EQ(MessageOf([&] { qty->SetAsString("4x"); }), "'4x' is not a valid integer value");
    ds->FieldByName("ok")->SetAsString("True");
    EXPECT_TRUE(ds->FieldByName("ok")->AsBoolean());
    ds->FieldByName("name")->SetValue(Variant(7));
    EXPECT_EQ(ds->FieldByName("name")->Value(), Variant("7"));
    ds->Cancel();
    EXPECT_EQ(MessageOf([&] { qty->SetAsInteger(1); }), "Dataset not in edit or insert mode");
}

TEST(DataSetOrder, IndexesReorderStablyWithNullsFirst) {
    auto ds = SampleClientDataSet();
    TIndexDefs* defs = ds->IndexDefs();
    defs->Add("byName", "name", {});
    defs->Add("byNameD", "name", {ixDescending});
    defs->Add("byQtyName", "qty;name", {});
    defs->Add("byNameCi", "name", {ixCaseInsensitive});

    struct Case {
        const char* index;
        std::vector<int> ids;
    };
    for (const Case& c :
         {Case{"byName", {5, 2, 4, 3, 1}},   // "Banana" sorts before lower case; apples keep 2, 4
          Case{"byNameD", {1, 3, 2, 4, 5}},  // equal keys keep their own order
          Case{"byQtyName", {3, 5, 2, 1, 4}}, Case{"byNameCi", {2, 4, 5, 3, 1}}, Case{"", {1, 2, 3, 4, 5}}}) {
        ds->SetIndexName(c.index);
        EXPECT_EQ(ds->IndexName(), c.index);
        EXPECT_EQ(Ids(*ds), c.ids) << "index " << c.index;
        EXPECT_EQ(ds->RecNo(), 1);
    }
    ds->SetIndexFieldNames("qty;id");
    EXPECT_EQ(ds->IndexName(), "");
    EXPECT_EQ(Ids(*ds), (std::vector<int>{3, 2, 5, 1, 4}));

    ds->SetIndexName("byName");
    EXPECT_EQ(MessageOf([&] { ds->SetIndexName("missing"); }), "Index 'missing' not found");
    EXPECT_EQ(ds->IndexName(), "byName");  // unchanged
    EXPECT_THAT(MessageOf([&] { defs->Add("BYNAME", "id", {}); }), HasSubstr("already exists"));
    defs->Add("bad", "nosuch", {});
    EXPECT_EQ(MessageOf([&] { ds->SetIndexName("bad"); }), "Field 'nosuch' not found");
}

TEST(DataSetBookmarks, NameARowAcrossReorderingUntilItGoes) {
    auto ds = SampleClientDataSet();
    ds->IndexDefs()->Add("byName", "name", {});
    ds->SetRecNo(4);
    TBookmark fourth = ds->GetBookmark();
    ds->SetRecNo(1);
    TBookmark first = ds->GetBookmark();
    EXPECT_EQ(ds->CompareBookmarks(first, fourth), -1);

    ds->SetIndexName("byName");  // ids 5, 2, 4, 3, 1
    EXPECT_EQ(ds->CompareBookmarks(first, fourth), 1);
    EXPECT_EQ(ds->CompareBookmarks(first, first), 0);
    EXPECT_EQ(ds->CompareBookmarks(TBookmark(), first), -1);
    ds->GotoBookmark(fourth);
    EXPECT_EQ(Id(*ds), 4);
    EXPECT_EQ(ds->RecNo(), 3);

    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(fourth));
    EXPECT_EQ(MessageOf([&] { ds->GotoBookmark(fourth); }), "Record not found");
    ds->FreeBookmark(first);
    EXPECT_FALSE(first.Assigned());
}

TEST(DataSetBookmarks, DoNotSurviveClosing) {
    auto ds = SampleClientDataSet();
    TBookmark b = ds->GetBookmark();
    ds->Refresh();
    EXPECT_FALSE(ds->BookmarkValid(b));
}

TEST(DataSetLocate, MatchesTheFieldsTextExactly) {
    auto ds = SampleClientDataSet();
    ds->IndexDefs()->Add("byIdD", "id", {ixDescending});
    ds->SetIndexName("byIdD");

    EXPECT_TRUE(ds->Locate("name", Variant("apple")));
    EXPECT_EQ(Id(*ds), 4);  // the first in the current order
    EXPECT_TRUE(ds->Locate("name;qty", std::vector<Variant>{"apple", "3"}));
    EXPECT_EQ(Id(*ds), 2);
    EXPECT_TRUE(ds->Locate("id", Variant(3)));  // an integer key compares as text
    EXPECT_EQ(Id(*ds), 3);

    for (const auto& values : std::vector<std::vector<Variant>>{{"Apple", "3"},       // case counts
                                                                {"apple"},            // too few values
                                                                {"apple", "3", "x"},  // too many
                                                                {"apple", "3.0"}}) {  // not the text
        EXPECT_FALSE(ds->Locate("name;qty", values));
        EXPECT_EQ(Id(*ds), 3);  // stays put
    }
    EXPECT_EQ(MessageOf([&] { ds->Locate("nosuch", Variant("1")); }), "Field 'nosuch' not found");
}

TEST(DataSetEditing, PostKeepsAndCancelDropsTheEdit) {
    auto ds = SampleClientDataSet();
    ds->SetRecNo(2);
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    ds->FieldByName("name")->SetAsString("quince");
    EXPECT_TRUE(ds->Modified());
    ds->Cancel();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "apple");

    ds->Edit();
    ds->FieldByName("name")->SetAsString("quince");
    ds->Next();  // moving posts the pending edit
    EXPECT_EQ(ds->State(), dsBrowse);
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "quince");

    ds->Edit();
    ds->First();  // nothing assigned: cancelled, not posted
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_THAT(MessageOf([&] { ds->Post(); }), HasSubstr("not in edit or insert mode"));
}

TEST(DataSetEditing, InsertAppendAndDelete) {
    auto ds = SampleClientDataSet();
    ds->SetRecNo(2);
    ds->Insert();
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_TRUE(ds->FieldByName("id")->IsNull());
    ds->FieldByName("id")->SetAsInteger(10);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 2);
    ds->Append();
    ds->FieldByName("id")->SetAsInteger(11);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 7);
    EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 10, 2, 3, 4, 5, 11}));

    ds->Insert();
    ds->Delete();  // deleting an insert cancels it
    EXPECT_EQ(ds->RecordCount(), 7);
    ds->Last();
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 6);
    EXPECT_EQ(Id(*ds), 5);  // the new last record

    TClientDataSet empty(nullptr);
    empty.FieldDefs()->Add("id", ftInteger);
    empty.CreateDataSet();
    empty.Edit();  // an empty data set inserts
    EXPECT_EQ(empty.State(), dsInsert);
}

TEST(DataSetEditing, CalculatedFieldsComeFromOnCalcFields) {
    TClientDataSet ds(nullptr);
    ds.FieldDefs()->Add("qty", ftInteger);
    ds.FieldDefs()->Add("price", ftFloat);
    ds.AddCalculatedField("total", ftFloat);
    int calls = 0;
    ds.OnCalcFields = [&](TDataSet& d) {
        ++calls;
        d.FieldByName("total")->SetAsFloat(d.FieldByName("qty")->AsFloat() *
                                           d.FieldByName("price")->AsFloat());
    };
    ds.CreateDataSet();
    for (auto [q, p] : {std::pair{2, 1.5}, std::pair{3, 2.0}}) {
        ds.Append();
        ds.FieldByName("qty")->SetAsInteger(q);
        ds.FieldByName("price")->SetAsFloat(p);
        ds.Post();
    }
    ds.First();
    TField* total = ds.FieldByName("total");
    EXPECT_EQ(total->FieldKind(), fkCalculated);
    EXPECT_DOUBLE_EQ(total->AsFloat(), 3.0);
    EXPECT_DOUBLE_EQ(total->AsFloat(), 3.0);
    EXPECT_EQ(calls, 1);  // once per record
    ds.Next();
    EXPECT_DOUBLE_EQ(total->AsFloat(), 6.0);
    ds.Edit();
    ds.FieldByName("qty")->SetAsInteger(10);
    EXPECT_DOUBLE_EQ(total->AsFloat(), 20.0);
    EXPECT_THAT(MessageOf([&] { total->SetAsFloat(1); }), HasSubstr("calculated"));
    ds.Cancel();
    EXPECT_THAT(MessageOf([&] {
                    ds.IndexDefs()->Add("t", "total", {});
                    ds.SetIndexName("t");
                }),
                HasSubstr("calculated"));
}

// ---------------------------------------------------------------------------------------------------
// Notifications

struct Linked {
    std::unique_ptr<TClientDataSet> ds = SampleClientDataSet();
    TDataSource source{nullptr};
    RecordingLink link;
    Linked() {
        source.SetDataSet(ds.get());
        link.SetDataSource(&source);
        link.Take();
    }
};

TEST(DataSetNotifications, EachOperationTellsTheLinks) {
    Linked l;
    auto& ds = *l.ds;
    ds.IndexDefs()->Add("byName", "name", {});
    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> events;
    };
    const std::vector<Step> steps = {
        {"Next", [&] { ds.Next(); }, {"scrolled 1"}},
        {"MoveBy", [&] { ds.MoveBy(-5); }, {"scrolled -1"}},
        {"Prior at the start", [&] { ds.Prior(); }, {}},
        {"Last", [&] { ds.Last(); }, {"changed"}},
        {"First", [&] { ds.First(); }, {"changed"}},
        {"Locate", [&] { ds.Locate("id", Variant(3)); }, {"changed"}},
        {"failed Locate", [&] { ds.Locate("id", Variant(99)); }, {}},
        {"new order", [&] { ds.SetIndexName("byName"); }, {"changed"}},
        {"Edit", [&] { ds.Edit(); }, {"editing", "record"}},
        {"assign", [&] { ds.FieldByName("note")->SetAsString("n"); }, {"record note"}},
        {"Post", [&] { ds.Post(); }, {"browsing", "changed"}},
        {"Refresh", [&] { ds.Refresh(); }, {"changed"}},
        {"Close", [&] { ds.Close(); }, {"inactive"}},
        {"Open", [&] { ds.Open(); }, {"active"}},  // opening alone tells no change of records
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(l.link.Take(), step.events) << step.what;
    }
}

TEST(DataSetNotifications, NothingWhileDisabledThenOneChange) {
    Linked l;
    auto& ds = *l.ds;
    ds.DisableControls();
    ds.DisableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.Next();
    ds.Last();
    ds.Edit();
    ds.FieldByName("note")->SetAsString("n");
    ds.Post();
    ds.EnableControls();  // inner bracket
    EXPECT_THAT(l.link.Events, IsEmpty());
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_THAT(l.link.Take(), ElementsAre("changed"));
}

TEST(DataSetNotifications, ClosingWhileDisabledIsToldAtTheEnd) {
    Linked l;
    auto& ds = *l.ds;
    ds.DisableControls();
    ds.Close();
    EXPECT_TRUE(l.link.Active());  // not told yet
    ds.EnableControls();
    EXPECT_THAT(l.link.Take(), ElementsAre("inactive"));
    EXPECT_FALSE(l.link.Active());
}

TEST(DataSetNotifications, DisabledSourceAndReadOnlyLink) {
    Linked l;
    l.source.SetEnabled(false);
    EXPECT_THAT(l.link.Take(), ElementsAre("inactive"));
    l.ds->Next();
    EXPECT_THAT(l.link.Events, IsEmpty());
    l.source.SetEnabled(true);
    EXPECT_THAT(l.link.Take(), ElementsAre("active"));

    l.link.SetReadOnly(true);
    EXPECT_FALSE(l.link.Edit());
    EXPECT_EQ(l.ds->State(), dsBrowse);
    l.link.SetReadOnly(false);
    EXPECT_TRUE(l.link.Edit());
    EXPECT_EQ(l.ds->State(), dsEdit);
    l.source.SetAutoEdit(false);
    l.ds->Cancel();
    EXPECT_FALSE(l.link.Edit());
}

TEST(DataSetNotifications, FieldDataLinkFollowsItsField) {
    Linked l;
    TFieldDataLink link;
    int changes = 0, updates = 0;
    link.OnDataChange = [&] { ++changes; };
    link.OnUpdateData = [&] {
        ++updates;
        link.Field()->SetAsString("typed");
    };
    link.SetFieldName("note");
    EXPECT_EQ(link.Field(), nullptr);  // no source yet
    link.SetDataSource(&l.source);
    ASSERT_NE(link.Field(), nullptr);
    EXPECT_EQ(link.Field()->FieldName(), "note");
    EXPECT_TRUE(link.CanModify());

    l.ds->Next();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(link.Edit());
    changes = 0;
    l.ds->FieldByName("name")->SetAsString("other");  // another field: not ours
    EXPECT_EQ(changes, 0);
    link.SetModified(true);
    l.ds->Post();  // asks the link for its pending value first
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(link.Modified());
    EXPECT_EQ(l.ds->FieldByName("note")->AsString(), "typed");

    l.ds->Close();
    EXPECT_EQ(link.Field(), nullptr);
    l.ds->Open();
    link.SetFieldName("nosuch");
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_FALSE(link.CanModify());
}

TEST(DataSetNotifications, FreeingClearsReferences) {
    auto ds = SampleClientDataSet();
    auto* source = new TDataSource(nullptr);
    RecordingLink link;
    source->SetDataSet(ds.get());
    link.SetDataSource(source);
    link.Take();
    ds.reset();
    EXPECT_EQ(source->DataSet(), nullptr);
    EXPECT_THAT(link.Take(), ElementsAre("inactive"));
    delete source;
    EXPECT_EQ(link.DataSource(), nullptr);

    TDataLink fixed;
    fixed.SetDataSourceFixed(true);
    TDataSource other(nullptr);
    EXPECT_THAT(MessageOf([&] { fixed.SetDataSource(&other); }), HasSubstr("fixed"));
}

// A column's cache is kept once, whichever of many threads offers one first; every thread gets
// the one kept, the others' go at once and the kept one goes with the rows.
TEST(SnapshotColumnCaches, ManyThreadsKeepOneAndTheRowsFreeIt) {
    static std::atomic<int> live{0};
    struct TCounted final : SnapshotColumnCache {
        TCounted() { ++live; }
        ~TCounted() override { --live; }
    };
    auto rows =
        std::make_shared<Snapshot>(std::vector<ColumnInfo>{{"a", ftInteger, 0, ""}, {"b", ftString, 0, ""}},
                                   std::vector<Variant>{Variant(1LL), Variant(std::string("x"))});
    EXPECT_EQ(rows->RowOf(rows->Row(0)), 0);
    EXPECT_EQ(rows->RowOf(rows->Row(0) + 1), -1);  // inside a row
    const Variant elsewhere[2];
    EXPECT_EQ(rows->RowOf(elsewhere), -1);
    std::vector<const SnapshotColumnCache*> kept(8);
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kept.size(); ++i)
            threads.emplace_back(
                [&, i] { kept[i] = rows->KeepColumnCache(1, std::make_unique<TCounted>()); });
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(live.load(), 1);
    EXPECT_EQ(rows->ColumnCache(1), kept[0]);
    for (const SnapshotColumnCache* cache : kept) EXPECT_EQ(cache, kept[0]);
    EXPECT_EQ(rows->ColumnCache(0), nullptr);
    rows.reset();
    EXPECT_EQ(live.load(), 0);
}

}  // namespace
