// The session store that several sites share in PostgreSQL, against the test cluster (skipped
// without one, failed under CI). Each test runs in a database of its own, made and dropped here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "SessionTestSupport.h"
#include "framework/session/VIRN_PgSessionStore.h"
#include "framework/session/VIRN_SessionKeeper.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_Snapshot.h"
#include "platform/db/Driver.h"
#include "platform/rtl/SysUtils.h"
#include "tests/unit/db/DbTestSupport.h"

using namespace std::chrono_literals;

namespace {

std::int32_t Id(int site, int number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(site) << 24 | number);
}
std::int64_t In(int seconds) {
    return static_cast<std::int64_t>(std::time(nullptr)) + seconds;
}

class PgSessionStore : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::optional<std::string> cs = PostgresForTest();
        if (!cs) return;
        admin_ = OpenDriverConnection(TConnectionString(*cs));
        database_ = "virn_store_" + std::to_string(::getpid());
        admin_->Execute("DROP DATABASE IF EXISTS " + database_, {}, "");
        admin_->Execute("CREATE DATABASE " + database_, {}, "");
        TConnectionString own(*cs);
        own.SetValue("Database", database_);
        own.SetValue("Provider", "");
        connection_ = own.Text();
    }
    void TearDown() override {
        if (!admin_) return;
        admin_->Execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)", {}, "");
    }

    std::unique_ptr<TVIRN_SessionStore> Open(int site, std::vector<std::string>* log = nullptr,
                                             const std::string& module = "quillet") {
        auto store =
            OpenSessionStore("postgresql:" + connection_, module, site, "/site" + std::to_string(site));
        if (log) store->SetLog([log](const std::string& line) { log->push_back(line); });
        EXPECT_TRUE(store->Claim());
        return store;
    }
    // A sealed snapshot of that session with that key, as the keeper writes them.
    std::string Snapshot(const TVIRN_SessionStore& store, std::int32_t id, const std::string& key) {
        TVIRN_SnapshotRecord record;
        record.ID = id;
        record.KeyHash = SessionKeyHash(store.Secret(), key);
        record.LastAccessMs = 1700000000000;
        record.TimeOutLength = 600;
        return EncodeSnapshot(store.Secret(), "quillet", "build", record, std::string("page\0state\xff", 11));
    }

    // A manager of the test's pages as that site of the store.
    std::unique_ptr<TTestSite> Site(int number) {
        auto site = std::make_unique<TTestSite>();
        site->mgr->SetSiteID(number);
        site->mgr->SetSitePrefix("/site" + std::to_string(number));
        site->mgr->SetSessionStore("postgresql:" + connection_);
        site->mgr->OpenSessionStore();
        return site;
    }
    // A store beside the managers' (their module is this test program), to look at their rows.
    std::unique_ptr<TVIRN_SessionStore> Probe() {
        return Open(9, nullptr, ChangeFileExt(ExtractFileName(::ModuleFileName()), ""));
    }
    // Runs statements on the test's database directly.
    void Execute(const std::string& sql) {
        OpenDriverConnection(TConnectionString(connection_ + ";Provider=PostgreSQL"))->Execute(sql, {}, "");
    }

    std::unique_ptr<DriverConnection> admin_;
    std::string database_, connection_;
};

