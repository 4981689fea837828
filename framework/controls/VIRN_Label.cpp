#include "framework/controls/VIRN_Label.h"

#include <cmath>

#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

using T = TVIRN_Label;

[[maybe_unused]] const auto kRegistration = virn_controls::PublishStyle(
    virn_controls::PublishData(TClassRegistrar<T, TVIRN_BaseEventSectionObject>("TVIRN_Label")
                                   .Boolean("AutoSize", &T::AutoSize, &T::SetAutoSize, true)
                                   .String("Caption", &T::Caption, &T::SetCaption, "")
                                   .Color("FontColor", &T::FontColor, &T::SetFontColor, clNone)
                                   .String("Face", &T::Face, &T::SetFace, "")
                                   .Boolean("Bold", &T::Bold, &T::SetBold, false)
                                   .Boolean("Italic", &T::Italic, &T::SetItalic, false)
                                   .Boolean("Underline", &T::Underline, &T::SetUnderline, false)
                                   .Integer("FontSize", &T::FontSize, &T::SetFontSize, 3)
                                   .Boolean("CanClick", &T::CanClick, &T::SetCanClick, false)
                                   .Boolean("CanDownload", &T::CanDownload, &T::SetCanDownload, false)
                                   .String("DownFileLink", &T::DownFileLink, &T::SetDownFileLink, "")
                                   .Reference("SubmitToFrame", &T::SubmitToFrame, &T::SetSubmitToFrame),
                               false));

// Character width and line height of the HTML font sizes 1 to 7.
constexpr int kCharWidth[] = {6, 8, 9, 12, 18, 24, 36};
// Both tables are indexed by fontSize_ - 1; the clamp in SetFontSize keeps that index within 0 to
// 6.
constexpr int kLineHeight[] = {14, 20, 22, 28, 40, 54, 96};

// "cannot download", in the page's code page.
std::string NoDownloadText() {
    return ToModuleCodePage("\xE7\x84\xA1\xE6\xB3\x95\xE4\xB8\x8B\xE8\xBC\x89");
}

}  // namespace

TVIRN_Label::TVIRN_Label(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {}

TVIRN_Label::~TVIRN_Label() = default;

void TVIRN_Label::SetCaption(const std::string& caption) {
    caption_ = caption;
    // Turning AutoSize on does not measure by itself; the size follows at the next change of
    // caption, boldness or font size.
    if (autoSize_) EstimateSize();
    Changed();
}

void TVIRN_Label::SetBold(bool on) {
    bold_ = on;
    if (autoSize_) EstimateSize();
    Changed();
}

void TVIRN_Label::SetFontSize(int size) {
    fontSize_ = size <= 0 ? 1 : size >= 8 ? 7 : size;
    if (autoSize_) EstimateSize();
    Changed();
}

void TVIRN_Label::SetCanClick(bool on) {
    canClick_ = on;
    if (on) canDownload_ = false;
}

void TVIRN_Label::SetCanDownload(bool on) {
    canDownload_ = on;
    if (on) canClick_ = false;
}

void TVIRN_Label::SetDownFileLink(const std::string& link) {
    downFileLink_.Set(link);
    // Goes through SetCanDownload so that a click link is turned off too. A blank address leaves
    // both flags as they are.
    if (!Trim(link).empty()) SetCanDownload(true);
}

void TVIRN_Label::SetSubmitToFrame(TVIRN_Object* frame) {
    if (frame == submitToFrame_) return;
    if (submitToFrame_) RemoveFreeNotification(submitToFrame_);
    submitToFrame_ = frame;
    if (frame) frame->FreeNotification(this);
}

void TVIRN_Label::SetStyleID(const std::string& id) {
    TVIRN_BaseEventSectionObject::SetStyleID(id);
    // SetName sets the id through the base class and not through this method, so the two setters
    // cannot call each other endlessly.
    if (Name() != id) SetName(id);
}

void TVIRN_Label::SetName(const std::string& name) {
    if (FollowsName(caption_)) SetCaption(name);
    TVIRN_BaseEventSectionObject::SetName(name);
    if (StyleID() != Name()) TVIRN_BaseEventSectionObject::SetStyleID(Name());
}

void TVIRN_Label::EstimateSize() {
    const double factor = bold_ ? 1.25 : 1.0;
    const int index = fontSize_ - 1;
    // lrint rounds halves to the even neighbour in the default rounding mode.
    SetSizeDirect(
        static_cast<int>(std::lrint(static_cast<double>(caption_.size()) * kCharWidth[index] * factor)),
        static_cast<int>(std::lrint(kLineHeight[index] * factor)));
}

std::string TVIRN_Label::ShownText() const {
    // A bound field wins even when its text is empty; the caption does not step in for it.
    if (const TField* field = Field()) return field->AsString();
    return caption_;
}

void TVIRN_Label::WriteElement(THtmlWriter& w) {
    if (canDownload_) {
        // The author's link and caption, as written.
        w.Raw("<A HREF=\"").Raw(DownFileLink()).Raw("\"> ");
        if (Trim(DownFileLink()).empty())
            w.Raw(NoDownloadText());
        else
            w.Raw(caption_);
        w.Raw("</A>");
        return;
    }
    if (canClick_) {
        w.Raw("<A")
            .IdentAttr("NAME", Name())
            .UnquotedAttr("HREF", EventURL(HandledBody(), Name(), this, Name()));
        if (submitToFrame_) w.IdentAttr("TARGET", submitToFrame_->Name());
        w.Raw(ClientEventAttributes()).Raw('>');
    }
    std::string style;
    StyleAttributes(style);
    const bool font = fontSize_ != 3 || fontColor_ != clNone || !Face().empty() || !style.empty();
    if (font) {
        w.Raw("<FONT");
        if (fontSize_ != 3) w.IntAttr("SIZE", fontSize_);
        if (fontColor_ != clNone) AppendColorToHtml(w.Raw(" COLOR=").Out(), fontColor_, "\"");
        if (!Face().empty()) w.Attr("FACE", Face());
        w.Raw(style).Raw('>');
    }
    if (underline_) w.Raw("<U>");
    if (italic_) w.Raw("<I>");
    if (bold_) w.Raw("<B>");
    w.Text(ShownText());
    if (bold_) w.Raw("</B>");
    if (italic_) w.Raw("</I>");
    if (underline_) w.Raw("</U>");
    if (font) w.Raw("</FONT>");
    if (canClick_) w.Raw("</A>");
}

void TVIRN_Label::RenderWML(std::string& out) {
    std::string s = HtmlEscape(ShownText());
    if (bold_) s = "<b>" + s + "</b>";
    if (italic_) s = "<i>" + s + "</i>";
    if (underline_) s = "<u>" + s + "</u>";
    // The seven sizes fold into three: 1 and 2 are small, 3 is plain, 4 to 7 are big.
    if (fontSize_ < 3)
        s = " <small>" + s + "</small>";
    else if (fontSize_ > 3)
        s = " <big>" + s + "</big>";
    if (fontColor_ == clRed)
        s = " <em>" + s + "</em>";
    else if (fontColor_ == clBlue)
        s = " <strong>" + s + "</strong>";
    out = s;
}

void TVIRN_Label::SetPostedValue(const std::string&) {}

void TVIRN_Label::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_BaseEventSectionObject::Notification(AComponent, Operation);
    // RenderHTML reads the frame's name, so the pointer must not outlive the frame.
    if (Operation == opRemove && AComponent == submitToFrame_) submitToFrame_ = nullptr;
}
