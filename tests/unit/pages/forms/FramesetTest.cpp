#include <gtest/gtest.h>

#include <vector>

#include "framework/pages/VIRN_Autoload.h"
#include "framework/pages/VIRN_Frameset.h"
#include "framework/script/VIRN_Javascript.h"
#include "tests/unit/pages/forms/FormsFixture.h"

namespace {

class FramesetTest : public FormsTest {
  protected:
    FramesetTest() {
        left->SetSession(session);
        right->SetSession(session);
        frames->SetSession(session);
        session->SetMainBody(frames);
    }
    TVIRN_Frame* Frame(const std::string& name, int size, TVIRN_Body* page) {
        auto* frame = Add<TVIRN_Frame>(name, frames);
        frame->SetSize(size);
        frame->SetPage(page);
        return frame;
    }
    // The frameset's page as the first request of its session renders it.
    std::string FirstPage() {
        std::string out;
        session->ProcessRequest("", &request, out);
        return Stable(out);
    }
    TVIRN_Frameset* frames = Add<TVIRN_Frameset>("Frames");
    TVIRN_Form* left = Add<TVIRN_Form>("Menu");
    TVIRN_Form* right = Add<TVIRN_Form>("Content");
};

TEST_F(FramesetTest, TwoFramePageByteForByte) {
    frames->SetDivision(fdVertical);
    frames->SetBorderWidth(2);
    frames->SetTitle("Both");
    frames->JS_OnUserLoad().SetScript("loaded");
    auto* script = Add<TVIRN_Base_Javascript>("First");
    script->Lines().Add("var a;");
    frames->SetJavascript(script);
    Frame("MenuFrame", -30, left)->SetResizable(false);
    auto* content = Frame("ContentFrame", 0, right);
    content->SetScrolling(2);
    content->SetMarginWidth(0);
    content->SetFrameBorderColor(0x0000FF);

    EXPECT_EQ(
        FirstPage(),
        "<HTML><HEAD>\r\n<META NAME=\"Generator\" CONTENT=\"zeqVIRN v. 3.0\">\r\n<TITLE>Both</TITLE>\r\n"
        "</HEAD>\r\n"
        "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\nvar a;\r\n//-->\r\n</script>\r\n\r\n"
        "<frameset Border=\"2\" Framespacing=\"2\" Cols=\"30%,70%\">\r\n"
        "<frame Src=\"layouts.so?_VIRN_SESSIONID=7:Menu&_VIRN_FRAME=Frames&_VIRN_STAMP=NOW\" "
        "Name=\"MenuFrame\" "
        "NoResize>\r\n"
        "<frame Src=\"layouts.so?_VIRN_SESSIONID=7:Content&_VIRN_FRAME=Frames&_VIRN_STAMP=NOW\" "
        "Name=\"ContentFrame\" bordercolor=\"#FF0000\" scrolling=No MarginWidth=0>\r\n"
        "</frameset>\r\n"
        "<BODY OnLoad=loaded();></BODY></HTML>\r\n");
}

TEST_F(FramesetTest, SizeLists) {
    struct Case {
        std::vector<int> sizes;
        const char* list;
    };
    for (const Case& c : {Case{{-30, -20, 0}, "30%,20%,50%"}, Case{{200, 0}, "200,*"}, Case{{0, 0}, "100%,*"},
                          Case{{-60, -50, 0}, "60%,50%,*"}}) {
        for (TVIRN_Object* child : std::vector<TVIRN_Object*>(frames->Children())) delete child;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) Frame("F" + std::to_string(i), c.sizes[i], left);
        EXPECT_NE(FirstPage().find(std::string("Rows=\"") + c.list + "\">"), std::string::npos) << c.list;
    }
}

TEST_F(FramesetTest, FramesWithoutPageOrFlagAndFramesetsInsideAFrame) {
    Frame("A", -50, left);
    Frame("Empty", 0, nullptr);
    Frame("Off", 0, right)->SetVisible(false);
    const std::string page = FirstPage();
    EXPECT_NE(page.find("Rows=\"50%,50%\">"), std::string::npos)
        << "a frame without page still takes its share";
    EXPECT_NE(page.find("Name=\"A\""), std::string::npos);
    EXPECT_EQ(page.find("Name=\"Empty\""), std::string::npos);
    EXPECT_EQ(page.find("Name=\"Off\""), std::string::npos);

    // Loaded as a frame of another page (the session's current body is that page).
    session->SetMainBody(form);
    std::string first;
    session->ProcessRequest("", &request, first);
    std::string inner;
    frames->RenderHTML(inner);
    EXPECT_EQ(inner.rfind("<frameset Rows=", 0), 0u) << "neither head nor BODY part";
    EXPECT_EQ(inner.substr(inner.size() - 13), "</frameset>\r\n");

    auto* off = dynamic_cast<TVIRN_Frame*>(frames->FindByName("Off"));
    delete right;
    EXPECT_EQ(off->Page(), nullptr) << "a freed page clears the reference";

    frames->SetSession(nullptr);
    frames->RenderHTML(inner);
    EXPECT_NE(inner.find("Src=\"Unknown_DLL?_VIRN_SESSIONID=-1:Menu&"), std::string::npos);
    try {
        frames->Show();
        FAIL() << "Show without a session must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TVIRN_Frameset \"Frames\" does not have a VIRN_Session!");
    }
}

