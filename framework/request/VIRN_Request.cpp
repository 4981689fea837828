#include "framework/request/VIRN_Request.h"

#include <charconv>
#include <mutex>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace {

std::mutex& RootPathLock() {
    static std::mutex lock;
    return lock;
}

std::string& RootPathValue() {
    static std::string path;
    return path;
}

bool IsUpperLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsVersionChar(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

std::string ModuleRootPath() {
    std::lock_guard<std::mutex> guard(RootPathLock());
    return RootPathValue();
}

void SetModuleRootPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(RootPathLock());
    RootPathValue() = path;
}

TVIRN_CustomRequest::TVIRN_CustomRequest() {
    std::lock_guard<std::mutex> guard(RootPathLock());
    if (RootPathValue().empty()) RootPathValue() = "./";
    RootPath = RootPathValue();
}

std::string TVIRN_CustomRequest::LookUpVariable(const char*) const {
    return std::string();
}

std::string_view TVIRN_CustomRequest::HeaderView(std::string_view name) const {
    // Compared in place: a page asks for a few headers, and each look-up passes every line.
    constexpr std::string_view prefix = "HTTP_";
    for (const std::string& line : Headers) {
        const std::size_t eq = line.find('=');
        // A line without "=" has an empty name and value.
        const std::string_view lineName =
            eq == std::string::npos ? std::string_view() : std::string_view(line).substr(0, eq);
        if (SameText(lineName, name) || (lineName.size() == prefix.size() + name.size() &&
                                         SameText(lineName.substr(0, prefix.size()), prefix) &&
                                         SameText(lineName.substr(prefix.size()), name)))
            return eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
    }
    return {};
}

std::string TVIRN_CustomRequest::HeaderValue(const std::string& name) const {
    return std::string(HeaderView(name));
}

namespace {

// host[:port] without the scheme's default port, so that "a:80" and "a" name one origin.
std::string_view WithoutDefaultPort(std::string_view authority, bool https) {
    const std::string_view port = https ? ":443" : ":80";
    if (authority.size() > port.size() && authority.substr(authority.size() - port.size()) == port)
        authority.remove_suffix(port.size());
    return authority;
}

}  // namespace

bool TVIRN_CustomRequest::FromAnotherOrigin() const {
    const std::string_view fetchSite = TrimView(HeaderView("SEC_FETCH_SITE"));
    if (SameText(fetchSite, "same-site") || SameText(fetchSite, "cross-site")) return true;
    const std::string_view origin = TrimView(HeaderView("ORIGIN"));
    if (origin.empty()) return false;
    // The request's own origin: its scheme as the server (or a trusted front) reports it, and the
    // Host it was sent to. "null" and anything else that is not scheme://authority is foreign.
    const bool https = SameText(Https, "on");
    const std::string_view scheme = https ? "https://" : "http://";
    if (origin.size() <= scheme.size() || !SameText(origin.substr(0, scheme.size()), scheme)) return true;
    const std::string_view host = WithoutDefaultPort(TrimView(HeaderView("HOST")), https);
    return host.empty() || !SameText(WithoutDefaultPort(origin.substr(scheme.size()), https), host);
}

void TVIRN_CustomRequest::DetectBrowser() {
    std::string s;
    for (int i = 0; i < Headers.Count(); ++i) {
        if (i > 0) s += "\r\n";
        s += Headers[i];
    }
    s = UpperCase(s);
    BrowserKind = 0;
    size_t match = s.find("MSIE");
    if (match != std::string::npos) {
        BrowserKind = 1;
    } else {
        match = s.find("MOZILLA");
        if (match == std::string::npos) return;
        BrowserKind = 2;
    }
    size_t start = match;
    while (start < s.size() && IsUpperLetter(s[start])) ++start;
    if (start >= s.size()) return;
    ++start;  // the version starts after the first character that is not a letter
    size_t end = start;
    while (end < s.size() && IsVersionChar(s[end])) ++end;
    // The text holds only digits and points, so a number with a decimal point is the only form that
    // converts; "6.0.1" or "." do not and leave the version as it was.
    double version = 0;
    const auto [rest, error] = std::from_chars(s.data() + start, s.data() + end, version);
    if (error == std::errc() && rest == s.data() + end && end > start) BrowserVersion = version;
}

void TVIRN_CustomRequest::DetectWap() {
    const std::string accept = LowerCase(HeaderValue("ACCEPT"));
    WapKind = (accept.find("application/vnd.wap") != std::string::npos ||
               accept.find("text/vnd.wap.wml") != std::string::npos)
                  ? 30
                  : 1;
}
