// The demos' sessions snapshot and restored into fresh page modules, in-process.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "apps/quillet/UfMainWebModule.h"
#include "apps/vornek/Login.h"
#include "apps/vornek/UserSession.h"
#include "apps/vornek/WebSessionMgr.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/script/VIRN_DBGrid.h"
#include "platform/db/ADODB.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/ModuleDescription.h"
#include "tests/unit/support/RequestDoubles.h"

namespace {

using TFields = std::vector<std::pair<std::string, std::string>>;

// Serves one request to a session in-process.
std::string Serve(TVIRN_Session& session, const std::string& body, const TFields& fields) {
    TTestRequest request;
    for (const auto& [name, value] : fields) request.Fields.Add(name + "=" + value);
    TTestResponse response;
    TVIRN_JsCtrl::BeginRequest();
    session.SetRequest(&request);
    session.SetResponse(&response);
    std::string page;
    session.ProcessRequest(body, &request, page);
    session.SetRequest(nullptr);
    session.SetResponse(nullptr);
    return page;
}

// One page module of quillet with its session.
struct Quillet {
    Quillet() : module(CreateModule<TfMainWebModule>(nullptr, TfMainWebModule::Description())) {}
    TVIRN_Session& Session() const { return *module->Client_User_Session(); }
    std::string Post(const std::string& body, const TFields& fields = {}) {
        return Serve(Session(), body, fields);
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
    visitor.Post("VIRN_HTML2",
                 {{"VIRN_DBGrid1", ",1999,1995"}, {"VIRN_Button7", "x"}, {"VIRN_ComboBox2", "2"}});

    const std::string state = VIRN_SavePageState(visitor.Session(), fresh.Session());
    EXPECT_LE(state.size(), 2048u) << state;
    // Reading the templates made no lines of their own in the visitor's bodies.
    for (const char* name : {"VIRN_HTML1", "VIRN_HTML2"})
        EXPECT_FALSE(dynamic_cast<TVIRN_HTML&>(*visitor.module->FindComponent(name)).HoldsLines()) << name;
    ASSERT_TRUE(VIRN_RestorePageState(restored.Session(), state, Logger()));
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_TRUE(restored.Session().Restored());

    // The checked rows are the application's own pair.
    EXPECT_NE(state.find("s 'Selection' '1999,1995'"), std::string::npos) << state;
    const auto& grid = dynamic_cast<const TVIRN_DBGrid&>(*restored.module->FindComponent("VIRN_DBGrid1"));
    EXPECT_EQ(grid.SelectValues().CommaText(), "1999,1995");

    const TFields next = {{"_VIRN_EVENTID", "2:VIRN_Button6:"}, {"VIRN_ComboBox2", "2"}};
    const std::string expected = Timeless(visitor.Post("VIRN_HTML2", next));

    EXPECT_NE(expected.find(">\r\n1999\r\n1995\r\n</TEXTAREA>"), std::string::npos);
    EXPECT_EQ(Timeless(restored.Post("VIRN_HTML2", next)), expected);
    EXPECT_EQ(Timeless(WriteComponent(*restored.module)), Timeless(WriteComponent(*visitor.module)));
}

// The field dictionary's session lives on a holder beside the page module that has its body: the
// snapshot covers both, and a cell click's position comes back.
TEST_F(DemoSnapshots, VornekAfterAPageMoveAndACellClick) {
    std::unique_ptr<TfWebSessionMgr> manager(
        CreateModule<TfWebSessionMgr>(nullptr, TfWebSessionMgr::Description()));
    auto start = [&] {
        TVIRN_Session* session = nullptr;
        manager->SessionMgrCreateSession(session, nullptr);
        return session;
    };
    TVIRN_Session* fresh = start();
    TVIRN_Session* visitor = start();
    TVIRN_Session* restored = start();
    Serve(*visitor, "", {});
    Serve(*visitor, "HTML1", {{"_VIRN_EVENTID", "2:VIRN_Button2:"}, {"VIRN_ComboBox1", "1"}});
    TADOQuery& query = *static_cast<TUserSession*>(visitor->Owner())->PageModule()->ADOQuery1();
    // A click on the fourth row of the second page.
    query.MoveBy(3);
    const std::string key =
        query.FieldByName("TableName")->AsString() + "{+}" + query.FieldByName("FieldName")->AsString();
    query.MoveBy(-3);
    Serve(*visitor, "HTML1", {{"_VIRN_EVENTID", "13:VIRN_DBGrid1:2," + key}, {"VIRN_ComboBox1", "2"}});
    const int recNo = query.RecNo();
    ASSERT_GT(recNo, 21);

    const std::string state = VIRN_SavePageState(*visitor, *fresh);
    ASSERT_TRUE(VIRN_RestorePageState(*restored, state, Logger()));
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(static_cast<TUserSession*>(restored->Owner())->PageModule()->ADOQuery1()->RecNo(), recNo);
    const TFields next = {{"_VIRN_EVENTID", "2:VIRN_Button2:"}, {"VIRN_ComboBox1", "2"}};
    EXPECT_EQ(Timeless(Serve(*restored, "HTML1", next)), Timeless(Serve(*visitor, "HTML1", next)));
    for (TVIRN_Session* session : {fresh, visitor, restored}) manager->SessionMgrDestroySession(session);
}

}  // namespace
