/*
 * Draws radio buttons and check boxes and takes their state back from a post. A radio button's
 * state depends on its neighbours, since checking one clears the others of its group. A check
 * box's state depends on its field when one is bound: rendering reads the field first, and a post
 * writes the result back if the field is writable.
 */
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
[[maybe_unused]] const auto kRadioRegistration = PublishStyle(PublishChange(PublishCommon(
    TClassRegistrar<TRadio, TVIRN_BaseEventSectionObject>("TVIRN_RadioButton")
        .String("Caption", &TRadio::Caption, &TRadio::SetCaption, "")
        .Boolean("Checked", &TRadio::Checked, &TRadio::SetChecked, false)
        .String("GroupName", &TRadio::GroupName, &TRadio::SetGroupName, ""))));

using TCheck = TVIRN_CheckBox;
[[maybe_unused]] const auto kCheckRegistration = PublishStyle(PublishData(
    PublishChange(PublishCommon(TClassRegistrar<TCheck, TVIRN_BaseEventSectionObject>("TVIRN_CheckBox")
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
    const bool loading = ComponentState().Contains(csLoading);
    if (!loading && (caption_.empty() || caption_ == Name())) SetCaption(name);
    // A button named R1 while loading gets group R1 and, renamed R2, group R2, but a group set to
    // Size stays. The comparisons need the old Name(), so the inherited SetName comes last.
    if (groupName_.empty() || groupName_ == Name()) groupName_ = name;
    TVIRN_BaseEventSectionObject::SetName(name);
}

void TVIRN_RadioButton::RenderHTML(std::string& out) {
    std::string style;
    StyleAttributes(style);
    // The group goes into NAME and the button's own name into VALUE, so button R2 of group Size
    // posts Size=R2.
    out = "<INPUT TYPE=\"RADIO\" ID=\"" + Name() +
          Format("\" NAME=\"%s\" VALUE=\"%s\" %s%s", {groupName_, Name(), style, checked_ ? "CHECKED " : ""}) +
          CommonAttributes() + EventAttributes() + TitleAttribute() + ">" + HtmlEscape(caption_);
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
    // Unlike the radio button's, a caption equal to the old name does not follow: Paid renamed to
    // Settled still shows Paid.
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

void TVIRN_CheckBox::RenderHTML(std::string& out) {
    CheckFromField();
    std::string s = "<INPUT TYPE=\"CHECKBOX\" ID=\"" + Name() + "\" NAME=\"" + Name() + "\" " +
                    (checked_ ? "CHECKED " : "") + " VALUE=\"" + Name() + "\"";
    StyleAttributes(s);
    out = s + CommonAttributes() + EventAttributes() + TitleAttribute() + ">" + HtmlEscape(caption_);
}

void TVIRN_CheckBox::RenderWML(std::string& out) {
    CheckFromField();
    // ivalue counts options from 1: 1 preselects X, which posts the box's name, and 2 preselects
    // the dash, which posts _N. SetPostedValue does not match _N, so it leaves the flag as it was.
    out = HtmlEscape(caption_) + "<select name=\"" + Name() + "\" iname=\"i" + Name() + "\" ivalue=\"" +
          (checked_ ? "1" : "2") + "\"";
    if (!Title().empty()) out += " title=\"" + Title() + "\"";
    out += ">\r\n<option value=\"" + Name() + "\">X</option>\r\n<option value=\"_N\">-</option>\r\n</select>";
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
