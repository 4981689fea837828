#include "framework/pages/VIRN_HandledBody.h"

#include <algorithm>
#include <iterator>

#include "framework/controls/VIRN_JSFunction.h"
#include "framework/core/VIRN_Assert.h"
#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// The published properties that template bodies and generated forms share; each publishes
// HandleRequests itself, since their initial values differ.
const auto registration =
    TClassRegistrar<TVIRN_Handled_Body, TVIRN_Body>("TVIRN_Handled_Body")
        .Boolean("CheckOutOfOrder", &TVIRN_Handled_Body::CheckOutOfOrder,
                 &TVIRN_Handled_Body::SetCheckOutOfOrder, false)
        .Event("OnOutOfOrder", &TVIRN_Handled_Body::OnOutOfOrder)
        .Event("OnSubmitForm", &TVIRN_Handled_Body::OnSubmitForm)
        .Event("OnUserCallback", &TVIRN_Handled_Body::OnUserCallback)
        .Event("OnProcessParameter", &TVIRN_Handled_Body::OnProcessParameter)
        .String("UseJSfile", &TVIRN_Handled_Body::UseJSfile, &TVIRN_Handled_Body::SetUseJSfile, "");

// A posted field line split at its first "=": a line without one is all name.
void SplitField(const std::string& line, std::string& name, std::string& value) {
    // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". Without
    // one, find returns npos and substr(0, npos) takes the whole line.
    const std::size_t eq = line.find('=');
    name = line.substr(0, eq);
    value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool AllDigits(const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TVIRN_Handled_Body::TVIRN_Handled_Body(TComponent* AOwner) : TVIRN_Body(AOwner) {}

TVIRN_Handled_Body::~TVIRN_Handled_Body() = default;

void TVIRN_Handled_Body::HandleRequest(TVIRN_CustomRequest* request) {
    if (!HandleRequests()) {
        if (OnSubmit) OnSubmit(this, request);
        return;
    }
    bool doProcessEvents = true;
    bool doSetProperties = false;
    // Stored before any handler runs, so each of them can already ask OutOfOrder for this post.
    outOfOrder_ = CheckOutOfOrder() && IsOutOfOrderPost(request);
    if (outOfOrder_) {
        doProcessEvents = false;
        if (OnOutOfOrder) OnOutOfOrder(this, request, doSetProperties, doProcessEvents);
    }
    if (OnSubmit) OnSubmit(this, request);
    // An in-order post is always applied here unless the body is reloaded; doSetProperties counts
    // only when the post is out of order. Without an OnOutOfOrder handler a late post therefore
    // still has its values applied, and only its events are held back.
    if (!Reload() && (!outOfOrder_ || !doSetProperties)) ApplyPostedValues(request);
    // The handler receives the decision made so far and has the last word on it: it can also
    // switch on the events of an out-of-order post. It is called for a reloaded body too.
    if (OnSubmitForm) OnSubmitForm(this, request, doProcessEvents);
    // Reload is asked again because OnSubmitForm has run since the last test.
    if (!Reload() && doProcessEvents) ProcessEvents(request);
}

bool TVIRN_Handled_Body::IsOutOfOrderPost(TVIRN_CustomRequest* request) const {
    std::string count = Trim(request->Fields.Values("_VIRN_FORMSUBMITCOUNT"));
    if (count.empty() || !AllDigits(count)) return false;
    // Leading zeros go, so that the length test below counts only significant digits. The min
    // keeps one digit when all are zeros: "007" becomes "7" and "000" becomes "0".
    count.erase(0, std::min(count.find_first_not_of('0'), count.size() - 1));
    // More digits than any int has: far ahead of SubmitCount, so in order.
    if (count.size() > 10) return false;
    // Ten digits can exceed the range of an int, so the count is read as a long long. With
    // SubmitCount 5, a posted 3 is out of order, while 5 itself is in order.
    return std::stoll(count) < SubmitCount();
}

void TVIRN_Handled_Body::ApplyPostedValues(TVIRN_CustomRequest* request) {
    // A browser posts only what is on (see the header); the kept roles spare most components a cast.
    ForEachChild([](TVIRN_Object* c, bool&) {
        // The roles are bits. A child with no role, or with prTable alone, has nothing to reset,
        // and the children of an invisible parent keep their state.
        const unsigned roles = c->PostRoles();
        if (!(roles & ~prTable) || (c->Parent() && !c->Parent()->Visible())) return;
        // Done before the visibility test below, so a hidden or disabled radio button in a visible
        // parent is switched off as well. The group's posted value then switches on the chosen
        // one.
        if (roles & prRadioButton) dynamic_cast<IVIRN_RadioButton*>(c)->SetChecked(false);
        const auto* section = dynamic_cast<const IVIRN_SectionControl*>(c);
        // A browser sends nothing for a hidden or disabled control, so its absence from the post
        // says nothing about its state. Clearing its check box here would lose a mark the user
        // could not have changed.
        if (!c->Visible() || (section && section->Disabled())) return;
        if (roles & prCheckBox) dynamic_cast<IVIRN_CheckBox*>(c)->SetChecked(false);
        if (roles & prSelection) dynamic_cast<IVIRN_SelectionControl*>(c)->SaveSelection();
    });

    const TStrings& fields = request->Fields;
    for (int i = 0; i < fields.Count(); ++i) {
        std::string name, value;
        SplitField(fields[i], name, value);
        bool processed = false;
        // The handler gets name and value by reference, so everything below, including the tests
        // for framework fields, works on what it left there.
        if (OnProcessParameter) OnProcessParameter(this, name, value, processed);
        if (processed) continue;

        // The timings have to be taken before the test further down, which passes over every name
        // that starts with "_VIRN_".
        if (name == "_VIRN_CLIENTLOADTIMESTAMP")
            SetClientLoadTimestamp(StrToFloat(value));
        else if (name == "_VIRN_CLIENTSUBMITTIMESTAMP")
            SetClientSubmitTimestamp(StrToFloat(value));
        else if (name == "_VIRN_CLIENTPROCESSTIME")
            SetClientProcessTime(StrToFloat(value));
        const std::string upper = UpperCase(name);
        // Image coordinates are events, framework fields are not values, and an empty line (a
        // doubled or trailing "&") is no field at all.
        if (name.empty() || upper.find(".X") != std::string::npos || upper.find(".Y") != std::string::npos ||
            StartsWith(name, "_VIRN_"))
            continue;

        // A radio button posts its group as the name and itself as the value: "Size=Large"
        // switches on the button Large if its group is Size. The group comparison keeps text typed
        // into an edit field from switching on a button that happens to have that name.
        auto* radio = dynamic_cast<IVIRN_RadioButton*>(FindByName(value));
        if (radio && radio->GroupName() == name) {
            radio->SetChecked(true);
            continue;
        }
        TVIRN_Object* target = FindByName(name);
        // A field named after a table carries no value; ScanPostedFields reads it as a click on
        // one of the table's cells.
        if (target && (target->PostRoles() & prTable)) continue;
        if (!target) VIRN_AssertFail("No property named: " + name);
        target->SetPostedValue(PostedValueUnescape(value));
    }
}

void TVIRN_Handled_Body::ProcessEvents(TVIRN_CustomRequest* request) {
    const TStrings& fields = request->Fields;

    bool imageClicked = false;
    std::string imageName;
    int x = -1, y = -1;
    for (int i = 0; i < fields.Count(); ++i) {
        std::string name, value;
        SplitField(fields[i], name, value);
        const std::string upper = UpperCase(name);
        const std::size_t dotX = upper.find(".X");
        if (dotX != std::string::npos) {
            imageClicked = true;
            imageName = name.substr(0, dotX);
            x = StrToInt(value);
        }
        if (upper.find(".Y") != std::string::npos) y = StrToInt(value);
    }
    if (imageClicked) {
        if (auto* image = dynamic_cast<IVIRN_ImageControl*>(FindByName(imageName))) image->ImageClick(x, y);
        return;
    }

    bool handled = false;
    bool emptyTrigger = false;
    const std::string events = fields.Values("_VIRN_EVENTID");
    if (!events.empty()) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t semicolon = events.find(';', from);
            ProcessEventEntry(events.substr(from, semicolon - from), handled, emptyTrigger);
            if (semicolon == std::string::npos) break;
            from = semicolon + 1;
        }
    } else {
        handled = ScanPostedFields(request);
    }

    if (!handled && !emptyTrigger)
        if (auto* button = dynamic_cast<IVIRN_EventControl*>(FindDefaultButton()))
            button->DoUserEvent(ueClick);
}

