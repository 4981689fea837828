/*
 * Keeps page components in an ordered tree beside the ownership tree, and answers questions by
 * walking it. Placement takes two steps: reading a description only records a parent name and a
 * position, and Loaded turns them into a real link through SetParent once the components can be
 * found by name. A component's parent_ and its parent's children_ describe the same link, so
 * SetParent, SetOrder and the destructors must change them together. Session, request and address
 * lookups climb from a component towards the root, while the searches by name or role go down
 * through ForEachChild. Data links and post roles are made when first needed and then kept.
 */
#include "framework/core/VIRN_Objects.h"

#include <algorithm>

#include "framework/core/VIRN_Assert.h"
#include "framework/request/VIRN_Request.h"
#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// ParentAndOrder: (parent name, position among its children), ('', -1) without a parent. The
// parent's list of children grows to the position, so a position past every real page is refused.
void ReadParentAndOrder(TVIRN_Object& object, const TDescValue& value, TReadContext&) {
    if (value.Kind != TDescValue::dvList || value.Items.size() != 2 ||
        value.Items[0].Kind != TDescValue::dvString || value.Items[1].Kind != TDescValue::dvInteger)
        throw EPropertyError("ParentAndOrder of " + object.Name() + " must be ('parent', order)");
    // The range is checked on the 64-bit value, because the cast to int below could turn a huge
    // number into one that looks valid.
    const std::int64_t order = value.Items[1].Integer;
    if (order < -1 || order >= TVIRN_Parent::MaxPositions)
        throw EPropertyError("ParentAndOrder of " + object.Name() + ": order " + std::to_string(order) +
                             " is out of range (-1 to " + std::to_string(TVIRN_Parent::MaxPositions - 1) +
                             ")");
    // Both values are only recorded here, since the named parent may not have been read yet;
    // Loaded resolves them. SetOrder records rather than moves because the component is still in
    // csLoading.
    object.SetParentName(value.Items[0].Text);
    object.SetOrder(static_cast<int>(order));
}

// Order() counts empty entries too, so a child at index 3 behind two gaps is written as 3 and
// returns to the same place when read.
std::optional<TDescValue> WriteParentAndOrder(const TVIRN_Object& object) {
    const TVIRN_Parent* parent = object.Parent();
    return TDescValue::OfList({TDescValue::OfString(parent ? parent->Name() : std::string()),
                               TDescValue::OfInteger(object.Order())});
}

// Visible is stored through VisibleFlag, not Visible(), so a component that follows DependingOn
// keeps its own flag in the description instead of the one it currently borrows.
const auto objectRegistration =
    TClassRegistrar<TVIRN_Object>("TVIRN_Object")
        .Boolean("Visible", &TVIRN_Object::VisibleFlag, &TVIRN_Object::SetVisible, true)
        .Reference("DependingOn", &TVIRN_Object::DependingOn, &TVIRN_Object::SetDependingOn)
        .Extra("ParentAndOrder", ReadParentAndOrder, WriteParentAndOrder);
const auto dbObjectRegistration = TClassRegistrar<TVIRN_DBObject, TVIRN_Object>("TVIRN_DBObject");
const auto parentRegistration = TClassRegistrar<TVIRN_Parent, TVIRN_DBObject>("TVIRN_Parent");

}  // namespace

// --- TVIRN_Object -----------------------------------------------------------------------------

TVIRN_Object::TVIRN_Object(TComponent* AOwner) : TComponent(AOwner) {}

TVIRN_Object::~TVIRN_Object() {
    // Leave the parent's children; the parent's own destructor clears parent_ first, so a child
    // freed by its parent does not touch the list being walked.
    if (parent_) SetParent(nullptr);
}

bool TVIRN_Object::Visible() const {
    // Follow DependingOn to the end of the chain; a chain that loops ends at the first component met
    // twice, which answers with its own flag.
    std::vector<const TVIRN_Object*> seen;
    const TVIRN_Object* o = this;
    // With A following B and B following C, the walk ends at C and returns C's flag. With A
    // following B and B following A, seen holds A and B when o is A again, so A's own flag
    // answers.
    while (o->dependingOn_ && std::find(seen.begin(), seen.end(), o) == seen.end()) {
        seen.push_back(o);
        o = o->dependingOn_;
    }
    return o->visibleFlag_;
}

