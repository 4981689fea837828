#include "host/HttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <csignal>
#include <thread>

#include "host/ExtensionModule.h"
#include "host/HostLog.h"
#include "host/HttpSession.h"

namespace virnhost {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto acceptPause = std::chrono::milliseconds(100);    // after running out of descriptors
constexpr auto throttledLogInterval = std::chrono::seconds(10);

// Conditions of the process, not of the one connection: trying again at once finds them again.
bool OutOfDescriptors(const boost::system::error_code& ec)
{
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

std::vector<std::unique_ptr<asio::io_context>> MakeLoops(unsigned count)
{
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (unsigned i = 0; i < count; ++i)
        loops.push_back(std::make_unique<asio::io_context>(1));
    return loops;
}

}  // namespace

const ExtensionModule* HostContext::FindModule(std::string_view segment) const
{
    for (const auto& module : modules)
        if (module->FileName() == segment)
            return module.get();
    return nullptr;
}

std::size_t HostContext::IndexOf(const ExtensionModule* module) const
{
    std::size_t i = 0;
    while (i < modules.size() && modules[i].get() != module)
        ++i;
    return i;
}

namespace {

std::vector<std::string> ModuleNames(const HostContext& context)
{
    std::vector<std::string> names;
    for (const auto& module : context.modules)
        names.push_back(module->FileName());
    return names;
}

std::string AddressText(const tcp::endpoint& bound)
{
    const std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                     : bound.address().to_string();
    return host + ":" + std::to_string(bound.port());
}

}  // namespace

HttpServer::HttpServer(const HostContext& context)
    : context_(context),
      loops_(MakeLoops(context.options.loops)),
      calls_(context.options.workers),
      uploads_(context.options.workers),
      acceptor_(*loops_.front()),
      acceptFailed_(throttledLogInterval),
      overLimit_(throttledLogInterval),
      metrics_(ModuleNames(context), context.options.loops),
      signals_(*loops_.front(), SIGINT, SIGTERM),
      grace_(*loops_.front())
{
    for (auto& loop : loops_)
        keepRunning_.push_back(asio::make_work_guard(*loop));
    // Writes to a vanished client must fail with an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

HttpServer::~HttpServer() = default;

std::string HttpServer::Listen()
{
    const auto address = asio::ip::make_address(context_.options.listenHost);
    const tcp::endpoint endpoint(address, context_.options.listenPort);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    // Every loop accepts through a descriptor of its own for the one listening socket, so that no
    // single loop decides whether the host takes new connections.
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        const int fd = ::dup(acceptor_.native_handle());
        if (fd < 0)
            throw boost::system::system_error(errno, boost::system::system_category(), "dup");
        accepting_.push_back(std::unique_ptr<LoopAcceptor>(new LoopAcceptor{
            tcp::acceptor(*loops_[i], endpoint.protocol(), fd), asio::steady_timer(*loops_[i]), i, false}));
    }
    const auto& options = context_.options;
    if (!options.metricsHost.empty()) {
        const tcp::endpoint metricsAt(asio::ip::make_address(options.metricsHost), options.metricsPort);
        auto metrics = std::unique_ptr<LoopAcceptor>(new LoopAcceptor{
            tcp::acceptor(*loops_.front(), metricsAt, true), asio::steady_timer(*loops_.front()), 0, true});
        LogLine("metrics on " + AddressText(metrics->acceptor.local_endpoint()));
        accepting_.push_back(std::move(metrics));
    }
    return AddressText(acceptor_.local_endpoint());
}

void HttpServer::Run()
{
    signals_.async_wait([this](const boost::system::error_code& ec, int) {
        if (!ec)
            BeginShutdown();
    });
    for (auto& entry : accepting_)
        asio::post(entry->acceptor.get_executor(), [this, &entry = *entry] { Accept(entry); });
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < loops_.size(); ++i)
        threads.emplace_back([loop = loops_[i].get()] { loop->run(); });
    loops_.front()->run();
    for (auto& t : threads)
        t.join();
    // Idle by now: every loop waited for the answers of its module calls.
    calls_.join();
    uploads_.join();
}

void HttpServer::Accept(LoopAcceptor& entry)
{
    entry.acceptor.async_accept([this, &entry](const boost::system::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || Stopping())
            return;
        if (ec) {
            metrics_.AcceptFailed();
            acceptFailed_.Note("accept failed: " + ec.message());
            if (!OutOfDescriptors(ec))
                return Accept(entry);
            // The connection stays queued in the kernel; it is taken once a descriptor is free again.
            entry.pause.expires_after(acceptPause);
            entry.pause.async_wait([this, &entry](const boost::system::error_code& waited) {
                if (!waited && !Stopping())
                    Accept(entry);
            });
            return;
        }
        if (OpenConnections() >= context_.options.maxConnections) {
            RefuseBusy(socket);
        } else {
            auto session = std::make_shared<HttpSession>(std::move(socket), *this, entry.loop, entry.metricsOnly);
            {
                std::lock_guard<std::mutex> lock(sessionsLock_);
                sessions_.emplace(session.get(), session);
            }
            session->Start();
        }
        Accept(entry);
    });
}

// Beyond the connection limit: a short 503 sent without waiting, then the connection is closed.
void HttpServer::RefuseBusy(tcp::socket& socket)
{
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";
    metrics_.ConnectionRefused();
    overLimit_.Note("limit: 503 too many connections (" + std::to_string(context_.options.maxConnections) + ")");
    (void)::send(socket.native_handle(), busy, sizeof busy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void HttpServer::BeginShutdown()
{
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (auto& entry : accepting_)
        asio::post(entry->acceptor.get_executor(), [&entry = *entry] {
            boost::system::error_code ignoredHere;
            entry.acceptor.close(ignoredHere);
            entry.pause.cancel();
        });
    keepRunning_.clear();  // each loop ends once its connections are gone
    const auto open = OpenSessions();
    if (open.empty())
        return;
    for (auto& session : open)
        session->Shutdown(false);
    // Requests in flight get as long as a request may take to arrive; then what is left is closed.
    grace_.expires_after(context_.options.readTimeout);
    grace_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec)
            for (auto& session : OpenSessions())
                session->Shutdown(true);
    });
}

// The sessions still alive. Taken under the lock, released outside it: dropping the last reference
// to a session runs its destructor, which takes the lock in Forget.
std::vector<std::shared_ptr<HttpSession>> HttpServer::OpenSessions()
{
    std::vector<std::shared_ptr<HttpSession>> open;
    std::lock_guard<std::mutex> lock(sessionsLock_);
    for (auto& [raw, weak] : sessions_)
        if (auto session = weak.lock())
            open.push_back(std::move(session));
    return open;
}

std::size_t HttpServer::OpenConnections()
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return sessions_.size();
}

void HttpServer::Forget(HttpSession* session)
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    sessions_.erase(session);
    if (sessions_.empty() && Stopping())
        asio::post(*loops_.front(), [this] { grace_.cancel(); });
}

}  // namespace virnhost
