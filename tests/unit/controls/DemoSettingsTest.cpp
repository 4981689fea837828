// The stored control settings of the two demo applications load into working controls: the page
// modules are made from their own description files (apps/quillet/UfMainWebModule.vdf and
// apps/vornek/Login.vdf, embedded as the modules embed them), the orders page over a database
// seeded for the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/quillet/UfMainWebModule.h"
#include "apps/seed/DemoData.h"
#include "apps/vornek/Login.h"
#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_ComboBox.h"
#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "platform/db/Driver.h"
#include "platform/vcl/ModuleDescription.h"

namespace {

// Makes the page modules of both demo applications from their stored descriptions and compares the
// loaded control properties with expected values. SetUp() seeds a database in a temporary
// directory and points the orders page at it, which must happen before that module is made. Find()
// looks a control up by name and type; a miss is reported with the name and returned as null, so
// the test can list the missing controls before it stops. TearDown() undoes the connection setting
// and removes the directory.
template <class T>
T* Find(TComponent& module, const std::string& name) {
    auto* c = dynamic_cast<T*>(module.FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The orders page opens its grid's data set when it is made: it reads a database of its own here.
class DemoSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's database.
        dir_ = std::filesystem::temp_directory_path() / ("virn-demo-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        TConnectionString cs("Provider=SQLite;Data Source=" + (dir_ / "orders.db").string());
        SeedOrders(*OpenDriverConnection(cs, true), ProviderOf(cs), 20);
        // Set after seeding, so the page finds its rows when it opens its data set. The setting is
        // reached through the class and outlives the test, hence the reset in TearDown().
        TfMainWebModule::SiteConnectionString() = cs.Text();
    }
    // Runs after the test body has ended and its modules are destroyed, so the orders page no
    // longer holds the data set when the directory is removed.
    void TearDown() override {
        TfMainWebModule::SiteConnectionString().clear();
        std::filesystem::remove_all(dir_);
    }

  private:
    std::filesystem::path dir_;
};

TEST_F(DemoSettings, OrdersAndFieldDictionaryControlsLoad) {
    // Made without an owner, so the unique_ptr frees the module together with the controls it
    // owns.
    std::unique_ptr<TfMainWebModule> orders(
        CreateModule<TfMainWebModule>(nullptr, TfMainWebModule::Description()));
    std::unique_ptr<TfLogin> fields(CreateModule<TfLogin>(nullptr, TfLogin::Description()));

    auto* combo = Find<TVIRN_ComboBox>(*orders, "VIRN_ComboBox1");
    auto* label = Find<TVIRN_Label>(*orders, "VIRN_Label2");
    auto* focused = Find<TVIRN_Edit>(*orders, "VIRN_Edit1");
    auto* dated = Find<TVIRN_Edit>(*orders, "VIRN_Edit2");
    auto* next = Find<TVIRN_Button>(*orders, "VIRN_Button6");
    auto* memo = Find<TVIRN_Memo>(*orders, "VIRN_Memo1");
    auto* prior = Find<TVIRN_Button>(*fields, "VIRN_Button1");
    auto* ajax = Find<TVIRN_Button>(*fields, "VIRN_Button3");
    // Stops here if a control was missing, since the checks below dereference the pointers.
    ASSERT_TRUE(combo && label && focused && dated && next && prior && ajax && memo);

    EXPECT_EQ(combo->Lines().Count(), 3);
    // Three lines are loaded, but none of them is selected.
    EXPECT_EQ(combo->SelIndex(), -1);
    EXPECT_FALSE(combo->AutoButton());
    EXPECT_EQ(combo->AjaxEventData().EventKind(), ekChange);
    EXPECT_EQ(combo->Style(), "font-size: 12pt; font-family: MS Sans Serif; color: #000000");
    EXPECT_EQ(label->Width(), 99);
    EXPECT_EQ(label->Caption(), "VIRN_Label2");
    EXPECT_EQ(focused->FocusColor(), clGradientActiveCaption);
    EXPECT_TRUE(dated->CalendarImg());
    EXPECT_EQ(dated->ShowHint(), shQuestion);
    EXPECT_EQ(next->ShowHint(), shExclamation);
    EXPECT_EQ(next->ButtonType(), btButton);
    EXPECT_EQ(next->Width(), 53);
    EXPECT_TRUE(prior->Disabled());
    // The size at the front of the style appears when the control writes its own width and height;
    // the combo's style above has none.
    EXPECT_EQ(prior->Style(), "width: 61; height: 28; font-size: 12pt; font-family: 細明體; color: #000000");
    // A single name is read back as a list of one.
    EXPECT_EQ(ajax->AjaxEventData().SendNames(), std::vector<std::string>{"VIRN_Edit1"});
    EXPECT_EQ(memo->Width(), 160);
    // Text() ends each line with a line break, the last one too.
    EXPECT_EQ(memo->Lines().Text(), "VIRN_Memo1\r\n");
    // The module owns the memo, but its parent is the page body it is shown on: FindComponent()
    // goes by owner, rendering by parent.
    EXPECT_EQ(memo->Parent(), orders->FindComponent("VIRN_HTML2"));
}

}  // namespace