// The comparison uses the stored flag, so a change is still announced while DependingOn decides
// what Visible() returns.
void TVIRN_Object::SetVisible(bool visible) {
    if (visible == visibleFlag_) return;
    visibleFlag_ = visible;
    Changed();
}

// SetReference also moves the free notification to the new component; Notification relies on it to
// clear the pointer.
void TVIRN_Object::SetDependingOn(TVIRN_Object* component) {
    SetReference(dependingOn_, component);
}

void TVIRN_Object::SetName(const std::string& name) {
    TComponent::SetName(name);
    Changed();
}

void TVIRN_Object::Changed() {
    if (const TChangeHook& hook = changeHook_.Get()) hook(this);
}

// Unlinks the component from its old parent, then places it in the new one: at the end when order_
// is -1, otherwise at exactly the recorded index. Loaded resets order_ after use, so later moves
// append.
void TVIRN_Object::SetParent(TVIRN_Parent* parent) {
    if (parent == parent_) return;
    // Below itself a component would make the page tree endless and be freed by its own destructor.
    for (const TVIRN_Object* above = parent; above; above = above->parent_)
        if (above == this) VIRN_AssertFail("Parent loop: " + Name() + " cannot be placed below itself");
    // Erasing closes the hole, so siblings behind this component move down by one position.
    if (parent_) {
        auto& list = parent_->children_;
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end()) list.erase(it);
    }
    parent_ = parent;
    if (!parent) return;
    auto& list = parent->children_;
    // Placed as loading ends, a component appended or moved to the end must leave every position
    // within what a description can store, or the module would write a text it cannot read.
    const auto roomAtTheEnd = [&] {
        if (inLoaded_ && list.size() >= static_cast<std::size_t>(TVIRN_Parent::MaxPositions))
            VIRN_AssertFail("Children: " + parent->Name() + " has no position left for " + Name());
    };
    if (order_ == -1) {
        roomAtTheEnd();
        list.push_back(this);
        return;
    }
    const auto at = static_cast<std::size_t>(order_);
    // Components may load in any order, so the list is stretched with empty entries for siblings
    // still to come. Position 3 in a list of one gives four entries, with 1 and 2 empty until
    // claimed.
    if (list.size() < at + 1) list.resize(at + 1, nullptr);
    // A position claimed twice keeps the later claimant; the earlier one moves to the end rather
    // than dropping out of the tree while still naming this parent.
    if (TVIRN_Object* previous = list[at]; previous && previous != this) {
        // If A and B both claim 0 and C claims 1, loaded in that order, B pushes A to 1, then C
        // pushes A to 2, and the result is B, C, A.
        roomAtTheEnd();
        list.push_back(previous);
    }
    list[at] = this;
}

int TVIRN_Object::Order() const {
    // The recorded position must also answer during Loaded, when the component is not yet in its
    // parent's list and a search would give -1.
    if (ComponentState().Contains(csLoading) || inLoaded_) return order_;
    if (!parent_) return -1;
    const auto& list = parent_->children_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TVIRN_Object::SetOrder(int index) {
    if (ComponentState().Contains(csLoading)) {
        order_ = index;
        return;
    }
    const int current = Order();
    if (current < 0) return;
    auto& list = parent_->children_;
    const int last = static_cast<int>(list.size()) - 1;
    // The list holds at least this component here, so last is never negative and the clamp range
    // is valid.
    index = std::clamp(index, 0, last);
    if (index == current) return;
    // index is the final position, with the component already taken out. Moving A to 2 in A, B, C,
    // D leaves B, C, D after the erase and B, C, A, D after the insert.
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, this);
}

// Resolves the recorded name among the owner's components and takes the recorded place. The Reset
// guard lowers inLoaded_ even when a check throws, so Order() does not go on reporting the
// recorded position.
void TVIRN_Object::Loaded() {
    TComponent::Loaded();
    inLoaded_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inLoaded_};
    if (!Owner()) VIRN_AssertFail("Owner = nil");
    // An empty name, or one the owner does not find, leaves the component without a parent. A name
    // that belongs to something other than a container raises EInvalidCast.
    TComponent* named = parentName_.empty() ? nullptr : Owner()->FindComponent(parentName_);
    TVIRN_Parent* parent = nullptr;
    if (named) {
        parent = dynamic_cast<TVIRN_Parent*>(named);
        if (!parent) throw EInvalidCast("Invalid class typecast");
    }
    SetParent(parent);
    // The recorded position has been taken; a later SetParent appends.
    order_ = -1;
}

