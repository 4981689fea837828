#include "framework/controls/VIRN_SectionObject.h"

#include <cstdint>
#include <typeinfo>

#include "framework/core/VIRN_JsObjects.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/SharedPool.h"
#include "platform/rtl/SysUtils.h"

namespace {

// These registrations give names without values, so the order of each list has to follow its enum.
[[maybe_unused]] const bool kHorzNames =
    RegisterEnum<TVIRN_HorzAlignment>("TVIRN_HorzAlignment", {"alhNone", "alhLeft", "alhCenter", "alhRight"});
[[maybe_unused]] const bool kVertNames = RegisterEnum<TVIRN_VertAlignment>(
    "TVIRN_VertAlignment", {"alvNone", "alvTop", "alvMiddle", "alvBottom", "alvBaseline"});
[[maybe_unused]] const bool kHintNames =
    RegisterEnum<TShowHint>("TShowHint", {"shNone", "shExclamation", "shQuestion"});
[[maybe_unused]] const bool kVerAlignNames =
    RegisterEnum<TVerAlign>("TVerAlign", {"vaTop", "vaCenter", "vaBaseLine", "vaBottom"});
// As in the VCL enum, right comes before centre here; sorting the names by position on the page
// would mix up the two.
[[maybe_unused]] const bool kAlignmentNames =
    RegisterEnum<TAlignment>("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});

using TSection = TVIRN_SectionObject;
using TEvents = TVIRN_BaseEventSectionObject;

[[maybe_unused]] const auto kSectionRegistration =
    TClassRegistrar<TSection, TVIRN_DBObject>("TVIRN_SectionObject")
        .Enum("VertAlign", &TSection::VertAlign, &TSection::SetVertAlign, alvTop)
        .Enum("HorzAlign", &TSection::HorzAlign, &TSection::SetHorzAlign, alhLeft)
        .Integer("LeftPos", &TSection::LeftPos, &TSection::SetLeftPos, 0)
        .Integer("TopPos", &TSection::TopPos, &TSection::SetTopPos, 0)
        .Integer("ColSpan", &TSection::ColSpan, &TSection::SetColSpan, -1)
        .Integer("RowSpan", &TSection::RowSpan, &TSection::SetRowSpan, -1)
        .Integer("Width", &TSection::Width, &TSection::SetWidth)
        .Integer("Height", &TSection::Height, &TSection::SetHeight)
        .Boolean("NoWrap", &TSection::NoWrap, &TSection::SetNoWrap, false);

[[maybe_unused]] const auto kEventRegistration =
    TClassRegistrar<TEvents, TSection>("TVIRN_BaseEventSectionObject")
        .Object("JS_OnUserGotFocus", [](auto& c) -> decltype(auto) { return c.JS_OnUserGotFocus(); })
        .Object("JS_OnUserLostFocus", [](auto& c) -> decltype(auto) { return c.JS_OnUserLostFocus(); })
        .Object("JS_OnUserClick", [](auto& c) -> decltype(auto) { return c.JS_OnUserClick(); })
        .Object("JS_OnUserDblClick", [](auto& c) -> decltype(auto) { return c.JS_OnUserDblClick(); })
        .Object("JS_OnUserMouseMove", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseMove(); })
        .Object("JS_OnUserMouseOver", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseOver(); })
        .Object("JS_OnUserMouseOut", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseOut(); })
        .Object("JS_OnUserMouseDown", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseDown(); })
        .Object("JS_OnUserMouseUp", [](auto& c) -> decltype(auto) { return c.JS_OnUserMouseUp(); })
        .Object("JS_OnUserKeyPress", [](auto& c) -> decltype(auto) { return c.JS_OnUserKeyPress(); })
        .Object("JS_OnUserKeyDown", [](auto& c) -> decltype(auto) { return c.JS_OnUserKeyDown(); })
        .Object("JS_OnUserKeyUp", [](auto& c) -> decltype(auto) { return c.JS_OnUserKeyUp(); })
        .Event("OnUserClick", &TEvents::OnUserClick)
        .Event("OnUserGotFocus", &TEvents::OnUserGotFocus)
        .Event("OnUserLostFocus", &TEvents::OnUserLostFocus)
        .String("AjaxJavaScript", &TEvents::AjaxJavaScript, &TEvents::SetAjaxJavaScript, "")
        .Object("AjaxEventData", [](auto& c) -> decltype(auto) { return c.AjaxEventData(); })
        .Event("OnAjaxStdEvent", &TEvents::OnAjaxStdEvent)
        .String("Hint", &TEvents::Hint, &TEvents::SetHint, "")
        .Enum("ShowHint", &TEvents::ShowHint, &TEvents::SetShowHint, shNone);

