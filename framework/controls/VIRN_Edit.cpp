#include "framework/controls/VIRN_Edit.h"

#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"

namespace {

using virn_controls::PublishChange;
using virn_controls::PublishCommon;
using virn_controls::PublishData;
using virn_controls::PublishStyle;

[[maybe_unused]] const bool kWrapNames =
    RegisterEnum<TVIRN_TextAreaWrap>("TVIRN_TextAreaWrap", {"taOff", "taOut", "taInOut"});

[[maybe_unused]] const auto kLinesRegistration =
    PublishChange(TClassRegistrar<TVIRN_LinesObject, TVIRN_BaseEventSectionObject>("TVIRN_LinesObject")
                      .Strings("Lines", [](TVIRN_LinesObject& c) -> TStrings& { return c.Lines(); }));

using TMemo = TVIRN_Memo;
[[maybe_unused]] const auto kMemoRegistration =
    PublishStyle(PublishData(PublishCommon(TClassRegistrar<TMemo, TVIRN_LinesObject>("TVIRN_Memo")
                                               .Integer("Cols", &TMemo::Cols, &TMemo::SetCols)
                                               .Integer("Rows", &TMemo::Rows, &TMemo::SetRows))
                                 .Enum("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap, taOff),
                             true));

using TEdit = TVIRN_Edit;
[[maybe_unused]] const auto kEditRegistration =
    PublishStyle(PublishData(PublishChange(PublishCommon(
                                 TClassRegistrar<TEdit, TVIRN_BaseEventSectionObject>("TVIRN_Edit")
                                     .String("Text", &TEdit::Text, &TEdit::SetText, "")
                                     .Boolean("IsPassword", &TEdit::IsPassword, &TEdit::SetIsPassword, false)
                                     .Integer("Size", &TEdit::Size, &TEdit::SetSize)
                                     .Integer("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength, 0)
                                     .Boolean("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly, false)
                                     .String("Format", &TEdit::Format, &TEdit::SetFormat, "")
                                     .Boolean("EmptyOK", &TEdit::EmptyOK, &TEdit::SetEmptyOK, true))),
                             true))
        .Color("FocusColor", &TEdit::FocusColor, &TEdit::SetFocusColor, 14613215)
        .Boolean("CalendarImg", &TEdit::CalendarImg, &TEdit::SetCalendarImg, false);

}  // namespace

// --- TVIRN_LinesObject -----------------------------------------------------------------------------

TVIRN_LinesObject::TVIRN_LinesObject(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {
    // The hook captures this and calls the virtual LinesChanged, so a derived class learns of
    // changes without a hook of its own. Replacing OnChange on the lines would cut that off.
    lines_.OnChange = [this](TStrings&) { LinesChanged(); };
}

TVIRN_LinesObject::~TVIRN_LinesObject() {
    // The derived parts are already gone here; without the hook, nothing that happens to the lines
    // during destruction can call back into this object.
    lines_.OnChange = nullptr;
}

void TVIRN_LinesObject::SetName(const std::string& name) {
    if (lines_.Count() == 0 ? FollowsName(std::string())
                            : lines_.Count() == 1 && lines_[0] == Name() && FollowsName(lines_[0])) {
        TStringList renamed;
        renamed.Add(name);
        lines_.Assign(renamed);
    }
    TVIRN_BaseEventSectionObject::SetName(name);
}

// --- TVIRN_Memo ------------------------------------------------------------------------------------

TVIRN_Memo::TVIRN_Memo(TComponent* AOwner) : TVIRN_LinesObject(AOwner) {
    // The default 20 columns and 5 rows give 160 x 90.
    SetSizeDirect(8 * cols_, 18 * rows_);
}

TVIRN_Memo::~TVIRN_Memo() = default;

void TVIRN_Memo::SetCols(int cols) {
    cols_ = cols;
    // Only the width follows the columns, the current height is passed back unchanged: 40 columns
    // give a width of 320.
    SetSizeDirect(8 * cols, Height());
    Changed();
}

void TVIRN_Memo::SetRows(int rows) {
    rows_ = rows;
    SetSizeDirect(Width(), 18 * rows);
    Changed();
}

void TVIRN_Memo::WriteElement(THtmlWriter& w) {
    static const char* const kWrap[] = {"OFF", "VIRTUAL", "PHYSICAL"};
    w.Raw("<TEXTAREA")
        .UnquotedIdentAttr("NAME", Name())
        .Raw(" ROWS=\"")
        .Int(rows_)
        .Raw("\" COLS=\"")
        .Int(cols_)
        .Raw('"');
    WriteAttributes(w, {agStyle, agCommon, agEvents});
    w.Raw(" WRAP=").Raw(kWrap[wordWrap_]);
    WriteAttributes(w, {agTitle});
    w.Raw(">\r\n");
    if (const TField* field = Field()) {
        w.Text(field->AsString());
    } else {
        for (int i = 0; i < Lines().Count(); ++i) w.Text(Lines()[i]).Raw("\r\n");
    }
    w.Raw("</TEXTAREA>");
}

void TVIRN_Memo::RenderWML(std::string& out) {
    std::string text;
    if (const TField* field = Field())
        text = field->AsString();
    else
        for (int i = 0; i < Lines().Count(); ++i) text += Lines()[i] + "\r\n";
    out = "<input type=\"text\" id=\"" + Name() + "\" name=\"" + Name() + "\" value=\"" + HtmlEscape(text) +
          "\" size=\"20\"";
    if (!Trim(Title()).empty()) out += " title=\"" + Title() + "\"";
    out += " emptyok=\"true\"/>";
}

void TVIRN_Memo::RenderWMLPostFields(std::string& out) {
    out = WMLPostField(Name());
}

void TVIRN_Memo::SetPostedValue(const std::string& value) {
    // Setting the lines runs LinesChanged before the field is written. The field gets the posted
    // text as it came, not the lines joined again.
    Lines().SetText(value);
    if (TField* field = WritableField()) field->SetAsString(value);
}

// --- TVIRN_Edit ------------------------------------------------------------------------------------

TVIRN_Edit::TVIRN_Edit(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {
    // The default size of 10 gives 88 x 24.
    SetSizeDirect(8 * size_ + 8, 24);
}

TVIRN_Edit::~TVIRN_Edit() = default;

void TVIRN_Edit::SetText(const std::string& text) {
    // Has to run before text_ is overwritten. There is no comparison, so assigning the same text
    // twice makes OldText equal to Text.
    oldText_.Set(text_);
    text_ = text;
}

void TVIRN_Edit::SetSize(int size) {
    size_ = size;
    SetSizeDirect(8 * size + 8, 24);
    Changed();
}

void TVIRN_Edit::SetCalendarImg(bool on) {
    // The check is skipped while loading and when no template page is found. It throws before the
    // assignment below, which keeps the old value in place.
    if (on && !ComponentState().Contains(csLoading))
        if (const auto* page = TemplatePageOf(HandledBody());
            page && UpperCase(page->TemplateText()).find("<HEAD>") == std::string::npos)
            throw EVIRN_TemplateError("HTML need to have <HEAD>.");
    calendarImg_ = on;
}

void TVIRN_Edit::SetName(const std::string& name) {
    if (FollowsName(text_)) SetText(name);
    TVIRN_BaseEventSectionObject::SetName(name);
}

void TVIRN_Edit::WriteShownText(THtmlWriter& w) const {
    if (const TField* field = Field())
        w.Quoted(field->AsString());
    else
        w.Quoted(text_);
}

void TVIRN_Edit::SetFocusHooks() {
    // With clNone neither hook is set here and NeedFocusColor is not raised by this edit.
    if (focusColor_ == clNone) return;
    std::string color;  // short enough to need no allocation
    AppendColorToHtml(color, focusColor_, "\"");
    SetHookScript(JS_OnUserGotFocus(), {"VIRN_GotFocusColor(\"", Name(), "\",", color, ")"});
    SetHookScript(JS_OnUserLostFocus(), {"VIRN_LostFocusColor(\"", Name(), "\",\"\")"});
    TVIRN_JsCtrl::Current().NeedFocusColor = true;
}

void TVIRN_Edit::WriteCalendar(THtmlWriter& w) {
    if (!calendarImg_) return;
    TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    js.AddStartupScript("SetupCalendar(\"");
    js.AddStartupScript(Name());
    js.AddStartupScript("\");\r\r");
    js.NeedCalendar = true;
    w.Raw("<a href=\"#\"><img id=\"")
        .Ident(Name())
        .Raw(
            "_calendar\" src=\"calendar/cal.gif\" border=\"0\" alt=\"Click Here to Pick up the "
            "calendar.\"></a>\r");
}

void TVIRN_Edit::WriteElement(THtmlWriter& w) {
    w.Raw(isPassword_ ? "<INPUT TYPE=\"PASSWORD\"" : "<INPUT TYPE=\"TEXT\"")
        .IdentAttr("ID", Name())
        .IdentAttr("NAME", Name());
    WriteAttributes(w, {agStyle});
    w.Raw(" VALUE=\"");
    WriteShownText(w);
    w.Raw("\" SIZE=\"").Int(size_).Raw('"');
    WriteAttributes(w, {agTitle});
    if (readOnly_ && !Disabled()) {
        // Only a browser known to honour READONLY gets it; others get a disabled input.
        const IVIRN_SessionContext* session = SessionContext();
        const TVIRN_CustomRequest* request = session ? session->Request() : nullptr;
        const bool readOnlyKnown = request && request->BrowserKind == 1 && request->BrowserVersion >= 4;
        w.Flag(readOnlyKnown ? "READONLY" : "DISABLED");
    }
    // The focus hooks come before the event attributes that write them.
    SetFocusHooks();
    WriteAttributes(w, {agCommon, agEvents});
    if (maxLength_ > 0) w.IntAttr("MAXLENGTH", maxLength_);
    w.Raw('>');
    WriteCalendar(w);
}

void TVIRN_Edit::RenderWML(std::string& out) {
    out.clear();
    THtmlWriter w(out);
    w.Raw(isPassword_ ? "<input type=\"password\" " : "<input type=\"text\" ")
        .Raw("name=\"")
        .Ident(Name())
        .Raw("\" value=\"");
    WriteShownText(w);
    w.Raw("\" size=\"").Int(size_).Raw('"');
    if (!Trim(Title()).empty()) w.Attr("title", Title());
    if (maxLength_ > 0) w.Raw(" maxlength=\"").Int(maxLength_).Raw('"');
    if (emptyOK_) w.Raw(" emptyok=\"true\"");
    if (!Trim(Format()).empty()) w.Attr("format", Format());
    w.Raw("/>");
}

void TVIRN_Edit::RenderWMLPostFields(std::string& out) {
    // A read-only edit empties out, so its value is not among the posted fields.
    out = readOnly_ ? std::string() : WMLPostField(Name());
}

void TVIRN_Edit::SetPostedValue(const std::string& value) {
    // SetText also moves the text shown before the post into OldText.
    SetText(value);
    if (TField* field = WritableField()) field->SetAsString(value);
}
