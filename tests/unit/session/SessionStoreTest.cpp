// Sessions kept beyond the process: the snapshot frame, the file store, and a manager that writes
// its sessions there and restores them after a restart (a second manager on the same folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "SessionTestSupport.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/session/VIRN_SessionKeeper.h"
#include "framework/session/VIRN_SessionStore.h"
#include "framework/session/VIRN_Snapshot.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ModuleDescription.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Key for the frame tests and SampleRecord. A 32-character string of 't' plays the key of another
// store. Sessions made through StoredSessionsTest use the secret.key file in their store folder
// instead.
const std::string Secret(32, 's');

// The second upload has a space in its path and a zero among its numbers, so an encoding that
// splits on blanks or drops zeros would fail the round trip.
TVIRN_SnapshotRecord SampleRecord() {
    TVIRN_SnapshotRecord r;
    // An ID packs the site number above bit 24 and the session's own number in the low 24 bits: (3
    // << 24) | 77 is 50331725, and >> 24 and & 0xFFFFFF give 3 and 77 back.
    r.ID = (3 << 24) | 77;
    r.KeyHash = SessionKeyHash(Secret, "0123456789abcdef0123456789abcdef");
    r.UserName = "ann";
    r.Kind = skGuest;
    r.Authenticated = true;
    r.CreatedMs = 1700000000123;
    r.LastAccessMs = 1700000099456;
    r.TimeOutLength = 900;
    r.HitCount = 12;
    r.WriterPid = 4242;
    r.Uploads = {{"/up/VIRN_20070302_140509_a.txt", 5, 2049, 77},
                 {"/up/VIRN_20070302_140509_b b.txt", 0, 7, 1}};
    return r;
}

