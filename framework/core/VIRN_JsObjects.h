// The client script collector of a request and the dispatcher of script-component events.
//
// While one request is handled, event handlers and the controls that render gather client script
// pieces in one collector: support functions the generated HTML calls (flags), the hint table, the
// menu set-up, scripts of single controls, alerts and start-up statements. A template body hands its
// finished page to FinishPage, which loads the browser-side files, puts the collected script into the
// page and clears the collector:
//
//   TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();   // the collector of the request on this thread
//   js.NeedFocusColor = true;                      // an edit box changes colour on focus
//   js.AddAlert("Saved");
//   js.FinishPage(page, "AjaxCtrl.js");            // page now carries the script; js is empty
//
// The collector belongs to the thread that serves the request. The session manager calls
// TVIRN_JsCtrl::BeginRequest() when a request starts, so pieces of an earlier request that ended
// without a template page (AJAX, redirect, generated form) never reach another page.
#pragma once

#include <string>
#include <string_view>

class TVIRN_Parent;

class TVIRN_JsCtrl {
  public:
    // The collected pieces; the flags ask for the support functions. Controls set the flags
    // directly; only Clear resets them.
    std::string AlertScript;     // alert statements, in call order
    std::string ControlScripts;  // scripts of controls, in render order
    std::string StartupScript;   // statements that run once the page's elements exist
    std::string HintItems;       // entries of the hint table, each beginning with CR, ending with ","
    std::string MenuName;        // the page's menu control; empty: no menu
    bool NeedCalendar = false;
    bool NeedHandleEvent = false;
    bool NeedFocusColor = false;
    bool NeedGridCheckBox = false;
    bool NeedConfirm = false;
    bool NeedCountdown = false;
    bool NeedTabStyle = false;

    // The collector of the request served by the calling thread.
    static TVIRN_JsCtrl& Current();
    // Empties the calling thread's collector; called when a request starts.
    static void BeginRequest() { Current().Clear(); }

    void Clear();
    void AddScript(const std::string& text) { ControlScripts += text; }
    void AddStartupScript(std::string_view text) { StartupScript += text; }
    // A later call replaces the menu of an earlier one.
    void SetMenu(const std::string& name) { MenuName = name; }
    // Queues alert("message"); the message is written as given, so the caller escapes what needs it.
    void AddAlert(const std::string& message);
    // One entry of the hint table: marker "?" shows the hint with a question sign, "!" without.
    void AddHint(const std::string& name, const std::string& hintText, const std::string& marker);
    bool HasHints() const { return !HintItems.empty(); }

    // The library text: hint table, menu set-up, the flagged support functions, the control scripts
    // and the alerts, in that order; empty when nothing was collected.
    std::string GetScript() const;
    const std::string& GetStartupScript() const { return StartupScript; }

    // Completes a template page in place: the head gets the script file and the files the flags ask
    // for, a menu page's BODY tag gets zero margins, the library text goes into the page's first
    // framework script block (or a block in front of the page) and a start-up block is appended.
    // Then the collector is cleared.
    void FinishPage(std::string& page, const std::string& scriptFile);
};

// The framework's client script block around script:
// "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n" + script + "//-->\r\n</script>\r\n".
std::string ScriptBlock(const std::string& script);

// Serves a posted event of a script component (every code that is not a control event, the user
// callback or the autoload): 11 timer, 12 grid title, 13 grid cell, 14 menu item. The trigger is
// looked up below body; a trigger that names nothing raises "Event %d - Component '%s' not
// existing". A trigger of an unexpected kind, a missing menu item or any other code is ignored.
void DispatchClientEvent(TVIRN_Parent* body, int eventNumber, const std::string& triggerName,
                         const std::string& data);
