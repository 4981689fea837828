// Text inputs: the single-line edit box and the multi-line memo, and the line list they build on.
//
// Both show a bound field's value when they have one and, unless DataReadOnly, write the posted
// text back into that field:
//
//   auto* city = new TVIRN_Edit(module);
//   city->SetName("City");                    // Text "City", 88 x 24
//   city->SetDataSource(orders);
//   city->SetDataField("ShipToCity");
//   city->SetDataReadOnly(false);              // a post writes the field
//
// A change reaches the server only through the change hook (OnUserChange assigned); the controls
// do not compare old and new values themselves, but the edit keeps the previous text in OldText.
#pragma once

#include <string>

#include "framework/controls/VIRN_SectionObject.h"
#include "platform/vcl/Classes.h"

// A control that holds a list of text lines: the base of the memo and of the list controls.
class TVIRN_LinesObject : public TVIRN_BaseEventSectionObject {
  public:
    explicit TVIRN_LinesObject(TComponent* AOwner);
    ~TVIRN_LinesObject() override;

    // The owned lines; assigning copies.
    TStrings& Lines() { return lines_; }
    const TStrings& Lines() const { return lines_; }
    void SetLines(const TStrings& lines) { lines_.Assign(lines); }

    // Lines that are empty or only the old name become the new name.
    void SetName(const std::string& name) override;
    bool HasChangeEvent() const override { return true; }

  protected:
    // Called after every change of Lines.
    virtual void LinesChanged() {}
    // The lines, for a loop that reads them without a call per line.
    const TStringList& LineList() const { return lines_; }

  private:
    TStringList lines_;
};

enum TVIRN_TextAreaWrap { taOff, taOut, taInOut };

class TVIRN_Memo : public TVIRN_LinesObject {
  public:
    explicit TVIRN_Memo(TComponent* AOwner);
    ~TVIRN_Memo() override;

    // Columns and rows of the text area; they set Width to 8 x columns and Height to 18 x rows.
    int Cols() const { return cols_; }
    void SetCols(int cols);
    int Rows() const { return rows_; }
    void SetRows(int rows);
    TVIRN_TextAreaWrap WordWrap() const { return wordWrap_; }
    void SetWordWrap(TVIRN_TextAreaWrap wrap) { wordWrap_ = wrap; }

    void RenderWML(std::string& out) override;
    void RenderWMLPostFields(std::string& out) override;
    // The posted text becomes the lines, and the bound field's text unless DataReadOnly.
    void SetPostedValue(const std::string& value) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    bool TakesPrefix() const override { return false; }

  private:
    int cols_ = 20;
    int rows_ = 5;
    TVIRN_TextAreaWrap wordWrap_ = taOff;
};

class TVIRN_Edit : public TVIRN_BaseEventSectionObject {
  public:
    explicit TVIRN_Edit(TComponent* AOwner);
    ~TVIRN_Edit() override;

    // The value; every assignment, a post's too, moves the previous text into OldText.
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    const std::string& OldText() const { return oldText_.Get(); }
    bool IsPassword() const { return isPassword_; }
    void SetIsPassword(bool on) { isPassword_ = on; }
    // The SIZE attribute; sets Width to 8 x size + 8 and Height to 24.
    int Size() const { return size_; }
    void SetSize(int size);
    // MAXLENGTH when above 0.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length) { maxLength_ = length; }
    // A read-only input; it also has no WML postfield.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    // WML input format and emptyok attribute.
    const std::string& Format() const { return format_.Get(); }
    void SetFormat(const std::string& format) { format_.Set(format); }
    bool EmptyOK() const { return emptyOK_; }
    void SetEmptyOK(bool on) { emptyOK_ = on; }
    // Background colour while the input has the focus; clNone turns the colour change off.
    TColor FocusColor() const { return focusColor_; }
    void SetFocusColor(TColor color) { focusColor_ = color; }
    // A calendar button after the input. Refused with EVIRN_TemplateError ("HTML need to have
    // <HEAD>.") on a template page without a head, where the calendar's files cannot be loaded;
    // the value then stays as it was.
    bool CalendarImg() const { return calendarImg_; }
    void SetCalendarImg(bool on);

    // A text that is empty or still the old name becomes the new name.
    void SetName(const std::string& name) override;
    bool HasChangeEvent() const override { return true; }

    void RenderWML(std::string& out) override;
    void RenderWMLPostFields(std::string& out) override;
    // The posted text becomes Text, and the bound field's text unless DataReadOnly.
    void SetPostedValue(const std::string& value) override;

  protected:
    void WriteElement(THtmlWriter& w) override;

  private:
    // The bound field's text, else Text, escaped for a quoted attribute.
    void WriteShownText(THtmlWriter& w) const;
    // The focus-colour hooks, unless FocusColor is clNone.
    void SetFocusHooks();
    // The calendar button after the input and its set-up script, when CalendarImg is on.
    void WriteCalendar(THtmlWriter& w);

    std::string text_;
    TOnDemand<std::string> oldText_;  // empty until a second assignment
    TOnDemand<std::string> format_;
    int size_ = 10;
    int maxLength_ = 0;
    TColor focusColor_ = 14613215;
    bool isPassword_ = false;
    bool readOnly_ = false;
    bool emptyOK_ = true;
    bool calendarImg_ = false;
};
