// virn-host: serves a web folder and extension modules over HTTP/1.1. See docs/host.md.
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/ClassList.h"
#include "host/CrashLog.h"
#include "host/DevReload.h"
#include "host/ExtensionModule.h"
#include "host/HostLog.h"
#include "host/HostOptions.h"
#include "host/HostUpgrade.h"
#include "host/HttpServer.h"
#include "host/StaticFiles.h"

using namespace virnhost;

namespace {

// Each connection may hold two descriptors (its socket and a static file being sent); the rest are
// the listening socket, the loops' own descriptors, the modules' files and database connections.
rlim_t DescriptorsNeeded(const HostOptions& options, std::size_t connections) {
    return static_cast<rlim_t>(2 * connections + 64 + 4 * options.loops + 16 * options.modules.size());
}

// Raises the soft descriptor limit to what --max-connections needs, as far as the hard limit allows;
// where it does not reach, lowers --max-connections to fit and says so. Running out of descriptors
// would otherwise refuse connections in accept, where nothing can answer them.
void FitDescriptorLimit(HostOptions& options) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t needed = DescriptorsNeeded(options, options.maxConnections);
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    }
    if (limit.rlim_cur >= needed) return;
    const rlim_t reserve = DescriptorsNeeded(options, 0);
    const std::size_t fit =
        limit.rlim_cur > reserve + 2 ? static_cast<std::size_t>((limit.rlim_cur - reserve) / 2) : 1;
    LogLine("descriptor limit " + std::to_string(limit.rlim_cur) + " is below the " + std::to_string(needed) +
            " that --max-connections " + std::to_string(options.maxConnections) + " needs; serving at most " +
            std::to_string(fit) + " connections");
    options.maxConnections = fit;
}

// Every loop thread allocates from a heap arena of its own, which the C library grows page by page,
// each time by an mprotect call that takes the process's address-space lock for writing. Under new
// sessions at 64 connections that was nearly one call a session, and the calls of the loops queued
// for the lock behind one another and behind page faults: 1,729 waits of 3 ms on average and up to
// 27 ms in a run of four seconds, the tail of the new-session latency. With the padding as large as
// an arena's heap (64 MiB of address space, resident only as it is written) a heap is opened in one
// call. The price is memory kept after frees: an arena no longer gives back the free room at the
// top of its heap on its own, and the trim that the session manager runs after large frees gives
// back the free pages below it, not that room (some 3 MiB an arena kept where 15 threads had
// allocated 350 MiB and all of it was freed). A padding set through GLIBC_TUNABLES is left as it is.
void PadHeapGrowth() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::string_view(tunables).find("malloc.top_pad") != std::string_view::npos) return;
    constexpr int heapReach = 64 << 20;
    ::mallopt(M_TOP_PAD, heapReach);
}

// The variable by which the host and the copies an upgrade starts know the dev store as their own.
constexpr const char* devStoreVariable = "VIRN_HOST_DEV_STORE";

// Dev mode keeps sessions across reloads: unless a store is named, the modules get a file store in
// a private temporary folder (mode 0700), which the copies an upgrade starts inherit with the
// environment. Its folder, or empty when the store is not the host's own.
std::string OpenDevStore() {
    const char* named = std::getenv("VIRN_SESSION_STORE");
    if (named && *named) {
        const char* own = std::getenv(devStoreVariable);
        return own && *own && std::string(named) == std::string("file:") + own ? own : "";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/virn-dev-XXXXXX";
    if (!::mkdtemp(folder.data()))
        throw Exception("--dev: cannot make a folder for the sessions under " + folder);
    ::setenv("VIRN_SESSION_STORE", ("file:" + folder).c_str(), 1);
    ::setenv(devStoreVariable, folder.c_str(), 1);
    LogLine("dev: sessions are kept in " + folder + " across reloads");
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--classes") {
        if (argc == 3) return PrintModuleClasses(argv[2], std::cout, std::cerr);
        std::cerr << "virn-host: --classes takes one module and nothing else\n";
        return 2;
    }
    HostOptions options;
    InheritedSockets inherited;
    try {
        options = ParseHostOptions(argc, argv);
        inherited = TakeInheritedSockets();  // a new copy started by an upgrade
    } catch (const Exception& e) {
        std::cerr << "virn-host: " << e.Message() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << HostUsage();
        return 0;
    }
    FitDescriptorLimit(options);
    PadHeapGrowth();
    try {
        // Set up before the modules load: they read VIRN_DEV when they make their first module from a
        // description, and the store when they start; the watch must see a change made meanwhile.
        std::optional<ModuleWatch> watch;
        std::string devStore;
        if (options.dev) {
            ::setenv("VIRN_DEV", "1", 1);
            devStore = OpenDevStore();
            watch.emplace(options.modules);
        }
        bool handedOver = false;
        std::vector<std::unique_ptr<ExtensionModule>> modules;
        for (const auto& path : options.modules) {
            auto module = std::make_unique<ExtensionModule>(path);
            for (const auto& loaded : modules)
                if (loaded->FileName() == module->FileName())
                    throw EModuleLoadError("two modules share the address " + module->ScriptName());
            LogLine("loaded " + path + " at " + module->ScriptName() + ": " + module->Description());
            modules.push_back(std::move(module));
        }
        // Knows every object now mapped, the modules and what they link, to name a crash's frames.
        InstallCrashLog();
        std::optional<StaticFiles> web;
        if (!options.webDir.empty()) web.emplace(options.webDir);
        const HostContext context{
            options,
            modules,
            web ? &*web : nullptr,
            options.debugHost ? HSE_DEBUG_HOST_MARKER : (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR,
            inherited,
            watch ? &*watch : nullptr};
        {
            HttpServer server(context);
            const std::string address = server.Listen();
            std::cout << "listening on " << address << std::endl;
            server.Run();
            handedOver = server.HandingOver();
            LogLine("answers of process " + std::to_string(::getpid()) + ": " +
                    server.Metrics().AnswerCounts());
        }
        // Every request has finished: the modules may now let go of their state, then unload.
        for (auto& module : modules)
            if (!module->Terminate(0))
                LogLine("module " + module->FileName() + " asked to stay loaded; unloading at exit");
        modules.clear();
        // The dev store outlives reloads, not the host: the copy that serves now keeps it.
        if (!devStore.empty() && !handedOver) {
            std::error_code ignored;
            std::filesystem::remove_all(devStore, ignored);
        }
        LogLine("stopped");
        return 0;
    } catch (const Exception& e) {
        LogLine(e.Message());
    } catch (const std::exception& e) {
        LogLine(e.what());
    }
    return 1;
}
