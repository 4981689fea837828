#include "framework/pages/VIRN_HTML.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/pages/VIRN_Variables.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

const char* const kDefaultTemplate[] = {
    "<HTML>",  "<META NAME=\"Generator\" CONTENT=\"zeqVIRN v. 3.0\">",
    "<HEAD>",  "<TITLE>ENTER THE TITLE HERE</TITLE>",
    "<BODY>",  "...ENTER THE HTML HERE...",
    "</BODY>", "</HTML>",
};

const auto baseRegistration = TClassRegistrar<TVIRN_Base_HTML, TVIRN_Handled_Body>("TVIRN_Base_HTML");

const auto registration =
    TClassRegistrar<TVIRN_HTML, TVIRN_Base_HTML>("TVIRN_HTML")
        .Boolean("HandleRequests", &TVIRN_HTML::HandleRequests, &TVIRN_HTML::SetHandleRequests, false)
        .Strings(
            "HTML", [](TVIRN_HTML& b) -> TStrings& { return b.HTML(); }, true)
        .Boolean("EnableTemplates", &TVIRN_HTML::EnableTemplates, &TVIRN_HTML::SetEnableTemplates, false)
        .String("EncType", &TVIRN_HTML::EncType, &TVIRN_HTML::SetEncType, "")
        .Reference("DataSource", &TVIRN_HTML::DataSource, &TVIRN_HTML::SetDataSource)
        .String("DataField", &TVIRN_HTML::DataField, &TVIRN_HTML::SetDataField, "")
        .String("Title", &TVIRN_HTML::Title, &TVIRN_HTML::SetTitle, "")
        .Strings("Variables", [](TVIRN_HTML& b) -> TStrings& { return b.Variables(); })
        .Enum("VariableType", &TVIRN_HTML::VariableType, &TVIRN_HTML::SetVariableType, virnVarTypeStandard);

// The skeleton's text, prepared once for every body.
const std::shared_ptr<const TVIRN_PreparedText>& DefaultTemplate() {
    // A function-local static is initialised once, even with several threads. The bodies can share
    // the result because it is const; one with another VariableType gets its own copy in
    // PreparedLines.
    static const std::shared_ptr<const TVIRN_PreparedText> prepared = [] {
        TStringList lines;
        for (const char* line : kDefaultTemplate) lines.Add(line);
        return PrepareText(lines.Text(), virnVarTypeStandard);
    }();
    return prepared;
}

}  // namespace

TVIRN_Base_HTML::TVIRN_Base_HTML(TComponent* AOwner) : TVIRN_Handled_Body(AOwner), lines_(DefaultTemplate()) {
    SetHandleRequests(false);
    SetUseSessionCookie(false);
}

TVIRN_Base_HTML::~TVIRN_Base_HTML() = default;

void TVIRN_Base_HTML::SetUseJSfile(const std::string& address) {
    // While loading, the lines may not have been read yet, so the check is left to Loaded. An
    // empty address is accepted with any template.
    if (!address.empty() && !ComponentState().Contains(csLoading) && !TemplateHasHead())
        throw EVIRN_TemplateError("HTML need to have <HEAD>.");
    TVIRN_Handled_Body::SetUseJSfile(address);
}

void TVIRN_Base_HTML::Loaded() {
    TVIRN_Handled_Body::Loaded();
    if (!UseJSfile().empty() && !TemplateHasHead()) {
        std::fprintf(stderr, "%s: UseJSfile \"%s\" abandoned: HTML need to have <HEAD>.\n", Name().c_str(),
                     UseJSfile().c_str());
        TVIRN_Handled_Body::SetUseJSfile(std::string());
    }
    // Every session of a module loads the same template: from here on the body keeps its text
    // alone, shared, unless the lines would not come back from that text as they are.
    ShareUnchangedLines();
}

void TVIRN_Base_HTML::ShareUnchangedLines() {
    if (!html_) return;
    TStringList again;
    again.SetText(PreparedLines().Text());
    if (again.Count() != html_->Count()) return;
    for (int i = 0; i < again.Count(); ++i)
        if (again[i] != (*html_)[i]) return;
    html_.reset();
}

// Callers may edit the returned list directly. No setter is involved: PreparedLines notices the
// edit by the list's change count.
TStrings& TVIRN_Base_HTML::HTML() {
    TakeLines();
    return *html_;
}

const TStrings& TVIRN_Base_HTML::HTML() const {
    TakeLines();
    return *html_;
}

void TVIRN_Base_HTML::SetHTML(const TStrings& lines) {
    if (!html_) {
        html_ = std::make_unique<TStringList>();
        // The highest value serves as a count that matches no list, which forces PreparedLines to
        // prepare the new text.
        linesChanges_ = ~0ull;  // lines_ holds another text
    }
    html_->Assign(lines);
}

