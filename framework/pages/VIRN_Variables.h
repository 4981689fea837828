// Marker substitution: the mechanism by which template bodies and sessions fill the placeholders of a
// page text with the values of a name=value list.
//
//   TStringList vars;
//   vars.SetValue("TEMPLATE BODYNAME", "Main");
//   Substitute("<form name=\"[!--TEMPLATE BODYNAME--!]\">", vars, virnVarTypeStandard);
//   // -> "<form name=\"Main\">"
//
// A marker is the start marker, a variable name and the end marker with nothing between them. Names
// compare without regard to case. A marker whose name has no variable stays in the text unchanged, so
// a later substitution with another list may still fill it; a value put into the text is never
// scanned again.
#pragma once

#include <string>

#include "platform/rtl/SysUtils.h"

class TStrings;

// The marker style of a variable list.
enum TVIRN_VariableType {
    virnVarTypeStandard,     // "[!--" name "--!]"
    virnVarTypeHTMLComment,  // "<!-- VIRN " name " -->"
};

const std::string& VariableStartMarker(TVIRN_VariableType style);
const std::string& VariableEndMarker(TVIRN_VariableType style);

// What a substitution pass does with a start marker that has no end marker after it.
enum class TUnclosedMarker {
    Raise,  // the author's own template: a fault the author must see
    Keep,   // a whole answer, control output included: the rest stays text as it is
};

// Replaces every marker of style in text whose name is a variable of variables. With an empty list the
// text comes back unchanged. A start marker without an end marker after it raises Exception
// "Variable endmarker not found " + the 30 characters after the start marker, or with
// TUnclosedMarker::Keep ends the pass, leaving the rest of the text unchanged.
std::string Substitute(const std::string& text, const TStrings& variables, TVIRN_VariableType style,
                       TUnclosedMarker unclosed = TUnclosedMarker::Raise);
