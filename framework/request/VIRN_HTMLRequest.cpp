#include "framework/request/VIRN_HTMLRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/request/VIRN_Uploads.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Value of one character of a percent escape: its low five bits map the letters A to F (either
// case) to 10..15 and the digits to 0..9; anything else counts as 0.
int EscapeDigit(char c) {
    const int v = static_cast<unsigned char>(c) & 0x1F;
    if (v >= 1 && v <= 6) return v + 9;
    if (v >= 16 && v <= 25) return v - 16;
    return 0;
}

// URL-decodes data[0..size) and hands each segment ended by a raw separator or the end of the data
// to onSegment. A "%" with fewer than two bytes after it stays as it is, so nothing past the data
// is read. Returns false, dropping the rest, when a segment reaches 8192 decoded bytes or onSegment
// refuses one (answers false).
template <class OnSegment>
bool DecodeSegments(const char* data, size_t size, char separator, OnSegment onSegment) {
    constexpr size_t limit = static_cast<size_t>(VIRN_MaxFieldLength);
    std::string segment;
    size_t i = 0;
    while (i < size) {
        // A run of bytes that stand for themselves goes in at once.
        const size_t run = i;
        while (i < size && data[i] != separator && data[i] != '+' && data[i] != '%') ++i;
        segment.append(data + run, i - run);
        if (segment.size() > limit) return false;
        if (i == size) break;
        const char c = data[i];
        if (c == separator) {
            if (!onSegment(segment)) return false;
            segment.clear();
            ++i;
            continue;
        }
        if (c == '+') {
            segment += ' ';
            ++i;
        } else if (c == '%' && size - i > 2) {
            segment += static_cast<char>((EscapeDigit(data[i + 1]) * 16 + EscapeDigit(data[i + 2])) & 0xFF);
            i += 3;
        } else {
            segment += c;
            ++i;
        }
        if (segment.size() > limit) return false;
    }
    return onSegment(segment);
}

struct UploadSettings {
    std::mutex lock;
    std::string directory;  // empty: the module's directory
};

UploadSettings& Uploads() {
    static UploadSettings settings;
    return settings;
}

// The body of a multipart request as a byte stream: the first block, then blocks read from the
// server while fewer than ContentLength bytes have arrived.
class BodyStream {
  public:
    BodyStream(TVIRN_CustomHTMLRequest& request, const char* first, int length)
        : request_(request), data_(first), size_(first ? static_cast<size_t>(std::max(length, 0)) : 0) {}

    bool Next(char& c) {
        if (pos_ == size_ && !Refill()) return false;
        c = data_[pos_++];
        return true;
    }
    bool Peek(char& c) {
        if (pos_ == size_ && !Refill()) return false;
        c = data_[pos_];
        return true;
    }

  private:
    bool Refill() {
        if (ended_ || request_.BytesRead >= request_.ContentLength) {
            ended_ = true;
            return false;
        }
        int count = std::min(VIRN_ReadBlockSize, request_.ContentLength - request_.BytesRead);
        const int asked = count;
        if (!request_.ReadClientBlock(block_.data(), count) || count <= 0) {
            ended_ = true;
            return false;
        }
        count = std::min(count, asked);
        request_.BytesRead += count;
        data_ = block_.data();
        size_ = static_cast<size_t>(count);
        pos_ = 0;
        return true;
    }

    TVIRN_CustomHTMLRequest& request_;
    std::vector<char> block_ = std::vector<char>(VIRN_ReadBlockSize);  // blocks read from the server
    const char* data_;                                                 // the current block
    size_t size_;                                                      // its length
    size_t pos_ = 0;                                                   // next byte in it
    bool ended_ = false;                                               // no further block comes
};

// Reads one line: up to CR or LF, which is consumed together with one directly following LF or CR
// of the other kind. Keeps at most 8192 bytes of the line. False when the data ended first.
bool ReadLine(BodyStream& in, std::string& line) {
    line.clear();
    char c;
    while (in.Next(c)) {
        if (c == '\r' || c == '\n') {
            char next;
            if (in.Peek(next) && (next == '\r' || next == '\n') && next != c) in.Next(next);
            return true;
        }
        if (line.size() < static_cast<size_t>(VIRN_ReadBlockSize)) line += c;
    }
    return false;
}