// Deletes what an earlier run left but does not create the folder; opening the store does that,
// which lets a test check the mode it gets. The process id keeps test runs in parallel apart.
// Calling it twice with one name in one process empties the folder the first call returned.
fs::path FreshFolder(const std::string& name) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("virn-store-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// Waits (bounded) until done() holds.
template <class Done>
bool Eventually(Done done) {
    // At most 100 looks with 50 ms between them, about 5 seconds of real time; moving a TTestClock
    // does not shorten it. done() runs many times, so it must be free of side effects.
    for (int i = 0; i < 100; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // The loop ends on a sleep, so one last look catches a change made during it.
    return done();
}

TEST(SnapshotFrame, RoundTripKeepsEveryField) {
    const TVIRN_SnapshotRecord r = SampleRecord();
    // The length is explicit because the text holds a zero byte: 4 + 1 + 5 + 1 = 11 bytes. Built
    // from the literal alone, the string would stop after "page" and the test would miss binary
    // page state.
    const std::string page("page\0state\xff", 11);
    TVIRN_SnapshotContent read;
    std::string why;
    // Secret and module name must agree on both sides, while the build name is only carried along
    // and handed back in read.Build.
    ASSERT_TRUE(
        DecodeSnapshot(Secret, "quillet", EncodeSnapshot(Secret, "quillet", "build-7", r, page), read, why))
        << why;
    EXPECT_EQ(read.Build, "build-7");
    EXPECT_EQ(read.PageState, page);
    const TVIRN_SnapshotRecord& b = read.Record;
    EXPECT_EQ(b.ID, r.ID);
    EXPECT_EQ(b.KeyHash, r.KeyHash);
    EXPECT_EQ(b.UserName, r.UserName);
    EXPECT_EQ(b.Kind, r.Kind);
    EXPECT_EQ(b.Authenticated, r.Authenticated);
    EXPECT_EQ(b.CreatedMs, r.CreatedMs);
    EXPECT_EQ(b.LastAccessMs, r.LastAccessMs);
    EXPECT_EQ(b.TimeOutLength, r.TimeOutLength);
    EXPECT_EQ(b.HitCount, r.HitCount);
    EXPECT_EQ(b.WriterPid, r.WriterPid);
    // Fatal on purpose: the loop below indexes both lists by the length of r.Uploads, and a
    // shorter decoded list would be read past its end.
    ASSERT_EQ(b.Uploads.size(), r.Uploads.size());
    for (std::size_t i = 0; i < r.Uploads.size(); ++i) {
        EXPECT_EQ(b.Uploads[i].Path, r.Uploads[i].Path);
        EXPECT_EQ(b.Uploads[i].Size, r.Uploads[i].Size);
        EXPECT_EQ(b.Uploads[i].Device, r.Uploads[i].Device);
        EXPECT_EQ(b.Uploads[i].Inode, r.Uploads[i].Inode);
    }
}

TEST(SnapshotFrame, KeyHashIsKeyedAndNeverTheKey) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string hash = SessionKeyHash(Secret, key);
    EXPECT_EQ(hash.size(), 32u);
    // Equal input must give an equal hash, or a stored session could not be matched with the key a
    // browser brings after a restart. The next two checks change the secret alone, then only the
    // first digit of the key.
    EXPECT_EQ(hash, SessionKeyHash(Secret, key));
    EXPECT_NE(hash, SessionKeyHash(std::string(32, 't'), key));
    EXPECT_NE(hash, SessionKeyHash(Secret, "1123456789abcdef0123456789abcdef"));
    TVIRN_SnapshotRecord r = SampleRecord();
    r.KeyHash = hash;
    // Searches the whole encoded frame, so the key may not slip in through another field either.
    EXPECT_EQ(EncodeSnapshot(Secret, "quillet", "b", r, "").find(key), std::string::npos);
}

TEST(SnapshotFrame, DamagedTruncatedOrForeignIsRefused) {
    const std::string good = EncodeSnapshot(Secret, "quillet", "b", SampleRecord(), "state");
    TVIRN_SnapshotContent read;
    std::string why;
    // Tries each position twice: with one bit of that byte flipped, and with the frame cut just
    // before it, from the empty frame up to one byte short. XOR with 0x20 changes any byte value,
    // so damaged always differs from good.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string damaged = good;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
        EXPECT_FALSE(DecodeSnapshot(Secret, "quillet", damaged, read, why)) << "byte " << i;
        EXPECT_FALSE(DecodeSnapshot(Secret, "quillet", good.substr(0, i), read, why)) << "cut at " << i;
    }
    // Undamaged frames read under the wrong conditions; module and secret are what the reader
    // expects, not necessarily what the frame was made with.
    struct Case {
        const char* what;
        std::string bytes;
        std::string module;
        std::string secret;
    };
    for (const Case& c :
         {Case{"appended", good + "x", "quillet", Secret}, Case{"another module", good, "vornek", Secret},
          Case{"another store", good, "quillet", std::string(32, 't')},
          Case{"another module's snapshot", EncodeSnapshot(Secret, "vornek", "b", SampleRecord(), "state"),
               "quillet", Secret}}) {
        // The loop above has left a reason in why; without clearing it, the check that each
        // refusal explains itself would pass on old text.
        why.clear();
        EXPECT_FALSE(DecodeSnapshot(c.secret, c.module, c.bytes, read, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(FileStore, FolderThatOthersMayWriteIsRefusedWithItsPath) {
    const fs::path dir = FreshFolder("modes");
    {
        // The folder does not exist yet, so this also shows that opening creates it, open to its
        // owner alone.
        auto store = OpenSessionStore("file:" + dir.string(), "quillet", 0);
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
        // Each entry is a session number, its bytes and its expiry in Unix seconds. The expiry
        // ends up as the file's modification time, which the stat check further down reads back.
        store->Write({{5, "bytes", 2000000000}});
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << entry.path();
        EXPECT_EQ(store->Read(5).value_or(""), "bytes");
        // A number without a file reads as no value, which differs from an empty one: a number
        // that is taken but not yet written reads as "".
        EXPECT_FALSE(store->Read(6).has_value());
        // Replaced by a shorter and a longer snapshot in turn, then removed; files are recycled,
        // so a reused one must never show what it held before.
        store->Write({{5, "bytes!!", 2000000000}, {6, "six", 2000000000}});
        // Session 5 goes from 5 bytes to 7 and then to 1. Reading exactly "b" shows that no tail
        // of the longer content survives.
        store->Write({{5, "b", 2000000000}});
        EXPECT_EQ(store->Read(5).value_or(""), "b");
        store->Remove(6);
        EXPECT_FALSE(store->Read(6).has_value());
        store->Write({{6, "back", 2000000000}, {7, "seven", 2000000000}});
        EXPECT_EQ(store->Read(6).value_or(""), "back");
        EXPECT_EQ(store->Read(7).value_or(""), "seven");
        struct stat st;
        // Snapshot files are named module, dash, full session number, then ".snap".
        ASSERT_EQ(::stat((dir / "quillet-7.snap").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 2000000000);  // when it expires, for the sweep
    }
    // 0777 opens the folder to everybody, 0720 gives write to the group alone and 0702 to others
    // alone, so a check that looks at only one of the two write bits fails here.
    for (mode_t mode : {0777, 0720, 0702}) {
        ::chmod(dir.c_str(), mode);
        try {
            OpenSessionStore("file:" + dir.string(), "quillet", 0);
            ADD_FAILURE() << "mode " << std::oct << mode << " was accepted";
        } catch (const Exception& e) {
            // The message must name the folder, so that whoever starts the program knows which
            // mode to change.
            EXPECT_NE(e.Message().find(dir.string()), std::string::npos) << e.Message();
        }
    }
    ::chmod(dir.c_str(), 0755);
    // With 0755 others may list the folder but not write to it, and that is accepted: the rule
    // concerns write access only.
    EXPECT_NO_THROW(OpenSessionStore("file:" + dir.string(), "quillet", 0));
    EXPECT_THROW(OpenSessionStore("nosuch:" + dir.string(), "quillet", 0), Exception);
    EXPECT_EQ(OpenSessionStore("", "quillet", 0), nullptr);
}

TEST(FileStore, NumbersContinuePastStoredOnesAndNeverRepeatBetweenProcesses) {
    const fs::path dir = FreshFolder("numbers");
    // The last argument is the site number, which the store matches with the part of a session
    // number above bit 24.
    auto first = OpenSessionStore("file:" + dir.string(), "quillet", 2);
    first->Write({{(2 << 24) | 5, "a", 2000000000},
                  {(2 << 24) | 900, "b", 2000000000},
                  {(3 << 24) | 5000, "c", 2000000000}});
    // Another site's numbers do not count; this site's go on after 900.
    const std::uint32_t block = first->ReserveNumbers(10);
    // Site 2 holds 5 and 900, so its block of ten is 901 to 910; site 3's 5000 is ignored. The
    // result lacks the site part, which the caller adds.
    EXPECT_EQ(block, 901u);
    auto second = OpenSessionStore("file:" + dir.string(), "quillet", 2);
    // The two stores share one counter through the folder: second gets 911 to 920, and first then
    // goes on at 921 rather than after its own block.
    EXPECT_EQ(second->ReserveNumbers(10), 911u);
    EXPECT_EQ(first->ReserveNumbers(10), 921u);
    // Take succeeds only for a number that has no file. 900 has a snapshot; 901 is free for
    // second, and from then on is refused to first as well.
    EXPECT_FALSE(second->Take((2 << 24) | 900, 2000000000));
    EXPECT_TRUE(second->Take((2 << 24) | 901, 2000000000));
    EXPECT_FALSE(first->Take((2 << 24) | 901, 2000000000));
    EXPECT_EQ(first->Read((2 << 24) | 901).value_or("none"), "");  // taken, nothing written yet
    // A block's numbers that Take would refuse: a snapshot's and a taken one.
    EXPECT_EQ(first->Held((2 << 24) | 899, 4), (std::vector<std::int32_t>{(2 << 24) | 900, (2 << 24) | 901}));
    // One process holds the site's sessions at a time.
    EXPECT_TRUE(first->Claim());
    EXPECT_FALSE(second->Claim());
    // Destroying a store gives up its claim, which is what lets a successor take over the
    // sessions.
    first.reset();
    EXPECT_TRUE(second->Claim());
}

// Two managers on one store folder, one after the other: a restart.
class StoredSessionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // The store text must be set before OpenSessionStore, which takes no argument. Destroying the
    // returned site is the graceful stop. To restart, call reset() before assigning a new Start():
    // the assignment alone would build the new site while the old one still lives and holds the
    // claim.
    std::unique_ptr<TTestSite> Start(int idleToStore = 0) {
        auto site = std::make_unique<TTestSite>();
        site->mgr->SetSessionStore("file:" + folder.string());
        site->mgr->SetIdleToStore(idleToStore);
        site->mgr->OpenSessionStore();
        return site;
    }
    // The identifier text of the session that answered: "<p>Main ID ...".
    static std::string IdOf(const TAnswer& answer) {
        // The marker is 8 characters long, so the identifier runs from at + 8 to the next space:
        // "<p>Main 4 ..." gives "4". An answer without the marker, such as an error page, gives an
        // empty string.
        const std::size_t at = answer.body.find("<p>Main ");
        if (at == std::string::npos) return {};
        return answer.body.substr(at + 8, answer.body.find(' ', at + 8) - at - 8);
    }
    fs::path SnapshotOf(const std::string& id) const {
        // The manager names its snapshots after the running program without path or extension, so
        // the name is worked out here rather than fixed.
        return folder / (ChangeFileExt(ExtractFileName(::ModuleFileName()), "") + "-" + id + ".snap");
    }

    // Moves session time without waiting for it; the manager's background work still runs in real
    // time, which is why tests combine this clock with Eventually.
    TTestClock clock;
    fs::path folder;
};

TEST_F(StoredSessionsTest, RestartBringsTheSessionBackWithItsRecord) {
    auto site = Start();
    const TAnswer first = site->Serve({});
    const std::string id = IdOf(first);
    ASSERT_FALSE(id.empty()) << first.body;
    site->Serve({.id = id + ":Main", .key = first.key});
    const TVIRN_Session* before = site->mgr->FindSession(StrToInt(id) >> 24, StrToInt(id) & 0xFFFFFF);
    ASSERT_NE(before, nullptr);
    // Copied out now, because the session that before points to is gone once the site is reset.
    const TDateTime created = before->Created();
    site.reset();  // the graceful stop writes every session
    ASSERT_TRUE(fs::exists(SnapshotOf(id)));

    site = Start();
    clock.AdvanceSeconds(30);
    const TAnswer again = site->Serve({.id = id + ":Main", .key = first.key});
    EXPECT_EQ(IdOf(again), id) << again.body;
    const TVIRN_Session* after = site->mgr->FindSession(StrToInt(id) >> 24, StrToInt(id) & 0xFFFFFF);
    ASSERT_NE(after, nullptr);
    // Two requests before the restart and one after it: the count goes on from the stored record.
    EXPECT_EQ(after->HitCount(), 3);
    // A TDateTime counts days, so 1e-8 is just under a millisecond, which leaves room for the
    // record keeping whole milliseconds.
    EXPECT_NEAR(after->Created(), created, 1e-8);
    EXPECT_EQ(after->SessionKey(), first.key);
    // A new visitor gets a number of its own, past the restored one.
    const std::string next = IdOf(site->Serve({}));
    EXPECT_GT(StrToInt(next) & 0xFFFFFF, StrToInt(id) & 0xFFFFFF);
}

// Numbers that have gone round (the number file starts again at 1) skip those the store still
// holds, and the stored sessions of those numbers come back untouched.
TEST_F(StoredSessionsTest, NumbersThatWentRoundSkipThoseTheStoreHolds) {
    auto site = Start();
    std::vector<TAnswer> stored;
    for (int i = 0; i < 3; ++i) stored.push_back(site->Serve({}));
    site.reset();
    const fs::path numbers = folder / (ChangeFileExt(ExtractFileName(::ModuleFileName()), "") + "-0.seq");
    // Checked before the overwrite because ofstream would create a missing file, and a wrong name
    // would then go unnoticed.
    ASSERT_TRUE(fs::exists(numbers));
    // The temporary stream is flushed and closed at the end of this statement, so the next manager
    // reads a complete file.
    std::ofstream(numbers, std::ios::trunc) << "1\n";

    site = Start();
    // The three visitors above hold 1, 2 and 3. Counting from 1 again, the manager must pass over
    // all of them and give 4.
    EXPECT_EQ(IdOf(site->Serve({})), "4");
    for (const TAnswer& answer : stored)
        EXPECT_EQ(IdOf(site->Serve({.id = IdOf(answer) + ":Main", .key = answer.key})), IdOf(answer));
}

TEST_F(StoredSessionsTest, AnotherSessionsKeyRestoresNothing) {
    auto site = Start();
    const TAnswer a = site->Serve({});
    const TAnswer b = site->Serve({});
    site.reset();
    site = Start();
    for (const std::string& key : {b.key, std::string(), std::string(32, '0')}) {
        const TAnswer planted = site->Serve({.id = IdOf(a) + ":Main", .key = key});
        EXPECT_NE(planted.body.find("Session ID not Found"), std::string::npos) << key;
    }
    // A refused request neither brings the session into memory nor opens a new one. The line below
    // shows that the snapshot survived the attempts and still answers to its own key.
    EXPECT_EQ(site->mgr->SessionCount(), 0);
    EXPECT_EQ(IdOf(site->Serve({.id = IdOf(a) + ":Main", .key = a.key})), IdOf(a));
}

TEST_F(StoredSessionsTest, TheKeyCookiesOfStoredSessionsStayWhenTheBrowserOpensAnother) {
    auto site = Start();
    const TAnswer a = site->Serve({});
    site.reset();
    site = Start();
    const std::string cookie = TVIRN_SessionMgr::SessionKeyCookieName(StrToInt(IdOf(a)));
    // The extra 9 makes a cookie name that belongs to no session, beside one whose session exists
    // only in the store at this moment.
    const std::vector<std::pair<std::string, std::string>> cookies{{cookie, a.key}, {cookie + "9", "ended"}};
    const TAnswer other = site->Serve({.cookies = cookies});
    EXPECT_FALSE(IdOf(other).empty());
    // Only the cookie that names no session, in memory or stored, is expired.
    EXPECT_EQ(other.expiredKeys, std::vector<std::string>{cookie + "9"});
    EXPECT_EQ(IdOf(site->Serve({.id = IdOf(a) + ":Main", .key = a.key})), IdOf(a));
}

TEST_F(StoredSessionsTest, ExpiryCountsFromTheLastRequestAcrossARestart) {
    auto site = Start();
    const TAnswer first = site->Serve({});
    const std::string id = IdOf(first);
    site.reset();
    // The time passes while no manager exists, so only the last access kept in the snapshot can
    // show that the session is too old.
    clock.AdvanceSeconds(601);
    site = Start();
    const TAnswer late = site->Serve({.id = id + ":Main", .key = first.key});
    EXPECT_NE(late.body.find("Session ID not Found"), std::string::npos);
    // The answer may come before the file is gone, hence the wait.
    EXPECT_TRUE(Eventually([&] { return !fs::exists(SnapshotOf(id)); }));
}

TEST_F(StoredSessionsTest, AnEndedSessionLeavesTheStore) {
    auto site = Start();
    site->onNewPage = [](TTestPage* page) {
        // first is true for the request that opens the session, so the session ends at its second
        // request.
        page->session->OnRequest = [](TVIRN_Session* s, bool first) {
            if (!first) s->EndSession();
        };
    };
    const TAnswer first = site->Serve({});
    const std::string id = IdOf(first);
    // A file alone is not enough, since a taken number already has an empty one; a size above zero
    // shows that the snapshot itself was written. Only then does its removal prove anything.
    ASSERT_TRUE(Eventually([&] { return fs::exists(SnapshotOf(id)) && fs::file_size(SnapshotOf(id)) > 0; }));
    site->Serve({.id = id + ":Main", .key = first.key});
    EXPECT_TRUE(Eventually([&] { return !fs::exists(SnapshotOf(id)); }));
    site.reset();
    // The stop writes changed sessions, and must not bring the ended one back.
    EXPECT_FALSE(fs::exists(SnapshotOf(id)));
}

// A round with many changed sessions is shared by several writer threads: every one is written.
TEST_F(StoredSessionsTest, ManySessionsChangedInOneRoundAreAllWritten) {
    auto site = Start();
    std::vector<std::string> ids;
    for (int i = 0; i < 1500; ++i) ids.push_back(IdOf(site->Serve({})));
    ASSERT_TRUE(Eventually([&] {
        // Each look goes over the whole list again and stops at the first session that is missing
        // or still empty.
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
            return fs::exists(SnapshotOf(id)) && fs::file_size(SnapshotOf(id)) > 0;
        });
    }));
}

TEST_F(StoredSessionsTest, AnIdleSessionIsStoredAwayAndComesBackAtItsNextRequest) {
    auto site = Start(5);
    const TAnswer first = site->Serve({});
    const std::string id = IdOf(first);
    // One second past the idle limit of 5 but well within the time-out, so the session leaves
    // memory without ending.
    clock.AdvanceSeconds(6);
    ASSERT_TRUE(Eventually([&] { return site->mgr->SessionCount() == 0; }));
    EXPECT_TRUE(fs::exists(SnapshotOf(id)));
    const TAnswer back = site->Serve({.id = id + ":Main", .key = first.key});
    EXPECT_EQ(IdOf(back), id) << back.body;
    EXPECT_EQ(site->mgr->SessionCount(), 1);
    // The garbage pass sweeps the store too: past the time-out, the stored-away session goes.
    clock.AdvanceSeconds(6);
    ASSERT_TRUE(Eventually([&] { return site->mgr->SessionCount() == 0; }));
    clock.AdvanceSeconds(700);
    // Called directly, so the file must be gone when it returns and no wait is needed.
    site->mgr->CollectGarbage();
    EXPECT_FALSE(fs::exists(SnapshotOf(id)));
}

// Stored away or written at a graceful stop, a session has not ended: its uploads stay on disk, and
// once restored they are its own again, counted against its limits, until it really ends.
TEST_F(StoredSessionsTest, AStoredSessionKeepsItsUploadsUntilItEnds) {
    const fs::path files = folder.string() + "-uploads";
    fs::remove_all(files);
    fs::create_directories(files);
    const auto stored = [&](const std::string& name) {
        const fs::path path = files / ("VIRN_20070302_140509_" + name);
        std::ofstream(path) << "data";
        return path.string();
    };
    // Three ways for a stored session to end: the garbage pass finds it in the store, its own late
    // request finds it expired, or it is restored first and expires in memory. Each must delete
    // the uploads too.
    enum TEnding { sweptFromTheStore, expiredAtItsNextRequest, expiredAfterItsRestore };
    for (const TEnding ending : {sweptFromTheStore, expiredAtItsNextRequest, expiredAfterItsRestore}) {
        const std::string what = "ending " + std::to_string(ending);
        auto site = Start(5);
        site->mgr->SetMaxSessionUploads(2);
        const TAnswer first = site->Serve({});
        const std::string id = IdOf(first);
        // Holds site by reference, so after the restart below it posts to the new manager with the
        // same session number and key.
        const auto post = [&](std::vector<std::string> uploads) {
            return site->Serve({.id = id + ":Main", .key = first.key, .uploads = std::move(uploads)});
        };
        const std::string a = stored(std::to_string(ending) + "a.txt");
        ASSERT_EQ(post({a}).status, 200);
        clock.AdvanceSeconds(6);
        ASSERT_TRUE(Eventually([&] { return site->mgr->SessionCount() == 0; })) << what;
        EXPECT_TRUE(fs::exists(a)) << what;
        // The restored file counts: two more would pass the limit, one does not.
        const std::string refused = stored(std::to_string(ending) + "refused.txt");
        // One restored file plus two new ones makes 3 against a limit of 2, so the request gets
        // 413 and its upload is deleted. Below, 1 + 1 just fits.
        EXPECT_EQ(post({refused, stored(std::to_string(ending) + "c.txt")}).status, 413) << what;
        EXPECT_FALSE(fs::exists(refused)) << what;
        const std::string b = stored(std::to_string(ending) + "b.txt");
        EXPECT_EQ(post({b}).status, 200) << what;
        site.reset();
        EXPECT_TRUE(fs::exists(a) && fs::exists(b)) << what;

        site = Start();
        // Only this ending loads the session before time runs out; in the other two it is still
        // nothing but a file when it expires.
        if (ending == expiredAfterItsRestore) {
            ASSERT_EQ(IdOf(post({})), id) << what;
            EXPECT_TRUE(fs::exists(a) && fs::exists(b)) << what;
        }
        clock.AdvanceSeconds(700);
        // No garbage pass here: the late request alone has to delete the uploads.
        if (ending == expiredAtItsNextRequest)
            EXPECT_NE(post({}).body.find("Session ID not Found"), std::string::npos) << what;
        else
            site->mgr->CollectGarbage();
        EXPECT_FALSE(fs::exists(a)) << what;
        EXPECT_FALSE(fs::exists(b)) << what;
        EXPECT_TRUE(Eventually([&] { return !fs::exists(SnapshotOf(id)); })) << what;
    }
    fs::remove_all(files);
}

// A graceful stop writes only what changed since the writer's last round; a session written
// before it stays as written, and stays stored with its uploads, not ended.
TEST_F(StoredSessionsTest, ASessionWrittenBeforeTheStopIsKeptAsItWasWritten) {
    const fs::path upload = folder.string() + "-VIRN_20070302_140509_kept.txt";
    std::ofstream(upload) << "data";
    auto site = Start();
    const TAnswer first = site->Serve({});
    const std::string id = IdOf(first);
    ASSERT_EQ(site->Serve({.id = id + ":Main", .key = first.key, .uploads = {upload.string()}}).status, 200);
    // Returns 0 while the snapshot is missing or empty. Otherwise the inode identifies the file,
    // and an unchanged one is taken as the sign that the snapshot was not written anew.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(SnapshotOf(id).c_str(), &st) == 0 && st.st_size > 0 ? st.st_ino : 0;
    };
    // Waits for the writer's round, so that the stop finds nothing changed in this session.
    ASSERT_TRUE(Eventually([&] { return inode() != 0; }));
    const ino_t written = inode();
    site.reset();
    EXPECT_EQ(inode(), written);
    EXPECT_TRUE(fs::exists(upload));

    site = Start();
    EXPECT_EQ(IdOf(site->Serve({.id = id + ":Main", .key = first.key})), id);
    EXPECT_TRUE(fs::exists(upload));
    fs::remove(upload);
}

// In dev mode an edited description shows in the next session built. Each session is written as it
// differs from a reference built from the same description, and its snapshot names that build: a
// session of the old layout restored into the new one takes nothing of the old layout along.
TEST_F(StoredSessionsTest, InDevModeASessionIsComparedWithAReferenceOfItsOwnLayout) {
    const std::string path = folder.string() + "-DevTitle.vdf";
    // Sets the modification time by hand, since two edits in quick succession could otherwise
    // carry the same time and the second go unseen. The stream is closed before utime runs, so a
    // late flush cannot move the time again.
    const auto edit = [&](const std::string& caption, std::int64_t modifiedAt) {
        std::ofstream(path) << "object Title: TVIRN_Label\n  Caption = '" << caption << "'\nend\n";
        const utimbuf times{static_cast<time_t>(modifiedAt), static_cast<time_t>(modifiedAt)};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    };
    static const char embedded[] = "object Title: TVIRN_Label\n  Caption = 'embedded'\nend\n";
    // The table copies the names; the bytes it keeps a view of.
    const TEmbeddedDescription entry{"StoreDevTitle", path.c_str(),
                                     reinterpret_cast<const unsigned char*>(embedded), sizeof embedded - 1,
                                     1};
    RegisterEmbeddedDescriptions(&entry, 1);
    const TModuleDescription& description = ModuleDescription("StoreDevTitle");
    const auto captionOf = [](const TVIRN_Session* session) {
        // The cast is to a reference, so a component of another type throws instead of yielding
        // null.
        return dynamic_cast<TVIRN_Label&>(*session->Owner()->FindComponent("Title")).Caption();
    };
    // Decodes a snapshot outside the manager, with the key from the store folder and the program's
    // name as module, to get at the build name in it.
    const auto buildOf = [&](const std::string& id) {
        std::ifstream in(SnapshotOf(id), std::ios::binary), key(folder / "secret.key", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}},
            secret{std::istreambuf_iterator<char>(key), {}};
        TVIRN_SnapshotContent content;
        std::string why;
        EXPECT_TRUE(DecodeSnapshot(secret, ChangeFileExt(ExtractFileName(::ModuleFileName()), ""), bytes,
                                   content, why))
            << why;
        return content.Build;
    };
    // A process-wide setting, which is why the end of the test turns it off again for the tests
    // that follow.
    SetDescriptionDevMode(true);
    edit("old", 1000);
    auto site = Start();
    const auto withTitle = [&](TTestPage* page) {
        auto* title = new TVIRN_Label(page);
        title->SetName("Title");
        description.ReadInto(title);
    };
    site->onNewPage = withTitle;
    const TAnswer a = site->Serve({});
    edit("new", 2000);
    const TAnswer b = site->Serve({});
    EXPECT_EQ(captionOf(site->created.back()), "new");
    site.reset();
    // Both sessions came from one running program, so the difference can only stem from the edited
    // description.
    EXPECT_NE(buildOf(IdOf(a)), buildOf(IdOf(b)));

    site = Start();
    // The hook belongs to the site object, so the new site needs it again before the request that
    // restores the session.
    site->onNewPage = withTitle;
    site->Serve({.id = IdOf(a) + ":Main", .key = a.key});
    const TVIRN_Session* restored =
        site->mgr->FindSession(StrToInt(IdOf(a)) >> 24, StrToInt(IdOf(a)) & 0xFFFFFF);
    ASSERT_NE(restored, nullptr);
    // Session a was built with "old". Its caption was no change against its own reference, so the
    // restored session shows the new description's text.
    EXPECT_EQ(captionOf(restored), "new");
    site.reset();
    SetDescriptionDevMode(false);
    fs::remove(path);
}

