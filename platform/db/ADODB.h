// The ADO-style connection and query.
//
//   auto* connection = new TADOConnection(module);
//   connection->SetConnectionString("Provider=SQLite;Data Source=orders.db");
//   connection->SetLoginPrompt(false);
//   auto* query = new TADOQuery(module);
//   query->SetConnection(connection);
//   query->SQL()->SetText("select * from orders where CustNo = :Cust");
//   query->Parameters()->ParamByName("Cust")->SetValue(1221);
//   query->Open();                      // opens the connection when needed
//   query->SetSort("SaleDate DESC, OrderNo");
//
// Connection strings are "key=value;" pairs. "Provider=SQLite;Data Source=<file>" opens an SQLite
// file; a relative file name is taken from the module's directory. "Provider=PostgreSQL;Host=...;
// Port=...;Database=...;User ID=...;Password=..." connects through libpq. Messages never show the
// password.
//
// Every query reads its rows once, as a static cursor, into an immutable snapshot; queries with the
// same SQL, parameters and connection string share one snapshot while the database is unchanged
// (see SharedDatabase). Sort orders this query's view only. Posting an edit of a query that reads
// one table writes the row to that table by its primary key (UPDATE, INSERT or DELETE with bound
// values); other queries keep edits in their own rows only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/vcl/Classes.h"

class SharedDatabase;
class TADOQuery;

enum TConnectMode {
    cmUnknown,
    cmRead,
    cmWrite,
    cmReadWrite,
    cmShareDenyRead,
    cmShareDenyWrite,
    cmShareExclusive,
    cmShareDenyNone
};
enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
enum TADOLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };

// A connection to one database. Open checks that the database can be reached (a pooled connection
// is made and given back); queries on it borrow pooled connections only while a statement runs.
// LoginPrompt is kept for module descriptions; a server has nobody to ask, so it prompts never.
class TADOConnection : public TComponent {
  public:
    explicit TADOConnection(TComponent* owner);
    ~TADOConnection() override;

    const std::string& ConnectionString() const { return connectionString_; }
    // Raises EDatabaseError while connected.
    void SetConnectionString(const std::string& text);
    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool prompt) { loginPrompt_ = prompt; }
    // cmRead opens SQLite files read-only; the sharing modes have no meaning for a server process.
    TConnectMode Mode() const { return mode_; }
    void SetMode(TConnectMode mode);

    bool Connected() const { return database_ != nullptr; }
    // Raises EDatabaseError with the provider's message when the database cannot be reached.
    void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    // Closes the queries that use the connection too.
    void Close() { SetConnected(false); }

    void Loaded() override;

    // The shared database, connecting first when needed.
    std::shared_ptr<SharedDatabase> Database();

  private:
    friend class TADOQuery;

    std::string connectionString_;
    bool loginPrompt_ = true;
    TConnectMode mode_ = cmUnknown;
    bool streamedConnected_ = false;            // Connected read from a description
    std::shared_ptr<SharedDatabase> database_;  // set while connected
    std::vector<TADOQuery*> queries_;           // queries that name this connection
};

// A named parameter of a query: ":Name" in its SQL.
class TParameter {
  public:
    explicit TParameter(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    const Variant& Value() const { return value_; }
    void SetValue(const Variant& value) { value_ = value; }

  private:
    std::string name_;
    Variant value_;
};

// The parameters of a query, rebuilt from its SQL whenever the SQL changes (values of names that
// remain are kept). Names compare without regard to case.
class TParameters {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    TParameter* Items(int index);
    TParameter* FindParam(const std::string& name);
    // Raises EDatabaseError "Parameter 'X' not found".
    TParameter* ParamByName(const std::string& name);

  private:
    friend class TADOQuery;
    void Rebuild(const std::vector<std::string>& names);
    std::vector<std::unique_ptr<TParameter>> items_;
};

class TADOQuery : public TDataSet {
  public:
    explicit TADOQuery(TComponent* owner);
    ~TADOQuery() override;

    // The connection used; when none is set, ConnectionString names the database instead.
    TADOConnection* Connection() const { return connection_; }
    void SetConnection(TADOConnection* connection);
    const std::string& ConnectionString() const { return connectionString_.Get(); }
    void SetConnectionString(const std::string& text);

    // The statement. Changing it closes the query and rebuilds Parameters.
    TStringList* SQL() { return &sql_; }
    TParameters* Parameters() { return &parameters_; }

    // Kept for module descriptions; every query reads a static snapshot whatever is set here.
    TCursorType CursorType() const { return cursorType_; }
    void SetCursorType(TCursorType type) { cursorType_ = type; }
    // ltReadOnly refuses Edit, Insert and Delete.
    TADOLockType LockType() const { return lockType_; }
    void SetLockType(TADOLockType type) { lockType_ = type; }

    // "F", "F DESC", "F ASC" and comma lists of them. Reads back as set. Setting it on an open
    // query reorders the rows and moves to the first; a field that does not exist raises
    // EDatabaseError and leaves the sort as it was.
    const std::string& Sort() const { return sort_.Get(); }
    void SetSort(const std::string& sort);

    // Runs the SQL as a statement without rows; returns the number of rows it changed.
    std::int64_t ExecSQL();
    std::int64_t RowsAffected() const { return rowsAffected_; }
    // Reads the rows anew (not from a shared snapshot) and moves to the first record.
    void Requery();

    bool CanModify() const override { return lockType_ != ltReadOnly; }
    void Notification(TComponent* component, TOperation operation) override;

  protected:
    std::shared_ptr<const Snapshot> OpenSnapshot(bool fresh) override;
    void WriteRecord(TUpdateKind kind, const std::vector<Variant>& oldValues,
                     const std::vector<Variant>& newValues) override;
    std::vector<TSortKey> InitialOrder() const override;

  private:
    friend class TADOConnection;
    std::shared_ptr<SharedDatabase> Database();
    std::vector<TSortKey> ParseSort(const std::string& sort) const;
    // The SQL with provider placeholders and the values to bind, in placeholder order.
    std::string BoundSql(SharedDatabase& database, std::vector<Variant>& values) const;
    void Write(const std::string& sql, const std::vector<Variant>& values, bool mustChange);

    TADOConnection* connection_ = nullptr;         // reference, cleared by free-notification
    TOnDemand<std::string> connectionString_;      // used when connection_ is null
    std::shared_ptr<SharedDatabase> ownDatabase_;  // the database of connectionString_
    TStringList sql_;
    TParameters parameters_;
    TCursorType cursorType_ = ctKeyset;
    TADOLockType lockType_ = ltOptimistic;
    TOnDemand<std::string> sort_;
    std::int64_t rowsAffected_ = 0;
    TOnDemand<std::vector<std::string>>
        keyColumns_;  // primary key of the table, looked up on the first write
    bool keyLooked_ = false;
};
