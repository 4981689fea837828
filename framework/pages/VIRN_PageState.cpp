#include "framework/pages/VIRN_PageState.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <typeindex>
#include <unordered_map>

#include "framework/pages/VIRN_Body.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_HandledBody.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/script/VIRN_DBGrid.h"
#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/vcl/Collection.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

// The text, one item a line ("\n"), names and quoted values as the description writer writes them:
//
//   VIRN-PAGESTATE 1 TfMainWebModule 3f0c...            format, module class, build
//   o ADOQuery1                                         the lines below are about this component
//   p Sort = 'SaleDate DESC'                            a published property that differs
//   p Columns.5.Title.Caption = 'SaleDate<img ...>'     one of a collection's items, by index
//   d 1 21                                              a data set: open, record number
//   a CustNo i 1221                                     a query parameter (kind letter, value)
//   I / i 'ByCity' 'ShipToCity' 0                       index definitions replaced / one added
//   e 1 -1 / f 3 s 'x'                                  a pending edit (1) or insert (2), its fields
//   + Extra TVIRN_Label -                               a component made at run time (class, parent)
//   x VIRN_Button5                                      a component freed at run time
//   c 3 1                                               a handled body's submit count, uses events
//   g                                                   a grid that has taken over its pager
//   b VIRN_HTML2 VIRN_HTML2                             the session's current and next body
//   h 12                                                its hit count
//   s 'Login' 'admin'                                   a pair of OnSaveState
//   end 9a1b2c3d4e5f6071                                a check of everything above
//
// Component paths are names from the session's owner down, joined by "." ("." alone: the owner).

