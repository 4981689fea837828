/*
 * Exercises the event, semaphore, critical section and thread class of the run-time layer, then
 * its random sources. The locking tests start real threads whose lambdas capture locals by
 * reference, so those threads must be joined before the locals go out of scope. Waits that should
 * succeed get long timeouts and waits that should fail get short or zero ones, which keeps a slow
 * machine from failing the test and a passing run quick. The thread tests share one small TThread
 * subclass that loops until it is told to stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/rtl/Random.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Thread.h"

namespace {

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
    TEvent event;
    // The signal may come before or after the wait below begins. Both orders pass, because the
    // event stays set until a wait consumes it.
    std::thread setter([&] { event.SetEvent(); });
    EXPECT_EQ(event.WaitFor(60000), wrSignaled);
    setter.join();
    // Auto-reset: the signal was used up.
    EXPECT_EQ(event.WaitFor(20), wrTimeout);
}

TEST(Event, WaitWithoutSignalTimesOut) {
    TEvent event;
    EXPECT_EQ(event.WaitFor(30), wrTimeout);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
    TEvent gate(true, false);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (gate.WaitFor(60000) == wrSignaled) ++through;
        });
    // Some waiters may not have reached their wait yet. They still get through, since a
    // manual-reset event stays set until ResetEvent.
    gate.SetEvent();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(through, 4);
    EXPECT_EQ(gate.WaitFor(0), wrSignaled);  // still set
    gate.ResetEvent();
    EXPECT_EQ(gate.WaitFor(0), wrTimeout);
    EXPECT_EQ(TEvent(false, true).WaitFor(0), wrSignaled);  // created signalled
}

TEST(Semaphore, CountsUnitsUpToItsMaximum) {
    TSemaphore sem(1, 2);
    EXPECT_EQ(sem.Count(), 1);
    EXPECT_TRUE(sem.TryAcquire());
    EXPECT_FALSE(sem.TryAcquire());
    EXPECT_EQ(sem.WaitFor(20), wrTimeout);
    // The count is 0 here, so releasing 2 fills the semaphore to its maximum of 2. The next
    // release is refused and leaves the count at 2.
    EXPECT_TRUE(sem.Release(2));
    EXPECT_FALSE(sem.Release());  // would exceed the maximum
    EXPECT_EQ(sem.Count(), 2);
    EXPECT_EQ(sem.WaitFor(0), wrSignaled);
    EXPECT_EQ(sem.WaitFor(INFINITE), wrSignaled);
    EXPECT_EQ(sem.Count(), 0);
    EXPECT_FALSE(sem.Release(0));
    EXPECT_THROW(TSemaphore(2, 1), Exception);
    EXPECT_THROW(TSemaphore(0, 0), Exception);
}

TEST(Semaphore, ReleaseFromAnotherThreadWakesTheWaiter) {
    TSemaphore lock(0, 1);
    std::thread holder([&] { lock.Release(); });
    EXPECT_EQ(lock.WaitFor(72000000), wrSignaled);
    holder.join();
}

TEST(Semaphore, OneHolderAtATime) {
    TSemaphore lock(1, 1);
    // Plain ints suffice because they are touched only while the semaphore's single unit is held.
    // Two threads inside at once could push most to 2.
    int inside = 0, most = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                ASSERT_EQ(lock.WaitFor(60000), wrSignaled);
                most = std::max(most, ++inside);
                --inside;
                lock.Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(most, 1);
}

TEST(CriticalSection, WorksWithStandardLockHolders) {
    TCriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<TCriticalSection> hold(cs);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    cs.Enter();
    // Tried from a second thread while this one holds the section, and joined before Leave so the
    // attempt cannot fall after the release.
    std::thread other([&] { EXPECT_FALSE(cs.TryEnter()); });
    other.join();
    cs.Leave();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
}

// Runs until terminated, then optionally throws.
class TLoopThread : public TThread {
  public:
    explicit TLoopThread(bool failAtEnd) : failAtEnd_(failAtEnd) {}
    // Execute uses started and stop_, which are destroyed as soon as this body ends, so the thread
    // has to be stopped and waited for here; the base destructor would run too late.
    ~TLoopThread() override {
        Terminate();
        WaitFor();
    }
    TEvent started;

  protected:
    // Nothing sets stop_, so its wait is only a short pause between two looks at Terminated.
    void Execute() override {
        started.SetEvent();
        while (!Terminated()) stop_.WaitFor(5);
        if (failAtEnd_) throw EConvertError("'x' is not a valid integer value");
    }

  private:
    bool failAtEnd_;
    TEvent stop_;
};

TEST(Thread, RunsUntilTerminatedAndIsWaitedFor) {
    TLoopThread thread(false);
    EXPECT_FALSE(thread.Finished());
    thread.Start();
    // Waiting for started guarantees that Execute is running, so the checks before Terminate see a
    // live thread.
    ASSERT_EQ(thread.started.WaitFor(60000), wrSignaled);
    EXPECT_FALSE(thread.Finished());
    EXPECT_THROW(thread.Start(), Exception);
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.FatalException(), nullptr);
    EXPECT_EQ(thread.FatalExceptionMessage(), "");
    thread.WaitFor();  // a second wait returns at once
}

TEST(Thread, AnExceptionFromExecuteIsKeptNotFatal) {
    TLoopThread thread(true);
    thread.Start();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.FatalExceptionMessage(), "'x' is not a valid integer value");
    ASSERT_NE(thread.FatalException(), nullptr);
    // Rethrowing shows that the exception keeps its own type, not just its message.
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EConvertError);
}

TEST(Thread, ANeverStartedThreadIsDestroyedCleanly) {
    TLoopThread thread(false);
    thread.WaitFor();
    EXPECT_FALSE(thread.Finished());
}

TEST(Random, ModuleGeneratorStaysInRangeAndRepeatsForASeed) {
    SetRandSeed(42);
    std::vector<int> first;
    for (int i = 0; i < 20; ++i) first.push_back(Random(256));
    SetRandSeed(42);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Random(256), first[static_cast<size_t>(i)]);
    Randomize();
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int r = Random(5);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
        seen.insert(r);
        double f = RandomFloat();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-3), 0);
    EXPECT_EQ(Random(1), 0);
}

TEST(Random, SecureSourceAndKeyComparison) {
    std::string key = RandomHexKey(16);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(RandomHexKey(16), key);
    EXPECT_EQ(RandomHexKey(0), "");
    std::set<uint32_t> values;
    for (int i = 0; i < 100; ++i) values.insert(SecureRandom32());
    EXPECT_GT(values.size(), 95u);
    unsigned char big[100000];
    RandomBytes(big, sizeof big);  // longer than one kernel read may deliver
    EXPECT_NE(std::count(big, big + sizeof big, 0), static_cast<long>(sizeof big));

    EXPECT_TRUE(ConstantTimeEquals(key, std::string(key)));
    // Changes only the last of the 32 characters, so a comparison that stopped early would wrongly
    // report a match.
    EXPECT_FALSE(ConstantTimeEquals(key, key.substr(0, 31) + (key[31] == 'a' ? "b" : "a")));
    EXPECT_FALSE(ConstantTimeEquals(key, key.substr(0, 31)));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
}

}  // namespace
