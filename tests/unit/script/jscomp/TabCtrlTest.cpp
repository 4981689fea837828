// The tab control: its row, switching function and start-up call; the tabs' id rule and names.
#include <gtest/gtest.h>

#include "framework/script/VIRN_TabCtrl.h"
#include "platform/vcl/Description.h"
#include "tests/unit/script/jscomp/JsCompFixture.h"

namespace {

// Renders a tab control and checks the three places its output goes: the row in the HTML, the
// switching function in ControlScripts and the first call in StartupScript. The other tests cover
// the rule that links a tab's item id to its element id, the display name, and whether both
// survive copying and a description round trip.
class TabCtrlTest : public JsCompTest {
  protected:
    // Setting the element id also gives the tab its item id, for example Grid gives Menu_Grid. The
    // tab is returned so that a test can replace that id afterwards.
    TVIRN_TabMenu* Tab(const std::string& caption, const std::string& formObjId) {
        auto* tab = tabs->TabMenus().AddItem<TVIRN_TabMenu>();
        tab->SetCaption(caption);
        tab->SetForm_Obj_Id(formObjId);
        return tab;
    }

    TVIRN_TabCtrl* tabs = Add<TVIRN_TabCtrl>("Tabs");
};

// The second tab has an item id of its own, so the row and the script must both use Second rather
// than Menu_table1. The expected row ends inside the open tabBody cell.
TEST_F(TabCtrlTest, TwoTabsWriteTheRowTheSwitchAndTheStartOnTheFirstTab) {
    Tab("Data", "Grid");
    Tab("Test", "table1")->SetMenuItemId("Second");
    EXPECT_EQ(
        Html(tabs),
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><div id=\"header\"><ul>\r"
        "  <li id=\"Menu_Grid\"><a href=\"#\" onclick=\"Tabs_displayTab(Grid,Menu_Grid)\">Data</a></li>\r"
        "  <li id=\"Second\"><a href=\"#\" onclick=\"Tabs_displayTab(table1,Second)\">Test</a></li>\r"
        "</ul></div></td></tr><tr><td class=\"tabBody\"><center>\r");
    const TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    // The function first hides every tab's element and resets its item, then shows the pair it was
    // given. Its name starts with the control's name, and the ids appear unquoted, as script
    // identifiers.
    EXPECT_EQ(js.ControlScripts,
              "function Tabs_displayTab(at_Tab, at_Menu){\r"
              "  Grid.style.display = \"none\";\r"
              "  Menu_Grid.className = \"tabMenu\";\r"
              "  table1.style.display = \"none\";\r"
              "  Second.className = \"tabMenu\";\r"
              "  at_Tab.style.display = \"block\";\r"
              "  at_Menu.className = \"tabMenuUsed\";\r"
              "}\r\r");
    EXPECT_EQ(js.StartupScript, "Tabs_displayTab(Grid, Menu_Grid);\r\r");
    EXPECT_TRUE(js.NeedTabStyle);
}

TEST_F(TabCtrlTest, WithoutTabsNothingIsWrittenOrCollected) {
    EXPECT_EQ(Html(tabs), "");
    const TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    // Joining the two scripts checks in one step that both are empty.
    EXPECT_EQ(js.ControlScripts + js.StartupScript, "");
    EXPECT_FALSE(js.NeedTabStyle);
}

// The item id moves along only if it equals Menu_ plus the previous element id. Going from A to B,
// Menu_A matches and becomes Menu_B; going from C to D, Menu_A does not match Menu_C and stays.
TEST_F(TabCtrlTest, TheItemIdFollowsTheElementIdOnlyWhileItIsDerivedFromIt) {
    TVIRN_TabMenu* tab = Tab("", "A");
    EXPECT_EQ(tab->MenuItemId(), "Menu_A");
    tab->SetForm_Obj_Id("B");
    EXPECT_EQ(tab->MenuItemId(), "Menu_B");
    tab->SetMenuItemId("Own");
    tab->SetForm_Obj_Id("C");
    EXPECT_EQ(tab->MenuItemId(), "Own");
    tab->SetMenuItemId("Menu_A");  // derived from an id that is no longer the element's
    tab->SetForm_Obj_Id("D");
    EXPECT_EQ(tab->MenuItemId(), "Menu_A");
}

TEST_F(TabCtrlTest, DisplayNamesShowTheThreeSettingsOrTheirStandIns) {
    TVIRN_TabMenu* empty = tabs->TabMenus().AddItem<TVIRN_TabMenu>();
    // With nothing set, NewTabMenu stands in for the caption, TabMenu and the index for the item
    // id, and a blank for the element id.
    EXPECT_EQ(empty->DisplayName(), "NewTabMenuTabMenu0[ ]");
    TVIRN_TabMenu* full = Tab("Data", "Grid");
    EXPECT_EQ(full->DisplayName(), "Data - Menu_Grid -->[Grid]");
    full->SetMenuItemId("");
    EXPECT_EQ(full->DisplayName(), "Data - TabMenu1[Grid]");
    // The number is the place at the last change of a setting, not the place now.
    full->SetIndex(0);
    // Moving the tab from place 1 to 0 leaves the stored name alone; the caption change below
    // rebuilds it with the new number.
    EXPECT_EQ(full->DisplayName(), "Data - TabMenu1[Grid]");
    full->SetCaption("Rows");
    EXPECT_EQ(full->DisplayName(), "Rows - TabMenu0[Grid]");
}

// Copying must carry over an item id set by hand: the second tab keeps Second and does not fall
// back to Menu_table1.
TEST_F(TabCtrlTest, CopiedTabsKeepTheirItemIds) {
    Tab("Data", "Grid");
    Tab("Test", "table1")->SetMenuItemId("Second");
    auto* other = Add<TVIRN_TabCtrl>("Other");
    other->SetTabMenus(tabs->TabMenus());
    ASSERT_EQ(other->TabMenus().Count(), 2);
    EXPECT_EQ(other->TabMenus().Items(1)->MenuItemId(), "Second");
    EXPECT_EQ(other->TabMenus().Items(1)->Caption(), "Test");
    EXPECT_EQ(other->TabMenus().Items(1)->DisplayName(), "Test - Second -->[table1]");
    EXPECT_EQ(other->TabMenus().Items(0)->MenuItemId(), "Menu_Grid");
}

// In both items MenuItemId is read before Form_Obj_Id, so setting the element id afterwards must
// not overwrite Tab2.
TEST(TabCtrlDescription, TabsAreReadAndWrittenAsACollection) {
    TComponent module(nullptr);
    ReadComponent(&module,
                  "object M: TComponent\n"
                  "  object Tabs: TVIRN_TabCtrl\n"
                  "    TabMenus = <\n"
                  "      item\n"
                  "        MenuItemId = 'Menu_VIRN_DBGrid1'\n"
                  "        Caption = 'Data'\n"
                  "        Form_Obj_Id = 'VIRN_DBGrid1'\n"
                  "      end\n"
                  "      item\n"
                  "        MenuItemId = 'Tab2'\n"
                  "        Form_Obj_Id = 'table1'\n"
                  "      end>\n"
                  "  end\n"
                  "end\n");
    auto* tabs = dynamic_cast<TVIRN_TabCtrl*>(module.FindComponent("Tabs"));
    ASSERT_NE(tabs, nullptr);
    // Stops the test on a wrong count, since the checks below reach for items 0 and 1.
    ASSERT_EQ(tabs->TabMenus().Count(), 2);
    EXPECT_EQ(tabs->TabMenus().Items(0)->DisplayName(), "Data - Menu_VIRN_DBGrid1 -->[VIRN_DBGrid1]");
    EXPECT_EQ(tabs->TabMenus().Items(1)->MenuItemId(), "Tab2");
    const std::string written = WriteComponent(module);
    EXPECT_NE(written.find("Form_Obj_Id = 'table1'"), std::string::npos) << written;
}

}  // namespace