namespace {

constexpr std::string_view kMagic = "VIRN-PAGESTATE";
constexpr int kFormatVersion = 1;
constexpr const char* kRoot = ".";

using TLog = std::function<void(const std::string&)>;
using TValues = std::vector<TDescAssignment>;

// --- Small text helpers --------------------------------------------------------------------------

std::string HexOf(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The first `bytes` bytes of the SHA-256 of text, in hexadecimal.
std::string DigestHex(std::string_view text, size_t bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Exception("SHA-256 is not available");
    return HexOf(digest, std::min<size_t>(bytes, length));
}

std::string Quoted(const std::string& text) {
    return FormatDescValue(TDescValue::OfString(text));
}

std::string PathOf(const std::string& parent, const std::string& name) {
    return parent == kRoot ? name : parent + "." + name;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

template <class N>
std::optional<N> NumberOf(std::string_view text) {
    N value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string DoubleText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The tokens of a line: runs of other bytes than a space; a quoted run ('it''s', #13) is one token
// whatever it holds, so it may hold spaces.
class TTokens {
  public:
    explicit TTokens(std::string_view line) : line_(line) {}

    std::optional<std::string_view> Next() {
        while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
        if (pos_ >= line_.size()) return std::nullopt;
        const size_t start = pos_;
        bool quoted = false;
        while (pos_ < line_.size() && (quoted || line_[pos_] != ' ')) {
            if (line_[pos_] == '\'') quoted = !quoted;  // '' inside a run closes and reopens it
            ++pos_;
        }
        return line_.substr(start, pos_ - start);
    }
    // What is left after the tokens read so far, without the space before it.
    std::string_view Rest() const {
        size_t at = pos_;
        while (at < line_.size() && line_[at] == ' ') ++at;
        return line_.substr(at);
    }

  private:
    std::string_view line_;
    size_t pos_ = 0;
};

// A quoted token read back; nullopt when it is not a quoted string.
std::optional<std::string> Unquoted(std::string_view token) {
    try {
        TDescValue value = ParseDescValue(std::string(token));
        if (value.Kind == TDescValue::dvString) return value.Text;
    } catch (const Exception&) {
    }
    return std::nullopt;
}

// A field or parameter value as two tokens: its kind, and what it holds.
std::string VariantText(const Variant& v) {
    switch (v.Kind()) {
        case varNull:
            return "n -";
        case varInteger:
            return "i " + std::to_string(v.IntegerValue());
        case varDouble:
            return "f " + DoubleText(v.AsFloat());
        case varString:
            return "s " + Quoted(v.StringValue());
        case varBoolean:
            return std::string("b ") + (v.BooleanValue() ? "1" : "0");
        case varDate:
            return "t " + DoubleText(v.DateTimeValue());
    }
    return "n -";
}

std::optional<Variant> VariantOf(std::string_view kind, std::string_view text) {
    if (kind == "n") return Variant();
    if (kind == "i") {
        if (auto n = NumberOf<long long>(text)) return Variant(*n);
    } else if (kind == "f") {
        if (auto d = NumberOf<double>(text)) return Variant(*d);
    } else if (kind == "s") {
        if (auto s = Unquoted(text)) return Variant(*s);
    } else if (kind == "b") {
        if (text == "0" || text == "1") return Variant(text == "1");
    } else if (kind == "t") {
        if (auto d = NumberOf<double>(text)) return Variant::Date(*d);
    }
    return std::nullopt;
}

// --- The module tree -----------------------------------------------------------------------------

// The module a component's references and handler names are resolved in: its owner.
TComponent& ModuleOf(TComponent& component) {
    return component.Owner() ? *component.Owner() : component;
}

// Every named component below root, depth first (a component before the ones it owns), with its path.
void ForEachComponent(TComponent& root, const std::string& path,
                      const std::function<void(TComponent&, const std::string&)>& visit) {
    for (int i = 0; i < root.ComponentCount(); ++i) {
        TComponent* c = root.Components(i);
        if (c->Name().empty()) continue;  // nothing to find it by in another module
        const std::string childPath = PathOf(path, c->Name());
        visit(*c, childPath);
        ForEachComponent(*c, childPath, visit);
    }
}

TComponent* FindByPath(TComponent& root, const std::string& path) {
    if (path == kRoot) return &root;
    TComponent* at = &root;
    for (const std::string& name : Split(path, '.')) {
        at = at->FindComponent(name);
        if (!at) return nullptr;
    }
    return at;
}

// A page module may hold components of classes that are not registered (a holder made in code):
// they have a name to be found by, but no published properties.
std::string ClassNameOf(const TObject& object) {
    const TClassInfo* info = FindClassInfo(typeid(object));
    return info ? info->Name() : object.ClassName();
}

// Reading a template body's values makes its lines for a while (ValuesOf), and one fresh module
// serves every session of its manager: its reads take turns.
std::mutex& FreshModuleLock() {
    static std::mutex lock;
    return lock;
}

// What a snapshot treats apart in a component, by its class: found once for a class of the fresh
// module, the casts being dear for deep classes.
struct TKinds {
    bool Registered = false;  // has published properties
    bool Page = false;        // a template body (TVIRN_Base_HTML)
    bool KeepsLines = false;  // a body or a session: rendering writes its Variables' TEMPLATE lines
    bool DataSet = false;
    bool HandledBody = false;
    bool Grid = false;
};
TKinds KindsOf(const TComponent& c) {
    TKinds k;
    k.Registered = FindClassInfo(typeid(c)) != nullptr;
    k.Page = dynamic_cast<const TVIRN_Base_HTML*>(&c) != nullptr;
    k.KeepsLines = dynamic_cast<const TVIRN_Body*>(&c) || dynamic_cast<const TVIRN_Session*>(&c);
    k.DataSet = dynamic_cast<const TDataSet*>(&c) != nullptr;
    k.HandledBody = dynamic_cast<const TVIRN_Handled_Body*>(&c) != nullptr;
    k.Grid = dynamic_cast<const TVIRN_DBGrid*>(&c) != nullptr;
    return k;
}

// The lines a body's rendering writes into its and the session's Variables ("TEMPLATE ..." names)
// are left out of what a snapshot compares: every rendering writes them again, and they change on
// every request.
void DropRenderedLines(const std::string& name, TDescValue& value) {
    if (!SameText(name, "Variables") || value.Kind != TDescValue::dvList) return;
    auto& items = value.Items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const TDescValue& line) { return line.Text.rfind("TEMPLATE ", 0) == 0; }),
                items.end());
}

// Reads a component's values through read; a template body that did not hold its lines before
// goes back to sharing its text.
template <class R>
auto ReadValues(TComponent& component, const TKinds& kinds, R read) {
    auto* page = kinds.Page ? static_cast<TVIRN_Base_HTML*>(&component) : nullptr;
    const bool heldLines = page && page->HoldsLines();
    auto values = read();
    if (page && !heldLines) page->ShareUnchangedLines();
    return values;
}

// The values of a component as a snapshot compares them (with withDefaults, also those at their
// defaults), without the lines rendering writes.
TValues ValuesOf(TComponent& component, bool withDefaults) {
    const TKinds kinds = KindsOf(component);
    if (!kinds.Registered) return {};
    TValues values = ReadValues(component, kinds, [&] { return WriteValues(component, withDefaults); });
    if (kinds.KeepsLines)
        for (TDescAssignment& a : values) DropRenderedLines(a.Path, a.Value);
    return values;
}

// Applies one saved property: through the items of collections named by index, then as the
// description reader applies a path.
void ApplyProperty(TComponent& component, const std::string& path, const TDescValue& value) {
    TObject* at = &component;
    std::vector<std::string> parts = Split(path, '.');
    size_t first = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!AllDigits(parts[i])) continue;
        // parts[first .. i-2] are nested objects, parts[i-1] a collection, parts[i] an index.
        for (size_t k = first; k + 1 < i; ++k) {
            const TPropInfo* prop = ClassInfoOf(*at).FindProperty(parts[k]);
            TPersistent* sub = prop && prop->Kind() == pkObject ? prop->Object(*at) : nullptr;
            if (!sub) throw EPropertyError("Unknown property " + parts[k] + " of " + ClassNameOf(*at));
            at = sub;
        }
        const TPropInfo* prop = ClassInfoOf(*at).FindProperty(parts[i - 1]);
        auto* collection =
            prop && prop->Kind() == pkCollection ? dynamic_cast<TCollection*>(prop->Object(*at)) : nullptr;
        if (!collection)
            throw EPropertyError("Unknown collection " + parts[i - 1] + " of " + ClassNameOf(*at));
        const auto index = NumberOf<int>(parts[i]);
        if (!index || *index >= collection->Count())
            throw EPropertyError(parts[i - 1] + " has no item " + parts[i]);
        at = collection->Items(*index);
        first = i + 1;
    }
    if (first >= parts.size()) throw EPropertyError("No property named in " + path);
    std::string rest = parts[first];
    for (size_t k = first + 1; k < parts.size(); ++k) rest += "." + parts[k];
    ApplyDescValue(ModuleOf(component), *at, rest, value);
}