// Whether the answer is that session's main page, served where it was asked.
bool Served(const TAnswer& answer, std::int32_t id) {
    return answer.location.empty() &&
           answer.body.find("<p>Main " + std::to_string(id) + " ") != std::string::npos;
}
// Waits up to five seconds for the condition.
template <typename F>
bool Eventually(F condition) {
    for (int i = 0; i < 100; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

TEST_F(PgSessionStore, MakesItsTablesOnceAndSharesOneSecret) {
    std::vector<std::string> first, second;
    auto one = Open(1, &first);
    auto two = Open(2, &second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("created the tables virn_sessions and virn_session_sites"), std::string::npos)
        << first[0];
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(one->Secret().size(), 32u);
    EXPECT_EQ(one->Secret(), two->Secret());
    // The password is masked wherever the store is named.
    EXPECT_EQ(one->Describe().find(TConnectionString(connection_).Value("Password") + ";"),
              std::string::npos);
    // A site number runs once: a second instance of site 1 is refused while the first beats.
    auto again = OpenSessionStore("postgresql:" + connection_, "quillet", 1, "/site1");
    EXPECT_FALSE(again->Claim());
    one.reset();  // stops in order: its site is free at once
    EXPECT_TRUE(again->Claim());
}

TEST_F(PgSessionStore, WritesABatchAndRefusesRowsAnotherSiteHolds) {
    auto one = Open(1);
    auto two = Open(2);
    std::vector<TVIRN_SessionStore::TWrite> batch;
    for (int n = 1; n <= 3; ++n)
        batch.push_back({Id(1, n), Snapshot(*one, Id(1, n), "key" + std::to_string(n)), In(600)});
    one->Write(batch);
    EXPECT_EQ(one->Read(Id(1, 2)), batch[1].Bytes);
    EXPECT_TRUE(one->TakenAway().empty());
    // Another site reads only the holder: the snapshot stays where it is.
    EXPECT_EQ(two->Read(Id(1, 2)), std::nullopt);
    const auto holder = two->Holder(Id(1, 2));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->Site, 1);
    EXPECT_TRUE(holder->Alive);
    EXPECT_EQ(holder->Prefix, "/site1");
    EXPECT_EQ(holder->KeyHash, SessionKeyHash(one->Secret(), "key2"));
    EXPECT_FALSE(two->TakeOver(Id(1, 2), *holder)) << "taken from a site that beats";

    // Site 1 is gone; site 2 takes one session over; site 1's next batch leaves that one alone.
    {
        auto db = OpenDriverConnection(TConnectionString(connection_ + ";Provider=PostgreSQL"));
        db->Execute("UPDATE virn_session_sites SET beat = now() - interval '1 hour' WHERE site = 1", {}, "");
        const auto gone = two->Holder(Id(1, 2));
        ASSERT_TRUE(gone);
        EXPECT_FALSE(gone->Alive);
        ASSERT_TRUE(two->TakeOver(Id(1, 2), *gone));
        EXPECT_EQ(two->Read(Id(1, 2)), batch[1].Bytes);
        for (auto& write : batch) write.Bytes += "x";
        one->Write(batch);
        EXPECT_EQ(one->TakenAway(), std::vector<std::int32_t>{Id(1, 2)});
        EXPECT_EQ(two->Read(Id(1, 2)), batch[1].Bytes.substr(0, batch[1].Bytes.size() - 1));
        EXPECT_EQ(one->Read(Id(1, 3)), batch[2].Bytes);
    }
}

// A batch is written by several statements of many rows each: every row lands, and of two
// snapshots of one session in a batch the later one stays.
TEST_F(PgSessionStore, ALargeBatchIsWrittenWholeAndTheLaterOfTwoSnapshotsStays) {
    auto one = Open(1);
    std::vector<TVIRN_SessionStore::TWrite> batch;
    for (int n = 1; n <= 250; ++n) batch.push_back({Id(1, n), Snapshot(*one, Id(1, n), "k"), In(600)});
    batch.push_back({Id(1, 7), Snapshot(*one, Id(1, 7), "later"), In(600)});
    one->Write(batch);
    EXPECT_TRUE(one->TakenAway().empty());
    for (int n : {1, 100, 101, 250}) EXPECT_EQ(one->Read(Id(1, n)), batch[n - 1].Bytes) << n;
    EXPECT_EQ(one->Read(Id(1, 7)), batch.back().Bytes);
}

TEST_F(PgSessionStore, OfTwoClaimersOneWinsAndTheOtherSeesTheWinner) {
    auto one = Open(1);
    one->Write({{Id(1, 7), Snapshot(*one, Id(1, 7), "k"), In(600)}});
    one.reset();
    for (int round = 0; round < 5; ++round) {
        // New sites each round: the last round's winner has stopped.
        const int a = 2 + 2 * round, b = 3 + 2 * round;
        auto two = Open(a);
        auto three = Open(b);
        const auto seen2 = two->Holder(Id(1, 7)), seen3 = three->Holder(Id(1, 7));
        ASSERT_TRUE(seen2 && seen3);
        EXPECT_FALSE(seen2->Alive);
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        auto claim2 = std::async(std::launch::async, [&] {
            start.wait();
            return two->TakeOver(Id(1, 7), *seen2);
        });
        auto claim3 = std::async(std::launch::async, [&] {
            start.wait();
            return three->TakeOver(Id(1, 7), *seen3);
        });
        go.set_value();
        const bool won2 = claim2.get(), won3 = claim3.get();
        EXPECT_NE(won2, won3);
        const auto after = three->Holder(Id(1, 7));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->Site, won2 ? a : b);
        EXPECT_TRUE(after->Alive);
        // A claim with what was read before the winner moved the row fails, whoever tries it.
        EXPECT_FALSE((won2 ? three : two)->TakeOver(Id(1, 7), *seen2));
        // Stopped in order, the winner leaves the session to the next round's claimers.
    }
}