// Property values applied outside a description read need no deferred work.
class TDirectContext : public TReadContext {
  public:
    // There is no module and no line to report, since the value comes from running code and not
    // from a description.
    TComponent* Module() const override { return nullptr; }
    int Line() const override { return 0; }
    // Runs the work at once: no later stage exists here that would pick it up, and the property
    // must be complete when Set returns.
    void Defer(std::function<void()> fixup) override { fixup(); }
};

}  // namespace

// --- TVIRN_SectionObject -----------------------------------------------------------------------

TVIRN_SectionObject::TVIRN_SectionObject(TComponent* AOwner) : TVIRN_DBObject(AOwner) {
    // Gives the font a callback together with this object, so that the style text can be rebuilt
    // from the font's side too.
    font_.SetOwner<[](TVIRN_SectionObject& self) { FontToStyle(self); }>(this);
}

TVIRN_SectionObject::~TVIRN_SectionObject() = default;

const std::string& TVIRN_SectionObject::Style() const {
    static const std::string kNone;
    // An empty style is held as a null pointer; the static string lets the method still return a
    // reference.
    return style_ ? *style_ : kNone;
}

void TVIRN_SectionObject::SetStyle(const std::string& style) {
    if (style.empty()) {
        style_.reset();
        return;
    }
    // Restyling often yields the text already held, and this test then saves the lookup in the
    // shared pool.
    if (style_ && *style_ == style) return;
    style_ = ShareText(style);
}

void TVIRN_SectionObject::SetLeftPos(int pos) {
    // The position is not part of the style text, so a move needs no FontToStyle, and an unchanged
    // value is not reported.
    if (pos == leftPos_) return;
    leftPos_ = pos;
    Changed();
}

void TVIRN_SectionObject::SetTopPos(int pos) {
    if (pos == topPos_) return;
    topPos_ = pos;
    Changed();
}

void TVIRN_SectionObject::SetWidth(int width) {
    width_ = width;
    // The size enters the style text while CtrlWH is on. With it off the text does not depend on
    // the size, yet the call still replaces a Style that was set by hand.
    FontToStyle(*this);
}

void TVIRN_SectionObject::SetHeight(int height) {
    height_ = height;
    FontToStyle(*this);
}

void TVIRN_SectionObject::SetFont(const TFont& font) {
    font_.Assign(font);
    FontToStyle(*this);
    Changed();
}

void TVIRN_SectionObject::SetCtrlWH(bool on) {
    ctrlWH_ = on;
    FontToStyle(*this);
}

void TVIRN_SectionObject::RenderHTML(std::string& out) {
    out.clear();
    THtmlWriter w(out);
    WritePrefix(w);
    WriteElement(w);
}

void TVIRN_SectionObject::WriteAttributes(THtmlWriter& w, std::initializer_list<TAttributeGroup> groups) {
    for (const TAttributeGroup group : groups) switch (group) {
            case agCommon:
                AppendCommonAttributes(w.Out());
                break;
            case agStyle:
                StyleAttributes(w.Out());
                break;
            case agEvents:
                WriteEvents(w);
                break;
            case agTitle:
                AppendTitleAttribute(w.Out());
                break;
        }
}

void TVIRN_SectionObject::StyleAttributes(std::string& out) const {
    THtmlWriter w(out);
    // The CSS text the author wrote, or the one computed from the author's font, as it is.
    if (const std::string& style = Style(); !style.empty()) w.RawAttr("STYLE", style);
    if (const std::string& id = StyleID(); !id.empty()) w.Attr("ID", id);
    if (const std::string& cls = StyleClass(); !cls.empty()) w.Attr("CLASS", cls);
}