// --- The parsed form -----------------------------------------------------------------------------

struct TDataSetState {
    bool Open = false;
    int RecNo = 0;
    std::vector<std::pair<std::string, Variant>> Parameters;
    bool ClearIndexes = false;  // the index definitions are replaced, not added to
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> Indexes;  // name, fields, options
    int EditState = 0;                                // 0 browsing, 1 editing, 2 inserting
    int InsertAt = -1;                                // inserting: the position the new record goes to
    std::vector<std::pair<int, Variant>> EditFields;  // data field index, value
};

struct TComponentState {
    std::string Path;
    bool Created = false;    // made at run time: create it first
    std::string ClassName;   // of a created component
    std::string ParentPath;  // of a created component, "-" for none
    bool Freed = false;      // freed at run time: free it
    std::vector<std::pair<std::string, TDescValue>> Properties;
    std::optional<TDataSetState> Data;
    std::optional<std::pair<int, bool>> Counters;  // a handled body's submit count and UsesEvents
    bool PagerHooked = false;                      // a grid that has taken over its pager controls' events
};

struct TPageState {
    std::string ModuleClass;
    std::string Build;
    std::vector<TComponentState> Components;
    std::string CurrentBody, NextBody;  // "-": none
    std::optional<int> HitCount;
    std::vector<std::pair<std::string, std::string>> AppState;
};

