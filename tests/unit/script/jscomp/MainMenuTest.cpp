// The menu control: nested lists from a main menu, links for handled items, event 14.
#include <gtest/gtest.h>

#include "framework/controls/VIRN_Button.h"
#include "framework/script/VIRN_MainMenu.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Menus.h"
#include "tests/unit/rtl/MessageOf.h"
#include "tests/unit/script/jscomp/JsCompFixture.h"

namespace {

// Builds one small menu tree and checks how the control renders it and how it answers posted
// events. File holds Open and Save, Window holds nothing, and Save alone has a handler, so each
// test can tell linked items from plain ones. Rendering also leaves notes in the current
// TVIRN_JsCtrl, so these are read after Html. The members are created in declaration order before
// the constructor body links them together.
class MainMenuTest : public JsCompTest {
  protected:
    MainMenuTest() {
        bar->SetMainMenu(menu);
        menu->Items()->Add(file);
        menu->Items()->Add(window);
        file->Add(open);
        file->Add(save);
        file->SetHint("img/file.gif");
        // Records the sender's name, which shows that the item itself, not the menu control, is
        // passed to the handler.
        save->OnClick = [this](TObject* sender) {
            clicked.push_back(dynamic_cast<TComponent*>(sender)->Name());
        };
    }

    // The name is what an event entry carries to find the item; the caption is only shown.
    TMenuItem* Item(const std::string& name, const std::string& caption) {
        auto* item = new TMenuItem(module.get());
        item->SetName(name);
        item->SetCaption(caption);
        return item;
    }
    TMainMenu* menu = new TMainMenu(module.get());
    TMenuItem* file = Item("N1", "&File");
    TMenuItem* open = Item("N4", "Open");
    TMenuItem* save = Item("N5", "Save");
    TMenuItem* window = Item("N2", "Window");
    TVIRN_MainMenu* bar = Add<TVIRN_MainMenu>("Bar");
    std::vector<std::string> clicked;
};

// The link carries the event number, the form, the control's name and the item's name. The
// caption's ampersand is written as it stands, and lines end in a bare carriage return.
TEST_F(MainMenuTest, NestedListsWithTheIconFirstAndOnlyTheHandledItemLinked) {
    EXPECT_EQ(Html(bar),
              "<ul id=\"Bar\">\r"
              "  <li>\r"
              "    <img src=\"img/file.gif\">\r"
              "    &File\r"
              "    <ul>\r"
              "      <li>\r"
              "        Open\r"
              "      </li>\r"
              "      <li>\r"
              "        <a href=\"javascript:JsHandleEvent(14,document.forms['Page'],'Bar','N5')\">\r"
              "        Save\r"
              "        </a>\r"
              "      </li>\r"
              "    </ul>\r"
              "  </li>\r"
              "  <li>\r"
              "    Window\r"
              "  </li>\r"
              "</ul>\r");
    const TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    EXPECT_EQ(js.MenuName, "Bar");
    EXPECT_TRUE(js.NeedHandleEvent);
}

TEST_F(MainMenuTest, WithoutAHandledItemThePageNeedsNoEventFunction) {
    // Taking away the only handler removes both the link and the need for the event function,
    // while the menu's name is still noted.
    save->OnClick = nullptr;
    EXPECT_EQ(Html(bar).find("<a "), std::string::npos);
    EXPECT_EQ(TVIRN_JsCtrl::Current().MenuName, "Bar");
    EXPECT_FALSE(TVIRN_JsCtrl::Current().NeedHandleEvent);
}

TEST_F(MainMenuTest, WithoutAMenuNothingIsWrittenAndFreeingTheMenuClearsIt) {
    // The control must drop its reference when the menu is freed; otherwise the two calls below
    // would work on a dangling pointer.
    delete menu;
    EXPECT_EQ(bar->MainMenu(), nullptr);
    EXPECT_EQ(Html(bar), "");
    EXPECT_EQ(TVIRN_JsCtrl::Current().MenuName, "");
}

TEST_F(MainMenuTest, Event14CallsTheNamedItemsHandler) {
    Add<TVIRN_Button>("Btn");
    Post("14:Bar:N5");
    Post("14:bar:N4");      // an item without a handler: nothing happens
    Post("14:Bar:Nobody");  // no such item
    Post("14:Bar:Btn");     // not a menu item
    Post("14:Btn:N5");      // the trigger is no menu
    EXPECT_EQ(clicked, std::vector<std::string>{"N5"});
    // A trigger that does not exist raises an error, unlike the unknown item and the wrong kind of
    // trigger above, which are ignored.
    EXPECT_EQ(MessageOf<EVIRN_EventError>([this] { Post("14:Missing:N5"); }),
              "Event 14 - Component 'Missing' not existing");
    EXPECT_EQ(clicked, std::vector<std::string>{"N5"});
}

// Bar stands before MainMenu1 in the text, so its reference can be resolved only once the later
// component has been read.
TEST(MainMenuDescription, TheMenuReferenceIsStoredAndRead) {
    TComponent module(nullptr);
    ReadComponent(&module,
                  "object M: TComponent\n"
                  "  object Bar: TVIRN_MainMenu\n"
                  "    MainMenu = MainMenu1\n"
                  "  end\n"
                  "  object MainMenu1: TMainMenu\n"
                  "    object N1: TMenuItem\n"
                  "      Caption = 'File'\n"
                  "    end\n"
                  "  end\n"
                  "end\n");
    auto* bar = dynamic_cast<TVIRN_MainMenu*>(module.FindComponent("Bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->MainMenu(), module.FindComponent("MainMenu1"));
    EXPECT_NE(WriteComponent(module).find("MainMenu = MainMenu1"), std::string::npos);
}

}  // namespace
