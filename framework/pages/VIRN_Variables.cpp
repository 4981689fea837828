#include "framework/pages/VIRN_Variables.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Properties.h"

namespace {
const bool variableTypeNames =
    RegisterEnum<TVIRN_VariableType>("TVIRN_VariableType", {"virnVarTypeStandard", "virnVarTypeHTMLComment"});
}

const std::string& VariableStartMarker(TVIRN_VariableType style) {
    static const std::string standard = "[!--";
    static const std::string comment = "<!-- VIRN ";
    return style == virnVarTypeHTMLComment ? comment : standard;
}

const std::string& VariableEndMarker(TVIRN_VariableType style) {
    static const std::string standard = "--!]";
    static const std::string comment = " -->";
    return style == virnVarTypeHTMLComment ? comment : standard;
}

namespace {

// Calls marker(open, nameAt, close) for each marker of style in text, in order (close is where the
// end marker begins). Returns the name position of the first start marker without an end marker
// after it, where the scan ends, or npos.
template <class F>
std::size_t ForEachMarker(std::string_view text, TVIRN_VariableType style, F&& marker) {
    const std::string& start = VariableStartMarker(style);
    const std::string& end = VariableEndMarker(style);
    for (std::size_t pos = 0;;) {
        const std::size_t open = text.find(start, pos);
        if (open == std::string::npos) return std::string::npos;
        const std::size_t nameAt = open + start.size();
        const std::size_t close = text.find(end, nameAt);
        if (close == std::string::npos) return nameAt;  // no later start marker can have an end either
        marker(open, nameAt, close);
        pos = close + end.size();
    }
}

[[noreturn]] void ThrowUnclosed(std::string_view text, std::size_t nameAt) {
    throw Exception("Variable endmarker not found " + std::string(text.substr(nameAt, 30)));
}

// Calls piece(part, isValue) for the parts of the substituted text in order: the runs of text
// between the markers that are filled, and their values. A marker whose name has no variable stays
// in the run it is in. Raises or ends the pass at an unclosed start marker, as Substitute does.
// Returns whether a start marker stayed in the runs (one not filled, or one without an end marker):
// when none did, no run holds a whole start marker, as the scan found none there.
template <class F>
bool ForEachPiece(std::string_view text, const TStrings& variables, TVIRN_VariableType style,
                  TUnclosedMarker unclosed, F&& piece) {
    const std::size_t endSize = VariableEndMarker(style).size();
    std::size_t pos = 0;
    bool markerLeft = false;
    // The first markers are looked up along the list; an index is made only for a text with more
    // of them, as most texts have none or a few.
    constexpr int kLookupsAlong = 4;
    int lookups = 0;
    std::optional<TNameIndex> index;
    const std::size_t unclosedAt =
        ForEachMarker(text, style, [&](std::size_t open, std::size_t nameAt, std::size_t close) {
            const std::string_view name = text.substr(nameAt, close - nameAt);
            if (!index && ++lookups > kLookupsAlong) index.emplace(variables);
            const int line = index ? index->IndexOfName(name) : variables.IndexOfName(name);
            if (line < 0) {
                markerLeft = true;
                return;
            }
            piece(text.substr(pos, open - pos), false);
            piece(std::string_view(variables[line]).substr(close - nameAt + 1), true);
            pos = close + endSize;
        });
    if (unclosedAt != std::string::npos) {
        if (unclosed == TUnclosedMarker::Raise) ThrowUnclosed(text, unclosedAt);
        markerLeft = true;
    }
    piece(text.substr(pos), false);
    return markerLeft;
}

// Follows the pieces of a text as they are written one after another and tells whether a start
// marker may be among them. A run that a marker scan of the same style has passed holds no whole
// start marker, so only the values are looked through, and every join: the last bytes before it
// and the first after it may make a marker together ("[!-" then "-X--!]"). Line breaks are no part
// of a marker, so making them CR LF neither makes nor breaks one.
class TStartMarkerWatch {
  public:
    explicit TStartMarkerWatch(std::string_view start) : start_(start) {}

