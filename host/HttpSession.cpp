#include "host/HttpSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <limits>
#include <vector>

#include "host/DevReload.h"
#include "host/ExtensionModule.h"
#include "host/HostLog.h"
#include "host/HostText.h"
#include "host/HttpServer.h"

namespace virnhost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr std::size_t firstBlockLimit = 64 * 1024;  // multipart bytes handed over in lpbData
constexpr std::size_t fileChunkSize = 64 * 1024;    // static files are sent in pieces of this size
constexpr std::size_t keptCapacity = 256 * 1024;    // larger per-connection buffers are released
constexpr std::size_t readLimit = 64 * 1024;        // most bytes one read of a request takes
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr auto lastCallWait = std::chrono::milliseconds(500);  // for a request, once shut-down began
constexpr std::string_view healthPath = "/_virn/health";       // answered by the host itself
constexpr std::string_view metricsPath = "/_virn/metrics";     // likewise
constexpr std::string_view enterPath = "/_virn/enter/";        // a front's first visits, + module name

const boost::system::error_category& HttpCategory() {
    return http::make_error_code(http::error::bad_method).category();
}

// The Date header's value, formatted once per second and thread.
std::string_view CurrentDate() {
    thread_local std::time_t second = 0;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        second = now;
        text = HttpDate(now);
    }
    return text;
}

std::string_view HostWithoutPort(std::string_view host) {
    const auto bracket = host.rfind(']');
    const auto colon = host.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
        host = host.substr(0, colon);
    return host;
}

// Only a lone "chunked" coding over HTTP/1.1 marks where a body ends. With any other coding (gzip,
// identity, "chunked, gzip", two Transfer-Encoding lines) the parser would take the body for no body
// at all and read it as a further request on the connection: request smuggling. Those are refused.
bool TransferCodingAccepted(const http::request_header<>& head, unsigned version) {
    const auto [first, last] = head.equal_range(http::field::transfer_encoding);
    if (first == last) return true;
    return version == 11 && std::next(first) == last && iequals(TrimBlanks(first->value()), "chunked");
}

void ReleaseIfLarge(std::string& buffer) {
    if (buffer.capacity() > keptCapacity) std::string().swap(buffer);
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, HttpServer& server, std::size_t loop, bool metricsOnly)
    : server_(server),
      loop_(loop),
      meter_(server.Metrics().Shard(loop)),
      metricsOnly_(metricsOnly),
      socket_(std::move(socket)),
      timer_(socket_.get_executor()) {
    error_code ec;
    const auto remote = socket_.remote_endpoint(ec);
    if (!ec) {
        peer_ = PlainAddress(remote.address());
        remoteAddr_ = peer_.to_string();
        clientAddr_ = remoteAddr_;
        remotePort_ = std::to_string(remote.port());
    }
    const auto local = socket_.local_endpoint(ec);
    if (!ec) {
        localAddr_ = local.address().to_string();
        localPort_ = std::to_string(local.port());
    }
    socket_.set_option(tcp::no_delay(true), ec);
}

HttpSession::~HttpSession() {
    EndMeter(false);
    server_.Forget(this, loop_);
}

// On the connection's own strand, like every later step: the loop may be run by more than one
// thread, and shut-down may already be asking the connection to close.
void HttpSession::Start() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->WaitForRequest(self->server_.Context().options.readTimeout);
    });
}

void HttpSession::Shutdown(bool force) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), force] {
        self->shutdown_ = true;
        // A dev page's event stream ends at once: its page reconnects, to the process that serves.
        if (self->phase_ == Phase::streaming) return self->Close();
        if (!force) {
            // The client may be sending its next request right now: it gets a moment to arrive.
            if (self->phase_ == Phase::idle)
                self->SetDeadline(std::min<Clock::duration>(self->deadline_ - Clock::now(), lastCallWait));
            return;
        }
        // An upload's call still uses the socket on the upload pool: the socket is shut, not closed,
        // so that its reads end and the call returns; the connection closes after it.
        if (self->phase_ != Phase::working) return self->Close();
        error_code ec;
        self->socket_.shutdown(tcp::socket::shutdown_both, ec);
    });
}

