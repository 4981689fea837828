#include "framework/core/VIRN_Storage.h"

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/SysUtils.h"

void RegisterStorageEnum() {
    static const bool registered =
        RegisterEnum<TVIRN_Storage>("TVIRN_Storage", {"storeNone", "storeIniFile", "storeRegistry"});
    (void)registered;
}

void TVIRN_StorageSettings::SaveOnDestruction(
    const std::function<void()>& save, const std::function<void(const std::string&)>& report) noexcept {
    if (!autoSave_ || (autoLoad_ && !settingsLoaded_)) return;
    try {
        save();
    } catch (const std::exception& e) {
        try {
            report(std::string("Saving the settings failed: ") + e.what());
        } catch (...) {
            // Nothing is left to tell it to.
        }
    }
}

TVIRN_SettingsStore::TVIRN_SettingsStore(const TVIRN_StorageSettings& settings, const std::string& subSection,
                                         bool forWriting) {
    if (settings.Storage() == storeIniFile) {
        std::string file = settings.StoragePath();
        if (!file.empty() && file[0] != PathDelim) file = ModuleDirectory() + file;
        // A file that is there but cannot be read would otherwise read as all defaults.
        std::string content;
        if (!forWriting && FileExists(file) && !ReadFileBytes(file, content))
            throw Exception("Cannot read the settings file " + file);
        ini_ = std::make_unique<TIniFile>(file);
        section_ = subSection.empty() ? settings.SectionName() : settings.SectionName() + " " + subSection;
        opened_ = true;
    } else if (settings.Storage() == storeRegistry) {
        reg_ = std::make_unique<TRegistry>();
        section_ = "\\Software\\" + settings.StoragePath() + "\\" + settings.SectionName();
        if (!subSection.empty()) section_ += "\\" + subSection;
        opened_ = reg_->OpenKey(section_, forWriting);
        if (!opened_ && forWriting) throw Exception("Cannot create the registry key " + section_);
    }
}

TVIRN_SettingsStore::~TVIRN_SettingsStore() = default;

std::string TVIRN_SettingsStore::Where() const {
    if (ini_) return "the file " + ini_->FileName() + ", section [" + section_ + "]";
    return "the registry key " + section_;
}

void TVIRN_SettingsStore::Fail(const std::string& name, const std::string& reason) const {
    throw Exception("Cannot read '" + name + "' from " + Where() + ": " + reason);
}

template <class F>
auto TVIRN_SettingsStore::Guard(const std::string& name, bool reading, F&& access) const {
    try {
        return access();
    } catch (const std::exception& e) {
        if (reading) Fail(name, e.what());
        throw Exception("Cannot write '" + name + "' to " + Where() + ": " + e.what());
    }
}

int TVIRN_SettingsStore::ReadInteger(const std::string& name, int iniDefault) const {
    return Guard(name, true, [&] {
        if (reg_) return reg_->ReadInteger(name);
        // An INI value that is there but is no number is a typing error the administrator must see,
        // not a silent default; an empty value counts as missing.
        const std::string text = Trim(ini_->ReadString(section_, name, ""));
        return text.empty() ? iniDefault : StrToInt(text);
    });
}

bool TVIRN_SettingsStore::ReadBool(const std::string& name, bool iniDefault) const {
    return ReadInteger(name, iniDefault ? 1 : 0) != 0;
}

std::string TVIRN_SettingsStore::ReadString(const std::string& name, const std::string& iniDefault) const {
    return Guard(name, true, [&] {
        return ini_ ? ini_->ReadString(section_, name, iniDefault) : reg_->ReadString(name);
    });
}

void TVIRN_SettingsStore::WriteInteger(const std::string& name, int value) {
    Guard(name, false,
          [&] { ini_ ? ini_->WriteInteger(section_, name, value) : reg_->WriteInteger(name, value); });
}

void TVIRN_SettingsStore::WriteBool(const std::string& name, bool value) {
    Guard(name, false, [&] { ini_ ? ini_->WriteBool(section_, name, value) : reg_->WriteBool(name, value); });
}

void TVIRN_SettingsStore::WriteString(const std::string& name, const std::string& value) {
    Guard(name, false,
          [&] { ini_ ? ini_->WriteString(section_, name, value) : reg_->WriteString(name, value); });
}

void TVIRN_SettingsStore::CallEvent(const TVIRN_StorageEvent& event, TObject* sender,
                                    const std::string& sectionName) const {
    if (event) event(sender, sectionName, reg_.get(), ini_.get());
}
