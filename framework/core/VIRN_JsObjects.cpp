#include "framework/core/VIRN_JsObjects.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_Objects.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Menus.h"

namespace {

constexpr std::string_view kScriptOpen = "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n";
constexpr std::string_view kScriptClose = "//-->\r\n</script>\r\n";
constexpr std::size_t kScriptBlockSize = kScriptOpen.size() + kScriptClose.size();

void AppendScriptBlock(std::string& out, std::string_view script) {
    out.append(kScriptOpen).append(script).append(kScriptClose);
}

// The block around script written at at, which has room for it.
void WriteScriptBlock(char* at, std::string_view script) {
    for (const std::string_view part : {kScriptOpen, script, kScriptClose}) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
}

}  // namespace

std::string ScriptBlock(const std::string& script) {
    std::string block;
    block.reserve(kScriptBlockSize + script.size());
    AppendScriptBlock(block, script);
    return block;
}

TVIRN_JsCtrl& TVIRN_JsCtrl::Current() {
    thread_local TVIRN_JsCtrl collector;
    return collector;
}

void TVIRN_JsCtrl::Clear() {
    *this = TVIRN_JsCtrl();
}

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

namespace {

// A support function of the library text and the flag that asks for it, in the text's order.
struct TSupportFunction {
    bool TVIRN_JsCtrl::*flag;
    std::string_view text;
};

const TSupportFunction kSupportFunctions[] = {
    {&TVIRN_JsCtrl::NeedHandleEvent,
     "function JsHandleEvent(ev,ParentForm,TriggerControl,data){\r"
     "  if (ParentForm._VIRN_EVENTID.value != \"\")\r"
     "    ParentForm._VIRN_EVENTID.value = ParentForm._VIRN_EVENTID.value+\";\";\r"
     "  ParentForm._VIRN_EVENTID.value = ParentForm._VIRN_EVENTID.value+ev+\":\"+TriggerControl+\":\"+data;\r"
     "  ParentForm.submit();\r"
     "  ParentForm._VIRN_EVENTID.value=\"\";\r"
     "};\r\r"},
    {&TVIRN_JsCtrl::NeedFocusColor,
     "function VIRN_GotFocusColor(as_Name, as_Color){\r"
     "  document.getElementById(as_Name).style.backgroundColor = as_Color;\r"
     "}\r\r"
     "function VIRN_LostFocusColor(as_Name, as_Color){\r"
     "  document.getElementById(as_Name).style.backgroundColor = as_Color;\r"
     "}\r\r"},
    {&TVIRN_JsCtrl::NeedCalendar,
     "function SetupCalendar(as_Name){\r"
     "    Calendar.setup({\r"
     "        inputField     :    as_Name,     // id of the input field\r"
     "        ifFormat       :    \"%Y/%m/%d\",      // format of the input field\r"
     "        button         :    as_Name + \"_calendar\",  // trigger for the calendar (button ID)\r"
     "        align          :    \"Tl\",           // alignment (defaults to \"Bl\")\r"
     "        singleClick    :    true\r"
     "    });\r"
     "}\r\r"},
    // The hidden field lists the checked rows' keys, each after a comma; unchecking removes the
    // whole item, not the first text that merely begins like it ("1" inside ",12").
    {&TVIRN_JsCtrl::NeedGridCheckBox,
     "function DBGridCheckBoxChange(at_DBGrid, at_CheckBox, as_KeyValue){\r"
     "  if (at_CheckBox.checked)\r"
     "    at_DBGrid.value = at_DBGrid.value + \",\" + as_KeyValue;\r"
     "  else {\r"
     "    var ls_List = at_DBGrid.value + \",\";\r"
     "    var li_At = ls_List.indexOf(\",\" + as_KeyValue + \",\");\r"
     "    if (li_At >= 0)\r"
     "      at_DBGrid.value = ls_List.substring(0, li_At) +\r"
     "        ls_List.substring(li_At + as_KeyValue.length + 1, ls_List.length - 1);\r"
     "  }\r"
     "}\r\r"},
    {&TVIRN_JsCtrl::NeedConfirm,
     "function BtnClickConfirm(as_ConfirmMsg, as_FormName, at_Btn){\r"
     "  if (confirm(as_ConfirmMsg) == true)\r"
     "    HandleEvent(2,document.forms[as_FormName],at_Btn,\"\");\r"
     "}\r\r"},
    // The countdown posts once at zero and is then spent (null): the page keeps ticking while a
    // slow answer is on its way, and a second post would run the timer's event again.
    {&TVIRN_JsCtrl::NeedCountdown,
     "function VIRN_CalcOnTimer(ai_TotalSec, as_FormName, as_Name, as_Caption){\r"
     "  if (ai_TotalSec == null)\r"
     "    return null;\r"
     "  ai_TotalSec = ai_TotalSec - 1;\r"
     "  if (ai_TotalSec > 0) {\r"
     "    gf_SetValue(as_Name, ai_TotalSec + as_Caption);\r"
     "    return ai_TotalSec;\r"
     "  }\r"
     "  JsHandleEvent(11,document.forms[as_FormName],as_Name,\"\");\r"
     "  return null;\r"
     "}\r\r"},
};

constexpr std::string_view kHintsOpen = "var HINTS_ITEMS = {";
constexpr std::string_view kHintsClose = "\r};\r\rvar myHint=new THints(HINTS_CFG,HINTS_ITEMS);\r\r";
constexpr std::string_view kMenuOpen = "_dynarch_menu_url = \"hmenu/\";\rDynarchMenu.setup(\"";
constexpr std::string_view kMenuClose = "\");\r\r";

// The head's text without the script file's address, with all files flagged, takes less.
constexpr std::size_t kHeadRoom = 1024;

// The first script close in text at or after from, npos when none. Its first byte is common in a
// page ("/" of every end tag), so the look goes by a search that skips ahead, not from one "/" to
// the next.
std::size_t FindScriptClose(std::string_view text, std::size_t from) {
    if (from >= text.size()) return std::string_view::npos;
    const void* at = memmem(text.data() + from, text.size() - from, kScriptClose.data(), kScriptClose.size());
    return at ? static_cast<const char*>(at) - text.data() : std::string_view::npos;
}

}  // namespace

