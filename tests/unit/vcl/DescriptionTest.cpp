/*
 * Tests the text descriptions of component trees: reading them into live objects, writing objects
 * back as text, comparing values, and making modules again from a text that has been parsed
 * before. Small fixture classes are registered with their properties, events and handlers by
 * namespace-scope objects, so the registry is filled before a test runs. A read creates components
 * by their registered class names and calls their setters, several of which append to the shared
 * gLog; tests then compare that log, the live values and the text written back. Static members of
 * TTestControl count live instances and make one width fail, and the test that changes the refused
 * width puts it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Collection.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Properties.h"

namespace {

// ----- fixture classes: one of every property kind -------------------------------------------------

enum TTestAlign { taLeft, taRight, taCenter };

// Button handlers add their "click" lines here as well. Several tests compare the whole vector, so
// a new Trace call in a setter changes their expected lists. SetUp empties it, and tests that read
// more than once clear it between reads.
std::vector<std::string> gLog;  // what setters and Loaded saw, in order

// Item class of the Columns collection. Its setters write nothing to gLog, so column values show
// up in the tests through getters and written text, not through the log.
class TTestColumn : public TCollectionItem {
  public:
    using TCollectionItem::TCollectionItem;
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    // The cast is to a reference, so a source of another class throws std::bad_cast before either
    // field has changed.
    void Assign(const TPersistent& source) override {
        const auto& other = dynamic_cast<const TTestColumn&>(source);
        title_ = other.title_;
        width_ = other.width_;
    }

  private:
    std::string title_;
    // Has to agree with the default of 64 given in kColumnRegistration. The first item of
    // kFullText has no Width line, is expected to read as 64, and is written back without a Width
    // line.
    int width_ = 64;
};

class TTestControl : public TComponent {
  public:
    // The control passes itself as owner of the collection and names TTestColumn as the class of
    // new items, which is what lets a bare "item ... end" in a text become a column.
    explicit TTestControl(TComponent* owner)
        : TComponent(owner), columns_(this, TCollection::ItemClass<TTestColumn>()) {
        ++live;
    }
    ~TTestControl() override { --live; }

    const std::string& Caption() const { return caption_; }
    // Stores first and traces afterwards, so a log line stands for a value that has been taken.
    void SetCaption(const std::string& caption) {
        caption_ = caption;
        Trace("Caption=" + caption);
    }
    int Width() const { return width_; }
    // The refusal comes before the assignment and the trace, so a refused width leaves the old
    // value in place and adds no line to gLog.
    void SetWidth(int width) {
        if (width == refusedWidth) throw EPropertyError("Width " + std::to_string(width) + " is refused");
        width_ = width;
        Trace("Width=" + std::to_string(width));
    }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    double Ratio() const { return ratio_; }
    void SetRatio(double ratio) { ratio_ = ratio; }
    TTestAlign Align() const { return align_; }
    void SetAlign(TTestAlign align) { align_ = align; }
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }
    TFont& Font() { return font_; }
    TStrings& Lines() { return lines_; }
    TCollection& Columns() { return columns_; }
    const TStringVariant& Names() const { return names_; }
    void SetNames(const TStringVariant& names) { names_ = names; }
    TTestControl* Peer() const { return peer_; }
    // The old peer is told to stop notifying before the pointer is replaced; afterwards its
    // address would be lost and the registration would stay behind. A null peer is allowed and
    // traced as "nil", and a control may be its own peer, as B is in
    // ModuleBuiltInCodeSurvivesARoundTrip.
    void SetPeer(TTestControl* peer) {
        if (peer_) RemoveFreeNotification(peer_);
        peer_ = peer;
        if (peer_) peer_->FreeNotification(this);
        Trace("Peer=" + (peer ? peer->Name() : std::string("nil")));
    }
    // Extra stored value: the order the control asked for, stored as (name, order).
    int Order() const { return order_; }

    TNotifyEvent OnClick;
    TEventHandler<void(TObject* sender, bool& accept)> OnCheck;

    // Other half of SetPeer: the free notification registered there arrives here when the peer is
    // destroyed. Without the reset peer_ would dangle, and a later Loaded, SetPeer or write of
    // Peer would use a dead object.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == peer_) peer_ = nullptr;
    }

    // Records the caption of the peer, not just its name, because that shows whether the other
    // component already had its values at this moment. The suffix " loading" would appear if
    // csLoading were still set; the expected logs have none on Loaded lines.
    void Loaded() override {
        TComponent::Loaded();
        std::string peerCaption = peer_ ? peer_->Caption() : std::string("-");
        gLog.push_back("Loaded " + Name() + " peer caption " + peerCaption +
                       (ComponentState().Contains(csLoading) ? " loading" : ""));
    }

    // Constructed minus destroyed controls. CreateModuleLeavesNothingBehindOnFailure compares it
    // before and after to find controls that outlived a failed make.
    static int live;
    // Shared by every TTestControl, so a changed value reaches into other tests until it is put
    // back. The resting value of -1000 is a width that no text here uses.
    static int refusedWidth;  // a width SetWidth refuses, as a setter refuses what the state forbids
    // A negative value means that no order was given, and the extra value is then not written. The
    // reading lambda below sets the field directly, so no trace line appears for it.
    int order_ = -1;

  private:
    // The name is the prefix, so the component must have its name before its first property is
    // set. While csLoading is set, Width = 1 on First gives "First.Width=1 loading"; the same call
    // from a test after the read has no suffix.
    void Trace(const std::string& what) {
        gLog.push_back(Name() + "." + what + (ComponentState().Contains(csLoading) ? " loading" : ""));
    }

    std::string caption_;
    // The initial values of the published fields match the defaults in kControlRegistration. If
    // one side is changed alone, an untouched control no longer counts as being at its defaults,
    // and the test that expects an empty "object Plain" block fails.
    int width_ = 100;
    bool enabled_ = true;
    double ratio_ = 1.0;
    TTestAlign align_ = taLeft;
    TColor color_ = clBtnFace;
    TFont font_;
    TStringList lines_;
    TOwnedCollection columns_;
    TStringVariant names_;
    // Not owned. The peer belongs to its own owner, and Notification clears this pointer when the
    // peer goes away.
    TTestControl* peer_ = nullptr;
};
int TTestControl::live = 0;
int TTestControl::refusedWidth = -1000;

// Root class of most texts here. Its two handlers have different signatures on purpose of the
// event checks: ButtonClick fits OnClick, while CheckIt takes an extra bool& and fits OnCheck.
class TTestModule : public TComponent {
  public:
    using TComponent::TComponent;
    // The static_cast requires the sender to be a TComponent, which holds for the controls and
    // menu items that the tests pass.
    void ButtonClick(TObject* sender) { gLog.push_back("click " + static_cast<TComponent*>(sender)->Name()); }
    // Answers through the reference, so a caller that sees accept turn true knows that the bound
    // handler really ran.
    void CheckIt(TObject*, bool& accept) { accept = true; }
    void Loaded() override { gLog.push_back("Loaded module"); }
};

// Registered without properties or handlers of its own; it stands in as the wrong root class when
// a text and a module do not match.
class TOtherModule : public TComponent {
  public:
    using TComponent::TComponent;
};

// The constant exists so that the call runs during static initialization. The names stand in the
// order of the enumerators, so the text "taCenter" reads as taCenter, and an enumerator added to
// TTestAlign needs its name at the same position.
[[maybe_unused]] const bool kAlignNames =
    RegisterEnum<TTestAlign>("TTestAlign", {"taLeft", "taRight", "taCenter"});

// The last argument of each line is the default against which the writer decides whether to leave
// the value out.
[[maybe_unused]] const auto kColumnRegistration =
    TClassRegistrar<TTestColumn, TCollectionItem>("TTestColumn")
        .String("Title", &TTestColumn::Title, &TTestColumn::SetTitle, "")
        .Integer("Width", &TTestColumn::Width, &TTestColumn::SetWidth, 64);

// The order of these calls is the order in which values are written and compared: Color comes
// before Font and Lines before Columns in the expected texts, with the extra value last. Moving a
// line changes those texts. Font, Lines and Columns have a getter that returns a reference and no
// setter, so they are filled in place.
[[maybe_unused]] const auto kControlRegistration =
    TClassRegistrar<TTestControl, TComponent>("TTestControl")
        .String("Caption", &TTestControl::Caption, &TTestControl::SetCaption, "")
        .Integer("Width", &TTestControl::Width, &TTestControl::SetWidth, 100)
        .Boolean("Enabled", &TTestControl::Enabled, &TTestControl::SetEnabled, true)
        .Float("Ratio", &TTestControl::Ratio, &TTestControl::SetRatio, 1.0)
        .Enum("Align", &TTestControl::Align, &TTestControl::SetAlign, taLeft)
        .Color("Color", &TTestControl::Color, &TTestControl::SetColor, clBtnFace)
        .Object("Font", &TTestControl::Font)
        .Strings("Lines", &TTestControl::Lines)
        .Collection("Columns", &TTestControl::Columns)
        .Variant("Names", &TTestControl::Names, &TTestControl::SetNames, TStringVariant(std::string()))
        .Reference("Peer", &TTestControl::Peer, &TTestControl::SetPeer)
        .Event("OnClick", &TTestControl::OnClick)
        .Event("OnCheck", &TTestControl::OnCheck)
        .Extra(
            "ParentAndOrder",
            [](TTestControl& c, const TDescValue& v, TReadContext&) {
                // Takes the second element of the list and ignores the first: ('Body', 3) gives
                // order 3. A list with fewer than two elements makes at() throw std::out_of_range.
                c.order_ = static_cast<int>(v.Items.at(1).Integer);
            },
            [](const TTestControl& c) -> std::optional<TDescValue> {
                // Returning nullopt leaves ParentAndOrder out of the text. Otherwise the first
                // element is the constant "Body", not something the control remembers from the
                // text it was read from.
                if (c.Order() < 0) return std::nullopt;
                return TDescValue::OfList({TDescValue::OfString("Body"), TDescValue::OfInteger(c.Order())});
            });

// A component whose loaded step fails for a reason of its own, as a data component does when its
// database is locked.
class TLockedData : public TComponent {
  public:
    using TComponent::TComponent;
    // Throws a plain Exception and not an EDescriptionError, which lets the test see whether the
    // reader passes a foreign failure on unchanged.
    void Loaded() override {
        TComponent::Loaded();
        throw Exception("database is locked");
    }
};

[[maybe_unused]] const auto kLockedDataRegistration = TClassRegistrar<TLockedData, TComponent>("TLockedData");

// Publishes the methods under the names a text may use after an event. The signature counts as
// well as the name: "OnClick = CheckIt" finds the handler and is still refused as not fitting.
[[maybe_unused]] const auto kModuleRegistration = TClassRegistrar<TTestModule, TComponent>("TTestModule")
                                                      .Handler("ButtonClick", &TTestModule::ButtonClick)
                                                      .Handler("CheckIt", &TTestModule::CheckIt);

[[maybe_unused]] const auto kOtherRegistration = TClassRegistrar<TOtherModule, TComponent>("TOtherModule");

class Description : public ::testing::Test {
  protected:
    // gLog is a global and would otherwise carry the lines of the preceding test into the
    // comparisons.
    void SetUp() override { gLog.clear(); }
    // Gives null both when no component has this name and when it is of another class, since
    // dynamic_cast of a null pointer is null. One test uses that null to tell its two texts apart.
    TTestControl* Control(TComponent& module, const char* name) {
        return dynamic_cast<TTestControl*>(module.FindComponent(name));
    }
};

// A description that uses every kind of value, in the writer's own layout.
const char kFullText[] =
    "object Page1: TTestModule\n"
    "  Tag = 7\n"
    "  object Grid: TTestControl\n"
    "    Caption = 'It''s '#13#10'two lines'\n"
    "    Width = -3\n"
    "    Enabled = False\n"
    "    Ratio = 0.25\n"
    "    Align = taCenter\n"
    "    Color = clNone\n"
    "    Font.Color = clRed\n"
    "    Font.Name = 'Arial'\n"
    "    Font.Size = 12\n"
    "    Font.Style = [fsBold, fsUnderline]\n"
    "    Lines = (\n"
    "      'first'\n"
    "      ''\n"
    "      'x=1'\n"
    "      '\xB4\xFA\xB8\xD5'\n"
    "      'last')\n"
    "    Columns = <\n"
    "      item\n"
    "        Title = 'Order'\n"
    "      end\n"
    "      item\n"
    "        Title = 'Amount'\n"
    "        Width = 120\n"
    "      end>\n"
    "    Names = ('Edit1', 'Edit2')\n"
    "    Peer = Label\n"
    "    OnClick = ButtonClick\n"
    "    ParentAndOrder = ('Body', 3)\n"
    "  end\n"
    "  object Label: TTestControl\n"
    "    Caption = 'Total'\n"
    "    Color = 16711935\n"
    "    Names = 'Edit3'\n"
    "    OnCheck = CheckIt\n"
    "  end\n"
    "end\n";

// Checks three stages: the values read, the text written from them, and the text written from a
// copy that was read from that text. The module starts without a name and takes Page1 from the
// root line.
TEST_F(Description, ReadsEveryKindOfValueAndWritesItBackUnchanged) {
    TTestModule module(nullptr);
    ReadComponent(&module, kFullText);
    EXPECT_EQ(module.Name(), "Page1");
    EXPECT_EQ(module.Tag(), 7);
    TTestControl* grid = Control(module, "Grid");
    TTestControl* label = Control(module, "Label");
    ASSERT_TRUE(grid && label);
    EXPECT_EQ(grid->Owner(), &module);
    // In the text a doubled quote inside a string stands for one quote, and #13#10 between the
    // quoted parts adds the characters CR and LF, so the three parts join to a single caption.
    EXPECT_EQ(grid->Caption(), "It's \r\ntwo lines");
    EXPECT_EQ(grid->Width(), -3);
    EXPECT_FALSE(grid->Enabled());
    EXPECT_DOUBLE_EQ(grid->Ratio(), 0.25);
    EXPECT_EQ(grid->Align(), taCenter);
    EXPECT_EQ(grid->Color(), clNone);
    EXPECT_EQ(grid->Font().Name(), "Arial");
    EXPECT_EQ(grid->Font().Size(), 12);
    EXPECT_EQ(grid->Font().Color(), clRed);
    EXPECT_EQ(grid->Font().Style(), (TFontStyles{fsBold, fsUnderline}));
    ASSERT_EQ(grid->Lines().Count(), 5);
    EXPECT_EQ(grid->Lines()[1], "");
    EXPECT_EQ(grid->Lines()[3], "\xB4\xFA\xB8\xD5");  // code-page bytes pass through untouched
    ASSERT_EQ(grid->Columns().Count(), 2);
    // This item has no Width line in the text, so it keeps the initial value of TTestColumn.
    EXPECT_EQ(grid->Columns().ItemsAs<TTestColumn>(0)->Width(), 64);
    EXPECT_EQ(grid->Columns().ItemsAs<TTestColumn>(1)->Title(), "Amount");
    // Names can hold a list or a single string. Grid has the parenthesized list and Label the bare
    // 'Edit3', and the two forms must be kept apart so that each is written back as it came.
    EXPECT_EQ(grid->Names(), TStringVariant(std::vector<std::string>{"Edit1", "Edit2"}));
    EXPECT_EQ(label->Names(), TStringVariant(std::string("Edit3")));
    EXPECT_EQ(grid->Peer(), label);
    EXPECT_EQ(grid->Order(), 3);
    // 16711935 is 0xFF00FF, red and blue at full strength without green, which is the value of
    // clFuchsia.
    EXPECT_EQ(label->Color(), clFuchsia);

    ASSERT_TRUE(grid->OnClick);
    grid->OnClick(grid);
    EXPECT_EQ(gLog.back(), "click Grid");
    bool accept = false;
    ASSERT_TRUE(label->OnCheck);
    label->OnCheck(label, accept);
    EXPECT_TRUE(accept);

    std::string written = WriteComponent(module);
    // The number 16711935 has the name clFuchsia, which the writer prefers.
    std::string expected = kFullText;
    // The number is eight characters long and occurs once in kFullText, so this swaps exactly that
    // value for its name and leaves the rest of the expected text alone.
    expected.replace(expected.find("16711935"), 8, "clFuchsia");
    EXPECT_EQ(written, expected);

    TTestModule copy(nullptr);
    // A text from the writer must be a fixed point: read and written again, it comes out the same.
    ReadComponent(&copy, written);
    EXPECT_EQ(WriteComponent(copy), written);
}

// What differs from another object's values: each changed value by its path in the writer's order
// and form, a collection item's by index, a collection of another length whole; equal values and
// an event bound to nothing are not reported; the filter sees the object's own lists.
TEST_F(Description, ChangedValuesAreWhatDiffersFromTheReference) {
    // Two modules from the same text, so that the reference comes from a different object. Their
    // Peer values point to different Label objects with the same name, and the first check shows
    // that this does not count as a change.
    TTestModule fresh(nullptr), live(nullptr);
    ReadComponent(&fresh, kFullText);
    ReadComponent(&live, kFullText);
    const std::vector<TDescAssignment> reference = WriteValues(*Control(fresh, "Grid"));
    TTestControl& grid = *Control(live, "Grid");
    // Turns each reported pair into one "path = value" line, so that the expected results can be
    // written as plain strings. Without an argument the filter is empty.
    auto changed = [&](const TDescValueFilter& filter = {}) {
        std::vector<std::string> lines;
        for (const auto& [path, value] : ChangedValues(grid, reference, filter))
            lines.push_back(path + " = " + FormatDescValue(value));
        return lines;
    };
    EXPECT_EQ(changed(), std::vector<std::string>{});

    // The changes are made in a different order from the one expected below: Font is set before
    // Color here but reported after it, because the report follows the registration and not the
    // calls.
    grid.SetAlign(taRight);
    grid.Font().SetStyle(TFontStyles{fsBold});
    grid.SetColor(clRed);
    // Item indexes start at 0, so the second column appears in the path as Columns.1. Both objects
    // have two items at this point, which is why the item's single value is reported and not the
    // whole collection.
    grid.Columns().ItemsAs<TTestColumn>(1)->SetWidth(90);
    grid.Lines().Add("more");
    // The reference has OnClick bound to ButtonClick. Clearing it here is a difference that must
    // not show up in the list.
    grid.OnClick = nullptr;
    EXPECT_EQ(changed(),
              (std::vector<std::string>{"Align = taRight", "Color = clRed", "Font.Style = [fsBold]",
                                        "Lines = ('first', '', 'x=1', '\xB4\xFA\xB8\xD5', 'last', 'more')",
                                        "Columns.1.Width = 90"}));
    // Cuts the control's six lines back to the five of the reference. Lines then compares equal
    // and drops out, which leaves four of the five changes.
    const auto dropLines = [](const std::string& name, TDescValue& value) {
        if (name == "Lines") value.Items.resize(5);
    };
    EXPECT_EQ(changed(dropLines).size(), 4u);

    // Three items against two in the reference can't be matched by index, so the collection is
    // reported whole. This form also spells out values at their defaults, such as Width = 64 and
    // the empty Title of the new item.
    grid.Columns().Add();
    EXPECT_EQ(changed().back(),
              "Columns = < item Title = 'Order' Width = 64 end item Title = 'Amount' Width = 90 end "
              "item Title = '' Width = 64 end >");
}

// Starts from objects and not from a text, with values that are hard to write: the copy must equal
// the original, and its text must equal the first text.
TEST_F(Description, ModuleBuiltInCodeSurvivesARoundTrip) {
    TTestModule module(nullptr);
    module.SetName("Built");
    auto* a = new TTestControl(&module);
    a->SetName("A");
    auto* b = new TTestControl(&module);
    b->SetName("B");
    // The NUL is appended as a char because inside the literal it would end the C string there.
    // Quote, hash, NUL and tab must all come back, since the captions are compared in full.
    a->SetCaption(std::string("quote ' hash # nul ") + '\0' + " end\t");
    // Compared further down with EXPECT_EQ and not within a tolerance, so the writer has to give
    // enough digits to restore the same double.
    a->SetRatio(1e-7);
    a->SetColor(SystemColor(25));  // a system colour without a name is written as a number
    a->Font().SetStyle({fsItalic, fsStrikeOut});
    a->Font().SetCharset(0);
    a->Lines().SetText("one\r\ntwo\r\n");
    a->Columns().AddItem<TTestColumn>()->SetTitle("c");
    // A refers to a component that comes later in the written text, and B refers to itself; both
    // references must end up at the copy's own B.
    a->SetPeer(b);
    b->SetPeer(b);
    // An empty list, as distinct from a list with entries or a single string; the copy must hold
    // an equal value.
    b->SetNames(std::vector<std::string>{});
    // A whole number in a floating-point property: however the text shows it, it must read back as
    // 3.0.
    b->SetRatio(3);

    std::string text = WriteComponent(module);
    TTestModule copy(nullptr);
    ReadComponent(&copy, text);
    TTestControl* a2 = Control(copy, "A");
    TTestControl* b2 = Control(copy, "B");
    ASSERT_TRUE(a2 && b2);
    EXPECT_EQ(a2->Caption(), a->Caption());
    EXPECT_EQ(a2->Ratio(), a->Ratio());
    EXPECT_EQ(a2->Color(), a->Color());
    EXPECT_TRUE(a2->Font() == a->Font());
    EXPECT_TRUE(a2->Lines().Equals(a->Lines()));
    EXPECT_EQ(a2->Columns().ItemsAs<TTestColumn>(0)->Title(), "c");
    EXPECT_EQ(a2->Peer(), b2);
    EXPECT_EQ(b2->Peer(), b2);
    EXPECT_EQ(b2->Names(), b->Names());
    EXPECT_EQ(b2->Ratio(), 3.0);
    EXPECT_EQ(WriteComponent(copy), text);
}

// A handler is found without regard to case and written back as the description spells it.
TEST_F(Description, HandlerNamesAreWrittenAsTheDescriptionSpellsThem) {
    // The two controls bind the same handler, one in odd letter case. Both must call it, and both
    // spellings must survive the write, so the spelling has to be kept with the binding and can't
    // be taken from the registered name.
    const std::string text =
        "object Page1: TTestModule\n"
        "  object A: TTestControl\n"
        "    OnClick = buttonCLICK\n"
        "  end\n"
        "  object B: TTestControl\n"
        "    OnClick = ButtonClick\n"
        "  end\n"
        "end\n";
    TTestModule module(nullptr);
    ReadComponent(&module, text);
    for (const char* name : {"A", "B"}) {
        TTestControl* control = Control(module, name);
        ASSERT_TRUE(control && control->OnClick) << name;
        control->OnClick(control);
        EXPECT_EQ(gLog.back(), std::string("click ") + name);
    }
    EXPECT_EQ(WriteComponent(module), text);
}

// The writer judges by the current value, not by whether a setter was called: a width of 5 is
// written, and the same property set back to 100 is not. The font works alike through its own
// defaults, with size 8 left out and 9 written.
TEST_F(Description, PropertiesAtTheirDeclaredDefaultsAreNotWritten) {
    TTestModule module(nullptr);
    module.SetName("Empty");
    (new TTestControl(&module))->SetName("Plain");
    EXPECT_EQ(WriteComponent(module),
              "object Empty: TTestModule\n  object Plain: TTestControl\n  end\nend\n");

    // Setting a value back to its default removes it again.
    TTestControl* c = Control(module, "Plain");
    c->SetWidth(5);
    c->Font().SetSize(9);
    EXPECT_NE(WriteComponent(module).find("Width = 5"), std::string::npos);
    EXPECT_NE(WriteComponent(module).find("Font.Size = 9"), std::string::npos);
    c->SetWidth(100);
    c->Font().SetSize(8);
    // Searches for the bare word, so a Width line with whatever value would make this fail.
    EXPECT_EQ(WriteComponent(module).find("Width"), std::string::npos);
    EXPECT_EQ(WriteComponent(module).find("Font"), std::string::npos);
}

// First points forward to Second, and Second points back to First. Both Peer lines wait until the
// whole text is read, even the second, whose target already exists by then.
TEST_F(Description, AppliesInWrittenOrderAndResolvesReferencesAfterTheWholeText) {
    TTestModule module(nullptr);
    ReadComponent(&module,
                  "object M: TTestModule\n"
                  "  object First: TTestControl\n"
                  "    Width = 1\n"
                  "    Peer = Second\n"  // Second does not exist yet
                  "    Caption = 'a'\n"
                  "    Width = 2\n"
                  "  end\n"
                  "  object Second: TTestControl\n"
                  "    Caption = 'b'\n"
                  "    Peer = First\n"
                  "  end\n"
                  "end\n");
    // The repeated Width shows up twice because each line of the text is one setter call;
    // duplicates are not merged, and the last one, 2, stays. Caption keeps its place between them,
    // while Peer has moved behind all the plain values.
    EXPECT_EQ(gLog, (std::vector<std::string>{
                        "First.Width=1 loading", "First.Caption=a loading", "First.Width=2 loading",
                        "Second.Caption=b loading",
                        // references, in the order written, once everything exists
                        "First.Peer=Second loading", "Second.Peer=First loading",
                        // Loaded: every component already has all its values; csLoading is clear
                        "Loaded First peer caption b", "Loaded Second peer caption a", "Loaded module"}));
    EXPECT_FALSE(module.ComponentState().Contains(csLoading));
}

// Reaches Notification of the surviving control through a real delete. A cleared reference is then
// left out of the text like one that was never set.
TEST_F(Description, FreeingAReferencedComponentClearsTheReference) {
    TTestModule module(nullptr);
    ReadComponent(&module,
                  "object M: TTestModule\n"
                  "  object A: TTestControl\n    Peer = B\n  end\n"
                  "  object B: TTestControl\n  end\n"
                  "end\n");
    delete module.FindComponent("B");
    EXPECT_EQ(Control(module, "A")->Peer(), nullptr);
    EXPECT_EQ(WriteComponent(module).find("Peer"), std::string::npos);
}

// One faulty text with the place and wording of the fault expected from it.
struct BadCase {
    const char* text;
    // Counted from 1, blank lines included.
    int line;
    const char* message;  // a part of the message after "Line N: "
};

TEST_F(Description, FaultsAreReportedWithTheirLineNumber) {
    const BadCase cases[] = {
        {"object M: TTestModule\n  object X: TNoSuchClass\n  end\nend", 2, "Unknown class TNoSuchClass"},
        {"object M: TTestModule\n  object X: TTestControl\n    Colour = clRed\n  end\nend", 3,
         "Unknown property Colour of TTestControl"},
        {"object M: TTestModule\n  object X: TTestControl\n\n    Align = taMiddle\n  end\nend", 4,
         "'taMiddle' is not a value of TTestAlign"},
        {"object M: TTestModule\n  object X: TTestControl\n    Peer = Nobody\n  end\nend", 3,
         "unknown component Nobody"},
        {"object M: TTestModule\n  object X: TTestControl\n    OnClick = NoHandler\n  end\nend", 3,
         "unknown handler NoHandler"},
        {"object M: TTestModule\n  object X: TTestControl\n    OnClick = CheckIt\n  end\nend", 3,
         "does not fit the event OnClick"},
        {"object M: TTestModule\n  object X: TTestControl\n    Width = '12'\n  end\nend", 3,
         "Width expects an integer"},
        {"object M: TTestModule\n  object X: TTestControl\n    Font.Style = [fsBold, fsHeavy]\n  end\nend", 3,
         "'fsHeavy' is not a value of TFontStyle"},
        {"object M: TTestModule\n  object X: TTestControl\n    Font.Weight = 3\n  end\nend", 3,
         "Unknown property Weight of TFont"},
        {"object M: TTestModule\n  object X: TTestControl\n    Font = 3\n  end\nend", 3, "sub-properties"},
        {"object M: TTestModule\n  object X: TTestControl\n    Color = clPink\n  end\nend", 3,
         "not a colour"},
        {"object M: TTestModule\n  object X: TTestControl\n  end\n  object x: TTestControl\n  end\nend", 4,
         "A component named x already exists"},
        {"object M: TTestModule\n  object X: TTestControl\n    Caption = 'open\n  end\nend", 3,
         "Unterminated string"},
        {"object M: TTestModule\n  object X: TTestControl\n    Caption 'a'\n  end\nend", 3, "Expected '='"},
        {"object M: TTestModule\n  object X: TTestControl\n  end\n", 4, "found the end of the text"},
        {"object M: TOtherModule\nend", 1, "is of class TOtherModule, not TTestModule"},
        {"object M: TTestModule\n  object X: TTestControl\n    Columns = <\n      item\n        Size = 1\n"
         "      end>\n  end\nend",
         5, "Unknown property Size of TTestColumn"},
        {"object M: TTestModule\n  object 1X: TTestControl\n  end\nend", 2, "Expected a component name"},
    };
    for (const auto& c : cases) {
        // A new module for each case, since a failed read leaves behind the components it had
        // already created.
        TTestModule module(nullptr);
        try {
            ReadComponent(&module, c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.Message();
            // Calling rfind with position 0 can match only at the start, so this tests that the
            // message begins with "Line N: " without searching the rest of it.
            EXPECT_EQ(e.Message().rfind("Line " + std::to_string(c.line) + ": ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
        // Whatever was created is still owned and clean: nothing is left loading.
        for (int i = 0; i < module.ComponentCount(); ++i)
            EXPECT_FALSE(module.Components(i)->ComponentState().Contains(csLoading));
    }
}

// Nesting is limited far beyond any real description, so a hostile text cannot exhaust the stack;
// the limit is reported like any fault of the text.
TEST_F(Description, NestingBeyondTheLimitIsAFaultOfTheText) {
    // Wraps one string value in the given number of levels: with depth 2 and parentheses the line
    // becomes Names = (('a')).
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text = "object M: TTestModule\n  object X: TTestControl\n    Names = ";
        for (int i = 0; i < depth; ++i) text += open;
        text += "'a'";
        for (int i = 0; i < depth; ++i) text += close;
        return text + "\n  end\nend";
    };
    // Opens 100000 objects, each inside the one before, and closes none. The limit has to stop the
    // read long before the missing end lines could matter.
    std::string objects = "object M: TTestModule\n";
    for (int i = 0; i < 100000; ++i) objects += "object X" + std::to_string(i) + ": TTestControl\n";
    // Covers the three ways a text can nest: lists, collection items and objects. All must end in
    // the same message, whatever line it names.
    for (const std::string& text :
         {nested(100000, "(", ")"), nested(100000, "<item Title = ", " end>"), objects}) {
        TTestModule module(nullptr);
        try {
            ReadComponent(&module, text);
            ADD_FAILURE() << "no error";
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Message().rfind("Line ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(": Nesting deeper than 64 levels"), std::string::npos) << e.Message();
        }
    }
}

// A failure of a component's loaded step is not about a line of the text: it keeps its own words.
TEST_F(Description, ALoadedStepFailureKeepsItsOwnText) {
    // Catches the base class Exception and compares the whole message, so a "Line N: " prefix
    // added on the way out would fail the test.
    TTestModule module(nullptr);
    try {
        ReadComponent(&module, "object M: TTestModule\n  object D: TLockedData\n  end\nend");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "database is locked");
    }
}

// The failing text breaks on an unresolved reference, which is found after control A has been
// created. The live count therefore returns to its start only if the half-made module is destroyed
// together with A.
TEST_F(Description, CreateModuleLeavesNothingBehindOnFailure) {
    const std::string good = "object P: TTestModule\n  object A: TTestControl\n  end\nend\n";
    int before = TTestControl::live;
    for (int i = 0; i < 2; ++i) {  // the second time from the kept parse
        // With a null owner the caller has to delete the module, and that takes its components
        // along.
        TTestModule* page = CreateModule<TTestModule>(nullptr, good);
        EXPECT_EQ(page->ComponentCount(), 1);
        EXPECT_EQ(page->Name(), "P");
        delete page;
    }
    EXPECT_THROW(CreateModule<TTestModule>(nullptr,
                                           "object P: TTestModule\n  object A: TTestControl\n"
                                           "    Peer = Missing\n  end\nend\n"),
                 EDescriptionError);
    EXPECT_EQ(TTestControl::live, before);
}

// Nesting in the text sets the menu structure, not the ownership: OpenItem lies two levels deep in
// MainMenu1 but is owned by the module, which is why FindComponent reaches nested items.
TEST_F(Description, MenuItemsNestInsideTheirMenu) {
    const char text[] =
        "object M: TTestModule\n"
        "  object MainMenu1: TMainMenu\n"
        "    object FileMenu: TMenuItem\n"
        "      Caption = 'File'\n"
        "      object OpenItem: TMenuItem\n"
        "        Caption = 'Open'\n"
        "        Hint = 'open.gif'\n"
        "        OnClick = ButtonClick\n"
        "      end\n"
        "    end\n"
        "    object HelpMenu: TMenuItem\n"
        "      Caption = 'Help'\n"
        "    end\n"
        "  end\n"
        "end\n";
    TTestModule module(nullptr);
    ReadComponent(&module, text);
    auto* menu = dynamic_cast<TMainMenu*>(module.FindComponent("MainMenu1"));
    ASSERT_TRUE(menu);
    // Items() is the menu's own root item. It does not appear in the text; the two top-level
    // objects are its children.
    ASSERT_EQ(menu->Items()->Count(), 2);
    TMenuItem* file = menu->Items()->Items(0);
    EXPECT_EQ(file->Caption(), "File");
    ASSERT_EQ(file->Count(), 1);
    TMenuItem* open = file->Items(0);
    EXPECT_EQ(open->Owner(), &module);
    EXPECT_EQ(open->Menu(), menu);
    // Goes through the item's own Click, so the logged name also shows that the item passes itself
    // as the sender.
    open->Click();
    EXPECT_EQ(gLog.back(), "click OpenItem");
    EXPECT_EQ(WriteComponent(module), text);

    // The lists were made tight after the read; they still grow when items come later.
    auto* exit = new TMenuItem(&module);
    exit->SetName("ExitItem");
    file->Add(exit);
    // Inserting at the front moves FileMenu from index 0 to 1, which the check on Items(1) relies
    // on. The item is left without a name on purpose of no later look-up.
    menu->Items()->Insert(0, new TMenuItem(&module));
    EXPECT_EQ(file->IndexOf(exit), 1);
    EXPECT_EQ(menu->Items()->Items(1), file);
    EXPECT_EQ(module.FindComponent("ExitItem"), exit);
    // The unnamed item was created after ExitItem and is the last component, so ExitItem is the
    // one before it.
    EXPECT_EQ(module.Components(module.ComponentCount() - 2), exit);
}

// A module made again from the kept form of its text, with no look-up by name, is the module a
// plain read makes: the same values, children and bound events, set in the same order, with every
// Loaded once and in the same place. Each text is new to the process, so its first make here is
// the read that the later ones reuse.
TEST_F(Description, ModulesMadeAgainFromAKeptTextEqualAPlainRead) {
    const std::string menu =
        "object M: TTestModule\n"
        "  object Top: TMainMenu\n"
        "    object FileMenu: TMenuItem\n"
        "      Caption = 'File'\n"
        "      object OpenItem: TMenuItem\n"
        "        OnClick = ButtonClick\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "  object After: TTestControl\n"
        "    Width = 4\n"
        "    Peer = Before\n"
        "    Width = 5\n"
        "  end\n"
        "  object Before: TTestControl\n"
        "    Caption = 'b'\n"
        "    OnClick = ButtonClick\n"
        "  end\n"
        "end\n";
    // The newline after the last end changes no value, but it makes this a different string from
    // kFullText.
    for (const std::string& text : {std::string(kFullText) + "\n", menu}) {
        gLog.clear();
        TTestModule plain(nullptr);
        ReadComponent(&plain, text);
        const std::vector<std::string> plainLog = gLog;
        const std::string written = WriteComponent(plain);
        // The first round parses the text and the next two reuse the result. Each round alters the
        // lines of its module at the end, so rounds two and three would notice if such a change
        // reached the kept form.
        for (int make = 0; make < 3; ++make) {
            gLog.clear();
            std::unique_ptr<TTestModule> module(CreateModule<TTestModule>(nullptr, text));
            EXPECT_EQ(gLog, plainLog) << make;
            EXPECT_EQ(WriteComponent(*module), written) << make;
            ASSERT_EQ(module->ComponentCount(), plain.ComponentCount());
            for (int i = 0; i < module->ComponentCount(); ++i) {
                const TComponent* c = module->Components(i);
                EXPECT_EQ(c->Name(), plain.Components(i)->Name());
                EXPECT_EQ(c->Owner(), module.get());
                EXPECT_FALSE(c->ComponentState().Contains(csLoading));
            }
            // Events call this module's handlers; references name this module's components.
            if (TTestControl* grid = Control(*module, "Grid")) {
                EXPECT_EQ(grid->Peer(), Control(*module, "Label"));
                grid->OnClick(grid);
                EXPECT_EQ(gLog.back(), "click Grid");
                // The module's lines are its own: the next module reads them as the text gives them.
                EXPECT_EQ(grid->Lines()[0], "first");
                // Comes after the checks on this module, so that the altered line can be seen only
                // by a following round, which expects "first" again.
                grid->Lines().Put(0, "changed by module " + std::to_string(make));
            } else {
                EXPECT_EQ(Control(*module, "After")->Peer(), Control(*module, "Before"));
                auto* open = dynamic_cast<TMenuItem*>(module->FindComponent("OpenItem"));
                ASSERT_TRUE(open);
                EXPECT_EQ(open->Parent(), module->FindComponent("FileMenu"));
                open->Click();
                EXPECT_EQ(gLog.back(), "click OpenItem");
            }
        }
    }
}

// Faults are those of a plain read, at the same line and the same moment, whether the text was
// never made before, made only with faults, or made well before and failing now on a setter's
// refusal or on being read into a module of another class.
TEST_F(Description, KeptTextsFailAsAPlainReadFails) {
    // Runs one read and turns its outcome into a pair that can be compared: line and message of a
    // description fault, or 0 and "no error". Other exception types pass through and fail the
    // test.
    const auto fault = [](auto read) -> std::pair<int, std::string> {
        try {
            read();
        } catch (const EDescriptionError& e) {
            return {e.Line(), e.Message()};
        }
        return {0, "no error"};
    };
    const std::string bad =
        "object M: TTestModule\n  object X: TTestControl\n    Width = 1\n    Align = taMiddle\n"
        "  end\nend\n";
    // The second round meets a text that has so far produced only a fault, and it must fail in the
    // same way.
    for (int make = 0; make < 2; ++make) {
        TTestModule module(nullptr);
        EXPECT_EQ(fault([&] { ReadModuleDescription(&module, bad); }).first, 4) << make;
        EXPECT_EQ(Control(module, "X")->Width(), 1);
    }

    const std::string text =
        "object M: TTestModule\n"
        "  object A: TTestControl\n    Width = 1\n  end\n"
        "  object B: TTestControl\n    Caption = 'b'\n    Width = 2\n  end\n"
        "  object C: TTestControl\n  end\n"
        "end\n";
    delete CreateModule<TTestModule>(nullptr, text);
    delete CreateModule<TTestModule>(nullptr, text);  // made from the kept form
    TTestControl::refusedWidth = 2;
    gLog.clear();
    TTestModule plain(nullptr);
    const auto plainFault = fault([&] { ReadComponent(&plain, text); });
    const std::vector<std::string> plainLog = gLog;
    gLog.clear();
    TTestModule kept(nullptr);
    const auto keptFault = fault([&] { ReadModuleDescription(&kept, text); });
    // Put back before the checks, because the value is static and would reach the tests that
    // follow.
    TTestControl::refusedWidth = -1000;
    EXPECT_EQ(plainFault.first, 7);
    EXPECT_EQ(keptFault, plainFault);
    EXPECT_EQ(gLog, plainLog);            // no Loaded ran
    EXPECT_EQ(kept.ComponentCount(), 2);  // A and B were made, C not
    for (int i = 0; i < kept.ComponentCount(); ++i)
        EXPECT_FALSE(kept.Components(i)->ComponentState().Contains(csLoading));

    TOtherModule other(nullptr);
    EXPECT_EQ(fault([&] { ReadModuleDescription(&other, text); }).first, 1);
    EXPECT_EQ(other.ComponentCount(), 0);
}

// Property look-ups by name: any letter case, the class's own before its parent's, nothing for a
// name no class of the chain has, and properties added after a first look-up are found too.
class TLateClass : public TComponent {
    using TComponent::TComponent;
};

class TRetaggedControl : public TTestControl {
  public:
    using TTestControl::TTestControl;
};

// Declares a Tag of its own beside the one inherited from TComponent. The getter gives a constant
// 1 so that the test can tell which of the two a look-up found; the setter ignores its argument.
[[maybe_unused]] const auto kRetaggedRegistration =
    TClassRegistrar<TRetaggedControl, TTestControl>("TRetaggedControl")
        .Integer(
            "Tag", [](const TRetaggedControl&) { return 1; }, [](TRetaggedControl&, int) {}, 1);

TEST(ClassRegistry, FindsPropertiesByNameInAnyCase) {
    const TClassInfo* info = FindClassInfo(typeid(TRetaggedControl));
    ASSERT_TRUE(info);
    const TClassInfo* component = FindClassInfo(typeid(TComponent));
    struct Case {
        const char* name;
        const TPropInfo* expected;
    };
    // Taken from the parent class on purpose of comparing pointers: a look-up through the derived
    // class must give this same object and not an equal copy.
    const TPropInfo* width = FindClassInfo(typeid(TTestControl))->FindProperty("Width");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->Name(), "Width");
    // "Widt" makes sure that a prefix is no match, and ParentAndOrder that an extra value is not a
    // property. The name with non-ASCII bytes is split into two literals because the d of "dth" is
    // a hexadecimal digit and would otherwise be taken into the escape before it.
    for (const Case& c :
         {Case{"width", width}, Case{"WIDTH", width}, Case{"wIdTh", width}, Case{"Widt", nullptr},
          Case{"W\xC3\xAF"
               "dth",
               nullptr},
          Case{"", nullptr}, Case{"ParentAndOrder", nullptr}})
        EXPECT_EQ(info->FindProperty(c.name), c.expected) << c.name;
    const TPropInfo* tag = info->FindProperty("TAG");
    ASSERT_TRUE(tag);
    EXPECT_NE(tag, component->FindProperty("Tag"));  // its own Tag hides TComponent's
    EXPECT_EQ(tag->Get(TRetaggedControl(nullptr)).Integer, 1);

    // Registered inside the test and not at namespace scope, so that a look-up can take place
    // before the property is added.
    TClassInfo& late =
        RegisterClassInfo("TLateClass", typeid(TLateClass), std::type_index(typeid(TComponent)), {});
    // This miss has to come before AddProperty: it gives the class the chance to remember a result
    // that the later look-up must not be bound by.
    EXPECT_EQ(late.FindProperty("Later"), nullptr);
    EXPECT_NE(late.FindProperty("tag"), nullptr);
    // Only the name matters to this test, so the accessors are left empty; the property is looked
    // up but not read or set.
    late.AddProperty(TPropInfo("Later", pkInteger, std::nullopt, {}, {}, std::nullopt));
    ASSERT_NE(late.FindProperty("later"), nullptr);
    EXPECT_EQ(late.FindProperty("later")->Name(), "Later");
}

}  // namespace