// Waits for the client's next bytes under the idle limit; the request's own limit starts once they
// came, so that an idle keep-alive connection and a request that has begun have separate time
// limits. A read rather than a bare wait for readability: the reactor reads the bytes as it learns
// of them, and the socket's registration needs no change per request.
void HttpSession::WaitForRequest(Clock::duration timeout) {
    phase_ = Phase::idle;
    if (buffer_.size() > 0) return ReadHeader();
    // Once shut-down has begun a request that comes soon is still answered (with Connection:
    // close): closing the connection at once could cut off one already on its way.
    if (shutdown_ || server_.Stopping()) timeout = std::min<Clock::duration>(timeout, lastCallWait);
    SetDeadline(timeout);
    socket_.async_read_some(buffer_.prepare(beast::read_size(buffer_, readLimit)),
                            [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                if (ec || self->phase_ != Phase::idle) return self->Close();
                                self->buffer_.commit(n);
                                self->ReadHeader();
                            });
}

// Brings parser to the end of the request's header (whole: of the whole request), then calls next
// with the outcome. A request mostly arrives whole with its first bytes: what has been read is fed
// to the parser at once, without a further trip through the loop, and the asynchronous read takes
// over only when bytes are missing.
template <class Parser>
void HttpSession::ParseOrRead(Parser& parser, bool whole, void (HttpSession::*next)(const error_code&)) {
    error_code ec;
    while (!(whole ? parser.is_done() : parser.is_header_done()) && buffer_.size() > 0) {
        const std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::need_more || (!ec && used == 0)) {
            ec = {};
            break;
        }
        if (ec) return (this->*next)(ec);
    }
    if (whole ? parser.is_done() : parser.is_header_done()) return (this->*next)(ec);
    auto done = [self = shared_from_this(), next](const error_code& failed, std::size_t) {
        ((*self).*next)(failed);
    };
    if (whole)
        http::async_read(socket_, buffer_, parser, std::move(done));
    else
        http::async_read_header(socket_, buffer_, parser, std::move(done));
}

void HttpSession::ReadHeader() {
    phase_ = Phase::reading;
    timedOut_ = false;
    started_ = Clock::now();
    clientAddr_ = remoteAddr_;
    https_ = false;
    SetDeadline(server_.Context().options.readTimeout);
    body_.reset();
    header_.emplace();
    header_->header_limit(static_cast<std::uint32_t>(server_.Context().options.maxHeader));
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());  // bodies are limited by Route
    ParseOrRead(*header_, false, &HttpSession::OnHeader);
}

void HttpSession::OnHeader(const error_code& ec) {
    if (!ReadFailed(ec, "malformed request")) Route();
}

// Handles the end of a read in the reading phase; true when the request cannot go on.
bool HttpSession::ReadFailed(const error_code& ec, const char* what) {
    if (timedOut_)
        Fail(408, "request not received in time");
    else if (!ec)
        return false;
    else if (ec == http::error::header_limit)
        Fail(431, "request header too large");
    else if (ec == http::error::body_limit)
        Fail(413, "request body too large");
    else if (ec == http::error::partial_message)
        Fail(400, "request ended early");
    else if (ec.category() == HttpCategory() && ec != http::error::end_of_stream)
        Fail(400, what);
    else
        Close();  // the client went away
    return true;
}

const http::request_header<>& HttpSession::Head() const {
    return body_ ? body_->get().base() : header_->get().base();
}

bool HttpSession::HaveHead() const {
    return body_ || (header_ && header_->is_header_done());
}