    void Add(std::string_view piece, bool scanned) {
        if (found_) return;
        const std::size_t keep = start_.size() - 1;  // bytes of a marker that can lie before a join
        char window[2 * kMaxKeep];
        std::memcpy(window, tail_, tailSize_);
        const std::size_t head = std::min(keep, piece.size());
        std::memcpy(window + tailSize_, piece.data(), head);
        const std::string_view joined(window, tailSize_ + head);
        if (joined.find(start_) != std::string_view::npos ||
            (!scanned && piece.find(start_) != std::string_view::npos)) {
            found_ = true;
            return;
        }
        // The last keep bytes written so far are the part of the next join that lies before it.
        const std::string_view last = piece.size() >= keep
                                          ? piece.substr(piece.size() - keep)
                                          : joined.substr(joined.size() - std::min(keep, joined.size()));
        std::memmove(tail_, last.data(), last.size());
        tailSize_ = last.size();
    }
    bool Found() const { return found_; }

  private:
    static constexpr std::size_t kMaxKeep = 16;
    std::string_view start_;
    char tail_[kMaxKeep];
    std::size_t tailSize_ = 0;
    bool found_ = false;
};

// SubstituteWithCRLF; with mayHold, also whether a start marker of style *watched may be in the result.
std::string JoinSubstituted(std::string text, const TStrings& variables, TVIRN_VariableType style,
                            TUnclosedMarker unclosed, const TVIRN_VariableType* watched, bool* mayHold) {
    if (variables.Count() == 0) {
        if (mayHold) *mayHold = true;  // no scan was made
        return TextWithCRLF(std::move(text));
    }
    std::vector<std::string_view> pieces;
    // Only a scan of the watched style tells about the runs of text.
    std::optional<TStartMarkerWatch> watch;
    if (mayHold && *watched == style) watch.emplace(VariableStartMarker(style));
    const bool markerLeft =
        ForEachPiece(text, variables, style, unclosed, [&](std::string_view part, bool isValue) {
            pieces.push_back(part);
            if (watch) watch->Add(part, !isValue);
        });
    if (mayHold) *mayHold = !watch || markerLeft || watch->Found();
    // One piece is the whole text: no marker was filled, and a text made CR LF already is not copied.
    return pieces.size() == 1 ? TextWithCRLF(std::move(text)) : JoinWithCRLF(pieces);
}

}  // namespace

std::string Substitute(const std::string& text, const TStrings& variables, TVIRN_VariableType style,
                       TUnclosedMarker unclosed) {
    if (variables.Count() == 0) return text;
    std::string result;
    result.reserve(text.size());
    ForEachPiece(text, variables, style, unclosed, [&](std::string_view part, bool) { result += part; });
    return result;
}

std::string SubstituteWithCRLF(std::string text, const TStrings& variables, TVIRN_VariableType style,
                               TUnclosedMarker unclosed) {
    return JoinSubstituted(std::move(text), variables, style, unclosed, nullptr, nullptr);
}

std::string SubstituteWithCRLF(std::string text, const TStrings& variables, TVIRN_VariableType style,
                               TUnclosedMarker unclosed, TVIRN_VariableType watched, bool& mayHoldWatched) {
    return JoinSubstituted(std::move(text), variables, style, unclosed, &watched, &mayHoldWatched);
}

// --- TVIRN_PreparedText ------------------------------------------------------------------------

