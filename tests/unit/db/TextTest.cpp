// Connection strings and the reading of SQL text.
#include <gtest/gtest.h>

#include "platform/db/ConnectionString.h"
#include "platform/db/SqlText.h"

namespace {

TEST(ConnectionStringTest, ReadsPairsQuotesAndAliases) {
    // One string with all the odd cases: spaces around names and values, a quoted semicolon, a
    // doubled quote, an empty pair, an entry without "=", single quotes and a repeated key.
    TConnectionString cs(
        " Provider = PostgreSQL ;Host=db.local;Password=\"a;b\"\"c\";;junk;User "
        "ID='ann';port=5433;HOST=other");
    EXPECT_EQ(cs.Value("provider"), "PostgreSQL");
    EXPECT_EQ(cs.Value("Password"), "a;b\"c");
    EXPECT_EQ(cs.Value("Host"), "other");  // a later key of the same name wins
    // Tries the names in turn: "UID" is absent, so "User ID" supplies the value.
    EXPECT_EQ(cs.ValueOf({"UID", "User ID"}), "ann");
    EXPECT_FALSE(cs.Has("junk"));
    // A repeated key keeps its first place and spelling but takes the later value. Quotes are
    // written only where the value needs them, so ann loses its own.
    EXPECT_EQ(cs.Text(), "Provider=PostgreSQL;Host=other;Password=\"a;b\"\"c\";User ID=ann;port=5433;");
    EXPECT_EQ(TConnectionString(cs.Text()).Value("Password"), "a;b\"c");  // writes what it reads
}

TEST(ConnectionStringTest, MaskedHidesEveryPasswordKey) {
    TConnectionString cs("Provider=X;Password=p1;PWD=p2;Jet OLEDB:Database Password=p3;User ID=u");
    // The key that merely ends in "Password" is masked as well, while names and order stay
    // readable.
    EXPECT_EQ(cs.Masked(), "Provider=X;Password=***;PWD=***;Jet OLEDB:Database Password=***;User ID=u;");
}

TEST(SqlTextTest, NamedParametersOutsideQuotesAndComments) {
    // The parser numbers placeholders from 0 and PostgreSQL from 1, so 0 becomes "$1".
    auto dollar = [](int n) { return "$" + std::to_string(n + 1); };
    struct Case {
        std::string sql, expected;
        // Distinct names in their first spelling; order then gives, for each placeholder, the
        // index of its name. For ":x ... :X" that is one name and the order 0, 0, because each
        // occurrence gets its own placeholder.
        std::vector<std::string> names;
        std::vector<int> order;
    };
    // A colon does not start a parameter inside quotes, brackets or comments, nor in a "::" cast
    // or a slice such as a[1:2].
    const std::vector<Case> cases = {
        {"select * from t where a = :A and b = :b",
         "select * from t where a = $1 and b = $2",
         {"A", "b"},
         {0, 1}},
        {"where a = :x or c = :X", "where a = $1 or c = $2", {"x"}, {0, 0}},
        {"select ':no', \":no\", [:no] -- :no\n/* :no */ from t",
         "select ':no', \":no\", [:no] -- :no\n/* :no */ from t",
         {},
         {}},
        {"select a::text, 'it''s :no' from t where b=:yes",
         "select a::text, 'it''s :no' from t where b=$1",
         {"yes"},
         {0}},
        {"select a[1:2] from t", "select a[1:2] from t", {}, {}},
    };
    for (const Case& c : cases) {
        SqlParameters p = ParseSqlParameters(c.sql, dollar);
        EXPECT_EQ(p.Sql, c.expected) << c.sql;
        EXPECT_EQ(p.Names, c.names) << c.sql;
        EXPECT_EQ(p.Order, c.order) << c.sql;
    }
}

TEST(SqlTextTest, SingleTableOfAQuery) {
    // The name comes back as SQL can use it: quotes are kept, and brackets become double quotes. A
    // subquery in WHERE or commas in ORDER BY do not count as further tables; joins, unions,
    // grouping and distinct give no table.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"select * from orders", "orders"},
        {"SELECT * FROM CDField WHERE x = (select max(y) from other) ORDER BY a, b", "CDField"},
        {"select o.* from orders o where o.id = 1", "orders"},
        {"select * from orders as o limit 5;", "orders"},
        {"select * from [Order Lines]", "\"Order Lines\""},
        {"select * from \"Orders\"", "\"Orders\""},
        {"select * from a, b", std::nullopt},
        {"select * from a join b on a.id = b.id", std::nullopt},
        {"select * from a inner join b on a.id = b.id", std::nullopt},
        {"select k, count(*) from a group by k", std::nullopt},
        {"select distinct k from a", std::nullopt},
        {"select * from a union select * from b", std::nullopt},
        {"update a set x = 1", std::nullopt},
        {"select 1", std::nullopt},
    };
    for (const auto& [sql, table] : cases) EXPECT_EQ(SingleTableOf(sql), table) << sql;
    // Removes the outer quotes and turns each doubled quote inside into one; a name without quotes
    // passes unchanged.
    EXPECT_EQ(UnquotedIdentifier("\"Say \"\"hi\"\"\""), "Say \"hi\"");
    EXPECT_EQ(UnquotedIdentifier("plain"), "plain");
}

}  // namespace
