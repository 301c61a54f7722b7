// The ODBC layer: every call is checked in one place (check), which turns a
// failure into a DbError with the driver's diagnostics.
#include "db/odbc.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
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

void clearLost(SQLHDBC database) {
  std::lock_guard<std::mutex> hold(lostLock);
  lostConnections().erase(database);
}

// The connections whose last commit the standby did not confirm in time;
// under lostLock as well.
std::unordered_set<SQLHDBC>& unconfirmedCommits() {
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

void markUnconfirmed(SQLHDBC database, bool unconfirmed) {
  std::lock_guard<std::mutex> hold(lostLock);
  if (unconfirmed)
    unconfirmedCommits().insert(database);
  else
    unconfirmedCommits().erase(database);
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

bool isUnreachable(const std::string& sqlState, const std::string& message) {
  if (sqlState == "57P03") return true;
  if (sqlState.compare(0, 2, "08") != 0) return false;
  // A password the client lacks, or any other failure of the client's own
  // that libpq names, stays so however often it is tried.
  if (containsText(message, "fe_sendauth") || containsText(message, "password")) return false;
  // libpq puts every host's failure into the message, each "FATAL:" a
  // server's own answer; those that pass with time are the server's state.
  static const char* const kPassing[] = {
      "the database system is starting up", "the database system is shutting down",
      "the database system is in recovery mode", "the database system is not yet accepting connections",
      "the database system is not accepting connections", "too many clients", "remaining connection slots",
  };
  bool passing = false;
  for (size_t at = message.find("FATAL:"); at != std::string::npos; at = message.find("FATAL:", at + 6)) {
    const size_t end = message.find('\n', at);
    const std::string answer = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
    bool known = false;
    for (const char* text : kPassing) known = known || containsText(answer, text);
    if (!known) return false;
    passing = true;
  }
  // No server there, or none that takes writes (target_session_attrs).
  static const char* const kNobody[] = {
      "connection refused", "no such file or directory", "timeout expired", "timed out", "no route to host",
      "network is unreachable", "connection reset", "server closed the connection", "session is read-only",
      "in hot standby mode", "could not receive data from server", "could not send data to server",
  };
  for (const char* text : kNobody) passing = passing || containsText(message, text);
  return passing;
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
    unconfirmedCommits().erase(database);
  }
  setWriteTransaction(database, false);
}

bool lastCommitUnconfirmed(SQLHDBC database) {
  std::lock_guard<std::mutex> hold(lostLock);
  return unconfirmedCommits().count(database) != 0;
}

int commitWaitMs() {
  const char* value = std::getenv(kCommitWaitVariable);
  if (value == nullptr || *value == '\0') return kDefaultCommitWaitMs;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 24L * 3600 * 1000) return kDefaultCommitWaitMs;
  return static_cast<int>(ms);
}

void setCommitWaitMs(int milliseconds) {
  if (milliseconds < 0) milliseconds = kDefaultCommitWaitMs;
  // Written only when it changes: setenv may move the environment under a
  // thread that reads it.
  if (const char* now = std::getenv(kCommitWaitVariable); now != nullptr && now == std::to_string(milliseconds))
    return;
  ::setenv(kCommitWaitVariable, std::to_string(milliseconds).c_str(), 1);
}

namespace {

bool isSqlServer(SQLHDBC database) {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  if (!succeeded(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length))) return true;
  return strncasecmp(reinterpret_cast<const char*>(name), "Microsoft SQL Server", 20) == 0;
}

// The driver answers SQL_DBMS_NAME from what it learnt at the connect,
// without a round trip.
bool isPostgres(SQLHDBC database) {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  if (!succeeded(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length))) return false;
  return strncasecmp(reinterpret_cast<const char*>(name), "PostgreSQL", 10) == 0;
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

namespace {

std::string firstText(SQLHDBC database, const char* statement);

using WatchClock = std::chrono::steady_clock;

double secondsSince(WatchClock::time_point start) {
  return std::chrono::duration<double>(WatchClock::now() - start).count();
}

// A thread that watches one statement while it runs: after notice it writes
// the waiting line on stderr, after limit (unless 0) it cancels the
// statement. finish() stops and joins it. SQLCancel is the one ODBC call
// meant for another thread than the statement's own.
class CommitWatch {
 public:
  CommitWatch(SQLHSTMT statement, int noticeMs, int limitMs)
      : statement_(statement), start_(WatchClock::now()), noticeMs_(noticeMs), limitMs_(limitMs) {
    thread_ = std::thread([this] { watch(); });
  }
  ~CommitWatch() { finish(); }
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

  void finish() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  // REQUIRES: finish() was called.
  bool noticed() const { return noticed_; }
  bool cancelled() const { return cancelled_; }
  double seconds() const { return secondsSince(start_); }

 private:
  void watch() {
    std::unique_lock<std::mutex> hold(lock_);
    const auto isDone = [this] { return done_; };
    if (wake_.wait_until(hold, start_ + std::chrono::milliseconds(noticeMs_), isDone)) return;
    noticed_ = true;
    if (limitMs_ > 0)
      std::fprintf(stderr, "waiting for the standby to confirm the commit (%g s so far; giving up after %g s)...\n",
                   noticeMs_ / 1000.0, limitMs_ / 1000.0);
    else
      std::fprintf(stderr, "waiting for the standby to confirm the commit (%g s so far)...\n", noticeMs_ / 1000.0);
    std::fflush(stderr);
    if (limitMs_ <= 0) {
      wake_.wait(hold, isDone);
      return;
    }
    if (wake_.wait_until(hold, start_ + std::chrono::milliseconds(limitMs_), isDone)) return;
    cancelled_ = true;
    SQLCancel(statement_);
  }