// Reads the whole text, or nothing: nullopt with the reason.
std::optional<TPageState> ParseState(std::string_view text, std::string& reason) {
    const size_t trailer = text.rfind("\nend ");
    if (trailer == std::string_view::npos) {
        reason = "no end (truncated or not a page state)";
        return std::nullopt;
    }
    std::string_view body = text.substr(0, trailer + 1);
    std::string_view check = text.substr(trailer + 5);
    // The check line is whole, with its line end, or the text was cut.
    if (check.empty() || check.back() != '\n') {
        reason = "its end is cut off (truncated)";
        return std::nullopt;
    }
    check.remove_suffix(1);
    if (check != DigestHex(body, 8)) {
        reason = "its check does not match (damaged)";
        return std::nullopt;
    }

    TPageState state;
    TComponentState* current = nullptr;
    size_t start = 0;
    int lineNo = 0;
    while (start < body.size()) {
        const size_t end = body.find('\n', start);
        std::string_view line = body.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        auto fail = [&](const char* what) {
            reason = "line " + std::to_string(lineNo) + ": " + what;
            return std::nullopt;
        };
        TTokens tokens(line);
        auto tag = tokens.Next();
        if (!tag) return fail("empty");
        if (lineNo == 1) {
            auto format = tokens.Next();
            auto module = tokens.Next();
            auto build = tokens.Next();
            if (*tag != kMagic || !build || tokens.Next()) return fail("not a page state");
            if (*format != std::to_string(kFormatVersion)) return fail("a format this program does not read");
            state.ModuleClass = std::string(*module);
            state.Build = std::string(*build);
            continue;
        }
        auto word = [&]() -> std::string {
            auto t = tokens.Next();
            return t ? std::string(*t) : std::string();
        };
        if (*tag == "o" || *tag == "+" || *tag == "x") {
            TComponentState& c = state.Components.emplace_back();
            c.Path = word();
            if (c.Path.empty()) return fail("no component named");
            if (*tag == "+") {
                c.Created = true;
                c.ClassName = word();
                c.ParentPath = word();
                if (c.ClassName.empty() || c.ParentPath.empty())
                    return fail("a made component without its class");
            }
            c.Freed = *tag == "x";
            current = c.Freed ? nullptr : &c;
            continue;
        }
        if (*tag == "b") {
            state.CurrentBody = word();
            state.NextBody = word();
            if (state.NextBody.empty()) return fail("bodies missing");
            continue;
        }
        if (*tag == "h") {
            auto hits = NumberOf<int>(word());
            if (!hits) return fail("a bad hit count");
            state.HitCount = *hits;
            continue;
        }
        if (*tag == "s") {
            auto name = tokens.Next();
            auto value = tokens.Next();
            auto n = name ? Unquoted(*name) : std::nullopt;
            auto v = value ? Unquoted(*value) : std::nullopt;
            if (!n || !v) return fail("a bad application pair");
            state.AppState.emplace_back(*n, *v);
            continue;
        }
        if (!current) return fail("a component's line outside a component");
        if (*tag == "p") {
            std::string path = word();
            if (path.empty() || word() != "=") return fail("a bad property line");
            try {
                current->Properties.emplace_back(path, ParseDescValue(std::string(tokens.Rest())));
            } catch (const Exception&) {
                return fail("a bad property value");
            }
            continue;
        }
        if (*tag == "c") {
            auto count = NumberOf<int>(word());
            const std::string uses = word();
            if (!count || (uses != "0" && uses != "1")) return fail("bad counters");
            current->Counters = std::make_pair(*count, uses == "1");
            continue;
        }
        if (*tag == "g") {
            current->PagerHooked = true;
            continue;
        }
        if (*tag == "d") {
            const std::string open = word();
            auto recNo = NumberOf<int>(word());
            if ((open != "0" && open != "1") || !recNo) return fail("a bad data set line");
            current->Data.emplace();
            current->Data->Open = open == "1";
            current->Data->RecNo = *recNo;
            continue;
        }
        if (!current->Data) return fail("a data set's line before its state");
        TDataSetState& data = *current->Data;
        if (*tag == "a") {
            const std::string name = word();
            const std::string kind = word();
            auto value = VariantOf(kind, tokens.Rest());
            if (name.empty() || !value) return fail("a bad parameter");
            data.Parameters.emplace_back(name, *value);
        } else if (*tag == "I") {
            data.ClearIndexes = true;
        } else if (*tag == "i") {
            auto name = tokens.Next();
            auto fields = tokens.Next();
            auto options = NumberOf<std::uint64_t>(word());
            auto n = name ? Unquoted(*name) : std::nullopt;
            auto f = fields ? Unquoted(*fields) : std::nullopt;
            if (!n || !f || !options) return fail("a bad index definition");
            data.Indexes.emplace_back(*n, *f, *options);
        } else if (*tag == "e") {
            auto kind = NumberOf<int>(word());
            auto at = NumberOf<int>(word());
            if (!kind || (*kind != 1 && *kind != 2) || !at) return fail("a bad edit");
            data.EditState = *kind;
            data.InsertAt = *at;
        } else if (*tag == "f") {
            auto index = NumberOf<int>(word());
            const std::string kind = word();
            auto value = VariantOf(kind, tokens.Rest());
            if (!index || !value || data.EditState == 0) return fail("a bad edited field");
            data.EditFields.emplace_back(*index, *value);
        } else {
            return fail("an unknown item");
        }
    }
    if (state.ModuleClass.empty()) {
        reason = "not a page state";
        return std::nullopt;
    }
    return state;
}

// --- Saving --------------------------------------------------------------------------------------

// What a save compares one component with: the fresh module's component of that path, read once.
struct TFreshComponent {
    std::string Path;
    std::string ClassName;
    std::type_index Type = typeid(void);
    TKinds Kinds;
    TValues Values;  // ValuesOf(component, true)
    bool Active = false;
    int RecNo = 0;  // when active
    bool Query = false;
    std::vector<std::pair<std::string, Variant>> Parameters;  // a query's, by name
    bool ClientData = false;
    std::vector<std::tuple<std::string, std::string, TIndexOptions>> Indexes;  // a client data set's
    int SubmitCount = 0;
    bool UsesEvents = false;
    bool PagerHooked = false;
};

TFreshComponent ReadFresh(TComponent& c, const std::string& path) {
    TFreshComponent f;
    f.Path = path;
    f.ClassName = ClassNameOf(c);
    f.Type = typeid(c);
    f.Kinds = KindsOf(c);
    f.Values = ValuesOf(c, true);
    if (auto* data = dynamic_cast<TDataSet*>(&c)) {
        f.Active = data->Active();
        f.RecNo = f.Active ? data->RecNo() : 0;
    }
    if (auto* query = dynamic_cast<TADOQuery*>(&c)) {
        f.Query = true;
        TParameters& parameters = *query->Parameters();
        for (int i = 0; i < parameters.Count(); ++i)
            f.Parameters.emplace_back(parameters.Items(i)->Name(), parameters.Items(i)->Value());
    }
    if (auto* client = dynamic_cast<TClientDataSet*>(&c)) {
        f.ClientData = true;
        TIndexDefs& indexes = *client->IndexDefs();
        for (int i = 0; i < indexes.Count(); ++i)
            f.Indexes.emplace_back(indexes.Items(i)->Name(), indexes.Items(i)->Fields(),
                                   indexes.Items(i)->Options());
    }
    if (auto* body = dynamic_cast<TVIRN_Handled_Body*>(&c)) {
        f.SubmitCount = body->SubmitCount();
        f.UsesEvents = body->UsesEvents();
    }
    if (auto* grid = dynamic_cast<TVIRN_DBGrid*>(&c)) {
        f.PagerHooked = grid->PagerHooked();
    }
    return f;
}