void HttpSession::SplitTarget() {
    const std::string_view target = Head().target();
    const auto question = target.find('?');
    path_ = target.substr(0, question);
    query_ = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

void HttpSession::Route() {
    const auto& head = Head();
    SplitTarget();
    version_ = head.version();
    headOnly_ = head.method() == http::verb::head;
    keepAlive_ = header_->keep_alive();
    if (version_ != 10 && version_ != 11) return Fail(505, "unsupported HTTP version");
    if (!TransferCodingAccepted(head, version_)) return Fail(400, "unsupported transfer coding");
    if (path_.empty() || path_.front() != '/') return Fail(400, "request target is not a path");
    IdentifyClient();
    const auto& context = server_.Context();
    const std::size_t hostTarget = server_.Metrics().HostTarget();
    if (path_ == healthPath) {
        BeginMeter(hostTarget);
        return ServeHealth();
    }
    if (path_ == metricsPath) {
        BeginMeter(hostTarget);
        return ServeMetrics();
    }
    if (!metricsOnly_ && path_.starts_with(enterPath)) {
        BeginMeter(hostTarget);
        return ServeEnter();
    }
    if (metricsOnly_) {
        BeginMeter(hostTarget);
        return SendSimple(404, "", "Not Found\n");
    }
    if (context.options.dev && (path_ == devScriptPath || path_ == devEventsPath)) {
        BeginMeter(hostTarget);
        return ServeDev();
    }
    const bool hasBody = header_->chunked() || header_->content_length().value_or(0) > 0;
    const auto segmentEnd = path_.find('/', 1);
    module_ = context.FindModule(
        path_.substr(1, segmentEnd == std::string_view::npos ? segmentEnd : segmentEnd - 1));
    BeginMeter(module_ ? context.IndexOf(module_) : server_.Metrics().StaticTarget());
    if (!module_) return RouteStatic(hasBody);
    const std::string_view type = head[http::field::content_type];
    const std::string_view multipart = "multipart/form-data";
    RouteModule(
        type.size() >= multipart.size() && beast::iequals(type.substr(0, multipart.size()), multipart),
        hasBody);
}

// Behind a trusted front the client is the one its forwarding headers name; otherwise the peer.
void HttpSession::IdentifyClient() {
    const TrustedProxies& fronts = server_.Context().options.trustedProxies;
    if (fronts.Empty() || !fronts.Trusts(peer_)) return;
    std::vector<std::string_view> forwardedFor, forwardedProto;
    for (const auto& field : Head()) {
        if (iequals(field.name_string(), "X-Forwarded-For"))
            forwardedFor.push_back(field.value());
        else if (iequals(field.name_string(), "X-Forwarded-Proto"))
            forwardedProto.push_back(field.value());
    }
    clientAddr_ = fronts.ClientAddress(peer_, forwardedFor);
    https_ = fronts.ForwardedHttps(peer_, forwardedProto);
}

// The host's own answer to "is it up?", for a front or a supervisor: never passed to a module.
void HttpSession::ServeHealth() {
    const auto method = Head().method();
    if (method != http::verb::get && method != http::verb::head)
        return SendSimple(405, "Allow: GET, HEAD\r\nCache-Control: no-store\r\n", "Method Not Allowed\n");
    // While handing over to a new copy the address goes on serving: no reason for a front to look away.
    if (server_.Stopping() && !server_.HandingOver())
        return SendSimple(503, "Cache-Control: no-store\r\n", "stopping\n");
    SendSimple(200, "Cache-Control: no-store\r\n", "ok\n");
}

// A first visit that a front hands to this host: a redirect to the module under the path the
// front publishes the host at, so that the session starts, and stays, on this host. The query is
// passed on as it came.
void HttpSession::ServeEnter() {
    const auto method = Head().method();
    if (method != http::verb::get && method != http::verb::head)
        return SendSimple(405, "Allow: GET, HEAD\r\n", "Method Not Allowed\n");
    const std::string_view name = path_.substr(enterPath.size());
    if (name.find('/') != std::string_view::npos || !server_.Context().FindModule(name))
        return SendSimple(404, "", "Not Found\n");
    std::string location = server_.Context().options.publicPath + "/" + std::string(name);
    if (!query_.empty()) location += "?" + std::string(query_);
    SendSimple(302, "Location: " + location + "\r\nCache-Control: no-store\r\n", "");
}

// Text format 0.0.4 of the host's counts and the modules' own reports. Only for loopback clients
// (after a trusted front named the real one), unless it has an address of its own.
void HttpSession::ServeMetrics() {
    const auto method = Head().method();
    if (method != http::verb::get && method != http::verb::head)
        return SendSimple(405, "Allow: GET, HEAD\r\n", "Method Not Allowed\n");
    boost::system::error_code ec;
    const bool loopbackClient =
        peer_.is_loopback() && asio::ip::make_address(clientAddr_, ec).is_loopback() && !ec;
    if (!metricsOnly_ && (!server_.Context().options.metricsHost.empty() || !loopbackClient))
        return SendSimple(404, "", "Not Found\n");
    std::vector<std::string> reports;
    {
        const HttpServer::ModuleCode inModule(server_, loop_);
        for (const auto& module : server_.Context().modules) reports.push_back(module->Metrics());
    }
    answer_ = server_.Metrics().Text(reports, server_.OpenConnections());
    SendSimple(200, "Cache-Control: no-store\r\n", answer_, "text/plain; version=0.0.4; charset=utf-8");
}

void HttpSession::BeginMeter(std::size_t target) {
    meterTarget_ = target;
    metered_ = true;
    meter_.Requested(target);
}

// answered: the answer was written whole (and is counted by its status); otherwise the request
// only stops being in flight.
void HttpSession::EndMeter(bool answered) {
    if (!metered_) return;
    metered_ = false;
    if (answered)
        meter_.Answered(meterTarget_, status_, std::chrono::duration<double>(Clock::now() - started_).count(),
                        bytesOut_);
    meter_.Finished(meterTarget_);
}

void HttpSession::RouteModule(bool multipart, bool hasBody) {
    const auto& options = server_.Context().options;
    const std::uint64_t length = header_->content_length().value_or(0);
    if (multipart) {
        // Uploads stream through ReadClient, which needs the announced length (cbTotalBytes).
        if (header_->chunked()) return Fail(411, "multipart body without Content-Length");
        if (length > options.maxUpload) return Fail(413, "upload too large");
        remaining_ = length;
        return SendContinueThen(&HttpSession::ReadFirstBlock);
    }
    if (!hasBody) return RunModule(firstBlock_.data(), 0, 0, false);
    if (length > options.maxBody) return Fail(413, "request body too large");
    SendContinueThen(&HttpSession::ReadWholeBody);
}

// A client that asked "Expect: 100-continue" waits for this before it sends the body.
void HttpSession::SendContinueThen(void (HttpSession::*next)()) {
    const auto& head = Head();
    if (version_ < 11 || !beast::iequals(head[http::field::expect], "100-continue")) return (this->*next)();
    static const char continueText[] = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(continueText, sizeof continueText - 1),
                      [self = shared_from_this(), next](const error_code& ec, std::size_t) {
                          if (!self->ReadFailed(ec, "malformed request")) ((*self).*next)();
                      });
}

