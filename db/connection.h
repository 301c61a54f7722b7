// Owning an ODBC connection and reading whole results as texts: what a
// program that opens its own store needs (the reference host, the tests, the
// benchmarks). The module itself is handed a connection handle and uses the
// recordsets and execution of db/odbc.h on it.
//
// Every ODBC call goes through the check of db/odbc.h. The free functions
// throw DbError; the Connection's own calls turn a DbError into false and
// the driver's message, the way a program reports it.
//
// Not thread-safe; one connection used by one thread at a time.
#ifndef QEV_DB_CONNECTION_H
#define QEV_DB_CONNECTION_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/odbc.h"

namespace qev::db {

// One row of a result, every column as text; NULL is an empty optional.
using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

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

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

}  // namespace qev::db

#endif
