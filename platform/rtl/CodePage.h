// Conversion between UTF-8 and a named code page, and the module's own code page.
//
// Framework text is bytes in the module's code page (CP950 for the demo applications); browsers
// speak UTF-8 at the AJAX boundary, and literals in the sources are UTF-8. The conversions never
// fail on bad text: a character the target cannot show becomes "?", and every byte of the input
// that is not part of a valid character is replaced by one replacement character (U+FFFD in UTF-8,
// "?" in a code page) while the rest converts normally.
//
//     SetModuleCodePage("cp950");                 // once, while the module starts
//     std::string page = ToModuleCodePage("資料");  // UTF-8 literal -> CP950 bytes
//     std::string json = FromModuleCodePage(page);  // and back
//
// Code-page names are those of iconv; "big5" and "cp950" (any case) both mean CP950, and "", "utf8"
// and "utf-8" mean UTF-8 (no conversion).
#pragma once

#include <string>
#include <string_view>

// Raises EConvertError for a code page that iconv does not know.
std::string Utf8ToCodePage(std::string_view text, std::string_view codePage);
std::string CodePageToUtf8(std::string_view text, std::string_view codePage);

// The module-wide code page, "" (UTF-8) until set. SetModuleCodePage raises EConvertError for an
// unknown name and leaves the setting unchanged then.
std::string ModuleCodePage();
void SetModuleCodePage(std::string_view name);
// Changes with every SetModuleCodePage, without a lock: text converted once can tell cheaply
// whether it is still in the module's code page.
unsigned ModuleCodePageVersion();
// True when the module's code page uses lead bytes (CP950): the byte after a lead byte belongs to
// the same character even when it looks like ASCII, so byte-wise text helpers must skip it.
bool IsModuleLeadByte(unsigned char byte);
// The same for a loop that asked once whether the code page has lead bytes (IsModuleLeadByte(0x81)).
inline bool IsLeadByte(unsigned char byte, bool doubleByte) {
    return doubleByte && byte >= 0x81 && byte <= 0xFE;
}

// Conversions between UTF-8 and the module's code page.
std::string ToModuleCodePage(std::string_view utf8);
std::string FromModuleCodePage(std::string_view text);
