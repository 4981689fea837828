#include "platform/rtl/Registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace {

std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

// A byte that keep refuses becomes "%" and two capital hex digits, so "=" turns into %3D. Each
// keep function must refuse "%" itself, or PercentDecode could not tell a literal one from an
// escape.
std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only "%" followed by two hex digits is decoded: %3D gives 3 * 16 + 13 = 61, which is
        // "=". Anything else, such as "%4" at the end or "%zz", is copied as it stands.
        int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
        int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Directory names keep letters, digits and a few marks; everything else is encoded, so the names
// are plain ASCII and "%values" can never be a key's directory.
bool KeepInDirectoryName(unsigned char c) {
    // Capitals are absent because DirectoryOf folds the names before encoding them.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ' ';
}

// In the values file "%", "=" and control characters are encoded, so each value is one line.
bool KeepInValueName(unsigned char c) {
    return c >= 32 && c != 127 && c != '%' && c != '=';
}
bool KeepInValueText(unsigned char c) {
    // Here "=" may stay, since the first one in a line has already ended the name.
    return c >= 32 && c != 127 && c != '%';
}

struct Value {
    bool isInteger = false;
    std::string name;  // as written
    std::string text;  // the string, or the integer in decimal
};

// A key's values by folded name.
using Values = std::map<std::string, Value>;

// Values of a key that is to be changed and written back must have been read whole: a file that is
// there but cannot be read raises, as writing would replace every other value with nothing.
Values ReadValues(const std::string& file, bool toChange = false) {
    Values values;
    std::string content;
    if (!ReadFileIfAny(file, content) && toChange)
        throw ERegistryException("Failed to read the values of " + file + ": " + std::strerror(errno));
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line = std::string_view(content).substr(start, end - start);
        start = end + 1;
        size_t equals = line.find('=');
        if (line.size() < 2 || (line[0] != 'i' && line[0] != 's') || line[1] != ' ' ||
            equals == std::string_view::npos)
            continue;
        Value v;
        v.isInteger = line[0] == 'i';
        v.name = PercentDecode(line.substr(2, equals - 2));
        v.text = PercentDecode(line.substr(equals + 1));
        values[LowerAscii(v.name)] = std::move(v);
    }
    return values;
}

bool WriteValues(const std::string& file, const Values& values) {
    std::string content;
    for (const auto& [folded, v] : values)
        content += std::string(v.isInteger ? "i " : "s ") + PercentEncode(v.name, KeepInValueName) + "=" +
                   PercentEncode(v.text, KeepInValueText) + "\n";
    return WriteFileAtomic(file, content, 0600);
}

}  // namespace

std::string UserSettingsDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored like a missing one. Without HOME either, the settings
    // go below the current directory.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : ".") + "/.config";
    }
    return IncludeTrailingPathDelimiter(base) + "virn/";
}

// Creates the part before each slash in turn, so the directory must end in "/" or its last level
// is not made: "/a/b/" makes /a and then /a/b. The results of mkdir are not looked at, because
// levels that already exist fail too; the check at the end decides.
bool ForcePrivateDirectories(const std::string& directory) {
    for (size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1))
        mkdir(directory.substr(0, slash).c_str(), 0700);
    return DirectoryExists(directory);
}

TRegistry::TRegistry() : TRegistry(UserSettingsDirectory() + "registry/") {}

TRegistry::TRegistry(std::string storeDirectory) : store_(IncludeTrailingPathDelimiter(storeDirectory)) {}

// A leading backslash starts at the root, other keys continue from the current path: with Soft
// open, App\X gives Soft\App\X. Empty parts are dropped, so doubled or trailing backslashes do not
// matter. On false, path may be half built, which is why callers pass a local and not
// currentPath_.
bool TRegistry::Resolve(std::string_view key, std::string& path) const {
    bool absolute = !key.empty() && key[0] == '\\';
    path = absolute ? std::string() : currentPath_;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        std::string_view part = key.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        // KeepInDirectoryName lets dots through, so a part of ".." would otherwise lead to the
        // parent directory.
        if (part == "." || part == ".." || part.find('/') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos)
            return false;
        if (!path.empty()) path += '\\';
        path += part;
    }
    return true;
}

