/*
 * Opens a shared object, looks up its entry points and keeps their addresses while the handle is
 * open. Loading runs in a fixed order: derive the names, open, resolve the symbols, ask for the
 * version. Unloading depends on terminated_, which also keeps Metrics out of a module that has
 * been shut down.
 */
#include "host/ExtensionModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace virnhost {

namespace {

std::string LastDlError() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

}  // namespace

ExtensionModule::ExtensionModule(const std::string& path) {
    const auto slash = path.find_last_of('/');
    fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    scriptName_ = "/" + fileName_;
    if (fileName_.empty()) throw EModuleLoadError("module path '" + path + "' names no file");

    // A path without "/" would make dlopen search the library path; modules are files we were given.
    const std::string openPath = slash == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a request.
    handle_ = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw EModuleLoadError("cannot load module '" + path + "': " + LastDlError());

    // An exception leaving the constructor skips the destructor, so each failure after dlopen has
    // to close the handle itself.
    auto symbol = [&](const char* name) {
        void* address = ::dlsym(handle_, name);
        if (!address) {
            ::dlclose(handle_);
            throw EModuleLoadError("module '" + path + "' does not export " + name);
        }
        return address;
    };
    const auto version = reinterpret_cast<PFN_GETEXTENSIONVERSION>(symbol("GetExtensionVersion"));
    proc_ = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(symbol("HttpExtensionProc"));
    terminate_ = reinterpret_cast<PFN_TERMINATEEXTENSION>(symbol("TerminateExtension"));
    metrics_ = reinterpret_cast<PFN_GETEXTENSIONMETRICS>(::dlsym(handle_, "GetExtensionMetrics"));

    HSE_VERSION_INFO info{};
    if (!version(&info)) {
        ::dlclose(handle_);
        throw EModuleLoadError("module '" + path + "' refused GetExtensionVersion");
    }
    extensionVersion_ = info.dwExtensionVersion;
    // The length is bounded because the array may be filled without a zero byte.
    description_.assign(info.lpszExtensionDesc,
                        ::strnlen(info.lpszExtensionDesc, sizeof info.lpszExtensionDesc));
}

ExtensionModule::~ExtensionModule() {
    // Must come before dlclose, since terminate_ points into the object being unloaded.
    Terminate(0);
    ::dlclose(handle_);
}

std::string ReadExportText(BOOL (*text)(LPSTR buffer, LPDWORD size)) {
    constexpr DWORD firstSize = 16 * 1024, largest = 1024 * 1024;
    std::string answer(firstSize, '\0');
    try {
        for (int attempt = 0; attempt < 2; ++attempt) {
            DWORD size = static_cast<DWORD>(answer.size());
            if (text(answer.data(), &size)) {
                answer.resize(::strnlen(answer.data(), std::min<std::size_t>(size, answer.size())));
                return answer;
            }
            // A failure counts as "buffer too small" only if size grew: 40000 after the first
            // 16384 leads to a second try with 40000 bytes, while an unchanged size or one above
            // 1048576 gives up.
            if (size <= answer.size() || size > largest) return {};
            answer.assign(size, '\0');
        }
    } catch (...) {
        // A module must not throw across the interface; if one does, it reports nothing this time.
    }
    return {};
}

std::string ExtensionModule::Metrics() const {
    if (!metrics_ || terminated_) return {};
    return ReadExportText(metrics_);
}

bool ExtensionModule::Terminate(DWORD flags) {
    if (terminated_) return true;
    // Set before the call, so a TerminateExtension that fails or throws is not entered again by
    // the destructor.
    terminated_ = true;
    return terminate_(flags) != FALSE;
}

}  // namespace virnhost
