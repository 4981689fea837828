#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/VIRN_Assert.h"
#include "platform/db/DB.h"
#include "tests/unit/pages/PagesFixtures.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// What the description reader does: every component gets its stored values while loading, then,
// once all are read, every component's Loaded runs.
struct Placement {
    TVIRN_Object* object;
    std::string parent;
    int order;
};

void LoadPlacements(const std::vector<Placement>& placements) {
    for (const auto& p : placements) {
        p.object->SetLoading(true);
        p.object->SetParentName(p.parent);
        p.object->SetOrder(p.order);
    }
    for (const auto& p : placements) p.object->SetLoading(false);
    for (const auto& p : placements) p.object->Loaded();
}

class TreeTest : public ::testing::Test {
  protected:
    TreeTest() : module(std::make_unique<TComponent>(nullptr)) {
        body = Make<TTestBody>(module.get(), "Body1");
    }
    std::unique_ptr<TComponent> module;
    TTestBody* body;
};

TEST_F(TreeTest, LoadingPlacesChildrenAtTheirStoredOrderWhateverTheLoadingSequence) {
    auto* c2 = Make<TTestLeaf>(module.get(), "C2");
    auto* c0 = Make<TTestLeaf>(module.get(), "C0");
    auto* c1 = Make<TTestLeaf>(module.get(), "C1");
    LoadPlacements({{body, "", -1}, {c2, "body1", 2}, {c0, "Body1", 0}, {c1, "BODY1", 1}});
    EXPECT_THAT(Names(*body), ElementsAre("C0", "C1", "C2"));
    EXPECT_EQ(c2->Parent(), body);
    EXPECT_EQ(c2->Order(), 2);
    EXPECT_EQ(body->Parent(), nullptr);
    EXPECT_EQ(body->Order(), -1);
}

TEST_F(TreeTest, GapsInStoredOrdersStayEmptyAndEveryWalkSkipsThem) {
    auto* a = Make<TTestLeaf>(module.get(), "A");
    auto* b = Make<TTestLeaf>(module.get(), "B");
    LoadPlacements({{body, "", -1}, {b, "Body1", 3}, {a, "Body1", 1}});
    EXPECT_THAT(Names(*body), ElementsAre("-", "A", "-", "B"));
    EXPECT_EQ(body->Child(0), nullptr);
    EXPECT_EQ(body->Child(3), b);

    std::vector<std::string> visited;
    body->ForEachChild([&](TVIRN_Object* child, bool&) { visited.push_back(child->Name()); });
    EXPECT_THAT(visited, ElementsAre("A", "B"));
    EXPECT_EQ(body->FindByName("b"), b);
    EXPECT_EQ(body->FindDefaultButton(), nullptr);

    b->SetOrder(0);
    EXPECT_THAT(Names(*body), ElementsAre("B", "-", "A", "-"));
    delete a;
    EXPECT_THAT(Names(*body), ElementsAre("B", "-", "-"));
}

TEST_F(TreeTest, TwoChildrenStoredAtOneIndexBothStayInTheTree) {
    auto* first = Make<TTestLeaf>(module.get(), "First");
    auto* second = Make<TTestLeaf>(module.get(), "Second");
    LoadPlacements({{body, "", -1}, {first, "Body1", 0}, {second, "Body1", 0}});
    EXPECT_THAT(Names(*body), ElementsAre("Second", "First"));
    EXPECT_EQ(first->Parent(), body);
}

TEST_F(TreeTest, ChildIndexPastTheEndIsAnAssertion) {
    Make<TTestLeaf>(module.get(), "A")->SetParent(body);
    for (int i : {1, -1}) {
        try {
            body->Child(i);
            FAIL() << "no exception for " << i;
        } catch (const EAssertionFailed& e) {
            EXPECT_THAT(e.Message(), StartsWith("Children: i out of bounds (VIRN_Objects, line "));
        }
    }
}

TEST_F(TreeTest, StoredParentThatIsNotAContainerIsAnInvalidCast) {
    auto* leaf = Make<TTestLeaf>(module.get(), "Leaf");
    auto* child = Make<TTestLeaf>(module.get(), "Child");
    LoadPlacements({{leaf, "Body1", 0}});
    child->SetParentName("Leaf");
    EXPECT_THROW(child->Loaded(), EInvalidCast);
    child->SetParentName("NoSuchParent");
    child->Loaded();
    EXPECT_EQ(child->Parent(), nullptr) << "an unknown parent name leaves the component out of the tree";
}

