// A module that keeps its session manager's settings in an INI file beside it, run in a real
// virn-host: the limit in the file holds after a restart, the saved sequence survives the unload,
// and a file that cannot be read stops the module from loading at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "tests/integration/host/HostHarness.h"

namespace {

namespace fs = std::filesystem;

class SettingsHost : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "virn-sitecfg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::copy_file(VIRN_SITECFG_MODULE, folder_ / "sitecfg.so");
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string IniFile() const { return (folder_ / "sitecfg.ini").string(); }
    void WriteIni(const std::string& text) const { std::ofstream(IniFile(), std::ios::binary) << text; }

    std::unique_ptr<hosttest::HostProcess> Start() const {
        return std::make_unique<hosttest::HostProcess>(std::vector<std::string>{
            VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--module", (folder_ / "sitecfg.so").string()});
    }
    // A new visitor: no cookie, no identifier.
    static hosttest::HttpAnswer Visit(const hosttest::HostProcess& host) {
        return hosttest::Curl({"http://127.0.0.1:" + std::to_string(host.Port()) + "/sitecfg.so"});
    }

    fs::path folder_;
};

TEST_F(SettingsHost, LimitFromTheIniFileHoldsAfterARestartAndSequencesAreSavedAtUnload) {
    WriteIni("[Session]\nMaxSessions=1\n");
    {
        auto host = Start();
        ASSERT_TRUE(host->Started()) << host->Stderr();
        EXPECT_NE(Visit(*host).body.find("<p>visit 1</p>"), std::string::npos);
        EXPECT_NE(Visit(*host).body.find("is currently fully booked"), std::string::npos);
        EXPECT_EQ(host->Stop(), 0) << host->Stderr();
    }
    TIniFile ini(IniFile());
    EXPECT_EQ(ini.ReadString("Session Sequences", "Sequences", "?"), "1");
    EXPECT_EQ(ini.ReadString("Session Sequences", "0", "?"), "Visits:1");
    EXPECT_EQ(ini.ReadString("Session", "MaxSessions", "?"), "1");
    EXPECT_EQ(ini.ReadString("Session", "SiteName", "?"), "-");  // the INI default, saved back

    // The administrator raises the limit while the site is down.
    ini.WriteInteger("Session", "MaxSessions", 2);
    auto host = Start();
    ASSERT_TRUE(host->Started()) << host->Stderr();
    EXPECT_NE(Visit(*host).body.find("<p>visit 2</p>"), std::string::npos);
    EXPECT_NE(Visit(*host).body.find("<p>visit 3</p>"), std::string::npos);
    const hosttest::HttpAnswer over = Visit(*host);
    EXPECT_NE(over.body.find("is currently fully booked"), std::string::npos) << over.body;
    EXPECT_EQ(host->Stop(), 0);
    EXPECT_EQ(TIniFile(IniFile()).ReadString("Session Sequences", "0", "?"), "Visits:3");
}

TEST_F(SettingsHost, UnreadableStoreRefusesTheModuleNamingTheFileAndTheValue) {
    const std::string stored = "[Session]\nMaxSessions=lots\n";
    WriteIni(stored);
    auto host = Start();
    EXPECT_FALSE(host->Started());
    host->Stop();
    const std::string log = host->Stderr();
    EXPECT_NE(log.find("Cannot read 'MaxSessions' from the file " + IniFile() +
                       ", section [Session]: 'lots' is not a valid integer value"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused GetExtensionVersion"), std::string::npos) << log;
    std::string after;
    ReadFileBytes(IniFile(), after);
    EXPECT_EQ(after, stored);  // nothing saved over the file the module could not read
}

// A deployment gives each host its own site settings: a manager that keeps its settings nowhere
// reads them from the file VIRN_SITE_SETTINGS names, from the section of its module's name.
TEST_F(SettingsHost, SiteSettingsFileGivesAManagerWithoutStoreItsSiteNumberAndLimit) {
    WriteIni("[other]\nSiteID=9\n\n[hello]\nSiteID=7\nMaxSessions=1\n");
    ::setenv("VIRN_SITE_SETTINGS", IniFile().c_str(), 1);
    hosttest::HostProcess host({VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--module", VIRN_HELLO_MODULE});
    ::setenv("VIRN_SITE_SETTINGS", (folder_ / "missing.ini").c_str(), 1);
    hosttest::HostProcess refused(
        {VIRN_HOST_BINARY, "--listen", "127.0.0.1:0", "--module", VIRN_HELLO_MODULE});
    ::unsetenv("VIRN_SITE_SETTINGS");

    ASSERT_TRUE(host.Started()) << host.Stderr();
    const std::string url = "http://127.0.0.1:" + std::to_string(host.Port()) + "/hello.so";
    const hosttest::HttpAnswer first = hosttest::Curl({url});
    EXPECT_NE(
        first.body.find("name=\"_VIRN_SESSIONID\" value=\"" + std::to_string((7 << 24) + 1) + ":Page\""),
        std::string::npos)
        << first.body;
    EXPECT_NE(hosttest::Curl({url}).body.find("is currently fully booked"), std::string::npos);

    EXPECT_FALSE(refused.Started());
    refused.Stop();
    EXPECT_NE(refused.Stderr().find("The site settings file " + (folder_ / "missing.ini").string() +
                                    " (VIRN_SITE_SETTINGS) cannot be read"),
              std::string::npos)
        << refused.Stderr();
}

}  // namespace
