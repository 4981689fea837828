#include "platform/rtl/IniFiles.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// Writes are read-modify-write of the whole file; one lock keeps the module's writers from
// overwriting each other's changes.
std::mutex& FileLock() {
    static std::mutex lock;
    return lock;
}

// One line of the file, with what it means.
struct Line {
    enum Kind { kOther, kSection, kValue } kind = kOther;
    std::string text;   // the line as it stands in the file
    std::string name;   // section or key name, trimmed
    std::string value;  // the value, trimmed and unquoted
};

// Only one pair goes, so ""a"" becomes "a". The size check keeps a lone quote, which is first and
// last character at once, from counting as a pair.
std::string Unquote(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Sorts a line by its first character after trimming. The text keeps its own blanks and loses just
// a final carriage return, so a file with CRLF endings is written back with LF. A line that starts
// with "[" but has no "]" stays kOther, even if it holds "=".
Line ParseLine(std::string text) {
    Line line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string trimmed = Trim(text);
    line.text = std::move(text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return line;
    if (trimmed[0] == '[') {
        size_t close = trimmed.find(']');
        if (close != std::string::npos) {
            line.kind = Line::kSection;
            line.name = Trim(std::string_view(trimmed).substr(1, close - 1));
        }
        return line;
    }
    // The first "=" divides the line: a=b=c is the key a with the value b=c.
    size_t equals = trimmed.find('=');
    if (equals != std::string::npos) {
        line.kind = Line::kValue;
        line.name = Trim(std::string_view(trimmed).substr(0, equals));
        line.value = Unquote(Trim(std::string_view(trimmed).substr(equals + 1)));
    }
    return line;
}

// The file as lines, with look-ups by section and key. One that is to be changed and written back
// must have been read whole: a file that is there but cannot be read raises, since writing the
// document would replace every other section of it with nothing.
class Document {
  public:
    explicit Document(const std::string& fileName, bool toChange = false) {
        std::string content;
        if (!ReadFileIfAny(fileName, content) && toChange)
            throw EIniFileException("Unable to read " + fileName + ": " + std::strerror(errno));
        size_t start = 0;
        while (start < content.size()) {
            size_t end = content.find('\n', start);
            if (end == std::string::npos) end = content.size();
            lines_.push_back(ParseLine(content.substr(start, end - start)));
            start = end + 1;
        }
    }

    // Index of the section's header, or none.
    std::optional<size_t> FindSection(std::string_view section) const {
        // The first header with the name wins. A later section of the same name is not searched,
        // so its keys stay in the file but are not found.
        std::string name = Trim(section);
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].kind == Line::kSection && SameText(lines_[i].name, name)) return i;
        return std::nullopt;
    }

    // One past the last line of the section that starts at header.
    size_t SectionEnd(size_t header) const {
        size_t i = header + 1;
        while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
        return i;
    }

    const Line* FindValue(std::string_view section, std::string_view ident) const {
        std::optional<size_t> at = FindValueIndex(section, ident);
        return at ? &lines_[*at] : nullptr;
    }

    // Gives an index rather than a pointer so that callers can replace or erase the line. Of two
    // equal keys in the section the first counts.
    std::optional<size_t> FindValueIndex(std::string_view section, std::string_view ident) const {
        std::optional<size_t> header = FindSection(section);
        if (!header) return std::nullopt;
        std::string name = Trim(ident);
        for (size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i)
            if (lines_[i].kind == Line::kValue && SameText(lines_[i].name, name)) return i;
        return std::nullopt;
    }

    std::vector<Line>& Lines() { return lines_; }
    const std::vector<Line>& Lines() const { return lines_; }

    std::string Text() const {
        std::string out;
        // The last line gets a line feed too, even if the file ended without one.
        for (const Line& line : lines_) out += line.text + "\n";
        return out;
    }

  private:
    std::vector<Line> lines_;
};

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The value as it is written: quoted when reading would otherwise lose blanks or quotes.
std::string StoredValue(std::string_view value) {
    std::string text(value);
    // Reading trims the value and then takes off one pair of quotes, so both are made up for here:
    // a value of "a" with its quotes is stored as ""a"". Quotes inside the text need no escape,
    // because only the outermost characters are looked at.
    bool quote = !text.empty() && (static_cast<unsigned char>(text.front()) <= 32 ||
                                   static_cast<unsigned char>(text.back()) <= 32 ||
                                   (text.size() >= 2 && text.front() == '"' && text.back() == '"'));
    return quote ? "\"" + text + "\"" : text;
}

