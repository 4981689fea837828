// A shared object with its own copy of the run-time library, loaded by the module tests to show
// that module-wide state and the module's file name belong to each copy.
#include <cstring>
#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Copies text into the caller's buffer, truncated to its size.
void CopyOut(const std::string& text, char* buffer, size_t size) {
    if (size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ProbeModuleFileName(char* buffer, size_t size) {
    CopyOut(ModuleFileName(), buffer, size);
}

extern "C" __attribute__((visibility("default"))) void ProbeModuleCodePage(char* buffer, size_t size) {
    CopyOut(ModuleCodePage(), buffer, size);
}
