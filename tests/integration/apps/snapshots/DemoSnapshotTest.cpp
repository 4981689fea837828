// The demos' sessions snapshot and restored into fresh page modules, in-process.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "apps/quillet/UfMainWebModule.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/script/VIRN_JsObjects.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/Description.h"
#include "tests/unit/support/RequestDoubles.h"

namespace {

using TFields = std::vector<std::pair<std::string, std::string>>;

// One page module of quillet with its session, served in-process.
struct Quillet {
    Quillet() : module(CreateModule<TfMainWebModule>(nullptr, TfMainWebModule::Description())) {}
    TVIRN_Session& Session() const { return *module->Client_User_Session(); }
    std::string Post(const std::string& body, const TFields& fields = {}) {
        TTestRequest request;
        for (const auto& [name, value] : fields) request.Fields.Add(name + "=" + value);
        TTestResponse response;
        TVIRN_JsCtrl::BeginRequest();
        Session().SetRequest(&request);
        Session().SetResponse(&response);
        std::string page;
        Session().ProcessRequest(body, &request, page);
        Session().SetRequest(nullptr);
        Session().SetResponse(nullptr);
        return page;
    }
    std::unique_ptr<TfMainWebModule> module;
};

// A page without the server's clock in it.
std::string Timeless(const std::string& page) {
    static const std::regex stamp("_VIRN_SERVERTIMESTAMP\" value=\"[0-9]*\"");
    return std::regex_replace(page, stamp, "_VIRN_SERVERTIMESTAMP\" value=\"\"");
}

class DemoSnapshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetModuleCodePage("cp950"); }
    static void TearDownTestSuite() { SetModuleCodePage(""); }
    std::vector<std::string> log;
    std::function<void(const std::string&)> Logger() {
        return [this](const std::string& line) { log.push_back(line); };
    }
};

// After a sort, a page move and a selection, the snapshot is small and the restored session
// answers the next request as the original does, and holds what it holds.
TEST_F(DemoSnapshots, QuilletAfterASortAPageMoveAndASelection) {
    Quillet fresh, visitor, restored;
    visitor.Post("");
    visitor.Post("VIRN_HTML2", {{"_VIRN_EVENTID", "12:VIRN_DBGrid1:5"}, {"VIRN_ComboBox2", "1"}});
    visitor.Post("VIRN_HTML2", {{"_VIRN_EVENTID", "2:VIRN_Button6:"}, {"VIRN_ComboBox2", "1"}});
    visitor.Post("VIRN_HTML2", {{"VIRN_DBGrid1", ",1999,1995"}, {"VIRN_Button7", "x"}, {"VIRN_ComboBox2", "2"}});

    const std::string state = VIRN_SavePageState(visitor.Session(), fresh.Session());
    EXPECT_LE(state.size(), 2048u) << state;
    // Reading the templates made no lines of their own in the visitor's bodies.
    for (const char* name : {"VIRN_HTML1", "VIRN_HTML2"})
        EXPECT_FALSE(dynamic_cast<TVIRN_HTML&>(*visitor.module->FindComponent(name)).HoldsLines()) << name;
    ASSERT_TRUE(VIRN_RestorePageState(restored.Session(), state, Logger()));
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_TRUE(restored.Session().Restored());

    const TFields next = {{"_VIRN_EVENTID", "2:VIRN_Button6:"}, {"VIRN_ComboBox2", "2"}};
    const std::string expected = Timeless(visitor.Post("VIRN_HTML2", next));

    EXPECT_NE(expected.find(">\r\n1999\r\n1995\r\n</TEXTAREA>"), std::string::npos);
    EXPECT_EQ(Timeless(restored.Post("VIRN_HTML2", next)), expected);
    EXPECT_EQ(Timeless(WriteComponent(*restored.module)), Timeless(WriteComponent(*visitor.module)));
}

}  // namespace
