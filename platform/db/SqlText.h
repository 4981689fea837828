// Reading SQL text for the query: named parameters and the one table a query reads.
//
//   SqlParameters p = ParseSqlParameters("select * from orders where OrderNo = :No", dollar);
//   p.Sql == "select * from orders where OrderNo = $1", p.Names == {"No"}
//
// Parameters are ":name" (a letter or "_" first) outside quotes and comments; "::" (a cast) is
// left alone. A name used
// twice is one parameter bound at both places.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SqlParameters {
    std::string Sql;                 // the text with each parameter replaced by a placeholder
    std::vector<std::string> Names;  // distinct names (first spelling), in order of appearance
    std::vector<int> Order;          // for each placeholder in Sql, the index into Names
};

// `placeholder(n)` gives the provider's text for placeholder n (from 0).
SqlParameters ParseSqlParameters(const std::string& sql, const std::function<std::string(int)>& placeholder);

// The table of "select ... from <table> [where|order by|limit ...]" when the query reads exactly
// one table (no join, no second table, no grouping, no union); the name as written, with
// brackets turned into double quotes. nullopt otherwise.
std::optional<std::string> SingleTableOf(const std::string& sql);

// A table name as written in SQL without its quotes: "CDField" -> CDField.
std::string UnquotedIdentifier(const std::string& name);
