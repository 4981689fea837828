// Command-line options of virn-host. ParseHostOptions turns argv into a HostOptions record with the
// documented defaults, or raises EHostOptionError with a message fit for the user; HostUsage is the
// --help text.
//
//   HostOptions options = ParseHostOptions(argc, argv);
//   if (options.help) { std::cout << HostUsage(); return 0; }
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/TrustedProxies.h"
#include "platform/rtl/SysUtils.h"

namespace virnhost {

// A command line that cannot be used: unknown option, missing or malformed value.
class EHostOptionError : public Exception {
    using Exception::Exception;
};

struct HostOptions {
    std::string listenHost = "127.0.0.1";  // address to bind (IPv4 or IPv6 literal)
    std::uint16_t listenPort = 8080;       // 0 picks a free port
    std::string webDir;                    // static files at "/"; empty serves none
    std::vector<std::string> modules;      // extension modules, in load order
    unsigned loops = 0;                    // event loops; 0 = cores
    unsigned workers = 0;                  // relief threads for loops stuck in module calls
                                           //   (and upload threads); 0 = 2 x cores, at least 8
    std::uint64_t maxBody = 16u << 20;     // non-multipart body limit (413)
    std::uint64_t maxUpload = 1u << 30;    // multipart body limit (413)
    std::size_t maxHeader = 16u << 10;     // request line + headers limit (431)
    std::size_t maxConnections = 1024;     // open connections beyond this get 503
    std::chrono::seconds readTimeout{30};  // whole request head/body, and each upload read (408)
    std::uint64_t minUploadRate = 1024;    // bytes/s an upload must keep after --read-timeout;
                                           //   0: no minimum (408)
    std::chrono::seconds idleTimeout{60};  // keep-alive wait for the next request; also per write
    bool debugHost = false;                // pass HSE_DEBUG_HOST_MARKER in dwVersion
    bool accessLog = false;                // one stderr line per request
    bool dev = false;                      // dev mode: reload on rebuild, newer descriptions
    TrustedProxies trustedProxies;         // fronts whose X-Forwarded-For/-Proto count
    std::string metricsHost;               // --metrics-listen: metrics served apart; empty:
    std::uint16_t metricsPort = 0;         //   on the main address, to loopback clients only
    std::string publicPath;                // --public-path: the prefix a front publishes the
                                           //   host under, for /_virn/enter/ redirects
    bool help = false;                     // --help was given
    std::vector<std::string> commandLine;  // argv as given, for the copy an upgrade starts
};

HostOptions ParseHostOptions(int argc, const char* const* argv);
std::string HostUsage();

}  // namespace virnhost
