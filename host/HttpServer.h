// The listening side of virn-host: binds the address and accepts connections on every event loop,
// handing each new connection to the loop that serves the fewest (a connection then stays on that
// loop, its handlers serialised by a strand). Module
// calls run right in the loop's handler, without a hand-off between threads; so that a call that
// waits (a locked database) never holds up the loop's other connections, a watcher sends a relief
// thread from the worker pool to run the loop whenever all of its threads have been inside module
// calls for a moment, and the relief leaves once a thread is free again. Uploads, whose calls wait
// on their client, run on a pool of their own. The server shuts down cleanly on SIGTERM or SIGINT: it
// stops accepting, lets requests in flight finish (a connection waiting for its next request gets a
// moment for it, then closes), closes what is left after a grace period and returns from Run once
// every connection is gone. The modules are terminated by the caller after Run returns. On SIGHUP
// it starts a new copy of the host on its listening sockets (HostUpgrade) and, once the copy serves,
// shuts down the same way; should the copy fail, it goes on serving. In dev mode a module file that
// a rebuild replaced starts the same upgrade (WatchModules).
//
//   HttpServer server(context);
//   std::cout << "listening on " << server.Listen() << std::endl;
//   server.Run();   // until a signal ends it
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/HostLog.h"
#include "host/HostMetrics.h"
#include "host/HostOptions.h"
#include "host/HostUpgrade.h"
#include "platform/isapi/httpext.h"

namespace virnhost {

class ExtensionModule;
class HttpSession;
class ModuleWatch;
class StaticFiles;

// What every connection needs to answer requests; owned by main, outlives the server.
struct HostContext {
    const HostOptions& options;
    const std::vector<std::unique_ptr<ExtensionModule>>& modules;
    const StaticFiles* web;      // null when no web folder was given
    DWORD ecbVersion;            // dwVersion passed to the modules
    InheritedSockets inherited;  // what the process that started this one handed over
    ModuleWatch* watch;          // --dev: the module files' watch; null otherwise

    // The module whose file name is segment ("quillet.so"), or null.
    const ExtensionModule* FindModule(std::string_view segment) const;
    // The position of a loaded module in modules, which is its metrics target.
    std::size_t IndexOf(const ExtensionModule* module) const;
};

class HttpServer {
  public:
    explicit HttpServer(const HostContext& context);
    ~HttpServer();

    // Binds and listens (also on --metrics-listen, logging that address); answers the main bound
    // address as "ADDR:PORT" with the real port.
    std::string Listen();
    // Runs the loops (and the watcher that relieves them) until shut-down has completed.
    void Run();

    const HostContext& Context() const { return context_; }
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }
    // Stopping because a new copy serves the same address now (not for good).
    bool HandingOver() const { return handover_.load(std::memory_order_relaxed); }
    // Called by each session when it is destroyed, with the index of its loop.
    void Forget(HttpSession* session, std::size_t loop);
    // Marks the calling thread as inside module code for its lifetime, so that the loop it belongs
    // to gets a relief thread should the call last.
    class ModuleCode {
      public:
        ModuleCode(HttpServer& server, std::size_t loop);
        ~ModuleCode();
        ModuleCode(const ModuleCode&) = delete;
        ModuleCode& operator=(const ModuleCode&) = delete;

      private:
        std::atomic<int>& free_;
    };
    // Threads for module calls that wait on their client (uploads), so that slow uploaders cannot
    // take the relief threads from the ordinary calls.
    boost::asio::thread_pool& UploadPool() { return uploads_; }
    HostMetrics& Metrics() { return metrics_; }
    std::size_t OpenConnections();

  private:
    // One loop's accepting side: its own descriptor for the shared listening socket, and a timer for
    // the pause after the process ran out of descriptors.
    struct LoopAcceptor {
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer pause;
        std::size_t loop;  // index of the loop it runs on
        bool metricsOnly;  // the --metrics-listen address: serves nothing but the reserved paths
    };

    // An event loop, the count of its threads that are not inside module code and of its connections.
    struct EventLoop {
        boost::asio::io_context io;
        std::atomic<int> free{1};
        std::atomic<std::size_t> connections{0};
        std::atomic<std::uint64_t> calls{
            0};  // module calls begun, so the watcher tells a stuck call from new ones
        std::atomic<bool> reliefSent{false};  // a relief thread is on its way
    };

    void Accept(LoopAcceptor& entry);
    using LoopGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::size_t Settle(boost::asio::ip::tcp::socket& socket, std::size_t accepted,
                       std::optional<LoopGuard>& keep);
    void Watch();
    void Relieve(EventLoop& loop);
    void RefuseBusy(boost::asio::ip::tcp::socket& socket);
    void WaitForSignal();
    void StartUpgrade();
    void OnUpgraded(const UpgradeOutcome& outcome);
    void WatchModules();
    void SettleSoon();
    void SettleModules();
    void BeginShutdown(bool handover);
    void EndLoops();
    std::vector<std::shared_ptr<HttpSession>> OpenSessions();

    const HostContext& context_;
    // One event loop per loop thread (more while relief threads help it): a connection stays on one
    // loop, and the loops share no lock. The first loop also runs signals and the grace timer.
    std::vector<std::unique_ptr<EventLoop>> loops_;
    std::vector<LoopGuard> keepRunning_;  // held until shut-down has seen the last connection go
    boost::asio::strand<boost::asio::io_context::executor_type> control_;  // signals, grace timer
    boost::asio::thread_pool relief_;                                      // threads lent to loops
    std::thread watcher_;                                                  // sends them (Watch)
    std::mutex watchLock_;
    std::condition_variable watchWake_;
    bool watchEnd_ = false;
    boost::asio::thread_pool uploads_;
    boost::asio::ip::tcp::acceptor acceptor_;               // the listening socket
    std::vector<std::unique_ptr<LoopAcceptor>> accepting_;  // one per loop, and metrics
    ThrottledLog acceptFailed_;
    ThrottledLog overLimit_;
    HostMetrics metrics_;
    boost::asio::signal_set signals_;
    boost::asio::steady_timer grace_;  // forced close at shut-down
    std::atomic<bool> stopping_{false};
    std::atomic<bool> handover_{false};     // stopping for a new copy
    const std::string executable_;          // the file an upgrade starts
    InheritedSockets inherited_;            // its ready pipe closed once used
    std::unique_ptr<HostUpgrade> upgrade_;  // the last upgrade attempt
    bool upgrading_ = false;                // it has not reported yet
    // --dev: the watch's descriptor read on the control strand, the quiet wait after a change, and
    // a change seen while a copy was starting, which a copy that fails is retried for.
    std::optional<boost::asio::posix::stream_descriptor> moduleEvents_;
    boost::asio::steady_timer moduleQuiet_;
    bool changedWhileUpgrading_ = false;
    std::mutex sessionsLock_;
    std::unordered_map<HttpSession*, std::weak_ptr<HttpSession>> sessions_;  // open connections
};

}  // namespace virnhost