TEST_F(PgSessionStore, ExpiredRowsAreSweptByTheirSiteOrByAnyWhenTheirSiteIsGone) {
    auto one = Open(1);
    auto two = Open(2);
    one->Write({{Id(1, 1), Snapshot(*one, Id(1, 1), "a"), In(-5)},
                {Id(1, 2), Snapshot(*one, Id(1, 2), "b"), In(600)}});
    two->Write({{Id(2, 1), Snapshot(*two, Id(2, 1), "c"), In(-5)}});
    const std::int64_t now = In(0);
    EXPECT_EQ(one->Expired(now), std::vector<std::int32_t>{Id(1, 1)});
    EXPECT_EQ(two->Expired(now), std::vector<std::int32_t>{Id(2, 1)});
    // A live site's rows stay, whoever asks to remove them.
    two->Remove(Id(1, 1));
    EXPECT_TRUE(one->Read(Id(1, 1)));
    EXPECT_FALSE(one->Holder(Id(1, 1))) << "an expired session has no holder";
    one.reset();
    std::vector<std::int32_t> expired = two->Expired(now);
    std::sort(expired.begin(), expired.end());
    EXPECT_EQ(expired, (std::vector<std::int32_t>{Id(1, 1), Id(2, 1)}));
    for (std::int32_t id : expired) two->Remove(id);
    EXPECT_TRUE(two->Expired(now).empty());
    EXPECT_TRUE(two->Holder(Id(1, 2))) << "the dead site's live session stays for a taker";
}

TEST_F(PgSessionStore, NumbersAreTakenOnceAndReservedPastTheStoredOnes) {
    auto one = Open(1);
    // Rows of site 3's numbers before site 3 ever ran (written by another site that took them).
    one->Write({{Id(3, 700), Snapshot(*one, Id(3, 700), "a"), In(600)}, {Id(2, 900), "x", In(600)}});
    // Each site reserves a block when it claims its number, so that it can number new sessions
    // while the database is away; later blocks follow it.
    auto three = Open(3);
    EXPECT_EQ(three->ReserveNumbers(1024), 701u) << "past the numbers of site 3 already stored";
    EXPECT_EQ(three->ReserveNumbers(100), 701u + 1024);
    EXPECT_EQ(three->ReserveNumbers(100), 701u + 1124);
    EXPECT_EQ(one->ReserveNumbers(100), 1u);
    EXPECT_TRUE(one->Take(Id(1, 601), In(600)));
    EXPECT_FALSE(one->Take(Id(1, 601), In(600)));
    EXPECT_EQ(one->Read(Id(1, 601)), std::string()) << "a taken number reads as an empty snapshot";
    EXPECT_FALSE(three->Take(Id(3, 700), In(600))) << "held by another site's row";
    // A number whose row expired is free again.
    one->Write({{Id(1, 602), "y", In(-5)}});
    // What a block holds is what Take would refuse: a taken number, another site's row; not an
    // expired row nor a number without one.
    EXPECT_EQ(one->Held(Id(1, 600), 4), std::vector<std::int32_t>{Id(1, 601)});
    EXPECT_EQ(three->Held(Id(3, 699), 3), std::vector<std::int32_t>{Id(3, 700)});
    EXPECT_TRUE(one->Take(Id(1, 602), In(600)));
}

