// The PostgreSQL provider: "Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;
// Password=...". Results are read as text with the session in UTF-8 and ISO dates.
//
// Waits are bounded: "Connect Timeout" (seconds, 10 by default) covers the whole connection set-up,
// "Command Timeout" (seconds, 30 by default) each statement: the server cancels a statement that
// runs longer, and a server that does not answer at all is given up 2 s after that, the connection
// then being discarded. 0 waits without limit.
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/db/DB.h"
#include "platform/db/Driver.h"
#include "platform/rtl/SysUtils.h"

using namespace virn_db_detail;

namespace {

// Type identifiers of the built-in types (pg_type.oid), fixed across server versions.
enum : Oid {
    oidBool = 16,
    oidName = 19,
    oidInt8 = 20,
    oidInt2 = 21,
    oidInt4 = 23,
    oidText = 25,
    oidOid = 26,
    oidFloat4 = 700,
    oidFloat8 = 701,
    oidMoney = 790,
    oidBpchar = 1042,
    oidVarchar = 1043,
    oidDate = 1082,
    oidTime = 1083,
    oidTimestamp = 1114,
    oidTimestamptz = 1184,
    oidNumeric = 1700,
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

ColumnInfo ColumnOf(const PGresult* res, int c, const std::string& codePage) {
    ColumnInfo info{FromUtf8(PQfname(res, c), codePage), ftString, 0, {}};
    if (PQftable(res, c) != InvalidOid) info.Origin = info.Name;  // a table column, not an expression
    const int mod = PQfmod(res, c);
    switch (PQftype(res, c)) {
        case oidBool:
            info.DataType = ftBoolean;
            break;
        case oidInt2:
        case oidInt4:
        case oidInt8:
        case oidOid:
            info.DataType = ftInteger;
            break;
        case oidFloat4:
        case oidFloat8:
            info.DataType = ftFloat;
            break;
        case oidMoney:
            info.DataType = ftCurrency;
            break;
        case oidNumeric:
            // The type modifier is ((precision << 16) | scale) + 4, or -1 without one.
            info.DataType = mod >= 4 && ((mod - 4) & 0xffff) == 2 ? ftCurrency : ftFloat;
            break;
        case oidDate:
        case oidTime:
        case oidTimestamp:
        case oidTimestamptz:
            info.DataType = ftDateTime;
            break;
        case oidBpchar:
        case oidVarchar:
            info.Size = mod >= 4 ? mod - 4 : 0;
            break;
        default:
            break;
    }
    return info;
}

Variant ValueOf(const PGresult* res, int r, int c, TFieldType type, const std::string& codePage) {
    if (PQgetisnull(res, r, c)) return Variant();
    std::string text(PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c)));
    switch (type) {
        case ftBoolean:
            return Variant(text == "t");
        case ftInteger:
            return Variant(std::strtoll(text.c_str(), nullptr, 10));
        case ftFloat:
        case ftCurrency: {
            // money comes with a currency sign and group separators in the server's locale.
            std::string digits;
            for (char ch : text)
                if ((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == 'e' || ch == 'E' || ch == '+')
                    digits += ch;
            if (text.find('(') != std::string::npos && digits.find('-') == std::string::npos)
                digits = "-" + digits;
            return Variant(std::strtod(digits.c_str(), nullptr));
        }
        case ftDateTime: {
            TDateTime value;
            if (ParseIsoDateTime(text, value)) return Variant::Date(value);
            // A time without a date.
            if (ParseIsoDateTime("1899-12-30 " + text, value)) return Variant::Date(value);
            return Variant(FromUtf8(text, codePage));
        }
        default:
            return Variant(FromUtf8(text, codePage));
    }
}

// How much longer than the server's own statement limit the client waits for an answer.
constexpr auto answerMargin = std::chrono::seconds(2);

class PostgresConnection : public DriverConnection {
  public:
    PostgresConnection(PGconn* conn, int commandTimeout) : conn_(conn), commandTimeout_(commandTimeout) {}
    ~PostgresConnection() override { PQfinish(conn_); }

