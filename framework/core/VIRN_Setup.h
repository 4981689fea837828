// The site setup: where a site's images and other files live, on the server's disk and under the
// web address, and the module-wide local root directory that every request copies. Images and
// script components take their addresses from it; like the session manager it can keep its paths in
// an INI file or the registry, so an administrator moves a site without rebuilding it.
//
//   setup->SetImagePath("img");                 // browsers load img/<file>
//   setup->SetLocalImagePath("/srv/site/img");  // the files on disk, measured for image sizes
//   setup->ImageURLBase();                      // "img/"
//   setup->LocalImageDirectory();               // "/srv/site/img/"
//
// The path properties may be read and written from request threads: the setup's lock guards them.
#pragma once

#include <mutex>
#include <string>

#include "framework/core/VIRN_PageParts.h"
#include "framework/core/VIRN_Storage.h"
#include "platform/vcl/Component.h"

class TVIRN_Setup : public TComponent, public TVIRN_StorageSettings, public IVIRN_ImagePath {
  public:
    explicit TVIRN_Setup(TComponent* AOwner);
    // Saves the settings first when AutoSave is set.
    ~TVIRN_Setup() override;

    // Directory of the image files on the server's disk.
    std::string LocalImagePath() const { return Guarded(localImagePath_); }
    void SetLocalImagePath(const std::string& path) { SetGuarded(localImagePath_, path); }
    // Web path under which browsers load the images.
    std::string ImagePath() const override { return Guarded(imagePath_); }
    void SetImagePath(const std::string& path) { SetGuarded(imagePath_, path); }
    // Directory and web path of the site's other files; stored only.
    std::string LocalFilePath() const { return Guarded(localFilePath_); }
    void SetLocalFilePath(const std::string& path) { SetGuarded(localFilePath_, path); }
    std::string FilePath() const { return Guarded(filePath_); }
    void SetFilePath(const std::string& path) { SetGuarded(filePath_, path); }
    // For the application alone: neither stored in the settings nor used by the framework.
    const std::string& DbConnectString() const { return dbConnectString_; }
    void SetDbConnectString(const std::string& text) { dbConnectString_ = text; }
    const std::string& BDEAliasName() const { return bdeAliasName_; }
    void SetBDEAliasName(const std::string& name) { bdeAliasName_ = name; }
    const std::string& DbAccessFilePath() const { return dbAccessFilePath_; }
    void SetDbAccessFilePath(const std::string& path) { dbAccessFilePath_ = path; }
    // The site's local root directory: with AutoSetGlobalRootPath the module-wide root path (read
    // and written; every later request copies it), else the setup's own value.
    std::string LocalRootPath() const;
    void SetLocalRootPath(const std::string& path);
    // LocalImagePath is relative to a root directory: the module-wide one with
    // ExpandFromGlobalRootPath, else LocalRootPath.
    bool ExpandFromRootPath() const { return expandFromRootPath_; }
    void SetExpandFromRootPath(bool on) { expandFromRootPath_ = on; }
    bool ExpandFromGlobalRootPath() const { return expandFromGlobalRootPath_; }
    void SetExpandFromGlobalRootPath(bool on) { expandFromGlobalRootPath_ = on; }
    bool AutoSetGlobalRootPath() const { return autoSetGlobalRootPath_; }
    void SetAutoSetGlobalRootPath(bool on) { autoSetGlobalRootPath_ = on; }

    // ImagePath ending in "/" ("/" for an empty path).
    std::string ImageURLBase() const;
    // The absolute directory of the image files, ending in "/": LocalImagePath, expanded from the
    // root directory when ExpandFromRootPath is set; a relative result is relative to the current
    // directory (an empty one is the current directory).
    std::string LocalImageDirectory() const;

    // "ImagePath", "LocalImagePath", "FilePath", "LocalFilePath" and "LocalRootPath" (through the
    // LocalRootPath reader and writer) in the store of Storage, then OnSave or OnLoad; missing values
    // read empty.
    void SaveSettings();
    void LoadSettings();

  protected:
    // Loads the settings when AutoLoad is set.
    void Loaded() override;

  private:
    // A path read or written under the lock.
    std::string Guarded(const std::string& path) const;
    void SetGuarded(std::string& path, const std::string& value);
    std::string LocalRootPathLocked() const;  // the lock is held
    void SetLocalRootPathLocked(const std::string& path);

    mutable std::recursive_mutex lock_;  // the paths; the store's events may read them back
    std::string localImagePath_, imagePath_, localFilePath_, filePath_, localRootPath_;
    std::string dbConnectString_, bdeAliasName_, dbAccessFilePath_;
    bool expandFromRootPath_ = false;
    bool expandFromGlobalRootPath_ = false;
    bool autoSetGlobalRootPath_ = false;
};
