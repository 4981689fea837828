/*
 * Runs Execute on a std::thread and keeps an exception that escapes it: Run stores it under
 * fatalLock_ for later reading, while joinLock_ keeps Start and WaitFor from starting and joining
 * at once.
 */
#include "platform/rtl/Thread.h"

#include "platform/rtl/SysUtils.h"

TThread::~TThread() {
    Terminate();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // A thread destroying its own object cannot join itself; let it run out.
    if (thread_.joinable()) thread_.detach();
}

void TThread::Start() {
    std::lock_guard<std::mutex> hold(joinLock_);
    // After a join thread_ is no longer joinable, so finished_ is what still refuses a second
    // start.
    if (thread_.joinable() || finished_) throw Exception("Thread already started");
    thread_ = std::thread(&TThread::Run, this);
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        std::string message = "Unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        std::lock_guard<std::mutex> hold(fatalLock_);
        fatal_ = std::current_exception();
        fatalMessage_ = std::move(message);
    }
    // Set last, so whoever sees Finished() true can already read the stored exception.
    finished_ = true;
}

void TThread::WaitFor() {
    // Checked before locking: another thread may hold joinLock_ while joining this one, and
    // waiting for it here would deadlock.
    if (thread_.get_id() == std::this_thread::get_id()) throw Exception("Thread cannot wait for itself");
    std::lock_guard<std::mutex> hold(joinLock_);
    if (thread_.joinable()) thread_.join();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> hold(fatalLock_);
    return fatal_;
}

std::string TThread::FatalExceptionMessage() const {
    std::lock_guard<std::mutex> hold(fatalLock_);
    return fatalMessage_;
}
