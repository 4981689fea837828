/*
 * Holds the run-time facts about component classes. Registration fills one shared registry, and
 * look-ups lead from a type or name to a class and on to its properties and handlers, trying the
 * class itself before its parents. Going out, a property's getter yields a raw value and Written
 * turns enumeration numbers, set bits and known colours into names. Coming in, the Expect
 * functions check a described value and turn it back into the raw one, or raise EPropertyError.
 * Registered classes and enumerations are not removed here, so callers and per-thread caches can
 * keep plain pointers to them.
 */
#include "platform/vcl/Properties.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

namespace {

// The registries are filled during static initialisation and only read afterwards; the lock covers
// modules that register classes from a late-loaded library. Readers share it: every thread that
// builds a page module looks classes up, many at once.
struct Registry {
    std::shared_mutex lock;
    // Owns the class records. The two maps below point at the same objects, which stay where they
    // are when this vector grows.
    std::vector<std::unique_ptr<TClassInfo>> classes;
    std::unordered_map<std::type_index, TClassInfo*> byType;
    std::map<std::string, TClassInfo*> byName;  // upper-case name
    std::unordered_map<std::type_index, std::unique_ptr<TEnumInfo>> enums;
};

Registry& TheRegistry() {
    // Built at first use, so a class registering itself during static initialisation finds the
    // registry ready, whichever source file is initialised first.
    static Registry registry;
    return registry;
}

const char* KindName(TDescValue::TKind kind) {
    switch (kind) {
        case TDescValue::dvInteger:
            return "a number";
        case TDescValue::dvFloat:
            return "a number";
        case TDescValue::dvString:
            return "a string";
        case TDescValue::dvIdent:
            return "an identifier";
        case TDescValue::dvSet:
            return "a set";
        case TDescValue::dvList:
            return "a list";
        case TDescValue::dvCollection:
            return "a collection";
    }
    return "a value";
}

// Names of ASCII letters, digits and marks compared without regard to case: for such names this is
// what SameText means, whatever the code page.
struct AsciiNoCase {
    size_t operator()(std::string_view text) const {
        std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
        for (char c : text) {
            // The case is folded before hashing because keys that compare equal must hash alike:
            // Caption and CAPTION have to land in the same bucket.
            hash ^= static_cast<unsigned char>(UpperAscii(c));
            hash *= 1099511628211ull;
        }
        return static_cast<size_t>(hash);
    }
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
        return true;
    }
};

bool IsAscii(std::string_view text) {
    // The cast matters where char is signed: there a byte such as 0xE9 is negative and would pass
    // the comparison as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Counts the properties ever added, so that a class's index knows when it no longer covers them all.
std::atomic<unsigned>& PropertyGeneration() {
    static std::atomic<unsigned> generation{0};
    return generation;
}

// Raises a message such as "Property Width expects an integer, not a string". Being noreturn, it
// can end an Expect function that has no value left to return.
[[noreturn]] void Mismatch(const std::string& prop, const char* expected, const TDescValue& v) {
    throw EPropertyError("Property " + prop + " expects " + expected + ", not " + KindName(v.Kind));
}

}  // namespace

// ----- values ----------------------------------------------------------------------------------------

TDescValue TDescValue::OfInteger(std::int64_t v) {
    TDescValue d;
    d.Kind = dvInteger;
    d.Integer = v;
    return d;
}

TDescValue TDescValue::OfFloat(double v) {
    TDescValue d;
    d.Kind = dvFloat;
    d.Float = v;
    return d;
}

TDescValue TDescValue::OfString(std::string v) {
    TDescValue d;
    d.Kind = dvString;
    d.Text = std::move(v);
    return d;
}

TDescValue TDescValue::OfIdent(std::string v) {
    TDescValue d;
    d.Kind = dvIdent;
    d.Text = std::move(v);
    return d;
}

TDescValue TDescValue::OfSet(std::vector<std::string> names) {
    TDescValue d;
    d.Kind = dvSet;
    d.Names = std::move(names);
    return d;
}

TDescValue TDescValue::OfList(std::vector<TDescValue> items) {
    TDescValue d;
    d.Kind = dvList;
    d.Items = std::move(items);
    return d;
}

