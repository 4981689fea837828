// Published properties and the class registry.
//
// Every class that appears in a module description registers itself once, with its parent class, a
// factory (for components) and its published properties in declaration order. The module-description
// reader and writer (Description.h) work from this registry alone.
//
//   // TButton.cpp
//   namespace {
//   [[maybe_unused]] const auto registration = TClassRegistrar<TButton, TControlBase>("TButton")
//       .String("Caption", &TButton::Caption, &TButton::SetCaption, "")
//       .Integer("Width", &TButton::Width, &TButton::SetWidth, 75)
//       .Enum("Kind", &TButton::Kind, &TButton::SetKind, btSubmit)
//       .Object("Font", &TButton::Font)
//       .Reference("DependingOn", &TButton::DependingOn, &TButton::SetDependingOn)
//       .Event("OnClick", &TButton::OnClick);
//   [[maybe_unused]] const bool kinds = RegisterEnum<TButtonKind>("TButtonKind", {"btSubmit", "btReset",
//   "btButton"});
//   }
//
// A property registered without a default is always written; one with a default is written only
// when its value differs. Getters and setters are member-function pointers or lambdas taking the
// object (`[](const TButton& b) { return b.Width(); }`).
//
// Registrations run during static initialisation; a registrar in a static library is linked only
// when something else in its .cpp file is used, so keep it in the .cpp of the class's constructor and
// make sure the module refers to the class (or call a registration function of the library).
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Component.h"

class TCollection;

// A class, property or value that the registry does not know or cannot apply.
class EPropertyError : public Exception {
    using Exception::Exception;
};

// The value of a property held as a string or as an array of strings (the platform's variant, in
// the only shapes the framework stores).
using TStringVariant = std::variant<std::string, std::vector<std::string>>;

// ---------------------------------------------------------------------------------------------------
// Stored values: what a description line holds once parsed, and what extra stored properties read
// and write.

struct TDescAssignment;

// One value of a description: a number, a quoted string, an identifier, a set, a parenthesised list
// or a collection (a list of items, each a list of assignments).
struct TDescValue {
    enum TKind { dvInteger, dvFloat, dvString, dvIdent, dvSet, dvList, dvCollection };

    TKind Kind = dvString;
    std::int64_t Integer = 0;                           // dvInteger
    double Float = 0;                                   // dvFloat
    std::string Text;                                   // dvString, dvIdent
    std::vector<std::string> Names;                     // dvSet
    std::vector<TDescValue> Items;                      // dvList
    std::vector<std::vector<TDescAssignment>> Entries;  // dvCollection

    static TDescValue OfInteger(std::int64_t v);
    static TDescValue OfFloat(double v);
    static TDescValue OfString(std::string v);
    static TDescValue OfIdent(std::string v);
    static TDescValue OfSet(std::vector<std::string> names);
    static TDescValue OfList(std::vector<TDescValue> items);

    bool operator==(const TDescValue& other) const;
};

// "Path = value" on one line of a description; Path may name a nested object ("Font.Name").
struct TDescAssignment {
    std::string Path;
    TDescValue Value;
    int Line = 0;

    bool operator==(const TDescAssignment& other) const;
};

// ---------------------------------------------------------------------------------------------------
// Enumerations

// The value names of one enumeration type; value n is Names()[n].
class TEnumInfo {
  public:
    TEnumInfo(std::string typeName, std::vector<std::string> names);
    const std::string& TypeName() const { return typeName_; }
    const std::vector<std::string>& Names() const { return names_; }
    // The name of a value; raises EPropertyError for a value out of range.
    const std::string& NameOf(int value) const;
    // The value of a name, compared without regard to case; nullopt when unknown.
    std::optional<int> ValueOf(const std::string& name) const;

  private:
    std::string typeName_;            // "TAlignment"
    std::vector<std::string> names_;  // "taLeftJustify", "taRightJustify", ...
};

void RegisterEnumInfo(std::type_index type, std::string typeName, std::vector<std::string> names);
// The names of an enumeration type; raises EPropertyError when it was never registered.
const TEnumInfo& EnumInfoOf(std::type_index type);

