#include "framework/pages/VIRN_Form.h"

#include <utility>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/core/VIRN_PageParts.h"
#include "framework/pages/VIRN_Autoload.h"
#include "framework/pages/VIRN_Frameset.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/pages/VIRN_StyleSheet.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "framework/request/VIRN_ISAPI.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// Constants of one file are initialised in the order they are defined, so both enum types have
// their names before the form's registration below uses them.
[[maybe_unused]] const bool kLayoutNames =
    RegisterEnum<TVIRN_BodyLayout>("TVIRN_BodyLayout", {"layoutAuto", "layoutTABLE"});
[[maybe_unused]] const bool kBufferNames =
    RegisterEnum<THtml_Buffer_Type>("THtml_Buffer_Type", {"hbf_Small", "hbf_Normal", "hbf_Data", "hbf_Huge"});

[[maybe_unused]] const auto kFileRegistration =
    TClassRegistrar<TAdditionalFileItem, TCollectionItem>("TAdditionalFileItem")
        .String("Descrip", &TAdditionalFileItem::Descrip, &TAdditionalFileItem::SetDescrip, "")
        .String("SrcFile", &TAdditionalFileItem::SrcFile, &TAdditionalFileItem::SetSrcFile, "");

// Publishes fields that the body base only holds, such as EncType, Style and Variables, beside the
// form's own. Title is registered under the name FormTitle. The margins default to -1, which
// AppendMargins takes as not set.
[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TVIRN_Form, TVIRN_Handled_Body>("TVIRN_Form")
        .Boolean("HandleRequests", &TVIRN_Form::HandleRequests, &TVIRN_Form::SetHandleRequests, true)
        .Collection("ClientAPIFiles", &TVIRN_Form::ClientAPIFiles)
        .String("BgSoundFile", &TVIRN_Form::BgSoundFile, &TVIRN_Form::SetBgSoundFile, "")
        .Boolean("BgSoundLoop", &TVIRN_Form::BgSoundLoop, &TVIRN_Form::SetBgSoundLoop, false)
        .Enum("HTML_Buf_Type", &TVIRN_Form::HTML_Buf_Type, &TVIRN_Form::SetHTML_Buf_Type, hbf_Small)
        .String("EncType", &TVIRN_Form::EncType, &TVIRN_Form::SetEncType, "")
        .Color("TextColor", &TVIRN_Form::TextColor, &TVIRN_Form::SetTextColor, clNone)
        .Color("LinkColor", &TVIRN_Form::LinkColor, &TVIRN_Form::SetLinkColor, clNone)
        .Color("VLinkColor", &TVIRN_Form::VLinkColor, &TVIRN_Form::SetVLinkColor, clNone)
        .Color("ALinkColor", &TVIRN_Form::ALinkColor, &TVIRN_Form::SetALinkColor, clNone)
        .Color("BgndColor", &TVIRN_Form::BgndColor, &TVIRN_Form::SetBgndColor, clNone)
        .Reference("BgrdImage", &TVIRN_Form::BgrdImage, &TVIRN_Form::SetBgrdImage)
        .String("FormTitle", &TVIRN_Form::Title, &TVIRN_Form::SetTitle, "")
        .Enum("Layout", &TVIRN_Form::Layout, &TVIRN_Form::SetLayout, layoutTABLE)
        .Reference("SubmitToFrame", &TVIRN_Form::SubmitToFrame, &TVIRN_Form::SetSubmitToFrame)
        .Integer("MarginTop", &TVIRN_Form::MarginTop, &TVIRN_Form::SetMarginTop, -1)
        .Integer("MarginBottom", &TVIRN_Form::MarginBottom, &TVIRN_Form::SetMarginBottom, -1)
        .Integer("MarginLeft", &TVIRN_Form::MarginLeft, &TVIRN_Form::SetMarginLeft, -1)
        .Integer("MarginRight", &TVIRN_Form::MarginRight, &TVIRN_Form::SetMarginRight, -1)
        .Integer("Width", &TVIRN_Form::Width, &TVIRN_Form::SetWidth, 100)
        .Integer("Height", &TVIRN_Form::Height, &TVIRN_Form::SetHeight, 100)
        .String("StyleClass", &TVIRN_Form::StyleClass, &TVIRN_Form::SetStyleClass, "")
        .String("StyleID", &TVIRN_Form::StyleID, &TVIRN_Form::SetStyleID, "")
        .String("Style", &TVIRN_Form::Style, &TVIRN_Form::SetStyle, "")
        .Reference("StyleDefinition", &TVIRN_Form::StyleDefinition, &TVIRN_Form::SetStyleDefinition)
        .Boolean("EnableTemplates", &TVIRN_Form::EnableTemplates, &TVIRN_Form::SetEnableTemplates, false)
        .Strings("Variables", [](TVIRN_Form& f) -> TStrings& { return f.Variables(); })
        .Enum("VariableType", &TVIRN_Form::VariableType, &TVIRN_Form::SetVariableType, virnVarTypeStandard)
        .Object("Ctrl_Font", &TVIRN_Form::Ctrl_Font);

// " name=" + the colour as quoted HTML; nothing for clNone.
std::string ColorAttribute(const std::string& name, TColor color) {
    // The leading space lets the callers join several attributes without a separator, also when
    // some of them are empty.
    return color == clNone ? std::string() : " " + name + "=" + ColorToHtml(color, "\"");
}

std::string HorzAlignAttribute(TVIRN_HorzAlignment align) {
    switch (align) {
        case alhLeft:
            return " ALIGN=\"left\"";
        case alhCenter:
            return " ALIGN=\"center\"";
        case alhRight:
            return " ALIGN=\"right\"";
        // Other values write no attribute, which leaves the alignment to the browser.
        default:
            return std::string();
    }
}

std::string VertAlignAttribute(TVIRN_VertAlignment align) {
    switch (align) {
        case alvTop:
            return " VALIGN=\"top\"";
        case alvMiddle:
            return " VALIGN=\"middle\"";
        case alvBottom:
            return " VALIGN=\"bottom\"";
        case alvBaseline:
            return " VALIGN=\"baseline\"";
        default:
            return std::string();
    }
}

// The margins of one direction: each margin that is 0 or more, and their sum as the combined
// attribute once anything has been written.
void AppendMargins(std::string& out, const char* first, int a, const char* second, int b, const char* sum) {
    int total = 0;
    // Zero is a real margin and is written; only a negative value counts as not set. Top 5 and
    // bottom 10 give TOPMARGIN=5 BOTTOMMARGIN=10 MARGINHEIGHT=15.
    if (a >= 0) {
        out += std::string(" ") + first + "=" + IntToStr(a);
        total += a;
    }
    if (b >= 0) {
        out += std::string(" ") + second + "=" + IntToStr(b);
        total += b;
    }
    // The test looks at the whole text, not at this direction alone. When the first call has
    // written a top margin and left and right are both -1, the second call still adds
    // MARGINWIDTH=0.
    if (!out.empty()) out += std::string(" ") + sum + "=" + IntToStr(total);
}

}  // namespace

