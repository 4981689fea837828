// Section objects: the positioned form controls of a page and their client events.
//
// TVIRN_SectionObject adds to a data-aware page component what every control shares: size,
// position, font, CSS style text, tab order, disabled state, access key and tool-tip title.
// TVIRN_BaseEventSectionObject adds the client script hooks (JS_OnUser...), the server events that
// a posted client event raises (OnUserClick, ...), the AJAX settings and a pop-up hint.
//
// The skeleton of every control: RenderHTML, written once here, replaces its output with the
// control's prefix (the AJAX function and the hint, for the controls that take it) and then calls
// the control's WriteElement, which appends the control's own element through an THtmlWriter over
// the same string. The shared attributes are written by WriteAttributes, in the order the control
// lists them:
//
//   void TVIRN_Button::WriteElement(THtmlWriter& w) {
//       w.Raw("<INPUT TYPE=\"SUBMIT\"").Attr("ID", Name()).Attr("NAME", Name());
//       WriteAttributes(w, {agCommon, agStyle, agEvents, agTitle});
//       w.Raw('>');
//   }
//
// Assigning Font, Width, Height or CtrlWH recomputes Style from the font (FontToStyle), also while
// a module description is read, and once more when loading ends; a Style set directly lasts until
// the next such assignment.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "framework/controls/VIRN_Ajax.h"
#include "framework/controls/VIRN_JSFunction.h"
#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_Objects.h"
#include "framework/core/VIRN_PageParts.h"
#include "framework/request/VIRN_HtmlWriter.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Properties.h"

enum TShowHint { shNone, shExclamation, shQuestion };

