// The body base: the root of one page.
//
// A body renders the whole page and, when the browser posts that page back, handles the post. The
// session picks the body that handles a request (from the body name in the posted session
// identifier), calls its HandleRequest, and then renders the body that ends up as the session's next
// body; a handler switches pages by calling Show on another body:
//
//   orders->OnSubmit = [&](TObject*, TVIRN_CustomRequest*) { confirmation->Show(); };
//
// Template bodies, generated forms and framesets derive from it; TVIRN_Body itself handles a post by
// calling OnSubmit and leaves rendering to its descendants.
#pragma once

#include <string>
#include <vector>

#include "framework/controls/VIRN_JSFunction.h"
#include "framework/core/VIRN_Objects.h"
#include "framework/pages/VIRN_Variables.h"
#include "framework/script/VIRN_Javascript.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Properties.h"

class TVIRN_CustomRequest;
class TVIRN_StyleDefinition;

class TVIRN_Body : public TVIRN_Parent {
  public:
    using TSubmitEvent = TEventHandler<void(TObject* Sender, TVIRN_CustomRequest* Request)>;

    explicit TVIRN_Body(TComponent* AOwner);
    ~TVIRN_Body() override;

    // Events; each is optional and checked before it is called.
    TNotifyEvent OnCreate;  // once, when the page module has been loaded and the script list resolved
    TNotifyEvent OnShow;    // at the start of every rendering (DoShow)
    TSubmitEvent OnSubmit;  // every request the body handles

    // When true, rendering the body also sets the session cookie.
    bool UseSessionCookie() const { return useSessionCookie_; }
    void SetUseSessionCookie(bool on) { useSessionCookie_ = on; }

    // The session the body serves.
    void SetSession(IVIRN_SessionContext* session) override { session_ = session; }
    // Set by the session for each request: while true, posted values are not applied and events do
    // not run.
    bool Reload() const { return reload_; }
    void SetReload(bool reload) { reload_ = reload; }
    // Set by the autoload event; the next rendering of a form or frameset closes the opening window.
    bool CloseOpener() const { return closeOpener_; }
    void SetCloseOpener(bool on) { closeOpener_ = on; }
    // Client timings taken from the post (milliseconds of the client clock), -1.0 until posted.
    double ClientSubmitTimestamp() const { return clientSubmitTimestamp_; }
    void SetClientSubmitTimestamp(double ms) { clientSubmitTimestamp_ = ms; }
    double ClientLoadTimestamp() const { return clientLoadTimestamp_; }
    void SetClientLoadTimestamp(double ms) { clientLoadTimestamp_ = ms; }
    double ClientProcessTime() const { return clientProcessTime_; }
    void SetClientProcessTime(double ms) { clientProcessTime_ = ms; }

    // Fields that descendants publish as they need them.
    // The body's template variables, name=value lines; assigning copies the lines.
    TStrings& Variables() { return variables_; }
    const TStrings& Variables() const { return variables_; }
    void SetVariables(const TStrings& lines) { variables_.Assign(lines); }
    TVIRN_VariableType VariableType() const { return variableType_; }
    void SetVariableType(TVIRN_VariableType type) { variableType_ = type; }
    bool EnableTemplates() const { return enableTemplates_; }
    void SetEnableTemplates(bool on) { enableTemplates_ = on; }
    const std::string& Title() const { return title_.Get(); }
    void SetTitle(const std::string& title) { title_.Set(title); }
    const std::string& Style() const { return style_.Get(); }
    void SetStyle(const std::string& style) { style_.Set(style); }
    const std::string& StyleID() const { return styleID_.Get(); }
    void SetStyleID(const std::string& id) { styleID_.Set(id); }
    const std::string& StyleClass() const { return styleClass_.Get(); }
    void SetStyleClass(const std::string& cls) { styleClass_.Set(cls); }
    const std::string& EncType() const { return encType_.Get(); }
    void SetEncType(const std::string& encType) { encType_.Set(encType); }
    // The style definition whose LINK elements a generated form writes into its head; cleared when
    // it is freed.
    TVIRN_StyleDefinition* StyleDefinition() const { return styleDefinition_; }
    void SetStyleDefinition(TVIRN_StyleDefinition* definition);

