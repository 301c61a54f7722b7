// The module's small database layer over ODBC (unixODBC): a recordset with
// columns bound by position, direct execution, transactions, and the
// driver's own message in every failure.
//
// Every ODBC call goes through one check that turns a failure into a
// DbError carrying the driver's diagnostics (SQLGetDiagRec). DbError never
// leaves the module: the code that calls into this layer catches it next to
// the call and turns it into a message and -1.
//
// Not thread-safe; one connection used by one thread at a time. (A commit on
// PostgreSQL is watched by a thread of its own, which only ever cancels it.)
#ifndef QEV_DB_ODBC_H
#define QEV_DB_ODBC_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace qev::db {

// The value an integer column holds after a read of NULL.
constexpr int32_t kNullInt = INT32_MIN;
// Text columns are bound with room for 255 bytes and the NUL.
constexpr size_t kTextColumnSize = 256;

// A failure of the driver: its message, the SQLSTATE of its first
// diagnostic record ("" without one), whether the connection to the server
// is gone (see isLostConnection) and, for a commit, whether its outcome is
// not known because the server's synchronous standby did not confirm it in
// time (see commitTrans).
class DbError : public std::exception {
 public:
  explicit DbError(std::string message, std::string sqlState = std::string(), bool lost = false,
                   bool unconfirmed = false)
      : message_(std::move(message)), sqlState_(std::move(sqlState)), lost_(lost), unconfirmed_(unconfirmed) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& sqlState() const { return sqlState_; }
  // Nothing more can be done on the connection: the caller must connect again.
  bool lostConnection() const { return lost_; }
  // The commit was made on the server, which then gave up waiting for its
  // standby: the transaction lasts if that server stays the primary (or the
  // standby has it after all), and is lost if another server takes over
  // without it. The connection still works.
  bool unconfirmed() const { return unconfirmed_; }

 private:
  std::string message_;
  std::string sqlState_;
  bool lost_ = false;
  bool unconfirmed_ = false;
};

// Whether one diagnostic record says that the connection to the server is
// gone: SQLSTATE class 08 (connection exception, 08S01 a communication
// failure), 57P01 (the server shuts down or lost its postmaster), 57P02 (it
// restarts after another server process crashed), 57P03 (it cannot take
// connections now), or a general error (HY000, or no SQLSTATE) whose text
// says that the server closed the connection or that the connection was
// lost. A driver reports some losses only in its text: psqlODBC gives
// HY000 "server closed the connection unexpectedly" after a server's
// immediate shutdown.
bool isLostConnection(const std::string& sqlState, const std::string& message);

// Whether a failed connection attempt is worth making again shortly: the
// SQLSTATE is 57P03 or of class 08 (psqlODBC gives 08001 for every failed
// attempt), and the message says that no server took the connection for a
// reason that passes: none answered (refused, no socket, timed out), the
// one that answered only reads (a standby: "session is read-only", "in hot
// standby mode"), or is starting up, shutting down, in recovery or full.
// Not worth it: any other answer of a server ("FATAL:" an unknown role or
// database, a failed password, no pg_hba.conf entry), a password that the
// client lacks, and every failure of other classes.
bool isUnreachable(const std::string& sqlState, const std::string& message);

// The driver's diagnostic records of a handle: their texts as one line, the
// SQLSTATE of the first, and whether any of them says the connection is lost.
struct Diagnostics {
  std::string text;
  std::string sqlState;
  bool lost = false;
};
Diagnostics readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The driver's diagnostic records of a handle as one line.
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The one check of every ODBC call: throws DbError with the diagnostics of
// the handle (or "<what> failed" without any) unless rc is SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO. A failure that shows the connection lost is
// remembered for connection (the handle itself for a connection handle;
// pass the statement's connection with a statement handle), so that the
// commit of its transaction is refused.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what,
           SQLHDBC connection = SQL_NULL_HDBC);

// Whether a call on the connection showed it lost since its transaction
// began (or, outside a transaction, since the last one ended), or the
// driver itself calls it dead (SQL_ATTR_CONNECTION_DEAD).
bool connectionLost(SQLHDBC database);
// Drops what is remembered of a connection handle; called before it is freed,
// since a new handle may be given the same address.
void forgetConnection(SQLHDBC database);

