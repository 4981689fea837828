#include "framework/script/VIRN_JsObjects.h"

#include <algorithm>
#include <cstring>

#include "framework/pages/VIRN_Dispatch.h"
#include "framework/pages/VIRN_Objects.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Menus.h"

namespace {

const char* const kScriptOpen = "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n";
const char* const kScriptClose = "//-->\r\n</script>\r\n";

// Replaces the first occurrence of upperTag, letters compared without regard to case.
void ReplaceFirstNoCase(std::string& page, const std::string& upperTag, const std::string& with) {
    const std::size_t at = FindInUpperCase(page, upperTag);
    if (at != std::string::npos) page.replace(at, upperTag.size(), with);
}

}  // namespace

std::string ScriptBlock(const std::string& script) { return kScriptOpen + script + kScriptClose; }

TVIRN_JsCtrl& TVIRN_JsCtrl::Current() {
    thread_local TVIRN_JsCtrl collector;
    return collector;
}

void TVIRN_JsCtrl::Clear() { *this = TVIRN_JsCtrl(); }

void TVIRN_JsCtrl::AddAlert(const std::string& message) {
    AlertScript += "alert(\"" + JsStringEscape(message) + "\");\r\r";
}

void TVIRN_JsCtrl::AddHint(const std::string& name, const std::string& hintText, const std::string& marker) {
    HintItems += "\r  \"";
    HintItems += JsStringEscape(name);
    HintItems += "\":wrap(\"";
    HintItems += JsStringEscape(hintText);
    HintItems += marker == "?" ? "\",true)," : "\"),";
}

std::string TVIRN_JsCtrl::GetScript() const {
    std::string s;
    if (HasHints())
        s += "var HINTS_ITEMS = {" + HintItems.substr(0, HintItems.size() - 1) +
             "\r};\r\rvar myHint=new THints(HINTS_CFG,HINTS_ITEMS);\r\r";
    if (!MenuName.empty()) s += "_dynarch_menu_url = \"hmenu/\";\rDynarchMenu.setup(\"" + MenuName + "\");\r\r";
    if (NeedHandleEvent)
        s += "function JsHandleEvent(ev,ParentForm,TriggerControl,data){\r"
             "  if (ParentForm._VIRN_EVENTID.value != \"\")\r"
             "    ParentForm._VIRN_EVENTID.value = ParentForm._VIRN_EVENTID.value+\";\";\r"
             "  ParentForm._VIRN_EVENTID.value = ParentForm._VIRN_EVENTID.value+ev+\":\"+TriggerControl+\":\"+data;\r"
             "  ParentForm.submit();\r"
             "  ParentForm._VIRN_EVENTID.value=\"\";\r"
             "};\r\r";
    if (NeedFocusColor)
        s += "function VIRN_GotFocusColor(as_Name, as_Color){\r"
             "  document.getElementById(as_Name).style.backgroundColor = as_Color;\r"
             "}\r\r"
             "function VIRN_LostFocusColor(as_Name, as_Color){\r"
             "  document.getElementById(as_Name).style.backgroundColor = as_Color;\r"
             "}\r\r";
    if (NeedCalendar)
        s += "function SetupCalendar(as_Name){\r"
             "    Calendar.setup({\r"
             "        inputField     :    as_Name,     // id of the input field\r"
             "        ifFormat       :    \"%Y/%m/%d\",      // format of the input field\r"
             "        button         :    as_Name + \"_calendar\",  // trigger for the calendar (button ID)\r"
             "        align          :    \"Tl\",           // alignment (defaults to \"Bl\")\r"
             "        singleClick    :    true\r"
             "    });\r"
             "}\r\r";
    if (NeedGridCheckBox)
        s += "function DBGridCheckBoxChange(at_DBGrid, at_CheckBox, as_KeyValue){\r"
             "  if (at_CheckBox.checked)\r"
             "    at_DBGrid.value = at_DBGrid.value + \",\" + as_KeyValue;\r"
             "  else\r"
             "    at_DBGrid.value = at_DBGrid.value.replace(\",\" + as_KeyValue, \"\");\r"
             "}\r\r";
    if (NeedConfirm)
        s += "function BtnClickConfirm(as_ConfirmMsg, as_FormName, at_Btn){\r"
             "  if (confirm(as_ConfirmMsg) == true)\r"
             "    HandleEvent(2,document.forms[as_FormName],at_Btn,\"\");\r"
             "}\r\r";
    if (NeedCountdown)
        s += "function VIRN_CalcOnTimer(ai_TotalSec, as_FormName, as_Name, as_Caption){\r"
             "  ai_TotalSec = ai_TotalSec - 1;\r"
             "  if (ai_TotalSec <= 0)\r"
             "    JsHandleEvent(11,document.forms[as_FormName],as_Name,\"\");\r"
             "  else\r"
             "    gf_SetValue(as_Name, ai_TotalSec + as_Caption);\r"
             "  return ai_TotalSec;\r"
             "}\r\r";
    return s + ControlScripts + AlertScript;
}

