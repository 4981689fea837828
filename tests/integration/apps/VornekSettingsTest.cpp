// The field dictionary's settings file and the connection string built from it.
#include <gtest/gtest.h>

#include <ostream>

#include "apps/vornek/VornekSettings.h"

namespace {

struct ConnectionCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // The whole text of the settings file, line ends included.
    const char* file;
    const char* expected;
};

// Test names show the case's name, not its bytes.
void PrintTo(const ConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case parses one file text and compares the complete connection string, so spaces and
// semicolons count.
class VornekConnectionString : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(VornekConnectionString, IsBuiltFromTheFile) {
    TVornekSettings settings;
    settings.SetText(GetParam().file);
    EXPECT_EQ(settings.ConnectionString(), GetParam().expected);
}

// One final semicolon is dropped, then the password part is added: "a.db;;" becomes "a.db;" and
// ends as "a.db;;Password=". In "a.db; " the space comes last, so its semicolon stays. Jet gets
// its own password key only when a password is given; otherwise "Password=" is added even if
// empty. Without a ConnectString the result is empty. Names match in any case but not with spaces
// around them, the first match wins, and a value runs from the first "=" to the line end, as
// "s3cr=t" shows.
INSTANTIATE_TEST_SUITE_P(
    Files, VornekConnectionString,
    ::testing::Values(
        ConnectionCase{
            "JetWithPasswordAndFinalSemicolon",
            "ConnectString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=dict.mdb;\r\nDBPassword=pw\r\n",
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=dict.mdb;Jet OLEDB:Database Password=pw"},
        ConnectionCase{"JetNamedInOtherCase", "ConnectString=provider=MICROSOFT.JET.OLEDB.4.0\nDBPassword=pw",
                       "provider=MICROSOFT.JET.OLEDB.4.0;Jet OLEDB:Database Password=pw"},
        ConnectionCase{"JetWithoutPassword",
                       "ConnectString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=d.mdb",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=d.mdb;Password="},
        ConnectionCase{"OtherProviderWithPassword",
                       "DBPassword=s3cr=t\nConnectString=Provider=PostgreSQL;Host=127.0.0.1;Database=dict;",
                       "Provider=PostgreSQL;Host=127.0.0.1;Database=dict;Password=s3cr=t"},
        ConnectionCase{
            "ANameWithSpacesIsAnotherNameAndTheFirstLineCounts",
            "  ConnectString = Provider=SQLite;Data Source=a.db\r\nconnectstring=Provider=SQLite;Data "
            "Source=b.db\r\nConnectString=Provider=SQLite;Data Source=c.db\r\n[ignored]\r\n",
            "Provider=SQLite;Data Source=b.db;Password="},
        ConnectionCase{"ValuesKeepTheirSpaces",
                       "ConnectString= Provider=SQLite;Data Source=a.db; \nDBPassword=  two words \n",
                       " Provider=SQLite;Data Source=a.db; ;Password=  two words "},
        ConnectionCase{"OnlyOneFinalSemicolonGoes", "ConnectString=Provider=SQLite;Data Source=a.db;;",
                       "Provider=SQLite;Data Source=a.db;;Password="},
        ConnectionCase{"EmptyFile", "", ""},
        ConnectionCase{"PasswordWithoutDatabase", "DBPassword=pw\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VornekSettings, ProductNameHasADefault) {
    TVornekSettings settings;
    EXPECT_EQ(settings.ProductName(), TVornekSettings::DefaultProductName);
    settings.SetText("ProductName=Field Dictionary\n");
    EXPECT_EQ(settings.ProductName(), "Field Dictionary");
    // An empty value counts as missing, and the name set by the earlier SetText does not linger.
    settings.SetText("ProductName=\n");
    EXPECT_EQ(settings.ProductName(), TVornekSettings::DefaultProductName);
}

}  // namespace
