// The echo module: a diagnostic extension that answers 200 "text/plain" with what the framework read
// from the request, one line per item:
//   SCRIPT <ScriptName>, CONTENTTYPE <ContentType>, FIELD <line> per field,
//   UPLOAD <stored path> size=<bytes> hash=<FNV-1a of the content, 16 hex digits> per stored upload,
//   COOKIE <name>=<value> per cookie, HEADER <line> per header line.
// It holds no sessions, so its uploads are removed once it has answered.
// Query or body fields steer it: status=N answers status N, big=N answers N bytes of "x" as the
// whole body, setcookie=NAME sets cookie NAME to "v". It logs nothing. The Authorization header's
// value is not echoed.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/request/VIRN_ISAPI.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool IsAuthorizationHeader(const std::string& name) {
    return SameText(name, "AUTHORIZATION") || SameText(name, "HTTP_AUTHORIZATION");
}

// FNV-1a of the file's bytes, as 16 hexadecimal digits.
std::string ContentHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::istreambuf_iterator<char> c(in), end; c != end; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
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
        for (const TVIRN_UploadedFile& file : request->Uploads.Files())
            body.Add("UPLOAD " + file.Path + " size=" + std::to_string(file.Size) +
                     " hash=" + ContentHash(file.Path));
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
