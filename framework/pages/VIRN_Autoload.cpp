#include "framework/pages/VIRN_Autoload.h"

#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// Nothing reads this constant; initialising it does the registration. The defaults repeat the
// header's field initialisers, so change both together.
[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TVIRN_Autoload, TVIRN_Object>("TVIRN_Autoload")
        .Reference("Form", &TVIRN_Autoload::Form, &TVIRN_Autoload::SetForm)
        .Reference("Frameset", &TVIRN_Autoload::Frameset, &TVIRN_Autoload::SetFrameset)
        .Integer("Delay", &TVIRN_Autoload::Delay, &TVIRN_Autoload::SetDelay, 0)
        .Boolean("Menubar", &TVIRN_Autoload::Menubar, &TVIRN_Autoload::SetMenubar, true)
        .Boolean("Toolbar", &TVIRN_Autoload::Toolbar, &TVIRN_Autoload::SetToolbar, true)
        .Boolean("Scrollbars", &TVIRN_Autoload::Scrollbars, &TVIRN_Autoload::SetScrollbars, true)
        .Boolean("Statusbar", &TVIRN_Autoload::Statusbar, &TVIRN_Autoload::SetStatusbar, true)
        .Boolean("Titlebar", &TVIRN_Autoload::Titlebar, &TVIRN_Autoload::SetTitlebar, true)
        .Boolean("Resizable", &TVIRN_Autoload::Resizable, &TVIRN_Autoload::SetResizable, true)
        .Boolean("Locationbar", &TVIRN_Autoload::Locationbar, &TVIRN_Autoload::SetLocationbar, true)
        .Boolean("Replace", &TVIRN_Autoload::Replace, &TVIRN_Autoload::SetReplace, false);

}  // namespace

TVIRN_Autoload::TVIRN_Autoload(TComponent* AOwner) : TVIRN_Object(AOwner) {}

TVIRN_Autoload::~TVIRN_Autoload() = default;

void TVIRN_Autoload::SetForm(TVIRN_Form* form) {
    SetReference(form_, form);
}

void TVIRN_Autoload::SetFrameset(TVIRN_Frameset* frameset) {
    SetReference(frameset_, frameset);
}

std::string TVIRN_Autoload::Address(const TVIRN_Object& body) const {
    return Format("%s?%s=%d:%s&%s=99::%s:%d", {ModuleName(), "_VIRN_SESSIONID", SessionID(), body.Name(),
                                               "_VIRN_EVENTID", Name(), replace_ ? 1 : 0});
}

std::string TVIRN_Autoload::OpenStatement(const TVIRN_Body& body) const {
    const std::string features =
        Format("menubar=%d,toolbar=%d,scrollbars=%d,status=%d,titlebar=%d,resizable=%d,location=%d",
               {menubar_ ? 1 : 0, toolbar_ ? 1 : 0, scrollbars_ ? 1 : 0, statusbar_ ? 1 : 0,
                titlebar_ ? 1 : 0, resizable_ ? 1 : 0, locationbar_ ? 1 : 0});
    if (delay_ <= 0) return "top.open(\"" + Address(body) + "\",\"\",\"" + features + "\")";
    // The delayed call is itself a script string, so its inner quotes need a backslash or they
    // would end the setTimeout argument early.
    return "setTimeout(\"top.open(\\\"" + Address(body) + "\\\",\\\"\\\",\\\"" + features + "\\\")\"," +
           IntToStr(delay_) + ")";
}

void TVIRN_Autoload::RenderHTML(std::string& out) {
    out.clear();
}

void TVIRN_Autoload::RenderWML(std::string& out) {
    out.clear();
    const TVIRN_Parent* body = HandledBody();
    if (!body) return;
    const std::string go = "<go href=\"" + HtmlEscape(Address(*body)) + "\"/>\r\n</onevent>";
    if (delay_ <= 0)
        out = "<onevent type=\"onenterforward\">\r\n" + go;
    else
        out = "<onevent type=\"ontimer\">\r\n" + go + "\r\n<timer value=\"" + IntToStr(delay_ / 100) + "\"/>";
}

void TVIRN_Autoload::SetPostedValue(const std::string&) {}

void TVIRN_Autoload::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    // Form and Frameset can both be set, so each is checked; a pointer left behind would dangle.
    if (AComponent == form_) form_ = nullptr;
    if (AComponent == frameset_) frameset_ = nullptr;
}