TVIRN_PreparedText::TVIRN_PreparedText(std::string text, TVIRN_VariableType style)
    : text_(std::move(text)), style_(style) {
    const std::size_t endSize = VariableEndMarker(style).size();
    unclosedAt_ = ForEachMarker(text_, style, [&](std::size_t open, std::size_t nameAt, std::size_t close) {
        std::string upper = UpperCase(std::string_view(text_).substr(nameAt, close - nameAt));
        int name = FindUpperName(upper);
        if (name < 0) {
            name = static_cast<int>(upperNames_.size());
            const std::pair<std::size_t, int> entry(HashText(upper), name);
            nameIndex_.insert(std::upper_bound(nameIndex_.begin(), nameIndex_.end(), entry), entry);
            upperNames_.push_back(std::move(upper));
            firstMarkers_.push_back(static_cast<int>(markers_.size()));
        }
        markers_.push_back(TMarker{open, close + endSize, nameAt, close - nameAt, name});
    });
    eventHandlerMarker_ = FindInUpperCase(text_, "[!--TEMPLATE EVENTHANDLER--!]") != std::string::npos;
}

int TVIRN_PreparedText::FindUpperName(std::string_view upperName) const {
    const std::size_t hash = HashText(upperName);
    auto it = std::lower_bound(nameIndex_.begin(), nameIndex_.end(), std::pair<std::size_t, int>(hash, -1));
    for (; it != nameIndex_.end() && it->first == hash; ++it)
        if (upperNames_[it->second] == upperName) return it->second;
    return -1;
}

std::string TVIRN_PreparedText::Fill(const TValues& values, TUnclosedMarker unclosed,
                                     std::size_t spare) const {
    if (Unclosed() && unclosed == TUnclosedMarker::Raise) ThrowUnclosed(text_, unclosedAt_);
    std::size_t size = text_.size();
    for (const TMarker& marker : markers_)
        if (const auto& value = values[marker.Name]) size += value->size() - (marker.End - marker.Open);
    std::string result;
    result.reserve(size + spare);
    std::size_t pos = 0;
    for (const TMarker& marker : markers_) {
        const auto& value = values[marker.Name];
        if (!value) continue;  // the marker stays, as part of the text up to the next one
        result.append(text_, pos, marker.Open - pos);
        result.append(*value);
        pos = marker.End;
    }
    result.append(text_, pos, std::string::npos);
    return result;
}

void TVIRN_PreparedText::LookUp(const TStrings& variables, TValues& values) const {
    std::optional<TNameIndex> index;  // made at the first name to look up
    for (std::size_t i = 0; i < upperNames_.size(); ++i) {
        if (values[i]) continue;
        if (!index) index.emplace(variables);
        if (const int line = index->IndexOfName(upperNames_[i]); line >= 0)
            values[i] = std::string_view(variables[line]).substr(upperNames_[i].size() + 1);
    }
}

std::string TVIRN_PreparedText::Fill(const TStrings& variables, TUnclosedMarker unclosed) const {
    if (variables.Count() == 0) return text_;
    TValues values(upperNames_.size());
    LookUp(variables, values);
    return Fill(values, unclosed);
}

// --- PrepareText -------------------------------------------------------------------------------

std::shared_ptr<const TVIRN_PreparedText> PrepareText(const std::string& text, TVIRN_VariableType style) {
    // Entries whose text no one holds any more are swept when the table has doubled since the last
    // sweep, so texts set at run time do not pile up.
    static std::mutex lock;
    static std::unordered_multimap<std::size_t, std::weak_ptr<const TVIRN_PreparedText>> prepared;
    static std::size_t sweepAt = 64;
    const std::size_t hash = std::hash<std::string>()(text) ^ static_cast<std::size_t>(style);
    std::lock_guard<std::mutex> guard(lock);
    for (auto [it, last] = prepared.equal_range(hash); it != last; ++it)
        if (auto shared = it->second.lock(); shared && shared->Style() == style && shared->Text() == text)
            return shared;
    auto made = std::make_shared<const TVIRN_PreparedText>(text, style);
    if (prepared.size() >= sweepAt) {
        std::erase_if(prepared, [](const auto& entry) { return entry.second.expired(); });
        sweepAt = std::max<std::size_t>(64, 2 * prepared.size());
    }
    prepared.emplace(hash, made);
    return made;
}
