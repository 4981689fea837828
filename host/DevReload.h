// Dev mode's reload on rebuild. ModuleWatch watches the folders of the module files with inotify,
// from before the modules load, so that no change is missed; the server reads its descriptor on its
// control strand, waits until the changed file has been quiet for a moment and is a whole shared
// object, and then upgrades itself as for SIGHUP. A page learns of the new process through an event
// stream (/_virn/dev/events) that the reload script (/_virn/dev/reload.js) listens on: each process
// greets it with its own generation, and a new one makes the page reload itself. The host adds the
// script's tag to the HTML pages its modules answer. None of this exists without --dev.
//
//   ModuleWatch watch(options.modules);   // before the modules are loaded
//   ...                                   // on each read of watch.Descriptor():
//   if (watch.TakeEvents()) ...           // restart the quiet timer; when it fires:
//   switch (watch.Look(changed)) { ... }
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace virnhost {

class EDevWatchError : public Exception {
    using Exception::Exception;
};

class ModuleWatch {
  public:
    // Watches the folder of every module file; raises EDevWatchError when inotify cannot.
    explicit ModuleWatch(const std::vector<std::string>& modules);
    ~ModuleWatch();
    ModuleWatch(const ModuleWatch&) = delete;
    ModuleWatch& operator=(const ModuleWatch&) = delete;

    // The inotify descriptor (non-blocking, closed on exec), to wait on for readability.
    int Descriptor() const { return fd_; }
    // Reads the events waiting; true when one of them concerns a module file.
    bool TakeEvents();

    enum class State { unchanged, settling, changed };
    // Compares the module files with what was there when they were loaded: unchanged; settling (a
    // file differs but is not a whole shared object yet, or is gone); changed, naming the file in
    // changed, which from now on counts as the loaded one.
    State Look(std::string& changed);

  private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        bool operator==(const Identity& other) const;
    };
    struct File {
        std::string path;  // absolute, whatever the current folder becomes
        std::string name;  // the file name inotify reports
        int folder = -1;   // its folder's watch
        Identity loaded;
    };
    static Identity IdentityOf(const std::string& path);

    int fd_ = -1;
    std::vector<File> files_;
};

// True when the file at path is an ELF object whose header tables lie within the file, as they do
// once the linker has written it whole.
bool WholeSharedObject(const std::string& path);

// The script a page loads in dev mode; the generation this process greets the event stream with.
std::string_view DevReloadScript();
const std::string& DevGeneration();

// The paths the host serves in dev mode.
inline constexpr std::string_view devScriptPath = "/_virn/dev/reload.js";
inline constexpr std::string_view devEventsPath = "/_virn/dev/events";

// The HTML body with the script tag for src added before its last </body> (in any case); a body
// without one but that is a whole document (it has <html) gets the tag at its end. False for
// anything else (a fragment an AJAX call answers), which is left as it is.
bool AddDevScript(std::string_view body, std::string_view src, std::string& out);

}  // namespace virnhost
