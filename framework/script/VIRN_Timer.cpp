#include "framework/script/VIRN_Timer.h"

#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/vcl/Properties.h"

namespace {

using T = TVIRN_Timer;

// The defaults repeat the field initialisers of the class, so change both together.
[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<T, TVIRN_JsObject>("TVIRN_Timer")
        .Boolean("DoReload", &T::DoReload, &T::SetDoReload, false)
        .Boolean("ShowSecs", &T::ShowSecs, &T::SetShowSecs, true)
        .Integer("Interval", &T::Interval, &T::SetInterval, 590000)
        .Event("OnTimer", &T::OnTimer)
        .String("Caption", &T::Caption, &T::SetCaption, " sec logout.");

}  // namespace

// caption_ is declared before scriptCaption_, so its default text is already there to be escaped.
TVIRN_Timer::TVIRN_Timer(TComponent* AOwner)
    : TVIRN_JsObject(AOwner), scriptCaption_(JsStringEscape(JsStringEscape(caption_))) {}

TVIRN_Timer::~TVIRN_Timer() = default;

void TVIRN_Timer::SetDoReload(bool on) {
    doReload_ = on;
    // Turning a flag off leaves the other as it is, so both can be off: that is the plain periodic
    // event.
    if (on) showSecs_ = false;
}

void TVIRN_Timer::SetShowSecs(bool on) {
    showSecs_ = on;
    if (on) doReload_ = false;
}

void TVIRN_Timer::SetCaption(const std::string& caption) {
    caption_ = caption;
    scriptCaption_ = JsStringEscape(JsStringEscape(caption_));
}

void TVIRN_Timer::DoTimer() {
    if (OnTimer) OnTimer(this);
}

std::string TVIRN_Timer::TimerScript(const std::string& formName, TVIRN_JsCtrl& js) const {
    std::string action;
    if (doReload_) {
        action = "location.reload()";
    } else if (OnTimer) {
        // The action uses double quotes inside because setInterval below wraps it in single ones.
        action = "JsHandleEvent(11,document.forms[\"" + formName + "\"],\"" + Name() + "\",\"\")";
        js.NeedHandleEvent = true;
    }
    if (action.empty()) return action;
    std::string script;
    if (doReload_ || !showSecs_) {
        script.append("setInterval('").append(action).append("',");
        AppendInt(script, interval_);
        return script.append(");\r\r");
    }

    js.NeedCountdown = true;
    const std::string& name = Name();
    script.reserve(2 * name.size() + formName.size() + scriptCaption_.size() + 96);
    // For timer "T1", form "F" and 60000 ms this sets T1_TotalSec to 60, then once a second stores
    // the result of VIRN_CalcOnTimer, called with T1_TotalSec, "F", "T1" and the caption, back in
    // T1_TotalSec. The division drops the remainder, so 1999 ms starts at 1.
    script.append(name).append("_TotalSec = ");
    AppendInt(script, interval_ / 1000);
    script.append(";\r\rsetInterval('").append(name).append("_TotalSec=VIRN_CalcOnTimer(").append(name);
    script.append("_TotalSec,\"").append(formName).append("\",\"").append(name).append("\",\"");
    return script.append(scriptCaption_).append("\")',1000);\r\r");
}

void TVIRN_Timer::RenderHTML(std::string& out) {
    out.clear();
    if (showSecs_) {
        THtmlWriter w(out);
        w.Raw("<DIV ");
        if (!Style().empty()) w.Raw("STYLE=\"").Raw(Style()).Raw("\" ");  // the author's CSS
        w.Raw("ID=\"")
            .Ident(Name())
            .Raw("\">")
            .Int(interval_ / 1000)
            .Raw(caption_)
            .Raw("</DIV>");  // the author's caption
    }
    const TVIRN_Parent* body = HandledBody();
    const bool onTemplate = body && body->AsTemplatePage();
    // Only a template page gets the script library; elsewhere the timer's own block brings the
    // library functions its script calls.
    TVIRN_JsCtrl library;
    const std::string script =
        TimerScript(body ? body->Name() : std::string(), onTemplate ? TVIRN_JsCtrl::Current() : library);
    if (script.empty()) return;
    if (onTemplate)
        TVIRN_JsCtrl::Current().AddScript(script);
    else
        out = ScriptBlock(library.GetScript() + script) + out;
}

void TVIRN_Timer::SetPostedValue(const std::string&) {}