// Turns the shared text back into an editable list. Noting the change count at once marks lines_
// as still valid, so merely reading the lines does not cause another preparation.
void TVIRN_Base_HTML::TakeLines() const {
    if (html_) return;
    html_ = std::make_unique<TStringList>();
    html_->SetText(lines_->Text());
    linesChanges_ = html_->ChangeCount();
}

bool TVIRN_Base_HTML::TemplateHasHead() const {
    return FindInUpperCase(PreparedLines().Text(), "<HEAD>") != std::string::npos;
}

// Replaces lines_ rather than altering it, so other holders of the old text are not affected. The
// second case covers a changed VariableType with unchanged lines.
const TVIRN_PreparedText& TVIRN_Base_HTML::PreparedLines() const {
    if (html_ && linesChanges_ != html_->ChangeCount()) {
        lines_ = PrepareText(html_->Text(), VariableType());
        linesChanges_ = html_->ChangeCount();
    } else if (lines_->Style() != VariableType()) {
        lines_ = PrepareText(lines_->Text(), VariableType());
    }
    return *lines_;
}

const std::shared_ptr<const TVIRN_PreparedText>& TVIRN_Base_HTML::PreparedShared() const {
    const TField* field = Field();
    if (!field) {
        field_.reset();
        PreparedLines();
        return lines_;
    }
    const std::string text = field->AsString();
    if (!field_ || field_->Style() != VariableType() || field_->Text() != text)
        field_ = PrepareText(text, VariableType());
    return field_;
}

const std::string& TVIRN_Base_HTML::TemplateText() const {
    return Prepared().Text();
}

bool TVIRN_Base_HTML::HasEventHandlerMarker() const {
    return Prepared().HasEventHandlerMarker();
}

std::vector<TVIRN_Base_HTML::TChildOutput> TVIRN_Base_HTML::RenderChildren(int mode) {
    std::vector<TChildOutput> outputs;
    outputs.reserve(Children().size());
    childSizes_.resize(Children().size());
    for (std::size_t i = 0; i < Children().size(); ++i) {
        TVIRN_Object* child = Children()[i];
        if (!child) continue;
        if (i >= childSizes_.size()) childSizes_.resize(i + 1);  // a child added while rendering
        std::string& html = outputs.emplace_back(child, std::string()).second;
        if (!child->Visible()) continue;
        if (const auto* events = child->AsEventControl(); events && events->HasServerEvents())
            SetUsesEvents(true);
        // An output a little longer than the last one still fits.
        if (const std::uint32_t last = childSizes_[i]; last > 15) html.reserve(last + last / 8);
        if (mode == 1)
            child->RenderHTML(html);
        else
            child->RenderWML(html);
        childSizes_[i] = static_cast<std::uint32_t>(std::min<std::size_t>(html.size(), UINT32_MAX));
    }
    return outputs;
}

// Must follow the rendering of the children, since that is what decides whether UsesEvents is set
// and the event script is needed.
void TVIRN_Base_HTML::PrepareBuiltIns() {
    std::string script;
    if (NetworkStatistics()) script = NetworkTimingScript();
    if (UsesEvents()) script += HandleEventScript() + "\r\n";
    SetEventHandlerVariable(ScriptBlock(script));
    PrepareAdminTemplates();
}

void TVIRN_Base_HTML::PrepareTemplates(int mode) {
    // Starts from the callback alone, so that a child that used events in an earlier rendering
    // does not count any more.
    SetUsesEvents(static_cast<bool>(OnUserCallback));
    for (const auto& [child, html] : RenderChildren(mode)) SetVariable("TEMPLATE " + child->Name(), html);
    PrepareBuiltIns();
}

