#include "framework/pages/VIRN_StyleSheet.h"

#include <algorithm>

#include "framework/pages/VIRN_Body.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// The text between the body's title and its address, per relation.
const char* const kRelationTexts[] = {
    "\" REL=\"BOOKMARK\" HREF=\"", "\" REL=\"COPYRIGHT\" HREF=\"", "\" REL=\"GLOSSARY\" HREF=\"",
    "\" REL=\"HELP\" HREF=\"",     "\" REL=\"HOME\" HREF=\"",      "\" REL=\"INDEX\" HREF=\"",
    "\" REL=\"NEXT\" HREF=\"",     "\" REL=\"PREVIOUS\" HREF=\"",  "\" REL=\"CONTENTS\" HREF=\"",
    "\" REL=\"UP\" HREF=\"",
};

template <TVIRN_StyleRelation R>
TVIRN_Body* GetRelation(const TVIRN_StyleDefinition& d) {
    return d.Relation(R);
}
template <TVIRN_StyleRelation R>
void SetRelation(TVIRN_StyleDefinition& d, TVIRN_Body* body) {
    d.SetRelation(R, body);
}
template <int I>
TVIRN_Base_StyleSheet* GetSheet(const TVIRN_StyleDefinition& d) {
    return d.Sheet(I);
}
template <int I>
void SetSheet(TVIRN_StyleDefinition& d, TVIRN_Base_StyleSheet* sheet) {
    d.SetSheet(I, sheet);
}

[[maybe_unused]] const auto kBaseSheetRegistration =
    TClassRegistrar<TVIRN_Base_StyleSheet, TVIRN_DBObject>("TVIRN_Base_StyleSheet");
[[maybe_unused]] const auto kSheetRegistration =
    TClassRegistrar<TVIRN_StyleSheet, TVIRN_Base_StyleSheet>("TVIRN_StyleSheet")
        .Strings("Lines", [](TVIRN_StyleSheet& s) -> TStrings& { return s.Lines(); });

[[maybe_unused]] const auto kDefinitionRegistration =
    TClassRegistrar<TVIRN_StyleDefinition, TVIRN_Object>("TVIRN_StyleDefinition")
        .Reference("Sheet1", &GetSheet<0>, &SetSheet<0>)
        .Reference("Sheet2", &GetSheet<1>, &SetSheet<1>)
        .Reference("Sheet3", &GetSheet<2>, &SetSheet<2>)
        .Reference("Bookmark", &GetRelation<srBookmark>, &SetRelation<srBookmark>)
        .Reference("Copyright", &GetRelation<srCopyright>, &SetRelation<srCopyright>)
        .Reference("Glossary", &GetRelation<srGlossary>, &SetRelation<srGlossary>)
        .Reference("Help", &GetRelation<srHelp>, &SetRelation<srHelp>)
        .Reference("Home", &GetRelation<srHome>, &SetRelation<srHome>)
        .Reference("Index", &GetRelation<srIndex>, &SetRelation<srIndex>)
        .Reference("Next", &GetRelation<srNext>, &SetRelation<srNext>)
        .Reference("Previous", &GetRelation<srPrevious>, &SetRelation<srPrevious>)
        .Reference("Contents", &GetRelation<srContents>, &SetRelation<srContents>)
        .Reference("Up", &GetRelation<srUp>, &SetRelation<srUp>);

void CheckSheetIndex(int index) {
    if (index < 0 || index >= TVIRN_StyleDefinition::SheetCount)
        throw Exception("Stylesheet number out of range (0..2)");
}

}  // namespace

void TVIRN_Base_StyleSheet::SetPostedValue(const std::string&) {}

void TVIRN_StyleSheet::RenderHTML(std::string& out) {
    out = "<STYLE TYPE=\"text/css\">\r\n" + lines_.Text() + "</STYLE>";
}

TVIRN_StyleDefinition::TVIRN_StyleDefinition(TComponent* AOwner) : TVIRN_Object(AOwner) {}

TVIRN_StyleDefinition::~TVIRN_StyleDefinition() = default;

template <class C>
void TVIRN_StyleDefinition::Refer(C*& slot, C* component) {
    if (slot == component) return;
    C* old = slot;
    slot = component;
    // The old component may still fill another slot; it keeps telling this one while it does.
    const TComponent* left = old;
    const auto same = [left](const TComponent* c) { return c == left; };
    if (old && std::none_of(relations_.begin(), relations_.end(), same) &&
        std::none_of(sheets_.begin(), sheets_.end(), same))
        RemoveFreeNotification(old);
    if (component) component->FreeNotification(this);
}

void TVIRN_StyleDefinition::SetRelation(TVIRN_StyleRelation relation, TVIRN_Body* body) {
    Refer(relations_.at(relation), body);
}

TVIRN_Base_StyleSheet* TVIRN_StyleDefinition::Sheet(int index) const {
    CheckSheetIndex(index);
    return sheets_[index];
}

void TVIRN_StyleDefinition::SetSheet(int index, TVIRN_Base_StyleSheet* sheet) {
    CheckSheetIndex(index);
    Refer(sheets_[index], sheet);
}

void TVIRN_StyleDefinition::RenderHTML(std::string& out) {
    out.clear();
    bool first = true;
    const auto separate = [&out, &first] {
        if (!first) out += "\r\n";
        first = false;
    };
    for (int i = 0; i < RelationCount; ++i) {
        TVIRN_Body* body = relations_[i];
        if (!body || !body->Visible()) continue;
        std::string address;
        body->ActionURL(address);
        separate();
        out += "<link TITLE=\"" + body->Title() + kRelationTexts[i] + address + "\">";
    }
    for (TVIRN_Base_StyleSheet* sheet : sheets_) {
        if (!sheet || !sheet->Visible()) continue;
        std::string html;
        sheet->RenderHTML(html);
        separate();
        out += html;
    }
}

void TVIRN_StyleDefinition::SetPostedValue(const std::string&) {}

void TVIRN_StyleDefinition::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    for (TVIRN_Body*& body : relations_)
        if (body == AComponent) body = nullptr;
    for (TVIRN_Base_StyleSheet*& sheet : sheets_)
        if (sheet == AComponent) sheet = nullptr;
}
