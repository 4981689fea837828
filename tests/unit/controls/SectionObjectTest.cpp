// Script hooks, the shared attribute writers, font styles, hints and loading from a description.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <variant>

#include "framework/controls/VIRN_Button.h"
#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Image.h"
#include "framework/controls/VIRN_Label.h"
#include "platform/vcl/Description.h"
#include "tests/unit/controls/ControlsFixture.h"

namespace {

// Covers what controls have in common: script hooks and the attributes made from them, shared
// texts, styles computed from the font, hints, and reading and writing descriptions. A hook holds
// a script and its parameters; HookCall() turns these into a call, and HookAttribute() adds the
// server post, the extra script and the quoting. Several values are shared between controls or
// filled in on first use, so many tests change one object and then look at another that must stay
// as it was. Others check which setter recomputes or clears what another had set, which makes the
// order of the calls part of the test.
TEST(HookCall, BuildsTheCallFromScriptAndParams) {
    // Parameters are added to a bare name alone: "doIt" with 1 and 'a' gives doIt(1,'a'). A script
    // that already has parentheses is taken as it is, less its final semicolon, so the "9" given
    // with "doIt();" is not used.
    struct Case {
        std::string script;
        std::vector<std::string> params;
        std::string call;
    } cases[] = {
        {"doIt", {"1", "'a'"}, "doIt(1,'a')"}, {"doIt", {}, "doIt()"},         {"doIt();", {"9"}, "doIt()"},
        {"doIt(3)", {"9"}, "doIt(3)"},         {"  spaced  ", {}, "spaced()"}, {"", {}, ""},
    };
    for (const Case& c : cases) {
        TVIRN_JS_Function hook(jsOnClick);
        // Added before the script is set, which is allowed since a script with text leaves the
        // parameters alone.
        for (const auto& p : c.params) hook.Params().Add(p);
        hook.SetScript(c.script);
        EXPECT_EQ(HookCall(hook), c.call) << c.script;
    }
}

TEST(HookCall, BlankScriptClearsParams) {
    TVIRN_JS_Function hook(jsOnClick);
    // Given first, so that the blank script has something to clear.
    hook.Params().Add("1");
    hook.SetScript("   ");
    EXPECT_EQ(hook.Script(), "");
    EXPECT_EQ(hook.Params().Count(), 0);
}

TEST(HookCall, ACopiedHookKeepsScriptAndParamsOfItsOwn) {
    TVIRN_JS_Function hook(jsOnKeyUp);
    hook.SetScript("f");
    hook.Params().Add("1");
    // The copy takes the parameter list by value: adding "2" to it must not show in the first
    // hook.
    TVIRN_JS_Function copy(hook);
    copy.Params().Add("2");
    EXPECT_EQ(HookCall(hook), "f(1)");
    EXPECT_EQ(HookCall(copy), "f(1,2)");
    EXPECT_EQ(copy.FunctionType(), jsOnKeyUp);
}

// Equal script texts are held once; each hook still reads and changes its own.
TEST(HookCall, HooksWithEqualScriptsChangeAlone) {
    const std::string script = "return ValidateTheFieldBeforeItIsPosted(this)";
    TVIRN_JS_Function a(jsOnChange), b(jsOnBlur);
    a.SetScript(script);
    // Blanks around the script are cut off before it is held, so both hooks end up with the same
    // text.
    b.SetScript("  " + script + "  ");
    EXPECT_EQ(a.Script(), script);
    EXPECT_EQ(b.Script(), script);
    // A reference to the text itself, not a copy: it must still read the same after b lets go of
    // the shared script.
    const std::string& held = a.Script();
    b.SetScript("other()");
    EXPECT_EQ(held, script);
    EXPECT_EQ(b.Script(), "other()");
    a.SetScript("");
    EXPECT_EQ(a.Script(), "");
    EXPECT_EQ(b.Script(), "other()");
    // Assign() takes over the text b has now; the change of b that follows does not reach a.
    a.Assign(b);
    b.SetScript("third()");
    EXPECT_EQ(a.Script(), "other()");
    EXPECT_EQ(HookCall(b), "third()");
}

// Controls set their hooks again on every rendering: the text a hook holds already leaves its
// parameters, while an empty script clears them even on a hook that had none.
TEST(HookCall, SettingTheScriptAgainKeepsParamsAndAnEmptyScriptStillClearsThem) {
    TVIRN_JS_Function hook(jsOnClick);
    hook.SetScript("f");
    hook.Params().Add("1");
    // " f " equals the held text once trimmed, so neither round counts as a new script and the
    // parameter stays.
    for (const char* again : {"f", " f "}) {
        hook.SetScript(again);
        EXPECT_EQ(HookCall(hook), "f(1)") << again;
    }
    // The hook is empty from the start, so the empty script changes no text. It must clear the
    // parameters nevertheless and may not be skipped as already set.
    TVIRN_JS_Function bare(jsOnClick);
    bare.Params().Add("1");
    bare.SetScript("");
    EXPECT_EQ(bare.Params().Count(), 0);
}

TEST_F(ControlsTest, HookAttributePlacementsQuotingAndServerPosts) {
    // The post names the form after the body, "Page", and passes the event number 2 given to
    // HookAttribute().
    const std::string post = "HandleEvent(2,document.forms[\"Page\"],this,'');";
    // Placement says where the script stands relative to the server post or extra code: jsfFirst
    // before it, jsfLast after it. A value with a blank is put in double quotes and its own double
    // quotes become &quot;, but one that starts with a single quote is left bare. On submit the
    // extra code gets a "return" in front, so that its result can stop the form.
    struct Case {
        const char* label;
        std::string script;
        TVIRN_JS_Function_Placement placement;
        TVIRN_JS_Function_Type type;
        std::string extra;
        bool server;
        std::string expected;
    } cases[] = {
        {"last: post first", "doIt", jsfLast, jsOnClick, "", true, " OnClick=" + post + "doIt();"},
        {"first: script first", "doIt", jsfFirst, jsOnClick, "", true, " OnClick=doIt();" + post},
        {"no script, post only", "", jsfLast, jsOnClick, "", true, " OnClick=" + post},
        {"nothing", "", jsfLast, jsOnClick, "", false, ""},
        {"space quotes", "alert('a b')", jsfLast, jsOnClick, "", false, " OnClick=\"alert('a b');\""},
        {"leading quote unquoted", "'x y';", jsfLast, jsOnClick, "", false, " OnClick='x y';"},
        {"space and double quote", "alert(\"a b\")", jsfLast, jsOnClick, "", false,
         " OnClick=\"alert(&quot;a b&quot;);\""},
        {"submit extra first", "check", jsfFirst, jsOnSubmit, "Timing(this);", false,
         " OnSubmit=\"check();return Timing(this);\""},
        {"submit extra, no script", "", jsfFirst, jsOnSubmit, "Timing(this);", false,
         " OnSubmit=\"return Timing(this);\""},
        {"extra last", "check", jsfLast, jsOnLoad, "Load(f);", false, " OnLoad=Load(f);check();"},
    };
    for (const Case& c : cases) {
        TVIRN_JS_Function hook(c.type);
        hook.SetScript(c.script);
        hook.SetPlacement(c.placement);
        EXPECT_EQ(HookAttribute(hook, 2, body, c.extra, c.server), c.expected) << c.label;
    }
}

TEST(HookAttribute, WithoutAFormNoPostIsWritten) {
    // A server event needs a form to post. With no body and no script nothing remains to write, so
    // the attribute is left out altogether.
    TVIRN_JS_Function hook(jsOnClick);
    EXPECT_EQ(HookAttribute(hook, 2, nullptr, "", true), "");
}

TEST_F(ControlsTest, EventAttributesFollowTheTableOrderAndServerEvents) {
    auto* edit = Add<TVIRN_Edit>("E");
    // Takes the focus colour out of play, so that the control starts with no event attributes.
    edit->SetFocusColor(clNone);
    EXPECT_EQ(edit->EventAttributes(), "");
    // Written as key-up, double click, change, while the output runs change, double click, key-up:
    // the order comes from the table and not from the calls.
    edit->JS_OnUserKeyUp().SetScript("up");
    edit->JS_OnUserDblClick().SetScript("dbl");
    edit->JS_OnUserChange().SetScript("chg");
    // A server handler puts a post in front of the script for its own event; the other two hooks
    // stay without one.
    edit->OnUserChange = [](TObject*) {};
    EXPECT_EQ(
        edit->EventAttributes(),
        " OnChange=HandleEvent(1,document.forms[\"Page\"],this,'');chg(); OnDblClick=dbl(); OnKeyUp=up();");
    // The client form of the attributes has the same scripts in the same order but leaves out the
    // server post.
    EXPECT_EQ(edit->ClientEventAttributes(), " OnChange=chg(); OnDblClick=dbl(); OnKeyUp=up();");
    // Another control's hooks that were never written read empty, of their own kind.
    const auto* other = Add<TVIRN_Edit>("F");
    // The pointer is const, so the reading accessor is called. It must give an empty hook of the
    // right kind, not the one written on "E".
    EXPECT_EQ(other->JS_OnUserDblClick().Script(), "");
    EXPECT_EQ(other->JS_OnUserDblClick().FunctionType(), jsOnDblClick);
    EXPECT_EQ(other->JS_OnUserKeyUp().FunctionType(), jsOnKeyUp);
    EXPECT_EQ(other->ClientEventAttributes(), "");
}

// Each accessor pair reaches the hook of its own kind, and the attributes keep their order however
// the hooks were written.
TEST_F(ControlsTest, EveryHookAccessorReachesItsOwnKind) {
    using TEditHook = TVIRN_JS_Function& (TVIRN_BaseEventSectionObject::*)();
    using TReadHook = const TVIRN_JS_Function& (TVIRN_BaseEventSectionObject::*)() const;
    using T = TVIRN_BaseEventSectionObject;
    // The two member pointer types pick the writing and the reading overload of the same accessor
    // name, so a pair crossed over in the class shows up here.
    struct Case {
        TEditHook edit;
        TReadHook read;
        TVIRN_JS_Function_Type kind;
        const char* script;
    } cases[] = {
        {&T::JS_OnUserKeyUp, &T::JS_OnUserKeyUp, jsOnKeyUp, "ku"},
        {&T::JS_OnUserKeyDown, &T::JS_OnUserKeyDown, jsOnKeyDown, "kd"},
        {&T::JS_OnUserKeyPress, &T::JS_OnUserKeyPress, jsOnKeyPress, "kp"},
        {&T::JS_OnUserMouseUp, &T::JS_OnUserMouseUp, jsOnMouseUp, "mu"},
        {&T::JS_OnUserMouseDown, &T::JS_OnUserMouseDown, jsOnMouseDown, "md"},
        {&T::JS_OnUserMouseOut, &T::JS_OnUserMouseOut, jsOnMouseOut, "mo"},
        {&T::JS_OnUserMouseOver, &T::JS_OnUserMouseOver, jsOnMouseOver, "mv"},
        {&T::JS_OnUserMouseMove, &T::JS_OnUserMouseMove, jsOnMouseMove, "mm"},
        {&T::JS_OnUserDblClick, &T::JS_OnUserDblClick, jsOnDblClick, "dc"},
        {&T::JS_OnUserClick, &T::JS_OnUserClick, jsOnClick, "cl"},
        {&T::JS_OnUserLostFocus, &T::JS_OnUserLostFocus, jsOnBlur, "lf"},
        {&T::JS_OnUserGotFocus, &T::JS_OnUserGotFocus, jsOnFocus, "gf"},
        {&T::JS_OnUserChange, &T::JS_OnUserChange, jsOnChange, "ch"},
    };
    auto* edit = Add<TVIRN_Edit>("E");
    // Reads through a const reference, as the reading accessors must work without adding a hook to
    // the control.
    const T& reader = *edit;
    for (const Case& c : cases) {
        // Checked before the hook is written: an untouched hook already reports its own kind.
        EXPECT_EQ((reader.*c.read)().FunctionType(), c.kind) << c.script;
        (edit->*c.edit)().SetScript(c.script);
        (edit->*c.edit)().Params().Add("1");  // the same hook again, not a second one
    }
    // A second pass, made once the hooks are all written, to catch a later hook that replaced or
    // disturbed an earlier one.
    for (const Case& c : cases) {
        // Compares addresses: after writing, both accessors must lead to the same hook. The single
        // "(1)" below shows that the second call in the first pass did not add another.
        EXPECT_EQ(&(reader.*c.read)(), &(edit->*c.edit)()) << c.script;
        EXPECT_EQ(HookCall((reader.*c.read)()), std::string(c.script) + "(1)");
        EXPECT_EQ((reader.*c.read)().FunctionType(), c.kind) << c.script;
    }
    // The table above starts with the key events, yet the output starts with change and ends with
    // key-up, so the order in which hooks were written has no influence.
    EXPECT_EQ(
        edit->ClientEventAttributes(),
        " OnChange=ch(1); OnClick=cl(1); OnFocus=gf(1); OnBlur=lf(1); OnDblClick=dc(1); OnMouseOver=mv(1);"
        " OnMouseDown=md(1); OnMouseUp=mu(1); OnMouseMove=mm(1); OnMouseOut=mo(1); OnKeyPress=kp(1);"
        " OnKeyDown=kd(1); OnKeyUp=ku(1);");
}

TEST_F(ControlsTest, CommonAndStyleAttributes) {
    auto* b = Add<TVIRN_Button>("B");
    // Nothing is written for properties that were not set.
    EXPECT_EQ(b->CommonAttributes(), "");
    b->SetTabIndex(3);
    b->SetDisabled(true);
    // An access key is a single character, so just the "x" of "xy" is written.
    b->SetAccessKey("xy");
    EXPECT_EQ(b->CommonAttributes(), " TABINDEX=3 DISABLED ACCESSKEY=\"x\"");
    std::string s;
    b->SetStyle("a: b");
    b->SetStyleID("id1");
    b->SetStyleClass("c");
    b->StyleAttributes(s);
    EXPECT_EQ(s, " STYLE=\"a: b\" ID=\"id1\" CLASS=\"c\"");
}

// The shared attributes often carry texts a handler took from a database (a title, a class): none
// of them can leave its quotes, on any control.
TEST_F(ControlsTest, SharedAttributesStayInsideTheirQuotes) {
    // Would close the attribute's quotes and add a click handler and a tag if it were written as
    // it is.
    const std::string hostile = "x\" OnClick=\"alert(1)\" <b>";
    const std::string escaped = "x&quot; OnClick=&quot;alert(1)&quot; &lt;b&gt;";
    auto* b = Add<TVIRN_Button>("B");
    auto* m = Add<TVIRN_Memo>("M");
    auto* i = Add<TVIRN_Image>("I");
    // Goes through the common base class, so the same texts are set on three kinds of control
    // whose tags are written differently.
    for (TVIRN_SectionObject* c : std::initializer_list<TVIRN_SectionObject*>{b, m, i}) {
        c->SetTitle(hostile);
        c->SetStyleClass(hostile);
        // A lone quote is the shortest text that could end its own attribute.
        c->SetAccessKey("\"");
        const std::string html = Html(c);
        if (c != i) {  // an image input has no title
            EXPECT_NE(html.find(" TITLE=\"" + escaped + "\""), std::string::npos) << html;
        }
        EXPECT_NE(html.find(" CLASS=\"" + escaped + "\""), std::string::npos) << html;
        // Beyond finding the escaped form, makes sure that the raw one was not written somewhere
        // else in the tag.
        EXPECT_EQ(html.find("\" OnClick=\"alert"), std::string::npos) << html;
    }
    EXPECT_NE(Html(b).find(" ACCESSKEY=\"&quot;\""), std::string::npos);
}

// Controls given the same Style text share it; a change of one control's Style or font leaves the
// others as they were.
TEST_F(ControlsTest, EqualStylesAreSharedYetEachControlChangesAlone) {
    auto* a = Add<TVIRN_Button>("A");
    auto* b = Add<TVIRN_Button>("B");
    a->SetStyle("color: red");
    // Put together as a new string, so the equal address below comes from sharing by content and
    // not from passing the same object twice.
    b->SetStyle(std::string("color: ") + "red");
    // Compares addresses, as equal texts alone would not show the sharing.
    EXPECT_EQ(&a->Style(), &b->Style());
    b->SetStyle("color: blue");
    EXPECT_EQ(a->Style(), "color: red");
    EXPECT_EQ(b->Style(), "color: blue");
    // A font change computes the whole style anew, so "color: blue" is replaced and not added to,
    // while the other button keeps its own text.
    b->Font().SetSize(20);
    EXPECT_EQ(a->Style(), "color: red");
    EXPECT_EQ(b->Style(), "font-size: 20pt; font-family: MS Sans Serif; color: #000000");
    a->SetStyle("");
    EXPECT_EQ(a->Style(), "");
    std::string s;
    // An empty style must leave no STYLE attribute behind, not even an empty one.
    a->StyleAttributes(s);
    EXPECT_EQ(s, "");
}

TEST(FontStyleText, CombinesSizeFamilyColourAndDecorations) {
    // The size 61 x 28 is passed for each case, but it appears in the text only where ctrlWH is
    // set. The order of the parts is fixed: underline comes before line-through even when
    // strike-out is listed first, and the weight comes last.
    struct Case {
        TFontStyles style;
        bool ctrlWH;
        std::string expected;
    } cases[] = {
        {{}, false, "font-size: 12pt; font-family: MS Sans Serif; color: #000000"},
        {{}, true, "width: 61; height: 28; font-size: 12pt; font-family: MS Sans Serif; color: #000000"},
        {{fsUnderline},
         false,
         "font-size: 12pt; font-family: MS Sans Serif; color: #000000; text-decoration: underline"},
        {{fsStrikeOut},
         false,
         "font-size: 12pt; font-family: MS Sans Serif; color: #000000; text-decoration: line-through"},
        {{fsStrikeOut, fsUnderline, fsBold},
         false,
         "font-size: 12pt; font-family: MS Sans Serif; color: #000000; text-decoration: underline "
         "line-through; "
         "font-weight: bold"},
        {{fsItalic},
         false,
         "font-size: 12pt; font-family: MS Sans Serif; color: #000000; font-style: italic"},
    };
    for (const Case& c : cases) {
        // The family is not set, so the expected texts carry the font's default name.
        TFont font;
        font.SetSize(12);
        font.SetColor(clBlack);
        font.SetStyle(c.style);
        EXPECT_EQ(FontStyleText(font, c.ctrlWH, 61, 28), c.expected);
    }
    // A family named with "underline" counts as underlined when the strike-out is added.
    TFont named;
    named.SetName("underline serif");
    named.SetSize(9);
    named.SetStyle({fsStrikeOut});
    EXPECT_EQ(FontStyleText(named, false, 0, 0),
              "font-size: 9pt; font-family: underline serif; color: #000000; line-through");
}

TEST_F(ControlsTest, StyleFollowsFontSizeAndCtrlWHOnlyWhereCtrlWHIsPublished) {
    auto* b = Add<TVIRN_Button>("B");
    // Changing the font is enough to fill the style; no call to SetStyle() is needed.
    b->Font().SetSize(12);
    EXPECT_EQ(b->Style(), "font-size: 12pt; font-family: MS Sans Serif; color: #000000");
    b->SetCtrlWH(true);
    // The new width must reach the style although it is set after CtrlWH.
    b->SetWidth(61);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the style begins with the size.
    EXPECT_EQ(b->Style().rfind("width: 61; height: 28; ", 0), 0u) << b->Style();

    auto* l = Add<TVIRN_Label>("L");
    l->SetCtrlWH(true);  // labels do not publish CtrlWH
    l->Font().SetSize(9);
    EXPECT_EQ(l->Style(), "font-size: 9pt; font-family: MS Sans Serif; color: #000000");
}

TEST_F(ControlsTest, AFontHandlerSeesTheControlRestyledAndACopyOfTheFontIsNoLongerTheControls) {
    auto* b = Add<TVIRN_Button>("B");
    std::string styleSeen;
    // The handler reads the control's style while the change is being reported, so the restyling
    // must be finished before the handler is called.
    b->Font().OnChange = [&](TObject*) { styleSeen = b->Style(); };
    b->Font().SetSize(14);
    EXPECT_EQ(styleSeen, "font-size: 14pt; font-family: MS Sans Serif; color: #000000");

    // A copied font takes the handler along but not its tie to the button: renaming the copy calls
    // the handler, yet the button keeps its family.
    TFont copy(b->Font());
    // Emptied so that the text found below proves the handler ran again.
    styleSeen.clear();
    copy.SetName("Arial");
    EXPECT_EQ(b->Style(), "font-size: 14pt; font-family: MS Sans Serif; color: #000000");
    EXPECT_EQ(styleSeen,
              "font-size: 14pt; font-family: MS Sans Serif; color: #000000");  // the copied handler
    b->Font() = copy;  // assigning into the control's font restyles it
    EXPECT_EQ(b->Style(), "font-size: 14pt; font-family: Arial; color: #000000");
}

TEST_F(ControlsTest, HintSwitchesTheMarker) {
    auto* b = Add<TVIRN_Button>("B");
    b->SetHint("help");
    // Giving a hint chooses the question mark without a call to SetShowHint().
    EXPECT_EQ(b->ShowHint(), shQuestion);
    b->SetShowHint(shExclamation);
    // An empty hint switches the marker off, even one that was chosen explicitly.
    b->SetHint("");
    EXPECT_EQ(b->ShowHint(), shNone);
}

TEST_F(ControlsTest, HintTakesOverTheMouseHooksAndRegistersTheHint) {
    auto* b = Add<TVIRN_Button>("B");
    // A script of the author's, there to show that the hint's own call takes its place.
    b->JS_OnUserMouseOver().SetScript("mine");
    b->SetHint("go on");
    b->SetShowHint(shExclamation);
    const std::string html = Html(b);
    EXPECT_NE(html.find(" OnMouseOver=myHint.show(\"B\");"), std::string::npos) << html;
    EXPECT_NE(html.find(" OnMouseOut=myHint.hide();"), std::string::npos) << html;
    // Rendering also records the hint under the button's name, which is the key that the
    // mouse-over call passes. The list holds just this entry because the fixture starts each test
    // with a fresh request state.
    EXPECT_EQ(TVIRN_JsCtrl::Current().HintItems, "\r  \"B\":wrap(\"go on\"),");

    // The hooks are set again on every rendering: a new name and an author's script are both
    // replaced by the hint's own.
    b->SetName("Renamed");
    b->JS_OnUserMouseOut().SetScript("other()");
    const std::string again = Html(b);
    EXPECT_NE(again.find(" OnMouseOver=myHint.show(\"Renamed\");"), std::string::npos) << again;
    EXPECT_NE(again.find(" OnMouseOut=myHint.hide();"), std::string::npos) << again;
}

TEST(SectionObjectLoading, StoredHintLoadsAsQuestionAndStyleEndsComputedFromTheFont) {
    TComponent module(nullptr);
    // The description gives a hint but no marker, and a style that does not fit its font. The hint
    // must lead to the question mark, and the style must give way to the one computed from the
    // font.
    ReadComponent(&module,
                  "object M: TComponent\n"
                  "  object B: TVIRN_Button\n"
                  "    Caption = 'Go'\n"
                  "    Hint = 'move on'\n"
                  "    Style = 'font-size: 8 pt; stale'\n"
                  "    Font.Size = 12\n"
                  "    JS_OnUserClick.Script = 'doIt'\n"
                  "    JS_OnUserClick.Placement = jsfFirst\n"
                  "    AjaxEventData.SendObjNames = ('A', 'B')\n"
                  "  end\n"
                  "  object L: TVIRN_Label\n"
                  "    Style = 'kept only until loading ends'\n"
                  "  end\n"
                  "end\n");
    auto* b = dynamic_cast<TVIRN_Button*>(module.FindComponent("B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ShowHint(), shQuestion);
    // Size 12 comes from the stored font, not the 8 in the stored style.
    EXPECT_EQ(b->Style(), "font-size: 12pt; font-family: MS Sans Serif; color: #000000");
    EXPECT_EQ(b->JS_OnUserClick().Script(), "doIt");
    EXPECT_EQ(b->JS_OnUserClick().Placement(), jsfFirst);
    EXPECT_EQ(b->AjaxEventData().SendNames(), (std::vector<std::string>{"A", "B"}));
    auto* l = dynamic_cast<TVIRN_Label*>(module.FindComponent("L"));
    ASSERT_NE(l, nullptr);
    // The label stores no font, so the computed style uses the default size of 8.
    EXPECT_EQ(l->Style(), "font-size: 8pt; font-family: MS Sans Serif; color: #000000");

    // Written back, the module reads into the same values.
    TComponent copy(nullptr);
    // Reads into a second module, so values lost in writing cannot be hidden by those still held
    // in the first.
    ReadComponent(&copy, WriteComponent(module));
    auto* b2 = dynamic_cast<TVIRN_Button*>(copy.FindComponent("B"));
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->Hint(), "move on");
    EXPECT_EQ(b2->Caption(), "Go");
    EXPECT_EQ(b2->JS_OnUserClick().Placement(), jsfFirst);
    EXPECT_EQ(b2->Font().Size(), 12);
}

// The texts most controls leave empty are written back when set and left out when not, and a
// control that never had AJAX settings reads the defaults.
TEST(SectionObjectLoading, RarelySetTextsAndSettingsWriteBackAsTheyWereRead) {
    // B, E and L set texts that are rarely used; P sets none and serves as the counterpart, both
    // when reading defaults and when looking for lines that should be absent.
    const std::string text =
        "object M: TComponent\n"
        "  object B: TVIRN_Button\n"
        "    Caption = 'Go'\n"
        "    PathInfo = '/next'\n"
        "    ConfirmMsg = 'sure?'\n"
        "    TabIndex = 2\n"
        "    AccessKey = 'g'\n"
        "    Title = 'go on'\n"
        "    StyleID = 'go'\n"
        "    StyleClass = 'big'\n"
        "    JS_OnUserMouseUp.Script = 'up'\n"
        "    AjaxJavaScript = 'after()'\n"
        "    AjaxEventData.EventKind = ekChange\n"
        "    Hint = 'move on'\n"
        "  end\n"
        "  object E: TVIRN_Edit\n"
        "    Format = 'NNN'\n"
        "  end\n"
        "  object L: TVIRN_Label\n"
        "    Face = 'Serif'\n"
        "    DownFileLink = 'a.zip'\n"
        "  end\n"
        "  object P: TVIRN_Button\n"
        "  end\n"
        "end\n";
    TComponent module(nullptr);
    ReadComponent(&module, text);
    auto* b = dynamic_cast<TVIRN_Button*>(module.FindComponent("B"));
    auto* e = dynamic_cast<TVIRN_Edit*>(module.FindComponent("E"));
    auto* l = dynamic_cast<TVIRN_Label*>(module.FindComponent("L"));
    // Const, so that the AJAX settings are looked at through the reading accessor: looking at the
    // defaults should not give the control settings of its own.
    const auto* plain = dynamic_cast<const TVIRN_Button*>(module.FindComponent("P"));
    ASSERT_TRUE(b && e && l && plain);
    EXPECT_EQ(b->PathInfo(), "/next");
    EXPECT_EQ(b->ConfirmMsg(), "sure?");
    // Joined into one text: "g", "go on", "go" and "big" give "ggo ongobig", so a single
    // comparison covers four properties.
    EXPECT_EQ(b->AccessKey() + b->Title() + b->StyleID() + b->StyleClass(), "ggo ongobig");
    EXPECT_EQ(b->AjaxJavaScript(), "after()");
    // Forces the reading accessor on a control that is not const.
    EXPECT_EQ(std::as_const(*b).AjaxEventData().EventKind(), ekChange);
    EXPECT_EQ(e->Format(), "NNN");
    EXPECT_EQ(l->Face() + l->DownFileLink(), "Serifa.zip");
    EXPECT_EQ(
        plain->PathInfo() + plain->ConfirmMsg() + plain->Title() + plain->Hint() + plain->AjaxJavaScript(),
        "");
    EXPECT_EQ(plain->AjaxEventData().EventKind(), ekClick);
    // The names are held either as one text or as a list. Without settings it must be the text
    // form, or std::get would throw.
    EXPECT_EQ(std::get<std::string>(plain->AjaxEventData().SendObjNames()), "");

    const std::string written = WriteComponent(module);
    for (const char* line :
         {"PathInfo = '/next'", "ConfirmMsg = 'sure?'", "AccessKey = 'g'", "Title = 'go on'",
          "StyleID = 'go'", "StyleClass = 'big'", "JS_OnUserMouseUp.Script = 'up'",
          "AjaxJavaScript = 'after()'", "AjaxEventData.EventKind = ekChange", "Format = 'NNN'",
          "Face = 'Serif'", "DownFileLink = 'a.zip'"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    const std::size_t p = written.find("object P: TVIRN_Button");
    ASSERT_NE(p, std::string::npos);
    // Cuts out P's own block, from its header to the first "end" after it, so that lines of the
    // other controls cannot be found by mistake.
    const std::string plainPart = written.substr(p, written.find("end", p) - p);
    // These are name beginnings: "JS_On" stands for the hooks of each kind, and "AjaxEventData"
    // for the settings below it.
    for (const char* name :
         {"PathInfo", "ConfirmMsg", "Title", "Hint", "AjaxJavaScript", "AjaxEventData", "JS_On"})
        EXPECT_EQ(plainPart.find(name), std::string::npos) << name;
    TComponent copy(nullptr);
    ReadComponent(&copy, written);
    // Comparing the two written texts also covers properties that are not named in the list above.
    EXPECT_EQ(WriteComponent(copy), written);
}

TEST(GridAttributes, WritersLeaveDefaultsOut) {
    // Zero stands for not set and is left out, whereas a negative number is written.
    EXPECT_EQ(IntAttribute(0, "width"), "");
    EXPECT_EQ(IntAttribute(-3, "width"), " width=\"-3\"");
    // The third argument is the default: a value equal to it writes nothing.
    EXPECT_EQ(TextAttribute("x", "class", "x"), "");
    EXPECT_EQ(TextAttribute("y", "class", "x"), " class=\"y\"");
    EXPECT_EQ(ColorAttribute(clNone, "bgcolor"), "");
    EXPECT_EQ(ColorAttribute(clRed, "bgcolor"), " bgcolor=\"#FF0000\"");
    // Left is the default and adds nothing to the joined text, so the first attribute found is the
    // one for right.
    EXPECT_EQ(AlignAttribute(taLeftJustify) + AlignAttribute(taRightJustify) + AlignAttribute(taCenter),
              " align=\"right\" align=\"center\"");
    // For vertical alignment the centre is the default and is the one left out.
    EXPECT_EQ(VAlignAttribute(vaCenter) + VAlignAttribute(vaTop) + VAlignAttribute(vaBaseLine) +
                  VAlignAttribute(vaBottom),
              " valign=\"top\" valign=\"baseline\" valign=\"bottom\"");
}

TEST_F(ControlsTest, ServerEventsReachTheirHandlers) {
    auto* b = Add<TVIRN_Button>("B");
    std::vector<std::string> log;
    EXPECT_FALSE(b->HasServerEvents());
    // One handler of one kind is enough for the control to count as having server events.
    b->OnUserGotFocus = [&](TObject* s) { log.push_back("focus " + dynamic_cast<TComponent*>(s)->Name()); };
    EXPECT_TRUE(b->HasServerEvents());
    // No click handler is set, so this must pass without effect and must not reach the focus
    // handler; the log then holds the second event alone.
    b->DoUserEvent(ueClick);
    b->DoUserEvent(ueGotFocus);
    EXPECT_EQ(log, std::vector<std::string>{"focus B"});
}

}  // namespace