void TVIRN_SectionObject::AppendCommonAttributes(std::string& out) const {
    THtmlWriter w(out);
    if (tabIndex_ != 0) w.IntAttr("TABINDEX", tabIndex_);
    if (disabled_) w.Flag("DISABLED");
    if (const std::string& key = AccessKey(); !key.empty())
        w.Attr("ACCESSKEY", std::string_view(key).substr(0, 1));
}

std::string TVIRN_SectionObject::CommonAttributes() const {
    std::string s;
    AppendCommonAttributes(s);
    return s;
}

// Returns the bound field ready for assignment, or null when there is no field or the data is
// read-only, so callers must test the result.
TField* TVIRN_SectionObject::WritableField() {
    TField* field = Field();
    if (!field || DataReadOnly()) return nullptr;
    TDataSource* source = DataSource();
    // A source already editing or inserting is left as it is; in another state it is switched to
    // editing first, as a field takes a value only then.
    if (source && source->State() != dsEdit && source->State() != dsInsert) source->Edit();
    return field;
}

void TVIRN_SectionObject::AppendTitleAttribute(std::string& out) const {
    if (const std::string& title = Title(); !title.empty()) THtmlWriter(out).Attr("TITLE", title);
}

void TVIRN_SectionObject::Loaded() {
    TVIRN_DBObject::Loaded();
    // A stored Style is replaced by the text of the stored font, as if the font had been assigned.
    FontToStyle(*this);
}

// --- TVIRN_BaseEventSectionObject ------------------------------------------------------------------

TVIRN_BaseEventSectionObject::TVIRN_BaseEventSectionObject(TComponent* AOwner)
    : TVIRN_SectionObject(AOwner) {}

TVIRN_BaseEventSectionObject::~TVIRN_BaseEventSectionObject() = default;

void TVIRN_BaseEventSectionObject::SetHint(const std::string& hint) {
    hint_.Set(hint);
    // Setting a hint also picks its mark, so a ShowHint chosen earlier is overwritten. Set Hint
    // first and ShowHint after it, the order in which the registration lists them.
    showHint_ = hint.empty() ? shNone : shQuestion;
}

void TVIRN_BaseEventSectionObject::WritePrefix(THtmlWriter& w) {
    if (!TakesPrefix()) return;
    w.Raw(BuildAjaxScript(*this));  // the framework's own script element
    if (showHint_ == shNone) return;
    SetHookScript(JS_OnUserMouseOver(), {"myHint.show(\"", Name(), "\")"});
    SetHookScript(JS_OnUserMouseOut(), {"myHint.hide()"});
    TVIRN_JsCtrl::Current().AddHint(Name(), Hint(), showHint_ == shQuestion ? "?" : "!");
}

void TVIRN_BaseEventSectionObject::AppendEventAttributeList(std::string& out, bool withServerHooks,
                                                            bool withFirstFour) const {
    // One walk over the written hooks; a kind without a hook and without a post writes nothing.
    const TVIRN_JS_Function* written[kJsFunctionTypes] = {};
    hooks_.ForEachWritten(
        [&written](const TVIRN_JS_Function& hook) { written[hook.FunctionType()] = &hook; });
    const TComponent* form = nullptr;
    bool formFound = false;
    auto append = [&](TVIRN_JS_Function_Type kind, int eventCode, bool server) {
        const TVIRN_JS_Function* hook = written[kind];
        if (!hook && !server) return;
        if (!formFound) {
            form = HandledBody();
            formFound = true;
        }
        AppendHookAttribute(out, hook ? *hook : hooks_.Get(kind), eventCode, form, {}, server);
    };
    auto server = [withServerHooks](const TNotifyEvent& e) {
        return withServerHooks && static_cast<bool>(e);
    };
    if (withFirstFour) {
        append(jsOnChange, ueChange, server(OnUserChange));
        append(jsOnClick, ueClick, server(OnUserClick));
        append(jsOnFocus, ueGotFocus, server(OnUserGotFocus));
        append(jsOnBlur, ueLostFocus, server(OnUserLostFocus));
    }
    if (!hooks_.Empty())
        for (TVIRN_JS_Function_Type kind :
             {jsOnDblClick, jsOnMouseOver, jsOnMouseDown, jsOnMouseUp, jsOnMouseMove, jsOnMouseOut,
              jsOnKeyPress, jsOnKeyDown, jsOnKeyUp})
            append(kind, 0, false);
}