void TVIRN_Handled_Body::ProcessEventEntry(const std::string& entry, bool& handled, bool& emptyTrigger) {
    int code = 0;
    std::string trigger, data;
    const std::size_t first = entry.find(':');
    // Only the first two colons separate, so data may contain more: "90:Ctl:a:b" gives code 90,
    // trigger "Ctl" and data "a:b". With a single colon the rest is data and the trigger is empty;
    // without a colon the code stays 0.
    if (first != std::string::npos) {
        code = StrToInt(entry.substr(0, first));
        const std::size_t second = entry.find(':', first + 1);
        if (second == std::string::npos) {
            data = entry.substr(first + 1);
        } else {
            trigger = entry.substr(first + 1, second - first - 1);
            data = entry.substr(second + 1);
        }
    }

    switch (code) {
        case ueChange:
        case ueClick:
        case ueGotFocus:
        case ueLostFocus: {
            if (trigger.empty()) emptyTrigger = true;
            // A radio group posts under the group's element; the button is named in the data.
            const std::string name = StartsWith(trigger, "_VIRN_RADIO") ? data : trigger;
            TVIRN_Object* control = FindByName(name);
            if (!control) RaiseMissingEventTarget(code, name);
            if (auto* events = dynamic_cast<IVIRN_EventControl*>(control))
                events->DoUserEvent(static_cast<TVIRN_UserEvent>(code));
            // A control that was found counts as handled even if it does not implement
            // IVIRN_EventControl and so received no event.
            handled = true;
            break;
        }
        case 90:
            if (OnUserCallback) OnUserCallback(this, data);
            break;
        case 99:
            if (ShowAutoload(data)) handled = true;
            break;
        default:
            DispatchClientEvent(this, code, trigger, data);
    }
}

