// HTML form parsing for requests: URL-encoded fields, multipart/form-data bodies with uploaded
// files, the Cookie header and the header lines; and the URL encoder of cookie values.
//
// A server binding derives from TVIRN_CustomHTMLRequest, implements ReadRequest and
// ReadClientBlock, and calls the parsers:
//
//   ParseFields(query, -1, Fields, '&');                 // "a=1&b=2+3" -> "a=1", "b=2 3"
//   ParseMultipart(firstBlock, length, Fields, "--" + boundary);
//
// Uploaded files are stored in UploadDirectory() as "VIRN_" + the local time (Now) as yyyymmdd_hhnnss
// + "_" + the last component of the client's file name (written under a temporary name first, see
// VIRN_Uploads.h) and listed in the request's Uploads; the field line reads
//   name=<stored path>; Filename=<client file name>; Mime=<content type>
#pragma once

#include <functional>
#include <string>

#include "framework/request/VIRN_Request.h"

// A field or cookie segment holds at most this many decoded bytes.
inline constexpr int VIRN_MaxFieldLength = 8191;
// Multipart bodies are read from the server in blocks of at most this many bytes.
inline constexpr int VIRN_ReadBlockSize = 8192;
// The field lines of one body or one query string take at most this many bytes together, each line
// counted with its length plus VIRN_FieldLineAllowance, about what the field list spends to keep a
// line: so a body of many tiny fields ("&&&...", or tiny parts) is bounded by its lines, not only by
// its bytes.
inline constexpr size_t VIRN_MaxFieldLinesSize = 16u << 20;
inline constexpr size_t VIRN_FieldLineAllowance = 64;

// What the field lines of one body may still take of VIRN_MaxFieldLinesSize.
class TVIRN_FieldLineBudget {
  public:
    // Takes a line of that many bytes from the budget; false, taking nothing, when it does not fit.
    bool Take(size_t lineLength) {
        const size_t cost = lineLength + VIRN_FieldLineAllowance;
        if (cost > left_) return false;
        left_ -= cost;
        return true;
    }

  private:
    size_t left_ = VIRN_MaxFieldLinesSize;
};

class TVIRN_CustomHTMLRequest : public TVIRN_CustomRequest {
  public:
    // Reads the next piece of the body into buffer, at most count bytes; count returns the bytes
    // read. This base has no server and answers false with count 0.
    virtual bool ReadClientBlock(char* buffer, int& count);
    // Parses a multipart/form-data body: first block as delivered with the call, the rest through
    // ReadClientBlock while BytesRead is below ContentLength. Plain fields are added as
    // name=content; files are streamed to disk, described by one field line each and listed in
    // Uploads. A plain field that reaches 8192 bytes, or a line that would take the field lines past
    // VIRN_MaxFieldLinesSize, is dropped together with everything after it, and the rest of
    // the body is left unread. Raises Exception when an upload file cannot be created.
    virtual void ParseMultipart(const char* firstBlock, int length, TStrings& list,
                                const std::string& delimiter);
    // The text without characters of code 0 to 32 at both ends; when it then begins with a double
    // quote, its first and last characters are removed.
    virtual std::string Unquote(const std::string& text);
    // Fills Cookies from the COOKIE header line; a repeated name keeps the last value.
    virtual void ParseCookies();

    // Adds one name=value line per header line of text: the first ":" becomes "="; parsing stops at
    // an empty line. Lines end at CR, LF or the end; one LF directly after the end belongs to it.
    void ParseHeaderLines(const char* text, int length, TStrings& list);
    // URL-decodes data and adds one trimmed line per field ended by separator or the end of the
    // data; count -1 means the data ends at its first zero byte. A field that reaches 8192 decoded
    // bytes, or a line that would take the lines of this data past VIRN_MaxFieldLinesSize, is
    // dropped together with everything after it.
    void ParseFields(const char* data, int count, TStrings& list, char separator);

    int BytesRead = 0;  // body bytes received from the server so far
};

// Space to "+"; digits, letters and "_" unchanged; every other byte as "%" and two upper-case
// hexadecimal digits.
std::string UrlEncode(const std::string& text);

// The Cookie header text with every cookie whose name, as ParseCookies would read it (after decoding
// and trimming), starts with prefix written as its name + "=*" (the part after the prefix shown only
// when it is a number, else "*"), for logs.
std::string HideCookies(const std::string& header, const std::string& prefix);

// Whether a cookie of that name in the Cookie header text, read as ParseCookies reads it, has a
// value that passes test: every cookie of a name the browser holds more than once (for several
// paths or domains) is looked at, where ParseCookies keeps only the last.
bool AnyCookieValue(const std::string& header, std::string_view name,
                    const std::function<bool(std::string_view value)>& test);

// Where uploads are stored: the extension module's directory unless SetUploadDirectory chose
// another (a directory ending in "/"; an empty text restores the default).
std::string UploadDirectory();
void SetUploadDirectory(const std::string& directory);
