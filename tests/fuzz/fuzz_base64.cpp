// Base64 of Basic credentials: any text decodes without failing, to at most three bytes per four
// characters, and the standard encoding of any bytes decodes back to them.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "framework/request/VIRN_Crypt.h"
#include "tests/unit/support/Base64Encode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(Base64Decode(text).size() <= text.size() / 4 * 3);
    FUZZ_CHECK(Base64Decode(Base64Encode(text)) == text);
    return 0;
}