// --- TAdditionalFileItem ----------------------------------------------------------------------

void TAdditionalFileItem::SetDescrip(const std::string& text) {
    // An empty text is replaced, so DisplayName has something to show after its prefix:
    // "AutoDownToClientFile : Empty".
    descrip_ = text.empty() ? "Empty" : text;
    Changed();
}

void TAdditionalFileItem::SetSrcFile(const std::string& path) {
    srcFile_ = path;
    Changed();
}

std::string TAdditionalFileItem::DisplayName() const {
    return "AutoDownToClientFile : " + descrip_;
}

void TAdditionalFileItem::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TAdditionalFileItem*>(&source);
    // A source of another class goes to the base, which decides what to do with it.
    if (!other) return TCollectionItem::Assign(source);
    // The fields are copied directly instead of through the setters, so one Changed call covers
    // both.
    descrip_ = other->descrip_;
    srcFile_ = other->srcFile_;
    Changed();
}

// --- TVIRN_Form -------------------------------------------------------------------------------

TVIRN_Form::TVIRN_Form(TComponent* AOwner) : TVIRN_Handled_Body(AOwner) {}

TVIRN_Form::~TVIRN_Form() = default;

void TVIRN_Form::SetBgrdImage(TVIRN_Object* image) {
    SetReference(bgrdImage_, image);
}

