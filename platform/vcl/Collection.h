// Collections: an ordered list of items of one class that the collection owns.
//
//   class TColumn : public TCollectionItem { ... };          // registered with its properties
//   TOwnedCollection columns(grid, TCollection::ItemClass<TColumn>());
//   auto* c = columns.AddItem<TColumn>();                   // owned by `columns`
//   columns.Delete(0);                                       // deletes that item
//
// Items know their collection and index; creating an item with a collection adds it there, and
// deleting an item takes it out. Assign copies another collection item by item (each item's own
// Assign does the copying), so every item class that is copied must override Assign.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/Component.h"

class TCollection;

// One entry of a collection. Subclasses add published properties and call Changed() when one of
// them changes, so the collection's Update runs.
class TCollectionItem : public TPersistent {
  public:
    explicit TCollectionItem(TCollection* collection);
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;
    ~TCollectionItem() override;

    TCollection* Collection() const { return collection_; }
    // Moves the item to another collection (or out of any, for nullptr).
    void SetCollection(TCollection* collection);
    int Index() const;
    // Moves the item within its collection; an index out of range is clipped to the ends.
    void SetIndex(int index);
    // A number unique within the collection, kept when items move.
    int ID() const { return id_; }
    // The text designers show; the class name unless a subclass has something better.
    virtual std::string DisplayName() const;

  protected:
    // Tells the collection that this item (or, with allItems, the whole list) changed.
    void Changed(bool allItems = false);

  private:
    friend class TCollection;
    TCollection* collection_ = nullptr;  // the collection that owns this item
    int id_ = -1;                        // unique within the collection
};

using TCollectionItemClass = std::function<TCollectionItem*(TCollection*)>;

// The owning list. The item class is fixed at construction: Add creates items of that class.
class TCollection : public TPersistent {
  public:
    template <class Item>
    static TCollectionItemClass ItemClass() {
        return [](TCollection* c) -> TCollectionItem* { return new Item(c); };
    }

    explicit TCollection(TCollectionItemClass itemClass);
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;
    ~TCollection() override;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EComponentError for an index out of range.
    TCollectionItem* Items(int index) const;
    template <class Item>
    Item* ItemsAs(int index) const {
        return dynamic_cast<Item*>(Items(index));
    }

    TCollectionItem* Add();
    template <class Item>
    Item* AddItem() {
        return dynamic_cast<Item*>(Add());
    }
    // A new item at the index (0 to Count()).
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    TCollectionItem* FindItemID(int id) const;

    // Replaces the items with copies of another collection's items.
    void Assign(const TPersistent& source) override;

    // Groups changes: Update runs once, when the outermost EndUpdate is reached.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();

    // The owner of an owned collection (nullptr for a free one).
    virtual TPersistent* Owner() const { return nullptr; }

    // What the module-description reader filled the collection from (its value in a description
    // that stays read for as long as the program runs), or null: set by the reader once it has
    // added the items, cleared by any change that reaches the list afterwards (an item added,
    // removed or Changed). A collection that is shared by its mark has items that call Changed on
    // every change of theirs.
    const void* ReadFrom() const { return readFrom_; }
    void SetReadFrom(const void* source) { readFrom_ = source; }
    // Asked by the reader before it fills the collection from such a value (the same source as
    // ReadFrom gives): a collection that can show a shared copy of what the value gives takes it
    // and returns true, and the reader then adds no items. None does here.
    virtual bool TakeShared(const void* source);

  protected:
    // Called after a change: an item's (item set) or the list's (item nullptr). Does nothing here.
    virtual void Update(TCollectionItem* item);

  private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);
    void Changed(TCollectionItem* item);

    TCollectionItemClass itemClass_;       // makes the items of Add and Insert
    std::vector<TCollectionItem*> items_;  // owned, in order
    int nextId_ = 0;                       // the ID of the next new item
    int updateCount_ = 0;                  // open BeginUpdate brackets
    bool pendingChange_ = false;           // a change happened inside a bracket
    const void* readFrom_ = nullptr;       // see ReadFrom()
};

// A collection that belongs to an object (a grid's columns, a tab control's tabs).
class TOwnedCollection : public TCollection {
  public:
    TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
        : TCollection(std::move(itemClass)), owner_(owner) {}
    TPersistent* Owner() const override { return owner_; }

  private:
    TPersistent* owner_;  // not owned
};
