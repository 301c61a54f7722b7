// Owning an ODBC connection and reading whole results as texts: what a
// program that opens its own store needs (the reference host, the tests, the
// benchmarks). The module itself is handed a connection handle and uses the
// recordsets and execution of db/odbc.h on it.
//
// Every ODBC call goes through the check of db/odbc.h. The free functions
// throw DbError; the Connection's own calls turn a DbError into false and
// the driver's message, the way a program reports it, and remember its
// SQLSTATE and whether it lost the connection.
//
// Not thread-safe; one connection used by one thread at a time.
#ifndef QEV_DB_CONNECTION_H
#define QEV_DB_CONNECTION_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/odbc.h"

namespace qev::db {

// One row of a result, every column as text; NULL is an empty optional.
using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

// A value bound to one '?' of a statement, in order: NULL (a text column's
// NULL), a 32-bit integer or a text (bytes as they are, any length). Values
// bound this way are never pasted into the statement's text, so a quote or
// a semicolon in them is only data.
using Param = std::variant<std::nullptr_t, int32_t, std::string>;
using Params = std::vector<Param>;

// The DSN-less connection string of a SQLite file through the SQLite3 ODBC
// driver: WAL journal, synchronous=NORMAL, and a wait of busyTimeoutMs
// milliseconds for a lock held by another connection before a statement
// fails (the driver's Timeout).
std::string sqliteConnectionString(const std::string& path, int busyTimeoutMs = 5000);

// Every row of a query (rewritten for the engine as executeDirect does),
// each column read in full as text. Throws DbError.
Rows queryRows(SQLHDBC database, const std::string& statement);

// The first column of the first row as an integer; nullopt when there is no
// row or the value is NULL. Throws DbError.
std::optional<int64_t> queryInt(SQLHDBC database, const std::string& statement);

// The same with the values of params bound to the statement's '?' markers
// in order (REQUIRES: as many values as markers). Throw DbError.
Rows queryRows(SQLHDBC database, const std::string& statement, const Params& params);
std::optional<int64_t> queryInt(SQLHDBC database, const std::string& statement, const Params& params);
// Executes a statement without a result set with params bound; the number
// of rows it changed (-1 when the driver cannot tell). Throws DbError.
int64_t execute(SQLHDBC database, const std::string& statement, const Params& params);

// The engine's name (SQL_DBMS_NAME), e.g. "SQLite" or "PostgreSQL"; "" when
// the connection cannot tell.
std::string engineName(SQLHDBC database);

// An ODBC environment and one connection on it, released by disconnect()
// and by the destructor. Not copyable.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with a connection string, without prompting (a connection made
  // before is closed first). false with the driver's message in error.
  bool connect(const std::string& connectionString, std::string* error);
  void disconnect();
  // SQL_NULL_HDBC while not connected.
  SQLHDBC handle() const { return connected_ ? dbc_ : SQL_NULL_HDBC; }
  std::string engine() const { return engineName(handle()); }

  // executeDirect; false with the driver's message in error.
  bool exec(const std::string& statement, std::string* error = nullptr);
  // queryRows into rows (emptied first); false with the driver's message.
  bool query(const std::string& statement, Rows* rows, std::string* error = nullptr);
  // queryInt; nullopt as well when the query fails.
  std::optional<int64_t> queryInt(const std::string& statement);

  // The same with values bound to the '?' markers. exec gives the number of
  // rows changed in *changed when it is not null.
  bool exec(const std::string& statement, const Params& params, std::string* error, int64_t* changed = nullptr);
  bool query(const std::string& statement, const Params& params, Rows* rows, std::string* error = nullptr);
  std::optional<int64_t> queryInt(const std::string& statement, const Params& params);
  // queryInt into *value (nullopt for no row or a NULL value); false with the
  // driver's message when the query fails, so that a caller tells a store
  // without the row from one it cannot read.
  bool queryInt(const std::string& statement, const Params& params, std::optional<int64_t>* value,
                std::string* error);

  // Whether a call of this object failed because the connection to the
  // server is gone (DbError::lostConnection); it stays so until the next
  // connect(). Nothing more can be done on the handle.
  bool lostConnection() const { return lost_; }
  // The SQLSTATE of the last failed call ("" before any).
  const std::string& lastSqlState() const { return lastSqlState_; }
  // Asks the server a trivial question: false when the connection is gone
  // (lostConnection() is then true), true when it answers or refuses for
  // another reason. For a caller whose statement failed on this handle
  // elsewhere (in the plug-in) and that must tell a lost server from a
  // refused statement.
  bool probe();
  // Makes sure that what the server committed before is on its synchronous
  // standby, when it has one: on PostgreSQL a transaction that writes a
  // message into the WAL and commits, so that its commit waits, as every
  // commit, until the standby has everything up to it (bounded, see
  // commitTrans).
  // true at once on other engines. false with the message when the commit
  // is not confirmed in time or fails.
  bool confirmCommits(std::string* error);

 private:
  void noteFailure(const DbError& failure, std::string* error);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool lost_ = false;
  std::string lastSqlState_;
};

}  // namespace qev::db

#endif
