#include "host/HttpServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <thread>

#include "host/DevReload.h"
#include "host/ExtensionModule.h"
#include "host/HostLog.h"
#include "host/HttpSession.h"

namespace virnhost {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto acceptPause = std::chrono::milliseconds(100);  // after running out of descriptors
constexpr auto watchTick = std::chrono::milliseconds(10);     // a loop stuck this long gets relief
constexpr auto reliefSlice = std::chrono::milliseconds(50);   // a relief looks this often to leave
constexpr auto throttledLogInterval = std::chrono::seconds(10);
constexpr auto moduleQuiet = std::chrono::milliseconds(300);  // a rebuilt module file, untouched so long

// Conditions of the process, not of the one connection: trying again at once finds them again.
bool OutOfDescriptors(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

std::vector<std::string> ModuleNames(const HostContext& context) {
    std::vector<std::string> names;
    for (const auto& module : context.modules) names.push_back(module->FileName());
    return names;
}

// "ADDR:PORT", IPv6 addresses in brackets.
std::string AddressText(const tcp::endpoint& bound) {
    const std::string host =
        bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
    return host + ":" + std::to_string(bound.port());
}

// The protocol of a listening TCP socket handed over by the process that started this one.
tcp ListeningProtocol(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        throw EHostUpgradeError("descriptor " + std::to_string(fd) +
                                " handed over is no listening TCP socket");
    return address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
}

template <typename EventLoop>
std::vector<std::unique_ptr<EventLoop>> MakeLoops(unsigned count) {
    std::vector<std::unique_ptr<EventLoop>> loops;
    for (unsigned i = 0; i < count; ++i) loops.push_back(std::make_unique<EventLoop>());
    return loops;
}

}  // namespace

const ExtensionModule* HostContext::FindModule(std::string_view segment) const {
    for (const auto& module : modules)
        if (module->FileName() == segment) return module.get();
    return nullptr;
}

std::size_t HostContext::IndexOf(const ExtensionModule* module) const {
    std::size_t i = 0;
    while (i < modules.size() && modules[i].get() != module) ++i;
    return i;
}

HttpServer::HttpServer(const HostContext& context)
    : context_(context),
      loops_(MakeLoops<EventLoop>(context.options.loops)),
      control_(asio::make_strand(loops_.front()->io)),
      relief_(context.options.workers),
      uploads_(context.options.workers),
      acceptor_(loops_.front()->io),
      acceptFailed_(throttledLogInterval),
      overLimit_(throttledLogInterval),
      metrics_(ModuleNames(context), context.options.loops),
      signals_(control_, SIGINT, SIGTERM, SIGHUP),
      grace_(control_),
      executable_(OwnExecutable()),
      inherited_(context.inherited),
      moduleQuiet_(control_) {
    for (auto& loop : loops_) keepRunning_.push_back(asio::make_work_guard(loop->io));
    // Writes to a vanished client must fail with an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

HttpServer::~HttpServer() = default;

std::string HttpServer::Listen() {
    if (inherited_.listen >= 0) {
        // An upgrade: the socket the old process listens on, with the connections already queued.
        acceptor_.assign(ListeningProtocol(inherited_.listen), inherited_.listen);
    } else {
        const tcp::endpoint endpoint(asio::ip::make_address(context_.options.listenHost),
                                     context_.options.listenPort);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    }
    const auto protocol = acceptor_.local_endpoint().protocol();
    // Every loop accepts through a descriptor of its own for the one listening socket, so that no
    // single loop decides whether the host takes new connections.
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        const int fd = ::dup(acceptor_.native_handle());
        if (fd < 0) throw boost::system::system_error(errno, boost::system::system_category(), "dup");
        const auto strand = asio::make_strand(loops_[i]->io);
        accepting_.push_back(std::unique_ptr<LoopAcceptor>(
            new LoopAcceptor{tcp::acceptor(strand, protocol, fd), asio::steady_timer(strand), i, false}));
    }
    const auto& options = context_.options;
    if (!options.metricsHost.empty()) {
        const auto strand = asio::make_strand(loops_.front()->io);
        tcp::acceptor acceptor(strand);
        if (inherited_.metrics >= 0)
            acceptor.assign(ListeningProtocol(inherited_.metrics), inherited_.metrics);
        else
            acceptor = tcp::acceptor(
                strand, tcp::endpoint(asio::ip::make_address(options.metricsHost), options.metricsPort),
                true);
        auto metrics = std::unique_ptr<LoopAcceptor>(
            new LoopAcceptor{std::move(acceptor), asio::steady_timer(strand), 0, true});
        LogLine("metrics on " + AddressText(metrics->acceptor.local_endpoint()));
        accepting_.push_back(std::move(metrics));
    }
    return AddressText(acceptor_.local_endpoint());
}

void HttpServer::Run() {
    WaitForSignal();
    if (context_.watch) {
        moduleEvents_.emplace(control_, ::fcntl(context_.watch->Descriptor(), F_DUPFD_CLOEXEC, 0));
        WatchModules();
    }
    for (auto& entry : accepting_)
        asio::post(entry->acceptor.get_executor(), [this, &entry = *entry] { Accept(entry); });
    watcher_ = std::thread([this] { Watch(); });
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < loops_.size(); ++i)
        threads.emplace_back([loop = loops_[i].get()] { loop->io.run(); });
    // Connections that come before the loops take them wait in the kernel's queue.
    ReportReady(inherited_);
    loops_.front()->io.run();
    for (auto& t : threads) t.join();
    // A copy that is still starting is stopped with this process; one that serves is left to serve.
    upgrade_.reset();
    {
        std::lock_guard<std::mutex> lock(watchLock_);
        watchEnd_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
    // Idle by now: every loop waited for its connections, so no module call is left.
    relief_.join();
    uploads_.join();
}

HttpServer::ModuleCode::ModuleCode(HttpServer& server, std::size_t loop) : free_(server.loops_[loop]->free) {
    server.loops_[loop]->calls.fetch_add(1, std::memory_order_relaxed);
    free_.fetch_sub(1, std::memory_order_relaxed);
}

HttpServer::ModuleCode::~ModuleCode() {
    free_.fetch_add(1, std::memory_order_relaxed);
}

// Every tick, a loop whose threads were all inside module code at this tick and the one before,
// with no call begun in between, is sent a relief thread: its threads have then been inside the same
// calls all along. A loop busy with many short calls is found inside one at most ticks, but it is
// not held up and gets none. A call that returns at once costs the loop nothing but three counts.
void HttpServer::Watch() {
    std::vector<bool> stuck(loops_.size(), false);
    std::vector<std::uint64_t> calls(loops_.size(), 0);
    std::unique_lock<std::mutex> lock(watchLock_);
    while (!watchWake_.wait_for(lock, watchTick, [this] { return watchEnd_; })) {
        for (std::size_t i = 0; i < loops_.size(); ++i) {
            EventLoop& loop = *loops_[i];
            const std::uint64_t begun = loop.calls.load(std::memory_order_relaxed);
            const bool none = loop.free.load(std::memory_order_relaxed) <= 0;
            if (none && stuck[i] && begun == calls[i] && !loop.reliefSent.exchange(true))
                asio::post(relief_, [this, &loop] { Relieve(loop); });
            stuck[i] = none;
            calls[i] = begun;
        }
    }
}

// Runs the loop's handlers until another of its threads is free again (or the loop has ended).
void HttpServer::Relieve(EventLoop& loop) {
    loop.free.fetch_add(1, std::memory_order_relaxed);
    loop.reliefSent = false;
    while (!loop.io.stopped()) {
        loop.io.run_one_for(reliefSlice);
        if (loop.free.load(std::memory_order_relaxed) > 1) break;
    }
    loop.free.fetch_sub(1, std::memory_order_relaxed);
}

void HttpServer::Accept(LoopAcceptor& entry) {
    // Each connection gets a strand: a loop may be run by more than one thread while it is relieved.
    entry.acceptor.async_accept(
        asio::make_strand(loops_[entry.loop]->io),
        [this, &entry](const boost::system::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                if (Stopping()) return;
                metrics_.AcceptFailed();
                acceptFailed_.Note("accept failed: " + ec.message());
                if (!OutOfDescriptors(ec)) return Accept(entry);
                // The connection stays queued in the kernel; it is taken once a descriptor is free again.
                entry.pause.expires_after(acceptPause);
                entry.pause.async_wait([this, &entry](const boost::system::error_code& waited) {
                    if (!waited && !Stopping()) Accept(entry);
                });
                return;
            }
            if (OpenConnections() >= context_.options.maxConnections) {
                RefuseBusy(socket);
            } else {
                std::optional<LoopGuard> keep;  // the loop it goes to runs until its first handler is posted
                const std::size_t loop = Settle(socket, entry.loop, keep);
                loops_[loop]->connections.fetch_add(1, std::memory_order_relaxed);
                auto session =
                    std::make_shared<HttpSession>(std::move(socket), *this, loop, entry.metricsOnly);
                {
                    std::lock_guard<std::mutex> lock(sessionsLock_);
                    sessions_.emplace(session.get(), session);
                }
                session->Start();
            }
            // A connection accepted as shut-down began is served all the same: its client is waiting.
            if (!Stopping()) Accept(entry);
        });
}

