// Push buttons.
//
// A submit button posts the page's form and its click reaches the server through the field it
// posts under its own name; a plain button posts only through its hooks (its click event or its
// AJAX function). A confirmation message makes the button ask before it posts its click:
//
//   auto* next = new TVIRN_Button(module);
//   next->SetName("Next");                       // Caption "Next", 37 x 28
//   next->SetConfirmMsg("Really move on?");      // becomes a plain button
//   next->OnUserClick = [](TObject*) { ... };
//
// A button with Default set is clicked for a post that names no event and no control.
#pragma once

#include <memory>
#include <string>

#include "framework/controls/VIRN_SectionObject.h"

enum TVIRN_ButtonType { btSubmit, btButton };

class TVIRN_Button : public TVIRN_BaseEventSectionObject, public IVIRN_FieldClickControl {
  public:
    explicit TVIRN_Button(TComponent* AOwner);
    ~TVIRN_Button() override;

    // The button's text (its VALUE); sets the size estimate 8 x bytes + 5 by 28.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Default() const { return default_; }
    void SetDefault(bool on) { default_ = on; }
    TVIRN_ButtonType ButtonType() const { return buttonType_; }
    void SetButtonType(TVIRN_ButtonType type) { buttonType_ = type; }
    // A question asked before the click is posted; a message that is not empty makes the button a
    // plain button for good.
    const std::string& ConfirmMsg() const;
    void SetConfirmMsg(const std::string& message);

    // A caption that still shows the old name follows the new one.
    void SetName(const std::string& name) override;
    bool IsDefaultButton() const override { return default_; }

    void RenderWML(std::string& out) override;
    // The posted caption is the click, which the body handles; there is no value to take.
    void SetPostedValue(const std::string& value) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    // The confirmation call, nothing on a template page that has no event function, else the
    // event attributes.
    void WriteEvents(THtmlWriter& w) override;

  private:
    // The bound field's text (escaped: it comes from the database), else the caption as written.
    void WriteShownValue(THtmlWriter& w) const;
    // The OnClick attribute that asks the confirmation question.
    void WriteConfirmAttribute(THtmlWriter& w, const TVIRN_Parent* body);

    // The confirmation question and the attribute last written for it. Every session's button asks
    // the same, so the attribute and the body's name are texts shared with equal ones.
    struct TConfirm {
        std::string message;                           // never empty
        std::shared_ptr<const std::string> attribute;  // none until written; for bodyName and doubleByte
        std::shared_ptr<const std::string> bodyName;
        bool doubleByte = false;
    };

    std::string caption_;
    bool default_ = false;
    TVIRN_ButtonType buttonType_ = btSubmit;
    std::unique_ptr<TConfirm> confirm_;  // none without a question
};
