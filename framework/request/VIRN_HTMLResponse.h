// The HTTP/1.0 answer format of a response: 200 with body, 302 redirect, 401 Basic challenge.
#pragma once

#include "framework/request/VIRN_Response.h"

// Builds the answer text from the response's fields. A 200 with a Location becomes a 302 and a 302
// without one becomes a 200; the status code is updated to match.
class TVIRN_CustomHTMLResponse : public TVIRN_CustomResponse {
public:
    std::string BuildResponseText() override;
};