// Moves a new connection from the loop that accepted it to the loop serving the fewest connections
// (the accepting loop keeps it on a tie) and answers the loop it is on now. Whichever loop wins the
// race for a connection, the loops thus share them evenly, so that no loop's connections queue
// behind many others while another loop has few. A socket that cannot be released stays where it
// is; one that the new loop cannot register (out of memory) is closed, and its session ends at once.
// Once shut-down has begun, a loop that has nothing left to do ends: no connection is moved then
// (keep holds the loop it is moved to until the caller has given it work).
std::size_t HttpServer::Settle(tcp::socket& socket, std::size_t accepted, std::optional<LoopGuard>& keep) {
    std::size_t best = accepted;
    for (std::size_t i = 0; i < loops_.size(); ++i)
        if (loops_[i]->connections.load(std::memory_order_relaxed) <
            loops_[best]->connections.load(std::memory_order_relaxed))
            best = i;
    if (best == accepted) return accepted;
    keep.emplace(loops_[best]->io.get_executor());
    if (stopping_.load()) {  // ordered after the guard: the loop cannot have ended before it
        keep.reset();
        return accepted;
    }
    boost::system::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return accepted;
    const int fd = socket.release(ec);
    if (ec) return accepted;
    tcp::socket moved(asio::make_strand(loops_[best]->io));
    moved.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return accepted;
    }
    socket = std::move(moved);
    return best;
}