// Registers the value names of an enumeration whose values run from 0 upwards. Returns true so that
// it can initialise a static constant.
template <class E>
bool RegisterEnum(std::string typeName, std::vector<std::string> names) {
    static_assert(std::is_enum_v<E>);
    RegisterEnumInfo(typeid(E), std::move(typeName), std::move(names));
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Properties

enum TPropKind {
    pkInteger,
    pkBoolean,
    pkString,
    pkFloat,
    pkEnum,
    pkSet,
    pkColor,
    pkStrings,     // a TStrings, assigned
    pkCollection,  // a TCollection, items read into it
    pkObject,      // a nested TPersistent written as Name.Property lines
    pkReference,   // a TComponent of the module, by name, resolved after loading
    pkEvent,       // a module handler, by name, bound after loading
    pkVariant,     // a string or an array of strings
};

class TReadContext;

// One published property: how to read it into a value, apply a value, and whether it is at its
// declared default. Built by TClassRegistrar; used by the description reader and writer.
class TPropInfo {
  public:
    using Getter = std::function<TDescValue(const TObject&)>;
    using Setter = std::function<void(TObject&, const TDescValue&, TReadContext&)>;
    using ObjectGetter = std::function<TPersistent*(TObject&)>;
    using ObjectReader = std::function<const TPersistent*(const TObject&)>;
    // A value already converted for the setter, bound to it.
    using Applier = std::function<void(TObject&, TReadContext&)>;
    using Preparer = std::function<Applier(const TDescValue&)>;

    TPropInfo(std::string name, TPropKind kind, std::optional<std::type_index> enumType, Getter get,
              Setter set, std::optional<TDescValue> defaultValue, ObjectGetter object = {},
              Preparer prepare = {}, std::optional<std::type_index> handlerType = {});

    const std::string& Name() const { return name_; }
    TPropKind Kind() const { return kind_; }
    // The value names of an enum or set property.
    const TEnumInfo& Enum() const { return EnumInfoOf(*enumType_); }
    // The declared default as the writer would store it; nullopt for a property always written.
    std::optional<TDescValue> Default() const;
    // An event's handler type, the std::function that a bound handler becomes; nullopt otherwise.
    const std::optional<std::type_index>& HandlerType() const { return handlerType_; }

    // The current value as the writer stores it (not for pkObject and pkCollection): enumerations
    // and sets by value names, colours by name when they have one.
    TDescValue Get(const TObject& object) const;
    // Whether Get(object) differs from than; when it does, current receives it. An enumeration's or a
    // set's names are compared where they are, not made, when the value is the same.
    bool Differs(const TObject& object, const TDescValue& than, TDescValue& current) const;
    // Applies a value read from a description; raises EPropertyError when it does not fit.
    void Set(TObject& object, const TDescValue& value, TReadContext& context) const {
        set_(object, value, context);
    }
    // The value checked and converted once: calling the result does what Set(object, value,
    // context) does, as often as wanted. Raises EPropertyError when the value does not fit.
    Applier Prepare(const TDescValue& value) const;
    // The nested object of a pkObject, pkStrings or pkCollection property.
    TPersistent* Object(TObject& object) const { return object_ ? object_(object) : nullptr; }
    // The nested object for reading only: for a pkObject or pkCollection property whose getter also
    // takes a const object, what that gives (a shared default, say, for an object made on demand), so reading
    // makes nothing; otherwise what Object gives.
    const TPersistent* ReadObject(const TObject& object) const {
        return readObject_ ? readObject_(object) : Object(const_cast<TObject&>(object));
    }
    void SetObjectReader(ObjectReader read) { readObject_ = std::move(read); }
    // True when the writer leaves the property out.
    bool IsDefault(const TObject& object) const;

  private:
    // A getter's value in the writer's form.
    TDescValue Written(TDescValue raw) const;

    std::string name_;                            // as written in descriptions
    TPropKind kind_;                              // which value form the property takes
    std::optional<std::type_index> enumType_;     // the enumeration of pkEnum and pkSet
    Getter get_;                                  // value for the writer
    Setter set_;                                  // applies a read value
    std::optional<TDescValue> default_;           // declared default; none: always written
    ObjectGetter object_;                         // nested object access
    ObjectReader readObject_;                     // the same for reading; none: object_
    Preparer prepare_;                            // converts a value for Prepare; none: Set at each call
    std::optional<std::type_index> handlerType_;  // pkEvent: the handler's std::function
};

// An extra stored value that is not a published property (ParentAndOrder, TableStrings...):
// Read receives the stored value; Write returns it, or nullopt to store nothing.
struct TExtraProperty {
    std::string Name;
    std::function<void(TObject&, const TDescValue&, TReadContext&)> Read;
    std::function<std::optional<TDescValue>(const TObject&)> Write;
};

// A module method that event properties can be bound to, by name.
struct THandlerInfo {
    std::string Name;
    std::type_index Signature;                         // typeid of the std::function it makes
    std::function<std::any(TComponent* module)> Bind;  // a std::function<Signature> on that module
};

// ---------------------------------------------------------------------------------------------------
// Classes

// A registered class: its name, parent, factory, published properties, extra stored values and
// (for module classes) handler methods.
class TClassInfo {
  public:
    using Factory = std::function<TComponent*(TComponent* owner)>;

    TClassInfo(std::string name, std::type_index type, std::optional<std::type_index> parent, Factory factory,
               std::string sourceFile = {});

    const std::string& Name() const { return name_; }
    std::type_index Type() const { return type_; }
    // The source file that registered the class, as its compiler named it.
    const std::string& SourceFile() const { return sourceFile_; }
    // The registered parent class, or nullptr for a root.
    const TClassInfo* Parent() const;
    bool InheritsFrom(const TClassInfo& other) const;

    // Creates a component of this class; raises EPropertyError for a class without a factory.
    TComponent* Create(TComponent* owner) const;
    bool CanCreate() const { return static_cast<bool>(factory_); }

    // Published properties, inherited first, each class's in declaration order.
    std::vector<const TPropInfo*> Properties() const;
    // Only the properties this class declares, in declaration order.
    std::vector<const TPropInfo*> OwnProperties() const;
    // By name, without regard to case; nullptr when none.
    const TPropInfo* FindProperty(const std::string& name) const;
    std::vector<const TExtraProperty*> ExtraProperties() const;
    const TExtraProperty* FindExtraProperty(const std::string& name) const;
    const THandlerInfo* FindHandler(const std::string& name) const;
    // This class's own handler methods, in registration order.
    const std::vector<THandlerInfo>& Handlers() const { return handlers_; }

    void AddProperty(TPropInfo info);
    // Gives the property added last its reader (TPropInfo::ReadObject).
    void SetLastObjectReader(TPropInfo::ObjectReader read) {
        properties_.back()->SetObjectReader(std::move(read));
    }
    void AddExtraProperty(TExtraProperty extra);
    void AddHandler(THandlerInfo handler);

  private:
    struct TPropertyIndex;
    const TPropertyIndex& Index() const;

    std::string name_;                                            // "TButton"
    std::type_index type_;                                        // the C++ class
    std::string sourceFile_;                                      // "framework/controls/VIRN_Button.cpp"
    std::optional<std::type_index> parent_;                       // the registered parent's C++ class
    mutable std::atomic<const TClassInfo*> parentInfo_{nullptr};  // parent_ once found
    Factory factory_;                                     // empty for classes that are not created by name
    std::vector<std::unique_ptr<TPropInfo>> properties_;  // this class's own, in order
    std::vector<TExtraProperty> extras_;                  // this class's own extra stored values
    std::vector<THandlerInfo> handlers_;                  // this class's own handler methods
    mutable std::atomic<const TPropertyIndex*> index_{nullptr};  // FindProperty's table, built on first use
};

// Adds a class to the registry (a second registration of the same name raises EPropertyError).
TClassInfo& RegisterClassInfo(std::string name, std::type_index type, std::optional<std::type_index> parent,
                              TClassInfo::Factory factory, std::string sourceFile = {});
// Every registered class, in the order of registration.
std::vector<const TClassInfo*> RegisteredClasses();
// By C++ type or by name (without regard to case); nullptr when not registered.
const TClassInfo* FindClassInfo(const std::type_info& type);
const TClassInfo* FindClassInfo(std::type_index type);
const TClassInfo* FindClassInfo(const std::string& name);
// The registered class of an object; raises EPropertyError when its class was never registered.
const TClassInfo& ClassInfoOf(const TObject& object);

// What a property setter may need while a description is read: the module being read, the names of
// its components, and a place to put work that must wait for the whole text (references, handlers).
class TReadContext {
  public:
    virtual ~TReadContext() = default;
    virtual TComponent* Module() const = 0;
    // The line being applied, for error messages.
    virtual int Line() const = 0;
    // Runs `fixup` after the whole description has been read, before Loaded.
    virtual void Defer(std::function<void()> fixup) = 0;
};

// ---------------------------------------------------------------------------------------------------
// Registration helpers

namespace virn_detail {

template <class T, class G>
using GetResult = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;

template <class T, class G>
decltype(auto) Read(const G& getter, const T& object) {
    return std::invoke(getter, object);
}

template <class F>
struct MethodTraits;
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...)> {
    using Class = C;
    using Signature = R(A...);
};

// Pointer from a getter that returns a reference or a pointer.
template <class P>
P* AsPointer(P& p) {
    return &p;
}
template <class P>
P* AsPointer(P* p) {
    return p;
}

// Checks and converts read values; each raises EPropertyError naming the property.
std::int64_t ExpectInteger(const std::string& prop, const TDescValue& v);
bool ExpectBoolean(const std::string& prop, const TDescValue& v);
std::string ExpectString(const std::string& prop, const TDescValue& v);
std::string ExpectName(const std::string& prop, const TDescValue& v);  // an identifier (or '' / nil)
double ExpectFloat(const std::string& prop, const TDescValue& v);
int ExpectEnum(const std::string& prop, const TEnumInfo& info, const TDescValue& v);
std::uint64_t ExpectSet(const std::string& prop, const TEnumInfo& info, const TDescValue& v);
std::int32_t ExpectColor(const std::string& prop, const TDescValue& v);
std::vector<std::string> ExpectStrings(const std::string& prop, const TDescValue& v);
TStringVariant ExpectVariant(const std::string& prop, const TDescValue& v);
TDescValue StringsValue(const TStrings& strings);
TDescValue VariantValue(const TStringVariant& value);
// Resolves a component reference by name among the module's components (or the module itself);
// nullptr for an empty name; raises EPropertyError for an unknown name.
TComponent* ResolveReference(const std::string& prop, const std::string& name, TReadContext& context);
// Finds a handler of the module's class by name; raises EPropertyError when the module has none
// of that name or its signature does not fit the event.
const THandlerInfo& FindHandler(const std::string& prop, const std::string& name, std::type_index signature,
                                TReadContext& context);
[[noreturn]] void WrongClass(const std::string& prop, const std::string& name);

}  // namespace virn_detail

