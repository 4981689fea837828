// Marker substitution: the input is a text, a zero byte, and name=value lines; the first byte picks
// the marker style. Any text is either substituted or fails with the missing-end-marker message; a
// text without a start marker comes back unchanged, and so does any text with no variables.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "framework/pages/VIRN_Variables.h"
#include "platform/vcl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const TVIRN_VariableType style = (data[0] & 1) ? virnVarTypeHTMLComment : virnVarTypeStandard;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t zero = input.find('\0');
    const std::string text = input.substr(0, zero);
    TStringList variables;
    if (zero != std::string::npos) variables.SetText(input.substr(zero + 1));

    std::string result;
    try {
        result = Substitute(text, variables, style);
    } catch (const Exception& e) {
        FUZZ_CHECK(e.Message().rfind("Variable endmarker not found ", 0) == 0);
        FUZZ_CHECK(text.find(VariableStartMarker(style)) != std::string::npos);
        return 0;
    }
    if (text.find(VariableStartMarker(style)) == std::string::npos) FUZZ_CHECK(result == text);
    FUZZ_CHECK(Substitute(text, TStringList(), style) == text);
    return 0;
}
