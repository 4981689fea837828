// List controls with a selection, and the drop-down combo box.
//
// A line of the list is a plain text or key=text; the key is what the browser posts and what Text
// reads, the text is what the user sees:
//
//   auto* pages = new TVIRN_ComboBox(module);
//   pages->Lines().Add("1=First page");
//   pages->Lines().Add("2=Second page");
//   pages->SetText("2");                 // selects the second line; SelIndex() is 1
//
// Before a post is applied the body calls SaveSelection, so after the post OldSelIndex tells what
// the previous page showed and SelIndex what was just posted. Any change of Lines clears the
// selection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls/VIRN_Edit.h"

class TVIRN_SelLinesObject : public TVIRN_LinesObject, public IVIRN_SelectionControl {
  public:
    using TLinesChangeEvent = TEventHandler<void(TStrings* Sender)>;

    explicit TVIRN_SelLinesObject(TComponent* AOwner);
    ~TVIRN_SelLinesObject() override;

    // The key part of line i (before the first "="), empty for an index out of range.
    std::string ItemKey(int i) const;
    // The display part of line i (after the first "="), the whole line without one.
    std::string ItemText(int i) const;
    bool IsSelected(int i) const;
    // Ignored for an index out of range.
    void SetSelected(int i, bool on);
    // The first selected line, -1 for none; setting selects only that line (none when out of range).
    int SelIndex() const;
    void SetSelIndex(int i);
    // The same on the selection of the previous page.
    int OldSelIndex() const;
    void SetOldSelIndex(int i);
    // The key of the selected line; setting selects the first line whose key or display part equals
    // the text (exact), or nothing.
    std::string Text() const;
    void SetText(const std::string& text);
    // The previous page's selection becomes OldSelection; Selection starts empty.
    void SaveSelection() override;

    // A component rendered after the list while AutoButton is true; cleared when it is freed.
    TVIRN_Object* Button() const { return button_; }
    void SetButton(TVIRN_Object* button);
    bool AutoButton() const { return autoButton_; }
    void SetAutoButton(bool on) { autoButton_ = on; }

    // Called with the line list after every change of Lines (the selection is cleared first).
    TLinesChangeEvent OnChange;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    void LinesChanged() override;
    // IsSelected for a line known to exist.
    bool LineSelected(int i) const { return selection_.Test(i); }
    // The first line whose key or display part equals value, or -1.
    int FindLine(const std::string& value) const;

  private:
    // Selection flags by line index: the first 64 lines in one word, any further ones in a list
    // made when one of them is first selected.
    class TLineFlags {
      public:
        bool Test(int i) const { return i >= 0 && i < 64 ? (low_ >> i) & 1u : TestRest(i); }
        void Set(std::size_t i, bool on);
        void Clear();
        int First() const;  // -1 for none
      private:
        bool TestRest(int i) const;          // lines past the word, and negative ones
        std::uint64_t low_ = 0;              // bit n: line n
        TOnDemand<std::vector<bool>> rest_;  // entry n: line 64 + n; past the end: not selected
    };

    TLineFlags selection_;     // past the last line: not selected
    TLineFlags oldSelection_;  // the selection of the previous page
    TVIRN_Object* button_ = nullptr;
    bool autoButton_ = true;
};

class TVIRN_ComboBox : public TVIRN_SelLinesObject {
  public:
    explicit TVIRN_ComboBox(TComponent* AOwner);
    ~TVIRN_ComboBox() override;

    void RenderWML(std::string& out) override;
    void RenderWMLPostFields(std::string& out) override;
    // Selects the line the posted key or text names, and writes its key into the bound field unless
    // DataReadOnly.
    void SetPostedValue(const std::string& value) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    void LinesChanged() override;

  private:
    // The option tags of shared lines, kept with them: made of lines that every session's pager
    // shows alike, they are made once and shared by every combo box that shows those lines.
    struct TOptionsText;

    // A bound field selects the line of its text.
    void SelectFromField();
    // The OPTION tags of the lines, with the selected ones marked.
    void AppendOptions(std::string& out);

    std::shared_ptr<const TOptionsText> options_;  // none, or made of the lines last seen shared
    bool ownLines_ = false;  // the lines are the combo's own: no options text until they change
};