void TVIRN_Object::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Without this, Visible() would follow a pointer to a freed component.
    if (Operation == opRemove && AComponent == dependingOn_) dependingOn_ = nullptr;
}

bool TVIRN_Object::HeldSession(IVIRN_SessionContext*&) const {
    return false;
}

void TVIRN_Object::SetSession(IVIRN_SessionContext*) {}

IVIRN_SessionContext* TVIRN_Object::SessionContext() const {
    for (const TVIRN_Object* o = this; o; o = o->parent_) {
        IVIRN_SessionContext* session = nullptr;
        // The return value, not the pointer, ends the climb: a holder that answers true with a
        // null session hides any session further up.
        if (o->HeldSession(session)) return session;
    }
    return nullptr;
}

TVIRN_Session* TVIRN_Object::Session() const {
    IVIRN_SessionContext* session = SessionContext();
    return session ? session->AsSession() : nullptr;
}

int TVIRN_Object::SessionID() const {
    const IVIRN_SessionContext* session = SessionContext();
    return session ? session->SessionID() : -1;
}

std::string TVIRN_Object::ModuleName() const {
    const IVIRN_SessionContext* session = SessionContext();
    if (!session || !session->Request()) return "Unknown";
    return ExtractFileName(session->Request()->ScriptName);
}

std::string TVIRN_Object::ModuleFileName() const {
    const IVIRN_SessionContext* session = SessionContext();
    if (!session || !session->Site()) return "unknown";
    return session->Site()->ModuleFile();
}

bool TVIRN_Object::UnderLocalDebugHost() const {
    const IVIRN_SessionContext* session = SessionContext();
    return session && session->Request() && session->Request()->LocalDebugHost;
}

TVIRN_Parent* TVIRN_Object::HandledBody() const {
    // The search starts at the parent, so a body asking for itself does not get itself as the
    // answer.
    for (TVIRN_Parent* o = parent_; o; o = o->parent_)
        if (o->AsHandledBody()) return o;
    return nullptr;
}

// For module shop.dll, session 7, body Main, key K, target Btn and data 5 the result is
// "shop.dll?_VIRN_SESSIONID=7:Main&K=Btn&_VIRN_DATA=5". The parts are joined as given, so the
// caller encodes data that needs it. A null body or target leaves its name empty.
std::string TVIRN_Object::EventURL(const TVIRN_Object* body, const std::string& key,
                                   const TVIRN_Object* target, const std::string& data) const {
    const IVIRN_SessionContext* session = SessionContext();
    if (!session) return std::string();
    std::string url = ModuleName() + "?_VIRN_SESSIONID=" + std::to_string(session->SessionID()) + ":" +
                      (body ? body->Name() : std::string()) + "&" + key + "=" +
                      (target ? target->Name() : std::string());
    if (!data.empty()) url += "&_VIRN_DATA=" + data;
    return url;
}

void TVIRN_Object::RenderWML(std::string& out) {
    out.clear();
}

void TVIRN_Object::RenderWMLPostFields(std::string& out) {
    out.clear();
}

// --- TVIRN_DBObject ---------------------------------------------------------------------------

TVIRN_DBObject::TVIRN_DBObject(TComponent* AOwner) : TVIRN_Object(AOwner) {}

TVIRN_DBObject::~TVIRN_DBObject() = default;

TFieldDataLink& TVIRN_DBObject::DataLink() const {
    if (!dataLink_) {
        dataLink_ = std::make_unique<TFieldDataLink>();
        // A new link starts read-only to match what DataReadOnly() reports without a link, so
        // making one does not change the answer.
        dataLink_->SetReadOnly(true);
    }
    return *dataLink_;
}

TDataSource* TVIRN_DBObject::DataSource() const {
    return dataLink_ ? dataLink_->DataSource() : nullptr;
}

void TVIRN_DBObject::SetDataSource(TDataSource* source) {
    // Clearing a source that was never set must not create a link.
    if (!source && !dataLink_) return;
    // While loading, a link with a fixed source keeps it and the value being read is skipped. This
    // call also makes the link if needed, which the direct uses of dataLink_ below depend on.
    if (ComponentState().Contains(csLoading) && DataLink().DataSourceFixed()) return;
    TDataSource* old = DataLink().DataSource();
    if (old == source) return;
    if (old) RemoveFreeNotification(old);
    dataLink_->SetDataSource(source);
    if (source) source->FreeNotification(this);
}

