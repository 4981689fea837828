// The administrator component's and the site setup's settings: the password never readable in the
// store, the setup's paths and the module-wide root path.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "framework/core/VIRN_Setup.h"
#include "framework/request/VIRN_HTMLRequest.h"
#include "framework/session/VIRN_Admin.h"
#include "framework/session/VIRN_Secret.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"
#include "tests/unit/session/settings/SettingsFixture.h"

namespace {

class AdminSettings : public SettingsFixture, public ::testing::WithParamInterface<TVIRN_Storage> {
  protected:
    std::unique_ptr<TVIRN_Admin> Admin() const {
        auto admin = std::make_unique<TVIRN_Admin>(nullptr);
        admin->SetStorage(GetParam());
        admin->SetStoragePath(GetParam() == storeIniFile ? Path("site.ini") : "VirnTest");
        admin->SetSectionName("Admin");
        return admin;
    }
    // Everything the store holds, as text.
    std::string StoreText() const {
        if (GetParam() == storeIniFile) return FileText("site.ini");
        std::string text;
        ReadFileBytes(UserSettingsDirectory() + "registry/software/virntest/admin/%values", text);
        return text;
    }
    void WriteStoredPassword(const std::string& value) const {
        if (GetParam() == storeIniFile) {
            TIniFile(Path("site.ini")).WriteString("Admin", "AdminPassword", value);
        } else {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey("\\Software\\VirnTest\\Admin", true));
            reg.WriteString("AdminPassword", value);
        }
    }
};

TEST_P(AdminSettings, PasswordRoundTripsButIsNeverReadableInTheStore) {
    {
        auto admin = Admin();
        admin->SetAdminUser("root");
        admin->SetAdminPassword("s3cret-Pass");
        admin->SetLogFile("/var/log/shop.log");
        admin->SaveSettings();
    }
    const std::string stored = StoreText();
    EXPECT_NE(stored.find("root"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos) << stored;
    EXPECT_NE(stored.find(SecretPrefix), std::string::npos);

    struct stat key {};
    ASSERT_EQ(stat(SettingsKeyFile().c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    auto admin = Admin();
    admin->LoadSettings();
    EXPECT_EQ(admin->AdminUser(), "root");
    EXPECT_EQ(admin->AdminPassword(), "s3cret-Pass");
    EXPECT_EQ(admin->LogFile(), "/var/log/shop.log");
}

TEST_P(AdminSettings, PlainPasswordOfAnOlderStoreIsAccepted) {
    Admin()->SaveSettings();  // the other values
    WriteStoredPassword("old plain");
    auto admin = Admin();
    admin->LoadSettings();
    EXPECT_EQ(admin->AdminPassword(), "old plain");
    EXPECT_FALSE(std::filesystem::exists(SettingsKeyFile()));  // reading a plain value makes no key
}

TEST_P(AdminSettings, ProtectedPasswordThatDoesNotOpenStopsTheLoad) {
    {
        auto admin = Admin();
        admin->SetAdminPassword("pw");
        admin->SaveSettings();
    }
    std::string stored = ProtectSecret("pw");
    stored.back() = stored.back() == '0' ? '1' : '0';  // altered cipher text
    WriteStoredPassword(stored);
    EXPECT_THROW(Admin()->LoadSettings(), Exception);

    WriteStoredPassword(ProtectSecret("pw"));
    ASSERT_EQ(chmod(SettingsKeyFile().c_str(), 0644), 0);
    try {
        Admin()->LoadSettings();
        ADD_FAILURE() << "a key others may read was used";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Cannot read 'AdminPassword'"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("chmod 600"), std::string::npos) << e.Message();
    }
}

// A save whose password cannot be protected writes nothing: the store keeps its user beside its
// password, not a new user beside the old password.
TEST_P(AdminSettings, ASaveWhosePasswordCannotBeProtectedChangesNothing) {
    {
        auto admin = Admin();
        admin->SetAdminUser("root");
        admin->SetAdminPassword("pw");
        admin->SaveSettings();
    }
    const std::string before = StoreText();
    ASSERT_EQ(chmod(SettingsKeyFile().c_str(), 0644), 0);  // a key others may read is never used
    auto admin = Admin();
    admin->SetAdminUser("intruder");
    admin->SetAdminPassword("other");
    admin->SetLogFile("/tmp/elsewhere.log");
    EXPECT_THROW(admin->SaveSettings(), Exception);
    EXPECT_EQ(StoreText(), before);
}

TEST_P(AdminSettings, MissingValuesReadTheirDefaults) {
    if (GetParam() == storeIniFile) {
        WriteText("site.ini", "[Admin]\n");
    } else {
        ASSERT_TRUE(TRegistry().OpenKey("\\Software\\VirnTest\\Admin", true));
    }
    auto admin = Admin();
    admin->SetAdminUser("someone");
    admin->SetAdminPassword("pw");
    admin->LoadSettings();
    EXPECT_EQ(admin->AdminUser(), GetParam() == storeIniFile ? "admin" : "");
    EXPECT_EQ(admin->AdminPassword(), "");
}

TEST_F(SettingsFixture, AKeyThatIsThereIsUsedAndNeverReplaced) {
    // Another module of the process, or another process of the user, made the key first.
    const std::string key(32, '\x5A');
    ASSERT_TRUE(ForcePrivateDirectories(UserSettingsDirectory()));
    ASSERT_TRUE(WriteFileAtomic(SettingsKeyFile(), key, 0600));
    const std::string stored = ProtectSecret("pw");
    std::string after;
    ReadFileBytes(SettingsKeyFile(), after);
    EXPECT_EQ(after, key);
    EXPECT_EQ(UnprotectSecret(stored), "pw");
    EXPECT_NE(ProtectSecret("pw"), stored);  // a fresh nonce every time
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(UserSettingsDirectory()), {}),
              1);  // no leftovers
}

INSTANTIATE_TEST_SUITE_P(Stores, AdminSettings, ::testing::Values(storeIniFile, storeRegistry),
                         [](const auto& info) { return info.param == storeIniFile ? "Ini" : "Registry"; });

class SetupSettings : public SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        SetModuleRootPath("");
    }
};

