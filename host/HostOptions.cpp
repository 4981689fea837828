/*
 * Turns the command line into a HostOptions record and holds the usage text. ParseHostOptions
 * walks the arguments once from left to right; an option with a value pulls the next argument
 * through a shared lambda, and numbers, addresses and the public path go through parsers that
 * check their form. The first bad argument raises EHostOptionError, so a caller gets a complete
 * record or none. A repeated option replaces its earlier value, except modules and trusted
 * proxies, which add up. Loop and worker counts not given are derived from the number of cores at
 * the end.
 */
#include "host/HostOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>
#include <thread>

namespace virnhost {

namespace {

// Accepts decimal digits only, with both bounds included. from_chars takes no leading space or
// sign for an unsigned value, stops early at "80x", which the end test refuses, and reports a
// number too large for 64 bits through ec.
std::uint64_t ParseNumber(std::string_view option, std::string_view text, std::uint64_t min,
                          std::uint64_t max) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < min || value > max)
        throw EHostOptionError(std::string(option) + ": '" + std::string(text) + "' is not a number from " +
                               std::to_string(min) + " to " + std::to_string(max));
    return value;
}

// "ADDR:PORT", with IPv6 addresses in brackets: "[::1]:8080".
void ParseListen(std::string_view option, std::string_view text, std::string& host, std::uint16_t& port) {
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" splits at index 5. A colon at index 0 would leave no address.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        throw EHostOptionError(std::string(option) + ": expected ADDR:PORT, got '" + std::string(text) + "'");
    std::string_view address = text.substr(0, colon);
    // Brackets come off only as a pair, leaving "::1". Whether the rest is a real address is not
    // checked here.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    host = std::string(address);
    // The upper bound of 65535 is what makes the cast to 16 bits lossless.
    port = static_cast<std::uint16_t>(ParseNumber(option, text.substr(colon + 1), 0, 65535));
}

// "/" followed by path segments of letters, digits and "-._~", without a final "/"; "/" alone is
// the root (empty). Anything else could put a different site or header text into a redirect.
std::string ParsePublicPath(std::string_view option, std::string_view text) {
    // Final slashes are dropped before the checks, so "/site1//" is taken as "/site1"; the size
    // test keeps a lone "/" from becoming empty.
    std::string path(text);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A double slash is refused because a browser reads a redirect to "//name" as another host,
    // not as a path.
    bool ok = !path.empty() && path.front() == '/' && path.find("//") == std::string::npos;
    // The cast matters: isalnum is undefined for negative values, which a char above 127 may have.
    for (const char c : path)
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) ||
                    std::string_view("/-._~").find(c) != std::string_view::npos);
    // Here at is the slash before each segment, which relies on the leading slash tested above. In
    // "/a/.." it is 0 for "a" and 2 for "..", which is refused since a browser would resolve it
    // away. For the last segment find gives npos and the huge length is clamped by substr. Names
    // such as "..." or "a.b" pass.
    for (std::size_t at = 0; ok && at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string_view segment =
            std::string_view(path).substr(at + 1, path.find('/', at + 1) - at - 1);
        ok = segment != "." && segment != "..";
    }
    if (!ok)
        throw EHostOptionError(std::string(option) + ": expected a path such as /site1, got '" +
                               std::string(text) + "'");
    // The root is returned as empty so that appending "/NAME.so" gives one slash, not two.
    return path == "/" ? std::string() : path;
}

}  // namespace