std::string TRegistry::DirectoryOf(const std::string& path) const {
    std::string directory = store_;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        directory += PercentEncode(LowerAscii(std::string_view(path).substr(start, end - start)),
                                   KeepInDirectoryName) +
                     "/";
        start = end + 1;
    }
    return directory;
}

std::string TRegistry::ValuesFile() const {
    return DirectoryOf(currentPath_) + "%values";
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::string path;
    if (!Resolve(key, path)) return false;
    std::string directory = DirectoryOf(path);
    std::lock_guard<std::mutex> hold(StoreLock());
    if (!DirectoryExists(directory) && (!canCreate || !ForcePrivateDirectories(directory))) return false;
    // Set only after success, so a failed OpenKey leaves the previous key open.
    currentPath_ = path;
    return true;
}

void TRegistry::CloseKey() {
    currentPath_.clear();
}

bool TRegistry::KeyExists(std::string_view key) const {
    std::string path;
    return Resolve(key, path) && DirectoryExists(DirectoryOf(path));
}

bool TRegistry::DeleteKey(std::string_view key) {
    std::string path;
    // The empty path stands for the root, and removing that would wipe the whole store. For other
    // keys the subkeys and values go too.
    if (!Resolve(key, path) || path.empty()) return false;
    std::lock_guard<std::mutex> hold(StoreLock());
    std::error_code ec;
    // On an error remove_all returns the largest unsigned value, which is above 0, so ec has to be
    // tested as well. A key that does not exist counts 0 and gives false.
    return std::filesystem::remove_all(DirectoryOf(path), ec) > 0 && !ec;
}

bool TRegistry::ValueExists(std::string_view name) const {
    std::lock_guard<std::mutex> hold(StoreLock());
    return ReadValues(ValuesFile()).count(LowerAscii(name)) > 0;
}

bool TRegistry::DeleteValue(std::string_view name) {
    std::lock_guard<std::mutex> hold(StoreLock());
    std::string file = ValuesFile();
    Values values = ReadValues(file, true);
    if (values.erase(LowerAscii(name)) == 0) return false;
    return WriteValues(file, values);
}

int TRegistry::ReadInteger(std::string_view name) const {
    std::lock_guard<std::mutex> hold(StoreLock());
    Values values = ReadValues(ValuesFile());
    auto it = values.find(LowerAscii(name));
    if (it == values.end() || !it->second.isInteger)
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return StrToInt(it->second.text);
}

bool TRegistry::ReadBool(std::string_view name) const {
    return ReadInteger(name) != 0;
}

std::string TRegistry::ReadString(std::string_view name) const {
    std::lock_guard<std::mutex> hold(StoreLock());
    Values values = ReadValues(ValuesFile());
    auto it = values.find(LowerAscii(name));
    if (it == values.end()) return std::string();
    if (it->second.isInteger) throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return it->second.text;
}

namespace {

void Store(const std::string& directory, std::string_view name, bool isInteger, std::string text) {
    std::lock_guard<std::mutex> hold(StoreLock());
    std::string file = directory + "%values";
    Values values = ReadValues(file, true);
    values[LowerAscii(name)] = Value{isInteger, std::string(name), std::move(text)};
    if (!ForcePrivateDirectories(directory) || !WriteValues(file, values))
        throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

}  // namespace

void TRegistry::WriteInteger(std::string_view name, int value) {
    Store(DirectoryOf(currentPath_), name, true, IntToStr(value));
}

void TRegistry::WriteBool(std::string_view name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    Store(DirectoryOf(currentPath_), name, false, std::string(value));
}
