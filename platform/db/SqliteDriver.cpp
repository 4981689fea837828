// The SQLite provider: "Provider=SQLite;Data Source=<file>". Mode=Read opens the file read-only;
// "Busy Timeout" is how long, in milliseconds, a statement waits for a file that another connection
// holds locked before it fails with "database is locked" (5000 by default, 0 fails at once).
#include <sqlite3.h>

#include <algorithm>

#include "platform/db/DB.h"
#include "platform/db/Driver.h"
#include "platform/db/SqlText.h"
#include "platform/rtl/SysUtils.h"

using namespace virn_db_detail;

namespace {

// A prepared statement, finalised however the call ends.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql, const char** tail, const std::string& codePage) {
        // SQLite leaves the statement null when preparing fails, so nothing leaks although the
        // destructor does not run after a throw here. Text holding only blanks or a comment
        // succeeds with a null statement.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, tail) != SQLITE_OK)
            RaiseDatabaseError(sqlite3_errmsg(db), codePage);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Owns one SQLite handle. SQL and text parameters go in as UTF-8, and text values and column names
// are turned back into the caller's code page.
class SqliteConnection : public DriverConnection {
  public:
    SqliteConnection(const std::string& path, int flags, int busyTimeout, const std::string& codePage) {
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle. Its message must be copied before the
            // close, and the close must happen here, since a throwing constructor gets no
            // destructor call.
            std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            RaiseDatabaseError("Cannot open the database '" + path + "': " + message, codePage);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busyTimeout);
    }
    // sqlite3_close refuses while statements are open, so each method finalises its own before it
    // returns or throws.
    ~SqliteConnection() override { sqlite3_close(db_); }

