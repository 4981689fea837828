// Connection strings: "key=value;" pairs that choose a provider and pass it its settings.
//
//   TConnectionString cs("Provider=SQLite;Data Source=orders.db");
//   cs.Value("provider");      // "SQLite": keys compare without regard to case
//   cs.Masked();               // the text with the password replaced, for messages and logs
//
// A value may be enclosed in double or single quotes (then it may hold ";"; a doubled quote
// stands for one). Keys are trimmed; values are trimmed unless quoted. A later key of the same
// name wins. Keys that name a password ("Password", "PWD", and any key ending in "Password")
// never leave this class except through Value().
#pragma once

#include <string>
#include <utility>
#include <vector>

class TConnectionString {
  public:
    TConnectionString() = default;
    explicit TConnectionString(const std::string& text);

    // The value of the key, empty when absent.
    std::string Value(const std::string& key) const;
    bool Has(const std::string& key) const;
    // The first present key of the list, so that aliases ("User ID", "UID", "User") read alike.
    std::string ValueOf(std::initializer_list<const char*> keys) const;
    void SetValue(const std::string& key, const std::string& value);

    // The pairs in their original order, with later duplicates folded into the first.
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

    // "key=value;" text of every pair, values quoted where they must be.
    std::string Text() const;
    // Text() with every password value replaced by "***".
    std::string Masked() const;

    static bool IsPasswordKey(const std::string& key);

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;  // key as written, value unquoted
};
