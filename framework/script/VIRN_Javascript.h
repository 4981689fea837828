// Script components: blocks of script the page's author writes, with macros for facts of the
// session, placed in the head of a generated form or at its end (and before or after a frameset).
//
// A body lists its script components in its script list ("Javascripts"); each renders its lines as
// one script block, with every macro "[!--NAME--!]" or "[!--NAME(arguments)--!]" replaced:
//
//   object Script1: TVIRN_Base_Javascript
//     Placement = jsFirst
//     Lines = (
//       'var sessionId = [!--SESSIONID--!];'
//       'function ping() { [!--CALLBACK(ping)--!]; }')
//   end
//
// SESSIONID, DLLNAME or MODULENAME, SCRIPTNAME, IMAGEPATH, FRAMESRC(frame,body), STAMP and
// CALLBACK(arguments) are known; any other macro stays in the text as written, for the session's
// variables to fill. The lines are the author's: they are written as they stand.
#pragma once

#include <string>

#include "framework/core/VIRN_Objects.h"
#include "platform/vcl/Classes.h"

// Where a script component goes: the head of a generated form and before a frameset (jsFirst), or
// after the form or frameset (jsLast).
enum TVIRN_JS_Placement { jsFirst, jsLast };

// A script component: the author's lines with their macros expanded, in one script block.
class TVIRN_Base_Javascript : public TVIRN_Object {
  public:
    explicit TVIRN_Base_Javascript(TComponent* AOwner);
    ~TVIRN_Base_Javascript() override;

    // The site setup whose image path IMAGEPATH writes (a component that implements
    // IVIRN_ImagePath); cleared when it is freed.
    TComponent* Setup() const { return setup_; }
    void SetSetup(TComponent* setup);
    TVIRN_JS_Placement Placement() const { return placement_; }
    void SetPlacement(TVIRN_JS_Placement placement) { placement_ = placement; }
    // The script text, one line per entry. Assigning copies.
    TStrings& Lines() { return lines_; }
    const TStrings& Lines() const { return lines_; }
    void SetLines(const TStrings& lines) { lines_.Assign(lines); }

    // The session the component got when its page module was loaded.
    void SetSession(IVIRN_SessionContext* session) override { session_ = session; }

    // The lines, each followed by CR LF, with their macros expanded, in one script block.
    void RenderHTML(std::string& out) override;
    // The lines, each followed by CR LF, as written.
    void RenderWML(std::string& out) override;
    void SetPostedValue(const std::string& value) override;

    // text with every macro replaced. A start marker without an end marker raises Exception
    // "Macro endmarker not found " + the 30 characters from the start marker; FRAMESRC with fewer
    // than two arguments raises "Syntax: [!--FRAMESRC(Framename,Formname)--!]".
    std::string ExpandMacros(const std::string& text) const;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    bool HeldSession(IVIRN_SessionContext*& session) const override;

  private:
    // The expansion of one macro (the text between the markers).
    std::string ExpandMacro(const std::string& macro) const;

    TComponent* setup_ = nullptr;
    TVIRN_JS_Placement placement_ = jsFirst;
    TStringList lines_;
    IVIRN_SessionContext* session_ = nullptr;
};