void SaveDataSet(TDataSet& now, const TFreshComponent& fresh, std::string& lines) {
    std::string extra;
    if (auto* query = dynamic_cast<TADOQuery*>(&now)) {
        TParameters& parameters = *query->Parameters();
        for (int i = 0; i < parameters.Count(); ++i) {
            TParameter* p = parameters.Items(i);
            const Variant* old = nullptr;
            for (const auto& [name, value] : fresh.Parameters)
                if (!old && SameText(name, p->Name())) old = &value;
            if (!old || !(*old == p->Value()))
                extra += "a " + p->Name() + " " + VariantText(p->Value()) + "\n";
        }
    }
    if (auto* client = dynamic_cast<TClientDataSet*>(&now)) {
        TIndexDefs& indexes = *client->IndexDefs();
        const auto& old = fresh.Indexes;
        int kept = 0;  // leading definitions the fresh data set has too
        const auto same = [](const TIndexDef& a, const auto& b) {
            return a.Name() == std::get<0>(b) && a.Fields() == std::get<1>(b) &&
                   a.Options() == std::get<2>(b);
        };
        const int oldCount = fresh.ClientData ? static_cast<int>(old.size()) : 0;
        while (kept < indexes.Count() && kept < oldCount && same(*indexes.Items(kept), old[kept])) ++kept;
        if (kept < oldCount) {
            extra += "I\n";
            kept = 0;
        }
        for (int i = kept; i < indexes.Count(); ++i) {
            const TIndexDef& d = *indexes.Items(i);
            extra += "i " + Quoted(d.Name()) + " " + Quoted(d.Fields()) + " " +
                     std::to_string(d.Options().Bits()) + "\n";
        }
    }
    if (now.State() == dsEdit || now.State() == dsInsert) {
        const bool inserting = now.State() == dsInsert;
        extra += "e " + std::string(inserting ? "2 " : "1 ") + std::to_string(now.InsertPosition()) + "\n";
        const Variant* values = now.RecordValues();
        const Variant* stored = now.StoredRecordValues();
        for (int i = 0; i < now.FieldCount(); ++i) {
            const TField* field = now.Fields(i);
            if (field->Calculated()) continue;
            const Variant& value = values[field->Index()];
            if (inserting ? value.IsNull() : (stored && stored[field->Index()] == value)) continue;
            extra += "f " + std::to_string(field->Index()) + " " + VariantText(value) + "\n";
        }
    }
    const int recNo = now.Active() ? now.RecNo() : 0;
    if (extra.empty() && now.Active() == fresh.Active && recNo == fresh.RecNo && lines.empty()) return;
    lines += "d " + std::string(now.Active() ? "1 " : "0 ") + std::to_string(recNo) + "\n" + extra;
}

// The lines of one component that the fresh module has too.
std::string SaveComponent(TComponent& now, const TFreshComponent& fresh) {
    const TKinds kinds = std::type_index(typeid(now)) == fresh.Type ? fresh.Kinds : KindsOf(now);
    std::vector<std::pair<std::string, TDescValue>> changed;
    if (kinds.Registered) {
        static const TDescValueFilter dropRenderedLines = DropRenderedLines;
        const TDescValueFilter none;
        changed = ReadValues(now, kinds, [&] {
            return ChangedValues(now, fresh.Values, kinds.KeepsLines ? dropRenderedLines : none);
        });
    }
    auto* data = kinds.DataSet ? static_cast<TDataSet*>(&now) : nullptr;
    std::string lines;
    for (const auto& [path, value] : changed) {
        // The data set's own line says whether it is open.
        if (data && SameText(path, "Active")) continue;
        lines += "p " + path + " = " + FormatDescValue(value) + "\n";
    }
    if (data && fresh.Kinds.DataSet) SaveDataSet(*data, fresh, lines);
    auto* body = kinds.HandledBody ? static_cast<TVIRN_Handled_Body*>(&now) : nullptr;
    if (body && fresh.Kinds.HandledBody &&
        (body->SubmitCount() != fresh.SubmitCount || body->UsesEvents() != fresh.UsesEvents))
        lines += "c " + std::to_string(body->SubmitCount()) + (body->UsesEvents() ? " 1\n" : " 0\n");
    auto* grid = kinds.Grid ? static_cast<TVIRN_DBGrid*>(&now) : nullptr;
    if (grid && fresh.Kinds.Grid && grid->PagerHooked() && !fresh.PagerHooked) lines += "g\n";
    return lines;
}