// The statement as sent to this connection: "select top N ..." becomes
// "select ... limit N" on engines other than SQL Server. Nothing else changes.
std::string adaptStatement(SQLHDBC database, const char* statement);

// A forward-only result set whose columns are bound, in order, to fields of
// the derived class. REQUIRES: the select list delivers exactly the bound
// columns in this order.
class Recordset {
 public:
  explicit Recordset(SQLHDBC database) : database_(database) {}
  virtual ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Runs the statement and reads the first row. Returns false, without
  // throwing, when no statement can be made on the connection (no or a dead
  // connection handle); throws DbError when the driver rejects the statement.
  bool open(const char* statement);
  // True when there is no current row (at once for an empty result).
  bool isEOF() const { return eof_; }
  // Reads the next row; throws DbError on a driver failure.
  void moveNext();
  void close();

 protected:
  void bindInt(int32_t* field);
  void bindText(char* field);  // REQUIRES: kTextColumnSize bytes

 private:
  struct Column {
    bool isText;
    void* field;
  };
  void fetch();

  SQLHDBC database_;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
  std::vector<Column> columns_;
  std::vector<SQLLEN> indicators_;
  bool eof_ = true;
};

// How the engine behind a connection reads a string literal, beyond the
// doubled single quote that every engine takes for one quote.
struct LiteralRules {
  // A backslash escapes the next character (PostgreSQL with
  // standard_conforming_strings off, and engines like it): it must be
  // doubled to stand for itself.
  bool backslashEscapes;
  // The client encoding has two-byte characters whose second byte can be
  // a quote or a backslash (GBK, BIG5, Shift-JIS, ...): a character is
  // passed whole and its second byte is no quote and no backslash.
  enum class Encoding { kSingleByte, kHighBitPairs, kShiftJis } encoding;
  // Zero-filled is the standard: quotes doubled, nothing else.
};

// Asks the connection how its engine reads string literals: on PostgreSQL
// the settings standard_conforming_strings and client_encoding; on other
// engines, whether the literal '\\' comes back as one character. false
// (rules left as they are) when the connection cannot tell.
bool readLiteralRules(SQLHDBC database, LiteralRules* rules, std::string* error);

// Executes a statement without a result set and returns the rows it
// changed (-1 when the driver cannot tell). Throws DbError on failure; an
// update or delete that affects no row is no failure. The statement handle
// is one per connection, made at the first execution on it and kept: a
// failed statement leaves it ready for the next.
int64_t executeDirect(SQLHDBC database, const char* statement);

// Frees the statement handle that executeDirect keeps for the connection
// (nothing when there is none). Whoever disconnects a connection calls it
// first; Connection::disconnect does.
void releaseDirectStatement(SQLHDBC database);

// Begin, commit and roll back on the connection (turning autocommit off and
// on again). Throw DbError on failure. A commit after a statement of the
// transaction lost the connection fails (with lostConnection()) without
// asking the driver: psqlODBC answers SQL_SUCCESS to a commit on a
// connection it knows is lost, although nothing was committed.
//
// On PostgreSQL the commit is a COMMIT statement on the connection's kept
// statement handle, watched from a second thread: a primary with a
// synchronous standby answers only once the standby has the transaction,
// and without a standby it would wait for ever. After kCommitNoticeMs (or
// half the limit, when that is shorter) the watch writes "waiting for the
// standby to confirm the commit ..." on stderr; after commitWaitMs() it
// cancels the wait (SQLCancel). The server then answers with a warning
// that the transaction is committed locally but perhaps not on the
// standby, and the commit fails with unconfirmed(): its outcome is not
// known, and lastCommitUnconfirmed(database) is true until the next
// beginTrans. A commit that waited past the notice and then went through
// says so on stderr too, and whether the standby confirmed it or the
// primary stopped waiting for a standby (synchronous_standby_names
// emptied, as a failover manager does when the standby is lost).
void beginTrans(SQLHDBC database);
void commitTrans(SQLHDBC database);
void rollbackTrans(SQLHDBC database);