// Registers class T (with its registered parent class Parent, or none) and its published properties.
// Chain the helpers in declaration order. A TComponent class that can be built from an owner gets a
// factory, so descriptions can create it by name.
template <class T, class Parent = void>
class TClassRegistrar {
  public:
    // The registering file is recorded for the class reference (virn-host --classes).
    explicit TClassRegistrar(std::string className, const char* sourceFile = __builtin_FILE())
        : info_(
              &RegisterClassInfo(std::move(className), typeid(T), ParentType(), MakeFactory(), sourceFile)) {}

    template <class G, class S>
    TClassRegistrar& Integer(std::string name, G get, S set, std::optional<std::int64_t> def = {}) {
        return Scalar(
            std::move(name), pkInteger, get, set, Opt(def, TDescValue::OfInteger),
            [](const auto& v) { return TDescValue::OfInteger(static_cast<std::int64_t>(v)); },
            [](const std::string& p, const TDescValue& v) { return virn_detail::ExpectInteger(p, v); });
    }

    template <class G, class S>
    TClassRegistrar& Boolean(std::string name, G get, S set, std::optional<bool> def = {}) {
        auto toValue = [](bool v) { return TDescValue::OfIdent(v ? "True" : "False"); };
        return Scalar(
            std::move(name), pkBoolean, get, set, Opt(def, toValue), toValue,
            [](const std::string& p, const TDescValue& v) { return virn_detail::ExpectBoolean(p, v); });
    }

