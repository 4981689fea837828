#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TableFixture.h"
#include "platform/rtl/SysUtils.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kStart = "<TABLE BORDER=1 WIDTH=100%>\r\n<FONT SIZE=3>";
const std::string kEnd = "</FONT></TABLE>\r\n";

TEST_F(TableTest, DefaultTableWritesOptimizedRows) {
    Fill(2, 2, {"a", "c", "b", "d"});
    EXPECT_EQ(Html(), kStart + "<TR ><TD NOWRAP>a<TD NOWRAP>b\r\n<TR ><TD NOWRAP>c<TD NOWRAP>d\r\n" + kEnd);
}

TEST_F(TableTest, WithoutOptimizeEveryCellAndRowIsClosedAndLeftIsWritten) {
    Fill(2, 2, {"a", "c", "b", "d"});
    table->SetOptimize(false);
    table->OnRenderCell = [](TVIRN_Table*, int row, int col, std::string&, TVIRN_HorzAlignment& align,
                             TVIRN_VertAlignment&, TColor&, TColor&, int&, bool&, bool&, bool&, bool&, bool&,
                             int&, int&, bool&) {
        if (row == 0 && col == 0) align = alhLeft;
    };
    EXPECT_EQ(Html(), kStart +
                          "<TR ><TD NOWRAP ALIGN=left>a</TD><TD NOWRAP>b</TD></TR>\r\n"
                          "<TR ><TD NOWRAP>c</TD><TD NOWRAP>d</TD></TR>\r\n" +
                          kEnd);
}

TEST_F(TableTest, CellTextsAreEscapedUnlessLiteral) {
    // A row from a database: markup and a typed marker reach the browser as text.
    Fill(2, 1, {"<b>R&D</b> [!--TEMPLATE SESSIONID--!]", ""});
    EXPECT_EQ(
        Html(),
        kStart +
            "<TR ><TD NOWRAP>&lt;b&gt;R&amp;D&lt;/b&gt; &#91;!--TEMPLATE SESSIONID--!]<TD NOWRAP>&nbsp\r\n" +
            kEnd);
    table->SetLiteral(true);
    table->Cells().SetString(0, 0, "<b>R&amp;D</b>");
    EXPECT_EQ(Html(), kStart + "<TR ><TD NOWRAP><b>R&amp;D</b><TD NOWRAP>\r\n" + kEnd);
}

TEST_F(TableTest, BlankRowsAreSkippedOnlyWhenAsked) {
    // Blank as Trim reads it: every byte up to the space, form feeds and other controls too.
    Fill(2, 4, {"a", " ", "\f\v", "c", "b", "\t", "\x01 \x1f", "d"});
    EXPECT_THAT(Html(), HasSubstr("<TR ><TD NOWRAP> <TD NOWRAP>\t\r\n"));
    table->SetShowEmptyRows(false);
    EXPECT_EQ(Html(), kStart + "<TR ><TD NOWRAP>a<TD NOWRAP>b\r\n<TR ><TD NOWRAP>c<TD NOWRAP>d\r\n" + kEnd);
}

TEST_F(TableTest, RowButtonsFollowTheHeadingRow) {
    Fill(1, 3, {"No.", "1", "2"});
    table->SetCanClick(true);
    EXPECT_EQ(Html(),
              kStart +
                  "<TR ><TD>&nbsp<TD NOWRAP>No.\r\n"
                  "<TR ><TD><INPUT TYPE=SUBMIT NAME=_VIRN_Orders__ROW_1 VALUE=\"Go 1\"><TD NOWRAP>1\r\n"
                  "<TR ><TD><INPUT TYPE=SUBMIT NAME=_VIRN_Orders__ROW_2 VALUE=\"Go 2\"><TD NOWRAP>2\r\n" +
                  kEnd);
    table->SetOptimize(false);
    EXPECT_THAT(Html(), HasSubstr("<TR ><TD>&nbsp</TD><TD NOWRAP>No.</TD></TR>\r\n"));
    table->SetClickText("Row %s");
    EXPECT_THROW(Html(), EConvertError);
}

