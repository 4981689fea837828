// The request object: everything the framework learns about one HTTP request. The entry creates
// one per request, lets it read itself from the server (ReadRequest) and passes it to the request
// handler; bodies and controls read posted values from Fields.
//
//   request->Fields.Values("amount");        // query or body field, name compared without case
//   request->Cookies.FindCookie("theme");    // cookie by exact name
//   request->HeaderValue("USER_AGENT");       // header line, with or without the "HTTP_" prefix
#pragma once

#include <string>
#include <string_view>

#include "framework/request/VIRN_Cookies.h"
#include "framework/request/VIRN_Uploads.h"
#include "platform/vcl/Classes.h"

// The request's data and the browser and WAP detection; reading it from a server is left to
// derived classes. A plain record: the fields are public and keep their declaration order.
class TVIRN_CustomRequest {
  public:
    // Copies the module-wide root path (setting it to "./" when it is still empty).
    TVIRN_CustomRequest();
    TVIRN_CustomRequest(const TVIRN_CustomRequest&) = delete;
    TVIRN_CustomRequest& operator=(const TVIRN_CustomRequest&) = delete;
    virtual ~TVIRN_CustomRequest() = default;

    // Reads server variables, header lines, query and body fields, uploads and cookies.
    virtual void ReadRequest() = 0;
    // Sets BrowserKind (1 "MSIE", 2 "MOZILLA") and BrowserVersion from the header lines.
    virtual void DetectBrowser();
    // Sets WapKind: 30 when the Accept header names a WAP content type, 1 otherwise.
    virtual void DetectWap();

    // The value of the first header line named name or "HTTP_" + name (case-insensitive); the
    // server lists headers with the prefix, the framework asks for them without it.
    std::string HeaderValue(const std::string& name) const;
    // A server variable that the request does not copy (PATH_INFO, QUERY_STRING, REQUEST_METHOD),
    // read only when asked for; empty without a server.
    virtual std::string LookUpVariable(const char* name) const;
    // The same, as a view into Headers (valid while they are unchanged).
    std::string_view HeaderView(std::string_view name) const;
    // The browser says the request came from another origin: Sec-Fetch-Site is same-site or
    // cross-site, or an Origin header differs from this request's own scheme (HTTPS), host and port
    // (the Host header). A request with neither header is not foreign.
    bool FromAnotherOrigin() const;

    std::string RootPath;          // copy of the site's local root directory
    TStringList Headers;           // header lines as name=value
    TStringList Fields;            // query fields, then body fields, as name=value
    TVIRN_Cookies Cookies;         // cookies the browser sent
    int ContentLength = 0;         // body length the server announced
    std::string ScriptName;        // SCRIPT_NAME: the module's URL path
    std::string ContentType;       // CONTENT_TYPE up to its first ";"
    std::string Authorization;     // HTTP_AUTHORIZATION
    std::string RemoteHost;        // REMOTE_HOST
    std::string RemoteAddr;        // REMOTE_ADDR
    std::string RemoteUser;        // REMOTE_USER
    std::string AuthUser;          // Basic authorization user, filled by the session manager
    std::string AuthPassword;      // Basic authorization password, filled by the session manager
    int BrowserKind = 0;           // 0 none detected, 1 MSIE, 2 MOZILLA
    double BrowserVersion = -1.0;  // browser version number
    int WapKind = 0;               // 0 not determined, 1 ordinary browser, 30 WAP device
    std::string Https;             // HTTPS: "on" when the client spoke HTTPS to the server or its front
    // The module was still under the local debugging host when the request came (IsLocalDebugHost):
    // pictures are then shown from their files.
    bool LocalDebugHost = false;
    // The files stored for this request's uploads. The session manager takes them over for the
    // live session the request names; whatever is still listed here when the request has been
    // answered is removed.
    TVIRN_Uploads Uploads;
};

// The module-wide root path (the site's local root directory) that every new request copies.
// Reads and writes are serialised; the site setup sets it.
std::string ModuleRootPath();
void SetModuleRootPath(const std::string& path);
