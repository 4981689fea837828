#include "framework/pages/VIRN_HTML.h"

#include <cstdio>

#include "framework/pages/VIRN_Dispatch.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/pages/VIRN_Variables.h"
#include "framework/request/VIRN_Utils.h"
#include "framework/script/VIRN_JsObjects.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

const char* const kDefaultTemplate[] = {
    "<HTML>",
    "<META NAME=\"Generator\" CONTENT=\"zeqVIRN v. 3.0\">",
    "<HEAD>",
    "<TITLE>ENTER THE TITLE HERE</TITLE>",
    "<BODY>",
    "...ENTER THE HTML HERE...",
    "</BODY>",
    "</HTML>",
};

const auto baseRegistration = TClassRegistrar<TVIRN_Base_HTML, TVIRN_Handled_Body>("TVIRN_Base_HTML");

const auto registration =
    TClassRegistrar<TVIRN_HTML, TVIRN_Base_HTML>("TVIRN_HTML")
        .Boolean("HandleRequests", &TVIRN_HTML::HandleRequests, &TVIRN_HTML::SetHandleRequests, false)
        .Strings("HTML", [](TVIRN_HTML& b) -> TStrings& { return b.HTML(); }, true)
        .Boolean("EnableTemplates", &TVIRN_HTML::EnableTemplates, &TVIRN_HTML::SetEnableTemplates, false)
        .String("EncType", &TVIRN_HTML::EncType, &TVIRN_HTML::SetEncType, "")
        .Reference("DataSource", &TVIRN_HTML::DataSource, &TVIRN_HTML::SetDataSource)
        .String("DataField", &TVIRN_HTML::DataField, &TVIRN_HTML::SetDataField, "")
        .String("Title", &TVIRN_HTML::Title, &TVIRN_HTML::SetTitle, "")
        .Strings("Variables", [](TVIRN_HTML& b) -> TStrings& { return b.Variables(); })
        .Enum("VariableType", &TVIRN_HTML::VariableType, &TVIRN_HTML::SetVariableType, virnVarTypeStandard);

}  // namespace

TVIRN_Base_HTML::TVIRN_Base_HTML(TComponent* AOwner) : TVIRN_Handled_Body(AOwner) {
    SetHandleRequests(false);
    SetUseSessionCookie(false);
    for (const char* line : kDefaultTemplate) html_.Add(line);
}

TVIRN_Base_HTML::~TVIRN_Base_HTML() = default;

void TVIRN_Base_HTML::SetUseJSfile(const std::string& address) {
    if (!address.empty() && !ComponentState().Contains(csLoading) && !TemplateHasHead())
        throw EVIRN_TemplateError("HTML need to have <HEAD>.");
    TVIRN_Handled_Body::SetUseJSfile(address);
}

void TVIRN_Base_HTML::Loaded() {
    TVIRN_Handled_Body::Loaded();
    if (UseJSfile().empty() || TemplateHasHead()) return;
    std::fprintf(stderr, "%s: UseJSfile \"%s\" abandoned: HTML need to have <HEAD>.\n", Name().c_str(),
                 UseJSfile().c_str());
    TVIRN_Handled_Body::SetUseJSfile(std::string());
}

bool TVIRN_Base_HTML::TemplateHasHead() const {
    return FindInUpperCase(html_.Text(), "<HEAD>") != std::string::npos;
}

const std::string& TVIRN_Base_HTML::TemplateText() const {
    if (const TField* field = Field()) {
        templateText_ = field->AsString();
        templateFromField_ = true;
        eventHandlerMarker_ = -1;
    } else if (templateFromField_ || templateChanges_ != html_.ChangeCount()) {
        templateText_ = html_.Text();
        templateChanges_ = html_.ChangeCount();
        templateFromField_ = false;
        eventHandlerMarker_ = -1;
    }
    return templateText_;
}

bool TVIRN_Base_HTML::HasEventHandlerMarker() const {
    const std::string& text = TemplateText();
    if (eventHandlerMarker_ < 0)
        eventHandlerMarker_ = FindInUpperCase(text, "[!--TEMPLATE EVENTHANDLER--!]") != std::string::npos;
    return eventHandlerMarker_ == 1;
}

void TVIRN_Base_HTML::PrepareTemplates(int mode) {
    SetUsesEvents(static_cast<bool>(OnUserCallback));
    for (TVIRN_Object* child : Children()) {
        if (!child) continue;
        const std::string name = "TEMPLATE " + child->Name();
        if (!child->Visible()) {
            SetVariable(name, std::string());
            continue;
        }
        if (const auto* events = dynamic_cast<const IVIRN_EventControl*>(child); events && events->HasServerEvents())
            SetUsesEvents(true);
        std::string html;
        if (mode == 1)
            child->RenderHTML(html);
        else
            child->RenderWML(html);
        SetVariable(name, html);
    }

    std::string script;
    if (NetworkStatistics()) script = NetworkTimingScript();
    if (UsesEvents()) script += HandleEventScript() + "\r\n";
    SetVariable("TEMPLATE EVENTHANDLER", ScriptBlock(script));
    PrepareAdminTemplates();
}

void TVIRN_Base_HTML::RenderHTML(std::string& out) {
    DoShow();
    SetUsesEvents(static_cast<bool>(OnUserCallback));
    if (EnableTemplates()) PrepareTemplates(1);
    std::string page = Substitute(TemplateText(), Variables(), VariableType());
    TVIRN_JsCtrl::Current().FinishPage(page, UseJSfile());
    out = std::move(page);
}

void TVIRN_Base_HTML::RenderWML(std::string& out) {
    DoShow();
    if (EnableTemplates()) PrepareTemplates(2);
    std::string page;
    RenderHTML(page);
    out = Substitute(page, Variables(), VariableType());
}
