// The ODBC layer: every call is checked in one place (check), which turns a
// failure into a DbError with the driver's diagnostics.
#include "db/odbc.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace qev::db {
namespace {

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The connections on which a call showed the connection lost. Kept by
// handle, since the module is handed a bare handle and its transactions and
// statements meet only there. Connections of several threads may fail at
// once, so the set has a lock of its own; it is touched only on a failure,
// at the start and end of a transaction and when a handle is freed.
std::mutex lostLock;
std::unordered_set<SQLHDBC>& lostConnections() {
  static std::unordered_set<SQLHDBC> set;
  return set;
}

void markLost(SQLHDBC database) {
  if (database == SQL_NULL_HDBC) return;
  std::lock_guard<std::mutex> hold(lostLock);
  lostConnections().insert(database);
}

// The connections in a write transaction that was begun by a statement of
// its own (SQLite's "begin immediate") while the driver stays in autocommit
// mode: their commit and rollback are statements as well.
std::mutex writeTransactionLock;
std::unordered_set<SQLHDBC>& writeTransactions() {
  static std::unordered_set<SQLHDBC> set;
  return set;
}

bool inWriteTransaction(SQLHDBC database) {
  std::lock_guard<std::mutex> hold(writeTransactionLock);
  return writeTransactions().count(database) != 0;
}

void setWriteTransaction(SQLHDBC database, bool open) {
  std::lock_guard<std::mutex> hold(writeTransactionLock);
  if (open)
    writeTransactions().insert(database);
  else
    writeTransactions().erase(database);
}

bool containsText(const std::string& text, const char* part) {
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::string folded(text.size(), ' ');
  std::transform(text.begin(), text.end(), folded.begin(), lower);
  return folded.find(part) != std::string::npos;
}

}  // namespace

bool isLostConnection(const std::string& sqlState, const std::string& message) {
  if (sqlState.compare(0, 2, "08") == 0) return true;
  if (sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03") return true;
  if (!sqlState.empty() && sqlState != "HY000") return false;
  // The texts of psqlODBC and of libpq beneath it for a connection that is gone.
  static const char* const kTexts[] = {
      "server closed the connection", "connection has been lost", "connection lost", "connection was lost",
      "connection to server was lost", "no connection to the server", "could not send data to server",
      "could not receive data from server", "communication error", "communication down",
  };
  for (const char* text : kTexts)
    if (containsText(message, text)) return true;
  return false;
}

Diagnostics readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostics result;
  if (handle == nullptr) return result;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &length);
    if (!succeeded(rc)) break;
    const std::string stateText = reinterpret_cast<const char*>(state);
    const std::string message = reinterpret_cast<const char*>(text);
    if (record == 1) result.sqlState = stateText;
    if (isLostConnection(stateText, message)) result.lost = true;
    if (!result.text.empty()) result.text += ' ';
    result.text += message;
  }
  return result;
}

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) { return readDiagnostics(handleType, handle).text; }

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what, SQLHDBC connection) {
  if (succeeded(rc)) return;
  Diagnostics found = readDiagnostics(handleType, handle);
  if (found.text.empty()) found.text = std::string(what) + " failed";
  if (found.lost) markLost(handleType == SQL_HANDLE_DBC ? static_cast<SQLHDBC>(handle) : connection);
  throw DbError(found.text, found.sqlState, found.lost);
}

bool connectionLost(SQLHDBC database) {
  if (database == SQL_NULL_HDBC) return false;
  {
    std::lock_guard<std::mutex> hold(lostLock);
    if (lostConnections().count(database) != 0) return true;
  }
  // A driver without the attribute (SQLite's) fails the call: not dead.
  SQLUINTEGER dead = SQL_CD_FALSE;
  return succeeded(SQLGetConnectAttr(database, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

void forgetConnection(SQLHDBC database) {
  {
    std::lock_guard<std::mutex> hold(lostLock);
    lostConnections().erase(database);
  }
  setWriteTransaction(database, false);
}

namespace {

bool isSqlServer(SQLHDBC database) {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  if (!succeeded(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length))) return true;
  return strncasecmp(reinterpret_cast<const char*>(name), "Microsoft SQL Server", 20) == 0;
}

}  // namespace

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
    if (readDiagnostics(SQL_HANDLE_DBC, database_).lost) markLost(database_);
    return false;
  }
  const std::string sql = adaptStatement(database_, statement);
  check(SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
        SQL_HANDLE_STMT, statement_, "SQLExecDirect", database_);
  SQLSMALLINT delivered = 0;
  check(SQLNumResultCols(statement_, &delivered), SQL_HANDLE_STMT, statement_, "SQLNumResultCols", database_);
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
            SQL_HANDLE_STMT, statement_, "SQLBindCol", database_);
    else
      check(SQLBindCol(statement_, number, SQL_C_SLONG, columns_[c].field, 0, &indicators_[c]), SQL_HANDLE_STMT,
            statement_, "SQLBindCol", database_);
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
  check(rc, SQL_HANDLE_STMT, statement_, "SQLFetch", database_);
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

