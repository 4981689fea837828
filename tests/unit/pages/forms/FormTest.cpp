/*
 * Renders a form as HTML or WML and sends requests back to it, comparing the text and the state
 * left behind. Rendering and posting are linked: each rendering raises the form's submit count,
 * the page can carry that count in a hidden field, and HandleRequest compares the posted value
 * with it. Tests that check the count therefore depend on how often the form was rendered before.
 * The fixture supplies the form, its session and the request, while the script collector is
 * reached through a static call and has to be reset by the test that fills it.
 */
#include <gtest/gtest.h>

#include "framework/controls/VIRN_Table.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Frameset.h"
#include "framework/pages/VIRN_StyleSheet.h"
#include "framework/script/VIRN_Javascript.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/rtl/DateUtils.h"
#include "tests/unit/pages/forms/FormsFixture.h"

namespace {

TEST_F(FormsTest, SmallFormPageByteForByte) {
    form->SetCheckOutOfOrder(true);
    form->SetStyle("color:red");
    form->SetMarginTop(5);
    auto* script = Add<TVIRN_Base_Javascript>("Head");
    // The session supplies the value for the [!--SESSIONID--!] mark, which becomes 7 in the
    // expected page.
    script->SetSession(session);  // as the session gives it when the page module loads
    script->Lines().Add("var id=[!--SESSIONID--!];");
    auto* last = Add<TVIRN_Base_Javascript>("Tail");
    last->SetPlacement(jsLast);
    last->Lines().Add("done();");
    // SetJavascript adds to the form's scripts, as both blocks are in the page. The tail script is
    // given first on purpose: placement decides where a block goes, so jsLast still puts it after
    // the form and the other one lands in the head.
    form->SetJavascript(last);
    form->SetJavascript(script);
    Add<TTestControl>("Ctl", form);
    auto* section = Add<TTestSection>("Sec", form);
    // A negative size means pixels, so -200 is written as WIDTH=200 on the section's row, without
    // a percent sign.
    section->width = -200;
    section->horz = alhCenter;
    section->vert = alvMiddle;
    Add<TTestControl>("Hidden", form)->SetVisible(false);

    // The invisible control leaves no trace, not even an empty row. The style text appears twice,
    // once in the head and once as the form's STYLE attribute. The submit count is 1 because this
    // is the first rendering.
    EXPECT_EQ(Html(*form),
              "<HTML>\r\n<HEAD>\r\n"
              "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\nvar id=7;\r\n//-->\r\n</script>\r\n\r\n"
              "\r\n<META NAME=\"Generator\" CONTENT=\"zeqVIRN v. 3.0\">\r\n<TITLE>Main</TITLE>\r\n"
              "color:red</HEAD><BODY TOPMARGIN=5 MARGINHEIGHT=5 MARGINWIDTH=0>\r\n"
              "<FORM NAME=\"Main\" STYLE=\"color:red\" ACTION=layouts.so METHOD=POST>\r\n"
              "<TABLE COLS=1 HEIGHT=100% WIDTH=100%><Ctl>\r\n"
              "<TR WIDTH=200 ALIGN=\"center\" VALIGN=\"middle\"><TD>[Sec]</TD></TR></TABLE>"
              "<input type=hidden name=_VIRN_EVENTID value=>\r\n"
              "<input type=hidden name=_VIRN_SESSIONID value=7:Main>\r\n"
              "<input type=hidden name=_VIRN_SERVERTIMESTAMP value=STAMP>\r\n"
              "<input type=hidden name=_VIRN_FORMSUBMITCOUNT value=1>\r\n"
              "</FORM>\r\n"
              "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\ndone();\r\n//-->\r\n</script>\r\n\r\n"
              "</BODY></HTML>\r\n");
}

// Controls follow one another in the order they were added, and the invisible one is skipped both
// in the card and in the post fields. The card takes its id from the form's name and its title
// from the form's title.
TEST_F(FormsTest, SmallFormWmlByteForByte) {
    Add<TTestControl>("Ctl", form);
    Add<TTestControl>("Off", form)->SetVisible(false);
    Add<TTestControl>("Ok", form);
    form->SetTitle("Menu");
    std::string wml;
    form->RenderWML(wml);
    EXPECT_EQ(
        wml,
        "<?xml version=\"1.0\"?>\r\n"
        "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
        "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\r\n"
        "<wml>\r\n<card id=\"Main\" title=\"Menu\" newcontext=\"true\">\r\n{Ctl}{Ok}</card>\r\n</wml>\r\n");
    EXPECT_EQ(form->SubmitCount(), 1) << "a WML rendering counts too";
    std::string fields;
    form->WMLPostFields(fields);
    EXPECT_EQ(fields, "(Ctl)(Ok)");
}

TEST_F(FormsTest, SubmitCounterRejectsPostsOfAnOlderPage) {
    auto* button = Add<TTestControl>("Go", form);
    std::string page;
    form->RenderHTML(page);
    EXPECT_EQ(page.find("_VIRN_FORMSUBMITCOUNT"), std::string::npos)
        << "no counter field while the check is off";
    // The count goes up even while the check is off, so the next page, the first to have the
    // field, shows 2.
    EXPECT_EQ(form->SubmitCount(), 1);

    form->SetCheckOutOfOrder(true);
    form->RenderHTML(page);
    EXPECT_NE(page.find("name=_VIRN_FORMSUBMITCOUNT value=2>"), std::string::npos);
    form->RenderHTML(page);  // a second window now shows count 3

    struct Case {
        const char* count;
        bool outOfOrder;
    };
    // The form now stands at 3, so a post with 2 comes from an older page and is refused, while 3
    // is current. Neither "3a" nor an empty value counts as outdated. Handling a post must not
    // raise the count itself, or the second case would already be too old.
    for (const Case& c : {Case{"2", true}, Case{"3", false}, Case{"3a", false}, Case{"", false}}) {
        TTestRequest post({std::string("_VIRN_FORMSUBMITCOUNT=") + c.count, "_VIRN_EVENTID=2:Go:"});
        // The same button serves all the cases and its clicks add up, so only the difference tells
        // whether this post ran the event.
        const int before = button->clicks;
        form->HandleRequest(&post);
        EXPECT_EQ(form->OutOfOrder(), c.outOfOrder) << c.count;
        EXPECT_EQ(button->clicks - before, c.outOfOrder ? 0 : 1)
            << "events of an outdated page do not run: " << c.count;
    }
}

TEST_F(FormsTest, LayoutTableSizes) {
    struct Case {
        int width, height;
        const char* table;
    };
    // A positive size is a percentage, a negative one is pixels and zero leaves the attribute out:
    // 50 gives HEIGHT=50%, -640 gives WIDTH=640.
    for (const Case& c : {Case{100, 100, "<TABLE COLS=1 HEIGHT=100% WIDTH=100%></TABLE>"},
                          Case{-640, 50, "<TABLE COLS=1 HEIGHT=50% WIDTH=640></TABLE>"},
                          Case{0, 0, "<TABLE COLS=1></TABLE>"}}) {
        form->SetWidth(c.width);
        form->SetHeight(c.height);
        std::string table;
        form->LayoutBody(table);
        EXPECT_EQ(table, c.table);
    }
    // Laying out the form settles the automatic choice: afterwards the property reads layoutTABLE,
    // no longer layoutAuto.
    form->SetLayout(layoutAuto);
    std::string table;
    form->LayoutBody(table);
    EXPECT_EQ(form->Layout(), layoutTABLE);
}

TEST_F(FormsTest, AStringTableGetsARowOfItsOwnAndItsButtonsPostThroughTheForm) {
    Add<TTestControl>("Ctl", form);
    auto* orders = Add<TVIRN_Table>("Orders", form);
    orders->Cells().SetSize(2, 2);
    const char* const texts[] = {"No.", "10248", "City", "Reims"};  // column by column
    // The first index is the column and the second the row: i = 1 puts "10248" in column 0, row 1,
    // and i = 2 puts "City" in column 1, row 0.
    for (int i = 0; i < 4; ++i) orders->Cells().SetString(i / 2, i % 2, texts[i]);
    // Adds a leading column: row 0 is the heading and gets only a blank cell, row 1 gets a button.
    // The row number fills %d in the caption and also ends the button's name.
    orders->SetCanClick(true);
    orders->SetClickText("Open %d");
    orders->SetHorzAlign(alhCenter);
    // The TABLE's own size: the row that holds it stays without one.
    orders->SetWidth(-300);
    orders->SetHeight(40);
    Add<TVIRN_Table>("Hidden", form)->SetVisible(false);

    std::string layout;
    form->LayoutBody(layout);
    EXPECT_EQ(layout,
              "<TABLE COLS=1 HEIGHT=100% WIDTH=100%><Ctl>\r\n"
              "<TR ALIGN=\"center\" VALIGN=\"top\"><TD><TABLE BORDER=1 WIDTH=300 HEIGHT=40%>\r\n<FONT SIZE=3>"
              "<TR ><TD>&nbsp<TD NOWRAP>No.<TD NOWRAP>City\r\n"
              "<TR ><TD><INPUT TYPE=SUBMIT NAME=_VIRN_Orders__ROW_1 VALUE=\"Open 1\">"
              "<TD NOWRAP>10248<TD NOWRAP>Reims\r\n"
              "</FONT></TABLE>\r\n</TD></TR></TABLE>");

    int picked = -1;
    // The start value -1 means that the event never ran and -2 that it ran with another sender, so
    // a failure shows which went wrong.
    orders->OnUserClick = [&](TObject* sender, int row) { picked = sender == orders ? row : -2; };
    // The event id is empty, as with a plain submit button; the row is found from the name of the
    // posted button, where _VIRN_Orders__ROW_1 gives row 1 of Orders.
    TTestRequest post({"_VIRN_EVENTID=", "_VIRN_SESSIONID=7:Main", "_VIRN_Orders__ROW_1=Open 1"});
    form->HandleRequest(&post);
    EXPECT_EQ(picked, 1);
}

TEST_F(FormsTest, BodyTagMarginsColoursAndBackground) {
    struct Case {
        int top, bottom, left, right;
        const char* tag;
    };
    // A margin of -1 is unset and left out, while 0 is a real value and is written. MARGINHEIGHT
    // and MARGINWIDTH are the sums of their two sides with an unset side taken as 0, so left 3 and
    // right 4 give 7. A top margin alone also brings MARGINWIDTH=0, but side margins alone bring
    // no MARGINHEIGHT.
    for (const Case& c :
         {Case{-1, -1, -1, -1, "<BODY>"},
          Case{5, -1, -1, -1, "<BODY TOPMARGIN=5 MARGINHEIGHT=5 MARGINWIDTH=0>"},
          Case{-1, -1, 3, 4, "<BODY LEFTMARGIN=3 RIGHTMARGIN=4 MARGINWIDTH=7>"},
          Case{0, 2, -1, 0,
               "<BODY TOPMARGIN=0 BOTTOMMARGIN=2 MARGINHEIGHT=2 RIGHTMARGIN=0 MARGINWIDTH=0>"}}) {
        form->SetMarginTop(c.top);
        form->SetMarginBottom(c.bottom);
        form->SetMarginLeft(c.left);
        form->SetMarginRight(c.right);
        EXPECT_NE(Html(*form).find(std::string("</HEAD>") + c.tag + "\r\n"), std::string::npos) << c.tag;
    }

    // The left margin is already -1 from the last case, so these three clear the rest and keep
    // margin attributes out of the tags below.
    form->SetMarginTop(-1);
    form->SetMarginBottom(-1);
    form->SetMarginRight(-1);
    // Colours hold red in the lowest byte, while HTML writes red first, so 0x0000FF becomes
    // #FF0000.
    form->SetTextColor(0x0000FF);
    form->SetBgndColor(0x00FF00);
    auto* image = Add<TTestImage>("Back");
    form->SetBgrdImage(image);
    EXPECT_NE(Html(*form).find("<BODY TEXT=\"#FF0000\" BACKGROUND=img/back.gif BGCOLOR=\"#00FF00\">"),
              std::string::npos);
    request.LocalDebugHost = true;
    EXPECT_NE(
        Html(*form).find("<BODY TEXT=\"#FF0000\" BACKGROUND=file:///srv/img/back.gif BGCOLOR=\"#00FF00\">"),
        std::string::npos)
        << "under the debugging host the picture's file";
    // The debugging host is still switched on here, so this shows that the tag overrides it.
    form->SetTag(777);
    EXPECT_NE(Html(*form).find(" BACKGROUND=img/back.gif "), std::string::npos)
        << "tag 777 always uses the address";
    // The form must drop its reference when the image goes; otherwise the next rendering would use
    // a deleted object.
    delete image;
    EXPECT_EQ(form->BgrdImage(), nullptr);
    EXPECT_EQ(Html(*form).find("BACKGROUND"), std::string::npos);
}

TEST_F(FormsTest, FormElementAttributes) {
    auto* frames = Add<TVIRN_Frameset>("Frames");
    auto* target = Add<TVIRN_Frame>("Right", frames);
    form->SetSubmitToFrame(target);
    // The blanks around the type are trimmed; the attribute is written without quotes, so a blank
    // would end the value.
    form->SetEncType("  multipart/form-data ");
    form->SetStyleID("f1");
    // Only the function's name is given; the page gets the call, check();.
    form->JS_OnUserSubmit().SetScript("check");
    form->JS_OnUserLoad().SetScript("start");
    EXPECT_NE(Html(*form).find("<FORM NAME=\"Main\" ID=\"f1\" ACTION=layouts.so METHOD=POST TARGET=\"Right\" "
                               "enctype=multipart/form-data OnSubmit=check();>\r\n"),
              std::string::npos);
    EXPECT_NE(Html(*form).find("<BODY OnLoad=start();>"), std::string::npos);
    // As with the background image, a deleted frame must clear the form's link, and the TARGET
    // attribute goes with it.
    delete target;
    EXPECT_EQ(form->SubmitToFrame(), nullptr);
    EXPECT_EQ(Html(*form).find("TARGET"), std::string::npos);
}

TEST_F(FormsTest, EventFunctionWhenACallbackOrAControlNeedsIt) {
    auto* control = Add<TTestControl>("Ctl", form);
    EXPECT_EQ(Html(*form).find("function HandleEvent"), std::string::npos);
    control->serverEvents = true;
    EXPECT_NE(Html(*form).find("function HandleEvent"), std::string::npos)
        << "a control's server event posts through it";
    // Switched off again so that the callback alone has to bring the function back.
    control->serverEvents = false;
    form->OnUserCallback = [](TObject*, const std::string&) {};
    EXPECT_NE(Html(*form).find("function HandleEvent"), std::string::npos);
}

// A control that needs the library's focus-colour functions, as an edit box with FocusColor does.
class TFocusControl : public TTestControl {
  public:
    using TTestControl::TTestControl;
    void RenderHTML(std::string& out) override {
        // The need becomes known only while the control renders, yet the function belongs in the
        // head. The form therefore has to render its controls before it completes the head's
        // script.
        TVIRN_JsCtrl::Current().NeedFocusColor = true;
        out = "<input OnFocus=VIRN_GotFocusColor(\"F\",\"#FF0000\");>";
    }
};

TEST_F(FormsTest, LibraryFunctionsTheControlsCallAreWritten) {
    // The collector is not part of the fixture, so this keeps out anything an earlier test left in
    // it. The call at the end does the same for later tests, as the second rendering sets the
    // focus-colour flag again.
    TVIRN_JsCtrl::BeginRequest();
    Add<TFocusControl>("F", form);
    form->OnUserCallback = [](TObject*, const std::string&) {};
    TVIRN_JsCtrl::Current().AddAlert("Saved");
    const std::string page = Html(*form);
    const std::size_t library = page.find("function VIRN_GotFocusColor");
    ASSERT_NE(library, std::string::npos);
    EXPECT_LT(library, page.find("<BODY")) << "in the head's first script block";
    EXPECT_NE(page.find("alert(\"Saved\")"), std::string::npos);
    EXPECT_EQ(Html(*form).find("alert("), std::string::npos) << "the collector was emptied";
    TVIRN_JsCtrl::BeginRequest();
}

TEST_F(FormsTest, NetworkTimingFieldsCarryTheClientTimesBack) {
    TVIRN_SessionMgr manager(nullptr);
    manager.SetNetworkStatistics(true);
    session->SetManager(&manager);
    session->SetLastAccess(Now());
    TTestRequest post({"_VIRN_CLIENTSUBMITTIMESTAMP=1700000000123", "_VIRN_CLIENTLOADTIMESTAMP=1700000000456",
                       "_VIRN_CLIENTPROCESSTIME=333"});
    // The post has to come before the rendering, because the page returns the client times it
    // brought.
    form->HandleRequest(&post);
    const std::string page = Html(*form);
    // The manager is a local of this test and is destroyed before the fixture's session, which
    // would otherwise keep a pointer to it.
    session->SetManager(nullptr);

    // The expected script comes from NetworkTimingScript itself, so this checks its place, first
    // in the head, and not its wording.
    EXPECT_NE(page.find("<HEAD>\r\n<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n" +
                        TVIRN_Handled_Body::NetworkTimingScript() + "//-->"),
              std::string::npos);
    EXPECT_NE(page.find("<BODY OnLoad=TimeNetworkLoad(Main);>"), std::string::npos);
    EXPECT_NE(page.find("METHOD=POST OnSubmit=\"return TimeNetworkSubmit(this);\">"), std::string::npos);
    // The server's time differs from run to run, so only its form with two decimals is matched.
    // The client's process time is reformatted, 333 to 333.00, while both timestamps return digit
    // for digit.
    EXPECT_TRUE(std::regex_search(
        page, std::regex("<input type=hidden name=_VIRN_SERVERPROCESSTIME value=[0-9]+\\.[0-9]{2}>\r\n"
                         "<input type=hidden name=_VIRN_CLIENTPROCESSTIME value=333.00>\r\n"
                         "<input type=hidden name=_VIRN_CLIENTSUBMITTIMESTAMP value=1700000000123>\r\n"
                         "<input type=hidden name=_VIRN_CLIENTLOADTIMESTAMP value=1700000000456>\r\n"
                         "</FORM>")));
}

// The title follows the name only while the two are equal: Main becomes Orders in both, but after
// SetTitle the next renaming leaves "My orders" alone.
TEST_F(FormsTest, RenamingFollowsTheTitleUnlessItWasChanged) {
    EXPECT_EQ(form->Title(), "Main");
    form->SetName("Orders");
    EXPECT_EQ(form->Title(), "Orders");
    form->SetTitle("My orders");
    form->SetName("Orders2");
    EXPECT_EQ(form->Title(), "My orders");
}

TEST_F(FormsTest, ShowNeedsASession) {
    form->Show();
    EXPECT_EQ(session->NextBody(), form);
    // An application's own form class is still named as the framework's form.
    struct TOrdersForm : TVIRN_Form {
        using TVIRN_Form::TVIRN_Form;
    };
    TVIRN_Form* const lonelyForms[] = {new TVIRN_Form(module.get()), new TOrdersForm(module.get())};
    for (TVIRN_Form* lonely : lonelyForms) {
        lonely->SetName("Lonely");
        try {
            lonely->Show();
            ADD_FAILURE() << "Show without a session must raise";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "TVIRN_Form \"Lonely\" does not have a VIRN_Session!");
        }
        // Both forms take the name Lonely under the same owner, so the first is removed before the
        // second is named.
        delete lonely;
    }
}