void HttpSession::ReadWholeBody() {
    body_.emplace(std::move(*header_));
    header_.reset();
    body_->body_limit(server_.Context().options.maxBody);
    ParseOrRead(*body_, true, &HttpSession::OnWholeBody);
}

void HttpSession::OnWholeBody(const error_code& ec) {
    if (ReadFailed(ec, "malformed request body")) return;
    auto& body = body_->get().body();
    meter_.Received(meterTarget_, body.size(), false);
    RunModule(body.data(), body.size(), body.size(), false);
}

// Collects the first block of a multipart body (or all of it, when it is small) before the module
// runs; the rest is read on the module's demand.
void HttpSession::ReadFirstBlock() {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, firstBlockLimit));
    if (buffer_.size() >= want) {
        firstBlock_.assign(static_cast<const char*>(buffer_.data().data()), want);
        buffer_.consume(want);
        remaining_ -= want;
        meter_.Received(meterTarget_, want, true);
        return RunModule(firstBlock_.data(), want, header_->content_length().value_or(0), true);
    }
    socket_.async_read_some(buffer_.prepare(want - buffer_.size()),
                            [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                self->buffer_.commit(n);
                                if (ec == asio::error::eof && !self->timedOut_)
                                    return self->Fail(400, "request ended early");
                                if (!self->ReadFailed(ec, "malformed request body")) self->ReadFirstBlock();
                            });
}

void HttpSession::FillFacts(std::uint64_t total) {
    const auto& head = Head();
    SplitTarget();
    facts_.method = head.method_string();
    facts_.protocol = version_ == 10 ? "HTTP/1.0" : "HTTP/1.1";
    facts_.url = path_;
    facts_.query = query_;
    facts_.scriptName = module_->ScriptName();
    facts_.pathInfo = path_.substr(module_->ScriptName().size());
    facts_.remoteAddr = clientAddr_;
    facts_.https = https_;
    facts_.remotePort = remotePort_;
    const std::string_view host = HostWithoutPort(head[http::field::host]);
    facts_.serverName = host.empty() ? std::string_view(localAddr_) : host;
    facts_.serverPort = localPort_;
    facts_.contentLength = total;
    facts_.headers.clear();
    for (const auto& field : head) facts_.headers.emplace_back(field.name_string(), field.value());
}

// Ordinary requests run the module right here in the loop's handler: no hand-off between threads.
// Should the call wait (a locked database, a slow server), the server lends the loop a relief
// thread meanwhile (HttpServer::ModuleCode). An upload runs on the upload pool, because its
// ReadClient calls wait for the client; the loop is kept alive until its answer comes back.
void HttpSession::RunModule(char* data, std::size_t length, std::uint64_t total, bool streamed) {
    phase_ = Phase::working;
    ClearDeadline();
    bodyBroken_ = false;
    bodyTimedOut_ = false;
    bodyTooSlow_ = false;
    bodyStart_ = Clock::now();
    bodyRead_ = 0;
    FillFacts(total);
    answer_.clear();
    answerSent_ = false;
    // In dev mode every answer is collected, so that a page can get the reload script.
    collecting_ = server_.Context().options.dev;
    if (!streamed) {
        {
            const HttpServer::ModuleCode inModule(server_, loop_);
            CallModule(data, length, total, false);
        }
        return SendModuleAnswer();
    }
    asio::post(server_.UploadPool(), [self = shared_from_this(), data, length, total,
                                      loop = asio::make_work_guard(socket_.get_executor())] {
        self->CallModule(data, length, total, true);
        asio::post(loop.get_executor(), [self] { self->SendModuleAnswer(); });
    });
}

