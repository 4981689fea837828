/*
 * Checks how collections index, move, copy and hand over their items, and how menu items form a
 * tree that is separate from component ownership. In the collection tests a caption change on an
 * item reaches its collection, which counts the updates, and the order of the items is compared as
 * one string of captions. The menu test links items owned by one module, then deletes a parent and
 * the menu to see which links go and which items stay.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/Collection.h"
#include "platform/vcl/Menus.h"

namespace {

class TTab : public TCollectionItem {
  public:
    using TCollectionItem::TCollectionItem;
    const std::string& Caption() const { return caption_; }
    // Changed passes the change on to the collection; without it the update count would stay at 1
    // when a single caption is set in the assign test.
    void SetCaption(const std::string& caption) {
        caption_ = caption;
        Changed();
    }
    std::string DisplayName() const override { return caption_.empty() ? "NewTab" : caption_; }
    void Assign(const TPersistent& source) override {
        if (const auto* tab = dynamic_cast<const TTab*>(&source)) return SetCaption(tab->caption_);
        TCollectionItem::Assign(source);
    }

  private:
    std::string caption_;
};

class TTabs : public TOwnedCollection {
  public:
    using TOwnedCollection::TOwnedCollection;
    int updates = 0;

  protected:
    void Update(TCollectionItem*) override { ++updates; }
};

std::string Captions(const TCollection& c) {
    std::string out;
    for (int i = 0; i < c.Count(); ++i) out += c.ItemsAs<TTab>(i)->Caption() + "|";
    return out;
}

TEST(Collection, ItemsKnowTheirIndexAndMove) {
    TTabs tabs(nullptr, TCollection::ItemClass<TTab>());
    for (const char* c : {"a", "b", "c"}) tabs.AddItem<TTab>()->SetCaption(c);
    // Since C++17 the insert runs before the argument is evaluated. The list is then a, new, b, c,
    // so Items(2) is b and the new item becomes a second b.
    tabs.Insert(1)->Assign(*tabs.Items(2));
    EXPECT_EQ(Captions(tabs), "a|b|b|c|");
    EXPECT_EQ(tabs.Items(3)->Index(), 3);
    tabs.Items(0)->SetIndex(99);  // clipped to the end
    EXPECT_EQ(Captions(tabs), "b|b|c|a|");
    // An index below zero is clipped to the front: c moves from 2 to 0.
    tabs.Items(2)->SetIndex(-1);
    EXPECT_EQ(Captions(tabs), "c|b|b|a|");
    int id = tabs.Items(0)->ID();
    tabs.Delete(0);
    EXPECT_EQ(tabs.FindItemID(id), nullptr);
    EXPECT_EQ(tabs.Count(), 3);
    // With three items left, the valid indexes are 0 to 2, and an insert at 4 lies past the end.
    EXPECT_THROW(tabs.Items(3), EComponentError);
    EXPECT_THROW(tabs.Insert(4), EComponentError);
    EXPECT_EQ(tabs.Items(0)->DisplayName(), "b");
}

TEST(Collection, AssignCopiesItemByItemAndNotifiesOnce) {
    TComponent owner(nullptr);
    TTabs source(&owner, TCollection::ItemClass<TTab>());
    TTabs copy(&owner, TCollection::ItemClass<TTab>());
    EXPECT_EQ(copy.Owner(), &owner);
    for (const char* c : {"x", "y"}) source.AddItem<TTab>()->SetCaption(c);
    copy.AddItem<TTab>()->SetCaption("old");
    // Clears the updates counted while the old item was set up, so that the 1 expected below
    // belongs to Assign alone.
    copy.updates = 0;
    copy.Assign(source);
    EXPECT_EQ(Captions(copy), "x|y|");
    EXPECT_EQ(copy.updates, 1);
    EXPECT_NE(copy.Items(0), source.Items(0));
    copy.ItemsAs<TTab>(0)->SetCaption("z");  // a change of one item outside a bracket
    EXPECT_EQ(copy.updates, 2);
    EXPECT_EQ(source.ItemsAs<TTab>(0)->Caption(), "x");
}

TEST(Collection, ItemsCanLeaveAndJoinCollections) {
    TTabs a(nullptr, TCollection::ItemClass<TTab>());
    TTabs b(nullptr, TCollection::ItemClass<TTab>());
    TCollectionItem* item = a.Add();
    // The same object changes collections without being copied, so the pointer stays valid.
    item->SetCollection(&b);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Items(0), item);
    delete item;  // deleting an item takes it out
    EXPECT_EQ(b.Count(), 0);
}

TEST(Menus, ItemsFormATreeBesideOwnership) {
    TComponent module(nullptr);
    auto* menu = new TMainMenu(&module);
    auto* file = new TMenuItem(&module);
    auto* open = new TMenuItem(&module);
    auto* recent = new TMenuItem(&module);
    menu->Items()->Add(file);
    file->Add(recent);
    // Goes in before recent, though it was added later, which gives it index 0.
    file->Insert(0, open);
    EXPECT_EQ(file->IndexOf(open), 0);
    EXPECT_EQ(recent->Parent(), file);
    EXPECT_EQ(recent->Menu(), menu);
    EXPECT_EQ(file->GetParentComponent(), menu);
    EXPECT_EQ(recent->GetParentComponent(), file);
    EXPECT_THROW(recent->Add(file), EComponentError);  // would contain its own ancestor
    EXPECT_THROW(file->Add(file), EComponentError);
    recent->Remove(open);  // a leaf lists nothing: nothing happens
    EXPECT_EQ(open->Parent(), file);
    EXPECT_EQ(open->Hint(), "");
    open->SetHint("open.gif");
    EXPECT_EQ(open->Hint(), "open.gif");
    open->SetHint("");
    EXPECT_EQ(open->Hint(), "");

    int clicks = 0;
    // Adds 1 only if the sender is the clicked item itself.
    open->OnClick = [&](TObject* sender) { clicks += sender == open; };
    open->Click();
    recent->Click();  // no handler: nothing happens
    EXPECT_EQ(clicks, 1);

    delete file;  // its children stay alive (the module owns them) but lose their parent
    EXPECT_EQ(menu->Items()->Count(), 0);
    EXPECT_EQ(open->Parent(), nullptr);
    EXPECT_EQ(recent->Menu(), nullptr);
    delete menu;  // and deleting the menu leaves loose items untouched
    open->Click();
    EXPECT_EQ(clicks, 2);
}

}  // namespace
