/*
 * Turns the author's script lines into page output. RenderHTML passes the joined lines through
 * ExpandMacros and wraps the result in a script block, while RenderWML leaves the macros alone.
 * ExpandMacros finds the markers and hands the text between them to ExpandMacro, which works out
 * the values afresh at every render; no expansion is kept.
 */
#include "framework/script/VIRN_Javascript.h"

#include "framework/core/VIRN_JsObjects.h"
#include "framework/core/VIRN_PageParts.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

const std::string kMacroStart = "[!--";
const std::string kMacroEnd = "--!]";

// The constant exists for its initializer, which registers the names during static initialization;
// they stand in the order of the enum's values.
[[maybe_unused]] const bool kPlacementNames =
    RegisterEnum<TVIRN_JS_Placement>("TVIRN_JS_Placement", {"jsFirst", "jsLast"});

[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TVIRN_Base_Javascript, TVIRN_Object>("TVIRN_Base_Javascript")
        .Reference("Setup", &TVIRN_Base_Javascript::Setup, &TVIRN_Base_Javascript::SetSetup)
        .Enum("Placement", &TVIRN_Base_Javascript::Placement, &TVIRN_Base_Javascript::SetPlacement, jsFirst)
        .Strings("Lines", [](TVIRN_Base_Javascript& s) -> TStrings& { return s.Lines(); });

}  // namespace

TVIRN_Base_Javascript::TVIRN_Base_Javascript(TComponent* AOwner) : TVIRN_Object(AOwner) {}

TVIRN_Base_Javascript::~TVIRN_Base_Javascript() = default;

void TVIRN_Base_Javascript::SetSetup(TComponent* setup) {
    SetReference(setup_, setup);
}

void TVIRN_Base_Javascript::RenderHTML(std::string& out) {
    out = ScriptBlock(ExpandMacros(lines_.Text()));
}

// A start marker without its end raises nothing here, as the text is not scanned.
void TVIRN_Base_Javascript::RenderWML(std::string& out) {
    out = lines_.Text();
}

void TVIRN_Base_Javascript::SetPostedValue(const std::string&) {}

std::string TVIRN_Base_Javascript::ExpandMacros(const std::string& text) const {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = text.find(kMacroStart, from);
        // The search runs over text, not out, so an expansion is not scanned again and an unknown
        // macro put back as written cannot loop forever.
        if (start == std::string::npos) break;
        const std::size_t end = text.find(kMacroEnd, start + kMacroStart.size());
        if (end == std::string::npos) throw Exception("Macro endmarker not found " + text.substr(start, 30));
        out.append(text, from, start - from);
        out += ExpandMacro(text.substr(start + kMacroStart.size(), end - start - kMacroStart.size()));
        // For "a[!--STAMP--!]b", start is 1, end is 10 and the macro is the 5 characters from 5;
        // the scan goes on at 14, the "b".
        from = end + kMacroEnd.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string TVIRN_Base_Javascript::ExpandMacro(const std::string& macro) const {
    std::string name = macro;
    TStringList args;
    if (const std::size_t open = macro.find('('); open != std::string::npos) {
        name = macro.substr(0, open);
        // The first ")" ends the arguments, so none can contain one; without it they run to the
        // end of the macro.
        const std::size_t close = macro.find(')', open + 1);
        args.SetCommaText(
            macro.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    }
    // Names match in any case; macro itself keeps its spelling for the fallback at the end.
    name = UpperCase(name);

    if (name == "SESSIONID") return IntToStr(SessionID());
    if (name == "DLLNAME" || name == "MODULENAME") return ModuleFileName();
    if (name == "SCRIPTNAME") return ModuleName();
    if (name == "IMAGEPATH") {
        const auto* setup = dynamic_cast<const IVIRN_ImagePath*>(setup_);
        if (!setup) return std::string();
        std::string path = setup->ImagePath();
        // "img" becomes "img/" and an empty path "/", whereas a missing setup gives empty text.
        if (path.empty() || path.back() != '/') path += "/";
        return path;
    }
    if (name == "FRAMESRC") {
        if (args.Count() < 2) throw Exception("Syntax: [!--FRAMESRC(Framename,Formname)--!]");
        return SeparatorEscape(ModuleName() + "?_VIRN_SESSIONID=" + Format("%d:%s", {SessionID(), args[1]}) +
                               "&_VIRN_FRAME=" + args[0] + "&_VIRN_RELOAD=Yes");
    }
    if (name == "STAMP") return "_VIRN_STAMP=" + FloatToStr(Now());
    if (name == "CALLBACK") return "HandleEvent(90,this.form,this,'" + args.CommaText() + "')";
    return kMacroStart + macro + kMacroEnd;
}

void TVIRN_Base_Javascript::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == setup_) setup_ = nullptr;
}

// The result is true even while session is null, before SetSession.
bool TVIRN_Base_Javascript::HeldSession(IVIRN_SessionContext*& session) const {
    session = session_;
    return true;
}
