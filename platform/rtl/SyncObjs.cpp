/*
 * Events and semaphores each keep their state under a mutex, paired with a condition variable. A
 * waiter tests that state and consumes it under one lock, so a signal raised before the wait began
 * still counts.
 */
#include "platform/rtl/SyncObjs.h"

#include <chrono>

#include "platform/rtl/SysUtils.h"

namespace {

// Waits on cv until ready() holds or the time-out passes; true when ready() held.
template <typename Ready>
bool WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& hold, uint32_t timeoutMs,
                    Ready ready) {
    // Taken as a number, INFINITE would end the wait after about 49.7 days.
    if (timeoutMs == INFINITE) {
        cv.wait(hold, ready);
        return true;
    }
    // The predicate is tested once more at the deadline, so a signal arriving just then still
    // counts.
    return cv.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

TEvent::TEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

// Notifying under the lock lets a woken waiter destroy the event as soon as it returns.
void TEvent::SetEvent() {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = true;
    if (manualReset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!WaitUntilReady(changed_, hold, timeoutMs, [this] { return signalled_; })) return wrTimeout;
    // Cleared before the lock is released, so no second waiter sees the same signal; two SetEvent
    // calls before a wait let one waiter through.
    if (!manualReset_) signalled_ = false;
    return wrSignaled;
}

TSemaphore::TSemaphore(int initialCount, int maximumCount) : count_(initialCount), maximum_(maximumCount) {
    if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
        throw Exception("Invalid semaphore counts");
}

TWaitResult TSemaphore::WaitFor(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!WaitUntilReady(released_, hold, timeoutMs, [this] { return count_ > 0; })) return wrTimeout;
    --count_;
    return wrSignaled;
}

bool TSemaphore::TryAcquire() {
    return WaitFor(0) == wrSignaled;
}

bool TSemaphore::Release(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Subtracting avoids overflow for a huge count: with maximum 5 and 3 available, Release(3)
    // fails because 3 > 2.
    if (count < 1 || count > maximum_ - count_) return false;
    count_ += count;
    // With several units, all waiters wake and those finding none left wait again.
    if (count == 1)
        released_.notify_one();
    else
        released_.notify_all();
    return true;
}

int TSemaphore::Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
}
