#include "framework/script/VIRN_MainMenu.h"

#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_HtmlWriter.h"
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
    const TVIRN_Parent* body = HandledBody();
    THtmlWriter(out).Raw("<ul").IdentAttr("id", Name()).Raw(">\r");
    AppendItems(out, *mainMenu_->Items(), 2, body ? body->Name() : std::string());
    out += "</ul>\r";
}

void TVIRN_MainMenu::AppendItems(std::string& out, const TMenuItem& item, std::size_t indent,
                                 const std::string& formName) {
    // Each line starts with indent blanks; an entry's own lines are two further in.
    THtmlWriter w(out);
    auto line = [&w, indent](std::size_t more) -> THtmlWriter& {
        w.Out().append(indent + more, ' ');
        return w;
    };
    for (int i = 0; i < item.Count(); ++i) {
        const TMenuItem& child = *item.Items(i);
        const bool link = static_cast<bool>(child.OnClick);
        line(0).Raw("<li>\r");
        // The image address and the caption are the author's.
        if (!child.Hint().empty()) line(2).Raw("<img src=\"").Raw(child.Hint()).Raw("\">\r");
        if (link) {
            TVIRN_JsCtrl::Current().NeedHandleEvent = true;
            line(2)
                .Raw("<a href=\"javascript:JsHandleEvent(14,document.forms['")
                .Ident(formName)
                .Raw("'],'")
                .Ident(Name())
                .Raw("','")
                .Ident(child.Name())
                .Raw("')\">\r");
        }
        line(2).Raw(child.Caption()).Raw('\r');
        if (link) line(2).Raw("</a>\r");
        if (child.Count() > 0) {
            line(2).Raw("<ul>\r");
            AppendItems(out, child, indent + 4, formName);
            line(2).Raw("</ul>\r");
        }
        line(0).Raw("</li>\r");
    }
}

void TVIRN_MainMenu::SetPostedValue(const std::string&) {}

void TVIRN_MainMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == mainMenu_) mainMenu_ = nullptr;
}
