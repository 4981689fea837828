// Style definitions: the LINK elements that relate a page to other bodies of its session (home,
// help, next, ...) and up to three style sheets, written into the head of a generated form.
//
//   object Styles: TVIRN_StyleDefinition
//     Home = MainForm
//     Help = HelpForm
//     Sheet1 = SiteStyle
//   end
//   object SiteStyle: TVIRN_StyleSheet
//     Lines = ('body { font-family: sans-serif; }')
//   end
//
// Each relation writes <link TITLE="title" REL="HOME" HREF="address of the body">; a relation or
// sheet that is not set or not visible is left out. TVIRN_Base_StyleSheet is the base of the
// sheets; TVIRN_StyleSheet writes its lines as a STYLE element.
#pragma once

#include <array>
#include <string>

#include "framework/core/VIRN_Objects.h"
#include "platform/vcl/Classes.h"

class TVIRN_Body;

// The base of the style sheets a style definition writes; descendants supply the HTML.
class TVIRN_Base_StyleSheet : public TVIRN_DBObject {
  public:
    explicit TVIRN_Base_StyleSheet(TComponent* AOwner) : TVIRN_DBObject(AOwner) {}
    void SetPostedValue(const std::string& value) override;
};

// A style sheet written into the page: its lines (the author's CSS) in a STYLE element.
class TVIRN_StyleSheet : public TVIRN_Base_StyleSheet {
  public:
    explicit TVIRN_StyleSheet(TComponent* AOwner) : TVIRN_Base_StyleSheet(AOwner) {}
    TStrings& Lines() { return lines_; }
    const TStrings& Lines() const { return lines_; }
    // "<STYLE TYPE=\"text/css\">" CR LF + the lines, each followed by CR LF, + "</STYLE>".
    void RenderHTML(std::string& out) override;

  private:
    TStringList lines_;
};

// The relations a style definition writes, in the order it writes them.
enum TVIRN_StyleRelation {
    srBookmark,
    srCopyright,
    srGlossary,
    srHelp,
    srHome,
    srIndex,
    srNext,
    srPrevious,
    srContents,
    srUp,
};

// The LINK elements and style sheets of a page's head, one reference per relation and sheet.
class TVIRN_StyleDefinition : public TVIRN_Object {
  public:
    static constexpr int RelationCount = srUp + 1;
    static constexpr int SheetCount = 3;

    explicit TVIRN_StyleDefinition(TComponent* AOwner);
    ~TVIRN_StyleDefinition() override;

    // The body of a relation; none when not set. Every reference is cleared when its component is
    // freed.
    TVIRN_Body* Relation(TVIRN_StyleRelation relation) const { return relations_[relation]; }
    void SetRelation(TVIRN_StyleRelation relation, TVIRN_Body* body);
    // Sheets 0 to 2 (Sheet1 to Sheet3); any other index raises Exception
    // "Stylesheet number out of range (0..2)".
    TVIRN_Base_StyleSheet* Sheet(int index) const;
    void SetSheet(int index, TVIRN_Base_StyleSheet* sheet);

    // The LINK elements of the set and visible relations in their order, then the set and visible
    // sheets, separated by CR LF (none after the last).
    void RenderHTML(std::string& out) override;
    void SetPostedValue(const std::string& value) override;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // Replaces slot with component, moving the free-notification along.
    template <class C>
    void Refer(C*& slot, C* component);

    std::array<TVIRN_Body*, RelationCount> relations_{};
    std::array<TVIRN_Base_StyleSheet*, SheetCount> sheets_{};
};
