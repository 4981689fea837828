// Snapshots of page modules: what a changed module no longer has, the application's own state,
// and snapshots that must restore nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/pages/VIRN_Form.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/vcl/Description.h"
#include "tests/unit/session/snapshots/SnapshotFixtures.h"
#include "tests/unit/support/RequestDoubles.h"

namespace {

// The module as the build that made the snapshot had it: two bodies, a label, an edit box and a
// label that the next build no longer has.
const char* const kOldBuild = R"(object Module: TSnapModule
  object Session: TVIRN_Session
    MainBody = Home
  end
  object Home: TVIRN_HTML
    HTML = ('home page')
  end
  object Gone: TVIRN_HTML
    HTML = ('gone page')
  end
  object Title: TVIRN_Label
  end
  object Field: TVIRN_Edit
  end
  object Old: TVIRN_Label
  end
end
)";

// The next build: the body Gone and the label Old are gone, Field is a label now.
const char* const kNewBuild = R"(object Module: TSnapModule
  object Session: TVIRN_Session
    MainBody = Home
  end
  object Home: TVIRN_HTML
    HTML = ('home page')
  end
  object Title: TVIRN_Label
  end
  object Field: TVIRN_Label
  end
end
)";

// The name must belong to a component of the module, because the pointer is dereferenced before
// the cast. A component of another class makes the reference cast throw std::bad_cast, which fails
// the test.
template <class T>
T& Part(TComponent& module, const char* name) {
    return dynamic_cast<T&>(*module.FindComponent(name));
}

// One snapshot is restored twice, first into the build that made it and then into the next one. In
// the second case Field, now a label, keeps its hint but loses MaxLength, and Old loses its whole
// entry. Both body references name Gone, yet a single line reports it, which makes three lines in
// all.
TEST(PageState, AChangedModuleDropsWhatItNoLongerHasOneLineEachAndTakesTheRest) {
    std::unique_ptr<TComponent> visitor(ReadSnapModule(kOldBuild)), fresh(ReadSnapModule(kOldBuild));
    Part<TVIRN_Label>(*visitor, "Title").SetCaption("kept");
    Part<TVIRN_Label>(*visitor, "Old").SetCaption("lost");
    Part<TVIRN_BaseEventSectionObject>(*visitor, "Field").SetHint("kept hint");
    Part<TVIRN_Edit>(*visitor, "Field").SetMaxLength(12);
    // Created with the visitor's module as owner, so that module frees it. Neither build's text
    // declares it, so a restore has to create the component before it can give it its caption.
    auto* made = new TVIRN_Label(visitor.get());
    made->SetName("Made");
    made->SetCaption("made at run time");
    delete visitor->FindComponent("Title2");  // nothing of that name: nothing happens
    TVIRN_Session& session = SessionOf(*visitor);
    session.SetCurrentBody(&Part<TVIRN_Body>(*visitor, "Gone"));
    session.SetNextBody(&Part<TVIRN_Body>(*visitor, "Gone"));
    const std::string state = VIRN_SavePageState(session, SessionOf(*fresh));

    // Into the same build, all of it comes back.
    std::unique_ptr<TComponent> same(ReadSnapModule(kOldBuild));
    TLogLines sameLog;
    ASSERT_TRUE(VIRN_RestorePageState(SessionOf(*same), state, sameLog.Sink()));
    EXPECT_EQ(sameLog.Lines, std::vector<std::string>{});
    EXPECT_EQ(WriteComponent(*same), WriteComponent(*visitor));
    EXPECT_EQ(SessionOf(*same).NextBody()->Name(), "Gone");

    std::unique_ptr<TComponent> next(ReadSnapModule(kNewBuild));
    TLogLines log;
    ASSERT_TRUE(VIRN_RestorePageState(SessionOf(*next), state, log.Sink()));
    // Stops the test on any other count, because the lines below index entries 0 to 2.
    ASSERT_EQ(log.Lines.size(), 3u) << ::testing::PrintToString(log.Lines);
    EXPECT_NE(log.Lines[0].find("Field MaxLength dropped"), std::string::npos) << log.Lines[0];
    EXPECT_NE(log.Lines[1].find("Old dropped"), std::string::npos) << log.Lines[1];
    EXPECT_NE(log.Lines[2].find("body Gone dropped"), std::string::npos) << log.Lines[2];
    EXPECT_EQ(Part<TVIRN_Label>(*next, "Title").Caption(), "kept");
    EXPECT_EQ(Part<TVIRN_Label>(*next, "Field").Hint(), "kept hint");
    EXPECT_EQ(Part<TVIRN_Label>(*next, "Made").Caption(), "made at run time");
    TVIRN_Session& restored = SessionOf(*next);
    EXPECT_EQ(restored.CurrentBody(), restored.MainBody());
    EXPECT_EQ(restored.NextBody(), restored.MainBody());

    // The browser still shows the page of the body that is gone; its post gets the main body,
    // and the session does not log on again.
    int logons = 0;
    restored.OnFirstLogon = [&](const std::string&) { ++logons; };
    TTestRequest request({"_VIRN_SESSIONID=0:Gone"});
    std::string page;
    restored.ProcessRequest("Gone", &request, page);
    EXPECT_NE(page.find("home page"), std::string::npos) << page;
    EXPECT_EQ(restored.CurrentBody(), restored.MainBody());
    EXPECT_EQ(logons, 0);
}