std::string BodyName(const TVIRN_Body* body) {
    return body && !body->Name().empty() ? body->Name() : "-";
}

// --- Restoring -----------------------------------------------------------------------------------

class TRestorer {
  public:
    TRestorer(TVIRN_Session& target, const TLog& log) : target_(target), root_(RootOf(target)), log_(log) {}

    static TComponent& RootOf(TVIRN_Session& session) { return session.Owner() ? *session.Owner() : session; }

    void Apply(const TPageState& state) {
        for (const TComponentState& c : state.Components)
            if (c.Freed) Free(c);
        for (const TComponentState& c : state.Components)
            if (c.Created) Create(c);
        // Data sets first, so that the controls' own values, applied after, are what they were
        // rather than what the data sets' notifications make of them.
        for (const TComponentState& c : state.Components)
            if (c.Data) RestoreDataSet(c);
        // A grid takes over its pager at its first render; the next post may be a pager's.
        for (const TComponentState& c : state.Components)
            if (c.PagerHooked) HookPager(c);
        for (const TComponentState& c : state.Components)
            if (!c.Freed && !c.Data) RestoreComponent(c);
        RestoreSession(state);
    }

  private:
    void Drop(const std::string& what, const std::string& why) {
        log_("Session snapshot: " + what + " dropped: " + why);
    }

    TComponent* Find(const TComponentState& c) {
        if (dropped_.count(c.Path)) return nullptr;
        TComponent* found = FindByPath(root_, c.Path);
        if (!found) {
            Drop(c.Path, "the module has no such component");
            dropped_.insert(c.Path);
        }
        return found;
    }

    void Free(const TComponentState& c) {
        TComponent* found = FindByPath(root_, c.Path);
        if (!found || found == &target_ || found == &root_) return;  // gone already, or never to be freed
        delete found;
    }

