// Uploads belong to a live session: a request that names none keeps none of its files, a session's
// files go when it ends (unless a handler moved them away), and a per-session limit bounds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SessionTestSupport.h"

namespace fs = std::filesystem;

namespace {

class SessionUploads : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("virn-session-uploads-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stored upload of that name and size.
    std::string Stored(const std::string& name, size_t size = 4) {
        const fs::path path = dir_ / ("VIRN_20070302_140509_" + name);
        std::ofstream(path, std::ios::binary) << std::string(size, 'u');
        return path.string();
    }
    // A new visitor's session, its key in key.
    TVIRN_Session* NewSession(std::string& key) {
        const TAnswer first = site.Serve({});
        key = first.key;
        return site.created.back();
    }
    TAnswer Post(TVIRN_Session* session, const std::string& key, std::vector<std::string> uploads) {
        return site.Serve({.id = TTestSite::IdText(session), .key = key, .uploads = std::move(uploads)});
    }

    TTestClock clock;
    TTestSite site;
    fs::path dir_;
};

TEST_F(SessionUploads, ARequestThatNamesNoLiveSessionKeepsNoneOfItsFiles) {
    std::string key;
    TVIRN_Session* session = NewSession(key);
    struct Case {
        const char* what;
        TVisit visit;
    };
    const Case cases[] = {
        {"a new visitor", {.uploads = {Stored("new.txt")}}},
        {"an identifier of no session", {.id = "4711:Main", .uploads = {Stored("none.txt")}}},
        {"a wrong key",
         {.id = TTestSite::IdText(session), .key = std::string(32, '0'), .uploads = {Stored("key.txt")}}},
        {"no key", {.id = TTestSite::IdText(session), .uploads = {Stored("nokey.txt")}}},
    };
    for (const Case& c : cases) {
        site.Serve(c.visit);
        EXPECT_FALSE(fs::exists(c.visit.uploads[0])) << c.what;
    }
}

// A handler keeps an upload by moving it; a file stored under its old name since is not the
// session's and stays too.
TEST_F(SessionUploads, ASessionsFilesGoWhenItEndsExceptThoseMovedAway) {
    std::string key;
    TVIRN_Session* session = NewSession(key);
    const std::string a = Stored("a.txt"), b = Stored("b.txt");
    EXPECT_EQ(Post(session, key, {a, b}).status, 200);
    const std::string c = Stored("c.txt");
    EXPECT_EQ(Post(session, key, {c}).status, 200);
    EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(c));
    fs::rename(b, dir_ / "kept.txt");
    std::ofstream(b) << "another's";

    std::string otherKey;
    TVIRN_Session* other = NewSession(otherKey);
    const std::string d = Stored("d.txt");
    EXPECT_EQ(Post(other, otherKey, {d}).status, 200);

    // The first session times out; the second ends with the manager.
    clock.AdvanceSeconds(300);
    EXPECT_EQ(Post(other, otherKey, {}).status, 200);
    clock.AdvanceSeconds(400);
    site.mgr->CollectGarbage();
    ASSERT_EQ(site.mgr->SessionCount(), 1);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_TRUE(fs::exists(dir_ / "kept.txt"));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(d));
    site.mgr.reset();
    EXPECT_FALSE(fs::exists(d));
}

// A request that would take its session past either limit answers 413 without reaching the
// session; its files are removed, the session's stay. Files moved away no longer count.
TEST_F(SessionUploads, ThePerSessionLimitRefusesWhatWouldPassIt) {
    EXPECT_EQ(site.mgr->MaxSessionUploads(), 1000);
    EXPECT_EQ(site.mgr->MaxSessionUploadSize(), std::int64_t{1} << 30);
    struct Case {
        int files;
        std::int64_t bytes;
        size_t held, sent;  // bytes of the one file held, of each of the two sent
        int status;
    };
    const Case cases[] = {
        {3, 100, 4, 4, 200}, {2, 100, 4, 4, 413}, {-1, 100, 4, 4, 200}, {3, 10, 4, 3, 200},
        {3, 10, 4, 4, 413},  {3, -1, 4, 60, 200}, {0, 100, 4, 4, 413},
    };
    for (const Case& c : cases) {
        site.mgr->SetMaxSessionUploads(c.files < 0 ? -1 : std::max(c.files, 1));
        site.mgr->SetMaxSessionUploadSize(c.bytes);
        std::string key;
        TVIRN_Session* session = NewSession(key);
        const std::string held = Stored("held.txt", c.held);
        ASSERT_EQ(Post(session, key, {held}).status, 200);
        site.mgr->SetMaxSessionUploads(c.files);
        TTestPage* page = site.PageOf(session);
        const int renders = page->renders;
        const std::string x = Stored("x.txt", c.sent), y = Stored("y.txt", c.sent);
        testing::internal::CaptureStderr();
        const TAnswer answer = Post(session, key, {x, y});
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string what = std::to_string(c.files) + " files, " + std::to_string(c.bytes) + " bytes";
        EXPECT_EQ(answer.status, c.status) << what;
        EXPECT_EQ(log.find("refused with 413") != std::string::npos, c.status == 413) << what << log;
        EXPECT_EQ(page->renders, renders + (c.status == 200 ? 1 : 0)) << what;
        EXPECT_EQ(fs::exists(x), c.status == 200) << what;
        EXPECT_TRUE(fs::exists(held)) << what;
        if (c.status == 413 && c.files > 0) {
            // Once the held file is moved away, the same upload fits.
            fs::rename(held, dir_ / "moved.txt");
            const std::string again = Stored("again.txt", c.sent);
            EXPECT_EQ(Post(session, key, {again, Stored("again2.txt", c.sent)}).status, 200) << what;
        }
        site.mgr->LogoutUserSessions("", 0);
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    }
}

}  // namespace
