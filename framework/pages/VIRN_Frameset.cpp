#include "framework/pages/VIRN_Frameset.h"

#include <utility>

#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// The names stand in the order of the enumerators in TFrameDivision, because they are given
// without values; keep both lists in step.
[[maybe_unused]] const bool kDivisionNames =
    RegisterEnum<TFrameDivision>("TFrameDivision", {"fdHorizontal", "fdVertical"});

[[maybe_unused]] const auto kBaseFrameRegistration =
    TClassRegistrar<TVIRN_Base_Frame, TVIRN_Object>("TVIRN_Base_Frame");

// The defaults repeat the member initialisers in the header (0, clNone, true, -1), so change both
// together. Constants of one source file are initialised from top to bottom, which registers the
// parent class before this one.
[[maybe_unused]] const auto kFrameRegistration =
    TClassRegistrar<TVIRN_Frame, TVIRN_Base_Frame>("TVIRN_Frame")
        .Integer("Size", &TVIRN_Frame::Size, &TVIRN_Frame::SetSize, 0)
        .Reference("Page", &TVIRN_Frame::Page, &TVIRN_Frame::SetPage)
        .Color("FrameBorderColor", &TVIRN_Frame::FrameBorderColor, &TVIRN_Frame::SetFrameBorderColor, clNone)
        .Boolean("Resizable", &TVIRN_Frame::Resizable, &TVIRN_Frame::SetResizable, true)
        .Integer("Scrolling", &TVIRN_Frame::Scrolling, &TVIRN_Frame::SetScrolling, 0)
        .Integer("MarginHeight", &TVIRN_Frame::MarginHeight, &TVIRN_Frame::SetMarginHeight, -1)
        .Integer("MarginWidth", &TVIRN_Frame::MarginWidth, &TVIRN_Frame::SetMarginWidth, -1);

// The title inherited from the body is published here as FrameTitle.
[[maybe_unused]] const auto kFramesetRegistration =
    TClassRegistrar<TVIRN_Frameset, TVIRN_Body>("TVIRN_Frameset")
        .Enum("Division", &TVIRN_Frameset::Division, &TVIRN_Frameset::SetDivision, fdHorizontal)
        .Integer("BorderWidth", &TVIRN_Frameset::BorderWidth, &TVIRN_Frameset::SetBorderWidth, -1)
        .Color("BorderColor", &TVIRN_Frameset::BorderColor, &TVIRN_Frameset::SetBorderColor, clNone)
        .Boolean("FrameBorder", &TVIRN_Frameset::FrameBorder, &TVIRN_Frameset::SetFrameBorder, true)
        .String("FrameTitle", &TVIRN_Frameset::Title, &TVIRN_Frameset::SetTitle, "");

}  // namespace

void TVIRN_Frame::SetPage(TVIRN_Body* page) {
    SetReference(page_, page);
}

// The frame does not own its page. Dropping the pointer when the body is removed keeps RenderHTML
// from reading a freed object; the frame then counts as one without a page.
void TVIRN_Frame::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Base_Frame::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == page_) page_ = nullptr;
}

TVIRN_Frameset::TVIRN_Frameset(TComponent* AOwner) : TVIRN_Body(AOwner) {}

TVIRN_Frameset::~TVIRN_Frameset() = default;

// Sizes -30, -20 and 0 give "30%,20%,50%": the first two raise the sum to 50, and the 0 takes the
// other 50. Sizes 200 and 0 give "200,*", since a rest beside pixels cannot be stated in percent.
std::string TVIRN_Frameset::SizeList() const {
    std::string list;
    int used = 0;  // percent given away so far; -1 once a share is fixed in pixels or as the rest
    bool first = true;
    for (const TVIRN_Object* child : Children()) {
        const auto* frame = dynamic_cast<const TVIRN_Frame*>(child);
        if (!frame || !frame->VisibleFlag()) continue;
        if (!first) list += ",";
        first = false;
        const int size = frame->Size();
        if (size == 0) {
            // Only the first rest can be worked out as a percentage. A later one, or one after 100
            // percent is given away, becomes "*" and leaves the division to the browser.
            list += used < 0 || used > 99 ? std::string("*") : IntToStr(100 - used) + "%";
            used = -1;
        } else if (size < 0) {
            list += IntToStr(-size) + "%";
            // The size is negative here, so subtracting it adds its percentage to the sum.
            if (used >= 0) used -= size;
        } else {
            list += IntToStr(size);
            used = -1;
        }
    }
    return list;
}

void TVIRN_Frameset::RenderHTML(std::string& out) {
    DoShow();
    std::string head, tail, module = "Unknown_DLL";
    int id = -1;
    TVIRN_Session* session = Session();
    if (session && session->Request()) {
        module = ExtractFileName(session->Request()->ScriptName);
        id = session->SessionID();
        if (session->CurrentBody() == this) {
            head = "<HTML><HEAD>\r\n<META NAME=\"Generator\" CONTENT=\"" + TVIRN_Session::VersionText +
                   "\">\r\n<TITLE>" + Title() + "</TITLE>\r\n";
            tail = "<BODY" + HookAttribute(std::as_const(*this).JS_OnUserLoad(), 0, nullptr, "", false) +
                   HookAttribute(std::as_const(*this).JS_OnUserUnload(), 0, nullptr, "", false) + ">";
            if (CloseOpener()) tail += ScriptBlock("window.opener.close();\r\n");
            tail += "</BODY></HTML>\r\n";
        }
        if (session->MainBody() == this) head += "</HEAD>\r\n";
    }
    SetCloseOpener(false);

    std::string fs;
    THtmlWriter w(fs);
    w.Raw("<frameset");
    if (borderWidth_ >= 0)
        w.Raw(" Border=\"").Int(borderWidth_).Raw("\" Framespacing=\"").Int(borderWidth_).Raw('"');
    if (!frameBorder_) w.Raw(" Frameborder=\"0\"");
    if (borderColor_ != clNone) AppendColorToHtml(w.Raw(" Bordercolor=").Out(), borderColor_, "\"");
    w.Raw(division_ == fdVertical ? " Cols=\"" : " Rows=\"").Raw(SizeList()).Raw("\">\r\n");
    for (const TVIRN_Object* child : Children()) {
        const auto* frame = dynamic_cast<const TVIRN_Frame*>(child);
        if (!frame || !frame->VisibleFlag() || !frame->Page()) continue;
        // The module's name comes from the request.
        w.Raw("<frame")
            .UrlAttr("Src", Format("%s?%s=%d:%s&%s=%s&%s=%.8f",
                                   {module, "_VIRN_SESSIONID", id, frame->Page()->Name(), "_VIRN_FRAME",
                                    Name(), "_VIRN_STAMP", Now()}))
            .Attr("Name", frame->TargetName());
        if (frame->FrameBorderColor() != clNone && frame->FrameBorderColor() != borderColor_)
            AppendColorToHtml(w.Raw(" bordercolor=").Out(), frame->FrameBorderColor(), "\"");
        if (!frame->Resizable()) w.Flag("NoResize");
        if (frame->Scrolling() == 1) w.Raw(" scrolling=Yes");
        if (frame->Scrolling() == 2) w.Raw(" scrolling=No");
        if (frame->MarginHeight() >= 0) w.IntAttr("MarginHeight", frame->MarginHeight());
        if (frame->MarginWidth() >= 0) w.IntAttr("MarginWidth", frame->MarginWidth());
        w.Raw(">\r\n");
    }
    w.Raw("</frameset>\r\n");
    out = head + ScriptsHTML(jsFirst) + fs + ScriptsHTML(jsLast) + tail;
}
