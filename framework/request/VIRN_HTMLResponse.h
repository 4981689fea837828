// The HTTP/1.0 answer format of a response: 200 with body, 302 and 307 redirects, 401 Basic
// challenge, 403 refusal with its reason as plain text.
#pragma once

#include "framework/request/VIRN_Response.h"

// Builds the answer text from the response's fields. A 200 with a Location becomes a 302 and a 302
// or 307 without one becomes a 200; the status code is updated to match.
class TVIRN_CustomHTMLResponse : public TVIRN_CustomResponse {
  public:
    std::string BuildResponseText() override;
    // The body apart is the text the body lines keep (a page set whole), of a 200 answer; any
    // other answer is all head.
    std::string BuildResponseHead(std::string_view& body) override;

  private:
    // The answer text; with body, a kept body text is left out of it and set there instead.
    std::string BuildAnswer(std::string_view* body);
};