    void Create(const TComponentState& c) {
        const size_t dot = c.Path.rfind('.');
        const std::string ownerPath = dot == std::string::npos ? kRoot : c.Path.substr(0, dot);
        const std::string name = dot == std::string::npos ? c.Path : c.Path.substr(dot + 1);
        TComponent* owner = FindByPath(root_, ownerPath);
        const TClassInfo* info = FindClassInfo(c.ClassName);
        TComponent* parent = c.ParentPath == "-" ? nullptr : FindByPath(root_, c.ParentPath);
        std::string why;
        if (!owner)
            why = "its owner " + ownerPath + " is gone";
        else if (!info || !info->CanCreate())
            why = "no class " + c.ClassName;
        else if (c.ParentPath != "-" && !parent)
            why = "its parent " + c.ParentPath + " is gone";
        else if (owner->FindComponent(name))
            why = "a component of that name exists";
        if (why.empty()) {
            std::unique_ptr<TComponent> made;
            try {
                made.reset(info->Create(owner));
                made->SetName(name);
                if (parent) made->SetParentComponent(parent);
                made.release();
                return;
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
        Drop(c.Path, why);
        dropped_.insert(c.Path);
    }

    void RestoreProperties(TComponent& component, const TComponentState& c, bool skipActive = false) {
        for (const auto& [path, value] : c.Properties) {
            if (skipActive && SameText(path, "Active")) continue;
            try {
                ApplyProperty(component, path, value);
            } catch (const std::exception& e) {
                Drop(c.Path + " " + path, e.what());
            }
        }
    }

    void HookPager(const TComponentState& c) {
        auto* grid = dynamic_cast<TVIRN_DBGrid*>(Find(c));
        if (!grid) return;
        try {
            grid->HookPager();
        } catch (const std::exception& e) {
            Drop(c.Path + " pager", e.what());
        }
    }

    void RestoreComponent(const TComponentState& c) {
        TComponent* component = Find(c);
        if (!component) return;
        RestoreProperties(*component, c);
        if (!c.Counters) return;
        if (auto* body = dynamic_cast<TVIRN_Handled_Body*>(component)) {
            body->SetSubmitCount(c.Counters->first);
            body->SetUsesEvents(c.Counters->second);
        } else {
            Drop(c.Path + " counters", "it is no handled body");
        }
    }

    void RestoreDataSet(const TComponentState& c) {
        TComponent* component = Find(c);
        if (!component) return;
        auto* data = dynamic_cast<TDataSet*>(component);
        if (!data) {
            Drop(c.Path, "it is no data set");
            return;
        }
        const TDataSetState& saved = *c.Data;
        try {
            if (auto* client = dynamic_cast<TClientDataSet*>(data)) {
                TIndexDefs& indexes = *client->IndexDefs();
                if (saved.ClearIndexes) indexes.Clear();
                for (const auto& [name, fields, options] : saved.Indexes)
                    if (indexes.IndexOf(name) < 0)
                        indexes.Add(name, fields, TIndexOptions::FromBits(options));
            }
            // A query whose parameters change reads its rows again.
            bool reread = false;
            if (!saved.Parameters.empty()) {
                auto* query = dynamic_cast<TADOQuery*>(data);
                for (const auto& [name, value] : saved.Parameters) {
                    TParameter* p = query ? query->Parameters()->FindParam(name) : nullptr;
                    if (!p) {
                        Drop(c.Path + " parameter " + name, "the query has no such parameter");
                        continue;
                    }
                    p->SetValue(value);
                    reread = true;
                }
            }
            if (reread || !saved.Open) data->Close();
            RestoreProperties(*data, c, true);
            if (saved.Open && !data->Active()) data->Open();
            if (!saved.Open) data->Close();
            if (!data->Active()) return;
            if (saved.RecNo > 0 && saved.RecNo <= data->RecordCount())
                data->SetRecNo(saved.RecNo);
            else if (saved.RecNo > 0)
                Drop(c.Path + " record " + std::to_string(saved.RecNo), "the data set has fewer records");
            RestoreEdit(*data, c);
        } catch (const std::exception& e) {
            Drop(c.Path + " state", e.what());
        }
    }

    void RestoreEdit(TDataSet& data, const TComponentState& c) {
        const TDataSetState& saved = *c.Data;
        if (saved.EditState == 0) return;
        if (saved.EditState == 1) {
            data.Edit();
        } else if (saved.InsertAt >= data.RecordCount()) {
            data.Append();
        } else {
            if (saved.InsertAt >= 0) data.SetRecNo(saved.InsertAt + 1);
            data.Insert();
        }
        for (const auto& [index, value] : saved.EditFields) {
            TField* field = nullptr;
            for (int i = 0; i < data.FieldCount() && !field; ++i)
                if (!data.Fields(i)->Calculated() && data.Fields(i)->Index() == index) field = data.Fields(i);
            if (!field) {
                Drop(c.Path + " field " + std::to_string(index), "the data set has no such field");
                continue;
            }
            try {
                field->SetValue(value);
            } catch (const std::exception& e) {
                Drop(c.Path + " field " + field->FieldName(), e.what());
            }
        }
    }

    TVIRN_Body* BodyNamed(const std::string& name) {
        if (name == "-") return nullptr;
        if (TVIRN_Body* body = target_.FindBody(name)) return body;
        Drop("body " + name, "the module has no such body; the main body takes its place");
        return target_.MainBody();
    }

    void RestoreSession(const TPageState& state) {
        if (!state.NextBody.empty()) {
            target_.SetCurrentBody(BodyNamed(state.CurrentBody));
            target_.SetNextBody(state.NextBody == state.CurrentBody ? target_.CurrentBody()
                                                                    : BodyNamed(state.NextBody));
        }
        if (state.HitCount) target_.SetHitCount(*state.HitCount);
        if (target_.OnRestoreState) {
            TVIRN_StateReader reader(state.AppState);
            try {
                target_.OnRestoreState(&target_, reader);
            } catch (const std::exception& e) {
                Drop("application state", e.what());
            }
        }
    }

    TVIRN_Session& target_;
    TComponent& root_;
    const TLog& log_;
    std::set<std::string> dropped_;  // paths of components that are not there to take their lines
};

}  // namespace

// --- TVIRN_StateWriter, TVIRN_StateReader -------------------------------------------------------

void TVIRN_StateWriter::Write(const std::string& name, const std::string& value) {
    for (auto& item : items_)
        if (item.first == name) {
            item.second = value;
            return;
        }
    items_.emplace_back(name, value);
}

bool TVIRN_StateReader::Has(const std::string& name) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return item.first == name; });
}

std::string TVIRN_StateReader::Read(const std::string& name, const std::string& otherwise) const {
    for (const auto& item : items_)
        if (item.first == name) return item.second;
    return otherwise;
}

// --- The three operations ------------------------------------------------------------------------

namespace {

std::string ModuleBuild(TComponent& root) {
    std::string text = ClassNameOf(root) + "\n";
    std::set<const TClassInfo*> classes;
    auto describe = [&](TComponent& c, const std::string& path) {
        text += "object " + path + ": " + ClassNameOf(c) + "\n";
        for (const TDescAssignment& a : ValuesOf(c, false))
            text += a.Path + " = " + FormatDescValue(a.Value) + "\n";
        if (const TClassInfo* info = FindClassInfo(typeid(c))) classes.insert(info);
    };
    describe(root, kRoot);
    ForEachComponent(root, kRoot, describe);
    for (const TClassInfo* info : classes)
        for (const TClassInfo* c = info; c; c = c->Parent())
            for (const THandlerInfo& handler : c->Handlers())
                text += "handler " + c->Name() + "." + handler.Name + " " + handler.Signature.name() + "\n";
    return DigestHex(text, 16);
}

}  // namespace

std::string VIRN_ModuleBuild(const TComponent& pageModule) {
    std::lock_guard guard(FreshModuleLock());
    return ModuleBuild(const_cast<TComponent&>(pageModule));  // only read, through getters that are not const
}

