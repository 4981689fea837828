// Storage settings shared by the components that can keep their settings outside the module (the
// session manager and the administrator component): where the settings live, under which section,
// and whether they are loaded after the component has been read and saved when it is destroyed.
//
// A component mixes TVIRN_StorageSettings in and publishes its properties with
// RegisterStorageProperties, right where its own registration lists them:
//
//   class TMyComponent : public TComponent, public TVIRN_StorageSettings { ... };
//   auto registration = TClassRegistrar<TMyComponent>("TMyComponent").String(...);
//   RegisterStorageProperties(registration);
#pragma once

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
    // The INI file, or the key path below "\Software\".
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

private:
    TVIRN_Storage storage_ = storeNone;
    std::string storagePath_;
    std::string sectionName_;
    bool autoLoad_ = false;
    bool autoSave_ = false;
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
