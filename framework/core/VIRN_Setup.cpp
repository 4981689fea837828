#include "framework/core/VIRN_Setup.h"

#include <cstdio>

#include "framework/request/VIRN_Request.h"
#include "platform/rtl/SysUtils.h"

namespace {

using T = TVIRN_Setup;

const bool registration = [] {
    auto registrar = TClassRegistrar<T, TComponent>("TVIRN_Setup");
    registrar.String("LocalImagePath", &T::LocalImagePath, &T::SetLocalImagePath, std::string())
        .String("ImagePath", &T::ImagePath, &T::SetImagePath, std::string())
        .String("LocalFilePath", &T::LocalFilePath, &T::SetLocalFilePath, std::string())
        .String("FilePath", &T::FilePath, &T::SetFilePath, std::string())
        .String("DbConnectString", &T::DbConnectString, &T::SetDbConnectString, std::string())
        .String("BDEAliasName", &T::BDEAliasName, &T::SetBDEAliasName, std::string())
        .String("DbAccessFilePath", &T::DbAccessFilePath, &T::SetDbAccessFilePath, std::string())
        .String("LocalRootPath", &T::LocalRootPath, &T::SetLocalRootPath, std::string())
        .Boolean("ExpandFromRootPath", &T::ExpandFromRootPath, &T::SetExpandFromRootPath, false)
        .Boolean("ExpandFromGlobalRootPath", &T::ExpandFromGlobalRootPath, &T::SetExpandFromGlobalRootPath,
                 false)
        .Boolean("AutoSetGlobalRootPath", &T::AutoSetGlobalRootPath, &T::SetAutoSetGlobalRootPath, false);
    RegisterStorageProperties(registrar);
    return true;
}();

}  // namespace

TVIRN_Setup::TVIRN_Setup(TComponent* AOwner) : TComponent(AOwner) {}

TVIRN_Setup::~TVIRN_Setup() {
    SaveOnDestruction(
        [this] { SaveSettings(); },
        [this](const std::string& what) { std::fprintf(stderr, "%s: %s\n", Name().c_str(), what.c_str()); });
}

void TVIRN_Setup::Loaded() {
    TComponent::Loaded();
    if (AutoLoad()) LoadSettings();
}

std::string TVIRN_Setup::Guarded(const std::string& path) const {
    std::lock_guard hold(lock_);
    return path;
}

void TVIRN_Setup::SetGuarded(std::string& path, const std::string& value) {
    std::lock_guard hold(lock_);
    path = value;
}

std::string TVIRN_Setup::LocalRootPathLocked() const {
    return autoSetGlobalRootPath_ ? ModuleRootPath() : localRootPath_;
}

void TVIRN_Setup::SetLocalRootPathLocked(const std::string& path) {
    if (autoSetGlobalRootPath_) SetModuleRootPath(path);
    localRootPath_ = path;
}

std::string TVIRN_Setup::LocalRootPath() const {
    std::lock_guard hold(lock_);
    return LocalRootPathLocked();
}

void TVIRN_Setup::SetLocalRootPath(const std::string& path) {
    std::lock_guard hold(lock_);
    SetLocalRootPathLocked(path);
}

std::string TVIRN_Setup::ImageURLBase() const {
    std::lock_guard hold(lock_);
    if (!imagePath_.empty() && imagePath_.back() == '/') return imagePath_;
    return imagePath_ + "/";
}

std::string TVIRN_Setup::LocalImageDirectory() const {
    std::lock_guard hold(lock_);
    std::string path = localImagePath_;
    if (expandFromRootPath_) {
        const std::string root = expandFromGlobalRootPath_ ? ModuleRootPath() : LocalRootPathLocked();
        path = ExpandFileName(IncludeTrailingPathDelimiter(root) + localImagePath_);
    }
    if (!path.empty() && path.back() != PathDelim) path += PathDelim;
    if (path.empty() || path[0] != PathDelim) path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
    return path;
}

void TVIRN_Setup::SaveSettings() {
    if (Storage() == storeNone) return;
    std::lock_guard hold(lock_);
    TVIRN_SettingsStore store(*this, "", true);
    store.WriteString("ImagePath", imagePath_);
    store.WriteString("LocalImagePath", localImagePath_);
    store.WriteString("FilePath", filePath_);
    store.WriteString("LocalFilePath", localFilePath_);
    store.WriteString("LocalRootPath", LocalRootPathLocked());
    store.CallEvent(OnSave, this, SectionName());
}

void TVIRN_Setup::LoadSettings() {
    if (Storage() == storeNone) return;
    std::lock_guard hold(lock_);
    TVIRN_SettingsStore store(*this, "", false);
    if (store.Opened()) {
        imagePath_ = store.ReadString("ImagePath", "");
        localImagePath_ = store.ReadString("LocalImagePath", "");
        filePath_ = store.ReadString("FilePath", "");
        localFilePath_ = store.ReadString("LocalFilePath", "");
        SetLocalRootPathLocked(store.ReadString("LocalRootPath", ""));
        store.CallEvent(OnLoad, this, SectionName());
    }
    SettingsLoaded();
}
