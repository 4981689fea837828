#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestPage.h"
#include "framework/core/VIRN_Assert.h"
#include "framework/pages/VIRN_HandledBody.h"
#include "platform/vcl/Menus.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// A page with one control of each kind the event scan and the dispatcher know.
class PostTest : public ::testing::Test {
  protected:
    PostTest() {
        page.Add<TTestButton>("Btn");
        page.Add<TTestButton>("Def")->isDefault = true;
        page.Add<TLoggedControl>("Edit");
        page.Add<TTestRadio>("Radio2", "G");
        page.Add<TTestTable>("Table");
        page.Add<TTestImage>("Image");
        page.Add<TTestTimer>("Timer");
        page.Add<TTestGrid>("Grid");
        page.Add<TTestMenu>("Menu");
        page.body->OnUserCallback = [this](TObject*, const std::string& data) {
            page.log.push_back("callback " + data);
        };
    }
    TLog Post(std::initializer_list<std::string> fields) {
        TTestRequest request(fields);
        page.body->HandleRequest(&request);
        return page.log;
    }

    TTestPage page;
};

struct EventCase {
    const char* what;
    std::initializer_list<std::string> fields;
    std::vector<std::string> expected;
};

TEST_F(PostTest, RunsTheEventsThePostReports) {
    const EventCase cases[] = {
        {"click entry then change entry, in entry order",
         {"Edit=x", "_VIRN_EVENTID=2:Btn:;1:Edit:", "Btn=OK", "Table="},
         {"Edit=x", "Btn=OK", "Btn click", "Edit change"}},
        {"an event entry wins over the posted button field",
         {"Btn=OK", "_VIRN_EVENTID=1:Edit:"},
         {"Btn=OK", "Edit change"}},
        {"the clicked submit button, and not the default one", {"Btn=OK"}, {"Btn=OK", "Btn click"}},
        {"no button, event or frame: the default button", {"Edit=x"}, {"Edit=x", "Def click"}},
        {"a frame field counts as handled", {"_VIRN_FRAME=Frames"}, {}},
        {"a user callback is not handled: the default button follows",
         {"_VIRN_EVENTID=90::a:b:c"},
         {"callback a:b:c", "Def click"}},
        {"one colon: empty trigger, the rest is data",
         {"_VIRN_EVENTID=90:only"},
         {"callback only", "Def click"}},
        {"a radio group entry names its button in the data",
         {"_VIRN_EVENTID=1:_VIRN_RADIO_G:Radio2"},
         {"Radio2 change"}},
        {"focus and blur", {"_VIRN_EVENTID=3:edit:;4:EDIT:"}, {"Edit focus", "Edit blur"}},
        {"an image click ends the processing",
         {"Image.x=10", "Image.y=20", "Btn=OK"},
         {"Btn=OK", "Image at 10,20"}},
        {"an image input that is no image: nothing at all", {"Edit.x=1", "Edit.y=2"}, {}},
        {"table cell link", {"Table=", "_VIRN_DATA=3:7"}, {"Table cell row 7 col 3"}},
        {"table cell link without colon", {"Table=", "_VIRN_DATA=37"}, {"Table cell row -1 col -1"}},
        {"table row button", {"_VIRN_SESSIONID=1:Page", "_VIRN_Table__ROW_4=Go"}, {"Table row 4"}},
        {"row button of an unknown table: scan goes on",
         {"_VIRN_Nope__ROW_4=Go", "Btn=OK"},
         {"Btn=OK", "Btn click"}},
        {"timer event, then the default button", {"_VIRN_EVENTID=11:Timer:"}, {"Timer timer", "Def click"}},
        {"grid title sorts, then reports",
         {"_VIRN_EVENTID=12:grid:2"},
         {"Grid sort 2", "Grid title 2", "Def click"}},
        {"grid cell key after the first comma",
         {"_VIRN_EVENTID=13:Grid:1,K,9:x"},
         {"Grid cell 1 key K,9:x", "Def click"}},
        {"a trigger of the wrong kind is ignored", {"_VIRN_EVENTID=11:Grid:"}, {"Def click"}},
        {"an unknown script event is ignored", {"_VIRN_EVENTID=57:Timer:"}, {"Def click"}},
    };
    for (const EventCase& c : cases) {
        page.log.clear();
        EXPECT_THAT(Post(c.fields), ElementsAreArray(c.expected)) << c.what;
    }
}