// Compares only the member that belongs to the kind. The kinds must match first, so the integer 1
// and the float 1.0 are different values, and sets and lists are equal only with their members in
// the same order.
bool TDescValue::operator==(const TDescValue& o) const {
    if (Kind != o.Kind) return false;
    switch (Kind) {
        case dvInteger:
            return Integer == o.Integer;
        case dvFloat:
            return Float == o.Float;
        case dvString:
        case dvIdent:
            return Text == o.Text;
        case dvSet:
            return Names == o.Names;
        case dvList:
            return Items == o.Items;
        case dvCollection:
            return Entries == o.Entries;
    }
    return false;
}

bool TDescAssignment::operator==(const TDescAssignment& o) const {
    return Path == o.Path && Value == o.Value;
}

// ----- enumerations ----------------------------------------------------------------------------------

TEnumInfo::TEnumInfo(std::string typeName, std::vector<std::string> names)
    : typeName_(std::move(typeName)), names_(std::move(names)) {}

const std::string& TEnumInfo::NameOf(int value) const {
    if (value < 0 || value >= static_cast<int>(names_.size()))
        throw EPropertyError("Value " + std::to_string(value) + " is out of range for " + typeName_);
    return names_[static_cast<size_t>(value)];
}

// A value is the position of its name, so the names must be registered in value order from 0
// without gaps. Case is ignored, and if two names match, the earlier one wins.
std::optional<int> TEnumInfo::ValueOf(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (SameText(names_[i], name)) return static_cast<int>(i);
    return std::nullopt;
}

void RegisterEnumInfo(std::type_index type, std::string typeName, std::vector<std::string> names) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // A type registered again keeps its first names: threads may hold on to them (EnumInfoOf).
    r.enums.try_emplace(type, std::make_unique<TEnumInfo>(std::move(typeName), std::move(names)));
}

const TEnumInfo& EnumInfoOf(std::type_index type) {
    // Asked for every enumeration and set property a save compares, by several writer threads at
    // once: each thread keeps what it found, as FindClassInfo does, since the shared lock's counter
    // alone made the threads wait on one another.
    thread_local std::unordered_map<std::type_index, const TEnumInfo*> known;
    if (auto it = known.find(type); it != known.end()) return *it->second;
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    auto it = r.enums.find(type);
    // A failed look-up is not remembered in known, so a type registered later is still found by
    // the same thread.
    if (it == r.enums.end())
        throw EPropertyError(std::string("Enumeration names not registered for ") + type.name());
    known.emplace(type, it->second.get());
    return *it->second;
}

// ----- properties ------------------------------------------------------------------------------------

TPropInfo::TPropInfo(std::string name, TPropKind kind, std::optional<std::type_index> enumType, Getter get,
                     Setter set, std::optional<TDescValue> defaultValue, ObjectGetter object,
                     Preparer prepare, std::optional<std::type_index> handlerType)
    : name_(std::move(name)),
      kind_(kind),
      enumType_(enumType),
      get_(std::move(get)),
      set_(std::move(set)),
      default_(std::move(defaultValue)),
      object_(std::move(object)),
      prepare_(std::move(prepare)),
      handlerType_(handlerType) {}

// Gives back a step that applies the value to an object. Without a special preparer, the step
// copies the value but points at this property, so it must not outlive the property; any check of
// the value then waits until the setter runs.
TPropInfo::Applier TPropInfo::Prepare(const TDescValue& value) const {
    if (prepare_) return prepare_(value);
    return [this, value](TObject& object, TReadContext& context) { set_(object, value, context); };
}

TDescValue TPropInfo::Get(const TObject& object) const {
    return Written(get_(object));
}

// Says whether the object's value differs from the given one, and avoids building the written form
// where it can, since a save asks this for many properties. When the result is true, current holds
// the written value. When it is false, current may or may not have been touched, so callers should
// use it only after true.
bool TPropInfo::Differs(const TObject& object, const TDescValue& than, TDescValue& current) const {
    TDescValue raw = get_(object);
    if (kind_ == pkEnum) {
        // The names are compared exactly, case included, because NameOf gives the registered
        // spelling. Any mismatch falls through to the general comparison below, which also fills
        // current.
        if (than.Kind == TDescValue::dvIdent && than.Text == Enum().NameOf(static_cast<int>(raw.Integer)))
            return false;
    } else if (kind_ == pkSet) {
        // Written's names in order: those of the set bits, up to 64.
        const auto& all = Enum().Names();
        const auto bits = static_cast<std::uint64_t>(raw.Integer);
        // Steps through the registered names and the given ones together. For names a, b, c and
        // bits 5 (binary 101), the set [a, c] matches a at bit 0 and c at bit 2, so matched ends
        // at 2 and the values are equal.
        size_t matched = 0;
        bool same = than.Kind == TDescValue::dvSet;
        for (size_t i = 0; same && i < all.size() && i < 64; ++i)
            if ((bits >> i) & 1u) same = matched < than.Names.size() && than.Names[matched++] == all[i];
        // The count must agree as well: with only bit 0 set, [a, c] matches a and then has c left
        // over, so it differs.
        if (same && matched == than.Names.size()) return false;
    } else if (kind_ != pkColor) {
        // Written leaves these as they are.
        if (raw == than) return false;
        current = std::move(raw);
        return true;
    }
    current = Written(std::move(raw));
    return !(current == than);
}

