// The page's drop-down menu bar, rendered from a main menu designed on the page module.
//
// The menu's item tree becomes nested HTML lists that the browser-side menu script (hmenu/hmenu.js)
// turns into a menu bar; an item with a click handler becomes a link that posts event 14, which
// DispatchClientEvent turns into a call of that item's OnClick on the server:
//
//   auto* bar = new TVIRN_MainMenu(module);
//   bar->SetName("VIRN_MainMenu1");
//   bar->SetParent(page);
//   bar->SetMainMenu(mainMenu1);      // items N1 "File" > N5 "Save" (OnClick = N5Click), ...
//
// Captions and icon addresses (an item's Hint) are the author's text and are written as they are.
// The page loads the menu files and zeroes its body margins when a menu renders (FinishPage).
#pragma once

#include <string>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_Objects.h"

class TMainMenu;
class TMenuItem;

class TVIRN_MainMenu : public TVIRN_Object, public IVIRN_MenuControl {
  public:
    explicit TVIRN_MainMenu(TComponent* AOwner);
    ~TVIRN_MainMenu() override;

    // The menu to render; cleared when that component is freed.
    TMainMenu* MainMenu() const { return mainMenu_; }
    void SetMainMenu(TMainMenu* menu);

    // "<ul id=\"name\">" with the menu's items, or nothing without a menu.
    void RenderHTML(std::string& out) override;
    // A menu posts nothing under its own name.
    void SetPostedValue(const std::string& value) override;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // Appends the list entries of item's children, each line starting with indent blanks.
    void AppendItems(std::string& out, const TMenuItem& item, std::size_t indent,
                     const std::string& formName);

    TMainMenu* mainMenu_ = nullptr;  // not owned
};
