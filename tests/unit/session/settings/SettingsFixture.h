// A private settings home for one test: XDG_CONFIG_HOME (the registry store and the settings key)
// and a folder for INI files, both under a fresh temporary directory removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/rtl/SysUtils.h"

class SettingsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "virn-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        setenv("XDG_CONFIG_HOME", (home_ + "config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

  public:
    // An absolute path in the test's folder.
    std::string Path(const std::string& name) const { return home_ + name; }
    std::string FileText(const std::string& name) const {
        std::string text;
        ReadFileBytes(Path(name), text);
        return text;
    }
    void WriteText(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(WriteFileAtomic(Path(name), text));
    }

  private:
    std::string home_;
};
