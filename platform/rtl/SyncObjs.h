// Locks and wait objects with the platform's names and timed waits.
//
// TCriticalSection is a plain mutex that also satisfies the standard Lockable requirements, so it
// works with std::lock_guard and std::unique_lock:
//
//     TCriticalSection lock;
//     { std::lock_guard<TCriticalSection> hold(lock); ... }
//
// TEvent and TSemaphore wait with a time-out in milliseconds (INFINITE waits for ever) and report
// wrSignaled or wrTimeout.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Wait forever.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Outcome of a timed wait. Only wrSignaled and wrTimeout are produced here; the other values exist so
// that callers written against the platform ("any other result than the time-out") read naturally.
enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A non-recursive mutual-exclusion lock. Enter blocks, TryEnter does not; Leave must be called by the
// thread that entered.
class TCriticalSection {
  public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    // Aliases the platform offers beside Enter and Leave.
    void Acquire() { Enter(); }
    void Release() { Leave(); }

    // Lockable interface for the standard lock holders.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

  private:
    std::mutex mutex_;
};

// A signal one thread waits for and another raises. An auto-reset event (the default) lets exactly
// one waiter through per SetEvent and falls back to non-signalled; a manual-reset event stays
// signalled, releasing every waiter, until ResetEvent.
//
//     TEvent stop;                     // auto-reset, not signalled
//     if (stop.WaitFor(60000) == wrTimeout) { ... periodic work ... }
//     stop.SetEvent();                 // from another thread: ends the wait at once
class TEvent {
  public:
    explicit TEvent(bool manualReset = false, bool initialState = false);
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool manualReset_;  // stays signalled until ResetEvent
    bool signalled_;
};

// A counting semaphore with a maximum. WaitFor takes one unit, waiting at most timeoutMs for it;
// Release returns units, refusing (false, count unchanged) to go above the maximum.
//
//     TSemaphore requestLock(1, 1);    // one holder at a time
//     if (requestLock.WaitFor(72000000) == wrSignaled) { ...; requestLock.Release(); }
class TSemaphore {
  public:
    // Raises Exception when initialCount is negative or above maximumCount, or maximumCount < 1.
    TSemaphore(int initialCount, int maximumCount);
    TSemaphore(const TSemaphore&) = delete;
    TSemaphore& operator=(const TSemaphore&) = delete;

    TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);
    bool TryAcquire();
    bool Release(int count = 1);
    // The units currently available; a snapshot, for diagnostics and tests.
    int Count();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    int count_;
    const int maximum_;
};