void TVIRN_Form::SetSubmitToFrame(TVIRN_Base_Frame* frame) {
    SetReference(submitToFrame_, frame);
}

void TVIRN_Form::SetName(const std::string& name) {
    const bool retitle = FollowsName(Title());
    TVIRN_Handled_Body::SetName(name);
    if (retitle) SetTitle(name);
}

// One visible child with an assigned server event is enough, so the walk stops there. Hidden
// children do not count, because LayoutBody leaves them out of the page.
bool TVIRN_Form::ChildrenUseEvents() const {
    return ForEachChild([](TVIRN_Object* child, bool& stop) {
        const auto* events = child->AsEventControl();
        stop = events && child->Visible() && events->HasServerEvents();
    });
}

void TVIRN_Form::RenderHTML(std::string& out) {
    DoShow();
    std::string module = "Unknown";
    int id = -1;
    const TVIRN_Session* session = Session();
    if (session && session->Request()) {
        module = session->Request()->ScriptName;
        id = session->SessionID();
    }
    const bool statistics = NetworkStatistics();
    // Buttons and other controls with server events call HandleEvent too, not only callbacks.
    SetUsesEvents(static_cast<bool>(OnUserCallback) || ChildrenUseEvents());

    std::string layout;
    LayoutBody(layout);

    std::string text = "<HTML>\r\n<HEAD>\r\n";
    if (!UseJSfile().empty())
        text += "<script type=\"text/javascript\" src=\"" + UseJSfile() + "\"></script>\r";
    text += ScriptsHTML(jsFirst);
    if (statistics) text += ScriptBlock(NetworkTimingScript());
    if (UsesEvents()) text += ScriptBlock(HandleEventScript());
    text += "\r\n<META NAME=\"Generator\" CONTENT=\"" + TVIRN_Session::VersionText + "\">\r\n<TITLE>" +
            Title() + "</TITLE>\r\n";
    if (TVIRN_StyleDefinition* definition = StyleDefinition(); definition && definition->Visible()) {
        std::string links;
        definition->RenderHTML(links);
        text += links + "\r\n";
    }
    std::string styleAttributes;
    BodyStyleAttributes(styleAttributes);
    text += Style() + "</HEAD>" + BodyTag() + "\r\n";
    THtmlWriter w(text);
    // The module's file name comes from the request; the target and the encoding are the author's.
    w.Raw("<FORM")
        .IdentAttr("NAME", Name())
        .Raw(styleAttributes)
        .UnquotedAttr("ACTION", ExtractFileName(module));
    w.Raw(" METHOD=POST");
    if (submitToFrame_) w.Attr("TARGET", submitToFrame_->TargetName());
    if (const std::string encType = Trim(EncType()); !encType.empty()) w.Raw(" enctype=").Raw(encType);
    w.Raw(HookAttribute(std::as_const(*this).JS_OnUserSubmit(), 0, this,
                        statistics ? "TimeNetworkSubmit(this);" : "", false))
        .Raw(">\r\n");

    text += layout;
    text += Format("<input type=hidden name=%s value=>\r\n", {"_VIRN_EVENTID"});
    text += Format("<input type=hidden name=%s value=%d:%s>\r\n", {"_VIRN_SESSIONID", id, Name()});
    text += Format("<input type=hidden name=%s value=%s>",
                   {"_VIRN_SERVERTIMESTAMP", FormatDateTime("mmddyyyyhhnnss", Now())}) +
            "\r\n";
    SetSubmitCount(SubmitCount() + 1);
    if (CheckOutOfOrder())
        text +=
            Format("<input type=hidden name=%s value=%d>", {"_VIRN_FORMSUBMITCOUNT", SubmitCount()}) + "\r\n";
    if (statistics) {
        const double serverTime = (Now() - session->LastAccess()) * 86400000.0;
        text +=
            Format("<input type=hidden name=%s value=%f>", {"_VIRN_SERVERPROCESSTIME", serverTime}) + "\r\n";
        text +=
            Format("<input type=hidden name=%s value=%f>", {"_VIRN_CLIENTPROCESSTIME", ClientProcessTime()}) +
            "\r\n";
        text += Format("<input type=hidden name=%s value=%.0f>",
                       {"_VIRN_CLIENTSUBMITTIMESTAMP", ClientSubmitTimestamp()}) +
                "\r\n";
        text += Format("<input type=hidden name=%s value=%.0f>",
                       {"_VIRN_CLIENTLOADTIMESTAMP", ClientLoadTimestamp()}) +
                "\r\n";
    }
    text += "</FORM>\r\n" + FormTail() + SoundTags() + "</BODY></HTML>\r\n";
    text = Substitute(text, Variables(), VariableType());
    // Controls that call library functions (focus colours, confirmation, calendar, countdown) and
    // handlers that queue alerts leave them in the collector; a page that needs none stays as
    // written.
    TVIRN_JsCtrl& js = TVIRN_JsCtrl::Current();
    if (!js.GetScript().empty() || !js.GetStartupScript().empty() || js.NeedCalendar || js.NeedTabStyle)
        js.FinishPage(text, std::string());
    out = std::move(text);
}

