/*
 * Keeps an ordered list of owned items and reports changes to it through the virtual Update. Items
 * join and leave through SetCollection, which their constructor and destructor also call, so
 * deleting an item is enough to unlist it. Changes then reach TCollection::Changed, which calls
 * Update at once or, inside a BeginUpdate bracket, leaves one call for the outermost EndUpdate.
 */
#include "platform/vcl/Collection.h"

#include <algorithm>

#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const auto kItemRegistration = TClassRegistrar<TCollectionItem>("TCollectionItem");

}  // namespace

TCollectionItem::TCollectionItem(TCollection* collection) {
    SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == collection_) return;
    // Leaving comes first because RemoveItem nulls collection_ and would otherwise wipe the
    // pointer InsertItem had just set. A moved item gets a new id from its new collection.
    if (collection_) collection_->RemoveItem(this);
    if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!collection_) return -1;
    auto& items = collection_->items_;
    return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int index) {
    int current = Index();
    if (current < 0) return;
    auto& items = collection_->items_;
    index = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
    if (index == current) return;
    // The index counts positions after the move, so it needs no adjusting for the erased slot: in
    // A B C, moving A to 2 leaves B C, and inserting at 2 gives B C A.
    items.erase(items.begin() + current);
    items.insert(items.begin() + index, this);
    Changed(true);
}

std::string TCollectionItem::DisplayName() const {
    return ClassName();
}

void TCollectionItem::Changed(bool allItems) {
    if (collection_) collection_->Changed(allItems ? nullptr : this);
}

TCollection::TCollection(TCollectionItemClass itemClass) : itemClass_(std::move(itemClass)) {}

TCollection::~TCollection() {
    // Nothing may react to the items going while the collection itself goes.
    ++updateCount_;
    while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EComponentError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::Add() {
    BeginUpdate();
    // The item's base constructor adds it to the list, so nothing is pushed here. The bracket
    // holds Update back until the factory has returned and the item is fully built.
    TCollectionItem* item = itemClass_(this);
    EndUpdate();
    return item;
}

TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count())
        throw EComponentError("List index out of bounds (" + std::to_string(index) + ")");
    BeginUpdate();
    TCollectionItem* item = Add();
    item->SetIndex(index);
    EndUpdate();
    return item;
}

void TCollection::Delete(int index) {
    delete Items(index);
}

void TCollection::Clear() {
    if (items_.empty()) return;
    BeginUpdate();
    while (!items_.empty()) delete items_.back();
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : items_)
        if (item->ID() == id) return item;
    return nullptr;
}

void TCollection::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TCollection*>(&source);
    if (!other) return TPersistent::Assign(source);
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        for (TCollectionItem* item : other->items_) Add()->Assign(*item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    if (updateCount_ == 0 && pendingChange_) {
        // Reset before the call, so an Update that opens and closes a bracket without changing
        // anything does not start another one.
        pendingChange_ = false;
        Update(nullptr);
    }
}

void TCollection::Update(TCollectionItem*) {}

bool TCollection::TakeShared(const void*) {
    return false;
}

void TCollection::InsertItem(TCollectionItem* item) {
    items_.push_back(item);
    item->collection_ = this;
    item->id_ = nextId_++;
    Changed(nullptr);
}

void TCollection::RemoveItem(TCollectionItem* item) {
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    item->collection_ = nullptr;
    Changed(nullptr);
}

void TCollection::Changed(TCollectionItem* item) {
    // Dropped ahead of the bracket test, so the mark goes at once even while Update waits. A
    // waiting change forgets its item: EndUpdate passes nullptr.
    readFrom_ = nullptr;
    if (updateCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    Update(item);
}
