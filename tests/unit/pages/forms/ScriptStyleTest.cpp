#include <gtest/gtest.h>

#include "framework/pages/VIRN_StyleSheet.h"
#include "framework/script/VIRN_Javascript.h"
#include "tests/unit/pages/forms/FormsFixture.h"

namespace {

class ScriptTest : public FormsTest {
  protected:
    ScriptTest() { script->SetSession(session); }
    std::string Expand(const std::string& text) { return script->ExpandMacros(text); }
    TVIRN_Base_Javascript* script = Add<TVIRN_Base_Javascript>("Script1");
};

TEST_F(ScriptTest, EachMacroExpands) {
    auto* setup = Add<TTestSetup>("Setup");
    setup->path = "/images";
    script->SetSetup(setup);
    struct Case {
        const char* text;
        const char* expansion;
    };
    for (const Case& c : {
             Case{"id=[!--SESSIONID--!];", "id=7;"},
             Case{"[!--sessionid--!]", "7"},
             Case{"[!--DLLNAME--!]|[!--MODULENAME--!]", "unknown|unknown"},
             Case{"[!--SCRIPTNAME--!]", "layouts.so"},
             Case{"[!--IMAGEPATH--!]x.gif", "/images/x.gif"},
             Case{"[!--FRAMESRC(Left,Menu)--!]",
                  "layouts.so?_VIRN_SESSIONID=7&#58;Menu&_VIRN_FRAME=Left&_VIRN_RELOAD=Yes"},
             Case{"[!--CALLBACK(a, \"b c\")--!]", "HandleEvent(90,this.form,this,'a,\"b c\"')"},
             Case{"[!--CALLBACK--!]", "HandleEvent(90,this.form,this,'')"},
             Case{"a[!--OTHER(1)--!]b", "a[!--OTHER(1)--!]b"},
             Case{"[!--SESSIONID--!][!--SESSIONID--!]", "77"},
             Case{"no macro", "no macro"},
         })
        EXPECT_EQ(Expand(c.text), c.expansion) << c.text;
    EXPECT_EQ(Expand("[!--STAMP--!]").rfind("_VIRN_STAMP=", 0), 0u);

    setup->path = "/images/";
    EXPECT_EQ(Expand("[!--IMAGEPATH--!]"), "/images/");
    delete setup;
    EXPECT_EQ(script->Setup(), nullptr);
    EXPECT_EQ(Expand("[!--IMAGEPATH--!]"), "");
}

TEST_F(ScriptTest, MacroErrors) {
    for (const char* text : {"[!--FRAMESRC(Left)--!]", "[!--FRAMESRC--!]"}) {
        try {
            Expand(text);
            FAIL() << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Syntax: [!--FRAMESRC(Framename,Formname)--!]");
        }
    }
    try {
        Expand("x = 1; [!--SESSIONID and the rest of a long line");
        FAIL() << "a macro without its end marker must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Macro endmarker not found [!--SESSIONID and the rest of ");
    }
}

TEST_F(ScriptTest, RenderedBlockAndWml) {
    script->Lines().Add("var s=[!--SESSIONID--!];");
    script->Lines().Add("go();");
    std::string html, wml;
    script->RenderHTML(html);
    script->RenderWML(wml);
    EXPECT_EQ(html,
              "<script LANGUAGE=\"JavaScript\">\r\n<!--\r\nvar s=7;\r\ngo();\r\n//-->\r\n</script>\r\n");
    EXPECT_EQ(wml, "var s=[!--SESSIONID--!];\r\ngo();\r\n");
    script->SetSession(nullptr);
    EXPECT_EQ(Expand("[!--SESSIONID--!]"), "-1");
}

TEST_F(FormsTest, StyleDefinitionLinksAndSheets) {
    auto* styles = Add<TVIRN_StyleDefinition>("Styles");
    auto* home = Add<TVIRN_Form>("Home");
    home->SetSession(session);
    home->SetTitle("Start");
    auto* up = Add<TVIRN_Form>("Up");
    up->SetSession(session);
    auto* next = Add<TVIRN_Form>("NextPage");
    next->SetVisible(false);
    styles->SetRelation(srUp, up);
    styles->SetRelation(srHome, home);
    styles->SetRelation(srNext, next);
    std::string html;
    styles->RenderHTML(html);
    EXPECT_EQ(html,
              "<link TITLE=\"Start\" REL=\"HOME\" HREF=\"layouts.so?_VIRN_SESSIONID=7:Home\">\r\n"
              "<link TITLE=\"Up\" REL=\"UP\" HREF=\"layouts.so?_VIRN_SESSIONID=7:Up\">");

    next->SetVisible(true);
    delete next;
    EXPECT_EQ(styles->Relation(srNext), nullptr);
    auto* sheet = Add<TVIRN_StyleSheet>("Sheet");
    sheet->Lines().Add("p { margin: 0 }");
    styles->SetSheet(2, sheet);
    styles->RenderHTML(html);
    EXPECT_EQ(html.substr(html.find("\">\r\n<STYLE")),
              "\">\r\n<STYLE TYPE=\"text/css\">\r\np { margin: 0 }\r\n</STYLE>");
    for (int index : {-1, 3}) {
        try {
            styles->Sheet(index);
            FAIL() << index;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Stylesheet number out of range (0..2)");
        }
    }

    form->SetStyleDefinition(styles);
    EXPECT_NE(Html(*form).find("<TITLE>Main</TITLE>\r\n<link TITLE=\"Start\""), std::string::npos);
    delete styles;
    EXPECT_EQ(form->StyleDefinition(), nullptr);
}

}  // namespace
