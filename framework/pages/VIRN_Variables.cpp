#include "framework/pages/VIRN_Variables.h"

#include <optional>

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

std::string Substitute(const std::string& text, const TStrings& variables, TVIRN_VariableType style,
                       TUnclosedMarker unclosed) {
    if (variables.Count() == 0) return text;
    const std::string& start = VariableStartMarker(style);
    const std::string& end = VariableEndMarker(style);
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    std::optional<TNameIndex> index;  // made at the first marker: most texts have none
    for (;;) {
        const std::size_t open = text.find(start, pos);
        if (open == std::string::npos) break;
        const std::size_t nameAt = open + start.size();
        const std::size_t close = text.find(end, nameAt);
        if (close == std::string::npos) {
            if (unclosed == TUnclosedMarker::Raise)
                throw Exception("Variable endmarker not found " + text.substr(nameAt, 30));
            break;  // no later start marker can have an end either
        }
        result.append(text, pos, open - pos);
        if (!index) index.emplace(variables);
        const int line = index->IndexOfName(std::string_view(text).substr(nameAt, close - nameAt));
        if (line >= 0)
            result.append(variables[line], close - nameAt + 1, std::string::npos);
        else
            result.append(text, open, close + end.size() - open);
        pos = close + end.size();
    }
    result.append(text, pos, std::string::npos);
    return result;
}
