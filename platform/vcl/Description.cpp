#include "platform/vcl/Description.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "platform/vcl/Collection.h"
#include "platform/vcl/Properties.h"

namespace {

// ----- parsed form -----------------------------------------------------------------------------------

// One `object Name: TClass ... end` block.
struct TDescObject {
    std::string Name;
    std::string ClassName;
    // Line on which the block starts. Errors about the block's class are reported against it.
    int Line = 0;
    std::vector<TDescAssignment> Assignments;  // in the order written
    std::vector<TDescObject> Children;         // nested blocks, in the order written
};

// ----- pre-read form -----------------------------------------------------------------------------------
// What a description resolved to when it was first read in full: for each block its class, for
// each assignment the property it names (after the nested objects of a dotted path) and its value
// converted for the setter. A module built again from the same text applies these directly, in the
// same order, with no look-up by name; wherever an object turns out to be of another class than it
// was then, that assignment is looked up again as on a first read.

struct TResolvedAssignment {
    std::vector<std::pair<const TPropInfo*, const TClassInfo*>>
        Objects;                                 // a dotted path's objects, outermost first
    const TPropInfo* Prop = nullptr;             // the property assigned, or
    const TExtraProperty* Extra = nullptr;       // the extra stored value read
    TPropInfo::Applier Apply;                    // Prop's setter with the value (not for a collection)
    std::vector<const TClassInfo*> ItemClasses;  // a collection's items: their classes
    std::vector<std::vector<TResolvedAssignment>> Entries;  // and their assignments
};

// Has the same shape as the TDescObject it was recorded from. The reader indexes both trees with
// the same i and does no bounds check, so the two must always come from the same text.
struct TResolvedObject {
    const TClassInfo* Class = nullptr;
    std::vector<TResolvedAssignment> Assignments;  // as TDescObject::Assignments
    std::vector<TResolvedObject> Children;         // as TDescObject::Children
};

bool IsOfClass(const TObject& object, const TClassInfo& info) {
    return std::type_index(typeid(object)) == info.Type();
}

// ----- lexer -----------------------------------------------------------------------------------------

enum TTokenKind { tkIdent, tkString, tkInteger, tkFloat, tkSymbol, tkEnd };

struct TToken {
    TTokenKind Kind = tkEnd;
    std::string Text;  // identifier, string value, or the symbol character
    std::int64_t Integer = 0;
    double Float = 0;
    int Line = 1;
};

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

class TLexer {
  public:
    explicit TLexer(const std::string& text) : text_(text) {}

    std::vector<TToken> Tokens() {
        std::vector<TToken> tokens;
        for (;;) {
            SkipBlanks();
            TToken t;
            t.Line = line_;
            if (pos_ >= text_.size()) {
                tokens.push_back(t);
                return tokens;
            }
            char c = text_[pos_];
            if (IsIdentStart(c)) {
                size_t start = pos_;
                while (pos_ < text_.size() && IsIdentPart(text_[pos_])) ++pos_;
                t.Kind = tkIdent;
                t.Text = text_.substr(start, pos_ - start);
            } else if (c == '\'' || c == '#') {
                t.Kind = tkString;
                t.Text = ReadString();
            } else if (IsDigit(c) || c == '$' ||
                       ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                        (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '$'))) {
                ReadNumber(t);
            } else if (std::string("=:[](),<>+").find(c) != std::string::npos) {
                t.Kind = tkSymbol;
                t.Text = std::string(1, c);
                ++pos_;
            } else {
                throw EDescriptionError(line_, std::string("Unexpected character '") + c + "'");
            }
            tokens.push_back(std::move(t));
        }
    }

