// The module's small database layer over ODBC (unixODBC): a recordset with
// columns bound by position, direct execution, transactions, and the
// driver's own message in every failure.
//
// Every ODBC call goes through one check that turns a failure into a
// DbError carrying the driver's diagnostics (SQLGetDiagRec). DbError never
// leaves the module: the code that calls into this layer catches it next to
// the call and turns it into a message and -1.
//
// Not thread-safe; one connection used by one thread at a time.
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

class DbError : public std::exception {
 public:
  explicit DbError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The driver's diagnostic records of a handle as one line.
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The one check of every ODBC call: throws DbError with the diagnostics of
// the handle (or "<what> failed" without any) unless rc is SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what);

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

// Executes a statement without a result set. Throws DbError on failure; an
// update or delete that affects no row is no failure.
void executeDirect(SQLHDBC database, const char* statement);

// Begin, commit and roll back on the connection (turning autocommit off and
// on again). Throw DbError on failure.
void beginTrans(SQLHDBC database);
void commitTrans(SQLHDBC database);
void rollbackTrans(SQLHDBC database);

// True while a transaction begun on the connection is open (autocommit off).
bool inTransaction(SQLHDBC database);

// A transaction that rolls back when it goes out of scope uncommitted.
class Transaction {
 public:
  // Begins at once; began() is false when the connection refused.
  explicit Transaction(SQLHDBC database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool began() const { return active_; }
  // Returns false (and rolls back) when the commit fails.
  bool commit();

 private:
  SQLHDBC database_;
  bool active_ = false;
};

}  // namespace qev::db

#endif