bool TVIRN_Handled_Body::ShowAutoload(const std::string& data) {
    // The data is the component's name, optionally followed by a colon and a flag: "Auto1:1" shows
    // the target of Auto1 with CloseOpener on. A missing flag, or one other than exactly "1",
    // turns it off.
    const std::size_t colon = data.find(':');
    const std::string flag = colon == std::string::npos ? std::string() : data.substr(colon + 1);
    TVIRN_Object* component = FindByName(data.substr(0, colon));
    if (!component) return false;
    // An unknown name gives false, but a component of the wrong kind raises an exception.
    auto* autoload = dynamic_cast<IVIRN_Autoload*>(component);
    if (!autoload) throw EInvalidCast("Invalid class typecast");
    // A frameset takes precedence over a form. With neither assigned nothing is shown, yet the
    // entry still counts as handled.
    TVIRN_Body* target = autoload->Frameset() ? autoload->Frameset() : autoload->Form();
    if (target) {
        target->SetSession(Session());
        target->SetCloseOpener(flag == "1");
        target->Show();
    }
    return true;
}

// Relies on the browser posting, among the buttons, only the one that was clicked: the first field
// that names a clickable control or a table is taken as the click and ends the scan. Names of
// other controls are passed over.
bool TVIRN_Handled_Body::ScanPostedFields(TVIRN_CustomRequest* request) {
    const TStrings& fields = request->Fields;
    bool handled = false;
    for (int i = 0; i < fields.Count(); ++i) {
        std::string name, value;
        SplitField(fields[i], name, value);
        if (name == "_VIRN_SESSIONID" || name == "_VIRN_STAMP") continue;
        // A frame post counts as handled, which keeps the default button from firing, but the scan
        // goes on because a real click may still follow.
        if (name == "_VIRN_FRAME") {
            handled = true;
            continue;
        }
        // In "_VIRN_Orders__ROW_3" the marker is found at 12, so the table name is the 6
        // characters from 6, "Orders", and the row is the text from 18, "3". The test row > 6
        // keeps row - 6 from wrapping around when the prefix is absent.
        const std::size_t row = UpperCase(name).find("__ROW_");
        if (row != std::string::npos) {
            // "_VIRN_" + table name + "__ROW_" + row: a row button of a table.
            const std::string tableName = row > 6 ? name.substr(6, row - 6) : std::string();
            if (auto* table = dynamic_cast<IVIRN_TableControl*>(FindByName(tableName))) {
                table->DoUserClickRow(StrToInt(name.substr(row + 6)));
                return true;
            }
            continue;
        }
        TVIRN_Object* control = FindByName(name);
        if (dynamic_cast<IVIRN_FieldClickControl*>(control)) {
            if (auto* events = dynamic_cast<IVIRN_EventControl*>(control)) events->DoUserEvent(ueClick);
            return true;
        }
        if (auto* table = dynamic_cast<IVIRN_TableControl*>(control)) {
            // A cell link posts "_VIRN_DATA" = column:row.
            const std::string cell = fields.Values("_VIRN_DATA");
            // The field gives the column first, while DoUserClickCell takes the row first: "2:5"
            // calls DoUserClickCell(5, 2). Without a colon both stay -1.
            const std::size_t colon = cell.find(':');
            int column = -1, cellRow = -1;
            if (colon != std::string::npos) {
                column = StrToInt(cell.substr(0, colon));
                cellRow = StrToInt(cell.substr(colon + 1));
            }
            table->DoUserClickCell(cellRow, column);
            return true;
        }
    }
    return handled;
}

