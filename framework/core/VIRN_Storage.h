// Storage settings shared by the components that can keep their settings outside the module (the
// session manager, the administrator component and the site setup): where the settings live, under
// which section, and whether they are loaded after the component has been read and saved when it is
// destroyed.
//
// A component mixes TVIRN_StorageSettings in and publishes its properties with
// RegisterStorageProperties, right where its own registration lists them; its LoadSettings and
// SaveSettings read and write their values through a TVIRN_SettingsStore:
//
//   class TMyComponent : public TComponent, public TVIRN_StorageSettings { ... };
//   auto registration = TClassRegistrar<TMyComponent>("TMyComponent").String(...);
//   RegisterStorageProperties(registration);
//
//   void TMyComponent::LoadSettings() {
//       TVIRN_SettingsStore store(*this, "", false);
//       if (!store.Opened()) return;                        // no such registry key: nothing to load
//       SetLimit(store.ReadInteger("Limit", 10));           // 10: the INI default
//       store.CallEvent(OnLoad, this, SectionName());
//       SettingsLoaded();
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/Component.h"
#include "platform/vcl/Properties.h"

class TIniFile;
class TRegistry;

// Where a component keeps its settings.
enum TVIRN_Storage {
    storeNone,      // nowhere: loading and saving do nothing
    storeIniFile,   // an INI file (StoragePath), section SectionName
    storeRegistry,  // the key "\Software\" + StoragePath + "\" + SectionName
};

// Called after a component's own values were loaded or saved, with the open store (one of Reg and
// Ini is set).
using TVIRN_StorageEvent =
    TEventHandler<void(TObject* Sender, const std::string& Section, TRegistry* Reg, TIniFile* Ini)>;

class TVIRN_StorageSettings {
  public:
    TVIRN_Storage Storage() const { return storage_; }
    void SetStorage(TVIRN_Storage storage) { storage_ = storage; }
    // The INI file, or the key path below "\Software\". A relative INI file name is relative to the
    // directory of the extension module.
    const std::string& StoragePath() const { return storagePath_; }
    void SetStoragePath(const std::string& path) { storagePath_ = path; }
    // The INI section, or the last key of the registry path.
    const std::string& SectionName() const { return sectionName_; }
    void SetSectionName(const std::string& name) { sectionName_ = name; }
    // Load after the component has been read from its description.
    bool AutoLoad() const { return autoLoad_; }
    void SetAutoLoad(bool on) { autoLoad_ = on; }
    // Save when the component is destroyed.
    bool AutoSave() const { return autoSave_; }
    void SetAutoSave(bool on) { autoSave_ = on; }

    TVIRN_StorageEvent OnLoad;
    TVIRN_StorageEvent OnSave;

  protected:
    // Noted by LoadSettings when the values came in whole.
    void SettingsLoaded() { settingsLoaded_ = true; }
    // The destructor's step: save when AutoSave is set, unless AutoLoad is set and no load succeeded
    // (a store that could not be read is never overwritten with values it did not give). A failure
    // goes to report, as a destructor cannot raise.
    void SaveOnDestruction(const std::function<void()>& save,
                           const std::function<void(const std::string&)>& report) noexcept;

  private:
    TVIRN_Storage storage_ = storeNone;
    std::string storagePath_;
    std::string sectionName_;
    bool autoLoad_ = false;
    bool autoSave_ = false;
    bool settingsLoaded_ = false;  // a LoadSettings completed
};

// One component's open store: its INI section, or its registry key. Reads take the INI default for a
// missing value; in the registry a missing integer or Boolean raises and a missing string reads
// empty. Every failure names the store and the value: "Cannot read 'MaxSessions' from the registry
// key \Software\Shop\Session: Invalid data type for 'MaxSessions'".
class TVIRN_SettingsStore {
  public:
    // Opens the store of settings for the section SectionName, or for SectionName and a sub-section
    // (INI: the section SectionName + " " + subSection; registry: the key below the component's
    // key). Writing creates a missing registry key; reading leaves Opened() false when the key does
    // not exist. Not for storeNone.
    TVIRN_SettingsStore(const TVIRN_StorageSettings& settings, const std::string& subSection,
                        bool forWriting);
    ~TVIRN_SettingsStore();
    TVIRN_SettingsStore(const TVIRN_SettingsStore&) = delete;
    TVIRN_SettingsStore& operator=(const TVIRN_SettingsStore&) = delete;

    bool Opened() const { return opened_; }
    // The INI section or the registry key's path from the root.
    const std::string& Section() const { return section_; }
    // "the file F, section [S]" or "the registry key K", for messages.
    std::string Where() const;
    TIniFile* Ini() const { return ini_.get(); }

    int ReadInteger(const std::string& name, int iniDefault) const;
    bool ReadBool(const std::string& name, bool iniDefault) const;
    std::string ReadString(const std::string& name, const std::string& iniDefault) const;
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& value);
    // Raises the message of a value that was read but cannot be used.
    [[noreturn]] void Fail(const std::string& name, const std::string& reason) const;

    // Calls the component's OnLoad or OnSave, when assigned, with the section name and this store.
    void CallEvent(const TVIRN_StorageEvent& event, TObject* sender, const std::string& sectionName) const;

  private:
    template <class F>
    auto Guard(const std::string& name, bool reading, F&& access) const;

    std::unique_ptr<TIniFile> ini_;
    std::unique_ptr<TRegistry> reg_;
    std::string section_;
    bool opened_ = false;
};

// Registers the value names of TVIRN_Storage (once per program).
void RegisterStorageEnum();

// Publishes Storage, StoragePath, SectionName, AutoLoad, AutoSave, OnLoad and OnSave of class T with
// their defaults.
template <class T, class Parent>
TClassRegistrar<T, Parent>& RegisterStorageProperties(TClassRegistrar<T, Parent>& registrar) {
    RegisterStorageEnum();
    return registrar.Enum("Storage", &T::Storage, &T::SetStorage, storeNone)
        .String("StoragePath", &T::StoragePath, &T::SetStoragePath, std::string())
        .String("SectionName", &T::SectionName, &T::SetSectionName, std::string())
        .Boolean("AutoLoad", &T::AutoLoad, &T::SetAutoLoad, false)
        .Boolean("AutoSave", &T::AutoSave, &T::SetAutoSave, false)
        .Event("OnLoad", [](T& c) -> TVIRN_StorageEvent& { return c.OnLoad; })
        .Event("OnSave", [](T& c) -> TVIRN_StorageEvent& { return c.OnSave; });
}