    template <class G, class S>
    TClassRegistrar& String(std::string name, G get, S set, std::optional<std::string> def = {}) {
        return Scalar(
            std::move(name), pkString, get, set, Opt(def, TDescValue::OfString),
            [](const std::string& v) { return TDescValue::OfString(v); },
            [](const std::string& p, const TDescValue& v) { return virn_detail::ExpectString(p, v); });
    }

    template <class G, class S>
    TClassRegistrar& Float(std::string name, G get, S set, std::optional<double> def = {}) {
        return Scalar(
            std::move(name), pkFloat, get, set, Opt(def, TDescValue::OfFloat),
            [](double v) { return TDescValue::OfFloat(v); },
            [](const std::string& p, const TDescValue& v) { return virn_detail::ExpectFloat(p, v); });
    }

    // An enumeration registered with RegisterEnum; written by value name.
    template <class G, class S, class E = virn_detail::GetResult<T, G>>
    TClassRegistrar& Enum(std::string name, G get, S set, std::optional<std::type_identity_t<E>> def = {}) {
        static_assert(std::is_enum_v<E>);
        std::type_index type = typeid(E);
        auto getter = [get](const TObject& o) {
            return TDescValue::OfInteger(static_cast<std::int64_t>(virn_detail::Read(get, Self(o))));
        };
        auto fromValue = [type](const std::string& p, const TDescValue& v) {
            return static_cast<E>(virn_detail::ExpectEnum(p, EnumInfoOf(type), v));
        };
        return Convertible(std::move(name), pkEnum, type, getter, set, fromValue,
                           Opt(def, [](E v) { return TDescValue::OfInteger(static_cast<std::int64_t>(v)); }));
    }

