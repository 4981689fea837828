// One client connection of virn-host. It reads requests asynchronously (a slow client holds no
// worker thread), answers them in order over HTTP/1.1 with keep-alive, and routes each request:
// "/" + a module's file name (and paths below it) to that module, everything else to the web
// folder. It guarantees:
// - limits: request head above --max-header answers 431, a body above --max-body (--max-upload for
//   multipart/form-data) 413, a request not received within --read-timeout 408, malformed input 400;
//   each is logged on one line and the connection is closed after the answer;
// - a non-multipart body is delivered whole in lpbData; a multipart body gives the module a first
//   block of at most 64 KiB and the rest through ReadClient, read from the socket only as the module
//   asks (each read waits at most --read-timeout, and the body must keep --min-upload-rate on average
//   once --read-timeout has passed, else 408), so uploads are never held whole and a client that
//   trickles its body cannot hold an upload thread for long;
// - the module's answer text is re-sent with the real Content-Length; static files carry ETag and
//   Last-Modified and honour conditional GET and HEAD;
// - a module answer whose body reaches the Content-Length the module announced is sent from the
//   module's own buffer during its write; only what the socket does not take at once is copied.
// A session lives on one event loop, whose threads run its handlers one at a time (a strand); its
// module calls run in those handlers (uploads on the upload pool), and the server lends the loop a
// relief thread while a call waits, so that the loop goes on serving its other connections.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/ExtensionCall.h"
#include "host/HostMetrics.h"
#include "host/ModuleAnswer.h"
#include "host/StaticFiles.h"

namespace virnhost {

class ExtensionModule;
class HttpServer;

class HttpSession : public std::enable_shared_from_this<HttpSession>,
                    private BodySource,
                    private AnswerWriter {
  public:
    // loop: the index of the event loop it lives on; metricsOnly: accepted on --metrics-listen.
    HttpSession(boost::asio::ip::tcp::socket socket, HttpServer& server, std::size_t loop, bool metricsOnly);
    ~HttpSession();

    void Start();
    // From any thread. Closes the connection when it waits for a request, otherwise after the
    // current answer; force closes it at once.
    void Shutdown(bool force);

  private:
    using Clock = std::chrono::steady_clock;
    using HeaderParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
    using BodyParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    enum class Phase { idle, reading, working, writing, streaming, closing };

    void WaitForRequest(Clock::duration timeout);
    void ReadHeader();
    void OnHeader(const boost::system::error_code& ec);
    void Route();
    void IdentifyClient();
    void ServeHealth();
    void ServeMetrics();
    void ServeEnter();
    void ServeDev();
    static bool IsHtml(const ModuleAnswer& answer);
    void BeginMeter(std::size_t target);
    void EndMeter(bool answered);
    void RouteModule(bool multipart, bool hasBody);
    void RouteStatic(bool hasBody);
    void SendContinueThen(void (HttpSession::*next)());
    template <class Parser>
    void ParseOrRead(Parser& parser, bool whole, void (HttpSession::*next)(const boost::system::error_code&));
    void ReadWholeBody();
    void OnWholeBody(const boost::system::error_code& ec);
    void ReadFirstBlock();
    void RunModule(char* data, std::size_t length, std::uint64_t total, bool streamed);
    void FillFacts(std::uint64_t total);
    void CallModule(char* data, std::size_t length, std::uint64_t total, bool streamed);
    void SendModuleAnswer();
    bool StartModuleHead(std::uint64_t bodySize);
    Taken TakeWrite(std::string_view answer, std::string_view data) override;
    void SendFileChunk();
    void Fail(unsigned status, const char* why);
    void SendSimple(unsigned status, std::string_view extraHeaders, std::string_view body,
                    std::string_view contentType = "text/plain");
    void StartHead(unsigned status, std::string_view reason);
    void FinishHead(std::uint64_t contentLength, bool withLength);
    void Write(std::string_view body);
    boost::system::error_code SendNow(std::string_view body, std::size_t& sent);
    std::string_view SendOnce(std::string_view body, boost::system::error_code& ec, std::size_t& headSent);
    void WriteRest(const boost::system::error_code& ec, std::size_t headSent, std::string_view bodyLeft);
    void OnWritten(const boost::system::error_code& ec);
    void LingerClose();
    void Drain();
    void Close();
    bool ReadFailed(const boost::system::error_code& ec, const char* what);

    void SetDeadline(Clock::duration timeout);
    void ClearDeadline() { deadline_ = Clock::time_point::max(); }
    void StartTimer();
    void OnTimer();
    void OnTimeout();

    bool ReadBody(void* buffer, std::size_t& size) override;
    const boost::beast::http::request_header<>& Head() const;
    bool HaveHead() const;  // the request line and headers have been read
    void SplitTarget();     // sets path_ and query_ from the target

    HttpServer& server_;
    const std::size_t loop_;         // index of its event loop
    HostMetrics::LoopShard& meter_;  // this loop's counts
    const bool metricsOnly_;         // serves the reserved paths only
    std::size_t meterTarget_ = 0;    // what the current request is counted as
    bool metered_ = false;           // it is counted as in flight
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();  // current phase's time limit
    Clock::time_point timerAt_;                              // expiry of the pending timer wait
    bool timerPending_ = false;
    bool timedOut_ = false;  // the deadline cancelled a read
    Phase phase_ = Phase::idle;
    bool keepAlive_ = true;
    unsigned version_ = 11;  // 10 or 11: HTTP/1.0 or 1.1
    bool headOnly_ = false;  // HEAD: no body bytes
    bool shutdown_ = false;

    boost::asio::ip::address peer_;  // the connection's other end
    std::string remoteAddr_, remotePort_, localAddr_, localPort_;
    std::string clientAddr_;            // REMOTE_ADDR: peer or forwarded client
    bool https_ = false;                // a trusted front says HTTPS
    boost::beast::flat_buffer buffer_;  // bytes read, not yet parsed
    std::optional<HeaderParser> header_;
    std::optional<BodyParser> body_;
    Clock::time_point started_;      // for the access log
    std::string_view path_, query_;  // views into the request target
    const ExtensionModule* module_ = nullptr;
    std::uint64_t remaining_ = 0;  // streamed body bytes not yet read
    bool bodyBroken_ = false;      // the streamed body failed
    bool bodyTimedOut_ = false;
    bool bodyTooSlow_ = false;     // it fell below --min-upload-rate
    Clock::time_point bodyStart_;  // the streamed body's rate counts from here
    std::uint64_t bodyRead_ = 0;   // its bytes read through ReadClient since then

    RequestFacts facts_;
    std::string firstBlock_;  // multipart: the block in lpbData
    std::string answer_;      // what the module wrote
    bool callOk_ = false;     // HttpExtensionProc succeeded
    DWORD callStatus_ = 0;    // dwHttpStatusCode after the call
    ModuleAnswer moduleAnswer_;
    std::string devBody_;                  // dev mode: a page with the reload script
    bool answerSent_ = false;              // TakeWrite sent the answer during the call
    bool collecting_ = false;              // this answer is sent after the call
    boost::system::error_code sentError_;  // how that send failed, if it did
    std::size_t headSent_ = 0;             // bytes of head_ it sent
    std::string head_;                     // status line and headers to send
    std::string_view bodyOut_;             // body bytes sent after head_
    unsigned status_ = 0;
    std::uint64_t bytesOut_ = 0;

    StaticFile file_;  // the static file being sent
    std::uint64_t fileOffset_ = 0;
    std::string fileChunk_;
    char scratch_[4096];  // discarded input while closing
};

}  // namespace virnhost