  SQLHSTMT statement_;
  WatchClock::time_point start_;
  int noticeMs_;
  int limitMs_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  bool noticed_ = false;
  bool cancelled_ = false;
  std::thread thread_;
};

// After a commit that waited past the notice and went through: whether the
// standby confirmed it or the primary stopped waiting for one.
void noteWaitedCommit(SQLHDBC database, double seconds) {
  std::string standbys = "?";
  try {
    standbys = firstText(database, "select current_setting('synchronous_standby_names')");
  } catch (const DbError&) {
  }
  if (standbys.empty())
    std::fprintf(stderr,
                 "the commit went through after %.1f s without the standby: the primary no longer waits for one, "
                 "so what it commits is on it alone until a standby catches up\n",
                 seconds);
  else
    std::fprintf(stderr, "the standby confirmed the commit after %.1f s\n", seconds);
  std::fflush(stderr);
}

}  // namespace

SQLRETURN execDirectWatched(SQLHDBC database, SQLHSTMT statement, const std::string& sql, StandbyWait* wait) {
  *wait = StandbyWait();
  SQLCHAR* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str()));
  if (!isPostgres(database) || (sql != "COMMIT" && inTransaction(database)))
    return SQLExecDirect(statement, text, SQL_NTS);
  wait->watched = true;
  wait->limitMs = commitWaitMs();
  const int noticeMs = wait->limitMs > 0 ? std::min(kCommitNoticeMs, wait->limitMs / 2) : kCommitNoticeMs;
  CommitWatch watch(statement, noticeMs, wait->limitMs);
  const SQLRETURN rc = SQLExecDirect(statement, text, SQL_NTS);
  watch.finish();
  wait->noticed = watch.noticed();
  wait->seconds = watch.seconds();
  // A cancel that comes once the commit is done is ignored by the server,
  // and the answer carries no warning: the standby did confirm it. One that
  // comes while the server waits for the standby ends the wait with a
  // warning; one that comes before, with an error (nothing is committed).
  wait->unconfirmed = watch.cancelled() && rc == SQL_SUCCESS_WITH_INFO;
  return rc;
}

void settleStandbyWait(SQLHDBC database, const StandbyWait& wait) {
  if (!wait.watched) return;
  markUnconfirmed(database, wait.unconfirmed);
  if (wait.unconfirmed) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "the standby did not confirm the commit within %g s, so its outcome is not known: the primary "
                  "has committed it, but a standby that takes over may not have it",
                  wait.limitMs / 1000.0);
    throw DbError(text, "HYT00", false, true);
  }
  if (wait.noticed) noteWaitedCommit(database, wait.seconds);
}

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
  StandbyWait wait;
  const SQLRETURN rc = execDirectWatched(database, stmt, sql, &wait);
  if (!succeeded(rc) && rc != SQL_NO_DATA) failOnKeptHandle(stmt, database, "SQLExecDirect");
  SQLLEN changed = -1;
  if (!succeeded(SQLRowCount(stmt, &changed))) changed = -1;
  SQLFreeStmt(stmt, SQL_CLOSE);
  settleStandbyWait(database, wait);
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
  clearLost(database);
  markUnconfirmed(database, false);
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
// The commit on PostgreSQL, watched (see commitTrans). Autocommit is off;
// throws DbError with the transaction ended either way.
void commitWatched(SQLHDBC database) {
  SQLHSTMT stmt = directStatement(database);
  StandbyWait wait;
  const SQLRETURN rc = execDirectWatched(database, stmt, "COMMIT", &wait);
  const Diagnostics found = succeeded(rc) ? Diagnostics() : readDiagnostics(SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  if (!succeeded(rc)) {
    // The server ended the transaction with the failed COMMIT; the driver
    // may still think it open.
    SQLEndTran(SQL_HANDLE_DBC, database, SQL_ROLLBACK);
    SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (found.lost) markLost(database);
    throw DbError(found.text.empty() ? "commit failed" : found.text, found.sqlState, found.lost);
  }
  SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  settleStandbyWait(database, wait);
}

void endTrans(SQLHDBC database, SQLSMALLINT how) {
  if (inWriteTransaction(database)) {
    endWriteTrans(database, how);
    return;
  }
  if (how == SQL_COMMIT && connectionLost(database)) {
    clearLost(database);
    SQLEndTran(SQL_HANDLE_DBC, database, SQL_ROLLBACK);
    SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    throw DbError("the connection to the server was lost in the middle of the transaction: nothing of it is "
                  "committed",
                  "08S01", true);
  }
  if (how == SQL_COMMIT && isPostgres(database)) {
    try {
      commitWatched(database);
    } catch (const DbError&) {
      clearLost(database);
      throw;
    }
    clearLost(database);
    return;
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, database, how);
  Diagnostics found = succeeded(rc) ? Diagnostics() : readDiagnostics(SQL_HANDLE_DBC, database);
  // A refused commit (a deferred constraint) can leave the transaction open,
  // and switching back to autocommit would not end it: roll it back first.
  if (!succeeded(rc) && how == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, database, SQL_ROLLBACK);
  SQLSetConnectAttr(database, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  clearLost(database);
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