HostOptions ParseHostOptions(int argc, const char* const* argv) {
    HostOptions options;
    // Kept whole, program name included, so it can serve as the argv of a new process; the parsing
    // itself starts at index 1.
    options.commandLine.assign(argv, argv + argc);
    // Upper bound for options without a narrower limit of their own: 4294967295.
    constexpr auto anyCount = std::numeric_limits<std::uint32_t>::max();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i past the value so that the loop does not read it as an option; call it once for
        // each value. The next argument is taken whatever it looks like: "--web --dev" names a
        // directory "--dev".
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw EHostOptionError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        // Parsing goes on after --help, so a bad argument later in the line still raises an error
        // instead of showing the help.
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--listen")
            ParseListen(arg, value(), options.listenHost, options.listenPort);
        else if (arg == "--metrics-listen")
            ParseListen(arg, value(), options.metricsHost, options.metricsPort);
        else if (arg == "--trusted-proxy") {
            const std::string_view range = value();
            if (!options.trustedProxies.Add(range))
                throw EHostOptionError("--trusted-proxy: expected ADDR or ADDR/BITS, got '" +
                                       std::string(range) + "'");
        } else if (arg == "--public-path")
            options.publicPath = ParsePublicPath(arg, value());
        else if (arg == "--web")
            options.webDir = std::string(value());
        else if (arg == "--module")
            options.modules.emplace_back(value());
        else if (arg == "--loops")
            options.loops = static_cast<unsigned>(ParseNumber(arg, value(), 1, 1024));
        else if (arg == "--workers")
            options.workers = static_cast<unsigned>(ParseNumber(arg, value(), 1, 1024));
        else if (arg == "--max-body")
            options.maxBody = ParseNumber(arg, value(), 0, anyCount);
        else if (arg == "--max-upload")
            options.maxUpload = ParseNumber(arg, value(), 0, anyCount);
        else if (arg == "--max-header")
            options.maxHeader = ParseNumber(arg, value(), 1024, anyCount);
        else if (arg == "--max-connections")
            options.maxConnections = ParseNumber(arg, value(), 1, anyCount);
        else if (arg == "--read-timeout")
            options.readTimeout = std::chrono::seconds(ParseNumber(arg, value(), 1, 86400));
        else if (arg == "--min-upload-rate")
            options.minUploadRate = ParseNumber(arg, value(), 0, anyCount);
        else if (arg == "--idle-timeout")
            options.idleTimeout = std::chrono::seconds(ParseNumber(arg, value(), 1, 86400));
        else if (arg == "--debug-host")
            options.debugHost = true;
        else if (arg == "--access-log")
            options.accessLog = true;
        else if (arg == "--dev")
            options.dev = true;
        else
            throw EHostOptionError("unknown option '" + std::string(arg) + "' (try --help)");
    }
    // hardware_concurrency may return 0 when the number is unknown. For loops and workers 0 can
    // only mean "not given", as the command line accepts no less than 1. With 2 cores this gives 2
    // loops and 8 workers, with 16 cores 16 and 32.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (options.loops == 0) options.loops = cores;
    // Module calls may wait on a database; relief for more of them than cores keeps the rest going.
    if (options.workers == 0) options.workers = std::max(8u, 2 * cores);
    return options;
}

// The defaults are written out by hand and must change together with those in HostOptions:
// 16777216 is 16u << 20, 1073741824 is 1u << 30 and 16384 is 16u << 10. The second form,
// --classes, is not read by ParseHostOptions, which would refuse it as unknown.
std::string HostUsage() {
    return "usage: virn-host [options]\n"
           "  --listen ADDR:PORT      address to listen on (default 127.0.0.1:8080; port 0 picks one)\n"
           "  --web DIR               serve the files of DIR at \"/\"\n"
           "  --module PATH           load an extension module, answering at \"/\" + its file name\n"
           "                          (repeatable)\n"
           "  --loops N               event loops that serve connections and run module calls\n"
           "                          (default: number of cores)\n"
           "  --workers N             threads lent to loops while module calls wait, and upload\n"
           "                          threads (default: 2 x cores, at least 8)\n"
           "  --max-body BYTES        limit of a non-multipart request body (default 16777216)\n"
           "  --max-upload BYTES      limit of a multipart/form-data body (default 1073741824)\n"
           "  --max-header BYTES      limit of request line and headers (default 16384)\n"
           "  --max-connections N     open connections at most (default 1024)\n"
           "  --read-timeout SECONDS  time to receive a request, and each upload read (default 30)\n"
           "  --min-upload-rate BYTES an upload slower than this many bytes a second on average,\n"
           "                          once --read-timeout has passed, is refused (default 1024;\n"
           "                          0: no minimum)\n"
           "  --idle-timeout SECONDS  keep-alive wait for the next request (default 60)\n"
           "  --debug-host            mark requests as coming from a local debugging host\n"
           "  --access-log            log one line per request to stderr\n"
           "  --dev                   dev mode: a rebuilt module file reloads the host and the\n"
           "                          open pages, sessions kept; modules read a description file\n"
           "                          (NAME.vdf) from its source path when it is newer\n"
           "  --trusted-proxy ADDR[/BITS]\n"
           "                          a front whose X-Forwarded-For and X-Forwarded-Proto set the\n"
           "                          client's address and HTTPS (repeatable)\n"
           "  --metrics-listen ADDR:PORT\n"
           "                          serve /_virn/metrics there instead of to loopback clients of\n"
           "                          the main address\n"
           "  --public-path PATH      the path under which a front publishes this host (/site1):\n"
           "                          /_virn/enter/NAME.so redirects to PATH/NAME.so\n"
           "  --help                  show this text\n"
           "usage: virn-host --classes MODULE\n"
           "  prints the classes MODULE registers, with their published properties and events\n";
}

}  // namespace virnhost
