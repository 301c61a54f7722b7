// The reference store: connecting to it over ODBC and creating its schema.
// Shared by qevstore and the tests.
#ifndef QEV_HOST_STORE_H
#define QEV_HOST_STORE_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qevstore {

// The DSN-less connection string of a SQLite store file (absolute path):
// the SQLite3 ODBC driver, WAL journal, synchronous=NORMAL.
std::string sqliteConnectionString(const std::string& path);

// One ODBC environment and connection. Not copyable.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with a connection string; false with the driver's message in error.
  bool connect(const std::string& connectionString, std::string* error);
  void disconnect();
  SQLHDBC handle() const { return dbc_; }
  // The engine's name (SQL_DBMS_NAME), e.g. "SQLite" or "PostgreSQL".
  std::string engine() const;

  // Transactions: begin turns auto-commit off; commit and rollback end the
  // transaction and turn it back on. false with the driver's message.
  bool begin(std::string* error = nullptr);
  bool commit(std::string* error = nullptr);
  void rollback();

  // Executes a statement; false with the driver's message in error.
  bool exec(const std::string& sql, std::string* error = nullptr);
  // The rows of a query as texts (NULL as an empty optional).
  bool query(const std::string& sql, std::vector<std::vector<std::optional<std::string>>>* rows,
             std::string* error = nullptr);
  // The first column of the first row as an integer; nullopt for no row or NULL.
  std::optional<int64_t> queryInt(const std::string& sql);

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Creates the store's tables and indexes on the connection's engine, in one
// transaction where the engine allows it.
bool createSchema(Connection& connection, std::string* error);

// The first of the store's tables that the connection already reaches
// (a select on it succeeds); "" when it reaches none of them.
std::string existingStoreTable(Connection& connection);

// Makes a new SQLite store file with the schema (the file must not exist).
bool createSqliteStore(const std::string& path, std::string* error);

}  // namespace qevstore

#endif
