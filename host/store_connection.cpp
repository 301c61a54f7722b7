// ODBC connection of the reference host and the tests.
#include <cstring>

#include "host/store.h"

namespace qevstore {
namespace {

// Runs SQL text over ODBC on a connection that owns an environment handle and a connection handle.
// connect must succeed before statements run; exec and query each allocate a statement handle of
// their own and free it before returning. begin switches the connection's autocommit off, so later
// statements form one transaction until commit or rollback ends it and switches autocommit on
// again. Failures return false with the text diag collects, while queryInt folds them into
// nullopt.
bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Joins the handle's diagnostic records, numbered from 1, with spaces until none is left. Call it
// before freeing the handle or using it again, as either discards the records.
std::string diag(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!ok(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len))) break;
    if (!out.empty()) out += ' ';
    out += reinterpret_cast<char*>(text);
  }
  return out.empty() ? "ODBC call failed" : out;
}

}  // namespace

std::string sqliteConnectionString(const std::string& path) {
  return "Driver=SQLite3;Database=" + path + ";JournalMode=WAL;SyncPragma=NORMAL;Timeout=5000";
}

Connection::~Connection() { disconnect(); }

bool Connection::connect(const std::string& connectionString, std::string* error) {
  // Connecting again first releases the old handles, which would leak if overwritten.
  disconnect();
  if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    if (error) *error = "cannot allocate an ODBC environment";
    env_ = SQL_NULL_HENV;
    return false;
  }
  // ODBC requires the version to be set before a connection handle can be allocated.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    if (error) *error = diag(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    disconnect();
    return false;
  }
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                        SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  if (!ok(rc)) {
    if (error) *error = diag(SQL_HANDLE_DBC, dbc_);
    // Freed here because this handle never connected; the disconnect below then has only the
    // environment to free.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    disconnect();
    return false;
  }
  return true;
}

// Frees the connection before its environment, as ODBC demands. Nulling both handles makes
// repeated calls harmless.
void Connection::disconnect() {
  if (dbc_ != SQL_NULL_HDBC) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  if (env_ != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }
}

std::string Connection::engine() const {
  SQLCHAR name[128] = {0};
  SQLSMALLINT len = 0;
  if (dbc_ == SQL_NULL_HDBC || !ok(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &len))) return "";
  return reinterpret_cast<char*>(name);
}

// ODBC has no call that starts a transaction: with autocommit off, the next statement opens one.
bool Connection::begin(std::string* error) {
  const SQLRETURN rc =
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (!ok(rc) && error) *error = diag(SQL_HANDLE_DBC, dbc_);
  return ok(rc);
}

bool Connection::commit(std::string* error) {
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  if (!ok(rc) && error) *error = diag(SQL_HANDLE_DBC, dbc_);
  // Rolls back before autocommit returns, since switching it on commits whatever is still open.
  if (!ok(rc)) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return ok(rc);
}

void Connection::rollback() {
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

bool Connection::exec(const std::string& sql, std::string* error) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    if (error) *error = diag(SQL_HANDLE_DBC, dbc_);
    return false;
  }
  const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // SQL_NO_DATA is what an update or delete that matches no row returns, so it counts as success.
  const bool good = ok(rc) || rc == SQL_NO_DATA;
  if (!good && error) *error = diag(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return good;
}

bool Connection::query(const std::string& sql, std::vector<std::vector<std::optional<std::string>>>* rows,
                       std::string* error) {
  rows->clear();
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    if (error) *error = diag(SQL_HANDLE_DBC, dbc_);
    return false;
  }
  if (!ok(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS))) {
    if (error) *error = diag(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return false;
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  while (ok(SQLFetch(stmt))) {
    std::vector<std::optional<std::string>> row;
    // ODBC numbers columns from 1, so column c ends up at row[c - 1].
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      char buffer[4096];
      SQLLEN ind = 0;
      // A column that cannot be read becomes nullopt like NULL, which keeps later columns at their
      // index.
      if (!ok(SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &ind)) || ind == SQL_NULL_DATA)
        row.emplace_back(std::nullopt);
      else
        row.emplace_back(std::string(buffer));
    }
    rows->push_back(std::move(row));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return true;
}

// Takes the first column of the first row: a count read as "12" gives 12. No row, NULL and a
// failed query all give nullopt.
std::optional<int64_t> Connection::queryInt(const std::string& sql) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  if (!query(sql, &rows) || rows.empty() || rows[0].empty() || !rows[0][0]) return std::nullopt;
  return std::stoll(*rows[0][0]);
}

}  // namespace qevstore