// Beyond the connection limit: a short 503 sent without waiting, then the connection is closed.
void HttpServer::RefuseBusy(tcp::socket& socket) {
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: "
        "1\r\n\r\n";
    metrics_.ConnectionRefused();
    overLimit_.Note("limit: 503 too many connections (" + std::to_string(context_.options.maxConnections) +
                    ")");
    (void)::send(socket.native_handle(), busy, sizeof busy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void HttpServer::WaitForSignal() {
    signals_.async_wait([this](const boost::system::error_code& ec, int signal) {
        if (ec) return;
        if (signal != SIGHUP) return BeginShutdown(false);
        StartUpgrade();
        WaitForSignal();
    });
}

// The new copy gets this process's command line, its environment and its listening sockets; it
// reports once it serves (OnUpgraded). Meanwhile this process serves as before.
void HttpServer::StartUpgrade() {
    if (Stopping()) return;
    if (upgrading_) return LogLine("upgrade: a new copy is starting already; SIGHUP ignored");
    LogLine("upgrade: starting a new copy of " + executable_);
    NotifySupervisor("RELOADING=1");
    upgrading_ = true;
    upgrade_.reset();  // the attempt before, which has ended
    int metricsFd = -1;
    for (const auto& entry : accepting_)
        if (entry->metricsOnly) metricsFd = entry->acceptor.native_handle();
    upgrade_ =
        std::make_unique<HostUpgrade>(executable_, context_.options.commandLine, acceptor_.native_handle(),
                                      metricsFd, [this](const UpgradeOutcome& outcome) {
                                          asio::post(control_, [this, outcome] { OnUpgraded(outcome); });
                                      });
}

void HttpServer::OnUpgraded(const UpgradeOutcome& outcome) {
    upgrading_ = false;
    if (Stopping()) return;
    if (!outcome.ready) {
        LogLine("upgrade failed: " + outcome.why + "; process " + std::to_string(::getpid()) +
                " goes on serving");
        NotifySupervisor("READY=1");
        // A module file that changed again meanwhile may well load now.
        if (changedWhileUpgrading_) SettleModules();
        return;
    }
    LogLine("upgrade: process " + std::to_string(outcome.pid) + " serves now; process " +
            std::to_string(::getpid()) + " finishes what is in flight and exits");
    BeginShutdown(true);
}

// Dev mode: each batch of events about a module file restarts the quiet wait; a change is acted on
// once nothing has touched the files for a moment.
void HttpServer::WatchModules() {
    moduleEvents_->async_wait(asio::posix::descriptor::wait_read,
                              [this](const boost::system::error_code& ec) {
                                  if (ec || Stopping()) return;
                                  if (context_.watch->TakeEvents()) SettleSoon();
                                  WatchModules();
                              });
}

// (Re)starts the quiet wait, after which the module files are looked at.
void HttpServer::SettleSoon() {
    moduleQuiet_.expires_after(moduleQuiet);
    moduleQuiet_.async_wait([this](const boost::system::error_code& waited) {
        if (!waited) SettleModules();
    });
}

// A module file that is whole again after a change starts the upgrade, as SIGHUP does; one still
// being written is looked at again after another quiet moment.
void HttpServer::SettleModules() {
    if (Stopping()) return;
    if (upgrading_) {
        changedWhileUpgrading_ = true;
        return;
    }
    changedWhileUpgrading_ = false;
    std::string changed;
    switch (context_.watch->Look(changed)) {
        case ModuleWatch::State::unchanged:
            return;
        case ModuleWatch::State::settling:
            return SettleSoon();
        case ModuleWatch::State::changed:
            LogLine("dev: " + changed + " changed; reloading the modules");
            StartUpgrade();
    }
}

void HttpServer::BeginShutdown(bool handover) {
    if (Stopping()) return;
    handover_ = handover;
    stopping_ = true;
    signals_.cancel();
    if (moduleEvents_) {
        moduleQuiet_.cancel();
        moduleEvents_->close();
    }
    if (!handover) {
        NotifySupervisor("STOPPING=1");
        if (upgrade_) upgrade_->Cancel();
    }
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (auto& entry : accepting_)
        asio::post(entry->acceptor.get_executor(), [&entry = *entry] {
            boost::system::error_code ignoredHere;
            entry.acceptor.close(ignoredHere);
            entry.pause.cancel();
        });
    // The loops run on until the last connection is gone (EndLoops): a loop that ended early would
    // never run what is posted to a connection it still holds.
    const auto open = OpenSessions();
    if (open.empty()) return EndLoops();
    for (auto& session : open) session->Shutdown(false);
    // Requests in flight get as long as a request may take to arrive; then what is left is closed.
    grace_.expires_after(context_.options.readTimeout);
    grace_.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;
        const auto left = OpenSessions();
        LogLine("shut-down: closing " + std::to_string(left.size()) +
                " connections still open after the grace period");
        for (auto& session : left) session->Shutdown(true);
    });
}

// No connection is left: each loop ends once it has run what it still has.
void HttpServer::EndLoops() {
    grace_.cancel();
    keepRunning_.clear();
}

// The sessions still alive. Taken under the lock, released outside it: dropping the last reference
// to a session runs its destructor, which takes the lock in Forget.
std::vector<std::shared_ptr<HttpSession>> HttpServer::OpenSessions() {
    std::vector<std::shared_ptr<HttpSession>> open;
    std::lock_guard<std::mutex> lock(sessionsLock_);
    for (auto& [raw, weak] : sessions_)
        if (auto session = weak.lock()) open.push_back(std::move(session));
    return open;
}

std::size_t HttpServer::OpenConnections() {
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return sessions_.size();
}

void HttpServer::Forget(HttpSession* session, std::size_t loop) {
    loops_[loop]->connections.fetch_sub(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(sessionsLock_);
    sessions_.erase(session);
    if (sessions_.empty() && Stopping()) asio::post(control_, [this] { EndLoops(); });
}

}  // namespace virnhost
