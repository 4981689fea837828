#include "platform/db/ADODB.h"

#include <algorithm>

#include "platform/db/SharedDatabase.h"
#include "platform/db/SqlText.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const bool kConnectModes = RegisterEnum<TConnectMode>(
    "TConnectMode", {"cmUnknown", "cmRead", "cmWrite", "cmReadWrite", "cmShareDenyRead", "cmShareDenyWrite",
                     "cmShareExclusive", "cmShareDenyNone"});
[[maybe_unused]] const bool kCursorTypes = RegisterEnum<TCursorType>(
    "TCursorType", {"ctUnspecified", "ctOpenForwardOnly", "ctKeyset", "ctDynamic", "ctStatic"});
[[maybe_unused]] const bool kLockTypes = RegisterEnum<TADOLockType>(
    "TADOLockType", {"ltUnspecified", "ltReadOnly", "ltPessimistic", "ltOptimistic", "ltBatchOptimistic"});

[[maybe_unused]] const auto kConnectionRegistration =
    TClassRegistrar<TADOConnection, TComponent>("TADOConnection")
        .String("ConnectionString", &TADOConnection::ConnectionString, &TADOConnection::SetConnectionString,
                "")
        .Boolean("LoginPrompt", &TADOConnection::LoginPrompt, &TADOConnection::SetLoginPrompt, true)
        .Enum("Mode", &TADOConnection::Mode, &TADOConnection::SetMode, cmUnknown)
        .Boolean("Connected", &TADOConnection::Connected, &TADOConnection::SetConnected, false);

[[maybe_unused]] const auto kQueryRegistration =
    TClassRegistrar<TADOQuery, TDataSet>("TADOQuery")
        .Reference("Connection", &TADOQuery::Connection, &TADOQuery::SetConnection)
        .String("ConnectionString", &TADOQuery::ConnectionString, &TADOQuery::SetConnectionString, "")
        .Enum("CursorType", &TADOQuery::CursorType, &TADOQuery::SetCursorType, ctKeyset)
        .Enum("LockType", &TADOQuery::LockType, &TADOQuery::SetLockType, ltOptimistic)
        .Strings("SQL", &TADOQuery::SQL)
        .String("Sort", &TADOQuery::Sort, &TADOQuery::SetSort, "");