    // A TSet of a registered enumeration; written as [name, name].
    template <class G, class S, class V = virn_detail::GetResult<T, G>>
    TClassRegistrar& Set(std::string name, G get, S set, std::optional<std::type_identity_t<V>> def = {}) {
        std::type_index type = typeid(SetElement(V{}));
        auto toValue = [](V v) { return TDescValue::OfInteger(static_cast<std::int64_t>(v.Bits())); };
        auto getter = [get, toValue](const TObject& o) { return toValue(virn_detail::Read(get, Self(o))); };
        auto fromValue = [type](const std::string& p, const TDescValue& v) {
            return V::FromBits(virn_detail::ExpectSet(p, EnumInfoOf(type), v));
        };
        return Convertible(std::move(name), pkSet, type, getter, set, fromValue, Opt(def, toValue));
    }

    // A TColor (32-bit); written as a colour name when it has one, else as a number.
    template <class G, class S>
    TClassRegistrar& Color(std::string name, G get, S set, std::optional<std::int32_t> def = {}) {
        return Scalar(
            std::move(name), pkColor, get, set, Opt(def, TDescValue::OfInteger),
            [](std::int32_t v) { return TDescValue::OfInteger(v); },
            [](const std::string& p, const TDescValue& v) { return virn_detail::ExpectColor(p, v); });
    }

    // A string-or-array variant; written as a string or a parenthesised list of strings.
    template <class G, class S>
    TClassRegistrar& Variant(std::string name, G get, S set, std::optional<TStringVariant> def = {}) {
        return Scalar(
            std::move(name), pkVariant, get, set, Opt(def, virn_detail::VariantValue),
            [](const TStringVariant& v) { return virn_detail::VariantValue(v); },
            [](const std::string& p, const TDescValue& v) { return virn_detail::ExpectVariant(p, v); });
    }

    // An owned string list: `get` returns TStrings& or TStrings*; read lines are assigned to it.
    // Written as a parenthesised list of quoted lines when not empty; with alwaysWritten also when
    // empty, for a list its class starts with lines of its own, so an emptied list reads back empty.
    template <class G>
    TClassRegistrar& Strings(std::string name, G get, bool alwaysWritten = false) {
        auto getter = [get](const TObject& o) {
            return virn_detail::StringsValue(*virn_detail::AsPointer(std::invoke(get, Mutable(o))));
        };
        // The read lines as one list that is only ever read, so a prepared value serves any number
        // of objects, also on several threads at once. Made as a copy, it holds its lines shared,
        // and a TStringList assigned from it shares them too.
        using TLines = std::shared_ptr<const TStringList>;
        auto assign = [get](TObject& o, const TLines& lines) {
            virn_detail::AsPointer(std::invoke(get, Self(o)))->Assign(*lines);
        };
        auto fromValue = [](const std::string& p, const TDescValue& v) {
            TStringList read;
            for (auto& line : virn_detail::ExpectStrings(p, v)) read.Add(line);
            return TLines(std::make_shared<const TStringList>(read));
        };
        return Convertible(std::move(name), pkStrings, std::nullopt, getter, assign, fromValue,
                           alwaysWritten ? std::nullopt : std::optional<TDescValue>(TDescValue::OfList({})));
    }