TEST_F(PostTest, MenuEventsClickTheNamedItemOfThePageModule) {
    auto* item = new TMenuItem(page.module.get());
    item->SetName("N5");
    item->OnClick = [this, item](TObject* sender) {
        page.log.push_back(sender == item ? "N5 click" : "other sender");
    };
    (new TMenuItem(page.module.get()))->SetName("N6");  // no handler
    EXPECT_THAT(Post({"_VIRN_EVENTID=14:Menu:n5"}), ElementsAre("N5 click", "Def click"));
    page.log.clear();
    EXPECT_THAT(Post({"_VIRN_EVENTID=14:Menu:N6;14:Menu:Missing;14:Timer:N5;14:Menu:Edit"}),
                ElementsAre("Def click"));
}

TEST_F(PostTest, FailuresEndTheHandlingWithTheirMessages) {
    struct {
        std::initializer_list<std::string> fields;
        std::string message;
    } cases[] = {
        {{"_VIRN_EVENTID=2:Nobody:"}, "Event 2 - Component 'Nobody' not existing"},
        {{"_VIRN_EVENTID=1:_VIRN_RADIO_G:Nobody"}, "Event 1 - Component 'Nobody' not existing"},
        {{"_VIRN_EVENTID=13:Nobody:1"}, "Event 13 - Component 'Nobody' not existing"},
        {{"_VIRN_EVENTID=x2:Btn:"}, "'x2' is not a valid integer value"},
        {{"Image.x=left", "Image.y=2"}, "'left' is not a valid integer value"},
        {{"Unknown=1"}, "No property named: Unknown (VIRN_Objects, line "},
    };
    for (const auto& c : cases) {
        try {
            Post(c.fields);
            ADD_FAILURE() << c.message;
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.message));
        }
    }
    EXPECT_THROW(Post({"Unknown=1"}), EAssertionFailed);
    EXPECT_THROW(Post({"_VIRN_EVENTID=2:Nobody:"}), EVIRN_EventError);
}

TEST_F(PostTest, ValuesAppliedBeforeAFailureStay) {
    EXPECT_THROW(Post({"Edit=kept", "Unknown=1", "Btn=never"}), EAssertionFailed);
    EXPECT_THAT(page.log, ElementsAre("Edit=kept"));
}

TEST_F(PostTest, EmptyFieldLinesAreNoFields) {
    EXPECT_THAT(Post({"Edit=a", "", "Btn=OK", ""}), ElementsAre("Edit=a", "Btn=OK", "Btn click"));
}

TEST_F(PostTest, PostedValuesAreUnescapedAndFrameworkFieldsSkipped) {
    EXPECT_THAT(
        Post({"_VIRN_SESSIONID=7:Page", "_VIRN_STAMP=1.5", "Edit=a&lt;b&#58;c&amp;", "Btn.x=3", "Btn.y=4"}),
        ElementsAre("Edit=a<b:c&"));
}

TEST_F(PostTest, ProcessParameterSeesEveryFieldFirst) {
    page.body->OnProcessParameter = [](TObject*, std::string& name, std::string& value, bool& processed) {
        if (name == "alias") name = "Edit", value = "renamed";
        if (name == "Unknown") processed = true;
    };
    EXPECT_THAT(Post({"Unknown=1", "alias=x"}), ElementsAre("Edit=renamed", "Def click"));
}

