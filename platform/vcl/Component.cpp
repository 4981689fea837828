/*
 * Implements the ownership tree of components, their names and the notices sent when one comes or
 * goes, plus class names and the fallback behind Assign. The owned and partner lists share one
 * block made on first use, so code that only reads them tests links_ first. Destruction marks the
 * whole subtree, tells the partners, deletes the owned components and only then leaves the owner,
 * whose Notification passes the news on to the siblings.
 */
#include "platform/vcl/Component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/vcl/Properties.h"

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

[[maybe_unused]] const auto kComponentRegistration =
    TClassRegistrar<TComponent>("TComponent").Integer("Tag", &TComponent::Tag, &TComponent::SetTag, 0);

}  // namespace

bool IsValidIdent(const std::string& name) {
    if (name.empty()) return false;
    // The cast matters because isalpha is undefined for a negative char, which a byte above 127
    // can be.
    auto lead = static_cast<unsigned char>(name[0]);
    if (!std::isalpha(lead) && lead != '_') return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string TObject::ClassName() const {
    if (const TClassInfo* info = FindClassInfo(typeid(*this))) return info->Name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it is released with free, not delete.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : typeid(*this).name();
}

void TPersistent::Assign(const TPersistent& source) {
    // Reached when the target's own Assign does not know the source: the source then gets its turn
    // through AssignTo, whose base version throws and so ends the exchange.
    source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& dest) const {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

static_assert(csDestroying < 8, "the component state is kept in one byte");

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    MarkDestroying();
    // Tell every partner first, while everything this component owns still exists.
    while (links_ && !links_->freeNotifies.empty()) {
        TComponent* partner = links_->freeNotifies.back();
        // Both ends of the link are cut before the partner is told, so the loop moves on whatever
        // the handler does to the list.
        links_->freeNotifies.pop_back();
        if (partner->links_) Erase(partner->links_->freeNotifies, this);
        partner->Notification(this, opRemove);
    }
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

TComponent::TLinks& TComponent::Links() {
    if (!links_) links_ = std::make_unique<TLinks>();
    return *links_;
}

void TComponent::SetState(TComponentStateValue value, bool on) {
    // Value n is kept as bit n: csDestroying is 2, so its mask is 4.
    const auto bit = static_cast<std::uint8_t>(1u << value);
    state_ = static_cast<std::uint8_t>(on ? state_ | bit : state_ & ~bit);
}

void TComponent::MarkDestroying() {
    // Owned components were marked along with their owner, so when their own destructors call this
    // again the walk down is not repeated.
    if (ComponentState().Contains(csDestroying)) return;
    SetState(csDestroying, true);
    if (links_)
        for (TComponent* c : links_->components) c->MarkDestroying();
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EComponentError("Component index out of bounds (" + std::to_string(index) + ")");
    return links_->components[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
    if (!owner_ || !owner_->links_) return -1;
    auto& list = owner_->links_->components;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty() || !links_) return nullptr;
    for (TComponent* c : links_->components)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::ValidateName(const std::string& name) const {
    if (name.empty()) return;
    if (!IsValidIdent(name)) throw EComponentError("'" + name + "' is not a valid component name");
    if (owner_) {
        TComponent* other = owner_->FindComponent(name);
        // Finding itself is allowed, so a component can change just the case of its name, from
        // "button1" to "Button1".
        if (other && other != this) throw EComponentError("A component named " + name + " already exists");
    }
}

void TComponent::SetName(const std::string& name) {
    if (name == name_) return;
    ValidateName(name);
    name_ = name;
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->owner_ == this) return;
    // The name is checked before the old owner lets go, so a clash throws with the component still
    // where it was.
    if (!component->name_.empty() && FindComponent(component->name_))
        throw EComponentError("A component named " + component->name_ + " already exists");
    if (component->owner_) component->owner_->RemoveComponent(component);
    Links().components.push_back(component);
    component->owner_ = this;
    // For a component created with an owner this runs inside its TComponent constructor, so
    // handlers must not rely on its derived parts yet.
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->owner_ != this) return;
    // Told before the erase, so handlers still find the component listed and owned, and the list
    // does not shift under Notification's loop.
    Notification(component, opRemove);
    if (links_) Erase(links_->components, component);
    component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
    // Each destructor takes its component out of the list.
    while (links_ && !links_->components.empty()) delete links_->components.back();
}

void TComponent::ShrinkLists() {
    if (!links_) return;
    links_->components.shrink_to_fit();
    links_->freeNotifies.shrink_to_fit();
}

void TComponent::SetLoading(bool loading) {
    SetState(csLoading, loading);
}

void TComponent::SetDesigning(bool designing) {
    SetState(csDesigning, designing);
    if (links_)
        for (TComponent* c : links_->components) c->SetDesigning(designing);
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    auto& partners = Links().freeNotifies;
    // Links are added and removed on both sides together, so looking at one list is enough to keep
    // duplicates out of both.
    if (std::find(partners.begin(), partners.end(), component) == partners.end()) {
        partners.push_back(component);
        component->Links().freeNotifies.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    if (links_) Erase(links_->freeNotifies, component);
    if (component->links_) Erase(component->links_->freeNotifies, this);
}

void TComponent::SetParentComponent(TComponent* parent) {
    // The base class accepts only its owner or null as parent; a component that nests elsewhere
    // must override this.
    if (parent && parent != owner_)
        throw EComponentError("Component " + name_ + " cannot be placed inside " + parent->Name());
}

void TComponent::GetChildren(const std::function<void(TComponent*)>&) const {}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component) RemoveFreeNotification(component);
    // Index loop: a handler may delete components of its own (never earlier ones of ours).
    // The lists stay once made, so links_ does not change under the loop.
    if (!links_) return;
    const auto& owned = links_->components;
    // Each owned component passes the notice to its own list in turn, so it reaches the whole
    // subtree as long as overrides call the base. The component concerned is skipped, and with it
    // everything it owns.
    for (size_t i = 0; i < owned.size(); ++i)
        if (owned[i] != component) owned[i]->Notification(component, operation);
}