void TVIRN_KnownLines::Set(TStrings& list, int slot, std::string_view name, std::string_view value) {
    // A different list, or a change made by anyone else since the last set, may have moved lines,
    // so every slot is forgotten. For the session's list this happens whenever another body has
    // written to it.
    if (list_ != &list || changes_ != list.ChangeCount()) {
        std::fill(lines_.begin(), lines_.end(), -1);
        list_ = &list;
    }
    // The line is made in a buffer of the thread's, which keeps its room from one set to the next
    // and is not read again once the list has taken its copy.
    thread_local std::string line;
    line.assign(name).append("=").append(value);
    int& at = lines_[static_cast<std::size_t>(slot)];
    // A remembered position is used only if the line there still begins with the name and its "=";
    // otherwise the list is searched by name. This also covers a slot that is given another name.
    if (at < 0 || at >= list.Count() || list[at].compare(0, name.size() + 1, line, 0, name.size() + 1))
        at = list.IndexOfName(name);
    // The set itself should raise the count by exactly one. Any other difference means the list
    // was changed further during the call, and clearing list_ makes the next set start with empty
    // slots.
    const unsigned long long before = list.ChangeCount();
    if (at < 0)
        at = list.Add(line);
    else
        list.Put(at, line);
    // A notification that changed the list again may have moved the lines.
    if (list.ChangeCount() != before + 1) list_ = nullptr;
    changes_ = list.ChangeCount();
}

namespace {

// FormatDateTime("mmddyyyyhhnnss", now). The text changes once a second, so the last one is kept,
// per thread, since the bodies of several sessions render at once.
const std::string& ServerTimestamp(TDateTime now) {
    struct TStamp {
        bool made = false;
        int parts[6] = {};  // year, month, day, hour, minute, second
        std::string text;
    };
    thread_local TStamp last;
    int parts[6], ms;
    DecodeDate(now, parts[0], parts[1], parts[2]);
    DecodeTime(now, parts[3], parts[4], parts[5], ms);
    // Milliseconds are left out of the comparison, so renderings within the same second reuse the
    // text. The made flag forces the formatting on a thread's first call.
    if (!last.made || !std::equal(std::begin(parts), std::end(parts), std::begin(last.parts))) {
        std::copy(std::begin(parts), std::end(parts), std::begin(last.parts));
        last.text = FormatDateTime("mmddyyyyhhnnss", now);
        last.made = true;
    }
    // The reference is to the thread's own text and holds until the next call on the same thread;
    // the caller copies it at once.
    return last.text;
}

}  // namespace