void HttpSession::CallModule(char* data, std::size_t length, std::uint64_t total, bool streamed) {
    // An upload's call runs off the loop, so its answer waits for the loop rather than being sent
    // from the call.
    ExtensionCall call(facts_, data, static_cast<DWORD>(length), static_cast<DWORD>(total),
                       streamed ? this : nullptr, server_.Context().ecbVersion, answer_,
                       streamed ? nullptr : this);
    callOk_ = call.Run(*module_);
    callStatus_ = call.HttpStatusCode();
    if (streamed && (remaining_ > 0 || bodyBroken_))
        keepAlive_ = false;  // unread body bytes: the connection cannot carry another request
}

void HttpSession::SendModuleAnswer() {
    if (answerSent_) {
        // answer_ now holds the body bytes the socket did not take.
        answerSent_ = false;
        return WriteRest(sentError_, headSent_, answer_);
    }
    if (bodyTimedOut_)
        return Fail(408,
                    bodyTooSlow_ ? "upload slower than --min-upload-rate" : "upload not received in time");
    if (bodyBroken_) return Close();
    if (!callOk_ && answer_.empty()) {
        LogLine("module " + module_->FileName() + " failed on " + LogSafe(path_));
        return SendSimple(500, "", "Internal Server Error\n");
    }
    ParseModuleAnswer(answer_, callStatus_, moduleAnswer_);
    if (moduleAnswer_.invalid) {
        LogLine("module " + module_->FileName() + " answered no valid status on " + LogSafe(path_));
        return SendSimple(500, "", "Internal Server Error\n");
    }
    std::string_view body = moduleAnswer_.body;
    if (server_.Context().options.dev && IsHtml(moduleAnswer_) &&
        AddDevScript(
            body, server_.Context().options.publicPath + std::string(devScriptPath) + "?g=" + DevGeneration(),
            devBody_))
        body = devBody_;
    const bool withBody = StartModuleHead(body.size());
    Write(headOnly_ || !withBody ? std::string_view() : body);
}

// The reload script, or the event stream its page listens on: a head without a length, this
// process's generation as the first event, and then nothing more. The connection then waits in a
// read, which ends when the page goes away; at shut-down it is closed at once (Shutdown), so that
// the page reconnects to the process that serves from then on and compares generations. An open
// stream thus holds no thread and no timer, only its socket's read in the loop.
void HttpSession::ServeDev() {
    const auto method = Head().method();
    if (method != http::verb::get && method != http::verb::head)
        return SendSimple(405, "Allow: GET, HEAD\r\n", "Method Not Allowed\n");
    if (path_ == devScriptPath)
        return SendSimple(200, "Cache-Control: no-store\r\n", DevReloadScript(),
                          "text/javascript; charset=utf-8");
    StartHead(200, "");
    head_.append("Content-Type: text/event-stream\r\nCache-Control: no-store\r\n");
    keepAlive_ = false;
    FinishHead(0, false);
    if (headOnly_) return Write({});
    head_.append("retry: 250\ndata: ").append(DevGeneration()).append("\n\n");
    phase_ = Phase::writing;
    SetDeadline(server_.Context().options.idleTimeout);
    asio::async_write(
        socket_, asio::buffer(head_), [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (ec) return self->Close();
            self->ClearDeadline();
            self->EndMeter(true);
            self->head_.clear();
            self->phase_ = Phase::streaming;
            if (self->shutdown_ || self->server_.Stopping()) return self->Close();
            self->socket_.async_read_some(asio::buffer(self->scratch_),
                                          [self](const error_code&, std::size_t) { self->Close(); });
        });
}

