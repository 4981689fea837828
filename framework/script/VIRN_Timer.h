// A browser-side timer: a seconds countdown that posts the timer event at zero, the timer event
// posted periodically, or a periodic reload of the page.
//
//   auto* timer = new TVIRN_Timer(module);      // a countdown from 590 with " sec logout."
//   timer->SetName("VIRN_Timer1");
//   timer->SetParent(page);
//   timer->SetInterval(60000);                  // counts down from 60
//   timer->SetCaption(" sec to next page.");
//   timer->OnTimer = [](TObject*) { ... };      // runs in the request that the post at zero makes
//
// With ShowSecs the page shows an element (id: the timer's name) with the remaining seconds and the
// caption; with DoReload the page reloads every Interval milliseconds and shows nothing; with
// neither, an assigned OnTimer is posted every Interval milliseconds. Without OnTimer (and without
// DoReload) the timer writes no script. The two flags exclude each other through their setters.
//
// On a template body the script goes to the request's script collector; on any other body it is
// written in its own block in front of the element, with the library functions it calls.
#pragma once

#include <string>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/script/VIRN_JsObject.h"

class TVIRN_JsCtrl;

class TVIRN_Timer : public TVIRN_JsObject, public IVIRN_TimerControl {
  public:
    explicit TVIRN_Timer(TComponent* AOwner);
    ~TVIRN_Timer() override;

    // Reload the page every Interval milliseconds; turning it on turns ShowSecs off.
    bool DoReload() const { return doReload_; }
    void SetDoReload(bool on);
    // Show the remaining seconds; turning it on turns DoReload off.
    bool ShowSecs() const { return showSecs_; }
    void SetShowSecs(bool on);
    // Milliseconds; a countdown starts at Interval div 1000 seconds.
    int Interval() const { return interval_; }
    void SetInterval(int milliseconds) { interval_ = milliseconds; }
    // The text shown after the seconds.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    // Event 11: the countdown reached zero or the interval ran out.
    TNotifyEvent OnTimer;
    void DoTimer() override;

    void RenderHTML(std::string& out) override;
    // A timer posts nothing under its own name.
    void SetPostedValue(const std::string& value) override;

  private:
    // The script of the current settings, or empty; sets the flags of the library functions it
    // calls on js.
    std::string TimerScript(const std::string& formName, TVIRN_JsCtrl& js) const;

    bool doReload_ = false;
    bool showSecs_ = true;
    int interval_ = 590000;
    std::string caption_ = " sec logout.";
    // The caption as the countdown's script holds it: in a string of the code that setInterval
    // runs, itself a string literal, so escaped once for each of the two. Made with the caption.
    std::string scriptCaption_;
};