TEST_F(FormsTest, AnnouncedFilesAndTheBackgroundSound) {
    auto* file = form->ClientAPIFiles().AddItem<TAdditionalFileItem>();
    // An empty description is replaced by the word Empty, which the display name and the copied
    // item both show.
    file->SetDescrip("");
    EXPECT_EQ(file->DisplayName(), "AutoDownToClientFile : Empty");
    file->SetSrcFile("/srv/files/api.js");
    form->ClientAPIFiles().AddItem<TAdditionalFileItem>();  // no file: no tag
    TServerToClientFiles copy(nullptr);
    copy.Assign(form->ClientAPIFiles());
    // The item without a file is copied as well; it is only passed over when the page is written.
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Item(0)->Descrip(), "Empty");
    EXPECT_EQ(copy.Item(0)->SrcFile(), "/srv/files/api.js");
    form->SetBgSoundFile("/nonexistent/tune.mid");
    // The tag holds just the file name, without its directory. Since it stands directly between
    // the form's end and the body's end, the match also proves that neither the item without a
    // file nor the missing sound added a tag.
    EXPECT_NE(Html(*form).find("</FORM>\r\n<BGSOUND SRC=\"api.js\">\r\n</BODY>"), std::string::npos)
        << "a missing sound file is left out";
}

TEST_F(FormsTest, PrepareTemplatesFillsTheAdministrationFields) {
    form->PrepareTemplates(1);
    // The value has the same shape as the hidden session field of a rendered page, the session's
    // number and the form's name. The form's fields go into its own variables, but the body's name
    // goes into the session's.
    EXPECT_NE(form->Variables().Values("TEMPLATE VIRNFORMADM").find("value=\"7:Main\""), std::string::npos);
    EXPECT_EQ(session->Variables().Values("TEMPLATE BODYNAME"), "Main");
}

}  // namespace