void TVIRN_JsCtrl::FinishPage(std::string& page, const std::string& scriptFile) {
    std::string head = "<HEAD>\r";
    if (!scriptFile.empty()) head += "<script type=\"text/javascript\" src=\"" + scriptFile + "\"></script>\r";
    if (NeedCalendar)
        head +=
            "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"calendar/skins/aqua/theme.css\">\r"
            "<script type=\"text/javascript\" src=\"calendar/calendar.js\"></script>\r"
            "<script type=\"text/javascript\" src=\"calendar/lang/calendar-big5.js\"></script>\r"
            "<script type=\"text/javascript\" src=\"calendar/calendar-setup.js\"></script>\r";
    if (HasHints()) head += "<script type=\"text/javascript\" src=\"hint/hints.js\"></script>\r";

    std::string bodyTag = "<BODY";
    const std::size_t bodyAt = FindInUpperCase(page, "<BODY");
    if (!MenuName.empty()) {
        head +=
            "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"hmenu/skin-modern.css\">\r"
            "<script type=\"text/javascript\" src=\"hmenu/hmenu.js\"></script>\r"
            "<script type=\"text/javascript\" src=\"hmenu/PieNG.js\"></script>\r";
        std::string pageTag;
        if (bodyAt != std::string::npos) {
            const std::size_t close = page.find('>', bodyAt);
            pageTag = LowerCase(page.substr(bodyAt, close == std::string::npos ? std::string::npos : close + 1 - bodyAt));
        }
        if (pageTag.find("topmargin") == std::string::npos) bodyTag += " topmargin=\"0\"";
        if (pageTag.find("leftmargin") == std::string::npos) bodyTag += " leftmargin=\"0\"";
    }
    if (NeedTabStyle) head += "<link rel=\"stylesheet\" type=\"text/css\" href=\"TabCtrl/style.css\"/>";
    const std::string script = GetScript();

    // The edits are made one after another on the front of the page, up to the end of the last of
    // the tags they look for, and the rest of the page moves once. Each finds there what it would
    // find in the whole page: no edit removes a tag a later one looks for, and no tag can reach
    // across an edge of an inserted text, since the head begins with "<HEAD>" and ends with ">" or
    // CR and the BODY tag begins with "<BODY" and ends with "Y" or a quote.
    std::size_t front = 0;
    const auto reach = [&front](std::size_t at, std::size_t size) {
        if (at != std::string::npos) front = std::max(front, at + size);
    };
    reach(FindInUpperCase(page, "<HEAD>"), 6);
    reach(bodyAt, 5);
    if (!script.empty()) reach(page.find(kScriptClose), std::strlen(kScriptClose));
    std::string edited = page.substr(0, front);
    ReplaceFirstNoCase(edited, "<HEAD>", head);
    ReplaceFirstNoCase(edited, "<BODY", bodyTag);
    if (!script.empty()) {
        const std::size_t block = edited.find(kScriptClose);
        if (block != std::string::npos)
            edited.insert(block, script);
        else
            edited = ScriptBlock(script) + edited;
    }
    page.replace(0, front, edited);
    page += ScriptBlock(GetStartupScript());
    Clear();
}

void DispatchClientEvent(TVIRN_Parent* body, int eventNumber, const std::string& triggerName,
                         const std::string& data) {
    TVIRN_Object* trigger = body->FindByName(triggerName);
    if (!trigger) RaiseMissingEventTarget(eventNumber, triggerName);
    switch (eventNumber) {
        case 11:
            if (auto* timer = dynamic_cast<IVIRN_TimerControl*>(trigger)) timer->DoTimer();
            break;
        case 12:
            if (auto* grid = dynamic_cast<IVIRN_GridControl*>(trigger)) {
                const int column = StrToInt(data);
                if (grid->TitleSort()) grid->SortByColumnIndex(column);
                grid->DoTitleClick(column);
            }
            break;
        case 13:
            if (auto* grid = dynamic_cast<IVIRN_GridControl*>(trigger)) {
                // column index "," row key; the key may hold commas of its own.
                const std::size_t comma = data.find(',');
                const std::string key = comma == std::string::npos ? std::string() : data.substr(comma + 1);
                grid->DoCellClick(StrToInt(data.substr(0, comma)), key);
            }
            break;
        case 14:
            // The item is a component of the page module, named in the data.
            if (dynamic_cast<IVIRN_MenuControl*>(trigger) && trigger->Owner())
                if (auto* item = dynamic_cast<TMenuItem*>(trigger->Owner()->FindComponent(data))) item->Click();
            break;
        default:
            break;
    }
}
