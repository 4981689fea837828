#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Component.h"

namespace {

// Records what it is told and drops its reference when that component goes, as every component
// holding a plain pointer must.
class TWatcher : public TComponent {
  public:
    using TComponent::TComponent;
    ~TWatcher() override {
        if (log) log->push_back("~" + Name());
    }

    void SetTarget(TComponent* target) {
        if (target_) RemoveFreeNotification(target_);
        target_ = target;
        if (target_) target_->FreeNotification(this);
    }
    TComponent* Target() const { return target_; }

    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (log) log->push_back(Name() + (operation == opInsert ? " +" : " -") + component->Name());
        if (operation == opRemove && component == target_) target_ = nullptr;
    }

    void SetName(const std::string& name) override {
        TComponent::SetName(name);
        ++renames;
    }

    std::vector<std::string>* log = nullptr;
    int renames = 0;

  private:
    TComponent* target_ = nullptr;
};

TEST(Component, OwnerKeepsComponentsInCreationOrderAndFindsThemByNameIgnoringCase) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("Alpha");
    b->SetName("Beta_2");
    ASSERT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.Components(0), a);
    EXPECT_EQ(owner.Components(1), b);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_EQ(owner.FindComponent("ALPHA"), a);
    EXPECT_EQ(owner.FindComponent("beta_2"), b);
    EXPECT_EQ(owner.FindComponent("Gamma"), nullptr);
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    EXPECT_THROW(owner.Components(2), EComponentError);
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), b);
}

TEST(Component, NamesMustBeIdentifiersUniqueAmongTheOwnersComponents) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("Button1");
    for (const char* bad : {"1Button", "Two words", "a-b", "Ä", "button1", "BUTTON1"}) {
        EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
        EXPECT_EQ(b->Name(), "") << bad;
    }
    b->SetName("_Button1");
    a->SetName("BUTTON1");  // renaming itself with other case is allowed
    EXPECT_EQ(a->Name(), "BUTTON1");
    b->SetName("");  // unnamed components are allowed, any number of them
    auto* c = new TComponent(&owner);
    EXPECT_EQ(c->Name(), "");
    // Names of different owners do not collide.
    TComponent other(nullptr);
    auto* d = new TComponent(&other);
    d->SetName("Button1");
    EXPECT_THROW(owner.InsertComponent(d), EComponentError);
    EXPECT_EQ(d->Owner(), &other);
}

TEST(Component, RenamingGoesThroughTheVirtualSetter) {
    TWatcher w(nullptr);
    w.SetName("One");
    w.SetName("One");
    w.SetName("Two");
    EXPECT_EQ(w.renames, 3);
    EXPECT_EQ(w.Name(), "Two");
}

TEST(Component, DestroyingFreesOwnedComponentsLastFirstAndTellsTheOwner) {
    std::vector<std::string> log;
    {
        TWatcher owner(nullptr);
        owner.SetName("Owner");
        owner.log = &log;
        for (const char* name : {"A", "B", "C"}) {
            auto* w = new TWatcher(&owner);
            w->SetName(name);
            w->log = &log;
        }
        log.clear();
        delete owner.FindComponent("B");
        EXPECT_EQ(log, (std::vector<std::string>{"~B", "A -B", "C -B", "Owner -B"}));
        log.clear();
        // The owner's own destructor has not run yet; its components go through DestroyComponents
        // so that the owner, still whole, hears about each.
        owner.DestroyComponents();
        EXPECT_EQ(log, (std::vector<std::string>{"~C", "A -C", "Owner -C", "~A", "Owner -A"}));
        EXPECT_EQ(owner.ComponentCount(), 0);
    }
}

TEST(Component, OwnerIsToldOfInsertion) {
    std::vector<std::string> log;
    TWatcher owner(nullptr);
    owner.SetName("Owner");
    owner.log = &log;
    auto* c = new TComponent(&owner);
    EXPECT_EQ(log, (std::vector<std::string>{"Owner +"}));
    EXPECT_EQ(c->Owner(), &owner);
}