    // An owned collection: `get` returns the TCollection (reference or pointer). Written as a list
    // of items when not empty; reading replaces the items. A getter that also takes a const object
    // is used that way for writing, so that a collection shared until its first change stays shared.
    template <class G>
    TClassRegistrar& Collection(std::string name, G get) {
        auto object = [get](TObject& o) -> TPersistent* {
            return virn_detail::AsPointer(std::invoke(get, Self(o)));
        };
        Add(std::move(name), pkCollection, std::nullopt, {}, {}, std::nullopt, object);
        if constexpr (std::is_invocable_v<G, const T&>)
            info_->SetLastObjectReader([get](const TObject& o) -> const TPersistent* {
                return virn_detail::AsPointer(std::invoke(get, Self(o)));
            });
        return *this;
    }

    // An owned nested object (a font, AJAX settings): its own registered properties are written as
    // Name.Property lines. A getter that also takes a const object (`[](auto& c) -> decltype(auto)
    // { return c.Hook(); }`) is used that way for reading, so that an object made on first use is
    // not made by a reader.
    template <class G>
    TClassRegistrar& Object(std::string name, G get) {
        auto object = [get](TObject& o) -> TPersistent* {
            return virn_detail::AsPointer(std::invoke(get, Self(o)));
        };
        Add(std::move(name), pkObject, std::nullopt, {}, {}, std::nullopt, object);
        if constexpr (std::is_invocable_v<G, const T&>)
            info_->SetLastObjectReader([get](const TObject& o) -> const TPersistent* {
                return virn_detail::AsPointer(std::invoke(get, Self(o)));
            });
        return *this;
    }

    // A reference to another component of the module, of class C (deduced from the getter, which
    // returns C*). Resolved after the whole description is read; written by name when set.
    template <class G, class S, class P = virn_detail::GetResult<T, G>>
    TClassRegistrar& Reference(std::string name, G get, S set) {
        using C = std::remove_pointer_t<P>;
        auto getter = [get](const TObject& o) {
            const TComponent* c = virn_detail::Read(get, Self(o));
            return TDescValue::OfIdent(c ? c->Name() : std::string());
        };
        auto setter = [set, prop = name](TObject& o, const TDescValue& v, TReadContext& context) {
            T* self = &Self(o);
            std::string target = virn_detail::ExpectName(prop, v);
            context.Defer([self, set, prop, target, &context] {
                TComponent* c = virn_detail::ResolveReference(prop, target, context);
                auto* typed = dynamic_cast<C*>(c);
                if (c && !typed) virn_detail::WrongClass(prop, target);
                std::invoke(set, *self, typed);
            });
        };
        return Add(std::move(name), pkReference, std::nullopt, getter, setter, TDescValue::OfIdent(""));
    }

    // An event: a TEventHandler data member (member pointer) or a getter returning a reference to
    // one. Bound to the module's handler of that name after the whole description is read.
    template <class G>
    TClassRegistrar& Event(std::string name, G get) {
        using H = std::remove_cvref_t<std::invoke_result_t<G, T&>>;
        using F = typename H::Function;
        auto getter = [get](const TObject& o) {
            return TDescValue::OfIdent(std::invoke(get, Mutable(o)).HandlerName());
        };
        auto setter = [get, prop = name](TObject& o, const TDescValue& v, TReadContext& context) {
            T* self = &Self(o);
            std::string handler = virn_detail::ExpectName(prop, v);
            context.Defer([self, get, prop, handler, &context] {
                H& event = std::invoke(get, *self);
                if (handler.empty()) return event.Clear();
                const THandlerInfo& found = virn_detail::FindHandler(prop, handler, typeid(F), context);
                F bound = std::any_cast<F>(found.Bind(context.Module()));
                // The registered name is shared when the description spells it the same way.
                if (found.Name == handler)
                    event.BindShared(found.Name, std::move(bound));
                else
                    event.Bind(handler, std::move(bound));
            });
        };
        return Add(std::move(name), pkEvent, std::nullopt, getter, setter, TDescValue::OfIdent(""), {}, {},
                   std::type_index(typeid(F)));
    }

