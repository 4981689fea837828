/*
 * Scans SQL text character by character, without a grammar, to find its named parameters and the
 * one table it reads. Both scans lean on SkipQuotedOrComment, which carries them over quotes and
 * comments so that nothing inside these is taken for a parameter or keyword. ParseSqlParameters
 * rewrites the text as it goes, while SingleTableOf works on the flat word list that
 * TopLevelTokens makes. No state is kept between calls.
 */
#include "platform/db/SqlText.h"

#include <cctype>

#include "platform/rtl/SysUtils.h"

namespace {

bool IsNameChar(char c) {
    // Bytes from 0x80 up count as letters, so a name in UTF-8 or an 8-bit code page is not cut in
    // the middle. The cast matters: isalnum is undefined for a negative char.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Index just past a quoted piece or comment starting at i, or i when none starts there.
size_t SkipQuotedOrComment(const std::string& sql, size_t i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
        const char close = c == '[' ? ']' : c;
        for (size_t j = i + 1; j < sql.size(); ++j) {
            if (sql[j] != close) continue;
            // In 'it''s' the quote at index 3 is followed by another, so both are passed over and
            // the piece ends after index 6. A bracketed name has no such doubling and ends at its
            // first "]".
            if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                ++j;  // doubled quote
                continue;
            }
            return j + 1;
        }
        // An unclosed quote takes in the rest of the text.
        return sql.size();
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
        size_t end = sql.find('\n', i);
        return end == std::string::npos ? sql.size() : end;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
        size_t end = sql.find("*/", i + 2);
        return end == std::string::npos ? sql.size() : end + 2;
    }
    return i;
}

// Words and quoted names at the top level (outside parentheses), upper-cased unless quoted.
std::vector<std::string> TopLevelTokens(const std::string& sql) {
    std::vector<std::string> tokens;
    int depth = 0;
    for (size_t i = 0; i < sql.size();) {
        if (size_t skip = SkipQuotedOrComment(sql, i); skip != i) {
            if (depth == 0 && (sql[i] == '"' || sql[i] == '[' || sql[i] == '`' || sql[i] == '\''))
                tokens.push_back(sql.substr(i, skip - i));
            i = skip;
            continue;
        }
        const char c = sql[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (IsNameChar(c)) {
            size_t j = i;
            while (j < sql.size() && (IsNameChar(sql[j]) || sql[j] == '.')) ++j;
            // Words are kept as spelled, so callers compare keywords with SameText. A dot
            // continues a word, which makes main.Orders one token.
            if (depth == 0) tokens.push_back(sql.substr(i, j - i));
            i = j;
            continue;
        }
        if (depth == 0 && (c == ',' || c == ';' || c == '*')) tokens.emplace_back(1, c);
        ++i;
    }
    return tokens;
}

}  // namespace

SqlParameters ParseSqlParameters(const std::string& sql, const std::function<std::string(int)>& placeholder) {
    SqlParameters out;
    for (size_t i = 0; i < sql.size();) {
        if (size_t skip = SkipQuotedOrComment(sql, i); skip != i) {
            out.Sql.append(sql, i, skip - i);
            i = skip;
            continue;
        }
        if (sql[i] == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            // Both colons are copied at once; stepping over just one would turn the cast in x::int
            // into a parameter named "int".
            out.Sql += "::";
            i += 2;
            continue;
        }
        // A name starts with a letter or "_", so slices such as a[1:2] stay as written.
        if (sql[i] == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1]) &&
            !std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            size_t j = i + 1;
            while (j < sql.size() && IsNameChar(sql[j])) ++j;
            const std::string name = sql.substr(i + 1, j - i - 1);
            int index = -1;
            for (size_t k = 0; k < out.Names.size(); ++k)
                if (SameText(out.Names[k], name)) index = static_cast<int>(k);
            if (index < 0) {
                index = static_cast<int>(out.Names.size());
                out.Names.push_back(name);
            }
            // The placeholder number counts places, not names: ":a, :b, :a" asks for placeholders
            // 0, 1 and 2 and leaves Names {a, b} and Order {0, 1, 0}.
            out.Sql += placeholder(static_cast<int>(out.Order.size()));
            out.Order.push_back(index);
            i = j;
            continue;
        }
        out.Sql += sql[i++];
    }
    return out;
}

std::optional<std::string> SingleTableOf(const std::string& sql) {
    const std::vector<std::string> t = TopLevelTokens(sql);
    if (t.empty() || !SameText(t[0], "SELECT")) return std::nullopt;
    // 0 can stand for "not found" because token 0 is SELECT.
    size_t from = 0;
    for (size_t i = 1; i < t.size() && !from; ++i)
        if (SameText(t[i], "FROM")) from = i;
    if (!from || from + 1 >= t.size()) return std::nullopt;
    std::string table = t[from + 1];
    if (table == "," || table == ";" || table == "*" || table[0] == '\'') return std::nullopt;
    if (table.front() == '[' && table.back() == ']') table = "\"" + table.substr(1, table.size() - 2) + "\"";
    if (table.front() == '`' && table.back() == '`') table = "\"" + table.substr(1, table.size() - 2) + "\"";
    auto isClause = [](const std::string& w) {
        for (const char* clause : {"WHERE", "ORDER", "LIMIT", "OFFSET", ";"})
            if (SameText(w, clause)) return true;
        return false;
    };
    // For "from Orders o where" the alias is stepped over and WHERE is accepted. For "from a left
    // join b" LEFT passes as an alias, then JOIN is no clause and the query is refused.
    size_t next = from + 2;
    // An alias, with or without AS.
    if (next < t.size() && SameText(t[next], "AS"))
        next += 2;
    else if (next < t.size() && t[next] != "," && !isClause(t[next]) && !SameText(t[next], "JOIN") &&
             !SameText(t[next], "GROUP") && !SameText(t[next], "UNION"))
        ++next;
    // After the table only its clauses may follow: no second table, join, grouping or union.
    if (next < t.size() && !isClause(t[next])) return std::nullopt;
    // Catches what comes after an accepted clause, such as a UNION behind a WHERE.
    for (size_t i = next; i < t.size(); ++i)
        for (const char* stop : {"JOIN", "GROUP", "UNION", "INTERSECT", "EXCEPT", "HAVING"})
            if (SameText(t[i], stop)) return std::nullopt;
    for (size_t i = 1; i < from; ++i)
        if (SameText(t[i], "DISTINCT")) return std::nullopt;
    return table;
}

std::string UnquotedIdentifier(const std::string& name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string out;
        // Stops before the closing quote, so name[i + 1] is always in range. "a""b" gives a"b;
        // names in other quotes come back unchanged.
        for (size_t i = 1; i + 1 < name.size(); ++i) {
            out += name[i];
            if (name[i] == '"' && name[i + 1] == '"') ++i;
        }
        return out;
    }
    return name;
}
