// Template bodies: pages rendered from an HTML text written by the page's author.
//
// The template is an HTML document in which markers stand for what the framework fills in: every
// direct child's HTML, the hidden administration fields, the event script and facts of the session.
// A marker is a variable name between the start and end markers of the body's VariableType:
//
//   <form name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method=POST>
//   [!--TEMPLATE VIRNFORMADM--!]
//   [!--TEMPLATE EVENTHANDLER--!]
//   [!--TEMPLATE VIRN_Button1--!]
//   </form>
//
// With EnableTemplates on, rendering puts each child's HTML at the markers "TEMPLATE " + its name,
// fills "TEMPLATE EVENTHANDLER" and "TEMPLATE VIRNFORMADM" in the body's Variables and the session
// facts (SESSIONID, USERNAME, BODYNAME, ...) in the session's variables; the author may add own
// variables. The template is scanned for its markers once per text. Markers the body does
// not know stay in the page for the session's substitution. Values are put in as they are (a child's
// HTML is markup), except the user name, which comes from the browser and is HTML-escaped. The
// finished page also gets the client script the request collected (TVIRN_JsCtrl::FinishPage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/pages/VIRN_HandledBody.h"
#include "framework/pages/VIRN_Variables.h"
#include "platform/vcl/Classes.h"

class TVIRN_Base_HTML : public TVIRN_Handled_Body, public IVIRN_TemplatePage {
  public:
    explicit TVIRN_Base_HTML(TComponent* AOwner);
    ~TVIRN_Base_HTML() override;
    const IVIRN_TemplatePage* AsTemplatePage() const override { return this; }

    // The template, one line per entry; a new body has an eight-line skeleton. Assigning copies.
    // Until the lines are asked for, and again once loaded, the body keeps only the template's
    // text, shared with the bodies that have the same; the lines are made when they are asked for.
    TStrings& HTML();
    const TStrings& HTML() const;
    void SetHTML(const TStrings& lines);

    // Whether the body holds the lines (they were asked for, or set); and giving them up again when
    // they read back as the kept text, for a reader that only looked at them.
    bool HoldsLines() const { return html_ != nullptr; }
    void ShareUnchangedLines();

    // Refused with EVIRN_TemplateError ("HTML need to have <HEAD>.") when address is not empty and
    // the template has no <HEAD>, since the script tag could not be placed; the old value stays.
    // While a stored description is read, the template may come later: Loaded checks then.
    void SetUseJSfile(const std::string& address) override;
    // A stored UseJSfile on a template without <HEAD> is abandoned and the refusal logged, as the
    // designer would have been told; the module still loads.
    void Loaded() override;

    // Fills the variables: mode 1 with the children's HTML, mode 2 with their WML.
    void PrepareTemplates(int mode) override;
    // The page: the template (or the bound field's text) with the body's markers replaced and the
    // collected client script inserted. With templates enabled each child's HTML goes straight to
    // its markers; the body's Variables get the built-in lines but not the children's HTML.
    void RenderHTML(std::string& out) override;
    // The page the template produces, with the body's markers replaced once more (the children's
    // HTML is then kept in Variables, as PrepareTemplates leaves it).
    void RenderWML(std::string& out) override;

    // The template text: the bound field's text when the body is bound to a field, else the lines of
    // HTML each followed by CR LF. The reference is good until the next call or change.
    const std::string& TemplateText() const override;
    // Whether TemplateText holds "[!--TEMPLATE EVENTHANDLER--!]" in any case; looked for once per
    // template text, not by every button of every rendering.
    bool HasEventHandlerMarker() const override;

  private:
    using TChildOutput = std::pair<const TVIRN_Object*, std::string>;

    bool TemplateHasHead() const;
    // Makes html_ hold the lines when only their text is kept.
    void TakeLines() const;
    // The lines' text prepared in the body's marker style.
    const TVIRN_PreparedText& PreparedLines() const;
    // The template text with its markers found, prepared again when the text or the marker style
    // changes; the prepared form is shared with the other bodies that have the same text.
    const TVIRN_PreparedText& Prepared() const { return *PreparedShared(); }
    const std::shared_ptr<const TVIRN_PreparedText>& PreparedShared() const;
    // Renders the direct children in child order (mode 1 HTML, 2 WML; an invisible child renders
    // nothing) and notes in UsesEvents whether one posts server events.
    std::vector<TChildOutput> RenderChildren(int mode);
    // Sets "TEMPLATE EVENTHANDLER", "TEMPLATE VIRNFORMADM" and the session's variables.
    void PrepareBuiltIns();
    // The template with each child's output at the markers of "TEMPLATE " + its name and the body's
    // variables at the other markers.
    std::string FillTemplate(const std::vector<TChildOutput>& children) const;

    // The lines, made only when they are asked for; while there are none, lines_ holds their
    // text (a new body's skeleton, or the loaded template).
    mutable std::unique_ptr<TStringList> html_;
    mutable std::shared_ptr<const TVIRN_PreparedText> lines_;  // the lines' text, prepared
    mutable unsigned long long linesChanges_ = ~0ull;          // html_->ChangeCount() lines_ was made at
    mutable std::shared_ptr<const TVIRN_PreparedText> field_;  // the bound field's text, prepared
    bool childrenInVariables_ = false;  // set while RenderWML renders: RenderHTML then fills Variables
    // The size of each child's last output, by its place among the children: the next output is
    // given that room first, which spares most of its growth.
    std::vector<std::uint32_t> childSizes_;

    // The markers FillTemplate found for the children, kept for the prepared text they were found
    // in (held, so that no other text can come at its address): a child whose name still matches
    // the marker noted at its place takes that marker without a look-up.
    struct TChildMarkers {
        std::shared_ptr<const TVIRN_PreparedText> prepared;
        // Per place in the children FillTemplate was given: the index in the text's UpperNames of
        // "TEMPLATE " + the child's name, -1 for none found (looked for again on every rendering).
        std::vector<int> children;
        int eventHandler = -1, formAdmin = -1;
    };
    mutable TChildMarkers childMarkers_;

    // For the markers no child fills, the line of Variables each takes, as TVIRN_PreparedText::
    // LookUp finds it: kept for the prepared text and the names of the lines it was found with
    // (and whether the code page has double-byte characters, by which names compare), since the
    // values change on every rendering but the names seldom.
    struct TVariableLines {
        std::shared_ptr<const TVIRN_PreparedText> prepared;
        bool doubleByte = false;
        std::vector<std::string> names;  // per line: up to and with its first "="; all of one without
        std::vector<int> lines;          // per name of the text: its line, -1 for none
    };
    mutable TVariableLines variableLines_;
    // Gives every name of the text that has no value in values the value of its line in Variables.
    void LookUpVariables(const std::shared_ptr<const TVIRN_PreparedText>& prepared,
                         TVIRN_PreparedText::TValues& values) const;
};

// The template body placed on page modules: TVIRN_Base_HTML with its properties published.
class TVIRN_HTML : public TVIRN_Base_HTML {
  public:
    explicit TVIRN_HTML(TComponent* AOwner) : TVIRN_Base_HTML(AOwner) {}
};