// The default is stored raw, as the getter would give it, so it passes through Written before it
// can be compared with described values.
std::optional<TDescValue> TPropInfo::Default() const {
    if (!default_) return std::nullopt;
    return Written(*default_);
}

// Turns a raw value into the form a description uses. Numbers and strings pass unchanged;
// enumerations, sets and colours arrive as integers and leave as names where names exist.
TDescValue TPropInfo::Written(TDescValue raw) const {
    switch (kind_) {
        case pkEnum:
            return TDescValue::OfIdent(Enum().NameOf(static_cast<int>(raw.Integer)));
        case pkSet: {
            std::vector<std::string> names;
            const auto& all = Enum().Names();
            // The names come out in registration order, whatever order they were set in. The limit
            // of 64 keeps the shift within the width of the integer, and set bits beyond the last
            // name are left out.
            for (size_t i = 0; i < all.size() && i < 64; ++i)
                if ((static_cast<std::uint64_t>(raw.Integer) >> i) & 1u) names.push_back(all[i]);
            return TDescValue::OfSet(std::move(names));
        }
        case pkColor: {
            std::string ident;
            auto color = static_cast<TColor>(raw.Integer);
            // A colour without a name stays a plain integer, which ExpectColor accepts as well.
            return ColorToIdent(color, ident) ? TDescValue::OfIdent(ident) : raw;
        }
        default:
            return raw;
    }
}

bool TPropInfo::IsDefault(const TObject& object) const {
    // Both sides are raw, so no names are looked up here. A property without a default or without
    // a getter is not at its default.
    return default_ && get_ && get_(object) == *default_;
}

// ----- classes ---------------------------------------------------------------------------------------

TClassInfo::TClassInfo(std::string name, std::type_index type, std::optional<std::type_index> parent,
                       Factory factory, std::string sourceFile)
    : name_(std::move(name)),
      type_(type),
      sourceFile_(std::move(sourceFile)),
      parent_(parent),
      factory_(std::move(factory)) {}

// The parent is looked up on first need and not at registration, because static initialisation may
// register a child class before its parent. A missing parent raises and is not remembered, so a
// later call can still succeed.
const TClassInfo* TClassInfo::Parent() const {
    if (!parent_) return nullptr;
    // A registered class stays registered, so the first look-up that finds the parent holds.
    if (const TClassInfo* known = parentInfo_.load(std::memory_order_acquire)) return known;
    const TClassInfo* p = FindClassInfo(*parent_);
    if (!p) throw EPropertyError("The parent class of " + name_ + " is not registered");
    parentInfo_.store(p, std::memory_order_release);
    return p;
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
    // A class counts as inheriting from itself. Comparing addresses is enough because the registry
    // holds one record per class.
    for (const TClassInfo* c = this; c; c = c->Parent())
        if (c == &other) return true;
    return false;
}

TComponent* TClassInfo::Create(TComponent* owner) const {
    // A class registered without a factory can still be a parent and be looked up, but it cannot
    // be made from its name.
    if (!factory_) throw EPropertyError("Class " + name_ + " cannot be created by name");
    return factory_(owner);
}

// Lists the parents' properties first, from the topmost class down. A name declared again in a
// subclass appears twice in this list, while FindProperty gives only the subclass's one.
std::vector<const TPropInfo*> TClassInfo::Properties() const {
    std::vector<const TPropInfo*> all;
    if (const TClassInfo* p = Parent()) all = p->Properties();
    for (const auto& prop : properties_) all.push_back(prop.get());
    return all;
}

std::vector<const TPropInfo*> TClassInfo::OwnProperties() const {
    std::vector<const TPropInfo*> own;
    for (const auto& prop : properties_) own.push_back(prop.get());
    return own;
}