TEST_F(TableTest, RenderCellDecidesEveryPartOfACell) {
    Fill(1, 1, {"x<y"});
    int seenWidth = -1;
    table->SetColWidth(0, 2);
    table->OnRenderCell = [&](TVIRN_Table*, int, int, std::string& text, TVIRN_HorzAlignment& align,
                              TVIRN_VertAlignment& valign, TColor& color, TColor& bg, int& size, bool& bold,
                              bool& italic, bool& underline, bool& fixed, bool& strike, int& width, int&,
                              bool& wrap) {
        seenWidth = width;
        text += "!";
        align = alhCenter;
        valign = alvMiddle;
        color = clRed;
        bg = clBlue;
        size = 2;
        bold = italic = underline = fixed = strike = true;
        width = 3;  // round(3 x 8 x 1.25) + 15
        wrap = true;
    };
    EXPECT_EQ(Html(),
              "<TABLE BORDER=1 WIDTH=100%>\r\n<FONT SIZE=3><TR >"
              "<TD WIDTH=45 ALIGN=center VALIGN=middle BGCOLOR=\"#0000FF\">"
              "<S><TT><I><U><B><FONT color=\"#FF0000\" size=2>x&lt;y!</FONT></B></U></I></TT></S>\r\n" +
                  kEnd);
    EXPECT_EQ(seenWidth, 2);
}

TEST_F(TableTest, ColumnDefaultsReachTheCells) {
    Fill(2, 1, {"a", "b"});
    table->SetColWidth(0, 1);
    table->SetColAlign(1, alhRight);
    table->SetColWrap(1, true);
    EXPECT_EQ(Html(), kStart + "<TR ><TD WIDTH=25 NOWRAP>a<TD ALIGN=right>b\r\n" + kEnd);
}

TEST_F(TableTest, TableAttributesSizeColoursAndHooks) {
    Fill(2, 1, {"a", "b"});
    table->SetWidth(0);  // computed: round((5 + 2) x 8 x 1.05) = 59
    table->SetColWidth(0, 5);
    table->SetColWidth(1, 2);
    table->SetHeight(-200);
    table->SetCellBorder(0);
    table->SetBGColor(clRed);
    table->SetFontColor(clBlue);
    table->SetFontSize(2);
    table->JS_OnUserMouseOut().SetScript("plain");
    table->JS_OnUserClick().SetScript("pick");
    EXPECT_THAT(Html(), ::testing::StartsWith(
                            "<TABLE BORDER=0 WIDTH=59% HEIGHT=200 OnClick=pick(); OnMouseOut=plain();>\r\n"
                            "<FONT  BGCOLOR=\"#FF0000\" COLOR=\"#0000FF\"SIZE=2><TR >"));
}

TEST_F(TableTest, RowAndCellEventsWriteTheirAttributesInOrder) {
    Fill(2, 1, {"a", "b"});
    std::vector<std::string> calls;
    table->OnSetupRowJavascript = [&](TVIRN_Table*, int row, int col, std::string& id, std::string& down,
                                      std::string& up, std::string& over, std::string& out,
                                      std::string& click, std::string& dbl, std::string& press,
                                      std::string& keyDown, std::string& keyUp, TVIRN_Object*&) {
        calls.push_back("row " + std::to_string(row) + "," + std::to_string(col));
        id = "r" + std::to_string(row);
        keyUp = "'u'";
        keyDown = "'kd'";
        press = "'p'";
        dbl = "'d'";
        click = "'c'";
        up = "'mu'";
        down = "'md'";
        out = "'o'";
        over = "'v'";
    };
    table->OnSetupCellJavascript = [&](TVIRN_Table*, int row, int col, std::string& id, std::string&,
                                       std::string&, std::string&, std::string&, std::string& click,
                                       std::string&, std::string&, std::string&, std::string&,
                                       TVIRN_Object*&) {
        calls.push_back("cell " + std::to_string(row) + "," + std::to_string(col));
        if (col == 1) {
            id = "\"b1\"";
            click = "\"go(1)\"";
        }
    };
    EXPECT_EQ(Html(),
              kStart +
                  "<TR  ID=r0 onmouseover='v' onmouseout='o' onmousedown='md' onmouseup='mu' onclick='c'"
                  " ondblclick='d' onkeypress='p' onkeydown='kd' onkeyup='u'>"
                  "<TD NOWRAP>a<TD NOWRAP ID=\"b1\" onclick=\"go(1)\">b\r\n" +
                  kEnd);
    EXPECT_THAT(calls, ::testing::ElementsAre("row 0,-1", "cell 0,0", "cell 0,1"));
}