namespace {

// The statement handles of direct execution, one per connection. Allocating
// and freeing a handle per statement is a good part of a short insert's cost
// with some drivers. Several connections may be used by several threads, so
// the table is locked; each handle is used by its connection's one thread.
struct DirectStatements {
  std::mutex mutex;
  std::unordered_map<SQLHDBC, SQLHSTMT> handles;
};

DirectStatements& directStatements() {
  static DirectStatements statements;
  return statements;
}

// The kept handle of the connection, ready for a statement: its last result
// closed. A handle that the driver manager no longer knows (the connection
// was closed without releaseDirectStatement) is replaced.
SQLHSTMT directStatement(SQLHDBC database) {
  DirectStatements& statements = directStatements();
  std::lock_guard<std::mutex> lock(statements.mutex);
  auto it = statements.handles.find(database);
  if (it != statements.handles.end()) {
    if (SQLFreeStmt(it->second, SQL_CLOSE) != SQL_INVALID_HANDLE) return it->second;
    statements.handles.erase(it);
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, database, &stmt), SQL_HANDLE_DBC, database, "SQLAllocHandle");
  statements.handles.emplace(database, stmt);
  return stmt;
}

}  // namespace

// The failure of a statement on the connection's kept handle: its
// diagnostics read before the handle is closed (they belong to it), the
// connection marked when they say it is lost (a commit after it must not be
// taken for done), then thrown.
[[noreturn]] static void failOnKeptHandle(SQLHSTMT stmt, SQLHDBC database, const char* what) {
  Diagnostics found = readDiagnostics(SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  if (found.lost) markLost(database);
  throw DbError(found.text.empty() ? std::string(what) + " failed" : found.text, found.sqlState, found.lost);
}

int64_t executeDirect(SQLHDBC database, const char* statement) {
  if (database == SQL_NULL_HDBC) throw DbError("No database connection");
  SQLHSTMT stmt = directStatement(database);
  const std::string sql = adaptStatement(database, statement);
  const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  if (!succeeded(rc) && rc != SQL_NO_DATA) failOnKeptHandle(stmt, database, "SQLExecDirect");
  SQLLEN changed = -1;
  if (!succeeded(SQLRowCount(stmt, &changed))) changed = -1;
  SQLFreeStmt(stmt, SQL_CLOSE);
  return changed;
}

void releaseDirectStatement(SQLHDBC database) {
  DirectStatements& statements = directStatements();
  std::lock_guard<std::mutex> lock(statements.mutex);
  auto it = statements.handles.find(database);
  if (it == statements.handles.end()) return;
  SQLFreeHandle(SQL_HANDLE_STMT, it->second);
  statements.handles.erase(it);
}

namespace {

// The first column of the first row of a query, as text. Throws DbError.
std::string firstText(SQLHDBC database, const char* statement) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, database, &stmt), SQL_HANDLE_DBC, database, "SQLAllocHandle");
  std::string text;
  try {
    check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement)), SQL_NTS), SQL_HANDLE_STMT,
          stmt, "SQLExecDirect", database);
    check(SQLFetch(stmt), SQL_HANDLE_STMT, stmt, "SQLFetch", database);
    char buffer[256] = {0};
    SQLLEN length = 0;
    check(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_HANDLE_STMT, stmt, "SQLGetData",
          database);
    if (length != SQL_NULL_DATA) text = buffer;
  } catch (const DbError&) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return text;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool readLiteralRules(SQLHDBC database, LiteralRules* rules, std::string* error) {
  if (database == SQL_NULL_HDBC) {
    if (error) *error = "No database connection";
    return false;
  }
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  const bool named = succeeded(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length));
  try {
    LiteralRules read{};
    if (named && strncasecmp(reinterpret_cast<const char*>(name), "PostgreSQL", 10) == 0) {
      read.backslashEscapes = upper(firstText(database, "show standard_conforming_strings")) != "ON";
      // The encodings whose characters pg_encoding_mblen makes two bytes long
      // from any byte with the high bit set (Shift-JIS: not its half-width kana).
      const std::string encoding = upper(firstText(database, "show client_encoding"));
      if (encoding == "SJIS" || encoding == "SHIFT_JIS_2004")
        read.encoding = LiteralRules::Encoding::kShiftJis;
      else if (encoding == "GBK" || encoding == "GB18030" || encoding == "BIG5" || encoding == "UHC" ||
               encoding == "JOHAB")
        read.encoding = LiteralRules::Encoding::kHighBitPairs;
    } else {
      read.backslashEscapes = firstText(database, "select '\\\\'").size() == 1;
    }
    *rules = read;
    return true;
  } catch (const DbError& e) {
    if (error) *error = e.what();
    return false;
  }
}