void TVIRN_BaseEventSectionObject::AppendEventAttributes(std::string& out) const {
    AppendEventAttributeList(out, true, true);
}

void TVIRN_BaseEventSectionObject::AppendPointerKeyAttributes(std::string& out) const {
    AppendEventAttributeList(out, false, false);
}

std::string TVIRN_BaseEventSectionObject::EventAttributes() const {
    std::string s;
    AppendEventAttributeList(s, true, true);
    return s;
}

std::string TVIRN_BaseEventSectionObject::ClientEventAttributes() const {
    std::string s;
    AppendEventAttributeList(s, false, true);
    return s;
}

bool TVIRN_BaseEventSectionObject::HasServerEvents() const {
    return OnUserChange || OnUserClick || OnUserGotFocus || OnUserLostFocus;
}

void TVIRN_BaseEventSectionObject::DoUserEvent(TVIRN_UserEvent event) {
    const TNotifyEvent* handler = nullptr;
    switch (event) {
        case ueChange:
            handler = &OnUserChange;
            break;
        case ueClick:
            handler = &OnUserClick;
            break;
        case ueGotFocus:
            handler = &OnUserGotFocus;
            break;
        case ueLostFocus:
            handler = &OnUserLostFocus;
            break;
    }
    if (handler && *handler) (*handler)(this);
}

// --- Font styles and attribute writers -------------------------------------------------------------

std::string FontStyleText(const TFont& font, bool ctrlWH, int width, int height) {
    // Each piece leaves its semicolon for the next one to follow. Arial at size 10, underlined and
    // bold, gives font-size: 10pt; font-family: Arial; then the colour, then text-decoration:
    // underline; font-weight: bold, with the last semicolon removed at the end.
    std::string text;
    text.reserve(96 + font.Name().size());
    if (ctrlWH) {
        text += "width: ";
        AppendInt(text, width);
        text += "; height: ";
        AppendInt(text, height);
        text += "; ";
    }
    text += "font-size: ";
    AppendInt(text, font.Size());
    text += "pt; font-family: ";
    text += font.Name();
    text += "; color: ";
    AppendColorToHtml(text, font.Color(), "");
    text += ';';
    const TFontStyles style = font.Style();
    // No semicolon yet: with strike-out as well, line-through must join the same declaration,
    // giving text-decoration: underline line-through; because a second text-decoration would
    // override the first.
    if (style.Contains(fsUnderline)) text += " text-decoration: underline";
    // The whole text is searched: a family name holding "underline" counts as well.
    const bool underlined = text.find("underline") != std::string::npos;
    if (style.Contains(fsStrikeOut))
        text += underlined ? " line-through;" : " text-decoration: line-through;";
    else if (underlined)
        text += ';';
    if (style.Contains(fsBold)) text += " font-weight: bold;";
    if (style.Contains(fsItalic)) text += " font-style: italic;";
    if (!text.empty() && text.back() == ';') text.pop_back();
    return text;
}

