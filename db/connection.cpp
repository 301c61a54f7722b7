// Owning a connection and reading results as texts, on the checks of db/odbc.cpp.
#include "db/connection.h"

#include <algorithm>
#include <cstring>

namespace qev::db {
namespace {

// A statement handle that is freed however its scope ends.
class Statement {
 public:
  explicit Statement(SQLHDBC database) : database_(database) {
    // A constructor that throws leaves no object, so the destructor does not run. That is right
    // both here and when the allocation fails, because no handle exists yet. A Connection that is
    // not connected gives SQL_NULL_HDBC and ends up here.
    if (database == SQL_NULL_HDBC) throw DbError("No database connection");
    db::check(SQLAllocHandle(SQL_HANDLE_STMT, database, &handle_), SQL_HANDLE_DBC, database, "SQLAllocHandle");
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT handle() const { return handle_; }
  // The check of db/odbc.h for a call on this statement.
  void check(SQLRETURN rc, const char* what) const { db::check(rc, SQL_HANDLE_STMT, handle_, what, database_); }

 private:
  // Kept only to be handed to db::check beside the statement handle; the connection stays the
  // caller's and must outlive this object.
  SQLHDBC database_;
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// A column of the current row in full: a driver hands a long text over in
// pieces, one buffer at a time, until it answers SQL_NO_DATA.
std::optional<std::string> readText(const Statement& statement, SQLUSMALLINT column) {
  std::string text;
  char buffer[1024];
  for (;;) {
    SQLLEN indicator = 0;
    // Each call on the same column goes on where the last one stopped, and a full buffer holds
    // 1023 bytes and a NUL. A text of 2500 bytes comes as 1023, 1023 and 454 with indicators 2500,
    // 1477 and 454; the last call answers SQL_SUCCESS and ends the loop. An indicator of exactly
    // 1024 still means one more byte to fetch.
    const SQLRETURN rc = SQLGetData(statement.handle(), column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    statement.check(rc, "SQLGetData");
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    text += buffer;
    // The indicator of a piece that did not fit tells the length still to come.
    if (rc == SQL_SUCCESS || (indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer))) break;
  }
  return text;
}

// Binds each value to its marker (numbered from 1). The values stay where
// they are: the integers and texts of params are read when the statement
// executes, so params must outlive the execution.
void bindParams(SQLHSTMT statement, SQLHDBC database, const Params& params, std::vector<SQLLEN>* lengths) {
  // Sized once before the loop, because the driver keeps the address of each element until the
  // statement executes; growing the vector after a bind could move them.
  lengths->assign(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN* length = &(*lengths)[i];
    SQLRETURN rc;
    if (const auto* integer = std::get_if<int32_t>(&params[i])) {
      rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                            const_cast<int32_t*>(integer), 0, length);
    } else if (const auto* text = std::get_if<std::string>(&params[i])) {
      *length = static_cast<SQLLEN>(text->size());
      // The length is given explicitly, so a NUL inside the text does not end it. The column size
      // is at least 1 because ODBC drivers may refuse a size of 0; an empty text is bound with
      // size 1 and length 0 and so stays different from NULL.
      rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            std::max<SQLULEN>(text->size(), 1), 0, const_cast<char*>(text->data()),
                            static_cast<SQLLEN>(text->size()), length);
    } else {
      *length = SQL_NULL_DATA;
      rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, length);
    }
    check(rc, SQL_HANDLE_STMT, statement, "SQLBindParameter", database);
  }
}

// Prepares the statement (rewritten for the engine), binds params and
// executes it, watched for its wait for a standby when wait is given (see
// execDirectWatched). An update or delete that changes no row is no failure.
void run(const Statement& stmt, SQLHDBC database, const std::string& statement, const Params& params,
         std::vector<SQLLEN>* lengths, StandbyWait* wait = nullptr) {
  // Held in a local so that the text passed to the driver stays alive through the execution below.
  const std::string sql = adaptStatement(database, statement.c_str());
  bindParams(stmt.handle(), database, params, lengths);
  const SQLRETURN rc =
      wait != nullptr ? execDirectWatched(database, stmt.handle(), sql, wait)
                      : SQLExecDirect(stmt.handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  if (rc != SQL_NO_DATA) stmt.check(rc, "SQLExecDirect");
}

Rows fetchAll(const Statement& statement) {
  SQLSMALLINT columns = 0;
  statement.check(SQLNumResultCols(statement.handle(), &columns), "SQLNumResultCols");
  Rows rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(statement.handle());
    if (rc == SQL_NO_DATA) break;
    statement.check(rc, "SQLFetch");
    Row row;
    row.reserve(static_cast<size_t>(columns));
    // Columns are read from left to right, each to its end, because many drivers allow SQLGetData
    // only in ascending column order.
    for (SQLSMALLINT c = 1; c <= columns; ++c) row.push_back(readText(statement, static_cast<SQLUSMALLINT>(c)));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<int64_t> firstInt(const Rows& rows) {
  // The tests go from the outside in, each making the next access valid: a row, a column in it, a
  // value that is not NULL. The conversion takes the leading integer, so "12.5" gives 12.
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return std::nullopt;
  return std::stoll(*rows[0][0]);
}

}  // namespace

std::string sqliteConnectionString(const std::string& path, int busyTimeoutMs) {
  return "Driver=SQLite3;Database=" + path + ";JournalMode=WAL;SyncPragma=NORMAL;Timeout=" +
         std::to_string(busyTimeoutMs);
}

Rows queryRows(SQLHDBC database, const std::string& statement) {
  Statement stmt(database);
  const std::string sql = adaptStatement(database, statement.c_str());
  stmt.check(SQLExecDirect(stmt.handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
             "SQLExecDirect");
  return fetchAll(stmt);
}

std::optional<int64_t> queryInt(SQLHDBC database, const std::string& statement) {
  // The whole result is fetched before its first value is taken, so the statement should itself
  // limit how many rows it returns.
  return firstInt(queryRows(database, statement));
}

Rows queryRows(SQLHDBC database, const std::string& statement, const Params& params) {
  Statement stmt(database);
  // Lives in this frame because the driver reads the lengths through their addresses while run
  // executes the statement.
  std::vector<SQLLEN> lengths;
  run(stmt, database, statement, params, &lengths);
  return fetchAll(stmt);
}

std::optional<int64_t> queryInt(SQLHDBC database, const std::string& statement, const Params& params) {
  return firstInt(queryRows(database, statement, params));
}

int64_t execute(SQLHDBC database, const std::string& statement, const Params& params) {
  Statement stmt(database);
  std::vector<SQLLEN> lengths;
  StandbyWait wait;
  run(stmt, database, statement, params, &lengths, &wait);
  // Stays -1 when the row count cannot be read. That is not thrown as an error, since the
  // statement has already run by then, and the standby wait is settled in either case.
  SQLLEN changed = -1;
  const SQLRETURN rc = SQLRowCount(stmt.handle(), &changed);
  settleStandbyWait(database, wait);
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? changed : -1;
}

std::string engineName(SQLHDBC database) {
  if (database == SQL_NULL_HDBC) return "";
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  try {
    check(SQLGetInfo(database, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, database, "SQLGetInfo");
  } catch (const DbError&) {
    return "";
  }
  return reinterpret_cast<const char*>(name);
}

Connection::~Connection() { disconnect(); }

bool Connection::connect(const std::string& connectionString, std::string* error) {
  disconnect();
  try {
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, SQL_NULL_HANDLE,
          "allocating an ODBC environment");
    // ODBC wants the version set on the environment before a connection handle can be allocated
    // from it.
    check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "SQLAllocHandle");
    check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
    // Set only once the driver has connected: until then handle() gives SQL_NULL_HDBC and
    // disconnect() skips SQLDisconnect, though dbc_ may already be allocated.
    connected_ = true;
    return true;
  } catch (const DbError& e) {
    if (error != nullptr) *error = e.what();
    disconnect();
    // Must follow disconnect(), which clears the stored SQLSTATE.
    lastSqlState_ = e.sqlState();
    return false;
  }
}

void Connection::disconnect() {
  // Every step has its own guard, so this also cleans up a connect() that stopped halfway, and a
  // second call does nothing. The order matters: the statement is released while the connection is
  // still open, and the connection handle is freed before the environment it was allocated from.
  if (dbc_ != SQL_NULL_HDBC) releaseDirectStatement(dbc_);
  if (connected_) SQLDisconnect(dbc_);
  connected_ = false;
  lost_ = false;
  lastSqlState_.clear();
  if (dbc_ != SQL_NULL_HDBC) {
    forgetConnection(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  dbc_ = SQL_NULL_HDBC;
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  env_ = SQL_NULL_HENV;
}

void Connection::noteFailure(const DbError& failure, std::string* error) {
  if (error != nullptr) *error = failure.what();
  lastSqlState_ = failure.sqlState();
  // Only ever raised here, so a later failure of another kind cannot hide that the connection was
  // lost; disconnect() lowers it.
  if (failure.lostConnection()) lost_ = true;
}

bool Connection::exec(const std::string& statement, std::string* error) {
  try {
    executeDirect(handle(), statement.c_str());
    return true;
  } catch (const DbError& e) {
    noteFailure(e, error);
    return false;
  }
}

bool Connection::query(const std::string& statement, Rows* rows, std::string* error) {
  // Emptied first and assigned only from a complete result, so a fetch that fails midway leaves no
  // rows rather than some of them.
  rows->clear();
  try {
    *rows = queryRows(handle(), statement);
    return true;
  } catch (const DbError& e) {
    noteFailure(e, error);
    return false;
  }
}

std::optional<int64_t> Connection::queryInt(const std::string& statement) {
  try {
    // The db:: is needed because the member functions of the same name hide the free ones here.
    return db::queryInt(handle(), statement);
  } catch (const DbError& e) {
    noteFailure(e, nullptr);
    return std::nullopt;
  }
}

bool Connection::exec(const std::string& statement, const Params& params, std::string* error, int64_t* changed) {
  try {
    const int64_t n = execute(handle(), statement, params);
    // Written only on success, where it may still be -1 for an unknown count; after a failure the
    // caller's variable keeps its old value.
    if (changed != nullptr) *changed = n;
    return true;
  } catch (const DbError& e) {
    noteFailure(e, error);
    return false;
  }
}

bool Connection::query(const std::string& statement, const Params& params, Rows* rows, std::string* error) {
  rows->clear();
  try {
    *rows = queryRows(handle(), statement, params);
    return true;
  } catch (const DbError& e) {
    noteFailure(e, error);
    return false;
  }
}

std::optional<int64_t> Connection::queryInt(const std::string& statement, const Params& params) {
  try {
    return db::queryInt(handle(), statement, params);
  } catch (const DbError& e) {
    noteFailure(e, nullptr);
    return std::nullopt;
  }
}

bool Connection::queryInt(const std::string& statement, const Params& params, std::optional<int64_t>* value,
                          std::string* error) {
  // Three outcomes can be told apart: true with a value, true with nullopt for no row or NULL, and
  // false with nullopt for a failed query.
  value->reset();
  try {
    *value = db::queryInt(handle(), statement, params);
    return true;
  } catch (const DbError& e) {
    noteFailure(e, error);
    return false;
  }
}

bool Connection::confirmCommits(std::string* error) {
  if (engine() != "PostgreSQL") return true;
  Transaction transaction(handle());
  if (!transaction.began()) {
    if (error != nullptr) *error = "cannot begin a transaction on the store";
    return false;
  }
  try {
    // A transactional message takes a transaction id and writes to the
    // WAL, so its commit waits for the standby; a transaction that only
    // took an id writes nothing before its commit record and would not.
    queryRows(handle(), "select pg_logical_emit_message(true, 'qevstore', 'confirm')");
  } catch (const DbError& e) {
    noteFailure(e, error);
    return false;
  }
  // Starts out empty for commit to fill in; its text and SQLSTATE are then recorded like those of
  // a thrown error.
  DbError failure("");
  if (transaction.commit(&failure)) return true;
  noteFailure(failure, error);
  return false;
}

bool Connection::probe() {
  if (!connected_) return false;
  // A loss already noted is final for this handle, so no further statement is sent on it.
  if (lost_) return false;
  try {
    queryRows(handle(), "select 1");
  } catch (const DbError& e) {
    noteFailure(e, nullptr);
  }
  // The answer comes from lost_, not from whether the query worked: a refused "select 1" updates
  // the SQLSTATE but still counts as a live connection.
  return !lost_;
}

}  // namespace qev::db