// Vertical alignment of grid cells.
enum TVerAlign { vaTop, vaCenter, vaBaseLine, vaBottom };
// Horizontal text alignment of grid cells, the platform's values.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TVIRN_SectionObject : public TVIRN_DBObject, public IVIRN_SectionControl {
  public:
    explicit TVIRN_SectionObject(TComponent* AOwner);
    ~TVIRN_SectionObject() override;

    // Stored only, except VertAlign (an image's WML output) and Width and Height.
    TVIRN_VertAlignment VertAlign() const { return vertAlign_; }
    void SetVertAlign(TVIRN_VertAlignment align) { vertAlign_ = align; }
    TVIRN_HorzAlignment HorzAlign() const { return horzAlign_; }
    void SetHorzAlign(TVIRN_HorzAlignment align) { horzAlign_ = align; }
    // Designer positions; a new value raises the change notification.
    int LeftPos() const { return leftPos_; }
    void SetLeftPos(int pos);
    int TopPos() const { return topPos_; }
    void SetTopPos(int pos);
    int ColSpan() const { return colSpan_; }
    void SetColSpan(int span) { colSpan_ = span; }
    int RowSpan() const { return rowSpan_; }
    void SetRowSpan(int span) { rowSpan_ = span; }
    bool NoWrap() const { return noWrap_; }
    void SetNoWrap(bool on) { noWrap_ = on; }
    // Pixels; the setters recompute Style.
    int Width() const { return width_; }
    void SetWidth(int width);
    int Height() const { return height_; }
    void SetHeight(int height);

    // Fields the controls publish as they need them.
    // The owned font; SetFont copies the given font's values, recomputes Style and raises the
    // change notification.
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    // Width and height in Style (buttons).
    bool CtrlWH() const { return ctrlWH_; }
    void SetCtrlWH(bool on);
    int TabIndex() const { return tabIndex_; }
    void SetTabIndex(int index) { tabIndex_ = index; }
    bool Disabled() const override { return disabled_; }
    void SetDisabled(bool on) { disabled_ = on; }
    // Only its first character is written.
    const std::string& AccessKey() const { return accessKey_.Get(); }
    void SetAccessKey(const std::string& key) { accessKey_.Set(key); }
    const std::string& Title() const { return title_.Get(); }
    void SetTitle(const std::string& title) { title_.Set(title); }
    // The controls of a module mostly have the same font, hence the same Style text: equal texts
    // set one after another on a thread share one copy.
    const std::string& Style() const;
    void SetStyle(const std::string& style);
    const std::string& StyleID() const { return styleID_.Get(); }
    virtual void SetStyleID(const std::string& id) { styleID_.Set(id); }
    const std::string& StyleClass() const { return styleClass_.Get(); }
    void SetStyleClass(const std::string& cls) { styleClass_.Set(cls); }

    // The one writer of a control's HTML: out is replaced by WritePrefix and then WriteElement, both
    // appending through one writer over out. Controls override WriteElement, never this.
    void RenderHTML(std::string& out) final;
    // Appends " STYLE=", " ID=" and " CLASS=" for the texts that are not empty.
    virtual void StyleAttributes(std::string& out) const;
    // " TABINDEX=n" (n not 0), " DISABLED", " ACCESSKEY=\"k\"".
    std::string CommonAttributes() const;
    void AppendCommonAttributes(std::string& out) const;
    // Appends " TITLE=\"title\"", nothing without a title.
    void AppendTitleAttribute(std::string& out) const;

    void Loaded() override;

  protected:
    // The shared attribute groups a control writes into its element, in the order it lists them.
    enum TAttributeGroup {
        agCommon,  // AppendCommonAttributes
        agStyle,   // StyleAttributes
        agEvents,  // WriteEvents: the event attributes of the control
        agTitle,   // AppendTitleAttribute
    };
    void WriteAttributes(THtmlWriter& w, std::initializer_list<TAttributeGroup> groups);
    // What a control writes in front of its element; nothing here.
    virtual void WritePrefix(THtmlWriter&) {}
    // The control's own element, appended; nothing here.
    virtual void WriteElement(THtmlWriter&) {}
    // The Events group; nothing here.
    virtual void WriteEvents(THtmlWriter&) {}

    // The bound field when posted values may be written into it (a field is bound and DataReadOnly
    // is off), with its data source put into edit mode first unless it edits or inserts already;
    // else none.
    TField* WritableField();
    // Assigns the size without recomputing Style (the controls' own size estimates).
    void SetSizeDirect(int width, int height) {
        width_ = width;
        height_ = height;
    }

  private:
    TVIRN_VertAlignment vertAlign_ = alvTop;
    TVIRN_HorzAlignment horzAlign_ = alhLeft;
    int leftPos_ = 0, topPos_ = 0;
    int colSpan_ = -1, rowSpan_ = -1;
    int width_ = 0, height_ = 0;
    int tabIndex_ = 0;
    bool noWrap_ = false;
    bool ctrlWH_ = false;
    bool disabled_ = false;
    TFont font_;
    std::shared_ptr<const std::string> style_;  // none while empty; never changed in place
    TOnDemand<std::string> accessKey_, title_, styleID_, styleClass_;
};

class TVIRN_BaseEventSectionObject : public TVIRN_SectionObject, public IVIRN_EventControl {
  public:
    explicit TVIRN_BaseEventSectionObject(TComponent* AOwner);
    ~TVIRN_BaseEventSectionObject() override;