// head_ for moduleAnswer_ with a body of bodySize bytes; whether its status lets it carry one.
bool HttpSession::StartModuleHead(std::uint64_t bodySize) {
    StartHead(moduleAnswer_.status, moduleAnswer_.reason);
    for (const auto& [name, value] : moduleAnswer_.headers)
        head_.append(name).append(": ").append(value).append("\r\n");
    if (moduleAnswer_.plainText) head_.append("Content-Type: text/plain\r\n");
    const bool withBody = moduleAnswer_.status != 204 && moduleAnswer_.status != 304;
    FinishHead(bodySize, withBody);
    return withBody;
}

// A write that completes the answer, a head and a body of the length the head announces, not empty
// (one write, or the head alone before and the body now), is the whole answer: the module writes no more, and
// any further write is refused. The answer is then sent at once from the module's buffer, exactly
// as SendModuleAnswer would send it after the call, and only the bytes the socket did not take are
// kept for the loop to send once the call has returned. Every other write is collected as before.
AnswerWriter::Taken HttpSession::TakeWrite(std::string_view answer, std::string_view data) {
    if (answerSent_) {
        LogLine("module " + module_->FileName() + " wrote past its Content-Length on " + LogSafe(path_));
        return Taken::refused;
    }
    if (collecting_) return Taken::no;
    ParseModuleAnswer(answer.empty() ? data : answer, 0, moduleAnswer_);
    const std::string_view body = answer.empty() ? moduleAnswer_.body : data;
    // No later write can make these an answer sent at once; they are not parsed again.
    if (moduleAnswer_.plainText || moduleAnswer_.invalid || moduleAnswer_.status == 204 ||
        moduleAnswer_.status == 304 || (!answer.empty() && !moduleAnswer_.body.empty())) {
        collecting_ = true;
        return Taken::no;
    }
    // An empty body proves nothing: a head announcing 0 may be a placeholder the body writes follow.
    if (!moduleAnswer_.headEnded || body.empty() || moduleAnswer_.announcedLength != body.size())
        return Taken::no;
    StartModuleHead(body.size());
    // moduleAnswer_ views answer_ or data and is not read again before the next answer is parsed;
    // head_ has what it needs of it, and the body sent views data.
    answer_.assign(SendOnce(headOnly_ ? std::string_view() : body, sentError_, headSent_));
    answerSent_ = true;
    return Taken::yes;
}

bool HttpSession::IsHtml(const ModuleAnswer& answer) {
    constexpr std::string_view html = "text/html";
    for (const auto& [name, value] : answer.headers)
        if (iequals(name, "Content-Type"))
            return value.size() >= html.size() && iequals(value.substr(0, html.size()), html);
    return false;
}

void HttpSession::RouteStatic(bool hasBody) {
    if (hasBody) keepAlive_ = false;  // static files take no body; it is not read
    const auto& head = Head();
    if (head.method() != http::verb::get && head.method() != http::verb::head)
        return SendSimple(405, "Allow: GET, HEAD\r\n", "Method Not Allowed\n");
    const StaticFiles* web = server_.Context().web;
    if (!web) return SendSimple(404, "", "Not Found\n");
    file_ = web->Open(path_);
    switch (file_.status) {
        case 200:
            break;
        case 301:
            return SendSimple(
                301,
                "Location: " + file_.location + (query_.empty() ? "" : "?") + std::string(query_) + "\r\n",
                "");
        case 400:
            return Fail(400, "malformed path");
        case 503: {
            static ThrottledLog noDescriptors(std::chrono::seconds(10));
            noDescriptors.Note("static file not opened: out of descriptors");
            return SendSimple(503, "Retry-After: 1\r\n", "Service Unavailable\n");
        }
        default:
            return SendSimple(404, "", "Not Found\n");
    }
    if (NotModified(file_, head[http::field::if_none_match], head[http::field::if_modified_since])) {
        StartHead(304, "");
        head_.append("ETag: ")
            .append(file_.etag)
            .append("\r\nLast-Modified: ")
            .append(file_.lastModified)
            .append("\r\n");
        FinishHead(0, false);
        file_ = StaticFile();
        return Write({});
    }
    StartHead(200, "");
    head_.append("Content-Type: ").append(file_.contentType).append("\r\nETag: ").append(file_.etag);
    head_.append("\r\nLast-Modified: ").append(file_.lastModified).append("\r\n");
    FinishHead(file_.size, true);
    fileOffset_ = 0;
    if (headOnly_ || file_.size == 0) {
        file_ = StaticFile();
        return Write({});
    }
    SendFileChunk();
}

