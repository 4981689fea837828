// The module's outer skin: the exported entry points of the extension interface (the three of every
// module and the optional metrics export), the place where the session manager registers the
// handler that serves every request, the handler that decides about unloading and the handler that
// reports its figures, and the local debugging host flag.
//
//   RegisterRequestHandler([this](TVIRN_CustomRequest* rq, TVIRN_CustomResponse* rs) { Serve(rq, rs); },
//   this);
//   ...
//   UnregisterRequestHandler(this);   // in the destructor: waits for requests still in its handler
//
// A request that arrives while no handler is registered gets the bare text
// "VIRN Callback not registered!". A failure that escapes reading the request or the handler is
// answered with status 500 and a short plain text.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/request/VIRN_HTMLRequest.h"
#include "framework/request/VIRN_HTMLResponse.h"
#include "platform/isapi/httpext.h"

// Whether a module runs under the local debugging host: true until the first request whose control
// block does not carry the debugging-host marker, and false from then on.
class TVIRN_DebugHostLatch {
  public:
    bool Value() const { return value_.load(); }
    // Notes the version field of a request's control block.
    void Observe(DWORD version) {
        if (version != HSE_DEBUG_HOST_MARKER) value_.store(false);
    }

  private:
    std::atomic<bool> value_{true};
};

// The module's latch, as the requests served so far leave it; every request made from a control
// block copies it (TVIRN_CustomRequest::LocalDebugHost), and the pages ask the request.
bool IsLocalDebugHost();

// The request bound to the server's extension control block, copied whole at creation; the
// pointers in it stay valid while the server's request call lasts.
class TVIRN_ISAPIHTMLRequest : public TVIRN_CustomHTMLRequest {
  public:
    explicit TVIRN_ISAPIHTMLRequest(const EXTENSION_CONTROL_BLOCK* ecb) : ecb_(*ecb) {
        LocalDebugHost = IsLocalDebugHost();
    }

    // Server variables, header lines, query fields, body fields (URL-encoded or multipart) and
    // cookies, in that order. Raises when an upload file cannot be created.
    void ReadRequest() override;
    // The server's ReadClient on the saved connection.
    bool ReadClientBlock(char* buffer, int& count) override;
    std::string LookUpVariable(const char* name) const override { return ServerVariable(name); }

  private:
    // Calls use(value) once with a view of the server variable's value that lasts for the call;
    // the view is empty for a variable the server does not have or refuses.
    template <class Use>
    void WithServerVariable(const char* name, Use&& use) const;
    std::string ServerVariable(const char* name) const;

    EXTENSION_CONTROL_BLOCK ecb_;  // the server's control block of this request
};

// The response class the entry creates; the HTML answer format unchanged.
class TVIRN_ISAPIHTMLResponse : public TVIRN_CustomHTMLResponse {};

// The request handler: called once per request with a request that has been read and a fresh
// response (status 0, no content) that it must fill.
using TVIRN_RequestHandler =
    std::function<void(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response)>;
// The termination handler: answers whether the module may be unloaded.
using TVIRN_TerminateHandler = std::function<bool(DWORD flags)>;

// What a figure of the module's own metrics is: a counter only ever goes up, a gauge goes both ways.
enum TVIRN_MetricKind { mkCounter, mkGauge };

// One figure the module reports to the server's metrics page. Name is of a-z, 0-9 and "_" and does
// not start with a digit; a value that is not finite is left out.
struct TVIRN_Metric {
    std::string Name;
    TVIRN_MetricKind Kind;
    double Value;
};

// The metrics handler: appends the module's figures. The server calls it on its own threads, also
// while requests run, so it must be thread-safe and must not wait for a lock a request may hold.
using TVIRN_MetricsHandler = std::function<void(std::vector<TVIRN_Metric>& metrics)>;

// Store the handler and its target (any pointer the registrant chooses, compared by the
// unregistration); a later call replaces the earlier one. An empty handler counts as none.
void RegisterRequestHandler(TVIRN_RequestHandler handler, void* target);
void RegisterTerminateHandler(TVIRN_TerminateHandler handler, void* target);
void RegisterMetricsHandler(TVIRN_MetricsHandler handler, void* target);
// Remove the registration when it still names target, and wait until calls of it on other threads
// have returned; after this the handler is never called again.
void UnregisterRequestHandler(void* target);
void UnregisterTerminateHandler(void* target);
void UnregisterMetricsHandler(void* target);

// The application's start-up and shut-down steps. startUp runs once, from the server's
// GetExtensionVersion call: by then every static initialiser of the module has run (the class
// registrations of the framework linked into it among them), so the application can create its
// session module there. When startUp raises, the message goes to standard error and
// GetExtensionVersion answers FALSE, so the server refuses the module. shutDown runs at the end of
// TerminateExtension, after the termination handler.
void RegisterModuleLifetime(std::function<void()> startUp, std::function<void()> shutDown);

VIRN_EXTENSION_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer);
VIRN_EXTENSION_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* pECB);
VIRN_EXTENSION_EXPORT BOOL TerminateExtension(DWORD dwFlags);
// The metrics handler's figures as lines "NAME counter|gauge VALUE\n" and a zero byte; no lines
// while none is registered. *lpdwSize gets the bytes written, zero included; when it is too small
// (or the buffer is missing) the answer is FALSE with *lpdwSize set to the bytes needed.
VIRN_EXTENSION_EXPORT BOOL GetExtensionMetrics(LPSTR lpszBuffer, LPDWORD lpdwSize);
// The class reference of the module (platform/vcl/ClassReference.h), sized and answered as
// GetExtensionMetrics answers. Safe before GetExtensionVersion: it reads only the class registry,
// which the module's static initialisers have filled by the time dlopen returns.
VIRN_EXTENSION_EXPORT BOOL GetExtensionClasses(LPSTR lpszBuffer, LPDWORD lpdwSize);
