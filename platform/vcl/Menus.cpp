/*
 * Keeps the menu tree and ties it to module descriptions. Insert and Remove change a parent's
 * child list and the child's parent_ together, and both sides must agree, because Menu() and the
 * destructor rely on the upward link. A description reaches the tree through SetParentComponent
 * and leaves it through GetChildren, with the menu standing in for its hidden root item.
 */
#include "platform/vcl/Menus.h"

#include <algorithm>

#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const auto kMenuItemRegistration =
    TClassRegistrar<TMenuItem, TComponent>("TMenuItem")
        .String("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption, "")
        .String("Hint", &TMenuItem::Hint, &TMenuItem::SetHint, "")
        .Event("OnClick", &TMenuItem::OnClick);

[[maybe_unused]] const auto kMainMenuRegistration = TClassRegistrar<TMainMenu, TComponent>("TMainMenu");

}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
    if (parent_) parent_->Remove(this);
    // Children live on with their owner. Without this their own destructors would later call
    // Remove on a parent that is gone.
    for (TMenuItem* child : items_.Get()) child->parent_ = nullptr;
}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EComponentError("Menu index out of range (" + std::to_string(index) + ")");
    return items_.Get()[static_cast<size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    const auto& items = items_.Get();
    auto it = std::find(items.begin(), items.end(), item);
    // Items are compared by address. A null item gives -1, since Insert lets no null into a list.
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item) return;
    // Walks from this item up to the root. With Open inside File, Open->Add(File) visits Open,
    // then File, and raises. The check comes before the item is taken from its old parent, so a
    // refused call leaves both trees as they were.
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (p == item) throw EComponentError("Menu item " + item->Name() + " cannot contain itself");
    if (item->parent_) item->parent_->Remove(item);
    if (index < 0 || index > Count())
        throw EComponentError("Menu index out of range (" + std::to_string(index) + ")");
    auto& items = items_.Edit();
    items.insert(items.begin() + index, item);
    item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
    if (!items_.Held()) return;
    auto& items = items_.Edit();
    auto it = std::find(items.begin(), items.end(), item);
    // An item listed elsewhere keeps its parent_, so calling Remove on the wrong parent cannot
    // orphan it.
    if (it == items.end()) return;
    items.erase(it);
    item->parent_ = nullptr;
}

TMainMenu* TMenuItem::Menu() const {
    const TMenuItem* root = this;
    while (root->parent_) root = root->parent_;
    // Only the root knows its menu, so moving a subtree needs no update below it; a loose tree
    // gives nullptr.
    return root->menu_;
}

TComponent* TMenuItem::GetParentComponent() const {
    if (!parent_) return nullptr;
    // A top-level item names the menu as its parent, not the root item. SetParentComponent does
    // the reverse by adding to menu->Items(), so the root item stays out of descriptions.
    if (parent_->menu_) return parent_->menu_;
    return parent_;
}

void TMenuItem::SetParentComponent(TComponent* parent) {
    if (auto* menu = dynamic_cast<TMainMenu*>(parent))
        menu->Items()->Add(this);
    else if (auto* item = dynamic_cast<TMenuItem*>(parent))
        item->Add(this);
    else
        TComponent::SetParentComponent(parent);
}

void TMenuItem::GetChildren(const std::function<void(TComponent*)>& proc) const {
    // proc runs over the live list, so it must not add or remove children of this item.
    for (TMenuItem* child : items_.Get()) proc(child);
}

void TMenuItem::Loaded() {
    ShrinkItems();
}

void TMenuItem::ShrinkItems() {
    if (items_.Held()) items_.Edit().shrink_to_fit();
}

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) {
    items_->menu_ = this;
}

void TMainMenu::GetChildren(const std::function<void(TComponent*)>& proc) const {
    items_->GetChildren(proc);
}

void TMainMenu::Loaded() {
    items_->ShrinkItems();
}