void beginTrans(SQLHDBC database) {
  // Only the failures inside this transaction decide whether it can commit.
  forgetConnection(database);
  check(SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, database, "begin transaction");
}

namespace {

bool isSqlite(SQLHDBC database) {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  return succeeded(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length)) &&
         strcasecmp(reinterpret_cast<const char*>(name), "SQLite") == 0;
}

// The end of a write transaction of beginWriteTrans: a commit that fails
// leaves SQLite's transaction open, so it is rolled back before the failure
// is thrown.
void endWriteTrans(SQLHDBC database, SQLSMALLINT how) {
  setWriteTransaction(database, false);
  if (how == SQL_ROLLBACK) {
    executeDirect(database, "rollback");
    return;
  }
  try {
    executeDirect(database, "commit");
  } catch (const DbError&) {
    try {
      executeDirect(database, "rollback");
    } catch (const DbError&) {
      // The commit's failure is the one to report.
    }
    throw;
  }
}

}  // namespace

void beginWriteTrans(SQLHDBC database) {
  if (database == SQL_NULL_HDBC || !isSqlite(database)) {
    beginTrans(database);
    return;
  }
  forgetConnection(database);
  executeDirect(database, "begin immediate");
  setWriteTransaction(database, true);
}

namespace {
void endTrans(SQLHDBC database, SQLSMALLINT how) {
  if (inWriteTransaction(database)) {
    endWriteTrans(database, how);
    return;
  }
  if (how == SQL_COMMIT && connectionLost(database)) {
    forgetConnection(database);
    SQLEndTran(SQL_HANDLE_DBC, database, SQL_ROLLBACK);
    SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    throw DbError("the connection to the server was lost in the middle of the transaction: nothing of it is "
                  "committed",
                  "08S01", true);
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, database, how);
  Diagnostics found = succeeded(rc) ? Diagnostics() : readDiagnostics(SQL_HANDLE_DBC, database);
  // A refused commit (a deferred constraint) can leave the transaction open,
  // and switching back to autocommit would not end it: roll it back first.
  if (!succeeded(rc) && how == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, database, SQL_ROLLBACK);
  SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  forgetConnection(database);
  if (!succeeded(rc))
    throw DbError(found.text.empty() ? "end of transaction failed" : found.text, found.sqlState, found.lost);
}
}  // namespace

void commitTrans(SQLHDBC database) { endTrans(database, SQL_COMMIT); }

bool inTransaction(SQLHDBC database) {
  if (database == SQL_NULL_HDBC) return false;
  if (inWriteTransaction(database)) return true;
  SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
  if (!succeeded(SQLGetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr))) return false;
  return autocommit == SQL_AUTOCOMMIT_OFF;
}
void rollbackTrans(SQLHDBC database) { endTrans(database, SQL_ROLLBACK); }

Transaction::Transaction(SQLHDBC database, TransactionKind kind) : database_(database) {
  try {
    if (kind == TransactionKind::kWrite)
      beginWriteTrans(database_);
    else
      beginTrans(database_);
    active_ = true;
  } catch (const DbError& e) {
    error_ = e.what();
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

bool Transaction::commit(DbError* failure) {
  if (!active_) {
    if (failure != nullptr) *failure = DbError("no transaction to commit");
    return false;
  }
  active_ = false;
  try {
    commitTrans(database_);
    return true;
  } catch (const DbError& e) {
    error_ = e.what();
    if (failure != nullptr) *failure = e;
    try {
      rollbackTrans(database_);
    } catch (const DbError&) {
    }
    return false;
  }
}

Savepoint::Savepoint(SQLHDBC database, const char* name) : database_(database), name_(name) {
  // Outside a transaction SQLite would begin one with the savepoint, behind
  // the back of the connection's autocommit.
  active_ = inTransaction(database_) && run("savepoint %s");
}

Savepoint::~Savepoint() {
  if (!active_) return;
  // A connection that refuses these has lost the transaction with them.
  if (run("rollback to savepoint %s")) run("release savepoint %s");
}

bool Savepoint::release() {
  if (!active_) return false;
  if (run("release savepoint %s")) {
    active_ = false;
    return true;
  }
  return false;
}

bool Savepoint::run(const char* format) {
  char sql[128];
  std::snprintf(sql, sizeof sql, format, name_);
  try {
    executeDirect(database_, sql);
    return true;
  } catch (const DbError&) {
    return false;
  }
}

}  // namespace qev::db