struct TVIRN_FreshPageState {
    std::string Build;
    TFreshComponent Root;
    std::vector<TFreshComponent> Components;         // every named one below the root, depth first
    std::unordered_map<std::string, size_t> ByPath;  // into Components
    const void* CurrentBody = nullptr;               // compared with, never used
    const void* NextBody = nullptr;
    int HitCount = 0;
};

std::shared_ptr<const TVIRN_FreshPageState> VIRN_ReadFreshPageState(const TVIRN_Session& fresh) {
    auto state = std::make_shared<TVIRN_FreshPageState>();
    TComponent& root = TRestorer::RootOf(const_cast<TVIRN_Session&>(fresh));  // only read
    std::lock_guard guard(FreshModuleLock());
    state->Build = ModuleBuild(root);
    state->Root = ReadFresh(root, kRoot);
    ForEachComponent(root, kRoot, [&](TComponent& c, const std::string& path) {
        state->ByPath.emplace(path, state->Components.size());
        state->Components.push_back(ReadFresh(c, path));
    });
    state->CurrentBody = fresh.CurrentBody();
    state->NextBody = fresh.NextBody();
    state->HitCount = fresh.HitCount();
    return state;
}

std::string VIRN_SavePageState(TVIRN_Session& session, const TVIRN_Session& fresh) {
    return VIRN_SavePageState(session, *VIRN_ReadFreshPageState(fresh));
}

std::string VIRN_SavePageState(TVIRN_Session& session, const TVIRN_FreshPageState& fresh) {
    TComponent& root = TRestorer::RootOf(session);
    std::string out = std::string(kMagic) + " " + std::to_string(kFormatVersion) + " " + ClassNameOf(root) +
                      " " + fresh.Build + "\n";

    // What the fresh module has that the session's has not: freed at run time.
    for (const TFreshComponent& c : fresh.Components)
        if (!FindByPath(root, c.Path)) out += "x " + c.Path + "\n";
    std::string made;  // components made at run time, after every other
    {
        std::string lines = SaveComponent(root, fresh.Root);
        if (!lines.empty()) out += "o .\n" + lines;
    }
    ForEachComponent(root, kRoot, [&](TComponent& c, const std::string& path) {
        const auto found = fresh.ByPath.find(path);
        const TFreshComponent* before =
            found == fresh.ByPath.end() ? nullptr : &fresh.Components[found->second];
        if (before && before->ClassName == ClassNameOf(c)) {
            std::string lines = SaveComponent(c, *before);
            if (!lines.empty()) out += "o " + path + "\n" + lines;
            return;
        }
        if (before) out += "x " + path + "\n";  // another class now: freed, and made again below
        TComponent* parent = c.GetParentComponent();
        std::string parentPath = "-";
        if (parent && !parent->Name().empty()) {
            ForEachComponent(root, kRoot, [&](TComponent& p, const std::string& pPath) {
                if (&p == parent) parentPath = pPath;
            });
        }
        made += "+ " + path + " " + ClassNameOf(c) + " " + parentPath + "\n";
        for (const TDescAssignment& a : ValuesOf(c, true))
            made += "p " + a.Path + " = " + FormatDescValue(a.Value) + "\n";
    });
    out += made;

    if (session.CurrentBody() != fresh.CurrentBody || session.NextBody() != fresh.NextBody)
        out += "b " + BodyName(session.CurrentBody()) + " " + BodyName(session.NextBody()) + "\n";
    if (session.HitCount() != fresh.HitCount) out += "h " + std::to_string(session.HitCount()) + "\n";
    if (session.OnSaveState) {
        TVIRN_StateWriter writer;
        session.OnSaveState(&session, writer);
        for (const auto& [name, value] : writer.Items())
            out += "s " + Quoted(name) + " " + Quoted(value) + "\n";
    }
    return out + "end " + DigestHex(out, 8) + "\n";
}

bool VIRN_RestorePageState(TVIRN_Session& target, std::string_view state,
                           const std::function<void(const std::string&)>& log) {
    std::string reason;
    std::optional<TPageState> parsed;
    try {
        parsed = ParseState(state, reason);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    TComponent& root = TRestorer::RootOf(target);
    if (parsed && !SameText(parsed->ModuleClass, ClassNameOf(root))) {
        reason = "it is of a module of class " + parsed->ModuleClass + ", not " + ClassNameOf(root);
        parsed.reset();
    }
    if (!parsed) {
        log("Session snapshot not restored: " + reason);
        return false;
    }
    target.SetRestored(true);
    try {
        TRestorer(target, log).Apply(*parsed);
    } catch (const std::exception& e) {
        // Each item guards itself; this is for what no item could (memory running out): what was
        // applied stays, the rest is not.
        log("Session snapshot restored in part: " + std::string(e.what()));
        return false;
    }
    return true;
}
