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

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// TextWithCRLF(Substitute(text, variables, style, unclosed)) in one pass: the breaks of the values
// are made CR LF too, and a value's break next to one of the text is one break where the two make a
// CR LF.
std::string SubstituteWithCRLF(std::string text, const TStrings& variables, TVIRN_VariableType style,
                               TUnclosedMarker unclosed);
// The same, telling also whether the result may hold a start marker of style watched (one left
// unfilled, one in a value, or one that a value makes with the text beside it): false only when it
// certainly holds none, so that a later pass of that style may be skipped. That is known without a
// scan of its own only when watched is style and there are variables; else the answer is true.
std::string SubstituteWithCRLF(std::string text, const TStrings& variables, TVIRN_VariableType style,
                               TUnclosedMarker unclosed, TVIRN_VariableType watched, bool& mayHoldWatched);

// A text with its markers found once, for a text that is substituted again and again (a template):
// the markers in text order and their distinct names in upper case. Immutable once made, so the
// sessions whose template has the same text share one (PrepareText).
class TVIRN_PreparedText {
  public:
    struct TMarker {
        std::size_t Open;  // where the start marker begins
        std::size_t End;   // just after the end marker
        std::size_t NameAt, NameLength;
        int Name;  // index in UpperNames
    };

    TVIRN_PreparedText(std::string text, TVIRN_VariableType style);

    const std::string& Text() const { return text_; }
    TVIRN_VariableType Style() const { return style_; }
    const std::vector<TMarker>& Markers() const { return markers_; }
    const std::vector<std::string>& UpperNames() const { return upperNames_; }
    // The index in UpperNames of a name given in upper case, -1 when no marker has it.
    int FindUpperName(std::string_view upperName) const;
    // A name of UpperNames as its first marker writes it.
    std::string_view WrittenName(int name) const {
        const TMarker& first =
            markers_[static_cast<std::size_t>(firstMarkers_[static_cast<std::size_t>(name)])];
        return std::string_view(text_).substr(first.NameAt, first.NameLength);
    }
    // Whether the text holds a start marker without an end marker after it (the scan ends there).
    bool Unclosed() const { return unclosedAt_ != std::string::npos; }
    // Whether the upper-case text holds "[!--TEMPLATE EVENTHANDLER--!]" anywhere.
    bool HasEventHandlerMarker() const { return eventHandlerMarker_; }

    // The text with each marker whose name has a value (values[index in UpperNames], none keeps the
    // marker) replaced, as Substitute does: an unclosed start marker raises or, with Keep, ends the
    // pass. The result has room for spare more bytes, for a caller that adds to it.
    using TValues = std::vector<std::optional<std::string_view>>;
    std::string Fill(const TValues& values, TUnclosedMarker unclosed, std::size_t spare = 0) const;
    // Gives every name that has no value in values the value of its line in variables, if any.
    void LookUp(const TStrings& variables, TValues& values) const;
    // Fill with the values of a name=value list; the text unchanged for an empty list.
    std::string Fill(const TStrings& variables, TUnclosedMarker unclosed) const;

  private:
    std::string text_;
    TVIRN_VariableType style_;
    std::vector<TMarker> markers_;
    std::vector<std::string> upperNames_;
    std::vector<int> firstMarkers_;  // per name of upperNames_: the index of its first marker
    std::vector<std::pair<std::size_t, int>> nameIndex_;  // (HashText(name), index in upperNames_), sorted
    std::size_t unclosedAt_ = std::string::npos;          // the name position of an unclosed start marker
    bool eventHandlerMarker_ = false;
};

// The prepared form of text in style: one made earlier for the same text and style while anyone
// still holds it, else a new one.
std::shared_ptr<const TVIRN_PreparedText> PrepareText(const std::string& text, TVIRN_VariableType style);
