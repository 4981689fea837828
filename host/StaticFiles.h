// The web folder served at "/". Open resolves a request path to a regular file inside the folder and
// guarantees that nothing outside it is ever opened: ".." segments (plain or percent-encoded), an
// encoded "/" inside a segment and symlinks whose target lies outside the folder all answer 404;
// a malformed percent escape or an encoded zero byte answers 400. A folder answers its index.html
// ("/" serves the folder's index.html); a folder named without its final "/" is redirected (301).
// A file that exists but cannot be opened because the process or the system is out of
// descriptors answers 503, as the condition passes.
//
//   StaticFiles web("web");
//   StaticFile file = web.Open("/calendar/cal.gif");
//   if (file.status == 200 && !NotModified(file, ifNoneMatch, ifModifiedSince)) ... read file.fd
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace virnhost {

class EStaticFilesError : public Exception {
    using Exception::Exception;
};

// An open file descriptor, closed with its owner.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();
    int Get() const { return fd_; }
    int Release();

  private:
    int fd_ = -1;
};

struct StaticFile {
    unsigned status = 404;  // 200, 301, 400, 404 or 503
    FileHandle fd;          // the opened file when status is 200
    std::uint64_t size = 0;
    std::string_view contentType;  // by file extension
    std::string etag;              // quoted, from size and modification time
    std::string lastModified;      // HTTP date
    std::time_t modified = 0;
    std::string location;  // 301 target
};

class StaticFiles {
  public:
    explicit StaticFiles(const std::string& webDir);

    // rawPath: the target's path as received (percent-encoded, without the query).
    StaticFile Open(std::string_view rawPath) const;

  private:
    std::string root_;  // real path of the web folder, without a final "/"
};

// True when the conditional headers (If-None-Match first, else If-Modified-Since) say the client
// already has this version of file.
bool NotModified(const StaticFile& file, std::string_view ifNoneMatch, std::string_view ifModifiedSince);

// The MIME type for a file name by its extension; application/octet-stream when unknown.
std::string_view MimeTypeFor(std::string_view fileName);

// t as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t t);

}  // namespace virnhost