    // Script hooks of the page: the BODY element's OnLoad and OnUnload, the FORM's OnSubmit, a
    // script run by HandleEvent (JS_OnUserEvent) and the check HandleEvent makes before it posts an
    // event (JS_OnUserEventSubmit, used by handled bodies).
    // Writing through the first form makes the hook; reading through the second does not.
    TVIRN_JS_Function& JS_OnUserLoad() { return hooks_.Edit(jsOnLoad); }
    TVIRN_JS_Function& JS_OnUserUnload() { return hooks_.Edit(jsOnUnload); }
    TVIRN_JS_Function& JS_OnUserEvent() { return hooks_.Edit(jsOnEvent); }
    TVIRN_JS_Function& JS_OnUserSubmit() { return hooks_.Edit(jsOnSubmit); }
    TVIRN_JS_Function& JS_OnUserEventSubmit() { return jsOnUserEventSubmit_.Edit(); }
    const TVIRN_JS_Function& JS_OnUserLoad() const { return hooks_.Get(jsOnLoad); }
    const TVIRN_JS_Function& JS_OnUserUnload() const { return hooks_.Get(jsOnUnload); }
    const TVIRN_JS_Function& JS_OnUserEvent() const { return hooks_.Get(jsOnEvent); }
    const TVIRN_JS_Function& JS_OnUserSubmit() const { return hooks_.Get(jsOnSubmit); }
    const TVIRN_JS_Function& JS_OnUserEventSubmit() const { return jsOnUserEventSubmit_.Get(); }

    // The script list: script components the page loads, possibly with empty entries. Javascript is
    // its first entry (none for an empty list); setting a component puts it in front (the list grows),
    // setting none empties the first entry.
    const std::vector<TVIRN_Base_Javascript*>& Javascripts() const { return javascripts_; }
    TVIRN_Base_Javascript* Javascript() const;
    void SetJavascript(TVIRN_Base_Javascript* script);
    // The HTML of the listed script components of that placement, each followed by CR LF.
    std::string ScriptsHTML(TVIRN_JS_Placement placement);
    // The stored form of the list ("Javascripts"): one name per entry, empty for an empty entry.
    // Names set while loading are resolved among the owner's components when loading ends.
    std::vector<std::string> JavascriptNames() const;
    void SetJavascriptNames(const std::vector<std::string>& names);

    // Handles a post of this page: calls OnSubmit. The handled body replaces it.
    virtual void HandleRequest(TVIRN_CustomRequest* request);
    // Fills the template variables before rendering; mode 1 for HTML, 2 for WML. Nothing here.
    virtual void PrepareTemplates(int mode);
    // Calls OnShow; every body's rendering begins with it.
    virtual void DoShow();
    // The STYLE, ID and CLASS attributes of the page's body element, each only when not empty.
    virtual void BodyStyleAttributes(std::string& out);
    // The address that posts to this body: module name ? _VIRN_SESSIONID=id:body name; empty without
    // a session.
    virtual void ActionURL(std::string& out);
    // Makes this body answer the request being served (the session's next body). A body without a
    // session raises Exception: class name + " \"" + name + "\" does not have a VIRN_Session!", the
    // framework's class for forms and framesets (whatever class derives from them).
    virtual void Show();

    // Sets name=value in Variables, replacing the first line of that name or appending one.
    void SetVariable(const std::string& name, const std::string& value);
    // A body takes no posted value.
    void SetPostedValue(const std::string& value) override;

    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    bool HeldSession(IVIRN_SessionContext*& session) const override;
    // Show, with className naming the body in the error.
    void ShowAs(const std::string& className);

  private:
    bool useSessionCookie_ = false;
    IVIRN_SessionContext* session_ = nullptr;
    bool reload_ = false;
    bool closeOpener_ = false;
    double clientSubmitTimestamp_ = -1.0;
    double clientLoadTimestamp_ = -1.0;
    double clientProcessTime_ = -1.0;
    TStringList variables_;
    TVIRN_VariableType variableType_ = virnVarTypeStandard;
    bool enableTemplates_ = false;
    // Rarely set: each costs a pointer until it holds a text.
    TOnDemand<std::string> title_, style_, styleID_, styleClass_, encType_;
    TVIRN_StyleDefinition* styleDefinition_ = nullptr;
    TVIRN_JS_Hooks hooks_;  // JS_OnUserLoad, JS_OnUserUnload, JS_OnUserEvent, JS_OnUserSubmit
    // Of the same kind as JS_OnUserSubmit, so in a place of its own.
    TVIRN_JS_HookSlot jsOnUserEventSubmit_{jsOnSubmit};
    std::vector<TVIRN_Base_Javascript*> javascripts_;
    std::vector<std::string> javascriptNames_;  // the stored list, resolved when loading ends
};