// The post protocol's counters: a restored form refuses the same stale post as the original.
TEST(PageState, TheCountersThePostProtocolChecksComeBack) {
    const char* const text = R"(object Module: TSnapModule
  object Session: TVIRN_Session
    MainBody = Page
  end
  object Page: TVIRN_Form
    CheckOutOfOrder = True
  end
end
)";
    std::unique_ptr<TComponent> visitor(ReadSnapModule(text)), fresh(ReadSnapModule(text)),
        restored(ReadSnapModule(text));
    TVIRN_Session& session = SessionOf(*visitor);
    std::string page;
    TTestRequest first;
    // The first request names no body and has no fields; with the two posts after it the form has
    // counted 1 + 2 = 3 submits.
    session.ProcessRequest("", &first, page);
    for (int i = 0; i < 2; ++i) {
        TTestRequest post({"_VIRN_SESSIONID=0:Page"});
        session.ProcessRequest("Page", &post, page);
    }
    const auto& form = Part<TVIRN_Form>(*visitor, "Page");
    ASSERT_EQ(form.SubmitCount(), 3);

    TLogLines log;
    ASSERT_TRUE(VIRN_RestorePageState(SessionOf(*restored), VIRN_SavePageState(session, SessionOf(*fresh)),
                                      log.Sink()));
    EXPECT_EQ(log.Lines, std::vector<std::string>{});
    const auto& back = Part<TVIRN_Form>(*restored, "Page");
    EXPECT_EQ(back.SubmitCount(), 3);
    EXPECT_EQ(back.UsesEvents(), form.UsesEvents());
    EXPECT_EQ(SessionOf(*restored).HitCount(), 3);
    EXPECT_EQ(SessionOf(*restored).CurrentBody(), &back);
    EXPECT_EQ(SessionOf(*restored).NextBody(), &back);
    // With the restored count at 3, a post that carries 2 comes from an earlier page and is
    // refused, while one that carries 3 matches.
    TTestRequest stale({"_VIRN_FORMSUBMITCOUNT=2"}), current({"_VIRN_FORMSUBMITCOUNT=3"});
    EXPECT_TRUE(back.IsOutOfOrderPost(&stale));
    EXPECT_FALSE(back.IsOutOfOrderPost(&current));
}

// Old and Gone exist in the text the target is read from, so the restore has to delete them: a
// snapshot that held only changed properties would leave them in place. Nothing is logged, since
// the target's build has both.
TEST(PageState, ComponentsFreedAtRunTimeAreFreedAgain) {
    std::unique_ptr<TComponent> visitor(ReadSnapModule(kOldBuild)), fresh(ReadSnapModule(kOldBuild));
    delete visitor->FindComponent("Old");
    delete visitor->FindComponent("Gone");
    const std::string state = VIRN_SavePageState(SessionOf(*visitor), SessionOf(*fresh));

    std::unique_ptr<TComponent> restored(ReadSnapModule(kOldBuild));
    TLogLines log;
    ASSERT_TRUE(VIRN_RestorePageState(SessionOf(*restored), state, log.Sink()));
    EXPECT_EQ(log.Lines, std::vector<std::string>{});
    EXPECT_EQ(restored->FindComponent("Old"), nullptr);
    EXPECT_EQ(restored->FindComponent("Gone"), nullptr);
    EXPECT_EQ(WriteComponent(*restored), WriteComponent(*visitor));
}

