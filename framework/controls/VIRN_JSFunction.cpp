#include "framework/controls/VIRN_JSFunction.h"

#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/SharedPool.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

constexpr std::string_view kEventNames[] = {
    "OnEvent",    "OnClick",     "OnDblClick", "OnChange",    "OnFocus",   "OnBlur",
    "OnLoad",     "OnUnload",    "OnSubmit",   "OnMouseDown", "OnMouseUp", "OnMouseOver",
    "OnMouseOut", "OnMouseMove", "OnKeyPress", "OnKeyDown",   "OnKeyUp",
};
static_assert(std::size(kEventNames) == kJsFunctionTypes);

[[maybe_unused]] const bool kTypeNames = RegisterEnum<TVIRN_JS_Function_Type>(
    "TVIRN_JS_Function_Type",
    {"jsOnEvent", "jsOnClick", "jsOnDblClick", "jsOnChange", "jsOnFocus", "jsOnBlur", "jsOnLoad",
     "jsOnUnload", "jsOnSubmit", "jsOnMouseDown", "jsOnMouseUp", "jsOnMouseOver", "jsOnMouseOut",
     "jsOnMouseMove", "jsOnKeyPress", "jsOnKeyDown", "jsOnKeyUp"});

[[maybe_unused]] const bool kPlacementNames =
    RegisterEnum<TVIRN_JS_Function_Placement>("TVIRN_JS_Function_Placement", {"jsfFirst", "jsfLast"});

// Params needs a lambda because the method has a const and a changing form; the lambda picks the
// changing one, which makes the list on first use.
[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TVIRN_JS_Function>("TVIRN_JS_Function")
        .Strings("Params", [](TVIRN_JS_Function& f) -> TStrings& { return f.Params(); })
        .String("Script", &TVIRN_JS_Function::Script, &TVIRN_JS_Function::SetScript, "")
        .Enum("Placement", &TVIRN_JS_Function::Placement, &TVIRN_JS_Function::SetPlacement, jsfLast);

}  // namespace

std::string_view HookEventName(TVIRN_JS_Function_Type type) {
    return kEventNames[static_cast<std::size_t>(type)];
}

const std::string& TVIRN_JS_Function::Script() const {
    static const std::string empty;
    return script_ ? *script_ : empty;
}

void TVIRN_JS_Function::SetScript(const std::string& script) {
    // Controls set their own hooks again on every rendering; the same text changes nothing.
    if (!script.empty() && script == Script()) return;
    std::string trimmed = Trim(script);
    if (trimmed.empty()) {
        // A blank script gets here even when the hook had none before, so leftover parameters go
        // as well. The Held test avoids making a list just to empty it.
        script_.reset();
        if (params_.Held()) params_.Edit().Clear();
        return;
    }
    script_ = ShareText(std::move(trimmed));
}

// Compares the current script with the parts piece by piece, at being the offset reached. For the
// parts myHint.show(", Total and ") it moves to 13, 18 and 20, so a script of exactly those 20
// bytes ends the call without building a string.
void SetHookScript(TVIRN_JS_Function& hook, std::initializer_list<std::string_view> parts) {
    const std::string& now = hook.Script();
    std::size_t at = 0;
    bool same = true;
    for (const std::string_view part : parts) {
        if (same && (at + part.size() > now.size() || now.compare(at, part.size(), part) != 0)) same = false;
        at += part.size();
    }
    // The length test rejects a longer script that merely begins with the parts. Parts that join
    // to nothing go on to SetScript, which also clears the parameters.
    if (same && at == now.size() && at != 0) return;
    std::string text;
    text.reserve(at);
    for (const std::string_view part : parts) text += part;
    hook.SetScript(text);
}

void TVIRN_JS_Function::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TVIRN_JS_Function*>(&source);
    if (!other) return TPersistent::Assign(source);
    script_ = other->script_;
    // A list held on either side forces the copy: without it, a source that has no parameters
    // would leave the old ones here. When neither side holds a list, none is made.
    if (params_.Held() || other->params_.Held()) params_.Edit().Assign(other->Params());
    placement_ = other->placement_;
}

namespace {

// One never-written hook per kind, shared by every control of every session; nothing writes it.
const TVIRN_JS_Function& EmptyHook(TVIRN_JS_Function_Type type) {
    static const auto empty = [] {
        std::vector<std::unique_ptr<const TVIRN_JS_Function>> hooks;
        for (std::size_t kind = 0; kind < std::size(kEventNames); ++kind)
            hooks.push_back(
                std::make_unique<const TVIRN_JS_Function>(static_cast<TVIRN_JS_Function_Type>(kind)));
        return hooks;
    }();
    return *empty.at(static_cast<std::size_t>(type));
}

}  // namespace