// The properties of a class and its parents by name, the class's own first, so a name a class
// declares again hides its parent's. Property names are identifiers; should one not be plain
// ASCII, the index is not used and look-ups compare every name as before.
struct TClassInfo::TPropertyIndex {
    std::unordered_map<std::string_view, const TPropInfo*, AsciiNoCase, AsciiNoCase> byName;
    bool complete = true;     // every name of the chain is plain ASCII
    unsigned generation = 0;  // PropertyGeneration() when it was built
};

const TClassInfo::TPropertyIndex& TClassInfo::Index() const {
    // Read before the classes are walked: a property added meanwhile leaves the new index with an
    // old number, so the next look-up builds it again.
    const unsigned generation = PropertyGeneration().load(std::memory_order_acquire);
    const TPropertyIndex* index = index_.load(std::memory_order_acquire);
    // The number is shared by all classes, so adding a property to one class makes the indexes of
    // the others out of date too.
    if (index && index->generation == generation) return *index;
    // Built once per class (again only if a property is added after a look-up); every index ever
    // built stays alive, since a reader may still hold the one it replaced, and is never destroyed,
    // so that look-ups made while static objects are being destroyed still find their index.
    static std::mutex building;
    static auto* built = new std::vector<std::unique_ptr<TPropertyIndex>>;
    std::lock_guard guard(building);
    // Another thread may have built this index while this one waited for the lock.
    index = index_.load(std::memory_order_acquire);
    if (index && index->generation == generation) return *index;
    auto fresh = std::make_unique<TPropertyIndex>();
    fresh->generation = generation;
    for (const TClassInfo* c = this; c; c = c->Parent())
        for (const auto& prop : c->properties_) {
            if (!IsAscii(prop->Name())) fresh->complete = false;
            // emplace keeps the first entry for a name, and the walk starts at the class itself,
            // so the nearest declaration wins. The key is a view of the property's own name, which
            // stays in place because properties are held by pointer.
            fresh->byName.emplace(prop->Name(), prop.get());
        }
    index_.store(fresh.get(), std::memory_order_release);
    built->push_back(std::move(fresh));
    return *built->back();
}

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
    if (const TPropertyIndex& index = Index(); index.complete) {
        // A name that is not plain ASCII cannot equal one that is.
        auto it = index.byName.find(std::string_view(name));
        return it == index.byName.end() ? nullptr : it->second;
    }
    // Used when some name in the chain is not plain ASCII. The order is the same as in the index,
    // the class first and then its parents, so both ways find the same declaration.
    for (const TClassInfo* c = this; c; c = c->Parent())
        for (const auto& prop : c->properties_)
            if (SameText(prop->Name(), name)) return prop.get();
    return nullptr;
}

std::vector<const TExtraProperty*> TClassInfo::ExtraProperties() const {
    std::vector<const TExtraProperty*> all;
    if (const TClassInfo* p = Parent()) all = p->ExtraProperties();
    for (const auto& extra : extras_) all.push_back(&extra);
    return all;
}

// Searches from the class upwards, so an extra property of a subclass hides one of the same name
// in a parent, unlike ExtraProperties, which lists both.
const TExtraProperty* TClassInfo::FindExtraProperty(const std::string& name) const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        for (const auto& extra : c->extras_)
            if (SameText(extra.Name, name)) return &extra;
    return nullptr;
}

const THandlerInfo* TClassInfo::FindHandler(const std::string& name) const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        for (const auto& handler : c->handlers_)
            if (SameText(handler.Name, name)) return &handler;
    return nullptr;
}

void TClassInfo::AddProperty(TPropInfo info) {
    // Only the class's own properties are compared, so declaring a parent's property again is
    // allowed and hides it.
    if (std::any_of(properties_.begin(), properties_.end(),
                    [&](const auto& p) { return SameText(p->Name(), info.Name()); }))
        throw EPropertyError("Property " + name_ + "." + info.Name() + " is registered twice");
    properties_.push_back(std::make_unique<TPropInfo>(std::move(info)));
    // Counted after the property is in the list, so an index that carries the new number has also
    // seen the new property.
    PropertyGeneration().fetch_add(1, std::memory_order_release);
}

void TClassInfo::AddExtraProperty(TExtraProperty extra) {
    extras_.push_back(std::move(extra));
}

void TClassInfo::AddHandler(THandlerInfo handler) {
    handlers_.push_back(std::move(handler));
}

