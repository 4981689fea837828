// Framesets: a page that splits the window into frames, each loading another body of the session.
//
// The frames are children of the frameset; each names the body it loads (Page) and its share of the
// window (Size: negative is percent, 0 the rest, positive pixels). A frame is also what a generated
// form names as the target of its submission (SubmitToFrame), so a form in one frame can answer
// into another:
//
//   object Frames: TVIRN_Frameset
//     Division = fdVertical
//     FrameTitle = 'Two frames'
//   end
//   object MenuFrame: TVIRN_Frame
//     ParentAndOrder = ('Frames', 0)
//     Size = -30
//     Page = MenuForm
//   end
//   object ContentFrame: TVIRN_Frame
//     ParentAndOrder = ('Frames', 1)
//     Page = ContentForm
//   end
//
// Each frame asks for its page with "_VIRN_FRAME" in its address, which makes the session render
// that page without applying values or running events. A frameset is not a handled body: a post to
// it only fires OnSubmit.
#pragma once

#include <string>

#include "framework/core/VIRN_PageParts.h"
#include "framework/pages/VIRN_Body.h"
#include "platform/vcl/Graphics.h"

class TVIRN_Frameset;

// How a frameset divides the window: fdVertical side by side (COLS), fdHorizontal one above the
// other (ROWS).
enum TFrameDivision { fdHorizontal, fdVertical };

// The frame placed in framesets, with the data the frameset writes for it.
class TVIRN_Frame : public TVIRN_Base_Frame {
  public:
    explicit TVIRN_Frame(TComponent* AOwner) : TVIRN_Base_Frame(AOwner) {}

    // Negative: percent (its absolute value); 0: the remaining share; positive: pixels.
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; }
    // The body the frame loads; a frame without one is left out. Cleared when the body is freed.
    TVIRN_Body* Page() const { return page_; }
    void SetPage(TVIRN_Body* page);
    // Written when not clNone and not the frameset's BorderColor.
    TColor FrameBorderColor() const { return frameBorderColor_; }
    void SetFrameBorderColor(TColor color) { frameBorderColor_ = color; }
    // False writes NoResize.
    bool Resizable() const { return resizable_; }
    void SetResizable(bool on) { resizable_ = on; }
    // 1 writes scrolling=Yes, 2 scrolling=No, anything else leaves it to the browser.
    int Scrolling() const { return scrolling_; }
    void SetScrolling(int scrolling) { scrolling_ = scrolling; }
    // Written when 0 or more.
    int MarginHeight() const { return marginHeight_; }
    void SetMarginHeight(int pixels) { marginHeight_ = pixels; }
    int MarginWidth() const { return marginWidth_; }
    void SetMarginWidth(int pixels) { marginWidth_ = pixels; }

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    int size_ = 0;
    TVIRN_Body* page_ = nullptr;
    TColor frameBorderColor_ = clNone;
    bool resizable_ = true;
    int scrolling_ = 0;
    int marginHeight_ = -1;
    int marginWidth_ = -1;
};

// The frameset body: the page whose frames, its children, each load a body of the session.
class TVIRN_Frameset : public TVIRN_Body {
  public:
    explicit TVIRN_Frameset(TComponent* AOwner);
    ~TVIRN_Frameset() override;

    TFrameDivision Division() const { return division_; }
    void SetDivision(TFrameDivision division) { division_ = division; }
    // Border and Framespacing of the frameset; negative leaves them out.
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int pixels) { borderWidth_ = pixels; }
    // Bordercolor of the frameset; clNone leaves it out.
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor color) { borderColor_ = color; }
    // False writes Frameborder="0".
    bool FrameBorder() const { return frameBorder_; }
    void SetFrameBorder(bool on) { frameBorder_ = on; }

    // The page: when the frameset is the session's current body, the document head and a BODY
    // part around it; when it is a frame of another page, the frameset alone. The script
    // components of the script list go before (jsFirst) and after (jsLast) the frameset.
    void RenderHTML(std::string& out) override;
    void RenderWML(std::string& out) override { out.clear(); }
    // The error without a session names TVIRN_Frameset, for a derived frameset too.
    void Show() override { ShowAs("TVIRN_Frameset"); }

  private:
    // The size list of the frames: "30%,20%,50%".
    std::string SizeList() const;

    TFrameDivision division_ = fdHorizontal;
    int borderWidth_ = -1;
    TColor borderColor_ = clNone;
    bool frameBorder_ = true;
};
