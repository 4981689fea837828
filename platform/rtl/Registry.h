// TRegistry: a per-user tree of keys holding named integer and string values, for settings that
// live outside any one file the application names.
//
// Keys are addressed with backslashes, "\Software\Vendor\Section" from the root, or relative to the
// open key when the path does not start with a backslash; names of keys and values compare without
// regard to case (ASCII). Without an open key, values are those of the root.
//
//     TRegistry reg;
//     if (reg.OpenKey("\\Software\\Quillet\\Session", true)) {
//         reg.WriteInteger("MaxSessions", 200);
//         int max = reg.ReadInteger("MaxSessions");     // raises when missing
//         reg.CloseKey();
//     }
//
// On disk the tree lives under $XDG_CONFIG_HOME (default ~/.config) + "/virn/registry/": one
// directory per key, named after the key in lower case, and in it one file, "%values", with the
// key's values; every write replaces that file atomically. A key name component that is empty
// (doubled backslashes) is skipped; ".", ".." or one holding "/" or a NUL is refused, so no path
// leaves the store.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

// A registry value that is missing or of the other type, or a store that cannot be written.
class ERegistryException : public Exception {
    using Exception::Exception;
};

class TRegistry {
  public:
    // The store of the current user; the directory is found when the object is made.
    TRegistry();
    // The store below another directory (tests, tools).
    explicit TRegistry(std::string storeDirectory);

    // Opens the key; a missing one is created when canCreate is true. False when the key does not
    // exist (and may not be created), cannot be created, or has a refused name; the open key is then
    // unchanged.
    bool OpenKey(std::string_view key, bool canCreate);
    void CloseKey();
    // The open key's path from the root, components joined by "\" as they were given ("" for none).
    const std::string& CurrentPath() const { return currentPath_; }
    bool KeyExists(std::string_view key) const;
    // Removes the key with its values and all keys below it. False when it does not exist.
    bool DeleteKey(std::string_view key);

    bool ValueExists(std::string_view name) const;
    bool DeleteValue(std::string_view name);
    // Raise ERegistryException "Invalid data type for '<name>'" when the value is missing or is a
    // string; ReadBool is ReadInteger != 0.
    int ReadInteger(std::string_view name) const;
    bool ReadBool(std::string_view name) const;
    // "" when the value is missing; raises as above when it is an integer.
    std::string ReadString(std::string_view name) const;
    // Raise ERegistryException "Failed to set data for '<name>'" when the store cannot be written.
    void WriteInteger(std::string_view name, int value);
    void WriteBool(std::string_view name, bool value);
    void WriteString(std::string_view name, std::string_view value);

    const std::string& StoreDirectory() const { return store_; }

  private:
    // The path from the root after applying key to the open key; false for a refused name.
    bool Resolve(std::string_view key, std::string& path) const;
    std::string DirectoryOf(const std::string& path) const;
    std::string ValuesFile() const;

    std::string store_;        // the store's root directory, ending in "/"
    std::string currentPath_;  // open key, "" for the root
};

// The current user's settings directory, $XDG_CONFIG_HOME (default ~/.config) + "/virn/", ending in
// "/"; the registry store lives in its "registry/" folder.
std::string UserSettingsDirectory();
// Creates the directory and every missing parent, private to the user (mode 0700: the folders may
// hold secrets in their protected form). False when the directory is not there afterwards.
bool ForcePrivateDirectories(const std::string& directory);