    std::shared_ptr<Snapshot> Query(const std::string& sql, const std::vector<Variant>& params,
                                    const std::string& codePage) override {
        Result res = Run(sql, params, codePage);
        const int columns = PQnfields(res.get()), rows = PQntuples(res.get());
        std::vector<ColumnInfo> infos;
        for (int c = 0; c < columns; ++c) infos.push_back(ColumnOf(res.get(), c, codePage));
        auto snapshot = std::make_shared<Snapshot>(infos);
        snapshot->Reserve(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                snapshot->Append(ValueOf(res.get(), r, c, infos[c].DataType, codePage));
        return snapshot;
    }

    std::int64_t Execute(const std::string& sql, const std::vector<Variant>& params,
                         const std::string& codePage) override {
        Result res = Run(sql, params, codePage);
        return std::strtoll(PQcmdTuples(res.get()), nullptr, 10);
    }

    std::vector<std::string> PrimaryKey(const std::string& table, const std::string& codePage) override {
        static const char* sql =
            "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
            "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass($1) AND i.indisprimary "
            "ORDER BY array_position(i.indkey, a.attnum)";
        auto keys = Query(sql, {Variant(table)}, codePage);
        std::vector<std::string> names;
        for (int r = 0; r < keys->RowCount(); ++r) names.push_back(keys->Value(r, 0).AsString());
        return names;
    }

    bool Healthy() const override { return !abandoned_ && PQstatus(conn_) == CONNECTION_OK; }

  private:
    using Clock = std::chrono::steady_clock;

    Result Run(const std::string& sql, const std::vector<Variant>& params, const std::string& codePage) {
        if (abandoned_)
            RaiseDatabaseError("The PostgreSQL connection was given up after a statement timed out",
                               codePage);
        const std::string text = ToUtf8(sql, codePage);
        int sent;
        if (params.empty()) {
            // Without parameters the text may hold several statements.
            sent = PQsendQuery(conn_, text.c_str());
        } else {
            std::vector<std::string> values;
            std::vector<const char*> pointers;
            values.reserve(params.size());
            for (const Variant& p : params) values.push_back(ParameterText(p, codePage));
            for (size_t i = 0; i < params.size(); ++i)
                pointers.push_back(params[i].IsNull() ? nullptr : values[i].c_str());
            sent = PQsendQueryParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                                     pointers.data(), nullptr, nullptr, 0);
        }
        if (!sent) RaiseDatabaseError(PQerrorMessage(conn_), codePage);
        Result res = AwaitResult(codePage);
        const ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const char* primary = res ? PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            RaiseDatabaseError(primary ? primary : PQerrorMessage(conn_), codePage);
        }
        return res;
    }

    // The results of the statement sent, as PQexec gives them: the last one, or the first error
    // (the server runs nothing after it). The wait for each piece of the answer is bounded.
    Result AwaitResult(const std::string& codePage) {
        const bool bounded = commandTimeout_ > 0;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::seconds(commandTimeout_) + answerMargin;
        Result kept(nullptr, &PQclear);
        for (;;) {
            while (PQisBusy(conn_)) {
                if (bounded && !AwaitInput(deadline)) {
                    // A statement is still in flight: nothing else can use the connection.
                    abandoned_ = true;
                    RaiseDatabaseError("PostgreSQL did not answer within " + std::to_string(commandTimeout_) +
                                           " s (Command Timeout)",
                                       codePage);
                }
                if (!PQconsumeInput(conn_)) RaiseDatabaseError(PQerrorMessage(conn_), codePage);
            }
            PGresult* next = PQgetResult(conn_);
            if (!next) return kept;
            if (kept && PQresultStatus(kept.get()) == PGRES_FATAL_ERROR)
                PQclear(next);
            else
                kept.reset(next);
        }
    }

    // Waits until the server's socket has something to read; false when the deadline passed first.
    bool AwaitInput(Clock::time_point deadline) const {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{PQsocket(conn_), POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready != 0) return true;  // readable, or an error that PQconsumeInput reports
        }
    }

    PGconn* conn_;
    const int commandTimeout_;  // seconds; 0: no limit
    bool abandoned_ = false;    // a statement timed out and is still in flight
};

}  // namespace

namespace virn_db_detail {

std::unique_ptr<DriverConnection> OpenPostgres(const TConnectionString& cs) {
    // Keyword/value arrays, so no value needs quoting and none is ever re-parsed as a setting.
    const std::string host = cs.ValueOf({"Host", "Server", "Data Source"});
    const std::string port = cs.Value("Port");
    const std::string dbname = cs.ValueOf({"Database", "Initial Catalog"});
    const std::string user = cs.ValueOf({"User ID", "UID", "User", "User Name"});
    const std::string password = cs.ValueOf({"Password", "PWD"});
    const std::string timeout = std::to_string(TimeoutSetting(cs, "Connect Timeout", 10));
    const int commandTimeout = TimeoutSetting(cs, "Command Timeout", 30);
    std::vector<const char*> keys, values;
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        keys.push_back(key);
        values.push_back(value.c_str());
    };
    add("host", host);
    add("port", port);
    add("dbname", dbname);
    add("user", user);
    add("password", password);
    add("connect_timeout", timeout);
    static const std::string encoding = "UTF8";
    const std::string options = "-c DateStyle=ISO,YMD -c IntervalStyle=iso_8601 -c statement_timeout=" +
                                std::to_string(static_cast<long long>(commandTimeout) * 1000);
    add("client_encoding", encoding);
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn) throw EDatabaseError("Cannot connect to PostgreSQL: out of memory");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        // libpq reports the server's refusal, never the password; keep it that way if it quotes
        // its input.
        if (!password.empty())
            for (size_t at; (at = message.find(password)) != std::string::npos;)
                message.replace(at, password.size(), "***");
        RaiseDatabaseError("Cannot connect to PostgreSQL: " + message, std::string());
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return std::make_unique<PostgresConnection>(conn, commandTimeout);
}

}  // namespace virn_db_detail