TClassInfo& RegisterClassInfo(std::string name, std::type_index type, std::optional<std::type_index> parent,
                              TClassInfo::Factory factory, std::string sourceFile) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // Made before the name is moved into the class record below. The upper-case form is what makes
    // look-ups by name ignore case.
    std::string key = UpperCase(name);
    // Both the name and the type must be new. The test comes before anything is stored, so a
    // refused registration leaves the registry unchanged.
    if (r.byName.count(key) || r.byType.count(type))
        throw EPropertyError("Class " + name + " is registered twice");
    r.classes.push_back(std::make_unique<TClassInfo>(std::move(name), type, parent, std::move(factory),
                                                     std::move(sourceFile)));
    TClassInfo* info = r.classes.back().get();
    r.byName[key] = info;
    r.byType[type] = info;
    return *info;
}

std::vector<const TClassInfo*> RegisteredClasses() {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    std::vector<const TClassInfo*> all;
    for (const auto& info : r.classes) all.push_back(info.get());
    return all;
}

const TClassInfo* FindClassInfo(const std::type_info& type) {
    // Asked for every object a module description touches, by every thread that builds modules: a
    // class once registered stays so, so each thread keeps what it found and takes the registry's
    // lock only for a type it has not met (the same type may have several type_info objects, one
    // per library: each is then remembered on its own).
    thread_local std::unordered_map<const std::type_info*, const TClassInfo*> known;
    if (auto it = known.find(&type); it != known.end()) return it->second;
    const TClassInfo* info = FindClassInfo(std::type_index(type));
    // Only a hit is kept. A type asked for before its library registered it is looked up again the
    // next time.
    if (info) known.emplace(&type, info);
    return info;
}

const TClassInfo* FindClassInfo(std::type_index type) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

const TClassInfo* FindClassInfo(const std::string& name) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    // The name is folded in the same way as at registration, so tmenuitem finds TMenuItem.
    auto it = r.byName.find(UpperCase(name));
    return it == r.byName.end() ? nullptr : it->second;
}

const TClassInfo& ClassInfoOf(const TObject& object) {
    // typeid gives the object's actual class, not the declared one. That exact class must be
    // registered; a registered parent is not enough.
    if (const TClassInfo* info = FindClassInfo(typeid(object))) return *info;
    throw EPropertyError("Class " + object.ClassName() + " is not registered");
}

// ----- value checks used by the registration helpers --------------------------------------------------

namespace virn_detail {

// Accepts integers only: a float is refused even when it is a whole number.
std::int64_t ExpectInteger(const std::string& prop, const TDescValue& v) {
    if (v.Kind != TDescValue::dvInteger) Mismatch(prop, "an integer", v);
    return v.Integer;
}

bool ExpectBoolean(const std::string& prop, const TDescValue& v) {
    if (v.Kind == TDescValue::dvIdent) {
        if (SameText(v.Text, "True")) return true;
        if (SameText(v.Text, "False")) return false;
    }
    Mismatch(prop, "True or False", v);
}

std::string ExpectString(const std::string& prop, const TDescValue& v) {
    if (v.Kind != TDescValue::dvString) Mismatch(prop, "a string", v);
    return v.Text;
}

std::string ExpectName(const std::string& prop, const TDescValue& v) {
    // Both nil and an empty string mean no name. ResolveReference turns the empty result into a
    // null pointer.
    if (v.Kind == TDescValue::dvIdent) return SameText(v.Text, "nil") ? std::string() : v.Text;
    if (v.Kind == TDescValue::dvString && v.Text.empty()) return {};
    Mismatch(prop, "a name", v);
}

double ExpectFloat(const std::string& prop, const TDescValue& v) {
    if (v.Kind == TDescValue::dvFloat) return v.Float;
    // A description may write 3 for a float property, which gives 3.0. The opposite does not hold,
    // see ExpectInteger.
    if (v.Kind == TDescValue::dvInteger) return static_cast<double>(v.Integer);
    Mismatch(prop, "a number", v);
}

// Takes the name of a value, never its number. An unknown name gets its own message, which also
// shows the enumeration's type.
int ExpectEnum(const std::string& prop, const TEnumInfo& info, const TDescValue& v) {
    if (v.Kind != TDescValue::dvIdent) Mismatch(prop, "a value name", v);
    if (auto value = info.ValueOf(v.Text)) return *value;
    throw EPropertyError("'" + v.Text + "' is not a value of " + info.TypeName() + " (property " + prop +
                         ")");
}

// Does the reverse of Written for sets. With names a, b, c, the set [c, a] gives 4 + 1 = 5, which
// is later written as [a, c]. A repeated name sets the same bit again, and an empty set gives 0.
std::uint64_t ExpectSet(const std::string& prop, const TEnumInfo& info, const TDescValue& v) {
    if (v.Kind != TDescValue::dvSet) Mismatch(prop, "a set", v);
    std::uint64_t bits = 0;
    for (const auto& name : v.Names) {
        auto value = info.ValueOf(name);
        if (!value)
            throw EPropertyError("'" + name + "' is not a value of " + info.TypeName() + " (property " +
                                 prop + ")");
        bits |= std::uint64_t{1} << *value;
    }
    return bits;
}

std::int32_t ExpectColor(const std::string& prop, const TDescValue& v) {
    if (v.Kind == TDescValue::dvInteger) {
        // Signed and unsigned spellings of a 32-bit colour are both allowed: -1 and 4294967295
        // give the same bits and both return -1. Anything wider is refused instead of being cut
        // off.
        if (v.Integer < INT32_MIN || v.Integer > UINT32_MAX)
            throw EPropertyError("Colour value of " + prop + " is out of range");
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.Integer));
    }
    if (v.Kind != TDescValue::dvIdent) Mismatch(prop, "a colour", v);
    TColor color = 0;
    if (!IdentToColor(v.Text, color))
        throw EPropertyError("'" + v.Text + "' is not a colour (property " + prop + ")");
    return color;
}