std::string TVIRN_Base_HTML::FillTemplate(const std::vector<TChildOutput>& children) const {
    const std::shared_ptr<const TVIRN_PreparedText>& shared = PreparedShared();
    const TVIRN_PreparedText& prepared = *shared;
    TChildMarkers& known = childMarkers_;
    // Comparing pointers is enough: the cache holds on to the text it was built for, so a new text
    // cannot take the same address. Child markers are noted by position, and -1 means none is
    // known.
    if (known.prepared != shared) {
        known.prepared = shared;
        known.children.clear();
        known.eventHandler = prepared.FindUpperName("TEMPLATE EVENTHANDLER");
        known.formAdmin = prepared.FindUpperName("TEMPLATE VIRNFORMADM");
    }
    known.children.resize(children.size(), -1);
    const std::vector<std::string>& upperNames = prepared.UpperNames();
    TVIRN_PreparedText::TValues values(upperNames.size());
    // A child's output takes its markers as its variable line would; a later child of the same
    // name wins, and the built-in lines win over children, since they are set after them.
    constexpr std::string_view kPrefix = "TEMPLATE ";
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& [child, html] = children[i];
        int& marker = known.children[i];
        // The noted marker's name is "TEMPLATE " + the child's name while the two are the same
        // text but for case, as the look-up compares them. It is compared as the template writes
        // it, which is most often byte for byte the child's name.
        if (marker < 0 || !SameText(prepared.WrittenName(marker).substr(kPrefix.size()), child->Name()))
            marker = prepared.FindUpperName(std::string(kPrefix) + UpperCase(child->Name()));
        if (marker >= 0) values[static_cast<std::size_t>(marker)] = html;
    }
    // Emptying these values undoes what a child of that name put there, and LookUpVariables then
    // fills in what PrepareBuiltIns has set.
    for (const int builtIn : {known.eventHandler, known.formAdmin})
        if (builtIn >= 0) values[builtIn].reset();
    LookUpVariables(shared, values);  // the other markers take the body's variables
    // FinishPage then adds the head's script tags, the collected script and the start-up block;
    // with room for them it edits the page in place.
    constexpr std::size_t kFinishingRoom = 16 * 1024;
    return prepared.Fill(values, TUnclosedMarker::Raise, kFinishingRoom);
}

namespace {

// The part of a name=value line that decides which names it matches: up to and with its first
// "=", or all of a line without one (which matches none).
std::string_view NamePart(std::string_view line) {
    // "CITY=Rome" gives "CITY=", while a bare "CITY" stays "CITY". Keeping the "=" tells the two
    // apart when LookUpVariables compares names.
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? line : line.substr(0, eq + 1);
}

}  // namespace

void TVIRN_Base_HTML::LookUpVariables(const std::shared_ptr<const TVIRN_PreparedText>& prepared,
                                      TVIRN_PreparedText::TValues& values) const {
    const TStrings& variables = Variables();
    const std::vector<std::string>& upperNames = prepared->UpperNames();
    TVariableLines& known = variableLines_;
    const bool doubleByte = IsModuleLeadByte(0x81);
    const auto count = static_cast<std::size_t>(variables.Count());
    bool same = known.prepared == prepared && known.doubleByte == doubleByte && known.names.size() == count;
    for (std::size_t i = 0; same && i < count; ++i)
        same = NamePart(variables[static_cast<int>(i)]) == known.names[i];
    if (!same) {
        known.prepared = prepared;
        known.doubleByte = doubleByte;
        known.names.resize(count);
        for (std::size_t i = 0; i < count; ++i) known.names[i] = NamePart(variables[static_cast<int>(i)]);
        const TNameIndex index(variables);
        known.lines.resize(upperNames.size());
        for (std::size_t i = 0; i < upperNames.size(); ++i) known.lines[i] = index.IndexOfName(upperNames[i]);
    }
    for (std::size_t i = 0; i < upperNames.size(); ++i)
        if (!values[i] && known.lines[i] >= 0)
            values[i] = std::string_view(variables[known.lines[i]]).substr(upperNames[i].size() + 1);
}

// The page is built aside and moved to the output last, so an exception leaves the caller's text
// as it was. Without EnableTemplates the children are not rendered at all.
void TVIRN_Base_HTML::RenderHTML(std::string& out) {
    DoShow();
    SetUsesEvents(static_cast<bool>(OnUserCallback));
    std::string page;
    if (!EnableTemplates()) {
        page = Prepared().Fill(Variables(), TUnclosedMarker::Raise);
    } else if (childrenInVariables_) {
        PrepareTemplates(1);
        page = Prepared().Fill(Variables(), TUnclosedMarker::Raise);
    } else {
        const std::vector<TChildOutput> children = RenderChildren(1);
        PrepareBuiltIns();
        page = FillTemplate(children);
    }
    TVIRN_JsCtrl::Current().FinishPage(page, UseJSfile());
    out = std::move(page);
}

void TVIRN_Base_HTML::RenderWML(std::string& out) {
    DoShow();
    if (EnableTemplates()) PrepareTemplates(2);
    std::string page;
    // Makes RenderHTML store the children's output as variables, where the Substitute call below
    // can find it. The flag is cleared on an exception too, or later HTML renderings would keep
    // taking that way.
    childrenInVariables_ = true;
    try {
        RenderHTML(page);
    } catch (...) {
        childrenInVariables_ = false;
        throw;
    }
    childrenInVariables_ = false;
    out = Substitute(page, Variables(), VariableType());
}
