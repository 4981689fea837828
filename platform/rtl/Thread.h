// TThread: a worker thread with the platform's life cycle.
//
// Derive, override Execute, construct (the thread does not run yet), then Start. Execute should poll
// Terminated() and return when it is set. WaitFor blocks until Execute has returned. An exception
// that escapes Execute ends the thread, never the process; it is kept and can be read afterwards.
//
//     class TWorker : public TThread {
//     protected:
//         void Execute() override { while (!Terminated()) { ... } }
//     public:
//         ~TWorker() override { Terminate(); WaitFor(); }   // before the members Execute uses go
//     };
//     TWorker worker;
//     worker.Start();
//     ...
//     worker.Terminate();
//     worker.WaitFor();
//
// A derived class whose Execute uses its own members must stop and wait in its own destructor: the
// base destructor also stops and waits, but by then the derived part is already gone.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

class TThread {
  public:
    TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    // Runs Execute on a new thread. Raises Exception when the thread was already started.
    void Start();
    // Asks Execute to finish; it only sets the flag that Terminated() reads.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // True once Execute has returned (or thrown).
    bool Finished() const { return finished_; }
    // Blocks until Execute has returned; returns at once when the thread never started or was waited
    // for already. Calling it from the thread itself raises Exception.
    void WaitFor();

    // The exception that escaped Execute, or null.
    std::exception_ptr FatalException() const;
    // Its message ("" without one); the text of an Exception or std::exception, otherwise a fixed
    // "Unknown exception".
    std::string FatalExceptionMessage() const;

  protected:
    virtual void Execute() = 0;

  private:
    void Run();

    std::thread thread_;
    std::mutex joinLock_;  // one joiner at a time
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex fatalLock_;  // guards the two fields below
    std::exception_ptr fatal_;
    std::string fatalMessage_;
};
