// The component model: TObject, TPersistent and TComponent.
//
// A component has an owner that frees it, a name unique among the owner's components, a list of
// the components it owns (in creation order), and free-notification: a component that holds a plain
// pointer to another asks it for FreeNotification and is told through Notification(c, opRemove)
// before that component goes, so the pointer never dangles.
//
//   auto* module = new TMyModule(nullptr);
//   auto* source = new TDataSource(module);       // owned: the module deletes it
//   source->SetName("DataSource1");
//   grid->SetDataSource(source);                  // grid calls source->FreeNotification(this)
//   delete source;                                // grid->Notification(source, opRemove) first
//   delete module;                                // frees everything it still owns, last first
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

// A failure of the component model: a bad or duplicate name, an index out of range.
class EComponentError : public Exception {
    using Exception::Exception;
};

// A small set of enumeration values (at most 64), the platform's "set of" type:
//   TSet<TFontStyle> s{fsBold};  s.Include(fsItalic);  if (s.Contains(fsBold)) ...
template <class E>
class TSet {
  public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values) Include(v);
    }
    static constexpr TSet FromBits(std::uint64_t bits) {
        TSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr std::uint64_t Bits() const { return bits_; }
    constexpr bool Contains(E v) const { return (bits_ >> static_cast<unsigned>(v)) & 1u; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TSet& Include(E v) {
        bits_ |= std::uint64_t{1} << static_cast<unsigned>(v);
        return *this;
    }
    constexpr TSet& Exclude(E v) {
        bits_ &= ~(std::uint64_t{1} << static_cast<unsigned>(v));
        return *this;
    }
    constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool operator==(const TSet&) const = default;

  private:
    std::uint64_t bits_ = 0;  // bit n set: value n is in the set
};

// A value that most objects of a class leave at its default (an empty text, an unset callback, a
// settings object never written): a null pointer until it is first given another value, read as
// the shared default meanwhile.
//   TOnDemand<std::string> title;
//   title.Get();            // "" (the shared empty text), nothing allocated
//   title.Set("Orders");    // now held
//   title.Edit().Foo(1);    // for a settings object: made default, then changed in place
// Once held, a value stays held, also when set back to the default, so a reference from Get stays
// valid for the life of the owner.
template <class T>
class TOnDemand {
  public:
    TOnDemand() = default;
    // Copies hold their own value, made only when the source holds one.
    TOnDemand(const TOnDemand& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    TOnDemand& operator=(const TOnDemand& other) {
        if (this == &other) return *this;
        if (value_)
            *value_ = other.Get();
        else if (other.value_)
            value_ = std::make_unique<T>(*other.value_);
        return *this;
    }

    const T& Get() const { return value_ ? *value_ : Default(); }
    // The value to change in place, made from the default on first use.
    T& Edit() {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    // Stores value; the default costs nothing while nothing is held.
    void Set(T value) {
        if (value_)
            *value_ = std::move(value);
        else if (!IsDefault(value))
            value_ = std::make_unique<T>(std::move(value));
    }
    // Whether a value is held (made by Edit or by a Set of something other than the default).
    bool Held() const { return value_ != nullptr; }

  private:
    static const T& Default() {
        static const T value{};
        return value;
    }
    static bool IsDefault(const T& value) {
        if constexpr (requires { value.empty(); })
            return value.empty();
        else
            return !value;
    }

    std::unique_ptr<T> value_;  // null: the default
};

// Root of every class the class registry knows (see Properties.h).
class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    // The registered class name ("TButton"); for a class that was never registered, the nearest
    // registered ancestor's name cannot be known, so the C++ type name is given instead.
    std::string ClassName() const;
};

// An object whose state can be copied from another through Assign. A class that can take values
// from another class overrides Assign; a class that can give its values to another overrides AssignTo.
// When neither side knows the other, Assign raises EConvertError ("Cannot assign a TFont to a
// TStrings").
class TPersistent : public TObject {
  public:
    virtual void Assign(const TPersistent& source);

  protected:
    virtual void AssignTo(TPersistent& dest) const;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateValue {
    csLoading,     // its description is being read; set by the reader, cleared before Loaded()
    csDesigning,   // placed in a designer, not served
    csDestroying,  // its destruction has begun
};
using TComponentState = TSet<TComponentStateValue>;

// A named, owned object. Create with `new T(owner)`: the owner keeps it and deletes it when the
// owner itself is deleted (last created first); deleting it earlier removes it from its owner.
//
// Notification(c, op) is called on the owner when c is inserted or removed, on every component that
// asked c for FreeNotification when c goes, and is passed on by the base class to every owned
// component, so siblings holding pointers to each other are told too. Overrides must call
// TComponent::Notification. While a component's own destructor runs, its derived parts are already
// gone, so the notifications it sends reach the others, not itself; a class that must hear about
// its owned components going can call DestroyComponents() in its own destructor.
class TComponent : public TPersistent {
  public:
    explicit TComponent(TComponent* owner);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }

    // The name: empty, or an identifier (letter or "_", then letters, digits, "_") that no other
    // component of the same owner has (compared without regard to case). Raises EComponentError.
    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name);

    // Owned components, in creation order.
    int ComponentCount() const { return links_ ? static_cast<int>(links_->components.size()) : 0; }
    TComponent* Components(int index) const;
    int ComponentIndex() const;  // position in the owner's list, -1 without an owner
    // A direct owned component by name, without regard to case; nullptr when none has it.
    TComponent* FindComponent(const std::string& name) const;

    // Moves an owned component between owners (the platform's InsertComponent/RemoveComponent).
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Deletes every owned component, last first.
    void DestroyComponents();
    // Frees the spare room the owned and partner lists grew; the reader calls it once a
    // description is read and loaded, when a module's list holds all its components.
    void ShrinkLists();

    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    TComponentState ComponentState() const { return TComponentState::FromBits(state_); }
    void SetLoading(bool loading);
    void SetDesigning(bool designing);  // also for every owned component

    // Asks `component` to call this->Notification(component, opRemove) before it goes; the request
    // is mutual, so whichever of the two goes first tells the other.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    virtual void Notification(TComponent* component, TOperation operation);

    // Runs once after the whole description of the module has been read and applied (csLoading is
    // already clear). Every component of the module has its properties when any Loaded runs.
    virtual void Loaded() {}

    // Nesting in descriptions, for components that live inside another one (menu items in their
    // menu): the reader calls SetParentComponent with the enclosing component of a nested `object`
    // block, and the writer nests the components GetChildren lists inside the parent's block. A
    // component whose GetParentComponent is set is written only there.
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual void SetParentComponent(TComponent* parent);
    virtual void GetChildren(const std::function<void(TComponent*)>& proc) const;

  private:
    // The lists of a component that owns others or has free-notification partners. A module holds
    // dozens of components and most of them have neither, so the lists are made on first use.
    struct TLinks {
        std::vector<TComponent*> components;    // owned, in creation order
        std::vector<TComponent*> freeNotifies;  // mutual free-notification partners
    };

    void ValidateName(const std::string& name) const;
    void MarkDestroying();
    TLinks& Links();
    void SetState(TComponentStateValue value, bool on);

    TComponent* owner_ = nullptr;    // who deletes this component
    std::string name_;               // empty or a unique identifier
    std::unique_ptr<TLinks> links_;  // none until it owns a component or has a partner
    int tag_ = 0;                    // free for the application
    std::uint8_t state_ = 0;         // the bits of the TComponentState
};

// An optional callback with the name of the module method it is bound to (kept for the writer).
// Call only after checking it: `if (OnClick) OnClick(this);`. A control has many events and most of
// them stay unassigned, so an unassigned one is a single null pointer; the callback and its name
// live in one allocation made when it is assigned.
template <class Signature>
class TEventHandler;

template <class R, class... Args>
class TEventHandler<R(Args...)> {
  public:
    using Function = std::function<R(Args...)>;

    TEventHandler() = default;
    TEventHandler(Function f) {
        Set(std::move(f), nullptr, std::string());
    }  // NOLINT: assignable from any callable
    TEventHandler(const TEventHandler& other) { CopyFrom(other); }
    TEventHandler(TEventHandler&&) noexcept = default;
    TEventHandler& operator=(const TEventHandler& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    TEventHandler& operator=(TEventHandler&&) noexcept = default;
    TEventHandler& operator=(Function f) {
        Set(std::move(f), nullptr, std::string());
        return *this;
    }

    // Binds to a named handler; the name is what the writer stores.
    void Bind(std::string handlerName, Function f) { Set(std::move(f), nullptr, std::move(handlerName)); }
    // The same with a name that outlives the handler (a registered handler's own), which is then
    // shared rather than copied: the sessions of a module bind the same names over and over.
    void BindShared(const std::string& handlerName, Function f) {
        Set(std::move(f), &handlerName, std::string());
    }
    void Clear() { bound_.reset(); }

    explicit operator bool() const { return bound_ != nullptr; }
    R operator()(Args... args) const {
        if (!bound_) throw std::bad_function_call();
        return bound_->function(std::forward<Args>(args)...);
    }
    const std::string& HandlerName() const {
        static const std::string kNone;
        return bound_ && bound_->name ? *bound_->name : kNone;
    }

  private:
    struct Bound {
        Function function;                       // never empty
        const std::string* name = nullptr;       // the module method's registered name; null when set in code
        std::unique_ptr<const std::string> own;  // the name when it is not shared
    };

    void Set(Function f, const std::string* shared, std::string own) {
        if (!f) {
            bound_.reset();
            return;
        }
        if (!bound_) bound_ = std::make_unique<Bound>();
        bound_->function = std::move(f);
        bound_->own = own.empty() ? nullptr : std::make_unique<const std::string>(std::move(own));
        bound_->name = bound_->own ? bound_->own.get() : shared;
    }
    void CopyFrom(const TEventHandler& other) {
        if (!other.bound_) return bound_.reset();
        const Bound& from = *other.bound_;
        Set(from.function, from.own ? nullptr : from.name, from.own ? *from.own : std::string());
    }

    std::unique_ptr<Bound> bound_;  // null: not assigned
};

// The plain event: "something happened to Sender".
using TNotifyEvent = TEventHandler<void(TObject* Sender)>;

// True when `name` is an identifier: a letter or "_", then letters, digits or "_".
bool IsValidIdent(const std::string& name);