void Save(const std::string& fileName, const Document& doc) {
    if (!WriteFileAtomic(fileName, doc.Text()))
        throw EIniFileException("Unable to write to " + fileName + ": " + std::strerror(errno));
}

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
    std::lock_guard<std::mutex> hold(FileLock());
    Document doc(fileName_);
    const Line* line = doc.FindValue(section, ident);
    // The pointer leads into doc, which is gone after the return, so the value is copied out.
    return line ? line->value : std::string(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    std::string sectionName = Trim(section), key = Trim(ident);
    if (sectionName.empty() || HasLineBreak(sectionName) || sectionName.find(']') != std::string::npos)
        throw EIniFileException("Invalid section name '" + std::string(section) + "' for " + fileName_);
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string::npos || key[0] == '[' ||
        key[0] == ';' || key[0] == '#')
        throw EIniFileException("Invalid key name '" + std::string(ident) + "' for " + fileName_);
    if (HasLineBreak(value))
        throw EIniFileException("The value of '" + key + "' for " + fileName_ + " holds a line break");

    std::lock_guard<std::mutex> hold(FileLock());
    Document doc(fileName_, true);
    std::vector<Line>& lines = doc.Lines();
    Line entry = ParseLine(key + "=" + StoredValue(value));
    if (std::optional<size_t> at = doc.FindValueIndex(sectionName, key)) {
        lines[*at] = std::move(entry);
    } else if (std::optional<size_t> header = doc.FindSection(sectionName)) {
        // After the section's last entry, before the blank lines that part it from the next.
        size_t insert = doc.SectionEnd(*header);
        while (insert > *header + 1 && lines[insert - 1].kind == Line::kOther &&
               Trim(lines[insert - 1].text).empty())
            --insert;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(entry));
    } else {
        if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(ParseLine(""));
        lines.push_back(ParseLine("[" + sectionName + "]"));
        lines.push_back(std::move(entry));
    }
    Save(fileName_, doc);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int defaultValue) const {
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    // The default travels as 1 or 0, so a text that is no integer, such as "yes", gives the
    // default and not true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
    std::lock_guard<std::mutex> hold(FileLock());
    return Document(fileName_).FindSection(section).has_value();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    std::lock_guard<std::mutex> hold(FileLock());
    return Document(fileName_).FindValue(section, ident) != nullptr;
}

std::vector<std::string> TIniFile::SectionKeys(std::string_view section) const {
    std::lock_guard<std::mutex> hold(FileLock());
    Document doc(fileName_);
    std::vector<std::string> keys;
    if (std::optional<size_t> header = doc.FindSection(section))
        for (size_t i = *header + 1, end = doc.SectionEnd(*header); i < end; ++i)
            if (doc.Lines()[i].kind == Line::kValue) keys.push_back(doc.Lines()[i].name);
    return keys;
}

void TIniFile::EraseSection(std::string_view section) {
    std::lock_guard<std::mutex> hold(FileLock());
    Document doc(fileName_, true);
    std::optional<size_t> header = doc.FindSection(section);
    if (!header) return;
    std::vector<Line>& lines = doc.Lines();
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*header),
                lines.begin() + static_cast<std::ptrdiff_t>(doc.SectionEnd(*header)));
    Save(fileName_, doc);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    std::lock_guard<std::mutex> hold(FileLock());
    Document doc(fileName_, true);
    std::optional<size_t> at = doc.FindValueIndex(section, ident);
    if (!at) return;
    doc.Lines().erase(doc.Lines().begin() + static_cast<std::ptrdiff_t>(*at));
    Save(fileName_, doc);
}
