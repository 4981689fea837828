// SubstituteWithCRLF's word on whether its result may still hold a start marker of another pass's
// style: the session manager skips its own scan of a page on a "no", so a wrong "no" would leave a
// manager marker unfilled in the answer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/pages/VIRN_Variables.h"
#include "platform/vcl/Classes.h"

namespace {

TStringList Lines(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

// The manager's variables of every case: a pass over the result with them changes it exactly when
// the result holds a start marker of its style followed by a known name.
const TStringList& ManagerVariables() {
    static const TStringList variables = Lines({"X=mx", "SERVERAPP=/app.so", "A=ma"});
    return variables;
}

struct TCase {
    const char* what;
    std::string text;
    std::vector<std::string> sessionVariables;
    TVIRN_VariableType sessionStyle;
    TVIRN_VariableType managerStyle;
    bool mayHold;  // what the pass must answer
};

const TVIRN_VariableType kStd = virnVarTypeStandard;
const TVIRN_VariableType kCom = virnVarTypeHTMLComment;

TEST(MarkerWatch, AnswersNoOnlyWhenTheResultHoldsNoStartMarkerOfTheManagersStyle) {
    const TCase cases[] = {
        {"no marker at all", "<p>plain\npage</p>", {"A=1"}, kStd, kStd, false},
        {"every marker filled with plain values",
         "a[!--A--!]b[!--B--!]\n",
         {"A=1", "B=2"},
         kStd,
         kStd,
         false},
        {"a value holds a manager marker", "a[!--A--!]b", {"A=[!--X--!]"}, kStd, kStd, true},
        {"a value holds just the start marker", "a[!--A--!]b", {"A=x[!--"}, kStd, kStd, true},
        {"text ends in a marker's start, the value ends it", "t[!-[!--A--!]", {"A=-X--!]"}, kStd, kStd, true},
        {"a value starts a marker the text ends", "[!--A--!]-X--!]", {"A=[!-"}, kStd, kStd, true},
        {"a marker across two values and the text between",
         "[!--A--!]-[!--B--!]-X--!]",
         {"A=[!", "B=-"},
         kStd,
         kStd,
         true},
        {"a marker across three short values",
         "[!--A--!][!--B--!][!--C--!]-X--!]",
         {"A=[", "B=!-", "C=-"},
         kStd,
         kStd,
         true},
        {"a marker across empty values", "[!-[!--A--!][!--B--!]-X--!]", {"A=", "B="}, kStd, kStd, true},
        {"an empty value between text that makes no marker", "[!-[!--A--!]x-", {"A="}, kStd, kStd, false},
        {"a session marker left unfilled", "a[!--SERVERAPP--!]b[!--A--!]", {"A=1"}, kStd, kStd, true},
        {"an unclosed session marker", "a[!--A--!]b[!--X", {"A=1"}, kStd, kStd, true},
        {"an unfilled marker whose name holds a start", "[!--Q[!--X--!]", {"A=1"}, kStd, kStd, true},
        {"a filled marker whose name holds a start", "[!--Q[!--X--!]", {"Q[!--X=v"}, kStd, kStd, false},
        {"a break between the halves is no marker", "[!-\n-X--!]", {"A=1"}, kStd, kStd, false},
        {"a break made CR LF between value and text", "[!--A--!]\n-X--!]", {"A=[!-\r"}, kStd, kStd, false},
        {"comment style alike, value made marker",
         "a<!-- VIRN A -->b",
         {"A=<!-- VIRN X -->"},
         kCom,
         kCom,
         true},
        {"comment style alike, across the join", "<!-- VI<!-- VIRN A -->X -->", {"A=RN "}, kCom, kCom, true},
        {"comment style alike, all filled", "a<!-- VIRN A -->b", {"A=1"}, kCom, kCom, false},
        {"comment style alike, unclosed", "a<!-- VIRN A", {"A=1"}, kCom, kCom, true},
        {"session comment style, manager standard", "<!-- VIRN A -->[!--X--!]", {"A=1"}, kCom, kStd, true},
        {"session standard, manager comment style", "[!--A--!]<!-- VIRN X -->", {"A=1"}, kStd, kCom, true},
        {"styles differ, nothing to find", "plain", {"A=1"}, kStd, kCom, true},
        {"no session variables", "plain", {}, kStd, kStd, true},
    };
    for (const TCase& c : cases) {
        const TStringList variables = Lines(c.sessionVariables);
        bool mayHold = !c.mayHold;
        const std::string result = SubstituteWithCRLF(c.text, variables, c.sessionStyle,
                                                      TUnclosedMarker::Keep, c.managerStyle, mayHold);
        // The result is the one the other form gives.
        EXPECT_EQ(result, SubstituteWithCRLF(c.text, variables, c.sessionStyle, TUnclosedMarker::Keep))
            << c.what;
        EXPECT_EQ(mayHold, c.mayHold) << c.what;
        if (!mayHold) {
            EXPECT_EQ(result.find(VariableStartMarker(c.managerStyle)), std::string::npos) << c.what;
            EXPECT_EQ(Substitute(result, ManagerVariables(), c.managerStyle, TUnclosedMarker::Keep), result)
                << c.what;
        }
    }
}

// Texts and values put together from pieces that make, break and split markers, each result with
// a "no" checked for a start marker of the watched style.
TEST(MarkerWatch, NoIsNeverWrongForTextsAndValuesMadeOfMarkerPieces) {
    const std::vector<std::string> pieces = {"[",   "!",          "-",    "[!-",   "[!--",    "--!]",
                                             "-!]", "A",          "X",    "\r",    "\n",      "x",
                                             "<!-", "<!-- VIRN ", " -->", "VIRN ", "<!-- VI", ""};
    std::mt19937 random(20261221);
    const auto pick = [&](int most) {
        std::string text;
        for (int n = std::uniform_int_distribution<int>(0, most)(random); n > 0; --n)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        return text;
    };
    int noes = 0;
    for (int round = 0; round < 20000; ++round) {
        const TVIRN_VariableType style = round % 4 == 3 ? kCom : kStd;
        const TVIRN_VariableType watched = round % 8 == 7 ? (style == kStd ? kCom : kStd) : style;
        const std::string& start = VariableStartMarker(style);
        const std::string& end = VariableEndMarker(style);
        // Markers of known names among the pieces, so that values are put in.
        std::string text;
        for (int part = std::uniform_int_distribution<int>(1, 4)(random); part > 0; --part)
            text += pick(3) + (random() % 2 ? start + (random() % 2 ? "A" : "B") + end : "");
        text += pick(3);
        const TStringList variables = Lines({"A=" + pick(3), "B=" + pick(2)});
        bool mayHold = true;
        const std::string result =
            SubstituteWithCRLF(text, variables, style, TUnclosedMarker::Keep, watched, mayHold);
        ASSERT_EQ(result, SubstituteWithCRLF(text, variables, style, TUnclosedMarker::Keep)) << text;
        if (mayHold) continue;
        ++noes;
        ASSERT_EQ(result.find(VariableStartMarker(watched)), std::string::npos)
            << "text " << text << " A " << variables[0] << " B " << variables[1];
    }
    EXPECT_GT(noes, 1000);  // the pass does say no, often enough for the check to count
}

}  // namespace