std::string TVIRN_JsCtrl::GetScript() const {
    // Written once into a buffer of its final size, not joined from temporaries.
    const std::string_view hints =
        HasHints() ? std::string_view(HintItems).substr(0, HintItems.size() - 1) : std::string_view();
    std::size_t size = ControlScripts.size() + AlertScript.size();
    if (HasHints()) size += kHintsOpen.size() + hints.size() + kHintsClose.size();
    if (!MenuName.empty()) size += kMenuOpen.size() + MenuName.size() + kMenuClose.size();
    for (const TSupportFunction& function : kSupportFunctions)
        if (this->*function.flag) size += function.text.size();
    std::string s;
    s.reserve(size);
    if (HasHints()) s.append(kHintsOpen).append(hints).append(kHintsClose);
    if (!MenuName.empty()) s.append(kMenuOpen).append(MenuName).append(kMenuClose);
    for (const TSupportFunction& function : kSupportFunctions)
        if (this->*function.flag) s.append(function.text);
    s.append(ControlScripts).append(AlertScript);
    return s;
}

void TVIRN_JsCtrl::FinishPage(std::string& page, const std::string& scriptFile) {
    std::string head;
    head.reserve(kHeadRoom + scriptFile.size());
    head = "<HEAD>\r";
    if (!scriptFile.empty())
        head.append("<script type=\"text/javascript\" src=\"").append(scriptFile).append("\"></script>\r");
    if (NeedCalendar)
        head +=
            "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" "
            "href=\"calendar/skins/aqua/theme.css\">\r"
            "<script type=\"text/javascript\" src=\"calendar/calendar.js\"></script>\r"
            "<script type=\"text/javascript\" src=\"calendar/lang/calendar-big5.js\"></script>\r"
            "<script type=\"text/javascript\" src=\"calendar/calendar-setup.js\"></script>\r";
    if (HasHints()) head += "<script type=\"text/javascript\" src=\"hint/hints.js\"></script>\r";

    const std::string_view text(page);
    std::string bodyTag = "<BODY";
    const std::size_t bodyAt = FindInUpperCase(text, "<BODY");
    if (!MenuName.empty()) {
        head +=
            "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"hmenu/skin-modern.css\">\r"
            "<script type=\"text/javascript\" src=\"hmenu/hmenu.js\"></script>\r"
            "<script type=\"text/javascript\" src=\"hmenu/PieNG.js\"></script>\r";
        std::string pageTag;
        if (bodyAt != std::string::npos) {
            const std::size_t close = text.find('>', bodyAt);
            pageTag = LowerCase(
                text.substr(bodyAt, close == std::string::npos ? std::string::npos : close + 1 - bodyAt));
        }
        if (pageTag.find("topmargin") == std::string::npos) bodyTag += " topmargin=\"0\"";
        if (pageTag.find("leftmargin") == std::string::npos) bodyTag += " leftmargin=\"0\"";
    }
    if (NeedTabStyle) head += "<link rel=\"stylesheet\" type=\"text/css\" href=\"TabCtrl/style.css\"/>";
    const std::string script = GetScript();

    // The page is what three edits made one after another give: the first "<HEAD>" becomes the
    // head, then the first "<BODY" becomes the BODY tag, then the library text goes in front of
    // the first script close, or in a block of its own in front of the page. Since the head is in
    // the page when the later edits look, they may land in it (its script file is the author's
    // text). No edit removes a tag a later one looks for, and no tag can reach across an edge of an
    // inserted text: the head begins with "<HEAD>" and ends with ">" or CR, the BODY tag begins
    // with "<BODY" and ends with "Y" or a quote, and every tag is matched from its first byte
    // without regard to the bytes before it. So each edit is found by one look into the page or
    // the head, and the page is then written once, into a buffer of its final size.
    struct TEdit {
        std::size_t at;  // in the page; npos: the edit is not made in the page
        std::size_t removes;
        std::string_view with;
    };
    const std::size_t headAt = FindInUpperCase(text, "<HEAD>");
    std::size_t bodyEdit = bodyAt;
    if (headAt != std::string::npos && (bodyAt == std::string::npos || bodyAt > headAt)) {
        // The head comes before the page's BODY tag, if any: a "<BODY" in it is the first.
        if (const std::size_t inHead = FindInUpperCase(head, "<BODY"); inHead != std::string::npos) {
            head.replace(inHead, 5, bodyTag);
            bodyEdit = std::string::npos;
        }
    }
    std::size_t scriptEdit = std::string::npos;
    bool ownBlock = false;  // no script close anywhere: the library text gets a block of its own
    if (!script.empty()) {
        // The page before the head, the head, the page after the head: the look ends at the first.
        scriptEdit = FindScriptClose(text.substr(0, headAt), 0);
        bool placed = scriptEdit != std::string::npos;
        if (!placed && headAt != std::string::npos) {
            if (const std::size_t inHead = FindScriptClose(head, 0); inHead != std::string::npos) {
                head.insert(inHead, script);
                placed = true;
            } else {
                scriptEdit = FindScriptClose(text, headAt + 6);
                placed = scriptEdit != std::string::npos;
            }
        }
        ownBlock = !placed;
    }

    TEdit edits[] = {{headAt, 6, head}, {bodyEdit, 5, bodyTag}, {scriptEdit, 0, script}};
    std::sort(std::begin(edits), std::end(edits), [](const TEdit& a, const TEdit& b) { return a.at < b.at; });
    std::size_t size = text.size() + kScriptBlockSize + StartupScript.size();
    if (ownBlock) size += kScriptBlockSize + script.size();
    for (const TEdit& edit : edits)
        if (edit.at != std::string::npos) size += edit.with.size() - edit.removes;
    if (page.capacity() >= size) {
        // In the page's own room (a template body leaves it), written from the back: what stands
        // before the first edit stays where it is and each later part moves once.
        std::size_t from = page.size();
        page.resize(size);
        char* const d = page.data();
        std::size_t to = size - kScriptBlockSize - StartupScript.size();
        WriteScriptBlock(d + to, StartupScript);
        for (auto edit = std::rbegin(edits); edit != std::rend(edits); ++edit) {
            if (edit->at == std::string::npos) continue;
            const std::size_t rest = from - (edit->at + edit->removes);
            to -= rest;
            std::memmove(d + to, d + edit->at + edit->removes, rest);
            to -= edit->with.size();
            std::memcpy(d + to, edit->with.data(), edit->with.size());
            from = edit->at;
        }
        if (ownBlock) {
            std::memmove(d + to - from, d, from);
            WriteScriptBlock(d, script);
        }
    } else {
        // Each part copied once, in order, into a buffer of the final size.
        std::string finished;
        finished.reserve(size);
        if (ownBlock) AppendScriptBlock(finished, script);
        std::size_t from = 0;
        for (const TEdit& edit : edits) {
            if (edit.at == std::string::npos) break;
            finished.append(text, from, edit.at - from).append(edit.with);
            from = edit.at + edit.removes;
        }
        finished.append(text, from);
        AppendScriptBlock(finished, StartupScript);
        page = std::move(finished);
    }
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
                if (auto* item = dynamic_cast<TMenuItem*>(trigger->Owner()->FindComponent(data)))
                    item->Click();
            break;
        default:
            break;
    }
}