    // Client script hooks. JS_OnUserChange is published only by controls with a change event.
    // Writing through the first form makes the hook; reading through the second does not.
    TVIRN_JS_Function& JS_OnUserChange() { return hooks_.Edit(jsOnChange); }
    TVIRN_JS_Function& JS_OnUserGotFocus() { return hooks_.Edit(jsOnFocus); }
    TVIRN_JS_Function& JS_OnUserLostFocus() { return hooks_.Edit(jsOnBlur); }
    TVIRN_JS_Function& JS_OnUserClick() { return hooks_.Edit(jsOnClick); }
    TVIRN_JS_Function& JS_OnUserDblClick() { return hooks_.Edit(jsOnDblClick); }
    TVIRN_JS_Function& JS_OnUserMouseMove() { return hooks_.Edit(jsOnMouseMove); }
    TVIRN_JS_Function& JS_OnUserMouseOver() { return hooks_.Edit(jsOnMouseOver); }
    TVIRN_JS_Function& JS_OnUserMouseOut() { return hooks_.Edit(jsOnMouseOut); }
    TVIRN_JS_Function& JS_OnUserMouseDown() { return hooks_.Edit(jsOnMouseDown); }
    TVIRN_JS_Function& JS_OnUserMouseUp() { return hooks_.Edit(jsOnMouseUp); }
    TVIRN_JS_Function& JS_OnUserKeyPress() { return hooks_.Edit(jsOnKeyPress); }
    TVIRN_JS_Function& JS_OnUserKeyDown() { return hooks_.Edit(jsOnKeyDown); }
    TVIRN_JS_Function& JS_OnUserKeyUp() { return hooks_.Edit(jsOnKeyUp); }
    const TVIRN_JS_Function& JS_OnUserChange() const { return hooks_.Get(jsOnChange); }
    const TVIRN_JS_Function& JS_OnUserGotFocus() const { return hooks_.Get(jsOnFocus); }
    const TVIRN_JS_Function& JS_OnUserLostFocus() const { return hooks_.Get(jsOnBlur); }
    const TVIRN_JS_Function& JS_OnUserClick() const { return hooks_.Get(jsOnClick); }
    const TVIRN_JS_Function& JS_OnUserDblClick() const { return hooks_.Get(jsOnDblClick); }
    const TVIRN_JS_Function& JS_OnUserMouseMove() const { return hooks_.Get(jsOnMouseMove); }
    const TVIRN_JS_Function& JS_OnUserMouseOver() const { return hooks_.Get(jsOnMouseOver); }
    const TVIRN_JS_Function& JS_OnUserMouseOut() const { return hooks_.Get(jsOnMouseOut); }
    const TVIRN_JS_Function& JS_OnUserMouseDown() const { return hooks_.Get(jsOnMouseDown); }
    const TVIRN_JS_Function& JS_OnUserMouseUp() const { return hooks_.Get(jsOnMouseUp); }
    const TVIRN_JS_Function& JS_OnUserKeyPress() const { return hooks_.Get(jsOnKeyPress); }
    const TVIRN_JS_Function& JS_OnUserKeyDown() const { return hooks_.Get(jsOnKeyDown); }
    const TVIRN_JS_Function& JS_OnUserKeyUp() const { return hooks_.Get(jsOnKeyUp); }

    // Server events of posted client events (codes 1 to 4); OnUserChange is published only by
    // controls with a change event.
    TNotifyEvent OnUserChange;
    TNotifyEvent OnUserClick;
    TNotifyEvent OnUserGotFocus;
    TNotifyEvent OnUserLostFocus;

    // Script written after the control's AJAX function, also without a handler.
    const std::string& AjaxJavaScript() const { return ajaxJavaScript_.Get(); }
    void SetAjaxJavaScript(const std::string& script) { ajaxJavaScript_.Set(script); }
    // The first form makes the settings; the second reads the defaults while there are none.
    TAjaxEventData& AjaxEventData() { return ajaxEventData_.Edit(); }
    const TAjaxEventData& AjaxEventData() const { return ajaxEventData_.Get(); }
    void SetAjaxEventData(const TAjaxEventData& data) { ajaxEventData_.Edit().Assign(data); }
    // The AJAX handler; the control writes its AJAX function only while one is assigned.
    TAjaxNotifyEvent OnAjaxStdEvent;

    // Setting a hint text turns the hint on (shQuestion), an empty text turns it off.
    const std::string& Hint() const { return hint_.Get(); }
    void SetHint(const std::string& hint);
    TShowHint ShowHint() const { return showHint_; }
    void SetShowHint(TShowHint show) { showHint_ = show; }

    // Whether the control has a change event of its own (edit boxes and choice controls). An AJAX
    // call of kind ekChange hooks the click script of a control that has none.
    virtual bool HasChangeEvent() const { return false; }

    // The thirteen hook attributes, with the posts of the assigned server events; the second form
    // appends them to out.
    std::string EventAttributes() const;
    void AppendEventAttributes(std::string& out) const;
    // The same attributes without any post to the server.
    std::string ClientEventAttributes() const;

    bool HasServerEvents() const override;
    void DoUserEvent(TVIRN_UserEvent event) override;
    IVIRN_EventControl* AsEventControl() override { return this; }

