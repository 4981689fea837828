// The providers below the data sets: one connection to one database, through libsqlite3
// ("Provider=SQLite") or libpq ("Provider=PostgreSQL").
//
// A driver connection runs statements with positional parameters (Placeholder() in the SQL) and
// reads results into a Snapshot. It speaks UTF-8 to the database; every call names the code page
// of the caller's text, and SQL, string parameters, result texts and column names are converted
// there, both ways. Failures raise EDatabaseError with the database's own message (converted to
// the caller's code page); no message ever holds the connection's password.
//
// Not thread-safe: one thread at a time uses a connection (SharedDatabase lends them out).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/ConnectionString.h"
#include "platform/db/Snapshot.h"
#include "platform/db/Variant.h"

enum class TProviderKind { SQLite, PostgreSQL };

class DriverConnection {
  public:
    virtual ~DriverConnection() = default;

    // Runs a statement that returns rows.
    virtual std::shared_ptr<Snapshot> Query(const std::string& sql, const std::vector<Variant>& params,
                                            const std::string& codePage) = 0;
    // Runs statements that return no rows and gives the number of rows they changed. Without
    // parameters the text may hold several statements separated by ";".
    virtual std::int64_t Execute(const std::string& sql, const std::vector<Variant>& params,
                                 const std::string& codePage) = 0;
    // The primary-key columns of a table named as in SQL ("orders", "\"CDField\""), in key order;
    // empty when it has none. The name travels as a bound value or a quoted identifier.
    virtual std::vector<std::string> PrimaryKey(const std::string& table, const std::string& codePage) = 0;
    // False once the connection is broken; a broken connection is not lent out again.
    virtual bool Healthy() const { return true; }
    // SQLite: PRAGMA data_version, which changes when another connection commits. 0 elsewhere.
    virtual std::int64_t DataVersion() { return 0; }
};

// The provider a connection string names; raises EDatabaseError for a missing or unknown one.
TProviderKind ProviderOf(const TConnectionString& cs);

// Opens a connection. `create` lets SQLite create a missing database file (the seed program);
// otherwise a missing file is an error.
std::unique_ptr<DriverConnection> OpenDriverConnection(const TConnectionString& cs, bool create = false);

// The text that stands for parameter n (from 0) in the provider's SQL: ?1 or $1.
std::string Placeholder(TProviderKind provider, int n);

// Quotes an identifier for SQL: "name", inner quotes doubled.
std::string QuoteIdentifier(const std::string& name);

namespace virn_db_detail {
std::unique_ptr<DriverConnection> OpenSqlite(const TConnectionString& cs, bool create);
std::unique_ptr<DriverConnection> OpenPostgres(const TConnectionString& cs);

// The whole number (0 or more) of a waiting-time key such as "Busy Timeout", or fallback when the
// key is absent; raises EDatabaseError naming the key for any other text.
int TimeoutSetting(const TConnectionString& cs, const char* key, int fallback);

// Text of a value as the databases read it: integers in decimal, doubles so they read back
// exactly, Booleans "true"/"false", date-times "yyyy-mm-dd hh:nn:ss.zzz", strings converted
// from `codePage` to UTF-8.
std::string ParameterText(const Variant& value, const std::string& codePage);
// Parses "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]" (or "T" between), ignoring a trailing zone.
bool ParseIsoDateTime(const std::string& text, TDateTime& value);
// The type a declared SQL type names: INT* integer, BOOL/BIT Boolean, DATE/TIME date-time,
// CHAR/TEXT/CLOB text (with its size), REAL/FLOAT/DOUBLE float, MONEY/CURRENCY and
// NUMERIC/DECIMAL with two decimals money, other NUMERIC/DECIMAL float, anything else text.
ColumnInfo DeclaredColumn(const std::string& name, const std::string& declaredType);
std::string ToUtf8(const std::string& text, const std::string& codePage);
std::string FromUtf8(const std::string& text, const std::string& codePage);
[[noreturn]] void RaiseDatabaseError(const std::string& utf8Message, const std::string& codePage);
}  // namespace virn_db_detail