// The pairs go through the session's two events, OnSaveState on the visitor and OnRestoreState on
// the target. They cover a space in a name, quotes, a CR LF, an empty name with an empty value,
// and bytes below 0x20 and above 0x7F, all of which must come back unchanged.
TEST(PageState, TheApplicationsPairsComeBackWhateverBytesTheyHold) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"User", "admin"},
        {"with space", "it's a \"quote\"\r\nand a line"},
        {"", ""},
        {"\xA4\xA4", "\x01\xFF"}};
    std::unique_ptr<TComponent> visitor(ReadSnapModule(kOldBuild)), fresh(ReadSnapModule(kOldBuild));
    SessionOf(*visitor).OnSaveState = [&](TVIRN_Session*, TVIRN_StateWriter& state) {
        for (const auto& [name, value] : pairs) state.Write(name, value);
        state.Write("User", "root");  // a second write replaces the first
    };
    const std::string state = VIRN_SavePageState(SessionOf(*visitor), SessionOf(*fresh));

    std::unique_ptr<TComponent> restored(ReadSnapModule(kOldBuild));
    std::vector<std::pair<std::string, std::string>> read;
    SessionOf(*restored).OnRestoreState = [&](TVIRN_Session* session, const TVIRN_StateReader& state) {
        EXPECT_EQ(session, &SessionOf(*restored));
        read = state.Items();
        EXPECT_EQ(state.Read("User"), "root");
        EXPECT_EQ(state.Read("none", "otherwise"), "otherwise");
        throw Exception("the application failed");  // logged; the rest stands
    };
    TLogLines log;
    ASSERT_TRUE(VIRN_RestorePageState(SessionOf(*restored), state, log.Sink()));
    // The second write of User keeps the first one's place, so only the value at index 0 differs
    // from the list as written.
    auto expected = pairs;
    expected[0].second = "root";
    EXPECT_EQ(read, expected);
    // The exception does not turn the restore into a failure: the call above returns true and
    // leaves one line with the message.
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_NE(log.Lines[0].find("the application failed"), std::string::npos);
}

// Damaged, truncated or foreign snapshots restore nothing and log one line.
TEST(PageState, BadSnapshotsRestoreNothing) {
    std::unique_ptr<TComponent> visitor(ReadSnapModule(kOldBuild)), fresh(ReadSnapModule(kOldBuild));
    // The snapshot holds a changed caption and a deleted component, so a restore that took even
    // part of it would show up when target and fresh are compared.
    Part<TVIRN_Label>(*visitor, "Title").SetCaption("changed");
    delete visitor->FindComponent("Old");
    const std::string good = VIRN_SavePageState(SessionOf(*visitor), SessionOf(*fresh));
    std::string damaged = good;
    // Changes one letter and keeps the length, so the size does not give the damage away. The
    // caption must stand in the snapshot as plain text for find to locate it.
    damaged[damaged.find("changed")] = 'C';
    std::string foreignText = kOldBuild;
    // 11 is the length of TSnapModule. The rest of the text stays the same, and ReadSnapModule
    // picks the other class by this name.
    foreignText.replace(foreignText.find("TSnapModule"), 11, "TSnapOtherModule");
    std::unique_ptr<TComponent> other(ReadSnapModule(foreignText)), otherFresh(ReadSnapModule(foreignText));
    const std::string foreign = VIRN_SavePageState(SessionOf(*other), SessionOf(*otherFresh));

    // The noise case passes a length of 10 so that its leading NUL does not end the string; the
    // literal has 9 characters and its closing NUL is the tenth byte.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"damaged", damaged},
        {"truncated", good.substr(0, good.size() / 2)},
        {"cut before its last byte", good.substr(0, good.size() - 1)},
        {"foreign", foreign},
        {"empty", ""},
        {"no page state", "end 0000000000000000\n"},
        {"noise", std::string("\0\xFF\nend \n\n", 10)},
    };
    for (const auto& [what, text] : cases) {
        std::unique_ptr<TComponent> target(ReadSnapModule(kOldBuild));
        TLogLines log;
        EXPECT_FALSE(VIRN_RestorePageState(SessionOf(*target), text, log.Sink())) << what;
        EXPECT_EQ(log.Lines.size(), 1u) << what;
        EXPECT_EQ(WriteComponent(*target), WriteComponent(*fresh)) << what;
        EXPECT_FALSE(SessionOf(*target).Restored()) << what;
    }
}

// Two modules read from one text get the same 32-character build, and the next build's text gives
// another.
TEST(PageState, TheBuildNamesTheDescriptionsAndTheHandlerTables) {
    std::unique_ptr<TComponent> a(ReadSnapModule(kOldBuild)), b(ReadSnapModule(kOldBuild)),
        c(ReadSnapModule(kNewBuild));
    const std::string build = VIRN_ModuleBuild(*a);
    EXPECT_EQ(build.size(), 32u);
    EXPECT_EQ(VIRN_ModuleBuild(*b), build);
    EXPECT_NE(VIRN_ModuleBuild(*c), build);
    // Changing a caption on a module already read changes the result, so the build follows the
    // module's present state. To get the build of the description as read, take it before the
    // module is altered.
    Part<TVIRN_Label>(*b, "Title").SetCaption("another description");
    EXPECT_NE(VIRN_ModuleBuild(*b), build);
}

}  // namespace
