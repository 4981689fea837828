// Every registered control class through a snapshot: each published property set to a value other
// than its default, saved against a fresh module and restored into another fresh one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/VIRN_Objects.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/vcl/Collection.h"
#include "platform/vcl/Description.h"
#include "tests/unit/session/snapshots/SnapshotFixtures.h"

namespace {

// The creatable classes that descend from TVIRN_Object: controls, bodies, script components.
std::vector<std::string> ControlClasses() {
    // If no class is registered as TVIRN_Object, the null result leaves the list empty.
    const TClassInfo* object = FindClassInfo("TVIRN_Object");
    std::vector<std::string> names;
    for (const TClassInfo* info : RegisteredClasses())
        if (object && info->CanCreate() && info->InheritsFrom(*object)) names.push_back(info->Name());
    return names;
}

// A module holding a session, one component of every control class (for references to point at)
// and the subject, of the class under test.
std::string ModuleText(const std::string& subjectClass) {
    // Each pool component is named after its class, so the names differ, and the subject can be of
    // a class that also stands in the pool.
    std::string text = "object Module: TSnapModule\n  object Session: TVIRN_Session\n  end\n";
    for (const std::string& name : ControlClasses())
        text += "  object Pool_" + name + ": " + name + "\n  end\n";
    text += "  object Pool_Source: TDataSource\n  end\n  object Pool_Menu: TMainMenu\n  end\n";
    return text + "  object Subject: " + subjectClass + "\n  end\nend\n";
}

// Lists values to try in order, often more than one, because a property may refuse a value or
// already have it as its default. An integer whose default is 7 is not changed by the first
// candidate and goes on to 1. Object and collection properties get no candidates; ChangeEverything
// goes into them itself.
std::vector<TDescValue> Candidates(const TPropInfo& prop, const TComponent& module) {
    switch (prop.Kind()) {
        case pkInteger:
            return {TDescValue::OfInteger(7), TDescValue::OfInteger(1), TDescValue::OfInteger(-1)};
        case pkBoolean:
            return {TDescValue::OfIdent("True"), TDescValue::OfIdent("False")};
        case pkString:
            return {TDescValue::OfString("Snap it's"), TDescValue::OfString("snap")};
        case pkFloat:
            return {TDescValue::OfFloat(2.5), TDescValue::OfFloat(1.0)};
        case pkColor:
            return {TDescValue::OfInteger(0x123456), TDescValue::OfIdent("clRed")};
        case pkStrings:
            return {TDescValue::OfList({TDescValue::OfString("one"), TDescValue::OfString("two 'x'")})};
        case pkVariant:
            return {TDescValue::OfString("v"), TDescValue::OfList({TDescValue::OfString("a")})};
        case pkEvent:
            return {TDescValue::OfIdent("Clicked")};
        case pkEnum: {
            std::vector<TDescValue> out;
            for (const std::string& name : prop.Enum().Names()) out.push_back(TDescValue::OfIdent(name));
            return out;
        }
        case pkSet: {
            std::vector<TDescValue> out;
            for (const std::string& name : prop.Enum().Names()) out.push_back(TDescValue::OfSet({name}));
            return out;
        }
        // The subject is left out so that a reference never points at its own holder. All other
        // components are offered, and ChangeEverything skips those that the property refuses.
        case pkReference: {
            std::vector<TDescValue> out;
            for (int i = 0; i < module.ComponentCount(); ++i)
                if (module.Components(i)->Name() != "Subject")
                    out.push_back(TDescValue::OfIdent(module.Components(i)->Name()));
            return out;
        }
        case pkObject:
        case pkCollection:
            break;
    }
    return {};
}

// Gives every published property of object (and of its nested objects and collection items) the
// first candidate value that it takes and that is not its default; counts those set.
void ChangeEverything(TComponent& module, TObject& object, int& changed) {
    for (const TPropInfo* prop : ClassInfoOf(object).Properties()) {
        if (prop->Kind() == pkObject) {
            if (TPersistent* sub = prop->Object(object)) ChangeEverything(module, *sub, changed);
            continue;
        }
        if (prop->Kind() == pkCollection) {
            auto* collection = dynamic_cast<TCollection*>(prop->Object(object));
            if (!collection) continue;
            // An empty collection gets one item, so that the properties of its item class are
            // exercised too.
            if (collection->Count() == 0) collection->Add();
            for (int i = 0; i < collection->Count(); ++i)
                ChangeEverything(module, *collection->Items(i), changed);
            // Counts one change for the collection itself, on top of those counted inside its
            // items.
            ++changed;
            continue;
        }
        for (const TDescValue& value : Candidates(*prop, module)) {
            try {
                ApplyDescValue(module, object, prop->Name(), value);
            } catch (const std::exception&) {
                continue;  // a value this property refuses; the next one
            }
            // A value can be accepted and still equal the default, such as True for a property
            // that is True by default; then the loop goes on to False. A property that ends with
            // no value other than its default is not counted.
            if (!prop->IsDefault(object)) {
                ++changed;
                break;
            }
        }
    }
}

class ControlRoundTrip : public ::testing::TestWithParam<std::string> {};

// Runs once for each class. The changed module is saved against fresh, and the snapshot is
// restored into a third module that the changes never touched, so whatever differs there from the
// text came through the snapshot.
TEST_P(ControlRoundTrip, EveryPublishedPropertyComesBack) {
    const std::string text = ModuleText(GetParam());
    std::unique_ptr<TComponent> changedModule(ReadSnapModule(text));
    std::unique_ptr<TComponent> fresh(ReadSnapModule(text));
    std::unique_ptr<TComponent> restored(ReadSnapModule(text));

    int changed = 0;
    ChangeEverything(*changedModule, *changedModule->FindComponent("Subject"), changed);
    const std::string expected = WriteComponent(*changedModule);
    // Guards against an empty pass: with nothing changed, the comparison at the end would hold
    // even if the restore did nothing.
    ASSERT_GT(changed, 0);
    ASSERT_NE(expected, WriteComponent(*fresh));

    const std::string state = VIRN_SavePageState(SessionOf(*changedModule), SessionOf(*fresh));
    std::vector<std::string> log;
    ASSERT_TRUE(VIRN_RestorePageState(SessionOf(*restored), state,
                                      [&](const std::string& line) { log.push_back(line); }));
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(WriteComponent(*restored), expected) << state;
}

// GoogleTest evaluates the generator when it registers the parameterized tests in InitGoogleTest,
// so classes registered during static initialisation are already listed. The class name becomes
// the test name, which GoogleTest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Registry, ControlRoundTrip, ::testing::ValuesIn(ControlClasses()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