// Three managers, sites 1 to 3, on one database: a session whose site is alive is sent there, one
// whose site stopped is taken over by the first site its visitor reaches, and the others, the old
// site among them, send the visitor on to the new holder.
TEST_F(PgSessionStore, ASessionIsSentToItsHolderOrTakenOverWhenTheHolderIsGone) {
    auto one = Site(1), two = Site(2), three = Site(3);
    const TAnswer first = one->Serve({});
    ASSERT_EQ(one->created.size(), 1u);
    const std::int32_t id = one->created[0]->SessionID();
    const std::string field = TTestSite::IdText(one->created[0]);
    const auto served = [&](const TAnswer& answer) { return Served(answer, id); };
    auto probe = Probe();
    ASSERT_TRUE(Eventually([&] { return probe->Holder(id).has_value(); }))
        << "written within a second of its answer";

    const TAnswer sent = two->Serve({.id = field, .key = first.key});
    EXPECT_EQ(sent.status, 302);
    EXPECT_EQ(sent.location, "/site1/test.so");
    ASSERT_NE(sent.keyCookie, nullptr);
    EXPECT_EQ(sent.key, first.key);
    EXPECT_EQ(sent.keyCookie->Path, "/site1/test.so") << "the key goes along for the holder's path";
    const TAnswer stranger = two->Serve({.id = field, .key = std::string(32, 'a')});
    EXPECT_TRUE(stranger.location.empty()) << "a wrong key learns nothing of the holder";
    EXPECT_FALSE(served(stranger));
    EXPECT_TRUE(served(one->Serve({.id = field, .key = first.key})));

    one.reset();  // stops in order: its heartbeat is cleared
    EXPECT_TRUE(served(two->Serve({.id = field, .key = first.key}))) << "taken over";
    EXPECT_EQ(three->Serve({.id = field, .key = first.key}).location, "/site2/test.so");
    one = Site(1);
    EXPECT_EQ(one->Serve({.id = field, .key = first.key}).location, "/site2/test.so")
        << "a returning site never serves a session another site took over";
    EXPECT_TRUE(served(two->Serve({.id = field, .key = first.key})));
    EXPECT_EQ(probe->Holder(id)->Site, 2);
}