    // An extra stored value (not a published property), read and written by the class itself.
    template <class R, class W>
    TClassRegistrar& Extra(std::string name, R read, W write) {
        info_->AddExtraProperty(TExtraProperty{
            std::move(name),
            [read](TObject& o, const TDescValue& v, TReadContext& c) { std::invoke(read, Self(o), v, c); },
            [write](const TObject& o) -> std::optional<TDescValue> { return std::invoke(write, Self(o)); }});
        return *this;
    }

    // A handler method of a module class, bound to event properties by name.
    template <class M>
    TClassRegistrar& Handler(std::string name, M method) {
        using Traits = virn_detail::MethodTraits<M>;
        using F = std::function<typename Traits::Signature>;
        // The bound callback holds the module and a pointer to the method kept here, small enough to
        // live inside the std::function rather than in an allocation of its own.
        auto kept = std::make_shared<const M>(method);
        info_->AddHandler(THandlerInfo{std::move(name), typeid(F), [kept](TComponent* module) -> std::any {
                                           auto* self = dynamic_cast<typename Traits::Class*>(module);
                                           return F(BindMethod(self, kept.get()));
                                       }});
        return *this;
    }

    const TClassInfo& Info() const { return *info_; }

  private:
    static const T& Self(const TObject& o) { return static_cast<const T&>(o); }
    static T& Self(TObject& o) { return static_cast<T&>(o); }
    // Getters of owned objects (lists, events) are often non-const; the writer only reads through them.
    static T& Mutable(const TObject& o) { return static_cast<T&>(const_cast<TObject&>(o)); }

    template <class E>
    static E SetElement(TSet<E>);

    template <class C, class R, class... A>
    static auto BindMethod(C* self, R (C::*const* method)(A...)) {
        return [self, method](A... args) -> R { return (self->**method)(std::forward<A>(args)...); };
    }

    static std::optional<std::type_index> ParentType() {
        if constexpr (std::is_void_v<Parent>)
            return std::nullopt;
        else
            return std::type_index(typeid(Parent));
    }

    static TClassInfo::Factory MakeFactory() {
        if constexpr (std::is_base_of_v<TComponent, T> && !std::is_abstract_v<T> &&
                      std::is_constructible_v<T, TComponent*>)
            return [](TComponent* owner) -> TComponent* { return new T(owner); };
        else
            return {};
    }

    template <class V, class F>
    static std::optional<TDescValue> Opt(const std::optional<V>& def, F toValue) {
        if (!def) return std::nullopt;
        return toValue(*def);
    }

    template <class G, class S, class ToValue, class FromValue>
    TClassRegistrar& Scalar(std::string name, TPropKind kind, G get, S set, std::optional<TDescValue> def,
                            ToValue toValue, FromValue fromValue) {
        auto getter = [get, toValue](const TObject& o) { return toValue(virn_detail::Read(get, Self(o))); };
        return Convertible(std::move(name), kind, std::nullopt, getter, set, fromValue, std::move(def));
    }

    // A property whose read value fromValue(name, value) converts for `set`, either at each Set or
    // once, by Prepare, for a value applied again and again.
    template <class S, class FromValue>
    TClassRegistrar& Convertible(std::string name, TPropKind kind, std::optional<std::type_index> enumType,
                                 TPropInfo::Getter get, S set, FromValue fromValue,
                                 std::optional<TDescValue> def) {
        auto setter = [set, fromValue, prop = name](TObject& o, const TDescValue& v, TReadContext&) {
            std::invoke(set, Self(o), fromValue(prop, v));
        };
        auto prepare = [set, fromValue, prop = name](const TDescValue& v) -> TPropInfo::Applier {
            return [set, value = fromValue(prop, v)](TObject& o, TReadContext&) {
                std::invoke(set, Self(o), value);
            };
        };
        return Add(std::move(name), kind, enumType, std::move(get), setter, std::move(def), {}, prepare);
    }

    TClassRegistrar& Add(std::string name, TPropKind kind, std::optional<std::type_index> enumType,
                         TPropInfo::Getter get, TPropInfo::Setter set, std::optional<TDescValue> def,
                         TPropInfo::ObjectGetter object = {}, TPropInfo::Preparer prepare = {},
                         std::optional<std::type_index> handlerType = {}) {
        info_->AddProperty(TPropInfo(std::move(name), kind, enumType, std::move(get), std::move(set),
                                     std::move(def), std::move(object), std::move(prepare), handlerType));
        return *this;
    }

    TClassInfo* info_;  // the registry's entry for T
};
