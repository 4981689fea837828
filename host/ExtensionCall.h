// The control-block adapter: one ExtensionCall serves one request to one module. It fills the
// EXTENSION_CONTROL_BLOCK, answers the module's callbacks, collects what the module writes and
// survives a module that throws. Server variables are computed on demand from RequestFacts.
//
// Callback guarantees (see platform/isapi/httpext.h):
// - GetServerVariable honours the size contract exactly: value plus zero byte when it fits, else
//   FALSE with *size set to the bytes needed; an unknown variable (or an absent header) answers
//   FALSE with *size 0. Names are matched without regard to case.
// - ReadClient hands out the body bytes after the first block through the BodySource; without
//   one the whole body was in lpbData and ReadClient reports the end (0 bytes).
// - WriteClient appends to the answer text; every write is synchronous. With an AnswerWriter the
//   writer is offered each write first and may send it on at once instead (see AnswerWriter).
//
//   ExtensionCall call(facts, body, bodyLength, totalBytes, nullptr, version, answer);
//   call.Run(module);             // answer now holds the module's text
//   call.HttpStatusCode();        // dwHttpStatusCode as the module left it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/isapi/httpext.h"

namespace virnhost {

class ExtensionModule;

// Everything the server variables report about one request. The views stay valid during the call.
struct RequestFacts {
    std::string_view method;          // REQUEST_METHOD
    std::string_view protocol;        // SERVER_PROTOCOL, "HTTP/1.1"
    std::string_view url;             // URL: the target's path, without the query
    std::string_view query;           // QUERY_STRING, without "?"
    std::string_view scriptName;      // SCRIPT_NAME, "/" + module file name
    std::string_view pathInfo;        // PATH_INFO: the path below the script name, as received
    std::string_view remoteAddr;      // REMOTE_ADDR and REMOTE_HOST: the client (no name look-up)
    std::string_view remotePort;      // REMOTE_PORT
    std::string_view serverName;      // SERVER_NAME: the Host header without port, else local address
    std::string_view serverPort;      // SERVER_PORT
    bool https = false;               // HTTPS "on" or "off"
    std::uint64_t contentLength = 0;  // CONTENT_LENGTH
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // as received, in order
};

// Supplier of the body bytes that follow the first block (multipart uploads).
class BodySource {
  public:
    // Reads up to size bytes into buffer and sets size to the count; 0 at the end of the body.
    // False when the client failed to deliver (closed early, read timeout).
    virtual bool ReadBody(void* buffer, std::size_t& size) = 0;

  protected:
    ~BodySource() = default;
};

// Offered each write of the module before it is appended to the answer text, so that a complete
// answer can go to the client straight from the module's buffer.
class AnswerWriter {
  public:
    enum class Taken {
        no,       // append data to the answer text as usual
        yes,      // the writer has taken data (sent it, or kept what it could not send yet)
        refused,  // the write fails: the answer has gone out already
    };
    // answer: what the module wrote before; data: this write, valid during the call only. Once a
    // write is taken, answer is the writer's own and every later write is refused.
    virtual Taken TakeWrite(std::string_view answer, std::string_view data) = 0;

  protected:
    ~AnswerWriter() = default;
};

class ExtensionCall {
  public:
    ExtensionCall(const RequestFacts& facts, char* firstBlock, DWORD firstBlockLength, DWORD totalBytes,
                  BodySource* rest, DWORD version, std::string& answer, AnswerWriter* writer = nullptr);
    ExtensionCall(const ExtensionCall&) = delete;
    ExtensionCall& operator=(const ExtensionCall&) = delete;

    // Calls HttpExtensionProc. False when the module threw or returned HSE_STATUS_ERROR.
    bool Run(const ExtensionModule& module);
    DWORD HttpStatusCode() const { return ecb_.dwHttpStatusCode; }

    // The value of a server variable; false when there is none by that name.
    bool ServerVariable(std::string_view name, std::string& value) const;

  private:
    static BOOL GetServerVariableCallback(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
    static BOOL WriteClientCallback(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD reserved);
    static BOOL ReadClientCallback(HCONN conn, LPVOID buffer, LPDWORD size);

    bool HeaderVariable(std::string_view name, std::string& value) const;
    void AllHttp(std::string& all) const;

    const RequestFacts& facts_;
    std::string query_;     // zero-terminated copy for lpszQueryString
    BodySource* rest_;      // null when lpbData holds the whole body
    std::string& answer_;   // what the module wrote
    AnswerWriter* writer_;  // offered each write first; may be null
    EXTENSION_CONTROL_BLOCK ecb_{};
};

}  // namespace virnhost
