// What the framework answers to one request. The entry creates a response with status 0 and no
// content, the request handler fills it, and the entry asks it once for the complete answer text
// (status line, header lines, cookies and body) which goes to the server unchanged, as one text or
// as the head and the body apart (BuildResponseHead).
//
//   response->StatusCode = 200;
//   response->ContentType = "text/html";
//   response->Body.Add("<html>...</html>");
//   response->Cookies.SetCookie("lang", "en");
#pragma once

#include <string>
#include <string_view>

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
    // BuildResponseText() in two parts that, written one after the other, are that text: the head
    // is returned, and body is set to a part the response holds itself and that need not be copied
    // behind the head (empty when the head is the whole text). body stays valid while the response
    // is not changed. Here the head is the whole text.
    virtual std::string BuildResponseHead(std::string_view& body) {
        body = std::string_view();
        return BuildResponseText();
    }

    int StatusCode = 0;          // 200, 302, 307, 401 and 403 produce an answer text; others none
    std::string ContentType;     // Content-Type of a 200 answer
    std::string AttachmentName;  // 200: file name of a Content-Disposition line; 401: the realm
    std::string Location;        // redirect target; non-empty turns a 200 into a 302
    TStringList HeaderLines;     // extra header lines, written as they are
    TStringList Body;            // body lines, each written with CR LF
    std::string BodyText;        // when not empty, the body instead of the lines
    TVIRN_Cookies Cookies;       // cookies to set
    bool OwnContent = false;     // the application filled Body itself; no page renders
};
