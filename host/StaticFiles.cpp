/*
 * Maps a raw URL path to an open regular file under one web folder and prepares the facts an
 * answer needs: status, size, content type, modification time and entity tag. The folder is
 * resolved to its real path once, at construction. Open then decodes the request path segment by
 * segment, resolves links, and compares the result with that folder before opening anything.
 * NotModified later weighs the same tag and time against a client's conditional headers.
 */
#include "host/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "host/HostText.h"

namespace virnhost {

namespace {

// Open answers malformed with 400 and outside with 404.
enum class Decode { ok, malformed, outside };

// Decodes the percent escapes of one path segment. A segment that decodes to "/" in its middle or to
// ".." would leave the segment structure the folder check relies on.
Decode DecodeSegment(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.push_back(raw[i]);
            continue;
        }
        // Both digits must lie inside this segment: in "%4" the index 0 + 2 reaches the size 2, so
        // it is malformed, while "%41" passes and gives "A".
        if (i + 2 >= raw.size()) return Decode::malformed;
        const int high = HexValue(raw[i + 1]);
        const int low = HexValue(raw[i + 2]);
        if (high < 0 || low < 0) return Decode::malformed;
        const char c = static_cast<char>(high * 16 + low);
        // A NUL would end the path early in the C calls that take c_str(), so "a%00b" would name
        // "a".
        if (c == '\0') return Decode::malformed;
        if (c == '/') return Decode::outside;
        out.push_back(c);
        i += 2;
    }
    // Tested after decoding, so "%2e%2e" is caught just like a literal "..".
    return out == ".." ? Decode::outside : Decode::ok;
}

// Resolves links and dot segments. The path must exist; an empty result stands for any failure,
// and Open's folder check rejects it.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string Hex(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Runs at least once, so 0 gives "0". The lowest digit comes out first and each later one goes
    // in front: 419 builds "3", "a3", "1a3".
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return text;
}

// The entity tag without W/ and surrounding blanks, for the weak comparison of If-None-Match.
std::string_view OpaqueTag(std::string_view tag) {
    tag = TrimBlanks(tag);
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    return tag;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Hands the descriptor to the caller, who must close it; the -1 left behind keeps this object's
// destructor from closing it too.
int FileHandle::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

StaticFiles::StaticFiles(const std::string& webDir) : root_(RealPath(webDir)) {
    struct stat st {};
    if (root_.empty() || ::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw EStaticFilesError("web folder '" + webDir + "' is not a readable directory");
    if (root_ == "/") root_.clear();  // so that root_ + "/" + name stays one "/"
}

StaticFile StaticFiles::Open(std::string_view rawPath) const {
    StaticFile file;
    if (rawPath.empty() || rawPath.front() != '/') {
        file.status = 400;
        return file;
    }
    std::string relative;
    std::string segment;
    std::size_t start = 1;
    // The bound is inclusive so that a trailing "/" ends in an empty segment, which is dropped
    // below like "."; "/a//./b" becomes "/a/b".
    while (start <= rawPath.size()) {
        auto end = rawPath.find('/', start);
        if (end == std::string_view::npos) end = rawPath.size();
        const Decode d = DecodeSegment(rawPath.substr(start, end - start), segment);
        if (d != Decode::ok) {
            file.status = d == Decode::malformed ? 400 : 404;
            return file;
        }
        if (!segment.empty() && segment != ".") relative.append("/").append(segment);
        start = end + 1;
    }

    std::string real = RealPath(root_ + relative);
    // The character after the prefix must be "/": with the root "/srv/web", "/srv/web/a" is inside
    // but "/srv/web2/a" is not.
    auto inside = [&](const std::string& path) {
        return !path.empty() &&
               (path == root_ || (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
                                  path[root_.size()] == '/'));
    };
    if (!inside(real)) return file;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return file;
    if (S_ISDIR(st.st_mode)) {
        // Without the final "/" a browser resolves relative links against the parent: from
        // "/docs", "a.css" means "/a.css". The location reuses the raw path, so its escapes stay
        // encoded.
        if (rawPath.back() != '/') {
            file.status = 301;
            file.location = std::string(rawPath) + "/";
            return file;
        }
        real = RealPath(real + "/index.html");  // the index may itself be a link out of the folder
        if (!inside(real)) return file;
    }
    // The path is already resolved, so O_NOFOLLOW makes the open fail if its last component has
    // become a link since the check.
    FileHandle fd(::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0 && (errno == EMFILE || errno == ENFILE)) {
        file.status = 503;  // the file is there; the process cannot open it now
        return file;
    }
    // Asking the open descriptor, not the path, ties size and time to the very file that will be
    // sent, even if the name is replaced meanwhile.
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return file;
    file.status = 200;
    file.fd = std::move(fd);
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.contentType = MimeTypeFor(real);
    file.modified = st.st_mtim.tv_sec;
    file.lastModified = HttpDate(st.st_mtim.tv_sec);
    // Nanoseconds let the tag change when a file is rewritten at the same size within one second,
    // which Last-Modified cannot show.
    const auto nanos = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                       static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    file.etag = "\"" + Hex(file.size) + "-" + Hex(nanos) + "\"";
    return file;
}

bool NotModified(const StaticFile& file, std::string_view ifNoneMatch, std::string_view ifModifiedSince) {
    // When If-None-Match is present it decides alone; the date is not consulted, even if no tag
    // matches.
    if (!ifNoneMatch.empty()) {
        std::size_t start = 0;
        while (start <= ifNoneMatch.size()) {
            auto end = ifNoneMatch.find(',', start);
            if (end == std::string_view::npos) end = ifNoneMatch.size();
            const std::string_view tag = OpaqueTag(ifNoneMatch.substr(start, end - start));
            if (tag == "*" || tag == OpaqueTag(file.etag)) return true;
            start = end + 1;
        }
        return false;
    }
    if (ifModifiedSince.empty()) return false;
    std::tm tm{};
    const std::string text(ifModifiedSince);
    const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // The whole text must fit this one date format; otherwise the condition is ignored and the
    // file counts as modified.
    if (!end || *end != '\0') return false;
    // Both sides are whole seconds in UTC, so a client that sends back the Last-Modified it
    // received compares equal and gets true.
    return file.modified <= ::timegm(&tm);
}

std::string_view MimeTypeFor(std::string_view fileName) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static const Type types[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"txt", "text/plain"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"xml", "application/xml"},
        {"wml", "text/vnd.wap.wml"},
        {"gif", "image/gif"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"wbmp", "image/vnd.wap.wbmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"wasm", "application/wasm"},
    };
    const auto dot = fileName.rfind('.');
    const auto slash = fileName.rfind('/');
    // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string_view extension = fileName.substr(dot + 1);
    for (const Type& t : types)
        if (iequals(extension, t.extension)) return t.mime;
    return "application/octet-stream";
}

// Takes the names from fixed English tables because strftime would follow the process locale. Time
// 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(std::time_t t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace virnhost
