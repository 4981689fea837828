// Assertions of the framework: programming errors (a component without owner, a body name that names
// no body) are raised as EAssertionFailed (SysUtils.h), an Exception like any other, so they end the
// current request with an error page and never stop the process. The message names the framework
// unit and the source line:
//
//   VIRN_Assert(Owner() != nullptr, "Owner = nil");
//   // raises EAssertionFailed("Owner = nil (VIRN_Objects, line 42)") when the owner is missing
#pragma once

#include <source_location>
#include <string>

#include "platform/rtl/SysUtils.h"

// A stored reference that names a component of the wrong class ("Invalid class typecast").
class EInvalidCast : public Exception {
  public:
    using Exception::Exception;
};

// Raises EAssertionFailed with text + " (VIRN_Objects, line N)", N the caller's line.
[[noreturn]] void VIRN_AssertFail(const std::string& text,
                                  std::source_location where = std::source_location::current());

// Raises EAssertionFailed through VIRN_AssertFail when condition is false.
inline void VIRN_Assert(bool condition, const std::string& text,
                        std::source_location where = std::source_location::current()) {
    if (!condition) VIRN_AssertFail(text, where);
}