std::string TVIRN_Form::BodyTag() {
    std::string margins;
    AppendMargins(margins, "TOPMARGIN", marginTop_, "BOTTOMMARGIN", marginBottom_, "MARGINHEIGHT");
    AppendMargins(margins, "LEFTMARGIN", marginLeft_, "RIGHTMARGIN", marginRight_, "MARGINWIDTH");

    std::string tag = "<BODY" + margins + ColorAttribute("TEXT", textColor_) +
                      ColorAttribute("LINK", linkColor_) + ColorAttribute("VLINK", vLinkColor_) +
                      ColorAttribute("ALINK", aLinkColor_);
    if (const auto* image = dynamic_cast<const IVIRN_ImageFile*>(bgrdImage_)) {
        THtmlWriter w(tag);
        if (Tag() != 777 && UnderLocalDebugHost())
            w.Raw(" BACKGROUND=file://").Url(image->ImageLocalFile());
        else
            w.Raw(" BACKGROUND=").Url(image->ImageURL());
    }
    const std::string load = NetworkStatistics() ? "TimeNetworkLoad(" + Name() + ");" : std::string();
    return tag + ColorAttribute("BGCOLOR", bgndColor_) +
           HookAttribute(std::as_const(*this).JS_OnUserLoad(), 0, this, load, false) +
           HookAttribute(std::as_const(*this).JS_OnUserUnload(), 0, this, "", false) + ">";
}

std::string TVIRN_Form::FormTail() {
    std::string statements;
    // The statements of all visible autoload children share one script block, and no block is
    // written when there are none.
    for (const TVIRN_Object* child : Children())
        if (const auto* autoload = dynamic_cast<const TVIRN_Autoload*>(child);
            autoload && autoload->Visible())
            statements += autoload->OpenStatement(*this) + "\r\n";
    std::string tail = statements.empty() ? std::string() : ScriptBlock(statements);
    tail += ScriptsHTML(jsLast);
    if (CloseOpener()) tail += ScriptBlock("window.opener.close();");
    // Cleared after use, so the opener is closed by one rendering only and not again when the same
    // form is shown later.
    SetCloseOpener(false);
    return tail;
}