TEST_F(PostTest, ClientTimingsAreTakenFromThePost) {
    Post({"_VIRN_CLIENTLOADTIMESTAMP=1700000000123", "_VIRN_CLIENTSUBMITTIMESTAMP=1700000000000",
          "_VIRN_CLIENTPROCESSTIME=123"});
    EXPECT_DOUBLE_EQ(page.body->ClientLoadTimestamp(), 1700000000123.0);
    EXPECT_DOUBLE_EQ(page.body->ClientSubmitTimestamp(), 1700000000000.0);
    EXPECT_DOUBLE_EQ(page.body->ClientProcessTime(), 123.0);
}

TEST(PostPreparation, OnlyWhatIsPostedStaysOn) {
    TTestPage page;
    auto* panel = new TTestPanel(page.module.get(), "Panel", page.body);
    auto* on = page.Add<TTestRadio>("On", "G");
    auto* off = page.Add<TTestRadio>("Off", "G");
    auto* otherGroup = page.Add<TTestRadio>("Other", "H");
    auto* box = page.Add<TTestCheckBox>("Box");
    auto* disabledBox = page.Add<TTestCheckBox>("Disabled");
    disabledBox->disabled = true;
    auto* hiddenBox = page.Add<TTestCheckBox>("Hidden");
    hiddenBox->SetVisible(false);
    auto* postedBox = page.Add<TTestCheckBox>("Posted");
    page.Add<TTestCombo>("Combo");
    page.Add<TTestCombo>("HiddenCombo")->SetVisible(false);
    auto* nestedRadio = new TTestRadio(page.module.get(), "Nested", panel, page.log, "N");
    panel->SetVisible(false);

    TTestRequest request({"G=on", "Posted=Posted"});
    page.body->ApplyPostedValues(&request);
    EXPECT_TRUE(on->checked);
    EXPECT_FALSE(off->checked);
    EXPECT_FALSE(otherGroup->checked);
    EXPECT_FALSE(box->checked);
    EXPECT_TRUE(disabledBox->checked);
    EXPECT_TRUE(hiddenBox->checked);
    EXPECT_TRUE(postedBox->checked);
    EXPECT_TRUE(nestedRadio->checked);  // its parent is invisible
    EXPECT_THAT(page.log, ElementsAre("Combo saved"));
}

TEST(PostPreparation, ARadioValueOfAnotherGroupIsAnOrdinaryValue) {
    TTestPage page;
    page.Add<TTestRadio>("R1", "G");
    page.Add<TLoggedControl>("Edit");
    TTestRequest request({"Edit=R1"});
    page.body->ApplyPostedValues(&request);
    EXPECT_THAT(page.log, ElementsAre("Edit=R1"));
}

// The body's side of a post: which steps run, with the out-of-order check and the reload flag.
class FlowTest : public ::testing::Test {
  protected:
    FlowTest() {
        page.Add<TLoggedControl>("Edit");
        page.Add<TTestButton>("Btn");
        page.body->SetSubmitCount(4);
        page.body->OnSubmit = [this](TObject*, TVIRN_CustomRequest*) { page.log.push_back("submit"); };
        page.body->OnSubmitForm = [this](TObject*, TVIRN_CustomRequest*, bool& events) {
            page.log.push_back(events ? "form events" : "form no events");
        };
    }
    TLog Post(const std::string& count) {
        TTestRequest request({"Edit=x", "_VIRN_FORMSUBMITCOUNT=" + count, "_VIRN_EVENTID=2:Btn:"});
        page.body->HandleRequest(&request);
        return page.log;
    }
    TTestPage page;
};

TEST_F(FlowTest, OutOfOrderPostsKeepTheirValuesAndDropTheirEvents) {
    page.body->SetCheckOutOfOrder(true);
    struct {
        const char* count;
        bool outOfOrder;
    } cases[] = {{"3", true},  {" 3 ", true}, {"0", true},
                 {"4", false}, {"5", false},  {"3a", false},
                 {"", false},  {"-3", false}, {"99999999999999999999", false}};
    for (const auto& c : cases) {
        page.log.clear();
        const TLog log = Post(c.count);
        EXPECT_EQ(page.body->OutOfOrder(), c.outOfOrder) << c.count;
        if (c.outOfOrder)
            EXPECT_THAT(log, ElementsAre("submit", "Edit=x", "form no events")) << c.count;
        else
            EXPECT_THAT(log, ElementsAre("submit", "Edit=x", "form events", "Btn click")) << c.count;
    }
}