void TVIRN_Handled_Body::PrepareAdminTemplates() {
    std::string admin;
    admin.reserve(256 + Name().size());
    admin.append("<input type=\"hidden\" name=\"_VIRN_SESSIONID\" value=\"")
        .append(IntToStr(SessionID()))
        .append(":")
        .append(Name())
        .append(
            "\">\r\n"
            "<input type=\"hidden\" name=\"_VIRN_EVENTID\" value=\"\">\r\n"
            "<input type=\"hidden\" name=\"_VIRN_SERVERTIMESTAMP\" value=\"")
        .append(ServerTimestamp(Now()))
        .append("\">\r\n");
    bodyLines_.Set(Variables(), kFormAdminLine, "TEMPLATE VIRNFORMADM", admin);

    TVIRN_Session* session = Session();
    if (!session) return;
    const IVIRN_SiteContext* manager = session->Site();
    // Each of these is set on every rendering, where TVIRN_Session::SetVariable would put it.
    TStrings& variables = session->Variables();
    int k = 0;
    auto set = [&](std::string_view name, std::string_view value) {
        sessionLines_.Set(variables, k++, name, value);
    };
    set("TEMPLATE SESSIONID", IntToStr(session->SessionID()));
    // The user name comes from the browser (the Basic login or the server's remote user).
    set("TEMPLATE USERNAME", HtmlEscape(session->UserName()));
    set("TEMPLATE INFO", session->Info());
    set("TEMPLATE HITCOUNT", IntToStr(session->HitCount()));
    set("TEMPLATE VERSION", TVIRN_Session::VersionText);
    set("TEMPLATE SITENAME", manager ? manager->SiteName() : std::string());
    set("TEMPLATE SITEID", manager ? IntToStr(manager->SiteID()) : std::string());
    set("TEMPLATE WEBADMIN", manager ? manager->WebAdministrator() : std::string());
    set("TEMPLATE MODULENAME", manager ? manager->ModuleFile() : std::string());
    set("TEMPLATE BODYNAME", Name());
}

std::string TVIRN_Handled_Body::HandleEventScript() const {
    std::string s = "function HandleEvent(ev,ParentForm,TriggerControl,data)\r\n{\r\n";
    if (!JS_OnUserEvent().Script().empty()) s += JS_OnUserEvent().Script() + "\r\n";
    if (!JS_OnUserEventSubmit().Script().empty())
        s += "  if (!" + HookCall(JS_OnUserEventSubmit()) + ") return;\r\n";
    s += " if(ParentForm._VIRN_EVENTID.value != \"\")\r\n"
         "   ParentForm._VIRN_EVENTID.value = ParentForm._VIRN_EVENTID.value+\";\";\r\n"
         " ParentForm._VIRN_EVENTID.value = "
         "ParentForm._VIRN_EVENTID.value+ev+\":\"+TriggerControl.name+\":\"+data;\r\n";
    if (NetworkStatistics()) s += "  TimeNetworkSubmit(ParentForm);\r\n";
    s += " ParentForm.submit();\r\n"
         " ParentForm._VIRN_EVENTID.value=\"\";\r\n"
         "};\r\n";
    return s;
}

std::string TVIRN_Handled_Body::NetworkTimingScript() {
    // The previous submit time is read before it is overwritten, since the process time is the
    // load time minus that value: a submit at 1000 and a load at 1800 give 800 milliseconds. An
    // old value of -1 leaves the process time untouched.
    return "function TimeNetworkSubmit(form) {\r\n"
           " var Old=form._VIRN_CLIENTSUBMITTIMESTAMP.value;\r\n"
           " var Now=new Date();\r\n"
           " form._VIRN_CLIENTSUBMITTIMESTAMP.value=Now.getTime();\r\n"
           " if (Old != -1) form._VIRN_CLIENTPROCESSTIME.value=form._VIRN_CLIENTLOADTIMESTAMP.value-Old;\r\n"
           " return true\r\n"
           "};\r\n"
           "\r\n"
           "function TimeNetworkLoad(form) {\r\n"
           " var Now=new Date();\r\n"
           " form._VIRN_CLIENTLOADTIMESTAMP.value=Now.getTime();\r\n"
           "};\r\n";
}

bool TVIRN_Handled_Body::NetworkStatistics() const {
    const TVIRN_Session* session = Session();
    return session && session->Site() && session->Site()->NetworkStatistics();
}