void HttpSession::SendFileChunk() {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(file_.size - fileOffset_, fileChunkSize));
    fileChunk_.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(file_.fd.Get(), fileChunk_.data() + got, n - got, static_cast<off_t>(fileOffset_ + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // The file shrank while it was sent; the announced length can no longer be met.
            LogLine("static file shrank while sent: " + LogSafe(path_));
            return Close();
        }
        got += static_cast<std::size_t>(r);
    }
    fileOffset_ += n;
    Write(fileChunk_);
}

void HttpSession::Fail(unsigned status, const char* why) {
    std::string line = "refused " + std::to_string(status) + " " + why + " from " + clientAddr_;
    if (HaveHead()) {
        SplitTarget();
        line.append(" ").append(LogSafe(Head().method_string())).append(" ").append(LogSafe(path_));
    }
    LogLine(line);
    if (!metered_) BeginMeter(server_.Metrics().HostTarget());  // refused before it could be routed
    keepAlive_ = false;
    SendSimple(status, "", http::obsolete_reason(static_cast<http::status>(status)));
}

void HttpSession::SendSimple(unsigned status, std::string_view extraHeaders, std::string_view body,
                             std::string_view contentType) {
    StartHead(status, "");
    head_.append(extraHeaders);
    if (!body.empty()) head_.append("Content-Type: ").append(contentType).append("\r\n");
    FinishHead(body.size(), true);
    Write(headOnly_ ? std::string_view() : body);
}

void HttpSession::StartHead(unsigned status, std::string_view reason) {
    status_ = status;
    bytesOut_ = 0;
    if (reason.empty()) reason = http::obsolete_reason(static_cast<http::status>(status));
    head_.assign("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason).append("\r\n");
}

void HttpSession::FinishHead(std::uint64_t contentLength, bool withLength) {
    head_.append("Date: ").append(CurrentDate()).append("\r\n");
    if (withLength) head_.append("Content-Length: ").append(std::to_string(contentLength)).append("\r\n");
    if (shutdown_ || server_.Stopping()) keepAlive_ = false;
    if (!keepAlive_)
        head_.append("Connection: close\r\n");
    else if (version_ == 10)
        head_.append("Connection: keep-alive\r\n");
    head_.append("\r\n");
}

// Most answers fit into the socket's send buffer: they are sent at once, and only what does not fit
// waits for the loop to report room.
void HttpSession::Write(std::string_view body) {
    error_code ec;
    std::size_t headSent = 0;
    const std::string_view bodyLeft = SendOnce(body, ec, headSent);
    WriteRest(ec, headSent, bodyLeft);
}

// Counts body as sent out and makes one send of head_ and body: how it failed, the bytes of head_
// it took and the part of body it left (none after a failure).
std::string_view HttpSession::SendOnce(std::string_view body, error_code& ec, std::size_t& headSent) {
    bytesOut_ += body.size();
    std::size_t sent = 0;
    ec = SendNow(body, sent);
    headSent = std::min(sent, head_.size());
    return ec ? std::string_view() : body.substr(sent - headSent);
}

// Goes on after a send that took headSent bytes of head_ and left bodyLeft of the body: either the
// answer is out, or the rest is written as the socket takes it.
void HttpSession::WriteRest(const error_code& ec, std::size_t headSent, std::string_view bodyLeft) {
    phase_ = Phase::writing;
    SetDeadline(server_.Context().options.idleTimeout);
    if (ec) return OnWritten(ec);
    if (headSent == head_.size() && bodyLeft.empty()) {
        // Whatever follows at once, a further chunk of a file or a request already read, is left to
        // the loop, so that neither a long file nor a run of pipelined requests nests calls here.
        if ((file_.fd.Get() >= 0 && fileOffset_ < file_.size) || buffer_.size() > 0)
            return asio::post(socket_.get_executor(), [self = shared_from_this()] { self->OnWritten({}); });
        return OnWritten({});
    }
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(head_.data() + headSent, head_.size() - headSent),
        asio::buffer(bodyLeft.data(), bodyLeft.size())};
    asio::async_write(socket_, buffers, [self = shared_from_this()](const error_code& failed, std::size_t) {
        self->OnWritten(failed);
    });
}

