// What the framework answers to one request. The entry creates a response with status 0 and no
// content, the request handler fills it, and the entry asks it once for the complete answer text
// (status line, header lines, cookies and body) which goes to the server unchanged.
//
//   response->StatusCode = 200;
//   response->ContentType = "text/html";
//   response->Body.Add("<html>...</html>");
//   response->Cookies.SetCookie("lang", "en");
#pragma once

#include <string>

#include "framework/request/VIRN_Cookies.h"
#include "platform/vcl/Classes.h"

// The response's data, as a plain record; the answer format is left to derived classes.
class TVIRN_CustomResponse {
public:
    TVIRN_CustomResponse() = default;
    TVIRN_CustomResponse(const TVIRN_CustomResponse&) = delete;
    TVIRN_CustomResponse& operator=(const TVIRN_CustomResponse&) = delete;
    virtual ~TVIRN_CustomResponse() = default;

    // The complete answer text for the server; empty for a status without an answer format.
    virtual std::string BuildResponseText() = 0;

    int StatusCode = 0;          // 200, 302 and 401 produce an answer text; others produce none
    std::string ContentType;     // Content-Type of a 200 answer
    std::string AttachmentName;  // 200: file name of a Content-Disposition line; 401: the realm
    std::string Location;        // redirect target; non-empty turns a 200 into a 302
    TStringList HeaderLines;     // extra header lines, written as they are
    TStringList Body;            // body lines, each written with CR LF
    std::string BodyText;        // when not empty, the body instead of the lines
    TVIRN_Cookies Cookies;       // cookies to set
    bool OwnContent = false;     // the application filled Body itself; no page renders
};
