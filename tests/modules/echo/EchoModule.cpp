// The echo module: a diagnostic extension that answers 200 "text/plain" with what the framework read
// from the request, one line per item:
//   SCRIPT <ScriptName>, CONTENTTYPE <ContentType>, FIELD <line> per field,
//   COOKIE <name>=<value> per cookie, HEADER <line> per header line.
// Query or body fields steer it: status=N answers status N, big=N answers N bytes of "x" as the
// whole body, setcookie=NAME sets cookie NAME to "v". It logs nothing. The Authorization header's
// value is not echoed.
#include <string>

#include "framework/request/VIRN_ISAPI.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool IsAuthorizationHeader(const std::string& name) {
    return SameText(name, "AUTHORIZATION") || SameText(name, "HTTP_AUTHORIZATION");
}

void Echo(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    response->StatusCode = 200;
    response->ContentType = "text/plain";

    const std::string big = request->Fields.Values("big");
    if (!big.empty()) {
        const int size = StrToIntDef(big, -1);
        if (size >= 0) response->BodyText.assign(static_cast<size_t>(size), 'x');
    }
    if (response->BodyText.empty()) {
        TStrings& body = response->Body;
        body.Add("SCRIPT " + request->ScriptName);
        body.Add("CONTENTTYPE " + request->ContentType);
        for (const std::string& field : request->Fields) body.Add("FIELD " + field);
        for (int i = 0; i < request->Cookies.Count(); ++i) {
            const TVIRN_Cookie& cookie = *request->Cookies[i];
            body.Add("COOKIE " + cookie.Name + "=" + cookie.Value);
        }
        for (int i = 0; i < request->Headers.Count(); ++i) {
            const std::string name = request->Headers.Names(i);
            body.Add("HEADER " + (IsAuthorizationHeader(name) ? name + "=(hidden)" : request->Headers[i]));
        }
    }

    const std::string status = request->Fields.Values("status");
    if (!status.empty()) response->StatusCode = StrToIntDef(status, 200);
    const std::string cookie = request->Fields.Values("setcookie");
    if (!cookie.empty()) response->Cookies.SetCookie(cookie, "v");
}

// Registers the handler while the module loads, as a session manager does, and removes it when
// the module unloads.
struct EchoRegistration {
    EchoRegistration() { RegisterRequestHandler(Echo, this); }
    ~EchoRegistration() { UnregisterRequestHandler(this); }
} registration;

}  // namespace