  private:
    // Every byte up to 32 counts as a blank, which covers tabs and carriage returns. Only the line
    // feed advances the line number, so CR LF endings count once.
    void SkipBlanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') ++line_;
            if (static_cast<unsigned char>(c) > 32) {
                // "//" starts a comment to the end of the line.
                if (c != '/' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != '/') return;
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
                // Stops on the line feed without consuming it, so the next round of the loop
                // counts that line.
                continue;
            }
            ++pos_;
        }
    }

    // Quoted runs ('it''s') and byte codes (#13, #$0D) written next to each other form one string.
    std::string ReadString() {
        std::string out;
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\'') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r')
                        throw EDescriptionError(line_, "Unterminated string");
                    char c = text_[pos_++];
                    if (c == '\'') {
                        if (pos_ < text_.size() && text_[pos_] == '\'') {
                            out += '\'';
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    out += c;
                }
            } else if (text_[pos_] == '#') {
                ++pos_;
                int base = 10;
                if (pos_ < text_.size() && text_[pos_] == '$') {
                    base = 16;
                    ++pos_;
                }
                unsigned value = 0;
                auto [end, ec] =
                    std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value, base);
                if (ec != std::errc() || value > 255)
                    throw EDescriptionError(line_, "Bad byte code in string");
                pos_ = static_cast<size_t>(end - text_.data());
                out += static_cast<char>(value);
            } else {
                break;
            }
        }
        return out;
    }

    void ReadNumber(TToken& t) {
        size_t start = pos_;
        bool negative = false;
        if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
        if (text_[pos_] == '$') {
            ++pos_;
            size_t digits = pos_;
            while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(text_.data() + digits, text_.data() + pos_, value, 16);
            if (digits == pos_ || ec != std::errc() || value > 0xFFFFFFFFull)
                throw EDescriptionError(line_, "Bad hexadecimal number");
            t.Kind = tkInteger;
            t.Integer = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
            return;
        }
        bool isFloat = false;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (IsDigit(c)) {
                ++pos_;
            } else if (c == '.' || c == 'e' || c == 'E') {
                isFloat = true;
                ++pos_;
                if ((c == 'e' || c == 'E') && pos_ < text_.size() &&
                    (text_[pos_] == '-' || text_[pos_] == '+'))
                    ++pos_;
            } else {
                break;
            }
        }
        const char* first = text_.data() + start + (text_[start] == '+' ? 1 : 0);
        const char* last = text_.data() + pos_;
        std::from_chars_result r{};
        if (isFloat) {
            t.Kind = tkFloat;
            r = std::from_chars(first, last, t.Float);
        } else {
            t.Kind = tkInteger;
            r = std::from_chars(first, last, t.Integer);
        }
        if (r.ec != std::errc() || r.ptr != last)
            throw EDescriptionError(line_, "Bad number '" + std::string(first, last) + "'");
    }

    // Held by reference, so the text must outlive the lexer. The tokens own copies of their text
    // and do not depend on it.
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
};

// ----- parser ----------------------------------------------------------------------------------------

class TParser {
  public:
    // The whole text is cut into tokens up front, so a lexical error anywhere is thrown from the
    // constructor, before any parsing.
    explicit TParser(const std::string& text) : tokens_(TLexer(text).Tokens()) {}

    TDescObject Parse() {
        TDescObject root = ParseObject();
        if (Peek().Kind != tkEnd) Fail(Peek(), "Text after the final end");
        return root;
    }

    // The text as one value and nothing more.
    TDescValue ParseOneValue() {
        TDescValue value = ParseValue();
        if (Peek().Kind != tkEnd) Fail(Peek(), "Text after the value");
        return value;
    }

