#include "framework/script/VIRN_TabCtrl.h"

#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "platform/vcl/Properties.h"

namespace {

using M = TVIRN_TabMenu;

[[maybe_unused]] const auto kTabMenuRegistration =
    TClassRegistrar<M, TCollectionItem>("TVIRN_TabMenu")
        .String("MenuItemId", &M::MenuItemId, &M::SetMenuItemId, "")
        .String("Caption", &M::Caption, &M::SetCaption, "")
        .String("Form_Obj_Id", &M::Form_Obj_Id, &M::SetForm_Obj_Id, "");

// TabMenus() has a const and a non-const form; the lambda picks the one that gives the live
// collection and hands it out as TCollection&.
[[maybe_unused]] const auto kTabCtrlRegistration =
    TClassRegistrar<TVIRN_TabCtrl, TVIRN_JsObject>("TVIRN_TabCtrl")
        .Collection("TabMenus", [](TVIRN_TabCtrl& c) -> TCollection& { return c.TabMenus(); });

}  // namespace

TVIRN_TabMenu::TVIRN_TabMenu(TCollection* collection) : TCollectionItem(collection), nameIndex_(Index()) {}

void TVIRN_TabMenu::SetMenuItemId(const std::string& id) {
    menuItemId_ = id;
    PropertyChanged();
}

void TVIRN_TabMenu::SetCaption(const std::string& caption) {
    caption_ = caption;
    PropertyChanged();
}

void TVIRN_TabMenu::SetForm_Obj_Id(const std::string& id) {
    // Must run before formObjId_ is overwritten, since it compares with the old id. When the
    // element changes from "A" to "B", "Menu_A" becomes "Menu_B", while an id set by hand such as
    // "tabOne" stays.
    if (menuItemId_.empty() || menuItemId_ == "Menu_" + formObjId_) menuItemId_ = "Menu_" + id;
    formObjId_ = id;
    PropertyChanged();
}

void TVIRN_TabMenu::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TVIRN_TabMenu*>(&source);
    if (!other) return TCollectionItem::Assign(source);
    SetMenuItemId(other->menuItemId_);
    SetCaption(other->caption_);
    SetForm_Obj_Id(other->formObjId_);
}

std::string TVIRN_TabMenu::DisplayName() const {
    // Caption "Data" with element "G" gives "Data - Menu_G -->[G]"; a tab at place 0 with nothing
    // set gives "NewTabMenuTabMenu0[ ]".
    return (caption_.empty() ? std::string("NewTabMenu") : caption_ + " - ") +
           (menuItemId_.empty() ? "TabMenu" + std::to_string(nameIndex_) : menuItemId_ + " -->") +
           (formObjId_.empty() ? std::string("[ ]") : "[" + formObjId_ + "]");
}

void TVIRN_TabMenu::PropertyChanged() {
    nameIndex_ = Index();
    TCollectionItem::Changed();
}

TVIRN_TabMenus::TVIRN_TabMenus(TPersistent* owner) : TOwnedCollection(owner, ItemClass<TVIRN_TabMenu>()) {}

TVIRN_TabCtrl::TVIRN_TabCtrl(TComponent* AOwner) : TVIRN_JsObject(AOwner), tabMenus_(this) {}

TVIRN_TabCtrl::~TVIRN_TabCtrl() = default;

void TVIRN_TabCtrl::RenderHTML(std::string& out) {
    out.clear();
    if (tabMenus_.Count() == 0) return;
    const std::string show = Name() + "_displayTab(";
    std::string script = "function " + show + "at_Tab, at_Menu){\r";
    // Element ids and captions are the author's.
    THtmlWriter w(out);
    w.Raw("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><div id=\"header\"><ul>\r");
    for (int i = 0; i < tabMenus_.Count(); ++i) {
        const TVIRN_TabMenu& tab = *tabMenus_.Items(i);
        script.append("  ").append(tab.Form_Obj_Id()).append(".style.display = \"none\";\r  ");
        script.append(tab.MenuItemId()).append(".className = \"tabMenu\";\r");
        w.Raw("  <li").RawAttr("id", tab.MenuItemId()).Raw("><a href=\"#\" onclick=\"").Raw(show);
        w.Raw(tab.Form_Obj_Id())
            .Raw(',')
            .Raw(tab.MenuItemId())
            .Raw(")\">")
            .Raw(tab.Caption())
            .Raw("</a></li>\r");
    }
    script += "  at_Tab.style.display = \"block\";\r  at_Menu.className = \"tabMenuUsed\";\r}\r\r";
    w.Raw("</ul></div></td></tr><tr><td class=\"tabBody\"><center>\r");

    TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    const TVIRN_TabMenu& first = *tabMenus_.Items(0);
    js.AddScript(script);
    js.AddStartupScript(show + first.Form_Obj_Id() + ", " + first.MenuItemId() + ");\r\r");
    js.NeedTabStyle = true;
}

void TVIRN_TabCtrl::SetPostedValue(const std::string&) {}