namespace {

// What FontToStyle needs of a class: its Font and Style properties (none when it
// has not both, of the right kinds), and CtrlWH, Width and Height when it publishes CtrlWH.
struct TStyleProps {
    const TPropInfo* font = nullptr;
    const TPropInfo* style = nullptr;
    const TPropInfo* ctrlWH = nullptr;
    const TPropInfo* width = nullptr;
    const TPropInfo* height = nullptr;
};

TStyleProps StylePropsOf(const TClassInfo& info) {
    TStyleProps props;
    const TPropInfo* font = info.FindProperty("Font");
    const TPropInfo* style = info.FindProperty("Style");
    // The kinds are checked as well as the names, because FontToStyle reads Font as an object and
    // writes Style as a string.
    if (!font || !style || font->Kind() != pkObject || style->Kind() != pkString) return props;
    props.font = font;
    props.style = style;
    if (const TPropInfo* wh = info.FindProperty("CtrlWH"); wh && wh->Kind() == pkBoolean) {
        props.ctrlWH = wh;
        auto number = [&](const char* name) {
            const TPropInfo* p = info.FindProperty(name);
            // A property of another kind counts as absent, and FontToStyle then uses 0 for that
            // measure.
            return p && p->Kind() == pkInteger ? p : nullptr;
        };
        props.width = number("Width");
        props.height = number("Height");
    }
    return props;
}

// The style text of the last fonts and sizes asked for on this thread: building a page module sets
// the same few fonts on control after control.
const std::string& RememberedStyleText(const TFont& font, bool ctrlWH, int width, int height) {
    struct TEntry {
        std::string name;
        int size = 0;
        TColor color = 0;
        std::uint64_t style = 0;
        bool ctrlWH = false;
        int width = 0, height = 0;
        std::string text;
        bool used = false;
    };
    thread_local TEntry entries[4];
    thread_local unsigned next = 0;
    if (!ctrlWH) width = height = 0;  // not part of the text then
    for (const TEntry& e : entries)
        if (e.used && e.size == font.Size() && e.color == font.Color() && e.style == font.Style().Bits() &&
            e.ctrlWH == ctrlWH && e.width == width && e.height == height && e.name == font.Name())
            return e.text;
    TEntry& e = entries[next++ % 4];
    e = TEntry{font.Name(), font.Size(), font.Color(), font.Style().Bits(),
               ctrlWH,      width,       height,       FontStyleText(font, ctrlWH, width, height),
               true};
    return e.text;
}

}  // namespace

void FontToStyle(TObject& component) {
    const TClassInfo* info = FindClassInfo(typeid(component));
    if (!info) return;
    // A module's controls are restyled one after another, mostly of a few classes: the properties of
    // the last class are kept rather than looked up by name again.
    thread_local const TClassInfo* lastInfo = nullptr;
    thread_local TStyleProps lastProps;
    if (info != lastInfo) {
        lastProps = StylePropsOf(*info);
        lastInfo = info;
    }
    const TStyleProps props = lastProps;
    if (!props.font) return;
    const auto* font = dynamic_cast<const TFont*>(props.font->Object(component));
    if (!font) return;

    bool ctrlWH = false;
    int width = 0, height = 0;
    if (props.ctrlWH) {
        ctrlWH = SameText(props.ctrlWH->Get(component).Text, "True");
        if (props.width) width = static_cast<int>(props.width->Get(component).Integer);
        if (props.height) height = static_cast<int>(props.height->Get(component).Integer);
    }
    TDirectContext context;
    props.style->Set(component, TDescValue::OfString(RememberedStyleText(*font, ctrlWH, width, height)),
                     context);
}

const IVIRN_TemplatePage* TemplatePageOf(const TVIRN_Object* body) {
    return body ? body->AsTemplatePage() : nullptr;
}

std::string WMLPostField(const std::string& name) {
    // In WML, $(name) is replaced in the browser by the value of that variable, so a field named
    // qty is posted with what the user entered as qty.
    return "<postfield name=\"" + name + "\" value=\"$(" + name + ")\"/>\r\n";
}

std::string IntAttribute(int value, const std::string& name) {
    // Zero counts as not set and writes nothing; a negative value is written. The value 5 with the
    // name border gives border="5" after a blank.
    return value == 0 ? std::string() : " " + name + "=\"" + IntToStr(value) + "\"";
}

std::string TextAttribute(const std::string& value, const std::string& name, const std::string& def) {
    // A value equal to def is left out in the same way as an empty one, so def must be what the
    // browser assumes without the attribute.
    return value.empty() || value == def ? std::string() : " " + name + "=\"" + value + "\"";
}

std::string ColorAttribute(TColor color, const std::string& name) {
    std::string s;
    if (color == clNone) return s;
    // The 11 extra bytes are the blank, the equals sign and nine for the quoted colour.
    s.reserve(name.size() + 11);
    s += ' ';
    s += name;
    s += '=';
    AppendColorToHtml(s, color, "\"");
    return s;
}

std::string AlignAttribute(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return " align=\"right\"";
        case taCenter:
            return " align=\"center\"";
        default:
            return std::string();
    }
}

std::string VAlignAttribute(TVerAlign align) {
    switch (align) {
        case vaTop:
            return " valign=\"top\"";
        case vaBaseLine:
            return " valign=\"baseline\"";
        case vaBottom:
            return " valign=\"bottom\"";
        default:
            return std::string();
    }
}