TEST_F(FlowTest, OutOfOrderHandlerDecidesAboutValuesAndEvents) {
    page.body->SetCheckOutOfOrder(true);
    struct {
        bool setProperties, processEvents;
        std::vector<std::string> expected;
    } cases[] = {
        {false, false, {"ooo", "submit", "Edit=x", "form no events"}},
        {true, false, {"ooo", "submit", "form no events"}},
        {false, true, {"ooo", "submit", "Edit=x", "form events", "Btn click"}},
        {true, true, {"ooo", "submit", "form events", "Btn click"}},
    };
    for (const auto& c : cases) {
        page.log.clear();
        page.body->OnOutOfOrder = [&](TObject*, TVIRN_CustomRequest*, bool& setProperties,
                                      bool& processEvents) {
            EXPECT_FALSE(setProperties);
            EXPECT_FALSE(processEvents);
            page.log.push_back("ooo");
            setProperties = c.setProperties;
            processEvents = c.processEvents;
        };
        EXPECT_THAT(Post("1"), ElementsAreArray(c.expected));
    }
}

TEST_F(FlowTest, WithoutTheCheckEveryPostIsInOrder) {
    EXPECT_THAT(Post("1"), ElementsAre("submit", "Edit=x", "form events", "Btn click"));
    EXPECT_FALSE(page.body->OutOfOrder());
}

TEST_F(FlowTest, ReloadChangesNoControlAndRunsNoEvent) {
    page.body->SetReload(true);
    EXPECT_THAT(Post("4"), ElementsAre("submit", "form events"));
}

TEST_F(FlowTest, SubmitFormMayCancelTheEvents) {
    page.body->OnSubmitForm = [](TObject*, TVIRN_CustomRequest*, bool& events) { events = false; };
    EXPECT_THAT(Post("4"), ElementsAre("submit", "Edit=x"));
}

TEST_F(FlowTest, BodyThatDoesNotHandleRequestsOnlySubmits) {
    page.body->SetHandleRequests(false);
    page.body->OnSubmitForm = nullptr;
    EXPECT_THAT(Post("4"), ElementsAre("submit"));
}

TEST(Autoload, ShowsItsTargetWithTheBodysSessionAndCloseOpenerFlag) {
    TTestPage page;
    auto* autoload = page.Add<TTestAutoload>("Auto");
    auto* form = new TVIRN_HTML(page.module.get());
    form->SetName("Popup");
    auto* frameset = new TVIRN_HTML(page.module.get());
    frameset->SetName("Frames");
    page.session->SetNextBody(page.body);
    page.Add<TTestButton>("Def")->isDefault = true;

    autoload->form = form;
    TTestRequest first({"_VIRN_EVENTID=99::auto:1"});
    page.body->HandleRequest(&first);
    EXPECT_EQ(page.session->NextBody(), form);
    EXPECT_EQ(form->Session(), page.session);
    EXPECT_TRUE(form->CloseOpener());

    autoload->frameset = frameset;
    TTestRequest second({"_VIRN_EVENTID=99::Auto:0"});
    page.body->HandleRequest(&second);
    EXPECT_EQ(page.session->NextBody(), frameset);
    EXPECT_FALSE(frameset->CloseOpener());
    EXPECT_TRUE(page.log.empty());  // handled: the default button stays quiet

    TTestRequest unknown({"_VIRN_EVENTID=99::Nothing:1"});
    page.body->HandleRequest(&unknown);
    EXPECT_THAT(page.log, ElementsAre("Def click"));

    TTestRequest wrongClass({"_VIRN_EVENTID=99::Def:1"});
    EXPECT_THROW(page.body->HandleRequest(&wrongClass), EInvalidCast);
}

}  // namespace
