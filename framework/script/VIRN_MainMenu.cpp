#include "framework/script/VIRN_MainMenu.h"

#include "framework/pages/VIRN_HandledBody.h"
#include "framework/script/VIRN_JsObjects.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TVIRN_MainMenu, TVIRN_Object>("TVIRN_MainMenu")
        .Reference("MainMenu", &TVIRN_MainMenu::MainMenu, &TVIRN_MainMenu::SetMainMenu);

}  // namespace

TVIRN_MainMenu::TVIRN_MainMenu(TComponent* AOwner) : TVIRN_Object(AOwner) {}

TVIRN_MainMenu::~TVIRN_MainMenu() = default;

void TVIRN_MainMenu::SetMainMenu(TMainMenu* menu) {
    if (menu == mainMenu_) return;
    if (mainMenu_) RemoveFreeNotification(mainMenu_);
    mainMenu_ = menu;
    if (menu) menu->FreeNotification(this);
}

void TVIRN_MainMenu::RenderHTML(std::string& out) {
    out.clear();
    if (!mainMenu_) return;
    TVIRN_JsCtrl::Current().SetMenu(Name());
    const TVIRN_Handled_Body* body = HandledBody();
    out = "<ul id=\"" + Name() + "\">\r" +
          ItemsHTML(*mainMenu_->Items(), "  ", body ? body->Name() : std::string()) + "</ul>\r";
}

std::string TVIRN_MainMenu::ItemsHTML(const TMenuItem& item, const std::string& indent,
                                      const std::string& formName) {
    std::string s;
    for (int i = 0; i < item.Count(); ++i) {
        const TMenuItem& child = *item.Items(i);
        const bool link = static_cast<bool>(child.OnClick);
        s += indent + "<li>\r";
        if (!child.Hint().empty()) s += indent + "  <img src=\"" + child.Hint() + "\">\r";
        if (link) {
            TVIRN_JsCtrl::Current().NeedHandleEvent = true;
            s += indent + "  <a href=\"javascript:JsHandleEvent(14,document.forms['" + formName + "'],'" +
                 Name() + "','" + child.Name() + "')\">\r";
        }
        s += indent + "  " + child.Caption() + "\r";
        if (link) s += indent + "  </a>\r";
        if (child.Count() > 0)
            s += indent + "  <ul>\r" + ItemsHTML(child, indent + "    ", formName) + indent + "  </ul>\r";
        s += indent + "</li>\r";
    }
    return s;
}

void TVIRN_MainMenu::SetPostedValue(const std::string&) {}

void TVIRN_MainMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == mainMenu_) mainMenu_ = nullptr;
}
