// Labels: a piece of text on a page, a click link that posts back, or a download link.
//
// A label shows its Caption, or the value of a bound field, with optional bold, italic, underline,
// HTML font size, colour, face and CSS style. Its element id always equals its component name, so
// client script (an AJAX reply, say) can address it:
//
//   auto* label = new TVIRN_Label(module);
//   label->SetName("Total");               // Caption and StyleID become "Total"
//   label->SetCaption("12 orders");
//   label->SetCanClick(true);               // a link that posts OnUserClick
//   label->OnUserClick = [](TObject*) { ... };
//
// Rendering escapes the shown text; a download link writes DownFileLink and Caption as they are.
#pragma once

#include <string>

#include "framework/controls/VIRN_SectionObject.h"

class TVIRN_Label : public TVIRN_BaseEventSectionObject, public IVIRN_FieldClickControl {
  public:
    explicit TVIRN_Label(TComponent* AOwner);
    ~TVIRN_Label() override;

    // Recompute Width and Height when the caption, boldness or font size changes.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on) { autoSize_ = on; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // COLOR of the FONT element; clNone writes none.
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color) { fontColor_ = color; }
    const std::string& Face() const { return face_.Get(); }
    void SetFace(const std::string& face) { face_.Set(face); }
    bool Bold() const { return bold_; }
    void SetBold(bool on);
    bool Italic() const { return italic_; }
    void SetItalic(bool on) { italic_ = on; }
    bool Underline() const { return underline_; }
    void SetUnderline(bool on) { underline_ = on; }
    // HTML font size, kept within 1 to 7.
    int FontSize() const { return fontSize_; }
    void SetFontSize(int size);
    // A click link and a download link exclude each other: turning one on turns the other off.
    bool CanClick() const { return canClick_; }
    void SetCanClick(bool on);
    bool CanDownload() const { return canDownload_; }
    void SetCanDownload(bool on);
    // A link address that is not blank turns the download link on.
    const std::string& DownFileLink() const { return downFileLink_.Get(); }
    void SetDownFileLink(const std::string& link);
    // The frame that receives the click's reply; cleared when that frame is freed.
    TVIRN_Object* SubmitToFrame() const { return submitToFrame_; }
    void SetSubmitToFrame(TVIRN_Object* frame);

    // Keeps the element id equal to the name: a different id renames the label.
    void SetStyleID(const std::string& id) override;
    // A caption that still shows the old name follows the new one; the id follows too.
    void SetName(const std::string& name) override;

    // Width from the caption's byte length and the font size, height from the font size; 25 percent
    // more for bold text; halves round to the even neighbour.
    void EstimateSize();

    void RenderWML(std::string& out) override;
    // A clicked label posts its name with no value to take.
    void SetPostedValue(const std::string& value) override;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    bool TakesPrefix() const override { return false; }

  private:
    // The bound field's text, else the caption.
    std::string ShownText() const;

    std::string caption_;
    TColor fontColor_ = clNone;
    int fontSize_ = 3;
    bool autoSize_ = true;
    bool bold_ = false, italic_ = false, underline_ = false;
    bool canClick_ = false, canDownload_ = false;
    TOnDemand<std::string> face_;
    TOnDemand<std::string> downFileLink_;
    TVIRN_Object* submitToFrame_ = nullptr;
};