TEST_F(FramesetTest, FrameRequestsReloadAndPostsReachTheFrameBody) {
    Frame("MenuFrame", -30, left);
    Frame("ContentFrame", 0, right);
    auto* field = Add<TTestControl>("Field", right);
    auto* go = Add<TTestControl>("Go", right);
    std::string out;
    FirstPage();

    // The frame's own request: the body renders, nothing is applied, no event runs.
    TTestRequest load({"_VIRN_SESSIONID=7:Content", "_VIRN_FRAME=Frames", "_VIRN_STAMP=46000.5", "Field=x",
                       "_VIRN_EVENTID=2:Go:"});
    session->ProcessRequest("Content", &load, out);
    EXPECT_EQ(field->posted, "");
    EXPECT_EQ(go->clicks, 0);
    EXPECT_NE(out.find("<FORM NAME=\"Content\""), std::string::npos);

    // A post from the page in that frame reaches its body.
    TTestRequest post({"_VIRN_SESSIONID=7:Content", "Field=typed", "_VIRN_EVENTID=2:Go:"});
    session->ProcessRequest("Content", &post, out);
    EXPECT_EQ(field->posted, "typed");
    EXPECT_EQ(go->clicks, 1);
    EXPECT_EQ(session->CurrentBody(), right);

    // A form that submits into the other frame names it as its target.
    left->SetSubmitToFrame(dynamic_cast<TVIRN_Base_Frame*>(frames->Child(1)));
    left->RenderHTML(out);
    EXPECT_NE(out.find("METHOD=POST TARGET=\"ContentFrame\">"), std::string::npos);
}

class AutoloadTest : public FormsTest {
  protected:
    AutoloadTest() { target->SetSession(session); }
    TVIRN_Autoload* Popup(int delay) {
        auto* autoload = Add<TVIRN_Autoload>("Popup", form);
        autoload->SetForm(target);
        autoload->SetDelay(delay);
        return autoload;
    }
    TVIRN_Form* target = Add<TVIRN_Form>("Help");
};

TEST_F(AutoloadTest, ImmediateAndDelayedWindows) {
    auto* popup = Popup(0);
    popup->SetToolbar(false);
    popup->SetReplace(true);
    EXPECT_NE(Html(*form).find(
                  "</FORM>\r\n<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n"
                  "top.open(\"layouts.so?_VIRN_SESSIONID=7:Main&_VIRN_EVENTID=99::Popup:1\",\"\","
                  "\"menubar=1,toolbar=0,scrollbars=1,status=1,titlebar=1,resizable=1,location=1\")\r\n"
                  "//-->\r\n</script>\r\n</BODY>"),
              std::string::npos);

    popup->SetDelay(2000);
    popup->SetReplace(false);
    EXPECT_NE(Html(*form).find(
                  "setTimeout(\"top.open(\\\"layouts.so?_VIRN_SESSIONID=7:Main&_VIRN_EVENTID=99::Popup:0\\\","
                  "\\\"\\\",\\\"menubar=1,toolbar=0,scrollbars=1,status=1,titlebar=1,resizable=1,"
                  "location=1\\\")\",2000)\r\n"),
              std::string::npos);

    popup->SetVisible(false);
    EXPECT_EQ(Html(*form).find("top.open"), std::string::npos);
}

TEST_F(AutoloadTest, WmlEvents) {
    auto* popup = Popup(0);
    std::string wml;
    popup->RenderWML(wml);
    EXPECT_EQ(wml,
              "<onevent type=\"onenterforward\">\r\n"
              "<go href=\"layouts.so?_VIRN_SESSIONID=7:Main&amp;_VIRN_EVENTID=99::Popup:0\"/>\r\n</onevent>");
    popup->SetDelay(1500);
    popup->RenderWML(wml);
    EXPECT_EQ(
        wml,
        "<onevent type=\"ontimer\">\r\n"
        "<go href=\"layouts.so?_VIRN_SESSIONID=7:Main&amp;_VIRN_EVENTID=99::Popup:0\"/>\r\n</onevent>\r\n"
        "<timer value=\"15\"/>");
    popup->SetParent(nullptr);
    popup->RenderWML(wml);
    EXPECT_EQ(wml, "") << "no handled body above it";
}

TEST_F(AutoloadTest, TheOpenedWindowShowsTheTargetAndClosesItsOpenerOnce) {
    Popup(0);
    std::string out;
    TTestRequest open({"_VIRN_SESSIONID=7:Main", "_VIRN_EVENTID=99::Popup:1"});
    session->ProcessRequest("Main", &open, out);
    EXPECT_EQ(session->CurrentBody(), target);
    EXPECT_NE(
        out.find("<script LANGUAGE=\"JavaScript\">\r\n<!--\r\nwindow.opener.close();//-->\r\n</script>\r\n"),
        std::string::npos);
    target->RenderHTML(out);
    EXPECT_EQ(out.find("window.opener.close"), std::string::npos) << "the flag lasts one rendering";

    auto* frames = Add<TVIRN_Frameset>("Frames");
    dynamic_cast<TVIRN_Autoload*>(form->FindByName("Popup"))->SetFrameset(frames);
    TTestRequest again({"_VIRN_SESSIONID=7:Main", "_VIRN_EVENTID=99::Popup:0"});
    session->ProcessRequest("Main", &again, out);
    EXPECT_EQ(session->CurrentBody(), frames) << "the frameset takes precedence over the form";
    delete frames;
    EXPECT_EQ(dynamic_cast<TVIRN_Autoload*>(form->FindByName("Popup"))->Frameset(), nullptr);
}

}  // namespace