  protected:
    // The shared prefix, for the controls that take it (TakesPrefix): the AJAX function (written
    // unless the body collects the script) and the hint hooks.
    void WritePrefix(THtmlWriter& w) override;
    // Edit boxes, combo boxes and buttons take the prefix; the other controls say false.
    virtual bool TakesPrefix() const { return true; }
    // The thirteen hook attributes with their server posts (EventAttributes).
    void WriteEvents(THtmlWriter& w) override { AppendEventAttributes(w.Out()); }
    // The nine attributes of the pointer and key hooks (double click to key up), never with a post.
    void AppendPointerKeyAttributes(std::string& out) const;

  private:
    // withFirstFour: the change, click, focus and blur attributes first.
    void AppendEventAttributeList(std::string& out, bool withServerHooks, bool withFirstFour) const;

    TVIRN_JS_Hooks hooks_;  // the thirteen hooks, held once written
    TOnDemand<std::string> ajaxJavaScript_;
    TOnDemand<TAjaxEventData> ajaxEventData_;
    TOnDemand<std::string> hint_;
    TShowHint showHint_ = shNone;
};

// The CSS text of a font: optional width and height, then size, family and colour, then the
// decorations, weight and slant; the final ";" is dropped.
std::string FontStyleText(const TFont& font, bool ctrlWH, int width, int height);
// Recomputes the Style of any registered object that publishes Font and Style (and uses CtrlWH,
// Width and Height when it publishes CtrlWH); does nothing for other objects.
void FontToStyle(TObject& component);

// The body as a template page, or none (also for no body).
const IVIRN_TemplatePage* TemplatePageOf(const TVIRN_Object* body);

// The WML postfield line of a control: name=$(name).
std::string WMLPostField(const std::string& name);

// Attribute writers of the data grid.
// " name=\"value\"", empty for 0.
std::string IntAttribute(int value, const std::string& name);
// " name=\"value\"", empty for an empty value or one equal to def.
std::string TextAttribute(const std::string& value, const std::string& name, const std::string& def);
// " name=\"#RRGGBB\"", empty for clNone.
std::string ColorAttribute(TColor color, const std::string& name);
// Empty for left, " align=\"right\"" or " align=\"center\"".
std::string AlignAttribute(TAlignment alignment);
// Empty for vaCenter, else " valign=\"top\"", "baseline" or "bottom".
std::string VAlignAttribute(TVerAlign align);

// Publishing helpers for the control classes: each adds a group of the section object's fields
// to a class registration, in the order descriptions store them.
namespace virn_controls {

// TabIndex, Disabled, AccessKey, Title.
template <class T, class P>
TClassRegistrar<T, P> PublishCommon(TClassRegistrar<T, P> r) {
    return r.Integer("TabIndex", &T::TabIndex, &T::SetTabIndex, 0)
        .Boolean("Disabled", &T::Disabled, &T::SetDisabled, false)
        .String("AccessKey", &T::AccessKey, &T::SetAccessKey, "")
        .String("Title", &T::Title, &T::SetTitle, "");
}

// Style, StyleID, StyleClass, then Font (stored after Style, so a loaded Style is recomputed).
template <class T, class P>
TClassRegistrar<T, P> PublishStyle(TClassRegistrar<T, P> r) {
    return r.String("Style", &T::Style, &T::SetStyle, "")
        .String("StyleID", &T::StyleID, &T::SetStyleID, "")
        .String("StyleClass", &T::StyleClass, &T::SetStyleClass, "")
        .Object("Font", [](T& c) -> TFont& { return c.Font(); });
}

// JS_OnUserChange and OnUserChange.
template <class T, class P>
TClassRegistrar<T, P> PublishChange(TClassRegistrar<T, P> r) {
    return r.Object("JS_OnUserChange", [](auto& c) -> decltype(auto) { return c.JS_OnUserChange(); })
        .Event("OnUserChange", [](T& c) -> TNotifyEvent& { return c.OnUserChange; });
}

// DataSource, DataField, DataReadOnly.
template <class T, class P>
TClassRegistrar<T, P> PublishData(TClassRegistrar<T, P> r, bool withReadOnly) {
    r.Reference("DataSource", &T::DataSource, &T::SetDataSource)
        .String("DataField", &T::DataField, &T::SetDataField, "");
    if (withReadOnly) r.Boolean("DataReadOnly", &T::DataReadOnly, &T::SetDataReadOnly, true);
    return r;
}

}  // namespace virn_controls
