// A row of tabs that switches between elements of the page, entirely in the browser.
//
// Each tab names the element it shows (Form_Obj_Id, an element id of the page: a grid's table or
// any element of the template) and the id of its own list element (MenuItemId). Clicking a tab hides
// every tab's element and shows the chosen one; the page opens on the first tab:
//
//   auto* tabs = new TVIRN_TabCtrl(module);
//   tabs->SetName("VIRN_TabCtrl1");
//   tabs->SetParent(page);
//   auto* tab = tabs->TabMenus().AddItem<TVIRN_TabMenu>();
//   tab->SetCaption("Data");
//   tab->SetForm_Obj_Id("VIRN_DBGrid1");       // MenuItemId follows: "Menu_VIRN_DBGrid1"
//
// The ids are written unquoted as script identifiers (the browser's named-element globals), and the
// captions as they are: both are the page author's text. The control's HTML leaves the tab-body cell
// open; the page content after its marker forms the tab bodies. Switching is never posted.
#pragma once

#include <string>

#include "framework/script/VIRN_JsObject.h"
#include "platform/vcl/Collection.h"

// One tab.
class TVIRN_TabMenu : public TCollectionItem {
  public:
    explicit TVIRN_TabMenu(TCollection* collection);

    // The id of the tab's list element.
    const std::string& MenuItemId() const { return menuItemId_; }
    void SetMenuItemId(const std::string& id);
    // The tab's text.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // The id of the element the tab shows. MenuItemId follows it ("Menu_" + id) while it is empty or
    // still "Menu_" + the previous id.
    const std::string& Form_Obj_Id() const { return formObjId_; }
    void SetForm_Obj_Id(const std::string& id);

    // Copies MenuItemId, Caption and Form_Obj_Id, in that order, through the setters.
    void Assign(const TPersistent& source) override;
    // "Caption - MenuItemId -->[Form_Obj_Id]", with stand-ins for the empty parts; the stand-in for
    // an empty MenuItemId numbers the tab by its place when one of the three last changed.
    std::string DisplayName() const override;

  private:
    // Notes the place the display name numbers the tab by, and tells the collection.
    void PropertyChanged();

    std::string menuItemId_;
    std::string caption_;
    std::string formObjId_;
    int nameIndex_;  // Index() when a setting last changed
};

// The tabs of a tab control, in order.
class TVIRN_TabMenus : public TOwnedCollection {
  public:
    explicit TVIRN_TabMenus(TPersistent* owner);
    TVIRN_TabMenu* Items(int index) const { return ItemsAs<TVIRN_TabMenu>(index); }
};

class TVIRN_TabCtrl : public TVIRN_JsObject {
  public:
    explicit TVIRN_TabCtrl(TComponent* AOwner);
    ~TVIRN_TabCtrl() override;

    TVIRN_TabMenus& TabMenus() { return tabMenus_; }
    const TVIRN_TabMenus& TabMenus() const { return tabMenus_; }
    // Replaces the tabs with copies of tabs.
    void SetTabMenus(const TVIRN_TabMenus& tabs) { tabMenus_.Assign(tabs); }

    // The tab row; the switching function and the start-up call go to the script collector, which
    // also loads the tab style sheet. Nothing at all without tabs.
    void RenderHTML(std::string& out) override;
    // Tabs post nothing.
    void SetPostedValue(const std::string& value) override;

  private:
    TVIRN_TabMenus tabMenus_;
};
