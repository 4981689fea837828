// Radio buttons and check boxes.
//
// Radio buttons with equal GroupName exclude each other, wherever they sit below the same parent;
// the browser posts group=name of the checked button, and the body checks that button. A check box
// posts its name when it is checked and nothing otherwise, so the body unchecks every box before a
// post is applied. A check box can be bound to a field:
//
//   auto* paid = new TVIRN_CheckBox(module);
//   paid->SetName("Paid");                     // Caption "Paid"
//   paid->SetDataSource(orders);
//   paid->SetDataField("Paid");                // "Y" shows checked; a post writes "Y" or "N"
//   paid->SetDataReadOnly(false);
#pragma once

#include <string>

#include "framework/controls/VIRN_SectionObject.h"

class TVIRN_RadioButton : public TVIRN_BaseEventSectionObject, public IVIRN_RadioButton {
  public:
    explicit TVIRN_RadioButton(TComponent* AOwner);
    ~TVIRN_RadioButton() override;

    // The text after the button; sets the size estimate 8 x bytes + 15 by 22.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Checked() const { return checked_; }
    // Checking a button outside loading first unchecks every button of its group anywhere below
    // its parent.
    void SetChecked(bool checked) override;
    // The element's NAME; equal names form a group.
    const std::string& GroupName() const override { return groupName_; }
    void SetGroupName(const std::string& name) { groupName_ = name; }

    // Caption and group that still show the old name follow the new one (the group also while
    // loading, so a group defaults to the button's own name).
    void SetName(const std::string& name) override;
    bool HasChangeEvent() const override { return true; }

    // Any posted value checks the button.
    void SetPostedValue(const std::string& value) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    bool TakesPrefix() const override { return false; }

  private:
    std::string caption_;
    bool checked_ = false;
    std::string groupName_;
};

class TVIRN_CheckBox : public TVIRN_BaseEventSectionObject, public IVIRN_CheckBox {
  public:
    explicit TVIRN_CheckBox(TComponent* AOwner);
    ~TVIRN_CheckBox() override;

    // The text after the box; sets the size estimate 8 x bytes + 15 by 24.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked) override { checked_ = checked; }
    // The field texts of the two states (for fields that are not Boolean).
    const std::string& DataValueChecked() const { return dataValueChecked_; }
    void SetDataValueChecked(const std::string& value) { dataValueChecked_ = value; }
    const std::string& DataValueUnchecked() const { return dataValueUnchecked_; }
    void SetDataValueUnchecked(const std::string& value) { dataValueUnchecked_ = value; }

    // An empty caption takes the new name.
    void SetName(const std::string& name) override;
    bool HasChangeEvent() const override { return true; }

    void RenderWML(std::string& out) override;
    void RenderWMLPostFields(std::string& out) override;
    // The box's own name checks it; then the bound field takes the state unless DataReadOnly.
    void SetPostedValue(const std::string& value) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    bool TakesPrefix() const override { return false; }

  private:
    // A bound field sets Checked: null is unchecked, a Boolean its value, other fields whether
    // their text equals DataValueChecked.
    void CheckFromField();

    std::string caption_;
    bool checked_ = false;
    std::string dataValueChecked_ = "Y";
    std::string dataValueUnchecked_ = "N";
};
