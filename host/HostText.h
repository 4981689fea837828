// Small text helpers the host's parsers share.
#pragma once

#include <boost/beast/core/string.hpp>
#include <string_view>

namespace virnhost {

// ASCII comparison without regard to case.
using boost::beast::iequals;

// text without the spaces and tabs at its ends (HTTP's optional white space).
inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace virnhost
