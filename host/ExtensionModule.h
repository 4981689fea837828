// One loaded extension module: the shared object opened with dlopen, its three entry points, and the
// address it answers at ("/" + its file name). The constructor loads the module and calls
// GetExtensionVersion once; a module that cannot be opened, lacks an entry point or refuses the
// version call raises EModuleLoadError and is not kept. Terminate calls TerminateExtension once;
// the destructor terminates a module that was not yet terminated and unloads it. A module may also
// export GetExtensionMetrics (platform/isapi/httpext.h), which Metrics calls.
//
//   ExtensionModule module("build/apps/quillet/quillet.so");   // answers at "/quillet.so"
//   module.HttpExtensionProc(&ecb);                            // from any worker thread
//   module.Terminate(0);                                       // at shut-down, after the last request
#pragma once

#include <string>

#include "platform/isapi/httpext.h"
#include "platform/rtl/SysUtils.h"

namespace virnhost {

class EModuleLoadError : public Exception {
    using Exception::Exception;
};

// The text a module's text export (GetExtensionMetrics, GetExtensionClasses) answers, asked again with
// the size the module names when the first buffer is too small; empty when it fails or throws.
std::string ReadExportText(BOOL (*text)(LPSTR buffer, LPDWORD size));

class ExtensionModule {
  public:
    explicit ExtensionModule(const std::string& path);
    ~ExtensionModule();
    ExtensionModule(const ExtensionModule&) = delete;
    ExtensionModule& operator=(const ExtensionModule&) = delete;

    const std::string& FileName() const { return fileName_; }
    const std::string& ScriptName() const { return scriptName_; }
    const std::string& Description() const { return description_; }
    DWORD ExtensionVersion() const { return extensionVersion_; }

    DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) const { return proc_(ecb); }
    // TerminateExtension(flags) the first time; later calls do nothing and answer true.
    bool Terminate(DWORD flags);
    // The text of the optional GetExtensionMetrics export; empty when the module has none, fails or
    // throws. Runs module code: the caller marks its thread as inside it (HttpServer::ModuleCode).
    std::string Metrics() const;

  private:
    void* handle_ = nullptr;      // dlopen handle
    std::string fileName_;        // "quillet.so"
    std::string scriptName_;      // "/quillet.so"
    std::string description_;     // lpszExtensionDesc, up to its first zero byte
    DWORD extensionVersion_ = 0;  // dwExtensionVersion
    PFN_HTTPEXTENSIONPROC proc_ = nullptr;
    PFN_TERMINATEEXTENSION terminate_ = nullptr;
    PFN_GETEXTENSIONMETRICS metrics_ = nullptr;  // null: the module reports nothing
    bool terminated_ = false;
};

}  // namespace virnhost
