#include "host/ClassList.h"

#include <dlfcn.h>

#include <ostream>

#include "host/ExtensionModule.h"

namespace virnhost {

int PrintModuleClasses(const std::string& path, std::ostream& out, std::ostream& err) {
    // As ExtensionModule does: a bare name would make dlopen search the library path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        err << "virn-host: cannot load module '" << path << "': " << (reason ? reason : "unknown error")
            << "\n";
        return 1;
    }
    const auto classes = reinterpret_cast<PFN_GETEXTENSIONCLASSES>(::dlsym(handle, "GetExtensionClasses"));
    const std::string text = classes ? ReadExportText(classes) : std::string();
    ::dlclose(handle);
    if (!classes) {
        err << "virn-host: module '" << path << "' does not export GetExtensionClasses\n";
        return 1;
    }
    if (text.empty()) {
        err << "virn-host: module '" << path << "' gave no class reference\n";
        return 1;
    }
    out << text;
    return out.good() ? 0 : 1;
}

}  // namespace virnhost