std::string TVIRN_Form::SoundTags() const {
    std::string tags;
    // Client files are written without checking that they exist; only an empty path is skipped.
    // The browser gets the bare file name, so the server's directories stay out of the page.
    for (int i = 0; i < clientAPIFiles_.Count(); ++i)
        if (const std::string& file = clientAPIFiles_.Item(i)->SrcFile(); !file.empty())
            tags += "<BGSOUND SRC=\"" + ExtractFileName(file) + "\">\r\n";
    const std::string sound = Trim(bgSoundFile_);
    // Unlike the client files, the background sound has to exist on the server's disk, otherwise
    // its tag is left out.
    if (!sound.empty() && FileExists(sound))
        tags += "<BGSOUND SRC=\"" + ExtractFileName(sound) + "\"" + (bgSoundLoop_ ? " LOOP=Infinite>" : ">");
    return tags;
}

void TVIRN_Form::LayoutBody(std::string& out) {
    // The automatic choice is stored, not just used: after the first rendering Layout returns
    // layoutTABLE.
    if (layout_ == layoutAuto) layout_ = layoutTABLE;
    out = "<TABLE COLS=1" + SizeAttribute("HEIGHT", height_) + SizeAttribute("WIDTH", width_) + ">";
    for (TVIRN_Object* child : Children()) {
        if (!child || !child->Visible()) continue;
        std::string html;
        child->RenderHTML(html);
        // A section gets a table row and cell of its own with its size and alignment. Other
        // children, such as script components, are written between the rows without a cell.
        if (const auto* section = dynamic_cast<const IVIRN_FormSection*>(child))
            out += "<TR" + SizeAttribute("HEIGHT", section->RowHeight()) +
                   SizeAttribute("WIDTH", section->RowWidth()) + HorzAlignAttribute(section->RowHorzAlign()) +
                   VertAlignAttribute(section->RowVertAlign()) + "><TD>" + html + "</TD></TR>";
        else
            out += html + "\r\n";
    }
    out += "</TABLE>";
}

void TVIRN_Form::RenderWML(std::string& out) {
    DoShow();
    // Children's server events are not counted here as they are for HTML; only an assigned
    // callback sets the flag.
    SetUsesEvents(static_cast<bool>(OnUserCallback));
    std::string body;
    WMLBody(body);
    std::string text =
        "<?xml version=\"1.0\"?>\r\n"
        "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">"
        "\r\n<wml>\r\n<card id=\"" +
        Name() + "\" title=\"" + Title() + "\" newcontext=\"true\">\r\n" + body + "</card>\r\n</wml>\r\n";
    // WML renderings raise the same counter as HTML ones, although the card carries no count
    // field.
    SetSubmitCount(SubmitCount() + 1);
    out = Substitute(text, Variables(), VariableType());
}

void TVIRN_Form::WMLBody(std::string& out) {
    out = VisibleChildrenWML(&TVIRN_Object::RenderWML);
}

// Walks the same visible children in the same order as WMLBody, so the post fields match the
// controls on the card.
void TVIRN_Form::WMLPostFields(std::string& out) {
    out = VisibleChildrenWML(&TVIRN_Object::RenderWMLPostFields);
}

// The caller passes the method to run, which lets the card body and the post fields share one loop
// and one visibility rule.
std::string TVIRN_Form::VisibleChildrenWML(void (TVIRN_Object::*render)(std::string&)) const {
    std::string text;
    for (TVIRN_Object* child : Children()) {
        if (!child || !child->Visible()) continue;
        // A new string for each child, so a method that assigns its output instead of appending
        // cannot wipe out the text of earlier children.
        std::string part;
        (child->*render)(part);
        text += part;
    }
    return text;
}

// The mode is ignored, so HTML and WML pages get the same variables.
void TVIRN_Form::PrepareTemplates(int) {
    PrepareAdminTemplates();
}

void TVIRN_Form::Notification(TComponent* AComponent, TOperation Operation) {
    // The base call deals with the style definition and the script list; this class adds the two
    // pointers it holds itself.
    TVIRN_Handled_Body::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    // Both are read during rendering, so a pointer left behind would reach a freed component on
    // the next page. Without them the BACKGROUND and TARGET attributes are simply left out.
    if (AComponent == bgrdImage_) bgrdImage_ = nullptr;
    if (AComponent == submitToFrame_) submitToFrame_ = nullptr;
}
