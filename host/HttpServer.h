// The listening side of virn-host: binds the address, accepts connections into HttpSessions spread
// over the worker threads' event loops, keeps a pool for uploads, and shuts
// down cleanly on SIGTERM or SIGINT: it stops accepting, closes idle connections, lets requests in
// flight finish (closing what is left after a grace period) and returns from Run once every
// connection is gone. The modules are terminated by the caller after Run returns.
//
//   HttpServer server(context);
//   std::cout << "listening on " << server.Listen() << std::endl;
//   server.Run();   // until a signal ends it
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/HostOptions.h"
#include "platform/isapi/httpext.h"

namespace virnhost {

class ExtensionModule;
class HttpSession;
class StaticFiles;

// What every connection needs to answer requests; owned by main, outlives the server.
struct HostContext {
    const HostOptions& options;
    const std::vector<std::unique_ptr<ExtensionModule>>& modules;
    const StaticFiles* web;   // null when no web folder was given
    DWORD ecbVersion;         // dwVersion passed to the modules

    // The module whose file name is segment ("quillet.so"), or null.
    const ExtensionModule* FindModule(std::string_view segment) const;
};

class HttpServer {
public:
    explicit HttpServer(const HostContext& context);
    ~HttpServer();

    // Binds and listens; answers the bound address as "ADDR:PORT" with the real port.
    std::string Listen();
    // Runs the worker threads until shut-down has completed.
    void Run();

    const HostContext& Context() const { return context_; }
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }
    // Called by each session when it is destroyed.
    void Forget(HttpSession* session);
    // Threads for module calls that wait on their client (uploads), apart from the event loops.
    boost::asio::thread_pool& UploadPool() { return uploads_; }

private:
    void Accept();
    void RefuseBusy(boost::asio::ip::tcp::socket& socket);
    void BeginShutdown();
    std::vector<std::shared_ptr<HttpSession>> OpenSessions();

    const HostContext& context_;
    // One event loop per worker thread: a connection stays on one loop, so its handlers never run
    // concurrently and the loops share no lock. The first loop also runs acceptor, signals and timer.
    std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepRunning_;
    std::size_t nextLoop_ = 0;
    boost::asio::thread_pool uploads_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::signal_set signals_;
    boost::asio::steady_timer grace_;                                      // forced close at shut-down
    std::atomic<bool> stopping_{false};
    std::mutex sessionsLock_;
    std::unordered_map<HttpSession*, std::weak_ptr<HttpSession>> sessions_;  // open connections
};

}  // namespace virnhost
