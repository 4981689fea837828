#include "framework/controls/VIRN_Ajax.h"

#include "framework/controls/VIRN_SectionObject.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

[[maybe_unused]] const bool kEventKindNames = RegisterEnum<TEventKind>("TEventKind", {"ekClick", "ekChange"});

[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TAjaxEventData>("TAjaxEventData")
        .Enum("EventKind", &TAjaxEventData::EventKind, &TAjaxEventData::SetEventKind, ekClick)
        .String("RecvObjName", &TAjaxEventData::RecvObjName, &TAjaxEventData::SetRecvObjName, "")
        .Variant("SendObjNames", &TAjaxEventData::SendObjNames, &TAjaxEventData::SetSendObjNames,
                 TStringVariant(std::string()))
        .String("SendKeyValue", &TAjaxEventData::SendKeyValue, &TAjaxEventData::SetSendKeyValue, "");

// text without the first occurrence of suffix, found without regard to case; unchanged without one.
std::string RemoveFirstNoCase(const std::string& text, const std::string& suffix) {
    const std::size_t at = UpperCase(text).find(UpperCase(suffix));
    if (at == std::string::npos) return text;
    return text.substr(0, at) + text.substr(at + suffix.size());
}

}  // namespace

std::vector<std::string> TAjaxEventData::SendNames() const {
    if (const auto* one = std::get_if<std::string>(&sendObjNames_))
        return one->empty() ? std::vector<std::string>() : std::vector<std::string>{*one};
    return std::get<std::vector<std::string>>(sendObjNames_);
}

void TAjaxEventData::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TAjaxEventData*>(&source);
    if (!other) return TPersistent::Assign(source);
    eventKind_ = other->eventKind_;
    recvObjName_ = other->recvObjName_;
    sendObjNames_ = other->sendObjNames_;
    sendKeyValue_ = other->sendKeyValue_;
}

std::string BuildAjaxScript(TVIRN_BaseEventSectionObject& control) {
    std::string text;
    if (control.OnAjaxStdEvent) {
        const TAjaxEventData& data = std::as_const(control).AjaxEventData();
        const bool onChange = data.EventKind() == ekChange;
        const std::string fn = control.Name() + (onChange ? "_Change()" : "_Click()");
        // A control without a change script (a button) hooks nothing for ekChange: the function is
        // written alone, for the author's own script to call.
        if (!onChange)
            control.JS_OnUserClick().SetScript(fn);
        else if (control.HasChangeEvent())
            control.JS_OnUserChange().SetScript(fn);

        // Names, key and receiver are texts inside script strings.
        std::string sendPart;
        for (const std::string& name : data.SendNames()) {
            const std::string quoted = JsStringEscape(name);
            sendPart += " + \"&" + quoted + "=\" + encodeURIComponent(gf_GetValue(\"" + quoted + "\"))";
        }
        const std::string keyPart = data.SendKeyValue().empty()
                                        ? std::string()
                                        : " + \"&" + JsStringEscape(data.SendKeyValue()) + "\"";
        const TVIRN_Object* body = control.HandledBody();
        if (!body) body = control.Parent();
        text = "function " + fn + "{\r  ajaxSend(\"?_VIRN_AjaxEvent=" + fn +
               "&_VIRN_SESSIONID=" + IntToStr(control.SessionID()) + ":" +
               (body ? body->Name() : std::string()) + "\"" + keyPart + sendPart + ", \"" +
               JsStringEscape(data.RecvObjName()) + "\");\r}\r\r";
    }
    if (!control.AjaxJavaScript().empty()) text += control.AjaxJavaScript() + "\r";
    if (text.empty()) return text;
    if (TemplatePageOf(control.HandledBody())) {
        TVIRN_JsCtrl::Current().AddScript(text);
        return std::string();
    }
    return ScriptBlock(text);
}

bool HandleAjaxRequest(IVIRN_SessionContext* session, TVIRN_CustomRequest* request,
                       TVIRN_CustomResponse* response) {
    const std::string event = request->Fields.Values("_VIRN_AjaxEvent");
    if (event.empty()) return false;

    const std::string name = event.find("_Click()") != std::string::npos
                                 ? RemoveFirstNoCase(event, "_Click()")
                                 : RemoveFirstNoCase(event, "_Change()");
    // The reply is text for a script, never a page: a browser that opens the address directly
    // must not read markup into it.
    response->ContentType = "text/plain; charset=utf-8";
    TVIRN_Parent* body = session ? session->CurrentPage() : nullptr;
    TVIRN_Object* component = body ? body->FindByName(name) : nullptr;
    if (!component) {
        response->Body.SetText(name + " not found.");
        return true;
    }
    auto* control = dynamic_cast<TVIRN_BaseEventSectionObject*>(component);
    if (!control) {
        response->Body.SetText(name + " is not TVIRN_BaseEventSectionObject.");
        return true;
    }
    // Line by line, so a value holding a line break stays one field.
    TStrings& fields = request->Fields;
    for (int i = 0; i < fields.Count(); ++i) fields.Put(i, ToModuleCodePage(fields[i]));
    if (control->OnAjaxStdEvent) control->OnAjaxStdEvent(control, request, response);
    TStrings& reply = response->Body;
    for (int i = 0; i < reply.Count(); ++i) reply.Put(i, FromModuleCodePage(reply[i]));
    return true;
}