// A site that stalls (its heartbeat held back) while another site takes one of its sessions over
// never serves that session from memory again: its visitor is sent to the new holder. Sessions
// nobody took are confirmed with the store and served, and after the lapse each is confirmed once
// more, as a take-over during the lapse may have gone unasked.
TEST_F(PgSessionStore, AStalledSiteSendsASessionTakenMeanwhileToItsNewHolder) {
    auto one = Site(1), two = Site(2);
    std::vector<std::int32_t> ids;
    std::vector<std::string> fields;  // kept: a session dropped from memory is freed
    std::vector<TAnswer> firsts;
    for (int n = 0; n < 3; ++n) {
        firsts.push_back(one->Serve({}));
        ids.push_back(one->created.back()->SessionID());
        fields.push_back(TTestSite::IdText(one->created.back()));
    }
    const auto visit = [&](TTestSite& site, int n) {
        return site.Serve({.id = fields[n], .key = firsts[n].key});
    };
    auto probe = Probe();
    ASSERT_TRUE(Eventually([&] { return probe->Holder(ids[2]).has_value(); }));
    const TVIRN_Heartbeat& beat = *one->mgr->Keeper()->Heartbeat();
    ASSERT_EQ(beat.Lapses(), 0u);
    ASSERT_TRUE(beat.Holds(0));

    HoldPgSessionStoreBeats(one->mgr->Keeper()->Store(), true);
    ASSERT_TRUE(Eventually([&] { return !probe->Holder(ids[0])->Alive; })) << "site 1 counts as gone";
    EXPECT_FALSE(beat.Holds(0)) << "site 1 knows it may have lost its sessions";
    EXPECT_TRUE(Served(visit(*two, 0), ids[0])) << "taken over by site 2";
    const TAnswer sent = visit(*one, 0);
    EXPECT_EQ(sent.status, 302);
    EXPECT_EQ(sent.location, "/site2/test.so");
    ASSERT_NE(sent.keyCookie, nullptr);
    EXPECT_EQ(sent.keyCookie->Path, "/site2/test.so");
    EXPECT_EQ(one->mgr->SessionCount(), 2) << "dropped from site 1's memory";
    EXPECT_TRUE(Served(visit(*one, 2), ids[2])) << "confirmed as still site 1's, and served";

    // A store that does not answer cannot confirm: the session is served from memory, as every
    // session is while the store is away, and confirmed once it answers.
    admin_->Execute("ALTER DATABASE " + database_ + " ALLOW_CONNECTIONS false", {}, "");
    admin_->Execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> "
        "pg_backend_pid()",
        {database_}, "");
    const TAnswer away = visit(*one, 2);
    admin_->Execute("ALTER DATABASE " + database_ + " ALLOW_CONNECTIONS true", {}, "");
    EXPECT_TRUE(Served(away, ids[2]));
    EXPECT_TRUE(Served(visit(*one, 2), ids[2])) << "served once the store answers again";

    // Session 1 moves during the lapse too, behind site 1's back; the beat comes back first.
    Execute("UPDATE virn_sessions SET site = 2, version = version + 1 WHERE id = " + std::to_string(ids[1]));
    HoldPgSessionStoreBeats(one->mgr->Keeper()->Store(), false);
    ASSERT_TRUE(Eventually([&] { return beat.Lapses() == 1; })) << "the lapse is counted";
    EXPECT_TRUE(beat.Holds(1));
    EXPECT_EQ(visit(*one, 1).location, "/site2/test.so") << "asked once after the lapse";
    EXPECT_TRUE(Served(visit(*two, 1), ids[1]));
    EXPECT_TRUE(Served(visit(*one, 2), ids[2]));
    // Confirmed since the lapse, a session is served from memory without asking the store: a row
    // moved by hand now goes unseen until site 1's next write finds it taken.
    Execute("UPDATE virn_sessions SET site = 2, version = version + 1 WHERE id = " + std::to_string(ids[2]));
    EXPECT_TRUE(Served(visit(*one, 2), ids[2]));
}

TEST(PgSessionStoreOpen, AnUnreachableStoreFailsInTimeAndHidesThePassword) {
    const std::string port = IntToStr(1);  // nothing listens on port 1
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
        OpenSessionStore("postgresql:Host=127.0.0.1;Port=" + port +
                             ";Database=virn;User ID=virn;Password=hunter2;Connect Timeout=1",
                         "quillet", 1, "/site1");
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_NE(message.find("postgresql:"), std::string::npos) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    EXPECT_EQ(MessageOf([] { OpenSessionStore("cloud:Password=hunter2", "quillet", 1); }).find("hunter2"),
              std::string::npos);
}

}  // namespace
