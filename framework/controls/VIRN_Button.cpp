#include "framework/controls/VIRN_Button.h"

#include <utility>

#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/SharedPool.h"
#include "platform/rtl/SysUtils.h"

namespace {

using T = TVIRN_Button;

[[maybe_unused]] const bool kButtonTypeNames =
    RegisterEnum<TVIRN_ButtonType>("TVIRN_ButtonType", {"btSubmit", "btButton"});

[[maybe_unused]] const auto kRegistration =
    virn_controls::PublishStyle(
        virn_controls::PublishData(
            virn_controls::PublishCommon(TClassRegistrar<T, TVIRN_BaseEventSectionObject>("TVIRN_Button")
                                             .String("Caption", &T::Caption, &T::SetCaption, "")
                                             .Boolean("Default", &T::Default, &T::SetDefault, false)
                                             .Enum("ButtonType", &T::ButtonType, &T::SetButtonType, btSubmit))
                .String("PathInfo", &T::PathInfo, &T::SetPathInfo, ""),
            false))
        .Boolean("CtrlWH", &T::CtrlWH, &T::SetCtrlWH, false)
        .String("ConfirmMsg", &T::ConfirmMsg, &T::SetConfirmMsg, "");

}  // namespace

TVIRN_Button::TVIRN_Button(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {}

TVIRN_Button::~TVIRN_Button() = default;

void TVIRN_Button::SetCaption(const std::string& caption) {
    caption_ = caption;
    SetSizeDirect(8 * static_cast<int>(caption.size()) + 5, 28);
    Changed();
}

const std::string& TVIRN_Button::ConfirmMsg() const {
    static const std::string kNone;
    return confirm_ ? confirm_->message : kNone;
}

void TVIRN_Button::SetConfirmMsg(const std::string& message) {
    // Clearing the question leaves the type alone: a button that became btButton does not go back
    // to btSubmit here.
    if (message.empty()) {
        confirm_.reset();
        return;
    }
    // A new question gets a new TConfirm, which discards the attribute made for the old one;
    // setting the same text again keeps it.
    if (!confirm_ || confirm_->message != message) {
        confirm_ = std::make_unique<TConfirm>();
        confirm_->message = message;
    }
    buttonType_ = btButton;
}

void TVIRN_Button::WriteConfirmAttribute(THtmlWriter& w, const TVIRN_Parent* body) {
    // The escaped call is kept with what it was made of: the question, the body's name and whether
    // the module's code page has double-byte characters (which the escapes step over).
    TConfirm& confirm = *confirm_;
    static const std::string kNoBody;
    const std::string& bodyName = body ? body->Name() : kNoBody;
    const bool doubleByte = IsModuleLeadByte(0x81);
    if (!confirm.attribute || *confirm.bodyName != bodyName || confirm.doubleByte != doubleByte) {
        // A question holding a space, a quote or a line break still makes one attribute and one string.
        std::string attribute;
        THtmlWriter(attribute)
            .Raw(" OnClick=\"BtnClickConfirm(&quot;")
            .ScriptString(confirm.message)
            .Raw("&quot;,&quot;")
            .Quoted(bodyName)
            .Raw("&quot;,this);\" ");
        confirm.attribute = ShareText(std::move(attribute));
        confirm.bodyName = ShareText(bodyName);
        confirm.doubleByte = doubleByte;
    }
    w.Raw(*confirm.attribute);  // escaped when it was made
}

void TVIRN_Button::SetName(const std::string& name) {
    if (FollowsName(caption_)) SetCaption(name);
    TVIRN_BaseEventSectionObject::SetName(name);
}

void TVIRN_Button::WriteShownValue(THtmlWriter& w) const {
    if (const TField* field = Field())
        w.Quoted(field->AsString());
    else
        w.Raw(caption_);  // the author's caption, as written
}

void TVIRN_Button::WriteEvents(THtmlWriter& w) {
    const TVIRN_Parent* body = HandledBody();
    if (confirm_) {
        TVIRN_JsCtrl::Current().NeedConfirm = true;
        WriteConfirmAttribute(w, body);
        AppendPointerKeyAttributes(w.Out());
        return;
    }
    const IVIRN_TemplatePage* page = TemplatePageOf(body);
    const auto* single = std::get_if<std::string>(&std::as_const(*this).AjaxEventData().SendObjNames());
    if (page && single && single->empty() && !page->HasEventHandlerMarker())
        return;  // no event function to call
    AppendEventAttributes(w.Out());
}

void TVIRN_Button::WriteElement(THtmlWriter& w) {
    w.Raw(buttonType_ == btButton ? "<INPUT TYPE=\"BUTTON\"" : "<INPUT TYPE=\"SUBMIT\"")
        .IdentAttr("ID", Name())
        .IdentAttr("NAME", Name())
        .Raw(" VALUE=\"");
    WriteShownValue(w);
    w.Raw('"');
    WriteAttributes(w, {agCommon, agStyle, agEvents, agTitle});
    w.Raw('>');
}

void TVIRN_Button::RenderWML(std::string& out) {
    std::string go;
    if (const TVIRN_Parent* body = HandledBody()) {
        std::string fields;
        // A generated form lists its fields in the go element; a template page writes its own.
        if (!TemplatePageOf(body))
            for (TVIRN_Object* child : body->Children())
                if (child && child->Visible()) {
                    std::string part;
                    child->RenderWMLPostFields(part);
                    fields += part;
                }
        go = "<go href=\"" + ModuleName() + "\" method=\"post\">\r\n" +
             Format("<postfield name=\"%s\" value=\"%d:%s\"/>",
                    {"_VIRN_SESSIONID", SessionID(), body->Name()}) +
             "\r\n" + Format("<postfield name=\"%s\" value=\"%d:%s:\"/>", {"_VIRN_EVENTID", 2, Name()}) +
             "\r\n" + Format("<postfield name=\"%s\" value=\"%d\"/>", {"_VIRN_STAMP", Random(999999)}) +
             "\r\n" + fields + "</go>\r\n";
    }
    out.clear();
    THtmlWriter w(out);
    w.Raw("<do type=\"accept\" label=\"");
    WriteShownValue(w);
    w.Raw('"').IdentAttr("name", Name()).Raw(">\r\n").Raw(go).Raw("</do>");
}

void TVIRN_Button::SetPostedValue(const std::string&) {}
