// The ODBC layer: every call is checked in one place (check), which turns a
// failure into a DbError with the driver's diagnostics.
#include "db/odbc.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace qev::db {
namespace {

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
  if (succeeded(rc)) return;
  std::string message = diagnostics(handleType, handle);
  if (message.empty()) message = std::string(what) + " failed";
  throw DbError(message);
}

namespace {

bool isSqlServer(SQLHDBC database) {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  if (!succeeded(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length))) return true;
  return strncasecmp(reinterpret_cast<const char*>(name), "Microsoft SQL Server", 20) == 0;
}

}  // namespace

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string result;
  if (handle == nullptr) return result;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &length);
    if (!succeeded(rc)) break;
    if (!result.empty()) result += ' ';
    result += reinterpret_cast<const char*>(text);
  }
  return result;
}

std::string adaptStatement(SQLHDBC database, const char* statement) {
  std::string sql = statement == nullptr ? "" : statement;
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (strncasecmp(sql.c_str() + i, "select", 6) != 0) return sql;
  size_t j = i + 6;
  size_t k = j;
  while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
  if (k == j || strncasecmp(sql.c_str() + k, "top", 3) != 0) return sql;
  size_t n = k + 3;
  size_t digits = n;
  while (digits < sql.size() && std::isspace(static_cast<unsigned char>(sql[digits]))) ++digits;
  size_t end = digits;
  while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
  if (end == digits || end == n || (end < sql.size() && !std::isspace(static_cast<unsigned char>(sql[end]))))
    return sql;
  if (isSqlServer(database)) return sql;
  const std::string count = sql.substr(digits, end - digits);
  return sql.substr(0, j) + sql.substr(end) + " limit " + count;
}

Recordset::~Recordset() { close(); }

void Recordset::bindInt(int32_t* field) { columns_.push_back({false, field}); }
void Recordset::bindText(char* field) { columns_.push_back({true, field}); }

bool Recordset::open(const char* statement) {
  close();
  if (database_ == SQL_NULL_HDBC) return false;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, database_, &statement_))) {
    statement_ = SQL_NULL_HSTMT;
    return false;
  }
  const std::string sql = adaptStatement(database_, statement);
  check(SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
        SQL_HANDLE_STMT, statement_, "SQLExecDirect");
  SQLSMALLINT delivered = 0;
  check(SQLNumResultCols(statement_, &delivered), SQL_HANDLE_STMT, statement_, "SQLNumResultCols");
  if (static_cast<size_t>(delivered) < columns_.size()) {
    const std::string message = "the statement delivers " + std::to_string(delivered) + " columns, " +
                                std::to_string(columns_.size()) + " are bound";
    close();
    throw DbError(message);
  }
  indicators_.assign(columns_.size(), 0);
  for (size_t c = 0; c < columns_.size(); ++c) {
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(c + 1);
    if (columns_[c].isText)
      check(SQLBindCol(statement_, number, SQL_C_CHAR, columns_[c].field, kTextColumnSize, &indicators_[c]),
            SQL_HANDLE_STMT, statement_, "SQLBindCol");
    else
      check(SQLBindCol(statement_, number, SQL_C_SLONG, columns_[c].field, 0, &indicators_[c]), SQL_HANDLE_STMT,
            statement_, "SQLBindCol");
  }
  fetch();
  return true;
}

void Recordset::fetch() {
  const SQLRETURN rc = SQLFetch(statement_);
  if (rc == SQL_NO_DATA) {
    eof_ = true;
    return;
  }
  check(rc, SQL_HANDLE_STMT, statement_, "SQLFetch");
  eof_ = false;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (indicators_[c] != SQL_NULL_DATA) continue;
    if (columns_[c].isText)
      static_cast<char*>(columns_[c].field)[0] = '\0';
    else
      *static_cast<int32_t*>(columns_[c].field) = kNullInt;
  }
}

void Recordset::moveNext() {
  if (statement_ == SQL_NULL_HSTMT || eof_) return;
  fetch();
}

void Recordset::close() {
  if (statement_ != SQL_NULL_HSTMT) {
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    statement_ = SQL_NULL_HSTMT;
  }
  eof_ = true;
}

void executeDirect(SQLHDBC database, const char* statement) {
  if (database == SQL_NULL_HDBC) throw DbError("No database connection");
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, database, &stmt), SQL_HANDLE_DBC, database, "SQLAllocHandle");
  const std::string sql = adaptStatement(database, statement);
  const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  if (!succeeded(rc) && rc != SQL_NO_DATA) {
    std::string message = diagnostics(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw DbError(message.empty() ? "SQLExecDirect failed" : message);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

void beginTrans(SQLHDBC database) {
  check(SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, database, "begin transaction");
}

namespace {
void endTrans(SQLHDBC database, SQLSMALLINT how) {
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, database, how);
  std::string message = succeeded(rc) ? std::string() : diagnostics(SQL_HANDLE_DBC, database);
  // A refused commit (a deferred constraint) can leave the transaction open,
  // and switching back to autocommit would not end it: roll it back first.
  if (!succeeded(rc) && how == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, database, SQL_ROLLBACK);
  SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (!succeeded(rc)) throw DbError(message.empty() ? "end of transaction failed" : message);
}
}  // namespace

void commitTrans(SQLHDBC database) { endTrans(database, SQL_COMMIT); }

bool inTransaction(SQLHDBC database) {
  if (database == SQL_NULL_HDBC) return false;
  SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
  if (!succeeded(SQLGetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr))) return false;
  return autocommit == SQL_AUTOCOMMIT_OFF;
}
void rollbackTrans(SQLHDBC database) { endTrans(database, SQL_ROLLBACK); }

Transaction::Transaction(SQLHDBC database) : database_(database) {
  try {
    beginTrans(database_);
    active_ = true;
  } catch (const DbError&) {
    active_ = false;
  }
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    rollbackTrans(database_);
  } catch (const DbError&) {
    // Nothing more can be done for a connection that refuses the rollback.
  }
}

bool Transaction::commit() {
  if (!active_) return false;
  active_ = false;
  try {
    commitTrans(database_);
    return true;
  } catch (const DbError&) {
    try {
      rollbackTrans(database_);
    } catch (const DbError&) {
    }
    return false;
  }
}

}  // namespace qev::db