// Begins a transaction that is going to write. On SQLite it takes the
// database's write lock at once ("begin immediate", sent while the driver
// is in autocommit mode, since the driver itself only ever begins a
// deferred transaction), waiting for another writer as long as the
// connection's busy timeout allows. A deferred transaction that reads
// first can no longer take the write lock once another writer has
// committed after its first read: SQLite then answers "database is locked"
// at once, and no busy timeout helps. On other engines it is beginTrans.
// commitTrans and rollbackTrans end it. Throws DbError (SQLite's "database
// is locked" when the wait ran out).
void beginWriteTrans(SQLHDBC database);

// Whether the last commit on the connection failed with unconfirmed().
bool lastCommitUnconfirmed(SQLHDBC database);

// A statement that commits by itself (autocommit on) waits for the standby
// as a COMMIT does, and is watched alike: on PostgreSQL, execDirectWatched
// runs SQLExecDirect under the watch for the COMMIT and for every statement
// outside a transaction, and settleStandbyWait, called once the
// statement's results are read, throws DbError::unconfirmed when the watch
// gave up (the statement is then committed on the server, unconfirmed) or
// writes the note of a wait past the notice. executeDirect
// and the executions of db/connection.h go through them.
struct StandbyWait {
  bool watched = false;
  bool noticed = false;
  bool unconfirmed = false;
  double seconds = 0;
  int limitMs = 0;
};
SQLRETURN execDirectWatched(SQLHDBC database, SQLHSTMT statement, const std::string& sql, StandbyWait* wait);
void settleStandbyWait(SQLHDBC database, const StandbyWait& wait);

// The longest a commit waits for the server's answer, in milliseconds (0:
// as long as the server takes), and the delay of the notice. The bound is
// kept in the process's environment ($QEV_COMMIT_WAIT_MS) rather than in
// this layer: the host and the module each link a copy of this layer, and
// a plug-in's commits must keep the bound its host was given.
constexpr int kDefaultCommitWaitMs = 30000;
constexpr int kCommitNoticeMs = 3000;
constexpr const char* kCommitWaitVariable = "QEV_COMMIT_WAIT_MS";
// $QEV_COMMIT_WAIT_MS when it holds a number of 0 or more, else the default.
int commitWaitMs();
// Sets $QEV_COMMIT_WAIT_MS (negative: the default) when it differs.
void setCommitWaitMs(int milliseconds);

// True while a transaction begun on the connection is open (autocommit off,
// or a write transaction of beginWriteTrans).
bool inTransaction(SQLHDBC database);

// What a Transaction begins: a plain one (beginTrans), or one that is going
// to write and takes the engine's write lock first (beginWriteTrans).
enum class TransactionKind { kPlain, kWrite };

// A transaction that rolls back when it goes out of scope uncommitted.
class Transaction {
 public:
  // Begins at once; began() is false when the connection refused (error()
  // then holds the driver's message).
  explicit Transaction(SQLHDBC database, TransactionKind kind = TransactionKind::kPlain);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool began() const { return active_; }
  // Returns false (and rolls back) when the commit fails, with the failure
  // in *failure when given; error() then holds the driver's message.
  bool commit(DbError* failure = nullptr);
  const std::string& error() const { return error_; }

 private:
  SQLHDBC database_;
  bool active_ = false;
  std::string error_;
};

// A savepoint in the transaction open on the connection: what was done
// after it is rolled back to it when it goes out of scope unreleased, and
// the transaction goes on. Made for one short stretch of statements and
// never nested under the same name.
class Savepoint {
 public:
  // Sets the savepoint at once; set() is false when the connection refused
  // (no transaction, or an engine without savepoints). REQUIRES: name is a
  // plain identifier.
  Savepoint(SQLHDBC database, const char* name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  bool set() const { return active_; }
  // Keeps what was done after the savepoint and lets the savepoint go.
  // false when the engine refused, and then everything after it is rolled
  // back as in the destructor.
  bool release();

 private:
  bool run(const char* format);

  SQLHDBC database_;
  const char* name_;
  bool active_ = false;
};

}  // namespace qev::db

#endif