const TVIRN_JS_Function& TVIRN_JS_HookSlot::Get() const {
    return hook_ ? *hook_ : EmptyHook(type_);
}

TVIRN_JS_Function& TVIRN_JS_HookSlot::Edit() {
    if (!hook_) hook_ = std::make_unique<TVIRN_JS_Function>(type_);
    return *hook_;
}

const TVIRN_JS_Hooks::TLink* TVIRN_JS_Hooks::Find(TVIRN_JS_Function_Type type) const {
    for (const TLink* link = first_.get(); link; link = link->next.get())
        if (link->hook.FunctionType() == type) return link;
    return nullptr;
}

const TVIRN_JS_Function& TVIRN_JS_Hooks::Get(TVIRN_JS_Function_Type type) const {
    const TLink* link = Find(type);
    return link ? link->hook : EmptyHook(type);
}

TVIRN_JS_Function& TVIRN_JS_Hooks::Edit(TVIRN_JS_Function_Type type) {
    if (const TLink* link = Find(type)) return const_cast<TLink*>(link)->hook;
    // Points at the unique_ptr to fill, which is first_ or the next of the last link, so an empty
    // chain needs no case of its own. Links are allocated one by one, so references handed out
    // earlier stay valid.
    std::unique_ptr<TLink>* end = &first_;
    while (*end) end = &(*end)->next;
    *end = std::make_unique<TLink>(type);
    return (*end)->hook;
}

void AppendHookCall(std::string& out, const TVIRN_JS_Function& hook) {
    const std::string& script = hook.Script();
    if (script.empty()) return;
    const char last = script.back();
    // One closing semicolon is dropped because AppendHookAttribute adds its own: a();b(); becomes
    // a();b(). The parameters play no part in such a statement.
    if (last == ';') {
        out.append(script, 0, script.size() - 1);
        return;
    }
    out += script;
    if (last == ')') return;
    out += '(';
    for (int i = 0; i < hook.Params().Count(); ++i) {
        if (i > 0) out += ',';
        out += hook.Params()[i];
    }
    out += ')';
}

std::string HookCall(const TVIRN_JS_Function& hook) {
    std::string call;
    AppendHookCall(call, hook);
    return call;
}

void AppendHookAttribute(std::string& out, const TVIRN_JS_Function& hook, int eventCode,
                         const TComponent* form, std::string_view extra, bool serverHook) {
    const bool withCall = hook.HasScript();
    const bool withPost = serverHook && form;
    // Most hooks of a control are never written: nothing to run, nothing to write.
    if (!withCall && extra.empty() && !withPost) return;

    const std::size_t start = out.size();
    out += ' ';
    out += HookEventName(hook.FunctionType());
    out += '=';
    const std::size_t valueAt = out.size();
    auto call = [&] {
        AppendHookCall(out, hook);
        out += ';';
    };
    auto post = [&] {
        if (!withPost) return;
        out += "HandleEvent(";
        AppendInt(out, eventCode);
        out += ",document.forms[\"";
        out += form->Name();
        out += "\"],this,'');";
    };
    auto tail = [&] {
        if (extra.empty()) return;
        if (hook.FunctionType() == jsOnSubmit) out += "return ";
        out += extra;
    };
    if (!withCall) {
        post();
        tail();
    } else if (hook.Placement() == jsfLast) {
        out += extra;
        post();
        call();
    } else {
        call();
        post();
        tail();
    }
    if (out.size() == valueAt) {
        out.resize(start);
        return;
    }

    // A value with a space is quoted; a double quote inside it is then written as an entity, so the
    // attribute cannot end early. A value the author quoted stays as written.
    const char first = out[valueAt];
    if (first == '"' || first == '\'' || out.find(' ', valueAt) == std::string::npos) return;
    if (out.find('"', valueAt) == std::string::npos) {
        out.insert(valueAt, 1, '"');
        out += '"';
        return;
    }
    const std::string value = out.substr(valueAt);
    out.resize(valueAt);
    out += '"';
    out += ReplaceAll(value, "\"", "&quot;");
    out += '"';
}

std::string HookAttribute(const TVIRN_JS_Function& hook, int eventCode, const TComponent* form,
                          std::string_view extra, bool serverHook) {
    std::string attribute;
    AppendHookAttribute(attribute, hook, eventCode, form, extra, serverHook);
    return attribute;
}