    std::shared_ptr<Snapshot> Query(const std::string& sql, const std::vector<Variant>& params,
                                    const std::string& codePage) override {
        const std::string text = ToUtf8(sql, codePage);
        // With no tail asked for, just the first statement of the text is run.
        Statement stmt(db_, text.c_str(), nullptr, codePage);
        Bind(stmt.get(), params, codePage);
        const int columns = sqlite3_column_count(stmt.get());
        std::vector<ColumnInfo> infos;
        std::vector<bool> typed(columns);  // false: no declared type, decided by the first value
        for (int c = 0; c < columns; ++c) {
            const char* decl = sqlite3_column_decltype(stmt.get(), c);
            std::string name = FromUtf8(sqlite3_column_name(stmt.get(), c), codePage);
            infos.push_back(DeclaredColumn(name, decl ? decl : ""));
            if (const char* origin = sqlite3_column_origin_name(stmt.get(), c))
                infos.back().Origin = FromUtf8(origin, codePage);
            typed[c] = decl != nullptr;
        }
        std::vector<Variant> values;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // An expression such as count(*) has no declared type, so its first value that is
                // not NULL sets the type for the whole column. NULLs before it need no type, as
                // Read returns them first.
                if (!typed[c] && sqlite3_column_type(stmt.get(), c) != SQLITE_NULL) {
                    int kind = sqlite3_column_type(stmt.get(), c);
                    infos[c].DataType = kind == SQLITE_INTEGER ? ftInteger
                                        : kind == SQLITE_FLOAT ? ftFloat
                                                               : ftString;
                    typed[c] = true;
                }
                values.push_back(Read(stmt.get(), c, infos[c].DataType, codePage));
            }
        }
        // An error halfway raises, so a partly read result is never handed out.
        if (rc != SQLITE_DONE) RaiseDatabaseError(sqlite3_errmsg(db_), codePage);
        // Covers a column that held nothing but NULL, and a result without rows.
        for (auto& info : infos)
            if (info.DataType == ftUnknown) info.DataType = ftString;
        // The values live as long as the snapshot, so the spare capacity left by growth is given
        // back.
        values.shrink_to_fit();
        return std::make_shared<Snapshot>(std::move(infos), std::move(values));
    }

    std::int64_t Execute(const std::string& sql, const std::vector<Variant>& params,
                         const std::string& codePage) override {
        // Must outlive the loop: next and tail point into this buffer.
        const std::string text = ToUtf8(sql, codePage);
        const char* next = text.c_str();
        std::int64_t changed = 0;
        // A script runs statement by statement until the text is used up, but with parameters the
        // loop ends after one pass. No transaction is opened here, so in autocommit mode what
        // earlier statements did stays when a later one fails.
        do {
            const char* tail = nullptr;
            Statement stmt(db_, next, &tail, codePage);
            next = tail;
            // Jumps to the loop's condition; next has already moved on, so the loop cannot stall.
            if (!stmt.get()) continue;  // only blanks or a comment
            Bind(stmt.get(), params, codePage);
            int rc;
            // Rows that a statement returns are stepped through and dropped, since it is finished
            // only at SQLITE_DONE.
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) RaiseDatabaseError(sqlite3_errmsg(db_), codePage);
            changed += sqlite3_changes64(db_);
        } while (params.empty() && next && *next);
        return changed;
    }

    std::vector<std::string> PrimaryKey(const std::string& table, const std::string& codePage) override {
        auto info =
            Query("PRAGMA table_info(" + QuoteIdentifier(UnquotedIdentifier(table)) + ")", {}, codePage);
        std::vector<std::pair<std::int64_t, std::string>> keyed;
        int nameCol = -1, pkCol = -1;
        for (int c = 0; c < info->ColumnCount(); ++c) {
            if (info->Columns()[c].Name == "name") nameCol = c;
            if (info->Columns()[c].Name == "pk") pkCol = c;
        }
        for (int r = 0; r < info->RowCount() && nameCol >= 0 && pkCol >= 0; ++r)
            if (std::int64_t pk = info->Value(r, pkCol).AsInteger(); pk > 0)
                keyed.emplace_back(pk, info->Value(r, nameCol).AsString());
        // pk is the column's place in the key from 1, or 0 outside it, while rows come in table
        // order. For columns A, B with PRIMARY KEY (B, A), A has 2 and B has 1, and sorting gives
        // B, A.
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> names;
        for (auto& k : keyed) names.push_back(k.second);
        return names;
    }

    // The number means something only against an earlier one from the same connection, and that
    // connection's own commits do not move it. A failure gives 0 instead of raising, which
    // SharedDatabase::Version compares like any other value.
    std::int64_t DataVersion() override {
        sqlite3_stmt* stmt = nullptr;
        std::int64_t version = 0;
        if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return version;
    }

  private:
    static void Bind(sqlite3_stmt* stmt, const std::vector<Variant>& params, const std::string& codePage) {
        // SQLite numbers parameters from 1, hence i + 1. Surplus values are ignored, and a
        // parameter without a value stays NULL.
        for (int i = 0; i < static_cast<int>(params.size()) && i < sqlite3_bind_parameter_count(stmt); ++i) {
            const Variant& v = params[i];
            switch (v.Kind()) {
                case varNull:
                    sqlite3_bind_null(stmt, i + 1);
                    break;
                case varInteger:
                    sqlite3_bind_int64(stmt, i + 1, v.AsInteger());
                    break;
                case varBoolean:
                    sqlite3_bind_int64(stmt, i + 1, v.AsBoolean() ? 1 : 0);
                    break;
                case varDouble:
                    sqlite3_bind_double(stmt, i + 1, v.AsFloat());
                    break;
                case varString:
                case varDate: {
                    std::string text = ParameterText(v, codePage);
                    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because text is gone
                    // before the statement is stepped.
                    sqlite3_bind_text(stmt, i + 1, text.data(), static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT);
                    break;
                }
            }
        }
    }

    static Variant Read(sqlite3_stmt* stmt, int c, TFieldType type, const std::string& codePage) {
        // Asked before any value is fetched, because a fetch may convert the value and leave its
        // type undefined.
        const int kind = sqlite3_column_type(stmt, c);
        if (kind == SQLITE_NULL) return Variant();
        auto text = [&] {
            // The text must be fetched before its length: the byte count then belongs to the UTF-8
            // form. Building the string by length keeps embedded zero bytes.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        };
        // The column's type decides, not the stored value's, as SQLite lets a column hold any
        // kind. The text 'abc' in an ftInteger column reads as 0.
        switch (type) {
            case ftInteger:
                return Variant(static_cast<long long>(sqlite3_column_int64(stmt, c)));
            case ftFloat:
            case ftCurrency:
                return Variant(sqlite3_column_double(stmt, c));
            case ftBoolean:
                // Words need their own test, since SQLite's conversion to a number would make
                // 'true' 0.
                if (kind == SQLITE_TEXT) {
                    std::string t = LowerCase(text());
                    return Variant(t == "true" || t == "t" || t == "1" || t == "yes");
                }
                return Variant(sqlite3_column_int64(stmt, c) != 0);
            case ftDateTime: {
                // A number is taken as the date value itself, with no change of epoch.
                if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT)
                    return Variant::Date(sqlite3_column_double(stmt, c));
                TDateTime value;
                std::string t = text();
                if (ParseIsoDateTime(t, value)) return Variant::Date(value);
                return Variant(FromUtf8(t, codePage));  // not a date: shown as written
            }
            default:
                // A blob's bytes are passed on as they are, without code page conversion.
                if (kind == SQLITE_BLOB) return Variant(text());
                return Variant(FromUtf8(text(), codePage));
        }
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

namespace virn_db_detail {

std::unique_ptr<DriverConnection> OpenSqlite(const TConnectionString& cs, bool create) {
    const std::string path = cs.ValueOf({"Data Source", "DataSource", "Database"});
    if (Trim(path).empty()) throw EDatabaseError("The connection string names no Data Source");
    // FULLMUTEX serialises calls on the handle, so a pooled connection may be used by one thread
    // after another.
    int flags = SQLITE_OPEN_FULLMUTEX;
    // Any other Mode, or none, opens for writing. With Read the create argument has no effect, so
    // a missing file is an error.
    if (SameText(cs.Value("Mode"), "Read"))
        flags |= SQLITE_OPEN_READONLY;
    else
        flags |= SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    return std::make_unique<SqliteConnection>(path, flags, TimeoutSetting(cs, "Busy Timeout", 5000),
                                              std::string());
}

}  // namespace virn_db_detail
