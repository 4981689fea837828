#include "framework/pages/VIRN_Body.h"

#include <algorithm>

#include "framework/pages/VIRN_Session.h"
#include "framework/pages/VIRN_StyleSheet.h"
#include "framework/request/VIRN_HtmlWriter.h"

namespace {

// Javascripts: the script list by name, an empty string for an empty entry.
void ReadJavascripts(TVIRN_Body& body, const TDescValue& value, TReadContext&) {
    if (value.Kind != TDescValue::dvList)
        throw EPropertyError("Javascripts of " + body.Name() + " must be a list");
    std::vector<std::string> names;
    for (const TDescValue& item : value.Items) {
        if (item.Kind != TDescValue::dvString && item.Kind != TDescValue::dvIdent)
            throw EPropertyError("Javascripts of " + body.Name() + " must list names");
        names.push_back(item.Text);
    }
    body.SetJavascriptNames(names);
}

// Works from the resolved list, not from the waiting names. An empty slot is written as an empty
// string, so a script A followed by an empty slot gives "A", "" and keeps its positions when read
// back.
std::optional<TDescValue> WriteJavascripts(const TVIRN_Body& body) {
    if (body.Javascripts().empty()) return std::nullopt;
    std::vector<TDescValue> items;
    for (const std::string& name : body.JavascriptNames()) items.push_back(TDescValue::OfString(name));
    return TDescValue::OfList(std::move(items));
}

const auto registration =
    TClassRegistrar<TVIRN_Body, TVIRN_Parent>("TVIRN_Body")
        .Event("OnCreate", &TVIRN_Body::OnCreate)
        .Event("OnShow", &TVIRN_Body::OnShow)
        .Event("OnSubmit", &TVIRN_Body::OnSubmit)
        .Boolean("UseSessionCookie", &TVIRN_Body::UseSessionCookie, &TVIRN_Body::SetUseSessionCookie, false)
        .Object("JS_OnUserLoad", [](auto& b) -> decltype(auto) { return b.JS_OnUserLoad(); })
        .Object("JS_OnUserUnload", [](auto& b) -> decltype(auto) { return b.JS_OnUserUnload(); })
        .Object("JS_OnUserEvent", [](auto& b) -> decltype(auto) { return b.JS_OnUserEvent(); })
        .Object("JS_OnUserSubmit", [](auto& b) -> decltype(auto) { return b.JS_OnUserSubmit(); })
        .Object("JS_OnUserEventSubmit", [](auto& b) -> decltype(auto) { return b.JS_OnUserEventSubmit(); })
        .Extra("Javascripts", ReadJavascripts, WriteJavascripts);

}  // namespace

TVIRN_Body::TVIRN_Body(TComponent* AOwner) : TVIRN_Parent(AOwner) {}

TVIRN_Body::~TVIRN_Body() = default;

void TVIRN_Body::SetStyleDefinition(TVIRN_StyleDefinition* definition) {
    SetReference(styleDefinition_, definition);
}

// A null result can mean an empty list or an empty first slot.
TVIRN_Base_Javascript* TVIRN_Body::Javascript() const {
    return javascripts_.empty() ? nullptr : javascripts_.front();
}

// With A, B in the list, setting C gives C, A, B; setting none then gives null, A, B. Setting a
// script that is already listed adds a second entry, which is then rendered twice.
void TVIRN_Body::SetJavascript(TVIRN_Base_Javascript* script) {
    if (script) {
        script->FreeNotification(this);
        javascripts_.insert(javascripts_.begin(), script);
    } else if (!javascripts_.empty()) {
        javascripts_.front() = nullptr;
    }
}

// Replaces the waiting names and leaves the live pointers alone. With no names waiting, Loaded
// keeps the pointer list as it is.
void TVIRN_Body::SetJavascriptNames(const std::vector<std::string>& names) {
    javascriptNames_ = names;
}

std::vector<std::string> TVIRN_Body::JavascriptNames() const {
    std::vector<std::string> names;
    names.reserve(javascripts_.size());
    for (const TVIRN_Base_Javascript* script : javascripts_)
        names.push_back(script ? script->Name() : std::string());
    return names;
}

std::string TVIRN_Body::ScriptsHTML(TVIRN_JS_Placement placement) {
    std::string out;
    for (TVIRN_Base_Javascript* script : javascripts_) {
        if (!script || script->Placement() != placement) continue;
        std::string html;
        script->RenderHTML(html);
        out += html + "\r\n";
    }
    return out;
}

void TVIRN_Body::HandleRequest(TVIRN_CustomRequest* request) {
    if (OnSubmit) OnSubmit(this, request);
}

void TVIRN_Body::PrepareTemplates(int) {}

void TVIRN_Body::DoShow() {
    if (OnShow) OnShow(this);
}

void TVIRN_Body::BodyStyleAttributes(std::string& out) {
    out.clear();
    THtmlWriter w(out);
    if (!Style().empty()) w.RawAttr("STYLE", Style());  // the author's CSS
    if (!StyleID().empty()) w.Attr("ID", StyleID());
    if (!StyleClass().empty()) w.Attr("CLASS", StyleClass());
}

// Module "shop.dll", session 42 and body "Orders" give shop.dll?_VIRN_SESSIONID=42:Orders.
void TVIRN_Body::ActionURL(std::string& out) {
    out.clear();
    const TVIRN_Session* session = Session();
    if (!session) return;
    out = ModuleName() + "?_VIRN_SESSIONID=" + std::to_string(session->SessionID()) + ":" + Name();
}

void TVIRN_Body::Show() {
    ShowAs(ClassName());
}

void TVIRN_Body::ShowAs(const std::string& className) {
    TVIRN_Session* session = Session();
    if (!session) throw Exception(className + " \"" + Name() + "\" does not have a VIRN_Session!");
    session->SetNextBody(this);
}

void TVIRN_Body::SetVariable(const std::string& name, const std::string& value) {
    variables_.SetValue(name, value);
}

void TVIRN_Body::SetPostedValue(const std::string&) {}

void TVIRN_Body::Loaded() {
    TVIRN_Parent::Loaded();
    if (!javascriptNames_.empty()) {
        javascripts_.clear();
        for (const std::string& name : javascriptNames_) {
            auto* script = name.empty() || !Owner()
                               ? nullptr
                               : dynamic_cast<TVIRN_Base_Javascript*>(Owner()->FindComponent(name));
            if (script) script->FreeNotification(this);
            javascripts_.push_back(script);
        }
        javascriptNames_.clear();
    }
    if (OnCreate) OnCreate(this);
}

void TVIRN_Body::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Parent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    if (AComponent == styleDefinition_) styleDefinition_ = nullptr;
    // Every occurrence goes, so no entry is left pointing at the freed component; one at the front
    // only becomes empty, so Javascript stays the first slot.
    if (!javascripts_.empty() && javascripts_.front() == AComponent) javascripts_.front() = nullptr;
    std::erase_if(javascripts_,
                  [AComponent](const TVIRN_Base_Javascript* s) { return s && s == AComponent; });
}

bool TVIRN_Body::HeldSession(IVIRN_SessionContext*& session) const {
    session = session_;
    return true;
}