TEST_F(SetupSettings, ImageURLBaseEndsInOneSlash) {
    TVIRN_Setup setup(nullptr);
    for (const auto& [path, base] : std::vector<std::pair<std::string, std::string>>{
             {"img", "img/"}, {"img/", "img/"}, {"", "/"}, {"/site/img", "/site/img/"}}) {
        setup.SetImagePath(path);
        EXPECT_EQ(setup.ImageURLBase(), base) << path;
    }
}

TEST_F(SetupSettings, LocalImageDirectoryIsAbsoluteWithAFinalSlash) {
    const std::string cwd = IncludeTrailingPathDelimiter(GetCurrentDir());
    TVIRN_Setup setup(nullptr);
    setup.SetLocalImagePath("pictures");
    EXPECT_EQ(setup.LocalImageDirectory(), cwd + "pictures/");
    setup.SetLocalImagePath("");
    EXPECT_EQ(setup.LocalImageDirectory(), cwd);
    setup.SetLocalImagePath("/srv/img/");
    EXPECT_EQ(setup.LocalImageDirectory(), "/srv/img/");

    setup.SetExpandFromRootPath(true);
    setup.SetLocalRootPath("/srv/site/docs");
    setup.SetLocalImagePath("../img");
    EXPECT_EQ(setup.LocalImageDirectory(), "/srv/site/img/");
    setup.SetExpandFromGlobalRootPath(true);
    SetModuleRootPath("/var/www");
    EXPECT_EQ(setup.LocalImageDirectory(), "/var/img/");
    SetModuleRootPath("");
    setup.SetLocalImagePath("img");
    EXPECT_EQ(setup.LocalImageDirectory(), "/img/");  // an empty root is the file system's
}

TEST_F(SetupSettings, AutoSetGlobalRootPathIsSeenByLaterRequests) {
    TVIRN_Setup setup(nullptr);
    setup.SetLocalRootPath("/own");
    EXPECT_EQ(ModuleRootPath(), "");
    setup.SetAutoSetGlobalRootPath(true);
    setup.SetLocalRootPath("/srv/site/");
    struct TRequest : TVIRN_CustomHTMLRequest {
        void ReadRequest() override {}
    } request;
    EXPECT_EQ(request.RootPath, "/srv/site/");
    EXPECT_EQ(setup.LocalRootPath(), "/srv/site/");
    SetModuleRootPath("/elsewhere/");
    EXPECT_EQ(setup.LocalRootPath(), "/elsewhere/");  // read through as well
    setup.SetAutoSetGlobalRootPath(false);
    EXPECT_EQ(setup.LocalRootPath(), "/srv/site/");  // its own value was always set
}

TEST_F(SetupSettings, SaveThenLoadRestoresThePaths) {
    for (TVIRN_Storage storage : {storeIniFile, storeRegistry}) {
        auto configure = [&](TVIRN_Setup& setup) {
            setup.SetStorage(storage);
            setup.SetStoragePath(storage == storeIniFile ? Path("site.ini") : "VirnTest");
            setup.SetSectionName("Setup");
        };
        {
            TVIRN_Setup setup(nullptr);
            configure(setup);
            setup.SetImagePath("img");
            setup.SetLocalImagePath("/srv/img");
            setup.SetFilePath("files");
            setup.SetLocalFilePath("/srv/files");
            setup.SetLocalRootPath("/srv");
            setup.SetDbConnectString("not stored");
            setup.SaveSettings();
        }
        TVIRN_Setup setup(nullptr);
        configure(setup);
        setup.SetAutoSetGlobalRootPath(true);
        setup.LoadSettings();
        EXPECT_EQ(setup.ImagePath(), "img");
        EXPECT_EQ(setup.LocalImagePath(), "/srv/img");
        EXPECT_EQ(setup.FilePath(), "files");
        EXPECT_EQ(setup.LocalFilePath(), "/srv/files");
        EXPECT_EQ(ModuleRootPath(), "/srv");  // through the LocalRootPath writer
        EXPECT_EQ(setup.DbConnectString(), "");
        SetModuleRootPath("");
    }
    EXPECT_EQ(TIniFile(Path("site.ini")).ReadString("Setup", "DbConnectString", "absent"), "absent");
}

}  // namespace
