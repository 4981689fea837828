// The base of the script components: the data grid, the timer and the tab control.
//
// A script component renders an element of its own and the client script that drives it; what they
// share is the CSS text of that element (Style) and the font it comes from. Assigning a font, or
// changing the owned font in place (a description's "Font.Size = 12" line), recomputes Style with
// FontToStyle; a Style set directly lasts until the font changes again:
//
//   grid->Font().SetSize(12);        // Style becomes "font-size: 12pt; font-family: ...; color: ..."
//   grid->SetStyle("color: red");    // kept until the next font change
//
// SetFont is virtual so that a component can pass a new font on to its parts (the grid's cells).
#pragma once

#include <string>

#include "framework/core/VIRN_Objects.h"
#include "platform/vcl/Graphics.h"

class TVIRN_JsObject : public TVIRN_Object {
  public:
    explicit TVIRN_JsObject(TComponent* AOwner);
    ~TVIRN_JsObject() override;

    // The CSS text written into the element's style attribute.
    const std::string& Style() const { return style_; }
    void SetStyle(const std::string& style) { style_ = style; }
    // The owned font.
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    // Copies the given font's values (font may be Font() itself) and recomputes Style.
    virtual void SetFont(const TFont& font);

  private:
    std::string style_;
    TFont font_;
    bool assigning_ = false;  // SetFont is copying into font_: its change notification is ours
};
