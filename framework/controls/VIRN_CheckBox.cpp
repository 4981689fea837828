#include "framework/controls/VIRN_CheckBox.h"

#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"

namespace {

using virn_controls::PublishChange;
using virn_controls::PublishCommon;
using virn_controls::PublishData;
using virn_controls::PublishStyle;

using TRadio = TVIRN_RadioButton;
[[maybe_unused]] const auto kRadioRegistration = PublishStyle(
    PublishChange(PublishCommon(TClassRegistrar<TRadio, TVIRN_BaseEventSectionObject>("TVIRN_RadioButton")
                                    .String("Caption", &TRadio::Caption, &TRadio::SetCaption, "")
                                    .Boolean("Checked", &TRadio::Checked, &TRadio::SetChecked, false)
                                    .String("GroupName", &TRadio::GroupName, &TRadio::SetGroupName, ""))));

using TCheck = TVIRN_CheckBox;
[[maybe_unused]] const auto kCheckRegistration =
    PublishStyle(PublishData(PublishChange(PublishCommon(
                                 TClassRegistrar<TCheck, TVIRN_BaseEventSectionObject>("TVIRN_CheckBox")
                                     .String("Caption", &TCheck::Caption, &TCheck::SetCaption, "")
                                     .Boolean("Checked", &TCheck::Checked, &TCheck::SetChecked, false))),
                             true))
        .String("DataValueChecked", &TCheck::DataValueChecked, &TCheck::SetDataValueChecked, "Y")
        .String("DataValueUnchecked", &TCheck::DataValueUnchecked, &TCheck::SetDataValueUnchecked, "N");

}  // namespace

// --- TVIRN_RadioButton -----------------------------------------------------------------------------

TVIRN_RadioButton::TVIRN_RadioButton(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {}

TVIRN_RadioButton::~TVIRN_RadioButton() = default;

void TVIRN_RadioButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    SetSizeDirect(8 * static_cast<int>(caption.size()) + 15, 22);
    Changed();
}

void TVIRN_RadioButton::SetChecked(bool checked) {
    // Unchecking, loading and having no parent all skip the group and change only this button's
    // own flag.
    if (checked && !ComponentState().Contains(csLoading) && Parent())
        Parent()->ForEachChild([this](TVIRN_Object* c, bool&) {
            auto* other = dynamic_cast<TVIRN_RadioButton*>(c);
            if (other && other->groupName_ == groupName_) other->checked_ = false;
        });
    // Set after the loop, because this button matches its own group name and would be cleared too
    // if the loop reached it.
    checked_ = checked;
}

void TVIRN_RadioButton::SetName(const std::string& name) {
    if (FollowsName(caption_)) SetCaption(name);
    if (groupName_.empty() || groupName_ == Name()) groupName_ = name;
    TVIRN_BaseEventSectionObject::SetName(name);
}

void TVIRN_RadioButton::WriteElement(THtmlWriter& w) {
    w.Raw("<INPUT TYPE=\"RADIO\"")
        .IdentAttr("ID", Name())
        .Attr("NAME", groupName_)
        .IdentAttr("VALUE", Name())
        .Raw(' ');
    WriteAttributes(w, {agStyle});
    if (checked_) w.Raw("CHECKED ");
    WriteAttributes(w, {agCommon, agEvents, agTitle});
    w.Raw('>').Text(caption_);
}

void TVIRN_RadioButton::SetPostedValue(const std::string& value) {
    SetChecked(!value.empty());
}

// --- TVIRN_CheckBox --------------------------------------------------------------------------------

TVIRN_CheckBox::TVIRN_CheckBox(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {}

TVIRN_CheckBox::~TVIRN_CheckBox() = default;

void TVIRN_CheckBox::SetCaption(const std::string& caption) {
    caption_ = caption;
    SetSizeDirect(8 * static_cast<int>(caption.size()) + 15, 24);
    Changed();
}

void TVIRN_CheckBox::SetName(const std::string& name) {
    // Unlike its neighbours, a check box's caption that still shows the old name keeps it.
    if (!ComponentState().Contains(csLoading) && caption_.empty()) SetCaption(name);
    TVIRN_BaseEventSectionObject::SetName(name);
}

void TVIRN_CheckBox::CheckFromField() {
    const TField* field = Field();
    // Without a bound field the flag keeps what SetChecked or a post gave it; with one, each
    // rendering overwrites it.
    if (!field) return;
    // Tested before the text, so a null field shows unchecked even when DataValueChecked is empty.
    if (field->IsNull())
        checked_ = false;
    else if (field->DataType() == ftBoolean)
        checked_ = field->AsBoolean();
    else
        checked_ = field->AsString() == dataValueChecked_;
}

void TVIRN_CheckBox::WriteElement(THtmlWriter& w) {
    CheckFromField();
    w.Raw("<INPUT TYPE=\"CHECKBOX\"").IdentAttr("ID", Name()).IdentAttr("NAME", Name()).Raw(' ');
    if (checked_) w.Raw("CHECKED ");
    w.IdentAttr("VALUE", Name());
    WriteAttributes(w, {agStyle, agCommon, agEvents, agTitle});
    w.Raw('>').Text(caption_);
}

void TVIRN_CheckBox::RenderWML(std::string& out) {
    CheckFromField();
    out.clear();
    THtmlWriter w(out);
    w.Text(caption_).Raw("<select").IdentAttr("name", Name()).Raw(" iname=\"i").Ident(Name()).Raw('"');
    w.Raw(checked_ ? " ivalue=\"1\"" : " ivalue=\"2\"");
    if (!Title().empty()) w.Attr("title", Title());
    w.Raw(">\r\n<option")
        .IdentAttr("value", Name())
        .Raw(">X</option>\r\n<option value=\"_N\">-</option>\r\n</select>");
}

void TVIRN_CheckBox::RenderWMLPostFields(std::string& out) {
    out = WMLPostField(Name());
}

void TVIRN_CheckBox::SetPostedValue(const std::string& value) {
    // Other values do not clear the flag, so it must be cleared before a post is applied. A
    // writable field is written either way: an unchecked box on a text field stores N by default.
    if (value == Name()) checked_ = true;
    TField* field = WritableField();
    if (!field) return;
    if (field->DataType() == ftBoolean)
        field->SetAsBoolean(checked_);
    else
        field->SetAsString(checked_ ? dataValueChecked_ : dataValueUnchecked_);
}
