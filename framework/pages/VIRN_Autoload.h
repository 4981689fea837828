// Autoload windows: a component placed in a generated form that opens a further browser window,
// at once or after a delay, showing another form or frameset of the same session.
//
//   object HelpWindow: TVIRN_Autoload
//     ParentAndOrder = ('MainForm', 3)
//     Form = HelpForm
//     Delay = 2000          // milliseconds; 0 or less opens the window with the page
//     Toolbar = False
//   end
//
// The form writes the opening statement at its end while the autoload is visible; the opened
// window asks for event 99 with the autoload's name, which shows the target page there. With
// Replace set, that page closes the window that opened it. Under WML the autoload is an enter or
// timer event of the card.
#pragma once

#include <string>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/pages/VIRN_Form.h"
#include "framework/pages/VIRN_Frameset.h"

// A further window opened by the generated form that holds it (see the file comment).
class TVIRN_Autoload : public TVIRN_Object, public IVIRN_Autoload {
  public:
    explicit TVIRN_Autoload(TComponent* AOwner);
    ~TVIRN_Autoload() override;

    // The page the window shows: Frameset when set, else Form. Both are cleared when their body is
    // freed.
    TVIRN_Form* Form() const override { return form_; }
    void SetForm(TVIRN_Form* form);
    TVIRN_Frameset* Frameset() const override { return frameset_; }
    void SetFrameset(TVIRN_Frameset* frameset);
    // Milliseconds before the window opens; 0 or less opens it at once.
    int Delay() const { return delay_; }
    void SetDelay(int ms) { delay_ = ms; }
    // Features of the opened window.
    bool Menubar() const { return menubar_; }
    void SetMenubar(bool on) { menubar_ = on; }
    bool Toolbar() const { return toolbar_; }
    void SetToolbar(bool on) { toolbar_ = on; }
    bool Scrollbars() const { return scrollbars_; }
    void SetScrollbars(bool on) { scrollbars_ = on; }
    bool Statusbar() const { return statusbar_; }
    void SetStatusbar(bool on) { statusbar_ = on; }
    bool Titlebar() const { return titlebar_; }
    void SetTitlebar(bool on) { titlebar_ = on; }
    bool Resizable() const { return resizable_; }
    void SetResizable(bool on) { resizable_ = on; }
    bool Locationbar() const { return locationbar_; }
    void SetLocationbar(bool on) { locationbar_ = on; }
    // The opened page closes the window that opened it.
    bool Replace() const { return replace_; }
    void SetReplace(bool on) { replace_ = on; }

    // The statement that opens the window from the page of body: top.open(...), or, with a Delay,
    // setTimeout("top.open(...)",Delay).
    std::string OpenStatement(const TVIRN_Body& body) const;

    // Nothing: the form that holds the autoload writes its opening statement.
    void RenderHTML(std::string& out) override;
    // An onenterforward event (no Delay) or an ontimer event with a timer in tenths of a second
    // that goes to the window's address; empty without a handled body above the autoload.
    void RenderWML(std::string& out) override;
    void SetPostedValue(const std::string& value) override;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // The address that asks for event 99 of this autoload from the page of body.
    std::string Address(const TVIRN_Object& body) const;

    TVIRN_Form* form_ = nullptr;
    TVIRN_Frameset* frameset_ = nullptr;
    int delay_ = 0;
    bool menubar_ = true, toolbar_ = true, scrollbars_ = true, statusbar_ = true, titlebar_ = true,
         resizable_ = true, locationbar_ = true;
    bool replace_ = false;
};