// Where the content of one part goes: memory (a plain field, at most VIRN_MaxFieldLength bytes), a
// file (an upload) or nowhere. The line break right before the delimiter is held back and dropped
// when the delimiter follows.
class ContentSink {
  public:
    ContentSink(std::string* memory, std::FILE* file) : memory_(memory), file_(file) {}

    // False once a plain field has grown past its limit: it is not kept then.
    bool Put(char c) {
        if (c == '\r' || c == '\n') {
            tail_[tailSize_++] = c;
            if (tailSize_ > 2) {
                Emit(tail_[0]);
                tail_[0] = tail_[1];
                tail_[1] = tail_[2];
                tailSize_ = 2;
            }
        } else {
            FlushTail();
            Emit(c);
        }
        return !memory_ || memory_->size() <= static_cast<size_t>(VIRN_MaxFieldLength);
    }
    // The delimiter follows: drop its line break (CR LF, or the last single CR or LF).
    void EndBeforeDelimiter() {
        if (tailSize_ == 2 && !(tail_[0] == '\r' && tail_[1] == '\n')) Emit(tail_[0]);
        tailSize_ = 0;
        Flush();
    }
    // Bytes of the file not yet written; false when writing failed.
    bool Flush() {
        if (file_ && used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    bool Failed() const { return failed_; }

  private:
    void FlushTail() {
        for (int i = 0; i < tailSize_; ++i) Emit(tail_[i]);
        tailSize_ = 0;
    }
    void Emit(char c) {
        if (memory_) {
            memory_->push_back(c);
        } else if (file_) {
            buffer_[used_++] = c;
            if (used_ == buffer_.size()) Flush();
        }
    }

    std::string* memory_;
    std::FILE* file_;
    std::vector<char> buffer_ =
        std::vector<char>(file_ ? VIRN_ReadBlockSize : 0);  // file bytes not yet written
    size_t used_ = 0;                                       // bytes in buffer_
    char tail_[3] = {};                                     // held-back line break
    int tailSize_ = 0;
    bool failed_ = false;
};

// Finds the delimiter in the stream, byte by byte across block boundaries, handing every byte
// before it to a sink (the partial match is held back until it fails).
class DelimiterScanner {
  public:
    explicit DelimiterScanner(const std::string& delimiter)
        : delimiter_(delimiter), fallback_(delimiter.size(), 0) {
        for (size_t i = 1, k = 0; i < delimiter_.size(); ++i) {
            while (k > 0 && delimiter_[i] != delimiter_[k]) k = fallback_[k - 1];
            if (delimiter_[i] == delimiter_[k]) ++k;
            fallback_[i] = k;
        }
    }

    // True when the delimiter was found (and consumed); false when the data ended first or put
    // refused a byte (answered false).
    template <class Put>
    bool CopyUntilDelimiter(BodyStream& in, Put put) {
        size_t matched = 0;
        char c;
        while (in.Next(c)) {
            while (matched > 0 && delimiter_[matched] != c) {
                const size_t keep = fallback_[matched - 1];
                for (size_t i = 0; i < matched - keep; ++i)
                    if (!put(delimiter_[i])) return false;
                matched = keep;
            }
            if (delimiter_[matched] == c) {
                if (++matched == delimiter_.size()) return true;
            } else if (!put(c)) {
                return false;
            }
        }
        return false;
    }

  private:
    const std::string& delimiter_;
    std::vector<size_t> fallback_;  // longest proper prefix that is also a suffix, per prefix length
};

// The client's file name without its directories: the text after the last "\", "/" or ":".
std::string LastPathComponent(const std::string& client) {
    const size_t cut = client.find_last_of("\\/:");
    return cut == std::string::npos ? client : client.substr(cut + 1);
}

// The client's file name with each control character (a decoded line break above all) as "_": it
// names a file and is written into one field line.
std::string WithoutControlCharacters(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    return name;
}

// Longest stored name the file system takes: "VIRN_" + stamp + "_N" + "_" take at most 27 bytes of
// the 255 a name may have.
constexpr size_t kMaxStoredBase = 255 - 27;
constexpr size_t kMaxKeptExtension = 16;

// base cut to kMaxStoredBase bytes, keeping a short extension and never splitting a double-byte
// character of the module's code page.
std::string ShortenedBase(const std::string& base) {
    if (base.size() <= kMaxStoredBase) return base;
    const size_t dot = base.rfind('.');
    const std::string extension =
        dot != std::string::npos && base.size() - dot <= kMaxKeptExtension ? base.substr(dot) : std::string();
    const size_t room = kMaxStoredBase - extension.size();
    size_t end = 0;
    while (end < room) {
        const size_t width = IsModuleLeadByte(static_cast<unsigned char>(base[end])) ? 2 : 1;
        if (end + width > room) break;
        end += width;
    }
    return base.substr(0, end) + extension;
}

}  // namespace

std::string UploadDirectory() {
    UploadSettings& settings = Uploads();
    std::lock_guard<std::mutex> guard(settings.lock);
    return settings.directory.empty() ? ModuleDirectory() : settings.directory;
}

void SetUploadDirectory(const std::string& directory) {
    UploadSettings& settings = Uploads();
    std::lock_guard<std::mutex> guard(settings.lock);
    settings.directory = directory.empty() ? directory : IncludeTrailingPathDelimiter(directory);
}

bool TVIRN_CustomHTMLRequest::ReadClientBlock(char*, int& count) {
    count = 0;
    return false;
}

std::string TVIRN_CustomHTMLRequest::Unquote(const std::string& text) {
    std::string result = Trim(text);
    if (!result.empty() && result[0] == '"')
        result = result.size() < 2 ? std::string() : result.substr(1, result.size() - 2);
    return result;
}

void TVIRN_CustomHTMLRequest::ParseHeaderLines(const char* text, int length, TStrings& list) {
    if (!text || length <= 0) return;
    const size_t size = static_cast<size_t>(length);
    std::string line;  // one buffer for all lines: the list keeps copies
    size_t i = 0;
    while (i < size) {
        const size_t start = i;
        while (i < size && text[i] != '\r' && text[i] != '\n') ++i;
        line.assign(text + start, i - start);
        if (i < size) {
            ++i;
            if (i < size && text[i] == '\n') ++i;
        }
        if (line.empty()) return;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) line[colon] = '=';
        list.Add(line);
    }
}

