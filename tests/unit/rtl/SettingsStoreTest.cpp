/*
 * Checks the ini file and registry classes against real files in a directory made for each test.
 * Most tests write through the API and then compare the bytes on disk or read the values back
 * through a second object, so a value held only in memory would not pass. RegistryTest builds on
 * TempDir by pointing XDG_CONFIG_HOME at that directory, which has to happen before a TRegistry is
 * used, or the tests would work on the user's own store. Refused and failing operations are
 * checked twice: for the error and for leaving the disk as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"
#include "platform/vcl/Classes.h"
#include "tests/unit/rtl/MessageOf.h"

namespace {

// A fresh directory per test, removed afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite name, test name and process id keep test programs that run at the same time apart.
        // The closing slash lets tests append file names directly.
        dir_ = ::testing::TempDir() + "rtl_" + info->test_suite_name() + "_" + info->name() + "_" +
               std::to_string(::getpid()) + "/";
        // A run that was killed may have left a directory under the same process id, and tests
        // that list or compare contents need an empty one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string FileText(const std::string& path) {
        std::string text;
        ReadFileBytes(path, text);
        return text;
    }

    std::string dir_;
};

using IniFileTest = TempDir;

TEST_F(IniFileTest, RoundTripWithDefaultsAndCaseInsensitiveNames) {
    std::string path = dir_ + "site.ini";
    {
        // The inner scope destroys this object before the file is compared, and a new object then
        // has to parse what was written.
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("Session", "SiteName", "-"), "-");
        EXPECT_EQ(ini.ReadInteger("Session", "MaxSessions", -1), -1);
        EXPECT_TRUE(ini.ReadBool("Session", "GatherStatistics", true));
        EXPECT_FALSE(FileExists(path));  // reading creates nothing
        ini.WriteString("Session", "SiteName", "north");
        ini.WriteInteger("Session", "MaxSessions", 200);
        ini.WriteBool("Session", "GatherStatistics", false);
        ini.WriteString("Session Sequences", "0", "VIRN_IMAGE_SEQUENCE:5");
        // Outer blanks would be lost when the value is trimmed on reading, so the file holds this
        // value in quotes, which reading takes off again.
        ini.WriteString("Session", "WebAdmin", " padded ");
        // A value that already has quotes gets a second pair: "q" is stored as ""q"", and reading
        // strips just one pair.
        ini.WriteString("Session", "Quoted", "\"q\"");
        ini.WriteString("Session", "Empty", "");
    }
    EXPECT_EQ(FileText(path),
              "[Session]\nSiteName=north\nMaxSessions=200\nGatherStatistics=0\nWebAdmin=\" padded \"\n"
              "Quoted=\"\"q\"\"\nEmpty=\n\n[Session Sequences]\n0=VIRN_IMAGE_SEQUENCE:5\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("SESSION", "sitename", "-"), "north");
    EXPECT_EQ(ini.ReadInteger("session", "MAXSESSIONS", -1), 200);
    EXPECT_FALSE(ini.ReadBool("Session", "GatherStatistics", true));
    EXPECT_EQ(ini.ReadString("Session", "WebAdmin", ""), " padded ");
    EXPECT_EQ(ini.ReadString("Session", "Quoted", ""), "\"q\"");
    // A key that is present with an empty value reads as empty; the default is for keys that are
    // absent.
    EXPECT_EQ(ini.ReadString("Session", "Empty", "default"), "");
    EXPECT_EQ(ini.ReadInteger("Session", "SiteName", 7), 7);  // not a number
    EXPECT_TRUE(ini.SectionExists("session sequences"));
    EXPECT_FALSE(ini.SectionExists("Other"));
    EXPECT_TRUE(ini.ValueExists("Session", "siteNAME"));
    EXPECT_FALSE(ini.ValueExists("Session", "Missing"));

    TStringList keys;
    // ReadSection must replace what the list held, so this entry may not show up in the result.
    keys.Add("stale");
    ini.ReadSection("Session", keys);
    EXPECT_EQ(keys.CommaText(), "SiteName,MaxSessions,GatherStatistics,WebAdmin,Quoted,Empty");
}

TEST_F(IniFileTest, EditsKeepForeignLinesAndOtherSections) {
    std::string path = dir_ + "edit.ini";
    // The input has CRLF line ends and blanks around "="; the rewritten file has plain LF, and the
    // untouched lines keep their order and text.
    ASSERT_TRUE(WriteFileAtomic(path, "; settings\r\n[A]\r\nx = 1\r\nhex=$10\r\n\r\n[B]\r\ny=2\r\n"));
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    // A leading "$" marks hexadecimal, so $10 reads as 16.
    EXPECT_EQ(ini.ReadInteger("A", "hex", 0), 16);
    ini.WriteString("a", "X", "3");  // replaces in place
    ini.WriteString("A", "z", "4");  // appended to the section, before the blank line
    ini.DeleteKey("B", "y");
    ini.DeleteKey("B", "none");
    // The file is read while ini is still alive, so each change must be on disk when its call
    // returns. The replaced key takes the caller's spelling, X for x, while the section header
    // stays [A].
    EXPECT_EQ(FileText(path), "; settings\n[A]\nX=3\nhex=$10\nz=4\n\n[B]\n");
    // Erasing takes the header, its keys and the blank line after them; [B] remains although it
    // has no keys left.
    ini.EraseSection("a");
    EXPECT_EQ(FileText(path), "; settings\n[B]\n");
    EXPECT_FALSE(ini.SectionExists("A"));
}

TEST_F(IniFileTest, SecondObjectSeesWritesAndNothingIsLost) {
    std::string path = dir_ + "shared.ini";
    // Both objects exist before either writes. Each must pick up the other's change, and the
    // second write must carry the first one's section along instead of saving an older view of the
    // file.
    TIniFile manager(path), setup(path);
    manager.WriteString("Manager", "SiteName", "m");
    setup.WriteString("Setup", "ImagePath", "/img");
    EXPECT_EQ(setup.ReadString("Manager", "SiteName", ""), "m");
    EXPECT_EQ(manager.ReadString("Setup", "ImagePath", ""), "/img");
}

TEST_F(IniFileTest, RefusesWhatWouldCorruptTheFileAndReportsWriteFailures) {
    std::string path = dir_ + "strict.ini";
    TIniFile ini(path);
    // Each of these would read back as something else: a line break starts a new line, "a=b" with
    // value v parses as key a with value "b=v", and "S]" closes the header early.
    EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S]", "k", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", "", "v"), EIniFileException);
    // The names and values are refused before anything is written, so the file does not even come
    // into being.
    EXPECT_FALSE(FileExists(path));

    TIniFile nowhere(dir_ + "no/such/dir/x.ini");
    try {
        nowhere.WriteString("S", "k", "v");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the system's reason after it open.
        EXPECT_EQ(e.Message().rfind("Unable to write to " + dir_ + "no/such/dir/x.ini", 0), 0u)
            << e.Message();
    }
}

// A file that is there but cannot be read, whoever runs the test (root reads any file it may
// open): a link to the process's own memory, whose first page is never mapped.
void MakeUnreadable(const std::string& path) {
    std::filesystem::create_symlink("/proc/self/mem", path);
}

// Every change rewrites the whole file; one that could not be read must stay as it is, or its
// other sections would be lost.
TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    const std::string path = dir_ + "site.ini";
    MakeUnreadable(path);
    TIniFile ini(path);
    // Reading falls back to the default without raising; only the changes below report the
    // unreadable file.
    EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
    const std::function<void()> changes[] = {
        [&] { ini.WriteString("S", "k", "v"); },
        [&] { ini.EraseSection("S"); },
        [&] { ini.DeleteKey("S", "k"); },
    };
    for (const auto& change : changes)
        EXPECT_EQ(MessageOf<EIniFileException>(change).rfind("Unable to read " + path + ": ", 0), 0u);
    // A writer that renames a finished file over the path would have left a regular file in place
    // of the link.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// Redirects the per-user configuration directory to the test's own one for the length of a test.
class RegistryTest : public TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string because the pointer from getenv may not outlive the setenv below.
        // An empty optional records that the variable was not set, which differs from being set to
        // nothing.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        // Restored before the directory goes, so later tests in this process find the environment
        // as it was.
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        TempDir::TearDown();
    }
    std::optional<std::string> saved_;
};

TEST_F(RegistryTest, ValuesRoundTripUnderTheUsersConfigDirectory) {
    {
        TRegistry reg;
        EXPECT_EQ(reg.StoreDirectory(), dir_ + "virn/registry/");
        // Without the create flag an absent key is reported by false and not made, so the next
        // call still has something to create.
        EXPECT_FALSE(reg.OpenKey("\\Software\\Quillet\\Session", false));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quillet\\Session", true));
        // The path keeps the caller's spelling without the leading backslash, while the
        // directories below the store are in lower case; this is how differently cased names reach
        // one key.
        EXPECT_EQ(reg.CurrentPath(), "Software\\Quillet\\Session");
        reg.WriteInteger("MaxSessions", -1);
        reg.WriteBool("GatherStatistics", true);
        // "=", quotes, "%" and a line break could each be taken for syntax of the values file, so
        // they must survive the round trip.
        reg.WriteString("SiteName", "north = \"main\" 100%\nsecond line");
        reg.WriteString("WebAdmin", "");
    }
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "virn/registry/software/quillet/session/%values").c_str(), &st), 0);
    // Only the owner may read or write the stored values.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\quillet\\SESSION", false));
    EXPECT_EQ(reg.ReadInteger("maxsessions"), -1);
    EXPECT_TRUE(reg.ReadBool("GatherStatistics"));
    EXPECT_EQ(reg.ReadString("SITENAME"), "north = \"main\" 100%\nsecond line");
    EXPECT_TRUE(reg.ValueExists("WebAdmin"));
    EXPECT_EQ(reg.ReadString("WebAdmin"), "");
    // A missing string reads as empty instead of raising, as integers and booleans do; ValueExists
    // tells it from a stored empty one, like WebAdmin above.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_TRUE(reg.DeleteValue("WEBADMIN"));
    EXPECT_FALSE(reg.DeleteValue("WebAdmin"));
    EXPECT_FALSE(reg.ValueExists("WebAdmin"));
}

TEST_F(RegistryTest, MissingOrMistypedValuesRaiseThePlatformMessage) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vornek", true));
    reg.WriteString("Name", "text");
    reg.WriteInteger("Count", 3);
    // A value that is absent gives the same message as one of the wrong type.
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadInteger("CheckTimeOutInterval"); }),
              "Invalid data type for 'CheckTimeOutInterval'");
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadBool("GarbageCollection"); }),
              "Invalid data type for 'GarbageCollection'");
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadInteger("Name"); }),
              "Invalid data type for 'Name'");
    // Nothing is converted between types: even an integer is refused as a string.
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadString("Count"); }),
              "Invalid data type for 'Count'");
}

TEST_F(RegistryTest, AKeyWhoseValuesCannotBeReadIsNeverWrittenOver) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vornek", true));
    reg.WriteString("Name", "text");
    const std::string values = dir_ + "virn/registry/software/vornek/%values";
    // The link cannot be created while a file of that name exists.
    std::filesystem::remove(values);
    MakeUnreadable(values);
    // Adding one value rewrites the file with all of them, so the old ones must be read first, and
    // that read fails here.
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Count", 3); }),
              "Failed to read the values of " + values + ": Input/output error");
    EXPECT_THROW(reg.DeleteValue("Name"), ERegistryException);
    EXPECT_TRUE(std::filesystem::is_symlink(values));
}

TEST_F(RegistryTest, KeysNestRelativelyAndDeleteWithTheirChildren) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Main\\", true));
    // Without a leading backslash the name continues from the current key; with one it starts at
    // the root.
    ASSERT_TRUE(reg.OpenKey("Sequences", true));  // below the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\App\\Main\\Sequences");
    reg.WriteInteger("Sequences", 1);
    EXPECT_TRUE(reg.KeyExists("\\software\\app\\main\\sequences"));
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_FALSE(reg.DeleteKey("\\Software\\App\\Absent"));
    EXPECT_TRUE(reg.DeleteKey("\\Software\\App\\Main"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\App\\Main\\Sequences"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\App"));
}

TEST_F(RegistryTest, KeyNamesCannotLeaveTheStore) {
    TRegistry reg;
    // The parts "..", "." and "a/b" would mean something to the file system. They are refused by
    // returning false, even when creation is asked for.
    for (const char* bad : {"\\Software\\..\\..\\etc", "\\Software\\a/b", "..", "\\Software\\.\\x"}) {
        EXPECT_FALSE(reg.OpenKey(bad, true)) << bad;
        EXPECT_FALSE(reg.KeyExists(bad)) << bad;
        EXPECT_FALSE(reg.DeleteKey(bad)) << bad;
    }
    EXPECT_FALSE(reg.DeleteKey("\\"));  // the root itself stays
    // Odd but harmless names are encoded, never interpreted.
    ASSERT_TRUE(reg.OpenKey("\\Software\\%values\\..x", true));
    reg.WriteInteger("n", 1);
    EXPECT_EQ(reg.ReadInteger("n"), 1);
    // Nothing was made beside the store.
    auto names = [](const std::string& directory) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            found.push_back(entry.path().filename().string());
        return found;
    };
    // Directory iteration has no set order, but each expected list holds one name, so none has to
    // be sorted.
    EXPECT_EQ(names(dir_), std::vector<std::string>{"virn"});
    EXPECT_EQ(names(dir_ + "virn"), std::vector<std::string>{"registry"});
    EXPECT_EQ(names(dir_ + "virn/registry"), std::vector<std::string>{"software"});
}

}  // namespace
