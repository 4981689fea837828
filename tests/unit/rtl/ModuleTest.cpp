/*
 * Checks that a shared object with its own copy of the run-time library keeps its own file name
 * and code page, apart from those of the test executable.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

using Probe = void (*)(char*, size_t);

// The probe module, loaded through a relative path as a host given one on its command line would.
class ModuleProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path = RTL_MODULE_PROBE;
        // The "./" makes dlopen take the name as a path instead of searching the library
        // directories; it resolves against the directory entered just below.
        std::string relative = "./" + path.substr(path.rfind('/') + 1);
        previousDir_ = GetCurrentDir();
        ASSERT_EQ(chdir(ExtractFilePath(path).c_str()), 0);
        handle_ = dlopen(relative.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        // Moving away afterwards must not change what the module reports.
        ASSERT_EQ(chdir("/"), 0);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed assertion, so the handle may still be
        // null.
        if (handle_) dlclose(handle_);
        ASSERT_EQ(chdir(previousDir_.c_str()), 0);
    }

    std::string Call(const char* name) {
        auto probe = reinterpret_cast<Probe>(dlsym(handle_, name));
        if (!probe) return "(missing " + std::string(name) + ")";
        char buffer[4096];
        probe(buffer, sizeof buffer);
        return buffer;
    }

    void* handle_ = nullptr;
    std::string previousDir_;
};

TEST_F(ModuleProbe, EachModuleKnowsItsOwnFile) {
    EXPECT_EQ(Call("ProbeModuleFileName"), RTL_MODULE_PROBE);
    EXPECT_EQ(ExtractFileName(ModuleFileName()), "test_rtl");
}

TEST_F(ModuleProbe, ModuleWideStateIsNotShared) {
    // Set in the test's copy only; the reset below keeps it from reaching later tests in this
    // process.
    SetModuleCodePage("cp950");
    EXPECT_EQ(Call("ProbeModuleCodePage"), "");
    SetModuleCodePage("");
}

}  // namespace