void TVIRN_CustomHTMLRequest::ParseFields(const char* data, int count, TStrings& list, char separator) {
    if (!data || count == 0 || count < -1) return;
    const size_t size = count == -1 ? std::strlen(data) : static_cast<size_t>(count);
    if (size == 0) return;
    TVIRN_FieldLineBudget budget;
    DecodeSegments(data, size, separator, [&list, &budget](const std::string& field) {
        const std::string_view trimmed = TrimView(field);
        if (!budget.Take(trimmed.size())) return false;
        // Most fields have nothing to trim and go into the list without a trimmed copy first.
        if (trimmed.size() == field.size())
            list.Add(field);
        else
            list.Add(std::string(trimmed));
        return true;
    });
}

namespace {

// Calls onCookie(name, value) for every cookie of a Cookie header text, in order: segments split at
// ";" and decoded, the name trimmed, the value as it is (empty without "=").
template <class OnCookie>
void ForEachCookie(const std::string& text, OnCookie onCookie) {
    DecodeSegments(text.data(), text.size(), ';', [&](const std::string& segment) {
        const std::string_view whole(segment);
        const size_t equals = whole.find('=');
        if (equals == std::string::npos)
            onCookie(TrimView(whole), std::string_view());
        else
            onCookie(TrimView(whole.substr(0, equals)), whole.substr(equals + 1));
        return true;
    });
}

}  // namespace

void TVIRN_CustomHTMLRequest::ParseCookies() {
    const std::string text = HeaderValue("COOKIE");
    if (text.empty()) return;
    ForEachCookie(text,
                  [this](std::string_view name, std::string_view value) { Cookies.SetCookie(name, value); });
}