TEST(Component, FreeNotificationClearsReferencesAcrossOwners) {
    auto* pageModule = new TComponent(nullptr);
    auto* dataModule = new TComponent(nullptr);
    auto* grid = new TWatcher(pageModule);
    auto* source = new TComponent(dataModule);
    grid->SetTarget(source);
    delete source;
    EXPECT_EQ(grid->Target(), nullptr);

    // Whichever goes first tells the other: the watcher going first must not be told later.
    auto* source2 = new TComponent(dataModule);
    grid->SetTarget(source2);
    delete pageModule;
    delete source2;  // would touch the freed watcher if the request were one-way
    delete dataModule;
}

TEST(Component, RemovedFreeNotificationIsNotSent) {
    std::vector<std::string> log;
    TComponent a(nullptr);
    TWatcher w(nullptr);
    auto* b = new TComponent(nullptr);
    w.SetTarget(b);
    w.SetTarget(&a);  // drops the request on b
    w.log = &log;
    delete b;
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(w.Target(), &a);
}

// Lists a component never needed read as empty, and a partner that never had any can be named.
TEST(Component, ComponentsWithoutOwnedOnesOrPartnersAnswerAsEmpty) {
    TComponent lone(nullptr);
    TComponent other(nullptr);
    EXPECT_EQ(lone.ComponentCount(), 0);
    EXPECT_EQ(lone.FindComponent("x"), nullptr);
    EXPECT_THROW(lone.Components(0), EComponentError);
    EXPECT_EQ(lone.ComponentIndex(), -1);
    lone.RemoveFreeNotification(&other);
    lone.Notification(&other, opRemove);
    lone.SetDesigning(true);
    EXPECT_TRUE(lone.ComponentState().Contains(csDesigning));

    // A component that owned one and lost it is empty again, and still finds nothing.
    auto* owned = new TComponent(&lone);
    owned->SetName("Owned");
    delete owned;
    EXPECT_EQ(lone.ComponentCount(), 0);
    EXPECT_EQ(lone.FindComponent("Owned"), nullptr);
}

TEST(OnDemand, ReadsTheDefaultUntilAnotherValueIsGiven) {
    TOnDemand<std::string> text;
    const std::string& empty = text.Get();
    EXPECT_EQ(empty, "");
    text.Set("");
    EXPECT_FALSE(text.Held());
    EXPECT_EQ(&text.Get(), &empty);  // still the shared default

    text.Set("a");
    ASSERT_TRUE(text.Held());
    const std::string& held = text.Get();
    EXPECT_EQ(held, "a");
    // Set back to the default, the value stays held: a reference taken earlier still reads it.
    text.Set("");
    EXPECT_EQ(&text.Get(), &held);
    EXPECT_EQ(held, "");
    EXPECT_EQ(&empty, &TOnDemand<std::string>().Get());

    TOnDemand<std::function<int()>> callback;
    EXPECT_FALSE(callback.Get());
    callback.Set(nullptr);
    EXPECT_FALSE(callback.Held());
    callback.Set([] { return 7; });
    EXPECT_EQ(callback.Get()(), 7);

    TOnDemand<std::vector<int>> list;
    EXPECT_TRUE(list.Get().empty());
    list.Edit().push_back(1);
    EXPECT_EQ(list.Get(), std::vector<int>{1});
    EXPECT_TRUE(TOnDemand<std::vector<int>>().Get().empty());  // the default was not changed

    // Copies are values of their own; assigning an unheld value keeps a held one, emptied.
    TOnDemand<std::vector<int>> copy(list);
    copy.Edit().push_back(2);
    EXPECT_EQ(list.Get(), std::vector<int>{1});
    EXPECT_EQ(copy.Get(), (std::vector<int>{1, 2}));
    const std::vector<int>& copied = copy.Get();
    copy = TOnDemand<std::vector<int>>();
    EXPECT_EQ(&copy.Get(), &copied);
    EXPECT_TRUE(copied.empty());
    TOnDemand<std::vector<int>> unheld;
    unheld = list;
    EXPECT_EQ(unheld.Get(), std::vector<int>{1});
    const TOnDemand<std::vector<int>> none;
    EXPECT_FALSE(TOnDemand<std::vector<int>>(none).Held());
}

