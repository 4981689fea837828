#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/core/VIRN_JsObjects.h"
#include "platform/rtl/CodePage.h"

namespace {

const std::string kOpen = "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\n";
const std::string kClose = "//-->\r\n</script>\r\n";
const std::string kEmptyStartup = kOpen + kClose;
const std::string kMenuFiles =
    "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"hmenu/skin-modern.css\">\r"
    "<script type=\"text/javascript\" src=\"hmenu/hmenu.js\"></script>\r"
    "<script type=\"text/javascript\" src=\"hmenu/PieNG.js\"></script>\r";
const std::string kMenuScript = "_dynarch_menu_url = \"hmenu/\";\rDynarchMenu.setup(\"M\");\r\r";

// The head's tag for a script file.
std::string ScriptTag(const std::string& file) {
    return "<script type=\"text/javascript\" src=\"" + file + "\"></script>\r";
}

class JsCtrlTest : public ::testing::Test {
  protected:
    TVIRN_JsCtrl js;
};

TEST_F(JsCtrlTest, EmptyCollectorOnlyMarksHeadAndAppendsStartupBlock) {
    std::string page = "<html><head><title>t</title></head><body>x</body></html>";
    js.FinishPage(page, "");
    EXPECT_EQ(page, "<html><HEAD>\r<title>t</title></head><BODY>x</body></html>" + kEmptyStartup);
}

TEST_F(JsCtrlTest, ScriptFileIsLoadedFirstInTheHead) {
    std::string page = "<HTML><HEAD></HEAD><BODY></BODY></HTML>";
    js.FinishPage(page, "AjaxCtrl.js");
    EXPECT_EQ(page,
              "<HTML><HEAD>\r<script type=\"text/javascript\" "
              "src=\"AjaxCtrl.js\"></script>\r</HEAD><BODY></BODY></HTML>" +
                  kEmptyStartup);
}

TEST_F(JsCtrlTest, HintTableDropsTheCommaOfTheLastEntry) {
    js.AddHint("Prior", "previous page", "?");
    js.AddHint("Next", "next page", "!");
    EXPECT_EQ(js.GetScript(),
              "var HINTS_ITEMS = {\r  \"Prior\":wrap(\"previous page\",true),\r  \"Next\":wrap(\"next page\")"
              "\r};\r\rvar myHint=new THints(HINTS_CFG,HINTS_ITEMS);\r\r");
}

// A hint or an alert is a script string whatever it holds: a quote, a line break or a closing
// script tag cannot end the string or the block.
TEST_F(JsCtrlTest, HintAndAlertTextsAreEscapedForAScriptString) {
    js.AddHint("Next", "say \"hi\"\r\n</script><b>", "!");
    js.AddAlert("it's \\ [done]");
    EXPECT_EQ(js.GetScript(),
              "var HINTS_ITEMS = {\r  \"Next\":wrap(\"say \\\"hi\\\"\\r\\n\\x3C/script>\\x3Cb>\")"
              "\r};\r\rvar myHint=new THints(HINTS_CFG,HINTS_ITEMS);\r\r"
              "alert(\"it\\'s \\\\ \\x5Bdone]\");\r\r");
}

TEST_F(JsCtrlTest, AlertsComeLastInCallOrderAfterControlScripts) {
    js.AddAlert("test");
    js.AddScript("f1();\r");
    js.AddAlert("hello");
    js.AddScript("f2();\r");
    EXPECT_EQ(js.GetScript(), "f1();\rf2();\ralert(\"test\");\r\ralert(\"hello\");\r\r");
}

TEST_F(JsCtrlTest, LibraryPiecesFollowTheFixedOrder) {
    js.AddScript("CONTROLSCRIPT");
    js.NeedCountdown = js.NeedConfirm = js.NeedGridCheckBox = js.NeedCalendar = true;
    js.NeedFocusColor = js.NeedHandleEvent = true;
    js.SetMenu("Old");
    js.SetMenu("VIRN_MainMenu1");
    js.AddHint("E", "h", "?");
    const std::string s = js.GetScript();
    const char* order[] = {"var HINTS_ITEMS",
                           "DynarchMenu.setup(\"VIRN_MainMenu1\")",
                           "function JsHandleEvent",
                           "function VIRN_GotFocusColor",
                           "function VIRN_LostFocusColor",
                           "function SetupCalendar",
                           "function DBGridCheckBoxChange",
                           "function BtnClickConfirm",
                           "function VIRN_CalcOnTimer",
                           "CONTROLSCRIPT"};
    std::size_t last = 0;
    for (const char* piece : order) {
        const std::size_t at = s.find(piece);
        ASSERT_NE(at, std::string::npos) << piece;
        EXPECT_GE(at, last) << piece;
        EXPECT_EQ(s.find(piece, at + 1), std::string::npos) << piece << " written twice";
        last = at;
    }
    EXPECT_EQ(s.find("Old"), std::string::npos);
    EXPECT_NE(s.find("    HandleEvent(2,document.forms[as_FormName],at_Btn,\"\");\r"), std::string::npos);
    EXPECT_NE(s.find("  JsHandleEvent(11,document.forms[as_FormName],as_Name,\"\");\r"), std::string::npos);
}

TEST_F(JsCtrlTest, ScriptGoesIntoTheFirstFrameworkBlock) {
    const std::string handler = kOpen + "function HandleEvent(){};\r\n" + kClose;
    std::string page = "<HTML><HEAD></HEAD><BODY>" + handler + handler + "</BODY></HTML>";
    js.AddScript("CTRL();\r");
    js.FinishPage(page, "");
    const std::string withScript = kOpen + "function HandleEvent(){};\r\nCTRL();\r" + kClose;
    EXPECT_EQ(page, "<HTML><HEAD>\r</HEAD><BODY>" + withScript + handler + "</BODY></HTML>" + kEmptyStartup);
}

TEST_F(JsCtrlTest, WithoutFrameworkBlockTheScriptGoesInFrontOfThePage) {
    std::string page = "<HTML><HEAD></HEAD><BODY></BODY></HTML>";
    js.AddAlert("hi");
    js.AddStartupScript("SetupCalendar(\"E\");\r\r");
    js.FinishPage(page, "");
    EXPECT_EQ(page, kOpen + "alert(\"hi\");\r\r" + kClose + "<HTML><HEAD>\r</HEAD><BODY></BODY></HTML>" +
                        kOpen + "SetupCalendar(\"E\");\r\r" + kClose);
}

TEST_F(JsCtrlTest, FlagsAddTheirFilesToTheHead) {
    std::string page = "<HTML><HEAD></HEAD></HTML>";
    js.NeedCalendar = true;
    js.NeedTabStyle = true;
    js.AddHint("E", "h", "!");
    js.FinishPage(page, "");
    const std::size_t html = page.find("<HTML>");
    EXPECT_EQ(
        page.substr(html, page.find("</HEAD>") - html),
        "<HTML><HEAD>\r"
        "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"calendar/skins/aqua/theme.css\">\r"
        "<script type=\"text/javascript\" src=\"calendar/calendar.js\"></script>\r"
        "<script type=\"text/javascript\" src=\"calendar/lang/calendar-big5.js\"></script>\r"
        "<script type=\"text/javascript\" src=\"calendar/calendar-setup.js\"></script>\r"
        "<script type=\"text/javascript\" src=\"hint/hints.js\"></script>\r"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"TabCtrl/style.css\"/>");
}

TEST_F(JsCtrlTest, MenuAddsItsFilesAndZeroMarginsTheBodyTagLacks) {
    const std::string& menuFiles = kMenuFiles;
    struct Case {
        std::string body, expected;
    } cases[] = {
        {"<body bgcolor=red>", "<BODY topmargin=\"0\" leftmargin=\"0\" bgcolor=red>"},
        {"<BODY TopMargin=5>", "<BODY leftmargin=\"0\" TopMargin=5>"},
        {"<Body LEFTMARGIN=\"3\">", "<BODY topmargin=\"0\" LEFTMARGIN=\"3\">"},
        {"<BODY topmargin=1 leftmargin=2>", "<BODY topmargin=1 leftmargin=2>"},
    };
    for (const Case& c : cases) {
        std::string page = "<HEAD></HEAD>" + c.body + "</BODY>";
        js.SetMenu("M");
        js.FinishPage(page, "");
        EXPECT_EQ(page, kOpen + kMenuScript + kClose + "<HEAD>\r" + menuFiles + "</HEAD>" + c.expected +
                            "</BODY>" + kEmptyStartup)
            << c.body;
    }
}

// Each edit finds what it would find in the page as the edits before it left it: the head is
// inserted first, so a BODY tag or a script close in the author's script file is found there when
// the page has none before the head.
TEST_F(JsCtrlTest, FinishedPagesOfEveryShape) {
    const std::string closeFile = "x" + kClose;  // a script file whose address holds a script close
    struct Case {
        const char* what;
        std::string page, scriptFile;
        bool menu;
        std::string script, expected;
    } cases[] = {
        {"no head, no body, no block", "<p>x</p>", "", false, "S();\r",
         kOpen + "S();\r" + kClose + "<p>x</p>"},
        {"no head, a lower-case body of a menu page", "<html><body bgcolor=1>x</body></html>", "", true, "",
         kOpen + kMenuScript + kClose +
             "<html><BODY topmargin=\"0\" leftmargin=\"0\" bgcolor=1>x</body></html>"},
        {"a mixed-case head, no body, a block after the head",
         "<hEaD></head>" + kOpen + "h();\r\n" + kClose + "t", "", false, "S();\r",
         "<HEAD>\r</head>" + kOpen + "h();\r\nS();\r" + kClose + "t"},
        {"a block before the head and one after it", kOpen + "a" + kClose + "<head>" + kOpen + "b" + kClose,
         "", false, "S();\r", kOpen + "aS();\r" + kClose + "<HEAD>\r" + kOpen + "b" + kClose},
        {"the body before the head", "<bOdY><HEAD>", "f.js", true, "",
         kOpen + kMenuScript + kClose + "<BODY topmargin=\"0\" leftmargin=\"0\"><HEAD>\r" +
             ScriptTag("f.js") + kMenuFiles},
        {"a script close right after the head tag", "<HEAD>" + kClose, "", false, "S();\r",
         "<HEAD>\rS();\r" + kClose},
        {"only near misses of the script close", "<HEAD>//-->\n</script>\n//-->\r\n</SCRIPT>\r\n" + kClose,
         "", false, "S();\r", "<HEAD>\r//-->\n</script>\n//-->\r\n</SCRIPT>\r\nS();\r" + kClose},
        {"a body tag without its end", "<HEAD><body topmargin=1", "", true, "",
         kOpen + kMenuScript + kClose + "<HEAD>\r" + kMenuFiles + "<BODY leftmargin=\"0\" topmargin=1"},
        {"the script close only in the head", "<HEAD></HEAD><BODY></BODY>", closeFile, false, "S();\r",
         "<HEAD>\r" + ScriptTag("xS();\r" + kClose) + "</HEAD><BODY></BODY>"},
        {"script closes in the head and after it", "<HEAD>" + kOpen + "b" + kClose, closeFile, false,
         "S();\r", "<HEAD>\r" + ScriptTag("xS();\r" + kClose) + kOpen + "b" + kClose},
        {"a script close before the head wins over the head's", kOpen + kClose + "<HEAD>", closeFile, false,
         "S();\r", kOpen + "S();\r" + kClose + "<HEAD>\r" + ScriptTag(closeFile)},
        {"a body tag in the script file, the page's after the head", "<HEAD></HEAD><BODY leftmargin=2>",
         "<body>.js", true, "",
         kOpen + kMenuScript + kClose + "<HEAD>\r" + ScriptTag("<BODY topmargin=\"0\">.js") + kMenuFiles +
             "</HEAD><BODY leftmargin=2>"},
        {"a body tag in the script file, the page's before the head", "<body><head>", "<body>.js", false, "",
         "<BODY><HEAD>\r" + ScriptTag("<body>.js")},
        {"a body tag in the script file, none in the page", "<head>", "<Body>", false, "",
         "<HEAD>\r" + ScriptTag("<BODY>")},
        {"no head: the script file goes nowhere", "<BODY>" + kOpen + kClose, closeFile + "<body>", false,
         "S();\r", "<BODY>" + kOpen + "S();\r" + kClose},
    };
    // A page with room for the additions is edited in place, one without it is copied.
    for (const std::size_t room : {0, 1024})
        for (const Case& c : cases) {
            if (c.menu) js.SetMenu("M");
            js.AddScript(c.script);
            std::string page;
            page.reserve(c.page.size() + room);
            page = c.page;
            js.FinishPage(page, c.scriptFile);
            EXPECT_EQ(page, c.expected + kEmptyStartup) << c.what << ", room " << room;
        }
}

// With a double-byte code page a tag still matches after a lead byte, as FindInUpperCase finds it,
// and the BODY tag's margins are read with its trail bytes kept as they are.
TEST_F(JsCtrlTest, DoubleByteCodePage) {
    SetModuleCodePage("cp950");
    std::string page = "\xAC<head>\xA5<body x=\xA5Topmargin>";
    js.SetMenu("M");
    js.FinishPage(page, "");
    EXPECT_EQ(page, kOpen + kMenuScript + kClose + "\xAC<HEAD>\r" + kMenuFiles +
                        "\xA5<BODY topmargin=\"0\" leftmargin=\"0\" x=\xA5Topmargin>" + kEmptyStartup);
    SetModuleCodePage("");
    page = "<body x=\xA5Topmargin>";
    js.SetMenu("M");
    js.FinishPage(page, "");
    EXPECT_EQ(page, kOpen + kMenuScript + kClose + "<BODY leftmargin=\"0\" x=\xA5Topmargin>" + kEmptyStartup);
}

TEST_F(JsCtrlTest, FinishPageEmptiesTheCollector) {
    js.AddScript("x");
    js.AddHint("a", "b", "?");
    js.SetMenu("M");
    js.NeedHandleEvent = js.NeedTabStyle = true;
    std::string page;
    js.FinishPage(page, "");
    EXPECT_EQ(js.GetScript(), "");
    EXPECT_FALSE(js.HasHints() || js.NeedHandleEvent || js.NeedTabStyle);
    EXPECT_EQ(js.MenuName, "");
    std::string next = "<HEAD>";
    js.FinishPage(next, "");
    EXPECT_EQ(next, "<HEAD>\r" + kEmptyStartup);
}

TEST(JsCtrlCurrent, EachThreadHasItsOwnCollectorAndBeginRequestEmptiesIt) {
    TVIRN_JsCtrl::Current().AddAlert("mine");
    std::string other = "unset";
    std::thread([&] { other = TVIRN_JsCtrl::Current().GetScript(); }).join();
    EXPECT_EQ(other, "");
    EXPECT_EQ(TVIRN_JsCtrl::Current().GetScript(), "alert(\"mine\");\r\r");
    TVIRN_JsCtrl::BeginRequest();
    EXPECT_EQ(TVIRN_JsCtrl::Current().GetScript(), "");
}

}  // namespace