std::string HideCookies(const std::string& header, const std::string& prefix) {
    // Split where ParseCookies splits (at raw ";"), each segment decoded as it decodes them.
    std::string shown;
    std::size_t start = 0;
    while (start <= header.size()) {
        const std::size_t end = std::min(header.find(';', start), header.size());
        const std::string raw = header.substr(start, end - start);
        std::string hidden;  // the name shown for a hidden cookie; empty: the segment is shown
        DecodeSegments(raw.data(), raw.size(), ';', [&](const std::string& segment) {
            const std::string name = Trim(segment.substr(0, segment.find('=')));
            if (name.compare(0, prefix.size(), prefix) != 0) return true;
            // The rest of the name is shown only when it is a plain number: the log shows no
            // decoded control characters and nothing of the value.
            const std::string rest = name.substr(prefix.size());
            const bool number = !rest.empty() && rest.find_first_not_of("-0123456789") == std::string::npos;
            hidden = prefix + (number ? rest : "*");
            return true;
        });
        if (start > 0) shown += ';';
        shown += !hidden.empty() ? (start > 0 ? " " : "") + hidden + "=*" : raw;
        start = end + 1;
    }
    return shown;
}

bool AnyCookieValue(const std::string& header, std::string_view name,
                    const std::function<bool(std::string_view value)>& test) {
    bool passed = false;
    ForEachCookie(header, [&](std::string_view cookie, std::string_view value) {
        if (cookie == name) passed = test(value) || passed;
    });
    return passed;
}

void TVIRN_CustomHTMLRequest::ParseMultipart(const char* firstBlock, int length, TStrings& list,
                                             const std::string& delimiter) {
    BytesRead = std::max(length, 0);
    if (delimiter.empty()) return;
    BodyStream in(*this, firstBlock, length);
    DelimiterScanner scanner(delimiter);
    if (!scanner.CopyUntilDelimiter(in, [](char) { return true; })) return;

    std::string line, disposition, typeLine;
    TVIRN_FieldLineBudget budget;
    while (true) {
        // The rest of the delimiter's line; "--" right after the delimiter closes the body.
        if (!ReadLine(in, line) || line.compare(0, 2, "--") == 0) return;
        if (!ReadLine(in, disposition)) return;
        TStringList items;
        ParseFields(disposition.data(), static_cast<int>(disposition.size()), items, ';');
        const std::string name = Unquote(items.Values("name"));
        const bool isFile = LowerCase(disposition).find("filename=") != std::string::npos;

        std::string client, base, mime, content;
        if (isFile) {
            client = WithoutControlCharacters(Unquote(items.Values("filename")));
            base = ShortenedBase(LastPathComponent(client));
            if (client.empty() || base == "." || base == "..") base.clear();
            if (!ReadLine(in, typeLine)) return;
            mime = Unquote(typeLine);
            const size_t space = mime.find(' ');
            if (space != std::string::npos) mime = mime.substr(space + 1);
        }
        if (!ReadLine(in, line)) return;  // the empty line that ends the part's headers

        TVIRN_UploadFile file(UploadDirectory(), FormatDateTime("yyyymmdd_hhnnss", Now()), base);
        ContentSink sink(isFile ? nullptr : &content, file.Handle());
        // A part cut off before its delimiter is incomplete: it adds no field and keeps no file. A
        // plain field that reaches 8192 bytes is dropped together with everything after it, as a
        // URL-encoded one is, and the rest of the body is not read.
        if (!scanner.CopyUntilDelimiter(in, [&sink](char c) { return sink.Put(c); })) return;
        sink.EndBeforeDelimiter();
        if (sink.Failed()) throw Exception("Cannot write file \"" + file.Path() + "\"");
        auto fileLine = [&] { return name + "=" + file.Path() + "; Filename=" + client + "; Mime=" + mime; };
        std::string field = isFile ? fileLine() : name + "=" + content;
        // The field lines together are bounded too, each counted with what the list spends on it:
        // a line that would pass the bound is dropped with everything after it.
        if (!budget.Take(field.size())) return;
        if (isFile) {
            Uploads.Add(file.Commit());
            field = fileLine();  // the name it was given may carry "_2", ...
        }
        list.Add(std::move(field));
    }
}

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            result += '+';
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            result += ch;
        } else {
            result += '%';
            result += kHex[c >> 4];
            result += kHex[c & 0x0F];
        }
    }
    return result;
}