std::string TVIRN_DBObject::DataField() const {
    return dataLink_ ? dataLink_->FieldName() : std::string();
}

void TVIRN_DBObject::SetDataField(const std::string& name) {
    // An empty name equals the unmade state, so a link is created only for a real field name;
    // SetDataReadOnly does the same for true.
    if (!name.empty() || dataLink_) DataLink().SetFieldName(name);
}

bool TVIRN_DBObject::DataReadOnly() const {
    return !dataLink_ || dataLink_->ReadOnly();
}

void TVIRN_DBObject::SetDataReadOnly(bool readOnly) {
    if (!readOnly || dataLink_) DataLink().SetReadOnly(readOnly);
}

TField* TVIRN_DBObject::Field() const {
    return dataLink_ ? dataLink_->Field() : nullptr;
}

void TVIRN_DBObject::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    // Reads dataLink_ directly, so that a notification about some other component does not create
    // a link.
    if (Operation == opRemove && AComponent && dataLink_ && AComponent == dataLink_->DataSource())
        dataLink_->SetDataSource(nullptr);
}

// --- TVIRN_Parent -----------------------------------------------------------------------------

TVIRN_Parent::TVIRN_Parent(TComponent* AOwner) : TVIRN_DBObject(AOwner) {}

// Frees children from the back. Each is taken off the list and loses its parent_ before the
// delete, so its destructor skips SetParent. The list is looked at afresh on each pass, so it may
// also shrink while a child is being freed.
TVIRN_Parent::~TVIRN_Parent() {
    while (!children_.empty()) {
        TVIRN_Object* child = children_.back();
        children_.pop_back();
        if (!child) continue;
        child->parent_ = nullptr;
        delete child;
    }
}

TVIRN_Object* TVIRN_Parent::Child(int i) const {
    VIRN_Assert(i >= 0 && i < ChildCount(), "Children: i out of bounds");
    return children_[static_cast<std::size_t>(i)];
}

// Visits a whole level before descending, but finishes one container's subtree before the next.
// With A holding A1, A1 holding X, and B holding B1, the order is A, B, A1, X, B1. The visitor
// must not add, remove or move children of a list being walked, as that would invalidate the
// loop's iterators.
bool TVIRN_Parent::ForEachChild(const TChildVisitor& visitor) const {
    for (TVIRN_Object* child : children_) {
        if (!child) continue;
        bool stop = false;
        visitor(child, stop);
        if (stop) return true;
    }
    for (TVIRN_Object* child : children_)
        if (const TVIRN_Parent* container = child ? child->AsParent() : nullptr)
            if (container->ForEachChild(visitor)) return true;
    return false;
}

// Only descendants are compared, so a container does not find itself. An empty result means that
// no name matched.
TVIRN_Object* TVIRN_Parent::FindByName(const std::string& name) const {
    TVIRN_Object* found = nullptr;
    ForEachChild([&](TVIRN_Object* child, bool& stop) {
        if (SameText(child->Name(), name)) {
            found = child;
            stop = true;
        }
    });
    return found;
}

TVIRN_Object* TVIRN_Parent::FindDefaultButton() const {
    TVIRN_Object* found = nullptr;
    ForEachChild([&](TVIRN_Object* child, bool& stop) {
        if (child->IsDefaultButton()) {
            found = child;
            stop = true;
        }
    });
    return found;
}

// The known bit separates "no roles" from "not asked yet": a plain control stores 0x80 and returns
// 0, a check box stores 0x82 and returns 2. It must not be asked from a constructor, where the
// casts see only the part built so far and the incomplete answer would be kept.
unsigned TVIRN_Object::PostRoles() const {
    if (!(postRoles_ & kPostRolesKnown)) {
        // The interfaces are cast to as non-const types, which needs a non-const pointer; the
        // object itself is not changed through it.
        auto* self = const_cast<TVIRN_Object*>(this);
        unsigned roles = kPostRolesKnown;
        if (dynamic_cast<IVIRN_RadioButton*>(self)) roles |= prRadioButton;
        if (dynamic_cast<IVIRN_CheckBox*>(self)) roles |= prCheckBox;
        if (dynamic_cast<IVIRN_SelectionControl*>(self)) roles |= prSelection;
        if (dynamic_cast<IVIRN_TableControl*>(self)) roles |= prTable;
        postRoles_ = static_cast<unsigned char>(roles);
    }
    return postRoles_ & ~unsigned{kPostRolesKnown};
}