// One non-blocking send of head_ and body; sent counts the bytes the socket took, none when it is
// full. An error means the connection is lost.
error_code HttpSession::SendNow(std::string_view body, std::size_t& sent) {
    std::array<iovec, 2> parts{iovec{head_.data(), head_.size()},
                               iovec{const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    for (;;) {
        const ssize_t n = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            return {};
        }
        if (errno == EINTR) continue;
        sent = 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        return error_code(errno, boost::system::system_category());
    }
}

void HttpSession::OnWritten(const error_code& ec) {
    if (ec) return Close();
    head_.clear();
    if (file_.fd.Get() >= 0 && fileOffset_ < file_.size) return SendFileChunk();
    file_ = StaticFile();
    EndMeter(true);
    ReleaseIfLarge(answer_);
    ReleaseIfLarge(devBody_);
    ReleaseIfLarge(fileChunk_);
    if (server_.Context().options.accessLog) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        if (HaveHead())
            LogAccess(clientAddr_, Head().method_string(), path_, status_, bytesOut_, ms);
        else
            LogAccess(clientAddr_, "-", "-", status_, bytesOut_, ms);
    }
    if (!keepAlive_) return LingerClose();
    WaitForRequest(server_.Context().options.idleTimeout);
}

// Half-closes and reads what the client still sends for a moment, so that the answer is not lost to
// a reset caused by unread request bytes.
void HttpSession::LingerClose() {
    phase_ = Phase::closing;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    SetDeadline(lingerTime);
    Drain();
}

void HttpSession::Drain() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](const error_code& ec, std::size_t) {
                                if (ec || !self->socket_.is_open()) return self->Close();
                                self->Drain();
                            });
}

void HttpSession::Close() {
    EndMeter(false);
    phase_ = Phase::closing;
    ClearDeadline();
    error_code ec;
    socket_.close(ec);
    timer_.cancel();
}

// One timer per connection, re-armed lazily: moving the deadline later costs nothing, and the timer
// only restarts when it fires early or the deadline moves earlier.
void HttpSession::SetDeadline(Clock::duration timeout) {
    deadline_ = Clock::now() + timeout;
    if (!timerPending_)
        StartTimer();
    else if (deadline_ < timerAt_)
        timer_.cancel();  // OnTimer re-arms for the earlier deadline
}

void HttpSession::StartTimer() {
    timerAt_ = deadline_;
    timerPending_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](const error_code&) { self->OnTimer(); });
}

void HttpSession::OnTimer() {
    timerPending_ = false;
    if (deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < deadline_) return StartTimer();
    ClearDeadline();
    OnTimeout();
}

void HttpSession::OnTimeout() {
    switch (phase_) {
        case Phase::reading: {
            // The pending read completes as cancelled and ReadFailed answers 408.
            timedOut_ = true;
            error_code ec;
            socket_.cancel(ec);
            break;
        }
        case Phase::working:
            break;
        default:
            Close();
    }
}

bool HttpSession::ReadBody(void* buffer, std::size_t& size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
    size = 0;
    if (want == 0) return true;
    if (bodyBroken_) return false;
    if (buffer_.size() > 0) {
        const std::size_t n = asio::buffer_copy(asio::buffer(buffer, want), buffer_.data());
        buffer_.consume(n);
        remaining_ -= n;
        bodyRead_ += n;
        size = n;
        meter_.Received(meterTarget_, n, true);
        return true;
    }
    // The upload thread reads the socket itself: the read is synchronous by contract, and
    // the loops keep serving their connections meanwhile.
    const int fd = socket_.native_handle();
    const auto& options = server_.Context().options;
    const auto readDeadline = Clock::now() + options.readTimeout;
    for (;;) {
        const ssize_t r = ::recv(fd, buffer, want, MSG_DONTWAIT);
        if (r > 0) {
            remaining_ -= static_cast<std::uint64_t>(r);
            bodyRead_ += static_cast<std::uint64_t>(r);
            size = static_cast<std::size_t>(r);
            meter_.Received(meterTarget_, size, true);
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each read waits at most --read-timeout. And the whole body, counted from the end of
            // its first block, must average --min-upload-rate once --read-timeout has passed:
            // only each read timed, a client sending a byte now and then would hold an upload
            // thread for as long as it likes. Only a wait is measured, so a module that takes its
            // time between reads never counts against the client.
            auto deadline = readDeadline;
            bool rateBinds = false;
            if (options.minUploadRate > 0) {
                const auto credit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(bodyRead_) / static_cast<double>(options.minUploadRate)));
                const auto rateDeadline = bodyStart_ + options.readTimeout + credit;
                rateBinds = rateDeadline < deadline;
                deadline = std::min(deadline, rateDeadline);
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left > 0) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(left));
                continue;
            }
            bodyTimedOut_ = true;
            bodyTooSlow_ = rateBinds;
        }
        bodyBroken_ = true;
        return false;
    }
}

}  // namespace virnhost