TEST_F(StoredSessionsTest, ADamagedSnapshotIsInertAndLoggedOnce) {
    auto site = Start();
    const TAnswer first = site->Serve({});
    const std::string id = IdOf(first);
    site.reset();
    const fs::path file = SnapshotOf(id);
    const auto size = fs::file_size(file);
    // Half a frame, as a write cut short would leave it; the log has to name the truncation as the
    // reason.
    fs::resize_file(file, size / 2);
    site = Start();
    ::testing::internal::CaptureStderr();
    site->Serve({.id = id + ":Main", .key = first.key});
    // A second request for the same snapshot must be refused again but add no further line about
    // it.
    site->Serve({.id = id + ":Main", .key = first.key});
    const std::string log = ::testing::internal::GetCapturedStderr();
    // One line about the snapshot (the error pages of the two requests are logged apart).
    std::size_t lines = 0;
    for (std::size_t at = log.find("Session snapshot"); at != std::string::npos;
         at = log.find("Session snapshot", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("refused: truncated"), std::string::npos) << log;
    EXPECT_EQ(site->mgr->SessionCount(), 0);
    // Other sessions are untouched.
    const TAnswer other = site->Serve({});
    EXPECT_FALSE(IdOf(other).empty());
}

TEST_F(StoredSessionsTest, AStoredSessionWaitsUntilTheHolderHandsItOver) {
    auto old = Start();
    const TAnswer first = old->Serve({});
    const std::string id = IdOf(first);
    // Starts while old is still running, as in a handover between two processes. It opens the same
    // folder but cannot claim the stored sessions yet.
    auto fresh = Start();
    EXPECT_FALSE(fresh->mgr->Keeper()->Claimed());
    // New visitors are served at once, with numbers the old process never gives.
    const std::string newcomer = IdOf(fresh->Serve({}));
    EXPECT_NE(newcomer, id);
    EXPECT_NE(newcomer, IdOf(old->Serve({})));
    // The request blocks until the claim is free, so it needs a thread of its own; launch::async
    // rules out a deferred call that would not start until get(). Being declared last, the future
    // is destroyed first and joins its thread while fresh, id and first still exist.
    auto waiting =
        std::async(std::launch::async, [&] { return fresh->Serve({.id = id + ":Main", .key = first.key}); });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    // Writes the old manager's sessions and gives up the claim, which releases the waiting
    // request.
    old.reset();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(IdOf(waiting.get()), id);
}

}  // namespace
