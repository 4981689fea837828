// The control page of the control tests, with a way to post event entries to its body.
#pragma once

#include <string>

#include "tests/unit/controls/ControlsFixture.h"

class JsCompTest : public ControlsTest {
  protected:
    // Runs the body's events for a post whose event field holds entries.
    void Post(const std::string& entries) {
        request.Fields.Clear();
        request.Fields.Add("_VIRN_EVENTID=" + entries);
        body->ProcessEvents(&request);
    }
};