std::vector<std::string> ExpectStrings(const std::string& prop, const TDescValue& v) {
    if (v.Kind != TDescValue::dvList) Mismatch(prop, "a list of strings", v);
    std::vector<std::string> lines;
    // One item that is not a string raises for the whole list, so no partial list comes back.
    for (const auto& item : v.Items) lines.push_back(ExpectString(prop, item));
    return lines;
}

TStringVariant ExpectVariant(const std::string& prop, const TDescValue& v) {
    // The form is kept: a string stays a string and a list stays a list, even with a single line.
    // VariantValue writes each back in the form it came in.
    if (v.Kind == TDescValue::dvString) return v.Text;
    if (v.Kind == TDescValue::dvList) return ExpectStrings(prop, v);
    Mismatch(prop, "a string or a list of strings", v);
}

TDescValue StringsValue(const TStrings& strings) {
    std::vector<TDescValue> items;
    for (int i = 0; i < strings.Count(); ++i) items.push_back(TDescValue::OfString(strings[i]));
    return TDescValue::OfList(std::move(items));
}

TDescValue VariantValue(const TStringVariant& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return TDescValue::OfString(*text);
    std::vector<TDescValue> items;
    // std::get would raise if the variant held a string, but that case has already returned above.
    for (const auto& s : std::get<std::vector<std::string>>(value)) items.push_back(TDescValue::OfString(s));
    return TDescValue::OfList(std::move(items));
}

// Finds the component a property refers to. An empty name means no reference and is not an error.
// The module's own name is tried only after FindComponent, so a component found there wins over a
// module of the same name.
TComponent* ResolveReference(const std::string& prop, const std::string& name, TReadContext& context) {
    if (name.empty()) return nullptr;
    TComponent* module = context.Module();
    if (TComponent* c = module->FindComponent(name)) return c;
    if (SameText(module->Name(), name)) return module;
    throw EPropertyError("Property " + prop + " names an unknown component " + name);
}

const THandlerInfo& FindHandler(const std::string& prop, const std::string& name, std::type_index signature,
                                TReadContext& context) {
    TComponent* module = context.Module();
    // Uses the module's actual class, so handlers registered by a page class are found as well as
    // those of its parents. A class that is not registered has no handlers to offer and ends in
    // the unknown handler message.
    const TClassInfo* info = FindClassInfo(typeid(*module));
    const THandlerInfo* handler = info ? info->FindHandler(name) : nullptr;
    if (!handler) throw EPropertyError("Property " + prop + " names an unknown handler " + name);
    // The signature must be the same type exactly. Checking it here reports a wrong handler while
    // the property is being read, before an event could call it with arguments it does not take.
    if (handler->Signature != signature)
        throw EPropertyError("Handler " + name + " does not fit the event " + prop);
    return *handler;
}

void WrongClass(const std::string& prop, const std::string& name) {
    throw EPropertyError("Component " + name + " is of the wrong class for property " + prop);
}

}  // namespace virn_detail
