// The escapes of outside text, in the single-byte code page and in the double-byte one of the demos
// (the first input byte chooses). Read as a browser reads the page (a lead byte takes the next byte
// as its trail only when that byte can be one, at 0x40 or above; a lower byte stands for itself),
// HTML-escaped text holds no character that can end an attribute or start a tag or a marker, and
// script-escaped text none that can end a string, a line or the script block.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/CodePage.h"

namespace {

// The single-byte characters of text as a browser decodes it; double-byte characters are dropped.
std::string SingleBytes(const std::string& text, bool doubleByte) {
    std::string singles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (doubleByte && c >= 0x81 && c <= 0xFE && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x40) {
            ++i;
            continue;
        }
        singles += text[i];
    }
    return singles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool doubleByte = data[0] & 1;
    SetModuleCodePage(doubleByte ? "cp950" : "");
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string html = SingleBytes(HtmlEscape(text), doubleByte);
    FUZZ_CHECK(html.find_first_of("<>\"[") == std::string::npos);
    // In the script text a backslash starts one of the escapes the function writes, and no other
    // character can end the string, the line or the block.
    const std::string script = SingleBytes(JsStringEscape(text), doubleByte);
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\\') {
            FUZZ_CHECK(i + 1 < script.size() &&
                       std::string("\\\"'rnx").find(script[++i]) != std::string::npos);
            continue;
        }
        FUZZ_CHECK(std::string("\"'\r\n<[").find(script[i]) == std::string::npos);
    }

    const std::string separated = SeparatorEscape(text);
    // No separator is left but the ";" that ends each entity the function wrote.
    FUZZ_CHECK(separated.find(':') == std::string::npos);
    for (std::size_t at = separated.find(';'); at != std::string::npos; at = separated.find(';', at + 1))
        FUZZ_CHECK(at >= 4 &&
                   (separated.compare(at - 4, 4, "&#59") == 0 || separated.compare(at - 4, 4, "&#58") == 0));
    // Entities the browser side writes come back as the characters they stand for.
    if (text.find_first_of("&$%") == std::string::npos) FUZZ_CHECK(PostedValueUnescape(separated) == text);
    return 0;
}