TEST(Component, StateFlags) {
    TComponent owner(nullptr);
    auto* child = new TComponent(&owner);
    owner.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    owner.SetLoading(true);
    EXPECT_TRUE(owner.ComponentState().Contains(csLoading));
    EXPECT_FALSE(child->ComponentState().Contains(csLoading));
    owner.SetLoading(false);
    EXPECT_FALSE(owner.ComponentState().Contains(csLoading));

    // A component sees csDestroying on its owner while it is being freed with it.
    class TProbe : public TComponent {
      public:
        using TComponent::TComponent;
        ~TProbe() override { *ownerDestroying = Owner()->ComponentState().Contains(csDestroying); }
        bool* ownerDestroying = nullptr;
    };
    bool seen = false;
    {
        TComponent parent(nullptr);
        (new TProbe(&parent))->ownerDestroying = &seen;
    }
    EXPECT_TRUE(seen);
}

TEST(Component, EventHandlerIsAssignedOnlyWithAFunction) {
    TNotifyEvent event;
    EXPECT_FALSE(event);
    TObject* seen = nullptr;
    event.Bind("Clicked", [&](TObject* sender) { seen = sender; });
    ASSERT_TRUE(event);
    EXPECT_EQ(event.HandlerName(), "Clicked");
    TComponent c(nullptr);
    event(&c);
    EXPECT_EQ(seen, &c);
    event = [](TObject*) {};  // assigned in code: no handler name to write
    EXPECT_EQ(event.HandlerName(), "");
    event.Clear();
    EXPECT_FALSE(event);
    EXPECT_THROW(event(&c), std::bad_function_call);
    event.Bind("Named", nullptr);  // binding nothing leaves it unassigned, without a name
    EXPECT_FALSE(event);
    EXPECT_EQ(event.HandlerName(), "");
}

// A copy has the callback and the name of its own, whether the name was given or shared.
TEST(Component, EventHandlerCopiesKeepCallbackAndName) {
    int calls = 0;
    const std::string registered = "AHandlerWithALongRegisteredName";
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared name" : "own name");
        auto original = std::make_unique<TNotifyEvent>();
        if (shared)
            original->BindShared(registered, [&](TObject*) { ++calls; });
        else
            original->Bind(registered, [&](TObject*) { ++calls; });
        TNotifyEvent copy(*original);
        TNotifyEvent assigned;
        assigned = *original;
        original.reset();
        calls = 0;
        copy(nullptr);
        assigned(nullptr);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(copy.HandlerName(), registered);
        EXPECT_EQ(assigned.HandlerName(), registered);
        assigned = TNotifyEvent();
        EXPECT_FALSE(assigned);
        EXPECT_EQ(copy.HandlerName(), registered);
    }
}

TEST(Component, SetOperations) {
    enum E { e0, e1, e2 };
    TSet<E> s{e0, e2};
    EXPECT_TRUE(s.Contains(e2));
    EXPECT_FALSE(s.Contains(e1));
    EXPECT_EQ(s - TSet<E>{e0}, TSet<E>{e2});
    EXPECT_EQ(s + TSet<E>{e1}, (TSet<E>{e0, e1, e2}));
    EXPECT_EQ(s * (TSet<E>{e1, e2}), TSet<E>{e2});
    EXPECT_TRUE(s.Exclude(e0).Exclude(e2).Empty());
}

}  // namespace