  private:
    const TToken& Peek(size_t ahead = 0) const {
        size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
        return tokens_[i];
    }
    const TToken& Next() {
        const TToken& t = Peek();
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    [[noreturn]] static void Fail(const TToken& t, const std::string& message) {
        throw EDescriptionError(t.Line, message);
    }
    static std::string Describe(const TToken& t) {
        switch (t.Kind) {
            case tkEnd:
                return "the end of the text";
            case tkString:
                return "a string";
            case tkInteger:
            case tkFloat:
                return "a number";
            default:
                return "'" + t.Text + "'";
        }
    }
    void ExpectSymbol(const char* symbol) {
        const TToken& t = Next();
        if (t.Kind != tkSymbol || t.Text != symbol)
            Fail(t, std::string("Expected '") + symbol + "', found " + Describe(t));
    }
    std::string ExpectIdent(const char* what) {
        const TToken& t = Next();
        if (t.Kind != tkIdent) Fail(t, std::string("Expected ") + what + ", found " + Describe(t));
        return t.Text;
    }
    bool IsSymbol(const TToken& t, const char* symbol) const {
        return t.Kind == tkSymbol && t.Text == symbol;
    }
    bool IsKeyword(const TToken& t, const char* word) const {
        return t.Kind == tkIdent && SameText(t.Text, word) && !IsSymbol(Peek(1), "=");
    }

    // Blocks and assignments may be mixed in the text but go into separate lists. The reader
    // applies the assignments first, so one written after a nested block still takes effect before
    // that block's component is created.
    TDescObject ParseObject() {
        const TNesting level(*this, Peek());
        TDescObject object;
        object.Line = Peek().Line;
        if (!IsKeyword(Peek(), "object")) Fail(Peek(), "Expected 'object', found " + Describe(Peek()));
        Next();
        object.Name = ExpectIdent("a component name");
        ExpectSymbol(":");
        object.ClassName = ExpectIdent("a class name");
        for (;;) {
            const TToken& t = Peek();
            if (IsKeyword(t, "end")) {
                Next();
                return object;
            }
            // The end of the text is not tested here: it falls through to ParseAssignment, which
            // fails with the message that a property name or 'end' was expected.
            if (IsKeyword(t, "object"))
                object.Children.push_back(ParseObject());
            else
                object.Assignments.push_back(ParseAssignment());
        }
    }

    TDescAssignment ParseAssignment() {
        TDescAssignment a;
        a.Line = Peek().Line;
        a.Path = ExpectIdent("a property name or 'end'");
        ExpectSymbol("=");
        a.Value = ParseValue();
        return a;
    }

    TDescValue ParseValue() {
        const TToken& t = Next();
        switch (t.Kind) {
            case tkInteger:
                return TDescValue::OfInteger(t.Integer);
            case tkFloat:
                return TDescValue::OfFloat(t.Float);
            case tkIdent:
                return TDescValue::OfIdent(t.Text);
            case tkString: {
                std::string s = t.Text;
                // 'long' + 'text' continues a string over several lines.
                while (IsSymbol(Peek(), "+") && Peek(1).Kind == tkString) {
                    Next();
                    s += Next().Text;
                }
                return TDescValue::OfString(std::move(s));
            }
            case tkSymbol:
                if (t.Text == "[") return ParseSet();
                if (t.Text == "(") return ParseList();
                if (t.Text == "<") return ParseCollection();
                break;
            case tkEnd:
                break;
        }
        Fail(t, "Expected a value, found " + Describe(t));
    }

    // Elements must be separated by commas and a trailing comma is refused; [] is the empty set.
    // Sets hold only names and cannot nest, so they take no TNesting level.
    TDescValue ParseSet() {
        std::vector<std::string> names;
        if (!IsSymbol(Peek(), "]")) {
            names.push_back(ExpectIdent("a set element"));
            while (IsSymbol(Peek(), ",")) {
                Next();
                names.push_back(ExpectIdent("a set element"));
            }
        }
        ExpectSymbol("]");
        return TDescValue::OfSet(std::move(names));
    }

    TDescValue ParseList() {
        const TNesting level(*this, Peek());
        std::vector<TDescValue> items;
        while (!IsSymbol(Peek(), ")")) {
            if (Peek().Kind == tkEnd) Fail(Peek(), "Unterminated list");
            items.push_back(ParseValue());
            // The comma is optional, so (1 2, 3) gives three items. FormatValue depends on this
            // when it writes a long list with one item per line and no commas.
            if (IsSymbol(Peek(), ",")) Next();
        }
        Next();
        return TDescValue::OfList(std::move(items));
    }

    TDescValue ParseCollection() {
        const TNesting level(*this, Peek());
        TDescValue value;
        value.Kind = TDescValue::dvCollection;
        while (!IsSymbol(Peek(), ">")) {
            if (!IsKeyword(Peek(), "item")) Fail(Peek(), "Expected 'item' or '>', found " + Describe(Peek()));
            Next();
            // An item has no name or class in the text: its class is whatever the collection
            // creates in ApplyCollection. An empty item ... end is valid and gives an entry with
            // no assignments.
            std::vector<TDescAssignment> entry;
            while (!IsKeyword(Peek(), "end")) {
                if (Peek().Kind == tkEnd) Fail(Peek(), "Unterminated collection item");
                entry.push_back(ParseAssignment());
            }
            Next();
            value.Entries.push_back(std::move(entry));
        }
        Next();
        return value;
    }

    // Counts one level of nesting (object, list or collection) while it is parsed. The parser
    // recurses per level, so a hostile text could otherwise exhaust the stack.
    class TNesting {
      public:
        TNesting(TParser& parser, const TToken& at) : parser_(parser) {
            // The outermost object is level 1, so 64 levels are accepted and the 65th fails.
            // Objects, lists and collections share the one count, since they can sit inside each
            // other.
            if (++parser_.depth_ > kMaxNesting)
                Fail(at, "Nesting deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        ~TNesting() { --parser_.depth_; }
        TNesting(const TNesting&) = delete;
        TNesting& operator=(const TNesting&) = delete;

      private:
        TParser& parser_;
    };
    static constexpr int kMaxNesting = 64;  // far beyond any real description

    std::vector<TToken> tokens_;
    size_t pos_ = 0;
    int depth_ = 0;  // levels of nesting being parsed
};

// ----- reader ----------------------------------------------------------------------------------------

class TReader : public TReadContext {
  public:
    // Without `loadedSteps` the components are read and partnered but their Loaded steps do not run.
    // With `keptText`, the parsed text stays as it is for as long as the program runs, and every
    // collection it fills is marked with its value there (TCollection::ReadFrom).
    explicit TReader(TComponent* module, bool loadedSteps = true, bool keptText = false)
        : module_(module), loadedSteps_(loadedSteps), keptText_(keptText) {}

    TComponent* Module() const override { return module_; }
    int Line() const override { return line_; }
    // Stores the current line with the work, so that a failure long after the assignment is still
    // reported on the line that caused it.
    void Defer(std::function<void()> fixup) override { fixups_.push_back({line_, std::move(fixup)}); }

    // Reads the parsed text; with `known` (the pre-read form of the same text) it applies what that
    // resolved, and into `record` it writes what this read resolves (complete once Read returns).
    void Read(const TDescObject& root, const TResolvedObject* known = nullptr,
              TResolvedObject* record = nullptr) {
        try {
            ReadAll(root, known, record);
        } catch (const EDescriptionError&) {
            EndLoading();
            throw;
        } catch (const std::exception& e) {
            EndLoading();
            // A component's loaded step fails for reasons of its own (a locked database, a missing
            // file): its text is not about a line of the description.
            if (inLoadedStep_) throw;
            throw EDescriptionError(line_, e.what());
        }
    }

    // One assignment to a live object of the module: applied at once, its reference or handler
    // resolved at once too.
    void ApplyLive(TObject& target, const std::string& path, const TDescValue& value) {
        ApplyPath(target, ClassInfoOf(target), path, value, nullptr);
        for (auto& entry : fixups_) entry.second();
        fixups_.clear();
    }

  private:
    void ReadAll(const TDescObject& root, const TResolvedObject* known, TResolvedObject* record) {
        line_ = root.Line;
        if (known && !IsOfClass(*module_, *known->Class))
            known = nullptr;  // read into a module of another class
        const TClassInfo& info = known ? *known->Class : ClassInfoOf(*module_);
        if (!SameText(info.Name(), root.ClassName))
            throw EDescriptionError(line_,
                                    "The description is of class " + root.ClassName + ", not " + info.Name());
        if (record) record->Class = &info;
        module_->SetLoading(true);
        module_->SetName(root.Name);
        Apply(*module_, info, root.Assignments, known ? &known->Assignments : nullptr,
              record ? &record->Assignments : nullptr);
        ReadChildren(root, nullptr, known, record);

        for (auto& [line, fixup] : fixups_) {
            line_ = line;
            fixup();
        }
        EndLoading();
        if (!loadedSteps_) return;
        inLoadedStep_ = true;
        for (auto& [component, line] : created_) {
            line_ = line;
            component->Loaded();
        }
        line_ = root.Line;
        module_->Loaded();
        // The lists grew by doubling while the components were read and partnered.
        module_->ShrinkLists();
        for (auto& entry : created_) entry.first->ShrinkLists();
    }

    void ReadChildren(const TDescObject& object, TComponent* parent, const TResolvedObject* known,
                      TResolvedObject* record) {
        for (size_t i = 0; i < object.Children.size(); ++i) {
            // The address stays good while the child is read: the list grows only for the next
            // sibling, after this one is finished.
            TResolvedObject* childRecord = record ? &record->Children.emplace_back() : nullptr;
            ReadChild(object.Children[i], parent, known ? &known->Children[i] : nullptr, childRecord);
        }
    }

    void ReadChild(const TDescObject& object, TComponent* parent, const TResolvedObject* known,
                   TResolvedObject* record) {
        line_ = object.Line;
        const TClassInfo* info = known ? known->Class : FindClassInfo(object.ClassName);
        if (!info) throw EDescriptionError(line_, "Unknown class " + object.ClassName);
        if (record) record->Class = info;
        TComponent* component = info->Create(module_);
        created_.push_back({component, object.Line});
        component->SetLoading(true);
        component->SetName(object.Name);
        if (parent) component->SetParentComponent(parent);
        Apply(*component, *info, object.Assignments, known ? &known->Assignments : nullptr,
              record ? &record->Assignments : nullptr);
        ReadChildren(object, component, known, record);
    }

    void Apply(TObject& target, const TClassInfo& info, const std::vector<TDescAssignment>& assignments,
               const std::vector<TResolvedAssignment>* known, std::vector<TResolvedAssignment>* record) {
        for (size_t i = 0; i < assignments.size(); ++i) {
            const TDescAssignment& a = assignments[i];
            line_ = a.Line;
            if (known)
                ApplyResolved(target, info, a, (*known)[i]);
            else
                ApplyPath(target, info, a.Path, a.Value, record ? &record->emplace_back() : nullptr);
        }
    }

    // An assignment as the pre-read form resolved it; looked up by name again if a nested object
    // on its path is not of the class it was.
    void ApplyResolved(TObject& target, const TClassInfo& info, const TDescAssignment& a,
                       const TResolvedAssignment& known) {
        TObject* at = &target;
        for (const auto& [prop, objectClass] : known.Objects) {
            TPersistent* sub = prop->Object(*at);
            if (!sub || !IsOfClass(*sub, *objectClass))
                return ApplyPath(target, info, a.Path, a.Value, nullptr);
            at = sub;
        }
        if (known.Extra) return known.Extra->Read(*at, a.Value, *this);
        if (known.Prop->Kind() == pkCollection)
            return ApplyCollection(*at, *known.Prop, a.Value, &known, nullptr);
        known.Apply(*at, *this);
    }

    void ApplyPath(TObject& target, const TClassInfo& info, const std::string& path, const TDescValue& value,
                   TResolvedAssignment* record) {
        size_t dot = path.find('.');
        std::string head = path.substr(0, dot);
        const TPropInfo* prop = info.FindProperty(head);
        if (dot != std::string::npos) {
            if (!prop) throw EDescriptionError(line_, "Unknown property " + head + " of " + info.Name());
            TPersistent* sub = prop->Kind() == pkObject ? prop->Object(target) : nullptr;
            if (!sub)
                throw EDescriptionError(line_,
                                        "Property " + head + " of " + info.Name() + " has no sub-properties");
            const TClassInfo& subInfo = ClassInfoOf(*sub);
            if (record) record->Objects.emplace_back(prop, &subInfo);
            return ApplyPath(*sub, subInfo, path.substr(dot + 1), value, record);
        }
        if (!prop) {
            const TExtraProperty* extra = info.FindExtraProperty(head);
            if (!extra) throw EDescriptionError(line_, "Unknown property " + head + " of " + info.Name());
            if (record) record->Extra = extra;
            return extra->Read(target, value, *this);
        }
        if (record) record->Prop = prop;
        switch (prop->Kind()) {
            case pkObject:
                throw EDescriptionError(
                    line_,
                    "Property " + head + " is written through its sub-properties (" + head + ".Name = ...)");
            case pkCollection:
                return ApplyCollection(target, *prop, value, nullptr, record);
            default:
                prop->Set(target, value, *this);
                if (record) record->Apply = prop->Prepare(value);
        }
    }

    void ApplyCollection(TObject& target, const TPropInfo& prop, const TDescValue& value,
                         const TResolvedAssignment* known, TResolvedAssignment* record) {
        if (value.Kind != TDescValue::dvCollection)
            throw EDescriptionError(line_,
                                    "Property " + prop.Name() + " expects a collection (< item ... end >)");
        auto* collection = dynamic_cast<TCollection*>(prop.Object(target));
        if (!collection) throw EDescriptionError(line_, "Property " + prop.Name() + " has no collection");
        // A read by the pre-read form has read the value into some collection before.
        if (keptText_ && known && collection->TakeShared(&value)) return;
        collection->BeginUpdate();
        try {
            collection->Clear();
            for (size_t i = 0; i < value.Entries.size(); ++i) {
                TCollectionItem* item = collection->Add();
                const bool same = known && IsOfClass(*item, *known->ItemClasses[i]);
                const TClassInfo& itemInfo = same ? *known->ItemClasses[i] : ClassInfoOf(*item);
                std::vector<TResolvedAssignment>* entryRecord = nullptr;
                if (record) {
                    record->ItemClasses.push_back(&itemInfo);
                    entryRecord = &record->Entries.emplace_back();
                }
                Apply(*item, itemInfo, value.Entries[i], same ? &known->Entries[i] : nullptr, entryRecord);
            }
        } catch (...) {
            collection->EndUpdate();
            throw;
        }
        collection->EndUpdate();
        if (keptText_) collection->SetReadFrom(&value);
    }

    void EndLoading() {
        module_->SetLoading(false);
        for (auto& entry : created_) entry.first->SetLoading(false);
    }

    TComponent* module_;                                         // the module being read
    const bool loadedSteps_;                                     // Loaded runs once all is read
    const bool keptText_;                                        // the parsed text outlives the read
    int line_ = 1;                                               // line being applied
    bool inLoadedStep_ = false;                                  // the components' Loaded steps run
    std::vector<std::pair<int, std::function<void()>>> fixups_;  // references and handlers, with lines
    std::vector<std::pair<TComponent*, int>> created_;           // in reading order, with their lines
};

// ----- writer ----------------------------------------------------------------------------------------

std::string FormatFloat(double v) {
    // The shortest form of a double fits well within 64 characters, and reading it back gives the
    // same value. 2.0 comes out as 2, which the lexer would take for an integer, so .0 is added;
    // 1e+22 already has an e and stays as it is.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string s(buffer, ec == std::errc() ? end : buffer);
    // Keep it a float when read back.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Control bytes are written as decimal codes outside the quotes. The bytes of a'b, a carriage
// return and 5 become 'a''b'#13'5', and the reopened quote keeps the 5 from joining the code.
// Bytes from 128 up stay as they are inside the quotes.
std::string QuoteString(const std::string& s) {
    if (s.empty()) return "''";
    std::string out;
    bool open = false;
    for (char c : s) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            if (open) out += '\'';
            open = false;
            out += '#' + std::to_string(byte);
            continue;
        }
        if (!open) out += '\'';
        open = true;
        if (c == '\'') out += '\'';
        out += c;
    }
    if (open) out += '\'';
    return out;
}

// A negative indent writes a value on one line.
constexpr int kOneLine = -1;

std::string Pad(int indent) {
    return std::string(static_cast<size_t>(std::max(indent, 0)) * 2, ' ');
}

// Declared ahead because a collection's entries are assignments, whose values may again be
// collections.
std::string FormatValue(const TDescValue& v, int indent);

std::string FormatAssignments(const std::vector<TDescAssignment>& assignments, int indent) {
    std::string out;
    for (const auto& a : assignments) {
        if (indent == kOneLine)
            out += " " + a.Path + " = " + FormatValue(a.Value, kOneLine);
        else
            out += Pad(indent) + a.Path + " = " + FormatValue(a.Value, indent) + "\n";
    }
    return out;
}

std::string FormatValue(const TDescValue& v, int indent) {
    switch (v.Kind) {
        case TDescValue::dvInteger:
            return std::to_string(v.Integer);
        case TDescValue::dvFloat:
            return FormatFloat(v.Float);
        case TDescValue::dvString:
            return QuoteString(v.Text);
        // On one line an empty name (a reference to nothing) is written as the reader's nil.
        case TDescValue::dvIdent:
            return v.Text.empty() && indent == kOneLine ? "nil" : v.Text;
        case TDescValue::dvSet: {
            std::string out = "[";
            for (size_t i = 0; i < v.Names.size(); ++i) out += (i ? ", " : "") + v.Names[i];
            return out + "]";
        }
        case TDescValue::dvList: {
            std::vector<std::string> items;
            size_t width = 0;
            for (const auto& item : v.Items) {
                items.push_back(FormatValue(item, indent == kOneLine ? kOneLine : indent + 1));
                width += items.back().size() + 2;
            }
            std::string out = "(";
            if (indent == kOneLine || (width <= 60 && items.size() <= 4)) {
                for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
            } else {
                for (const auto& item : items) out += "\n" + Pad(indent + 1) + item;
            }
            return out + ")";
        }
        case TDescValue::dvCollection: {
            std::string out = "<";
            for (const auto& entry : v.Entries) {
                if (indent == kOneLine)
                    out += " item" + FormatAssignments(entry, kOneLine) + " end";
                else
                    out += "\n" + Pad(indent + 1) + "item\n" + FormatAssignments(entry, indent + 2) +
                           Pad(indent + 1) + "end";
            }
            return out + (indent == kOneLine && !v.Entries.empty() ? " >" : ">");
        }
    }
    return {};
}

// The stored values of an object that differ from their defaults (with withDefaults: all of them),
// nested objects as Name.Property.
std::vector<TDescAssignment> Collect(const TObject& object, const TClassInfo& info, const std::string& prefix,
                                     bool withDefaults = false) {
    std::vector<TDescAssignment> out;
    for (const TPropInfo* prop : info.Properties()) {
        std::string path = prefix + prop->Name();
        if (prop->Kind() == pkObject) {
            if (const TPersistent* sub = prop->ReadObject(object)) {
                auto nested = Collect(*sub, ClassInfoOf(*sub), path + ".", withDefaults);
                out.insert(out.end(), nested.begin(), nested.end());
            }
        } else if (prop->Kind() == pkCollection) {
            const auto* collection = dynamic_cast<const TCollection*>(prop->ReadObject(object));
            if (!collection || (collection->Count() == 0 && !withDefaults)) continue;
            TDescValue value;
            value.Kind = TDescValue::dvCollection;
            for (int i = 0; i < collection->Count(); ++i) {
                TCollectionItem* item = collection->Items(i);
                value.Entries.push_back(Collect(*item, ClassInfoOf(*item), "", withDefaults));
            }
            out.push_back({path, std::move(value), 0});
        } else if (withDefaults || !prop->IsDefault(object)) {
            TDescValue value = prop->Get(object);
            // An event bound in code, or to nothing, has no handler name to store.
            if (prop->Kind() == pkEvent && value.Text.empty()) continue;
            out.push_back({path, std::move(value), 0});
        }
    }
    for (const TExtraProperty* extra : info.ExtraProperties())
        if (auto value = extra->Write(object)) out.push_back({prefix + extra->Name, std::move(*value), 0});
    return out;
}

// A class's properties and extra stored values with its parents', as lists kept for each thread:
// a registered class stays registered as it is, and a walk asks for them for every object.
struct TClassLists {
    std::vector<const TPropInfo*> Properties;
    std::vector<const TExtraProperty*> Extras;
};
const TClassLists& ListsOf(const TClassInfo& info) {
    thread_local std::unordered_map<const TClassInfo*, TClassLists> known;
    auto [at, added] = known.try_emplace(&info);
    if (added) at->second = {info.Properties(), info.ExtraProperties()};
    return at->second;
}

// ChangedValues' walk: the values of an object in Collect's order (with defaults), each compared in
// place with the reference value at the same position, or else of the same path; only a value that
// differs is kept, with its path, so equal values cost no text and no copy.
class TChangeWalk {
  public:
    TChangeWalk(const std::vector<TDescAssignment>& reference, std::string prefix,
                const TDescValueFilter* filter, std::vector<std::pair<std::string, TDescValue>>& out)
        : reference_(reference), prefix_(std::move(prefix)), filter_(filter), out_(out) {}

    void Walk(const TObject& object, const TClassInfo& info) {
        const TClassLists& lists = ListsOf(info);
        for (const TPropInfo* prop : lists.Properties) {
            if (prop->Kind() == pkObject) {
                if (const TPersistent* sub = prop->ReadObject(object)) {
                    const size_t mark = nested_.size();
                    nested_ += prop->Name();
                    nested_ += '.';
                    Walk(*sub, ClassInfoOf(*sub));
                    nested_.resize(mark);
                }
            } else if (prop->Kind() == pkCollection) {
                if (const auto* collection = dynamic_cast<const TCollection*>(prop->ReadObject(object)))
                    CompareCollection(*collection, prop->Name());
            } else if (prop->Kind() == pkEvent ||
                       (Filtered() && (prop->Kind() == pkStrings || prop->Kind() == pkVariant))) {
                TDescValue value = prop->Get(object);
                if (prop->Kind() == pkEvent && value.Text.empty()) continue;
                Compare(prop->Name(), std::move(value));
            } else {
                // Most values are as the reference has them: compared without being made.
                const TDescAssignment* before = Before(prop->Name());
                TDescValue value;
                if (!before) value = prop->Get(object);
                if (!before || prop->Differs(object, before->Value, value))
                    out_.emplace_back(prefix_ + nested_ + prop->Name(), std::move(value));
            }
        }
        for (const TExtraProperty* extra : lists.Extras)
            if (auto value = extra->Write(object)) Compare(extra->Name, std::move(*value));
    }

  private:
    // Whether the filter sees the values where the walk is: only the object's own.
    bool Filtered() const { return filter_ && *filter_ && nested_.empty(); }

    // The reference value of the next value, nested_ + name: at its place, or the first of that path.
    const TDescAssignment* Before(const std::string& name) {
        const size_t at = position_++;
        if (at < reference_.size()) {
            const std::string& path = reference_[at].Path;
            const size_t n = nested_.size();
            if (path.size() == n + name.size() && std::memcmp(path.data(), nested_.data(), n) == 0 &&
                std::memcmp(path.data() + n, name.data(), name.size()) == 0)
                return &reference_[at];
        }
        const std::string path = nested_ + name;
        for (const TDescAssignment& a : reference_)
            if (a.Path == path) return &a;
        return nullptr;
    }

    void Compare(const std::string& name, TDescValue value) {
        if (Filtered()) (*filter_)(name, value);
        const TDescAssignment* before = Before(name);
        if (before && before->Value == value) return;
        out_.emplace_back(prefix_ + nested_ + name, std::move(value));
    }

    // A collection of as many items as the reference's is compared item by item, an item's values
    // named "Name.index.Property"; otherwise it differs whole.
    void CompareCollection(const TCollection& collection, const std::string& name) {
        const TDescAssignment* before = Before(name);
        const auto count = static_cast<size_t>(collection.Count());
        if (before && before->Value.Kind == TDescValue::dvCollection &&
            before->Value.Entries.size() == count) {
            for (size_t i = 0; i < count; ++i) {
                TCollectionItem* item = collection.Items(static_cast<int>(i));
                TChangeWalk(before->Value.Entries[i],
                            prefix_ + nested_ + name + "." + std::to_string(i) + ".", nullptr, out_)
                    .Walk(*item, ClassInfoOf(*item));
            }
            return;
        }
        TDescValue value;
        value.Kind = TDescValue::dvCollection;
        for (size_t i = 0; i < count; ++i) {
            TCollectionItem* item = collection.Items(static_cast<int>(i));
            value.Entries.push_back(Collect(*item, ClassInfoOf(*item), "", true));
        }
        if (before && before->Value == value) return;
        out_.emplace_back(prefix_ + nested_ + name, std::move(value));
    }

    const std::vector<TDescAssignment>& reference_;
    std::string prefix_;              // of every path kept: an item's "Name.index."
    const TDescValueFilter* filter_;  // for the object's own values
    std::vector<std::pair<std::string, TDescValue>>& out_;
    std::string nested_;   // the nested objects the walk is in: "Font."
    size_t position_ = 0;  // how many values the walk has come to
};

void WriteObject(std::string& out, const TComponent& component, const TComponent& module, int indent) {
    const TClassInfo& info = ClassInfoOf(component);
    out += Pad(indent) + "object " + component.Name() + ": " + info.Name() + "\n";
    out += FormatAssignments(Collect(component, info, ""), indent + 1);
    if (&component == &module) {
        for (int i = 0; i < module.ComponentCount(); ++i) {
            const TComponent* c = module.Components(i);
            // Components with a parent are skipped because that parent writes them through
            // GetChildren; writing them here as well would make them appear twice.
            if (!c->GetParentComponent()) WriteObject(out, *c, module, indent + 1);
        }
    } else {
        component.GetChildren([&](TComponent* child) { WriteObject(out, *child, module, indent + 1); });
    }
    out += Pad(indent) + "end\n";
}

}  // namespace

EDescriptionError::EDescriptionError(int line, const std::string& message)
    : Exception("Line " + std::to_string(line) + ": " + message), line_(line), reason_(message) {}

EDescriptionError::EDescriptionError(const std::string& file, int line, const std::string& reason)
    : Exception(file + ":" + std::to_string(line) + ": " + reason),
      line_(line),
      file_(file),
      reason_(reason) {}

// The text is parsed completely before the module is touched, so a syntax error leaves it
// unchanged. An error during the read itself can leave it partly filled.
void ReadComponent(TComponent* module, const std::string& text) {
    TDescObject root = TParser(text).Parse();
    TReader(module).Read(root);
}

namespace {

// Per text compiled into the program: the parsed form, and the pre-read form of its first read that
// succeeded.
struct TKnownDescription {
    std::shared_ptr<const TDescObject> parsed;
    std::shared_ptr<const TResolvedObject> resolved;
};

std::mutex knownLock;
std::unordered_map<std::string, TKnownDescription>& KnownDescriptions() {
    static std::unordered_map<std::string, TKnownDescription> known;
    return known;
}

// The text's entry, parsed now if it was not yet.
TKnownDescription KnownDescription(const std::string& text) {
    TKnownDescription entry;
    {
        std::lock_guard guard(knownLock);
        auto it = KnownDescriptions().find(text);
        if (it != KnownDescriptions().end()) entry = it->second;
    }
    if (!entry.parsed) {
        entry.parsed = std::make_shared<const TDescObject>(TParser(text).Parse());
        std::lock_guard guard(knownLock);
        KnownDescriptions().emplace(text, TKnownDescription{entry.parsed, nullptr});
    }
    return entry;
}

// Reads by name, recording what the read resolved; once the read succeeds, that serves every later
// read of the text.
void ReadAndRemember(TReader&& reader, const std::string& text, const TDescObject& parsed) {
    auto record = std::make_shared<TResolvedObject>();
    reader.Read(parsed, nullptr, record.get());
    std::lock_guard guard(knownLock);
    auto& slot = KnownDescriptions()[text];
    if (!slot.resolved) slot.resolved = std::move(record);
}

}  // namespace

void ReadModuleDescription(TComponent* module, const std::string& text) {
    const TKnownDescription entry = KnownDescription(text);
    // The entry's parsed text is kept for as long as the program runs.
    if (entry.resolved) return TReader(module, true, true).Read(*entry.parsed, entry.resolved.get());
    ReadAndRemember(TReader(module, true, true), text, *entry.parsed);
}

void CheckModuleDescription(const std::string& text) {
    const TKnownDescription entry = KnownDescription(text);
    const TClassInfo* info = FindClassInfo(entry.parsed->ClassName);
    if (!info) throw EDescriptionError(entry.parsed->Line, "Unknown class " + entry.parsed->ClassName);
    if (!info->CanCreate())
        throw EDescriptionError(entry.parsed->Line,
                                "Class " + info->Name() + " cannot be made from its owner alone");
    std::unique_ptr<TComponent> module(info->Create(nullptr));
    ReadAndRemember(TReader(module.get(), false), text, *entry.parsed);
}

std::string WriteComponent(const TComponent& module) {
    std::string out;
    WriteObject(out, module, module, 0);
    return out;
}

std::vector<TDescAssignment> WriteValues(const TObject& object, bool withDefaults) {
    return Collect(object, ClassInfoOf(object), "", withDefaults);
}

std::vector<std::pair<std::string, TDescValue>> ChangedValues(const TObject& object,
                                                              const std::vector<TDescAssignment>& reference,
                                                              const TDescValueFilter& filter) {
    std::vector<std::pair<std::string, TDescValue>> out;
    TChangeWalk(reference, "", &filter, out).Walk(object, ClassInfoOf(object));
    return out;
}

std::string FormatDescValue(const TDescValue& value) {
    return FormatValue(value, kOneLine);
}

TDescValue ParseDescValue(const std::string& text) {
    return TParser(text).ParseOneValue();
}

void ApplyDescValue(TComponent& module, TObject& object, const std::string& path, const TDescValue& value) {
    try {
        TReader(&module).ApplyLive(object, path, value);
    } catch (const EDescriptionError& e) {
        // No line to name: the message without its "Line N: ".
        const std::string message = e.what();
        const size_t colon = message.find(": ");
        throw EPropertyError(colon == std::string::npos ? message : message.substr(colon + 2));
    }
}
std::string WriteDescriptionValue(const TDescValue& value) {
    return FormatValue(value, 0);
}
