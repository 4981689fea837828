#include "framework/core/VIRN_Assert.h"

void VIRN_AssertFail(const std::string& text, std::source_location where) {
    throw EAssertionFailed(text + " (VIRN_Objects, line " + std::to_string(where.line()) + ")");
}
