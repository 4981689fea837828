// Request and response doubles for tests that drive sessions, bodies and controls without a
// server: a request whose fields are the given lines, and a response that builds no answer text.
#pragma once

#include <initializer_list>
#include <string>

#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"

class TTestRequest : public TVIRN_CustomRequest {
  public:
    TTestRequest() = default;
    explicit TTestRequest(std::initializer_list<std::string> fields) {
        for (const std::string& line : fields) Fields.Add(line);
    }
    void ReadRequest() override {}
};

class TTestResponse : public TVIRN_CustomResponse {
  public:
    std::string BuildResponseText() override { return std::string(); }
};
