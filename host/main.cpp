// virn-host: serves a web folder and extension modules over HTTP/1.1. See docs/host.md.
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "host/ExtensionModule.h"
#include "host/HostLog.h"
#include "host/HostOptions.h"
#include "host/HttpServer.h"
#include "host/StaticFiles.h"

using namespace virnhost;

int main(int argc, char** argv)
{
    HostOptions options;
    try {
        options = ParseHostOptions(argc, argv);
    } catch (const Exception& e) {
        std::cerr << "virn-host: " << e.Message() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << HostUsage();
        return 0;
    }
    try {
        std::vector<std::unique_ptr<ExtensionModule>> modules;
        for (const auto& path : options.modules) {
            auto module = std::make_unique<ExtensionModule>(path);
            for (const auto& loaded : modules)
                if (loaded->FileName() == module->FileName())
                    throw EModuleLoadError("two modules share the address " + module->ScriptName());
            LogLine("loaded " + path + " at " + module->ScriptName() + ": " + module->Description());
            modules.push_back(std::move(module));
        }
        std::optional<StaticFiles> web;
        if (!options.webDir.empty())
            web.emplace(options.webDir);
        const HostContext context{options, modules, web ? &*web : nullptr,
                                  options.debugHost ? HSE_DEBUG_HOST_MARKER : (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR};
        {
            HttpServer server(context);
            const std::string address = server.Listen();
            std::cout << "listening on " << address << std::endl;
            server.Run();
        }
        // Every request has finished: the modules may now let go of their state, then unload.
        for (auto& module : modules)
            if (!module->Terminate(0))
                LogLine("module " + module->FileName() + " asked to stay loaded; unloading at exit");
        modules.clear();
        LogLine("stopped");
        return 0;
    } catch (const Exception& e) {
        LogLine(e.Message());
    } catch (const std::exception& e) {
        LogLine(e.what());
    }
    return 1;
}
