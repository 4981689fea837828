// Main menus: a tree of menu items placed on a module, the source of the page's drop-down menu.
//
//   auto* menu = new TMainMenu(module);
//   auto* file = new TMenuItem(module);   file->SetCaption("File");
//   auto* open = new TMenuItem(module);   open->SetCaption("Open");
//   menu->Items()->Add(file);
//   file->Add(open);
//   open->OnClick = [](TObject* sender) { ... };
//
// Items are components owned by the module (so they have names, and descriptions nest them inside
// their menu's block); the tree is a second relation beside ownership. Deleting an item takes it
// out of its parent and leaves its own children without a parent.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/Component.h"

class TMainMenu;

class TMenuItem : public TComponent {
  public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption) { caption_ = caption; }
    const std::string& Hint() const { return hint_.Get(); }
    void SetHint(const std::string& hint) { hint_.Set(hint); }

    TNotifyEvent OnClick;
    // Runs OnClick with this item as sender, when assigned.
    void Click();

    // The child items, in menu order.
    int Count() const { return static_cast<int>(items_.Get().size()); }
    TMenuItem* Items(int index) const;
    int IndexOf(const TMenuItem* item) const;
    // The item that lists this one, or nullptr (for a menu's root item and for loose items).
    TMenuItem* Parent() const { return parent_; }
    // Appends or inserts a child; an item already in a tree is moved; an item cannot contain
    // itself or one of its ancestors (EComponentError).
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    // The menu whose tree holds this item, or nullptr.
    TMainMenu* Menu() const;

    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* parent) override;
    void GetChildren(const std::function<void(TComponent*)>& proc) const override;
    // Frees the spare room the child list grew while the description was read.
    void Loaded() override;

  private:
    friend class TMainMenu;

    void ShrinkItems();

    std::string caption_;                       // the text shown
    TOnDemand<std::string> hint_;               // the page uses it as the URL of an icon; rarely set
    TMenuItem* parent_ = nullptr;               // the listing item, not owned
    TOnDemand<std::vector<TMenuItem*>> items_;  // children, not owned (the module owns them); none on a leaf
    TMainMenu* menu_ = nullptr;                 // set on a menu's root item only
};

class TMainMenu : public TComponent {
  public:
    explicit TMainMenu(TComponent* owner);

    // The invisible root item whose children are the menu bar's entries; owned by the menu.
    TMenuItem* Items() const { return items_; }
    void GetChildren(const std::function<void(TComponent*)>& proc) const override;
    void Loaded() override;  // shrinks the root item's list, which the reader does not reach

  private:
    TMenuItem* items_;  // owned through the component tree
};