TEST_F(TreeTest, AContainerCannotBePlacedBelowItself) {
    // A stored description may name a container as its own parent or close a loop of two; the
    // module must still load or fail, and be freed once.
    auto* outer = Make<TTestPanel>(module.get(), "Outer");
    auto* inner = Make<TTestPanel>(module.get(), "Inner");
    EXPECT_THROW(body->SetParent(body), EAssertionFailed);
    inner->SetParent(outer);
    EXPECT_THROW(outer->SetParent(inner), EAssertionFailed);
    EXPECT_EQ(outer->Parent(), nullptr);
    outer->SetParentName("Outer");
    EXPECT_THROW(outer->Loaded(), EAssertionFailed);
    EXPECT_EQ(body->Parent(), nullptr);
}

TEST(Tree, ComponentWithoutOwnerIsAnAssertionWhenLoaded) {
    TTestLeaf orphan(nullptr);
    try {
        orphan.Loaded();
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), StartsWith("Owner = nil (VIRN_Objects, line "));
    }
}

struct OrderCase {
    int index;
    std::vector<std::string> expected;
};

class SetOrderTest : public TreeTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SetOrderTest, MovesWithinTheParentClampingTheIndex) {
    for (const char* name : {"A", "B", "C", "D"}) Make<TTestLeaf>(module.get(), name)->SetParent(body);
    static_cast<TVIRN_Object*>(module->FindComponent("C"))->SetOrder(GetParam().index);
    EXPECT_EQ(Names(*body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, SetOrderTest,
    ::testing::Values(OrderCase{-5, {"C", "A", "B", "D"}}, OrderCase{0, {"C", "A", "B", "D"}},
                      OrderCase{1, {"A", "C", "B", "D"}}, OrderCase{2, {"A", "B", "C", "D"}},
                      OrderCase{3, {"A", "B", "D", "C"}}, OrderCase{1000, {"A", "B", "D", "C"}}));

TEST_F(TreeTest, SetOrderWithoutParentDoesNothing) {
    auto* loose = Make<TTestLeaf>(module.get(), "Loose");
    loose->SetOrder(3);
    EXPECT_EQ(loose->Order(), -1);
    EXPECT_EQ(loose->Parent(), nullptr);
}

TEST_F(TreeTest, SetParentMovesBetweenContainersAndAppends) {
    auto* panel = Make<TTestPanel>(module.get(), "Panel");
    auto* a = Make<TTestLeaf>(module.get(), "A");
    panel->SetParent(body);
    a->SetParent(body);
    a->SetParent(panel);
    EXPECT_THAT(Names(*body), ElementsAre("Panel"));
    EXPECT_THAT(Names(*panel), ElementsAre("A"));
    a->SetParent(nullptr);
    EXPECT_EQ(panel->ChildCount(), 0);
}

// Body1 -> [Panel -> [Inner -> [Deep], Btn2], Btn1, Panel2 -> [Btn3]]
class SearchTest : public TreeTest {
  protected:
    SearchTest() {
        panel = Make<TTestPanel>(module.get(), "Panel");
        btn1 = Make<TTestLeaf>(module.get(), "Btn1");
        panel2 = Make<TTestPanel>(module.get(), "Panel2");
        inner = Make<TTestPanel>(module.get(), "Inner");
        btn2 = Make<TTestLeaf>(module.get(), "Btn2");
        btn3 = Make<TTestLeaf>(module.get(), "Btn3");
        deep = Make<TTestLeaf>(module.get(), "Deep");
        for (TVIRN_Object* c : {static_cast<TVIRN_Object*>(panel), static_cast<TVIRN_Object*>(btn1),
                                static_cast<TVIRN_Object*>(panel2)})
            c->SetParent(body);
        inner->SetParent(panel);
        btn2->SetParent(panel);
        btn3->SetParent(panel2);
        deep->SetParent(inner);
    }
    TTestPanel *panel, *panel2, *inner;
    TTestLeaf *btn1, *btn2, *btn3, *deep;
};

TEST_F(SearchTest, ForEachChildVisitsEachLevelBeforeTheNext) {
    std::vector<std::string> visited;
    EXPECT_FALSE(body->ForEachChild([&](TVIRN_Object* c, bool&) { visited.push_back(c->Name()); }));
    EXPECT_THAT(visited, ElementsAre("Panel", "Btn1", "Panel2", "Inner", "Btn2", "Deep", "Btn3"));

    visited.clear();
    EXPECT_TRUE(body->ForEachChild([&](TVIRN_Object* c, bool& stop) {
        visited.push_back(c->Name());
        stop = c == btn2;
    }));
    EXPECT_THAT(visited, ElementsAre("Panel", "Btn1", "Panel2", "Inner", "Btn2"));
}

TEST_F(SearchTest, FindByNameIgnoresCaseAndPrefersTheShallowerHit) {
    EXPECT_EQ(body->FindByName("deep"), deep);
    EXPECT_EQ(body->FindByName("BTN3"), btn3);
    EXPECT_EQ(body->FindByName("Body1"), nullptr) << "the container itself is not its descendant";
    EXPECT_EQ(body->FindByName("nothing"), nullptr);

    // A grandchild owned by another module can share a direct child's name.
    TComponent other(nullptr);
    auto* twin = Make<TTestLeaf>(&other, "Btn1");
    twin->SetParent(panel);
    EXPECT_EQ(body->FindByName("btn1"), btn1);
    EXPECT_EQ(panel->FindByName("btn1"), twin);
    delete twin;
}

TEST_F(SearchTest, FindDefaultButtonTakesTheFirstInVisitingOrder) {
    EXPECT_EQ(body->FindDefaultButton(), nullptr);
    deep->isDefault = true;
    btn3->isDefault = true;
    EXPECT_EQ(body->FindDefaultButton(), deep);
    btn1->isDefault = true;
    EXPECT_EQ(body->FindDefaultButton(), btn1);
}

TEST_F(SearchTest, DestroyingAContainerFreesItsChildren) {
    delete panel;
    EXPECT_THAT(Names(*body), ElementsAre("Btn1", "Panel2"));
    EXPECT_EQ(module->FindComponent("Deep"), nullptr);
    EXPECT_EQ(module->FindComponent("Btn2"), nullptr);
    EXPECT_NE(module->FindComponent("Btn3"), nullptr);
}

TEST_F(SearchTest, SessionAndHandledBodyComeFromTheAncestors) {
    TVIRN_Session session(nullptr);
    body->SetSession(&session);
    EXPECT_EQ(deep->Session(), &session);
    EXPECT_EQ(body->Session(), &session);
    deep->SetSession(nullptr);
    EXPECT_EQ(deep->Session(), &session) << "a leaf holds no session of its own";
    EXPECT_EQ(deep->HandledBody(), nullptr) << "the plain body is not a handled body";
    body->SetSession(nullptr);
    EXPECT_EQ(deep->Session(), nullptr);
    EXPECT_EQ(deep->SessionID(), -1);
}

TEST_F(TreeTest, VisibilityFollowsDependingOnUntilItIsFreed) {
    auto* master = Make<TTestLeaf>(module.get(), "Master");
    auto* follower = Make<TTestLeaf>(module.get(), "Follower");
    follower->SetDependingOn(master);
    master->SetVisible(false);
    EXPECT_FALSE(follower->Visible());
    EXPECT_TRUE(follower->VisibleFlag());
    delete master;
    EXPECT_EQ(follower->DependingOn(), nullptr);
    EXPECT_TRUE(follower->Visible());
}

TEST_F(TreeTest, DependingOnChainIsFollowedAndALoopEnds) {
    auto* a = Make<TTestLeaf>(module.get(), "A");
    auto* b = Make<TTestLeaf>(module.get(), "B");
    auto* c = Make<TTestLeaf>(module.get(), "C");
    a->SetDependingOn(b);
    b->SetDependingOn(c);
    c->SetVisible(false);
    EXPECT_FALSE(a->Visible());
    c->SetDependingOn(a);
    EXPECT_TRUE(a->Visible()) << "a loop ends at the first component met twice, with its own flag";
    EXPECT_FALSE(c->Visible());
}

TEST_F(TreeTest, ChangeNotificationOnlyForRealChanges) {
    auto* leaf = Make<TTestLeaf>(module.get(), "Leaf");
    int changes = 0;
    leaf->SetChangeHook([&](TVIRN_Object* sender) {
        EXPECT_EQ(sender, leaf);
        ++changes;
    });
    leaf->SetVisible(true);
    EXPECT_EQ(changes, 0);
    leaf->SetVisible(false);
    leaf->SetName("Renamed");
    EXPECT_EQ(changes, 2);
}

TEST_F(TreeTest, FreeingTheDataSourceUnbinds) {
    auto* leaf = Make<TTestPanel>(module.get(), "Bound");
    auto* source = Make<TDataSource>(module.get(), "DataSource1");
    EXPECT_TRUE(leaf->DataReadOnly());
    leaf->SetDataSource(source);
    leaf->SetDataField("Name");
    EXPECT_EQ(leaf->DataSource(), source);
    EXPECT_EQ(leaf->DataField(), "Name");
    EXPECT_EQ(leaf->Field(), nullptr) << "no data set, no field";
    delete source;
    EXPECT_EQ(leaf->DataSource(), nullptr);
}

// --- Module name and addresses ----------------------------------------------------------------

class AddressTest : public TreeTest {
  protected:
    AddressTest() {
        leaf = Make<TTestLeaf>(module.get(), "Table1");
        leaf->SetParent(body);
        session = Make<TVIRN_Session>(module.get(), "Session1");
        session->SetSessionID(-2130706431);
        request.ScriptName = "/scripts/quillet.so";
    }
    TTestLeaf* leaf;
    TVIRN_Session* session;
    TTestRequest request;
};

TEST_F(AddressTest, WithoutSessionOrRequestTheNamesAreUnknown) {
    EXPECT_EQ(leaf->ModuleName(), "Unknown");
    EXPECT_EQ(leaf->ModuleFileName(), "unknown");
    EXPECT_EQ(leaf->EventURL(body, "_VIRN_X", leaf, ""), "");
    std::string action = "stale";
    body->ActionURL(action);
    EXPECT_EQ(action, "");
    body->SetSession(session);
    EXPECT_EQ(leaf->ModuleName(), "Unknown") << "a session without a request";
}

TEST_F(AddressTest, ModuleNameAndEventAddressesComeFromTheRequest) {
    body->SetSession(session);
    session->SetRequest(&request);
    EXPECT_EQ(leaf->ModuleName(), "quillet.so");
    EXPECT_EQ(leaf->EventURL(body, "Table1", leaf, "3:7"),
              "quillet.so?_VIRN_SESSIONID=-2130706431:Body1&Table1=Table1&_VIRN_DATA=3:7");
    EXPECT_EQ(leaf->EventURL(body, "K", leaf, ""), "quillet.so?_VIRN_SESSIONID=-2130706431:Body1&K=Table1");
    std::string action;
    body->ActionURL(action);
    EXPECT_EQ(action, "quillet.so?_VIRN_SESSIONID=-2130706431:Body1");
}

// --- Body base --------------------------------------------------------------------------------

TEST_F(TreeTest, BodyStyleAttributesOnlyForTextsThatAreSet) {
    std::string out = "stale";
    body->BodyStyleAttributes(out);
    EXPECT_EQ(out, "");
    body->SetStyle("color:red");
    body->SetStyleClass("page");
    body->BodyStyleAttributes(out);
    EXPECT_EQ(out, " STYLE=\"color:red\" CLASS=\"page\"");
    body->SetStyleID("p1");
    body->BodyStyleAttributes(out);
    EXPECT_EQ(out, " STYLE=\"color:red\" ID=\"p1\" CLASS=\"page\"");
}

TEST_F(TreeTest, ShowAndSubmitEventsOfTheBody) {
    int shows = 0;
    int submits = 0;
    body->OnShow = [&](TObject* sender) {
        EXPECT_EQ(sender, body);
        ++shows;
    };
    body->OnSubmit = [&](TObject*, TVIRN_CustomRequest*) { ++submits; };
    std::string out;
    body->RenderHTML(out);
    body->HandleRequest(nullptr);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(submits, 1);
    body->SetVariable("A", "1");
    body->SetVariable("a", "2");
    EXPECT_EQ(body->Variables().Text(), "a=2\r\n");
}

TEST_F(TreeTest, ScriptListKeepsItsFirstSlotWhenEntriesAreFreed) {
    auto* s1 = Make<TVIRN_Base_Javascript>(module.get(), "Script1");
    auto* s2 = Make<TVIRN_Base_Javascript>(module.get(), "Script2");
    EXPECT_EQ(body->Javascript(), nullptr);
    body->SetJavascript(s2);
    body->SetJavascript(s1);
    body->SetJavascript(s2);
    EXPECT_THAT(body->JavascriptNames(), ElementsAre("Script2", "Script1", "Script2"));
    delete s2;
    EXPECT_THAT(body->JavascriptNames(), ElementsAre("", "Script1"))
        << "no entry may point at the freed script";
    body->SetJavascript(nullptr);
    EXPECT_THAT(body->JavascriptNames(), ElementsAre("", "Script1"));
    EXPECT_EQ(body->Javascript(), nullptr);
}

TEST_F(TreeTest, StoredScriptNamesAreResolvedWhenLoadingEnds) {
    auto* s1 = Make<TVIRN_Base_Javascript>(module.get(), "Script1");
    bool created = false;
    body->OnCreate = [&](TObject*) {
        created = true;
        EXPECT_EQ(body->Javascripts().size(), 3u) << "the list is resolved before OnCreate";
    };
    body->SetLoading(true);
    body->SetJavascriptNames({"script1", "", "Missing"});
    body->SetLoading(false);
    body->Loaded();
    EXPECT_TRUE(created);
    EXPECT_EQ(body->Javascript(), s1);
    EXPECT_THAT(body->JavascriptNames(), ElementsAre("Script1", "", ""));
}

}  // namespace
