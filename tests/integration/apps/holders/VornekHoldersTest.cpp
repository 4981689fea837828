// The field dictionary's session module in-process: sessions start on request threads and end on
// the garbage thread at the same time, each holder owned by the one session module.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/vornek/Login.h"
#include "apps/vornek/UserSession.h"
#include "apps/vornek/WebSessionMgr.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/ModuleDescription.h"
#include "tests/unit/support/RequestDoubles.h"

namespace {

// Counts the notifications that reach it.
class TNotificationProbe : public TComponent {
  public:
    using TComponent::TComponent;
    void Notification(TComponent* AComponent, TOperation Operation) override {
        ++heard;
        TComponent::Notification(AComponent, Operation);
    }
    int heard = 0;
};

class VornekHolders : public ::testing::Test {
  protected:
    void SetUp() override {
        SetModuleCodePage("cp950");
        module_.reset(CreateModule<TfWebSessionMgr>(nullptr, TfWebSessionMgr::Description()));
    }

    TVIRN_Session* Start() {
        TVIRN_Session* session = nullptr;
        module_->SessionMgrCreateSession(session, nullptr);
        return session;
    }

    std::unique_ptr<TfWebSessionMgr> module_;
};

TEST_F(VornekHolders, AVisitorsSessionComingOrGoingLeavesTheOtherVisitorsPagesAlone) {
    TVIRN_Session* first = Start();
    TVIRN_Session* second = Start();
    auto* probe = new TNotificationProbe(static_cast<TUserSession*>(second->Owner())->PageModule());
    probe->heard = 0;

    TVIRN_Session* third = Start();
    module_->SessionMgrDestroySession(first);
    EXPECT_EQ(probe->heard, 0);

    module_->SessionMgrDestroySession(third);
    module_->SessionMgrDestroySession(second);
    EXPECT_EQ(module_->ComponentCount(), 1);  // the manager
}

TEST_F(VornekHolders, SessionsStartAndEndOnTwoThreadsAtOnce) {
    // As the manager calls them: starts serialised among themselves (its create lock) and ends
    // among themselves (its destroy lock), but a start and an end at the same time.
    constexpr int kSessions = 200;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<TVIRN_Session*> live;
    std::thread ender([&] {
        for (int ended = 0; ended < kSessions; ++ended) {
            std::unique_lock hold(queueLock);
            queued.wait(hold, [&] { return !live.empty(); });
            TVIRN_Session* session = live.front();
            live.pop_front();
            hold.unlock();
            module_->SessionMgrDestroySession(session);
        }
    });
    for (int i = 0; i < kSessions; ++i) {
        TVIRN_Session* session = Start();
        {
            std::lock_guard hold(queueLock);
            live.push_back(session);
        }
        queued.notify_one();
    }
    ender.join();
    EXPECT_EQ(module_->ComponentCount(), 1);
}

TEST_F(VornekHolders, SnapshotsOfManySessionsAgainstOneFreshModuleOnSeveralThreads) {
    // The store's writers may snapshot several sessions at once, every one against the manager's
    // one fresh module, while other sessions are restored.
    constexpr int kThreads = 4;
    TVIRN_Session* fresh = Start();
    std::vector<TVIRN_Session*> visitors, targets;
    for (int i = 0; i < kThreads; ++i) {
        TVIRN_Session* visitor = Start();
        TTestRequest first, next({"_VIRN_EVENTID=2:VIRN_Button2:", "VIRN_ComboBox1=1"});
        std::string page;
        TVIRN_JsCtrl::BeginRequest();
        visitor->ProcessRequest("", &first, page);
        TVIRN_JsCtrl::BeginRequest();
        visitor->ProcessRequest("HTML1", &next, page);
        visitors.push_back(visitor);
        targets.push_back(Start());
    }
    std::vector<std::string> states(kThreads);
    std::vector<int> dropped(kThreads, 0);
    std::vector<std::thread> writers;
    for (int i = 0; i < kThreads; ++i)
        writers.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) states[i] = VIRN_SavePageState(*visitors[i], *fresh);
            VIRN_RestorePageState(*targets[i], states[i], [&](const std::string&) { ++dropped[i]; });
        });
    for (auto& writer : writers) writer.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(dropped[i], 0);
        EXPECT_EQ(states[i], VIRN_SavePageState(*targets[i], *fresh));
        EXPECT_NE(states[i].find("d 1 21"), std::string::npos) << states[i];
    }
    for (TVIRN_Session* session : visitors) module_->SessionMgrDestroySession(session);
    for (TVIRN_Session* session : targets) module_->SessionMgrDestroySession(session);
    module_->SessionMgrDestroySession(fresh);
}

}  // namespace