TEST_F(TableTest, ClickableCellsLinkColumnAndRowToTheirFrame) {
    Fill(2, 3, {"h0", "1", "2", "h1", "x", "y"});
    auto* frame = Add<TTestPanel>("Detail");
    std::vector<std::string> seen;
    table->OnSetupClickableCell = [&](TVIRN_Table*, int row, int col, bool& clickable,
                                      TVIRN_Object*& target) {
        seen.push_back(std::to_string(row) + "," + std::to_string(col) +
                       (target ? " " + target->Name() : ""));
        clickable = row == 2 && col == 1;
        if (clickable) target = frame;
    };
    EXPECT_THAT(Html(),
                HasSubstr("<TD NOWRAP><A HREF=quillet.so?_VIRN_SESSIONID=5:Page&Orders=Orders&_VIRN_DATA=1:2"
                          " TARGET=\"Detail\">y</A>\r\n"));
    EXPECT_EQ(seen.size(), 6U);
    EXPECT_EQ(seen[0], "0,0");

    // The table's own frame is the default target, and is forgotten when it goes.
    table->OnSetupClickableCell = nullptr;
    table->SetColClickable(0, true);
    table->SetSubmitToFrame(frame);
    EXPECT_THAT(Html(),
                HasSubstr("<TD NOWRAP><A HREF=quillet.so?_VIRN_SESSIONID=5:Page&Orders=Orders&_VIRN_DATA=0:1"
                          " TARGET=\"Detail\">1</A><TD NOWRAP>x\r\n"));
    delete frame;
    EXPECT_EQ(table->SubmitToFrame(), nullptr);
    EXPECT_THAT(
        Html(),
        HasSubstr("<TD NOWRAP><A HREF=quillet.so?_VIRN_SESSIONID=5:Page&Orders=Orders&_VIRN_DATA=0:1>1</A>"));

    // Without a session there is no address.
    body->SetSession(nullptr);
    EXPECT_THAT(Html(), HasSubstr("<TD NOWRAP><A HREF=>1</A>"));
}

TEST_F(TableTest, ATableHasNoWmlAndTakesNoPostedValue) {
    Fill(1, 1, {"a"});
    EXPECT_EQ(Wml(table), "");
    std::string fields = "x";
    table->RenderWMLPostFields(fields);
    EXPECT_EQ(fields, "");
    table->SetPostedValue("ignored");
    EXPECT_EQ(table->Cells().GetString(0, 0), "a");
}

TEST_F(TableTest, TheTemplatePagePlacesTheTableAtItsMarker) {
    Fill(1, 1, {"[!--TEMPLATE BODYNAME--!]"});
    body->SetEnableTemplates(true);
    body->HTML().SetText(
        "<HTML><HEAD></HEAD><BODY>[!--TEMPLATE EVENTHANDLER--!]<FORM>[!--TEMPLATE Orders--!]</FORM>"
        "</BODY></HTML>");
    std::string page;
    body->RenderHTML(page);
    EXPECT_THAT(page, HasSubstr("<FORM>" + kStart + "<TR ><TD NOWRAP>&#91;!--TEMPLATE BODYNAME--!]\r\n" +
                                kEnd + "</FORM>"));
    EXPECT_THAT(page, Not(HasSubstr("HandleEvent(")));  // a table alone needs no event function
}

// A body that publishes a SubmitToFrame, as generated forms do.
class TFramedPage : public TVIRN_HTML {
  public:
    using TVIRN_HTML::TVIRN_HTML;
    TVIRN_Object* SubmitToFrame() const { return frame; }
    void SetSubmitToFrame(TVIRN_Object* f) { frame = f; }
    TVIRN_Object* frame = nullptr;
};

const auto framedPageClass =
    TClassRegistrar<TFramedPage, TVIRN_HTML>("TFramedPage")
        .Reference("SubmitToFrame", &TFramedPage::SubmitToFrame, &TFramedPage::SetSubmitToFrame);

TEST_F(TableTest, WithoutAFrameOfItsOwnACellLinkTargetsTheBodysFrame) {
    auto* framed = new TFramedPage(module.get());
    framed->SetName("Framed");
    framed->SetSession(session);
    table->SetParent(framed);
    Fill(1, 1, {"a"});
    table->SetColClickable(0, true);
    EXPECT_THAT(Html(),
                HasSubstr("<A HREF=quillet.so?_VIRN_SESSIONID=5:Framed&Orders=Orders&_VIRN_DATA=0:0>a</A>"));
    framed->frame = Add<TTestPanel>("Lower");
    EXPECT_THAT(Html(), HasSubstr("&_VIRN_DATA=0:0 TARGET=\"Lower\">a</A>"));
}

}  // namespace
