// The field dictionary served by virn-host: its page, its session identifiers, the AJAX button and
// the settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "platform/rtl/CodePage.h"
#include "tests/integration/apps/DemoSite.h"

namespace fs = std::filesystem;
using namespace appstest;

namespace {

std::string Big5(const std::string& utf8) {
    return Utf8ToCodePage(utf8, "cp950");
}

fs::path TestFolder(const std::string& name) {
    return fs::path(::testing::TempDir()) / ("virn-vornek-" + name + "-" + std::to_string(::getpid()));
}

class VornekPages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { site_ = new DemoSite(TestFolder("site")); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(site_->Started()) << site_->HostStderr(); }

    static DemoSite* site_;
};

DemoSite* VornekPages::site_ = nullptr;

TEST_F(VornekPages, FirstRequestAnswersTheLoginPageWithAnIdentifierOfSite88) {
    std::vector<long> ids;
    for (const char* jar : {"first.jar", "second.jar"}) {
        const auto page = Visitor(*site_, jar).Get("/vornek.so");
        ASSERT_EQ(page.status, 200) << page.body;
        EXPECT_NE(page.Header("content-type").find("charset=big5"), std::string::npos);
        const std::string id = HiddenValue(page.body, "_VIRN_SESSIONID");
        ASSERT_EQ(id.substr(id.find(':')), ":HTML1") << page.body;
        ids.push_back(std::stol(id));
        EXPECT_EQ(ids.back() >> 24, 88);

        // The template's head gets the AJAX file; controls render where their markers were, and
        // the markers of components the page does not have stay as written.
        EXPECT_NE(page.body.find("<HEAD>\r\n<script type=\"text/javascript\" src=\"AjaxCtrl.js\"></script>"),
                  std::string::npos);
        EXPECT_NE(page.body.find("<TITLE>Vornek Field Dictionary</TITLE>"), std::string::npos);
        for (const char* control :
             {"VIRN_Edit1", "VIRN_Button1", "VIRN_Label1", "VIRN_Button2", "VIRN_Button3"})
            EXPECT_NE(page.body.find(std::string("ID=\"") + control + "\""), std::string::npos) << control;
        EXPECT_NE(page.body.find("NAME=VIRN_ComboBox1"), std::string::npos);
        EXPECT_EQ(Occurrences(page.body, "[!--TEMPLATE VIRN_Timer1--!]"), 1u);
        EXPECT_NE(
            page.body.find("<table border=\"1\" cellpadding=\"2\" cellspacing=\"2\" name=\"VIRN_DBGrid1\""),
            std::string::npos);
        // The Chinese font name of the prior button travels in Big5.
        EXPECT_NE(page.body.find("font-family: " + Big5("細明體")), std::string::npos);
    }
    // Random session numbers: two visitors never share one.
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(VornekPages, TheGridPagesTheFieldDefinitionsAndMovesToAClickedOne) {
    const Visitor visitor(*site_, "grid.jar");
    std::string page = visitor.Get("/vornek.so").body;
    const std::string id = HiddenValue(page, "_VIRN_SESSIONID");
    auto post = [&](std::vector<std::pair<std::string, std::string>> fields) {
        fields.insert(fields.begin(), {"_VIRN_SESSIONID", id});
        return visitor.Post("/vornek.so", fields).body;
    };

    // The 36 definitions of the two demo tables (21 fields and 15): 20 a page, two pages.
    const std::vector<std::string> first = VornekGridKeys(page);
    ASSERT_EQ(first.size(), 20u) << page;
    EXPECT_NE(page.find("<OPTION SELECTED>1\r\n<OPTION>2\r\n</SELECT>"), std::string::npos);
    EXPECT_EQ(Occurrences(page, "DBGridCheckBoxChange(document.forms[\"HTML1\"].VIRN_DBGrid1,this,\""), 20u);
    // Dates in the module's short date format.
    EXPECT_TRUE(std::regex_search(page, std::regex(">[0-9]{4}/[0-9]{2}/[0-9]{2}( [0-9:]{8})?</td>")));

    page = post({{"VIRN_Button2", "Next >"}, {"VIRN_ComboBox1", "1"}});
    const std::vector<std::string> second = VornekGridKeys(page);
    EXPECT_EQ(second.size(), 16u);
    EXPECT_NE(page.find("<OPTION>1\r\n<OPTION SELECTED>2\r\n</SELECT>"), std::string::npos);
    page = post({{"VIRN_Button1", "< Prior"}, {"VIRN_ComboBox1", "2"}});
    EXPECT_EQ(VornekGridKeys(page), first);
    page = post({{"_VIRN_EVENTID", "1:VIRN_ComboBox1:"}, {"VIRN_ComboBox1", "2"}});
    EXPECT_EQ(VornekGridKeys(page), second);

    // A click on a table name moves the grid to that definition; a key with a space matches none.
    page = post({{"_VIRN_EVENTID", "13:VIRN_DBGrid1:2," + first[5]}, {"VIRN_ComboBox1", "2"}});
    EXPECT_EQ(VornekGridKeys(page).front(), first[5]);
    page = post({{"_VIRN_EVENTID", "13:VIRN_DBGrid1:2,orders{+}Order No"}, {"VIRN_ComboBox1", "1"}});
    EXPECT_EQ(VornekGridKeys(page).front(), first[5]);
}

TEST_F(VornekPages, AjaxButtonEchoesTheTextBoxAsUtf8) {
    const Visitor visitor(*site_, "ajax.jar");
    const std::string id = HiddenValue(visitor.Get("/vornek.so").body, "_VIRN_SESSIONID");
    ASSERT_FALSE(id.empty());
    const std::string text = "欄位 field & 100%";
    const auto reply = visitor.Post(
        "/vornek.so",
        {{"_VIRN_AjaxEvent", "VIRN_Button3_Click()"}, {"_VIRN_SESSIONID", id}, {"VIRN_Edit1", text}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.Header("content-type").find("utf-8"), std::string::npos);
    EXPECT_EQ(reply.body.substr(0, reply.body.find_last_not_of("\r\n") + 1), text);
}

TEST(VornekSettingsFile, NamesTheDatabaseAndTheTitle) {
    // No vornek.db beside the module: the page only opens when the settings file's database is used.
    const fs::path folder = TestFolder("settings");
    const fs::path database = folder.string() + "-dictionary.db";
    std::string output;
    ASSERT_EQ(hosttest::RunProcess(
                  {VIRN_SEED_BINARY, "--fields", "Provider=SQLite;Data Source=" + database.string()}, output,
                  std::chrono::seconds(60)),
              0);
    const std::string ini = "ConnectString=Provider=SQLite;Data Source=" + database.string() +
                            ";\r\nDBPassword=\r\nProductName=欄位 & 字典\r\n";
    {
        const DemoSite site(folder, false, {{"vornek.ini", ini}});
        ASSERT_TRUE(site.Started()) << site.HostStderr();
        const auto page = Visitor(site, "v.jar").Get("/vornek.so");
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(HiddenValue(page.body, "_VIRN_SESSIONID").find(":HTML1") != std::string::npos, true)
            << page.body;
        EXPECT_NE(page.body.find("<TITLE>" + Big5("欄位 &amp; 字典") + "</TITLE>"), std::string::npos);
    }
    fs::remove(database);
}

TEST(VornekSettingsFile, ThePasswordIsNeverShownWhenTheDatabaseFails) {
    const std::string secret = "TopSecret-4711";
    const DemoSite site(TestFolder("secret"), false,
                        {{"vornek.ini",
                          "ConnectString=Provider=SQLite;Data Source=/nonexistent/folder/x.db\n"
                          "DBPassword=" +
                              secret + "\n"}});
    ASSERT_TRUE(site.Started()) << site.HostStderr();
    const auto page = Visitor(site, "v.jar").Get("/vornek.so");
    ASSERT_TRUE(page.complete);
    // The manager's error page, without a session, and without the secret anywhere.
    EXPECT_EQ(page.status, 500);
    EXPECT_TRUE(HiddenValue(page.body, "_VIRN_SESSIONID").empty()) << page.body;
    EXPECT_EQ(page.body.find(secret), std::string::npos) << page.body;
    EXPECT_EQ(site.HostStderr().find(secret), std::string::npos);
}

}  // namespace