// Takes the pointer off the list without deleting the object; nothing happens when it is not
// there.
template <class T>
void Erase(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TADOConnection

TADOConnection::TADOConnection(TComponent* owner) : TComponent(owner) {}

TADOConnection::~TADOConnection() {
    // The queries keep their rows; they only lose the connection.
    for (TADOQuery* query : queries_) query->connection_ = nullptr;
}

// The string is read when the connection opens, so a change while open would leave it describing
// another database than the one in use.
void TADOConnection::SetConnectionString(const std::string& text) {
    if (Connected()) throw EDatabaseError("Cannot change the connection string of an open connection");
    connectionString_ = text;
}

void TADOConnection::SetMode(TConnectMode mode) {
    if (Connected()) throw EDatabaseError("Cannot change the mode of an open connection");
    mode_ = mode;
}

void TADOConnection::SetConnected(bool connected) {
    // While a description is loading, the connection string or mode may not have been read yet.
    // The wish is noted here and Loaded carries it out.
    if (ComponentState().Contains(csLoading)) {
        streamedConnected_ = connected;
        return;
    }
    if (connected == Connected()) return;
    if (!connected) {
        // Runs over a copy, so that a query leaving queries_ while it closes does not upset the
        // iteration.
        for (TADOQuery* query : std::vector<TADOQuery*>(queries_)) query->Close();
        database_.reset();
        return;
    }
    TConnectionString cs(connectionString_);
    // Only cmRead reaches the connection string; the other modes leave it as it was written.
    if (mode_ == cmRead) cs.SetValue("Mode", "Read");
    std::shared_ptr<SharedDatabase> database = SharedDatabase::For(cs);
    database->Acquire();  // proves the database can be reached; the connection goes back to the pool
    // Set last: when For or Acquire throws, database_ stays empty and the connection stays closed.
    database_ = std::move(database);
}

// The inherited call comes first, for with csLoading still set SetConnected would only note the
// wish again. The flag is cleared before connecting, so a failed attempt is not repeated from it.
void TADOConnection::Loaded() {
    TComponent::Loaded();
    if (streamedConnected_) {
        streamedConnected_ = false;
        SetConnected(true);
    }
}

// Opens the connection on first use, so a query can run without anyone having set Connected.
std::shared_ptr<SharedDatabase> TADOConnection::Database() {
    if (!database_) Open();
    return database_;
}

// ---------------------------------------------------------------------------------------------------
// TParameters

TParameter* TParameters::Items(int index) {
    if (index < 0 || index >= Count())
        throw EDatabaseError(Format("Parameter index out of range (%d)", {index}));
    return items_[index].get();
}

// Names match without regard to case. A missing name gives nullptr here, while ParamByName throws.
TParameter* TParameters::FindParam(const std::string& name) {
    for (auto& item : items_)
        if (SameText(item->Name(), name)) return item.get();
    return nullptr;
}

TParameter* TParameters::ParamByName(const std::string& name) {
    TParameter* param = FindParam(name);
    if (!param) throw EDatabaseError("Parameter '" + name + "' not found");
    return param;
}

// Values are carried over by name when the SQL changes: going from a, b to b, c keeps the value of
// b, drops a and adds c without a value. The old list must stay in place until the loop ends
// because FindParam searches it. Pointers to the earlier TParameter objects are invalid
// afterwards.
void TParameters::Rebuild(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<TParameter>> items;
    for (const std::string& name : names) {
        auto item = std::make_unique<TParameter>(name);
        if (TParameter* old = FindParam(name)) item->SetValue(old->Value());
        items.push_back(std::move(item));
    }
    items_ = std::move(items);
}

// ---------------------------------------------------------------------------------------------------
// TADOQuery

TADOQuery::TADOQuery(TComponent* owner) : TDataSet(owner) {
    // Closing only an open query: while a description is read, an Active read earlier must stand.
    sql_.OnChange = [this](TStrings&) {
        if (Active()) Close();
        // Only the names matter here, so any placeholder text will do; BoundSql parses again with
        // the provider's own.
        parameters_.Rebuild(ParseSqlParameters(sql_.Text(), [](int) { return std::string("?"); }).Names);
        // The new text may read another table, so the remembered key columns no longer count.
        keyLooked_ = false;
    };
}

// The handler goes first so that no change of the SQL calls into a query being destroyed.
// SetConnection(nullptr) then takes the query off the connection's list; otherwise the
// connection's destructor would write through a dangling pointer.
TADOQuery::~TADOQuery() {
    sql_.OnChange = nullptr;
    Close();
    SetConnection(nullptr);
}

void TADOQuery::SetConnection(TADOConnection* connection) {
    if (connection == connection_) return;
    // Closes while the old connection is still attached. The steps after it undo both links to
    // that connection, the list entry and the free notification, before the new ones are made.
    if (Active()) Close();
    if (connection_) {
        Erase(connection_->queries_, this);
        RemoveFreeNotification(connection_);
    }
    connection_ = connection;
    if (connection_) {
        connection_->queries_.push_back(this);
        FreeNotification(connection_);
    }
    keyLooked_ = false;
}

void TADOQuery::SetConnectionString(const std::string& text) {
    if (Active()) Close();
    connectionString_.Set(text);
    // Dropping the database makes the next Database call look it up from the new text.
    ownDatabase_.reset();
    keyLooked_ = false;
}

// Clears the pointer when the connection is removed, so the query does not use it afterwards.
void TADOQuery::Notification(TComponent* component, TOperation operation) {
    TDataSet::Notification(component, operation);
    if (operation == opRemove && component == connection_) connection_ = nullptr;
}

std::shared_ptr<SharedDatabase> TADOQuery::Database() {
    if (connection_) return connection_->Database();
    if (Trim(connectionString_.Get()).empty())
        throw EDatabaseError("The query " + Name() + " has no Connection or ConnectionString");
    if (!ownDatabase_) ownDatabase_ = SharedDatabase::For(TConnectionString(connectionString_.Get()));
    return ownDatabase_;
}

// Appends one value for each entry of Order, so callers pass an empty vector. With Names a, b and
// Order 0, 1, 0 the values are a, b, a. A name without a parameter throws in ParamByName.
std::string TADOQuery::BoundSql(SharedDatabase& database, std::vector<Variant>& values) const {
    const std::string text = sql_.Text();
    if (Trim(text).empty()) throw EDatabaseError("The query " + Name() + " has no SQL");
    const TProviderKind provider = database.Provider();
    SqlParameters parsed = ParseSqlParameters(text, [provider](int n) { return Placeholder(provider, n); });
    // The cast is there because ParamByName is not const; the parameters are only read.
    auto& params = const_cast<TParameters&>(parameters_);
    for (int index : parsed.Order) values.push_back(params.ParamByName(parsed.Names[index])->Value());
    return parsed.Sql;
}

std::shared_ptr<const Snapshot> TADOQuery::OpenSnapshot(bool fresh) {
    std::shared_ptr<SharedDatabase> database = Database();
    if (fresh) database->Changed();
    std::vector<Variant> values;
    const std::string sql = BoundSql(*database, values);
    const std::string codePage = ModuleCodePage();
    // Everything that decides the rows: database, statement, values, code page and version.
    std::string key = database->Key();
    key += '\x1f' + sql + '\x1f' + codePage;
    for (const Variant& v : values)
        key += '\x1f' + std::to_string(v.Kind()) + ':' + virn_db_detail::ParameterText(v, std::string());
    key += '\x1f' + std::to_string(database->Version());
    auto rows = SnapshotStore::Acquire(key, [&] {
        SharedDatabase::Lease lease = database->Acquire();
        return lease->Query(sql, values, codePage);
    });
    if (rows->ColumnCount() == 0)
        throw EDatabaseError("The SQL of " + Name() + " returns no rows; run it with ExecSQL");
    return rows;
}

std::vector<TSortKey> TADOQuery::ParseSort(const std::string& sort) const {
    std::vector<TSortKey> keys;
    for (size_t start = 0; start <= sort.size();) {
        size_t comma = sort.find(',', start);
        std::string piece =
            Trim(sort.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma == std::string::npos ? sort.size() + 1 : comma + 1;
        if (piece.empty()) continue;
        TSortKey key;
        if (size_t blank = piece.find_last_of(" \t"); blank != std::string::npos) {
            const std::string word = piece.substr(blank + 1);
            if (SameText(word, "DESC") || SameText(word, "ASC")) {
                key.Descending = SameText(word, "DESC");
                piece = Trim(piece.substr(0, blank));
            }
        }
        if (piece.size() >= 2 && piece.front() == '[' && piece.back() == ']')
            piece = piece.substr(1, piece.size() - 2);
        piece = UnquotedIdentifier(piece);
        key.Field = OrderField(piece);
        keys.push_back(key);
    }
    return keys;
}

std::vector<TSortKey> TADOQuery::InitialOrder() const {
    return ParseSort(sort_.Get());
}

void TADOQuery::SetSort(const std::string& sort) {
    if (Active()) {
        // Parsed before anything is stored: if this throws, the old sort text and order remain. A
        // closed query just keeps the text, which InitialOrder parses later.
        std::vector<TSortKey> keys = ParseSort(sort);
        sort_.Set(sort);
        SetOrder(keys);
    } else {
        sort_.Set(sort);
    }
}

std::int64_t TADOQuery::ExecSQL() {
    std::shared_ptr<SharedDatabase> database = Database();
    std::vector<Variant> values;
    const std::string sql = BoundSql(*database, values);
    {
        SharedDatabase::Lease lease = database->Acquire();
        rowsAffected_ = lease->Execute(sql, values, ModuleCodePage());
    }
    // Reported whatever the row count, since a statement such as CREATE TABLE changes the database
    // without affecting rows. The lease has ended by then.
    database->Changed();
    return rowsAffected_;
}

void TADOQuery::Requery() {
    if (!Active()) {
        // A closed query has nothing to refresh, so the change is reported first and Open then
        // builds its key after it.
        Database()->Changed();
        Open();
        return;
    }
    DisableControls();
    try {
        Refresh();
        First();
    } catch (...) {
        // Each DisableControls needs its EnableControls, on the failing path too, or the controls
        // would stay disabled.
        EnableControls();
        throw;
    }
    EnableControls();
}

void TADOQuery::Write(const std::string& sql, const std::vector<Variant>& values, bool mustChange) {
    std::shared_ptr<SharedDatabase> database = Database();
    std::int64_t changed;
    {
        SharedDatabase::Lease lease = database->Acquire();
        changed = lease->Execute(sql, values, ModuleCodePage());
    }
    database->Changed();
    if (mustChange && changed == 0)
        throw EDatabaseError(
            "The row was not found in its table; it may have been changed or deleted meanwhile");
}

void TADOQuery::WriteRecord(TUpdateKind kind, const std::vector<Variant>& oldValues,
                            const std::vector<Variant>& newValues) {
    const std::optional<std::string> table = SingleTableOf(sql_.Text());
    if (!table) return;  // not the rows of one table: the change stays in this data set
    std::shared_ptr<SharedDatabase> database = Database();
    const TProviderKind provider = database->Provider();
    const std::string codePage = ModuleCodePage();
    const int columns = static_cast<int>(newValues.empty() ? oldValues.size() : newValues.size());
    // Only columns read from the table are written; computed ones keep their edits in this copy.
    const std::vector<ColumnInfo>& infos = Columns();
    auto stored = [&](int i) { return !infos[i].Origin.empty(); };
    auto column = [&](int i) { return QuoteIdentifier(infos[i].Origin); };
    std::vector<Variant> values;
    auto bind = [&](const Variant& v) {
        values.push_back(v);
        return Placeholder(provider, static_cast<int>(values.size()) - 1);
    };

    if (kind == ukInsert) {
        std::string names, marks;
        for (int i = 0; i < columns; ++i) {
            if (newValues[i].IsNull() || !stored(i)) continue;
            names += (names.empty() ? "" : ", ") + column(i);
            marks += (marks.empty() ? "" : ", ") + bind(newValues[i]);
        }
        Write(names.empty() ? "INSERT INTO " + *table + " DEFAULT VALUES"
                            : "INSERT INTO " + *table + " (" + names + ") VALUES (" + marks + ")",
              values, false);
        return;
    }

    if (!keyLooked_) {
        SharedDatabase::Lease lease = database->Acquire();
        keyColumns_.Set(lease->PrimaryKey(*table, codePage));
        keyLooked_ = true;
    }
    const std::string tableName = UnquotedIdentifier(*table);
    const std::vector<std::string>& keyColumns = keyColumns_.Get();
    if (keyColumns.empty())
        throw EDatabaseError("Cannot write to " + tableName + ": the table has no primary key");
    std::vector<int> keyFields;
    for (const std::string& key : keyColumns) {
        auto it = std::find_if(infos.begin(), infos.end(),
                               [&](const ColumnInfo& c) { return SameText(c.Origin, key); });
        if (it == infos.end())
            throw EDatabaseError("Cannot write to " + tableName + ": its key column '" + key +
                                 "' is not in the query");
        keyFields.push_back(static_cast<int>(it - infos.begin()));
    }

    std::string set;
    if (kind == ukModify) {
        for (int i = 0; i < columns; ++i)
            if (stored(i) && !(oldValues[i] == newValues[i]))
                set += (set.empty() ? "" : ", ") + column(i) + " = " + bind(newValues[i]);
        if (set.empty()) return;
    }
    std::string where;
    for (int k : keyFields) {
        where += where.empty() ? " WHERE " : " AND ";
        where += oldValues[k].IsNull() ? column(k) + " IS NULL" : column(k) + " = " + bind(oldValues[k]);
    }
    if (kind == ukModify)
        Write("UPDATE " + *table + " SET " + set + where, values, true);
    else
        Write("DELETE FROM " + *table + where, values, true);
}
