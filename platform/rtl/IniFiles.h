// TIniFile: settings in a text file of [Section] headers and Name=Value lines.
//
// Every call goes to the file: reads see what any other TIniFile of this module wrote, and each
// write replaces the file at once, atomically (a crash leaves the old file or the new one, never
// half of one), so nothing waits for the object to go. Section and key names compare without
// regard to case; a missing file, section or key reads as the given default, and writing creates
// what is missing. Lines the object does not understand, comments among them, are kept.
//
//     TIniFile ini("/etc/site/quillet.ini");
//     ini.WriteInteger("Session", "MaxSessions", 200);
//     int max = ini.ReadInteger("Session", "MaxSessions", -1);
//
// Values keep their surrounding blanks: such a value is written in double quotes, and one pair of
// double quotes around a value is removed on reading. Names and values cannot hold line breaks;
// section names cannot hold "]" and key names cannot hold "=" or start with "[" or ";" (writing
// such a name raises EIniFileException rather than corrupting the file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"

// The file cannot be written, or a name or value would not survive in it.
class EIniFileException : public Exception {
    using Exception::Exception;
};

class TIniFile {
  public:
    // The file is used as named; a relative name is relative to the current directory.
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    // The value as an integer (decimal, or hexadecimal after "$" or "0x"); the default when it is
    // missing or not a number.
    int ReadInteger(std::string_view section, std::string_view ident, int defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view ident, int value);
    // Written as 1 or 0; read as true for any integer other than 0.
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view ident, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view ident) const;
    // The key names of the section in file order; empty for a missing section.
    std::vector<std::string> SectionKeys(std::string_view section) const;
    // The key names into a string list (anything with Add(std::string), such as TStrings), after
    // clearing it.
    template <typename Strings>
    void ReadSection(std::string_view section, Strings& keys) const {
        keys.Clear();
        for (const std::string& key : SectionKeys(section)) keys.Add(key);
    }
    // Removes the section with all its keys.
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view ident);

  private:
    std::string fileName_;
};
