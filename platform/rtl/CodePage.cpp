#include "platform/rtl/CodePage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace {

bool IsUtf8Name(const std::string& lower) {
    return lower.empty() || lower == "utf8" || lower == "utf-8";
}

// The name iconv knows the code page by.
std::string IconvName(std::string_view codePage) {
    std::string lower = LowerAscii(codePage);
    if (lower == "big5" || lower == "cp950") return "CP950";
    if (IsUtf8Name(lower)) return "UTF-8";
    return std::string(codePage);
}

// One iconv descriptor, opened per conversion: descriptors carry state and must not be shared
// between threads.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from, std::string_view shownName)
        : cd_(iconv_open(to.c_str(), from.c_str())) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw EConvertError("Unknown code page '" + std::string(shownName) + "'");
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { iconv_close(cd_); }

    // Converts from the current input position; returns false when it stopped at a byte it cannot
    // take (errno tells EILSEQ or EINVAL), with in/inLeft on that byte.
    bool Step(char*& in, size_t& inLeft, std::string& out) {
        char buffer[1024];
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

  private:
    iconv_t cd_;
};

// Length of the valid UTF-8 sequence at text[0..left), or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* text, size_t left) {
    unsigned char b = text[0];
    size_t length;
    uint32_t min;
    uint32_t cp;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF)
        length = 2, min = 0x80, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3, min = 0x800, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4, min = 0x10000, cp = b & 0x07;
    else
        return 0;
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Converts the whole text; a stop at a character the target lacks (a valid UTF-8 sequence when the
// source is UTF-8) writes "?" and skips that character, any other stop writes `replacement` and
// skips one byte.
std::string Convert(std::string_view text, const std::string& to, const std::string& from,
                    std::string_view shownName, std::string_view replacement) {
    Converter converter(to, from, shownName);
    std::string out;
    out.reserve(text.size() * 3 / 2);
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    bool fromUtf8 = from == "UTF-8";
    while (!converter.Step(in, inLeft, out)) {
        size_t skip = 1;
        std::string_view shown = replacement;
        if (fromUtf8) {
            size_t length = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(in), inLeft);
            if (length > 0) skip = length, shown = "?";
        }
        out.append(shown);
        in += skip;
        inLeft -= skip;
    }
    return out;
}

struct ModuleSetting {
    std::mutex lock;
    std::string name;                    // as the module set it; "" for UTF-8
    std::atomic<bool> leadBytes{false};  // CP950: bytes 0x81..0xFE open a two-byte character
    std::atomic<unsigned> version{0};    // counts the settings made
};

ModuleSetting& Setting() {
    static ModuleSetting setting;
    return setting;
}

}  // namespace

std::string Utf8ToCodePage(std::string_view text, std::string_view codePage) {
    std::string target = IconvName(codePage);
    if (target == "UTF-8") return Convert(text, "UTF-8", "UTF-8", codePage, "\xEF\xBF\xBD");
    return Convert(text, target, "UTF-8", codePage, "?");
}

std::string CodePageToUtf8(std::string_view text, std::string_view codePage) {
    return Convert(text, "UTF-8", IconvName(codePage), codePage, "\xEF\xBF\xBD");
}

std::string ModuleCodePage() {
    ModuleSetting& s = Setting();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.name;
}

void SetModuleCodePage(std::string_view name) {
    std::string iconvName = IconvName(name);
    Converter probe(iconvName, "UTF-8", name);  // raises for an unknown name
    ModuleSetting& s = Setting();
    std::lock_guard<std::mutex> hold(s.lock);
    s.name = iconvName == "UTF-8" ? std::string() : std::string(name);
    s.leadBytes = iconvName == "CP950";
    s.version.fetch_add(1, std::memory_order_release);
}

unsigned ModuleCodePageVersion() {
    return Setting().version.load(std::memory_order_acquire);
}

bool IsModuleLeadByte(unsigned char byte) {
    return IsLeadByte(byte, Setting().leadBytes);
}

std::string ToModuleCodePage(std::string_view utf8) {
    std::string name = ModuleCodePage();
    return name.empty() ? std::string(utf8) : Utf8ToCodePage(utf8, name);
}

std::string FromModuleCodePage(std::string_view text) {
    std::string name = ModuleCodePage();
    return name.empty() ? std::string(text) : CodePageToUtf8(text, name);
}
