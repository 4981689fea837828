// Script hooks: the client script that a control or body runs on one browser event.
//
// A hook holds a function name (or a whole statement) and its parameters; HookCall turns it into
// call text and HookAttribute into the event attribute of an element, together with the post that
// reports the event to the server:
//
//   TVIRN_JS_Function hook(jsOnClick);
//   hook.SetScript("doIt");
//   hook.Params().Add("1");
//   hook.Params().Add("'a'");
//   HookCall(hook);                                  // "doIt(1,'a')"
//   HookAttribute(hook, 2, form, "", true);          // " OnClick=HandleEvent(2,...);doIt(1,'a');"
//
// Hooks are owned sub-objects of bodies and controls; their kind is fixed when they are created.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Component.h"

// The browser event of a hook; the attribute each one writes is in HookEventName.
enum TVIRN_JS_Function_Type {
    jsOnEvent,
    jsOnClick,
    jsOnDblClick,
    jsOnChange,
    jsOnFocus,
    jsOnBlur,
    jsOnLoad,
    jsOnUnload,
    jsOnSubmit,
    jsOnMouseDown,
    jsOnMouseUp,
    jsOnMouseOver,
    jsOnMouseOut,
    jsOnMouseMove,
    jsOnKeyPress,
    jsOnKeyDown,
    jsOnKeyUp,
};

// The number of kinds.
inline constexpr int kJsFunctionTypes = jsOnKeyUp + 1;

// Whether the author's script runs before (jsfFirst) or after (jsfLast) the framework's part.
enum TVIRN_JS_Function_Placement { jsfFirst, jsfLast };

// The attribute name of a kind: "OnEvent", "OnClick", ...
std::string_view HookEventName(TVIRN_JS_Function_Type type);

class TVIRN_JS_Function : public TPersistent {
  public:
    explicit TVIRN_JS_Function(TVIRN_JS_Function_Type type) : type_(type) {}

    // A function name or a statement. Assigning trims blanks at both ends; an empty result also
    // clears Params.
    const std::string& Script() const;
    void SetScript(const std::string& script);
    // Whether Script is not empty.
    bool HasScript() const { return script_ != nullptr; }
    // The parameters of the call, one per line. Assigning copies the lines. Most hooks have none:
    // the list is made by the first use of the changing form.
    TStrings& Params() { return params_.Edit(); }
    const TStrings& Params() const { return params_.Get(); }
    void SetParams(const TStrings& params) { params_.Edit().Assign(params); }
    TVIRN_JS_Function_Placement Placement() const { return placement_; }
    void SetPlacement(TVIRN_JS_Function_Placement placement) { placement_ = placement; }
    TVIRN_JS_Function_Type FunctionType() const { return type_; }

    // Copies script, parameters and placement; the kind stays.
    void Assign(const TPersistent& source) override;

  private:
    // Every session's controls write the same few scripts, so equal texts are held once; none
    // for the empty script.
    std::shared_ptr<const std::string> script_;
    TOnDemand<TStringList> params_;
    TVIRN_JS_Function_Placement placement_ = jsfLast;
    TVIRN_JS_Function_Type type_;  // fixed by the owner
};

// The place of one hook in a body or control that holds the hook only once it is written: a page
// carries a dozen hooks per control and sets hardly any, so an unwritten hook reads as the shared
// empty hook of its kind and costs a pointer.
class TVIRN_JS_HookSlot {
  public:
    explicit TVIRN_JS_HookSlot(TVIRN_JS_Function_Type type) : type_(type) {}

    // The hook as it reads: the written one, or the empty hook of the kind.
    const TVIRN_JS_Function& Get() const;
    // The hook to write, made on first use.
    TVIRN_JS_Function& Edit();

  private:
    std::unique_ptr<TVIRN_JS_Function> hook_;  // none until written
    TVIRN_JS_Function_Type type_;
};

// The hooks of a control, at most one of each kind, held only once written: a control offers a
// dozen kinds and a page sets hardly any, so a control without hooks pays one pointer, and each
// written hook one link of a short chain.
class TVIRN_JS_Hooks {
  public:
    // The hook of a kind as it reads: the written one, or the empty hook of the kind.
    const TVIRN_JS_Function& Get(TVIRN_JS_Function_Type type) const;
    // The hook of a kind to write, made on first use.
    TVIRN_JS_Function& Edit(TVIRN_JS_Function_Type type);
    // Whether no hook is written.
    bool Empty() const { return !first_; }
    // Calls f with each written hook, in the order they were made.
    template <class F>
    void ForEachWritten(F&& f) const {
        for (const TLink* link = first_.get(); link; link = link->next.get()) f(link->hook);
    }

  private:
    struct TLink {
        explicit TLink(TVIRN_JS_Function_Type type) : hook(type) {}
        TVIRN_JS_Function hook;
        std::unique_ptr<TLink> next;
    };
    const TLink* Find(TVIRN_JS_Function_Type type) const;

    std::unique_ptr<TLink> first_;  // written hooks, in the order they were made
};

// Sets the hook's script to the parts joined, unless it holds that text already: controls set their
// own hooks again on every rendering, and the text is built only when it changes.
void SetHookScript(TVIRN_JS_Function& hook, std::initializer_list<std::string_view> parts);

// The call text: empty for an empty script; a script ending in ")" as it is; one ending in ";"
// without the ";"; anything else as script + "(" + the parameters joined by "," + ")".
std::string HookCall(const TVIRN_JS_Function& hook);
// The same call appended to out.
void AppendHookCall(std::string& out, const TVIRN_JS_Function& hook);

// One event attribute, " OnX=value", or empty when there is nothing to run. form is the element's
// handled body (the form HandleEvent posts); serverHook says whether a server event is assigned,
// which adds the post of eventCode. extra is a further script of the framework's own. Without a
// form no post is written, since there is no form to submit. The value is quoted with double quotes
// only when it contains a space and does not begin with a quote character.
std::string HookAttribute(const TVIRN_JS_Function& hook, int eventCode, const TComponent* form,
                          std::string_view extra, bool serverHook);
// The same attribute appended to out.
void AppendHookAttribute(std::string& out, const TVIRN_JS_Function& hook, int eventCode,
                         const TComponent* form, std::string_view extra, bool serverHook);
