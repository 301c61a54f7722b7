// The five result-set classes of the module: fixed rows of bound columns,
// filled from a select statement that the caller formats. Columns are bound
// by position, so the select list must deliver exactly these columns, in this
// order and of these kinds; names and aliases do not matter.
//
// An integer column read as NULL holds qev::db::kNullInt; a text column read
// as NULL is empty.
#ifndef QEV_DB_RECORDSETS_H
#define QEV_DB_RECORDSETS_H

#include <cstdint>
#include <memory>
#include <new>

#include "db/odbc.h"

// The class names registered for each result set and the defaults that a
// recordset made without a connection or statement would use. The module
// always passes both; the defaults belong to the class definitions only.
struct RecordsetClassInfo {
  const char* className;
  const char* defaultConnect;
  const char* defaultSQL;
};

class CDB_CALC : public qev::db::Recordset {
 public:
  explicit CDB_CALC(SQLHDBC database);
  static const RecordsetClassInfo kClass;
  int32_t id1 = 0;
  int32_t num_id = 0;
};

class CDB_CALC4 : public qev::db::Recordset {
 public:
  explicit CDB_CALC4(SQLHDBC database);
  static const RecordsetClassInfo kClass;
  int32_t id1 = 0, id2 = 0, id3 = 0, id4 = 0;
};

// Spelled "Comtainer": the module's own name for this class.
class CDB_ComtainerNodeAttr : public qev::db::Recordset {
 public:
  explicit CDB_ComtainerNodeAttr(SQLHDBC database);
  static const RecordsetClassInfo kClass;
  int32_t num_node = 0;
  char chr_nodetypename[qev::db::kTextColumnSize] = {0};
  int32_t num_rows = 0, num_cols = 0, num_rowstart = 0, num_colstart = 0, num_count = 0, num_pos = 0,
          num_posstart = 0, num_displaytype = 0, num_nexttype = 0;
  char chr_otherattr[qev::db::kTextColumnSize] = {0};
};

class CDB_ContainerNode : public qev::db::Recordset {
 public:
  explicit CDB_ContainerNode(SQLHDBC database);
  static const RecordsetClassInfo kClass;
  int32_t num_node = 0;
  char chr_name[qev::db::kTextColumnSize] = {0};
  int32_t num_fnode = 0;  // the third column: callers select num_posinfnode here
};

class CDB_ContainerNodeID : public qev::db::Recordset {
 public:
  explicit CDB_ContainerNodeID(SQLHDBC database);
  static const RecordsetClassInfo kClass;
  int32_t num_node = 0;
  int32_t num_fnode = 0;
};

// The reading steps every caller follows: create the recordset on the
// module's connection and open it on the statement. Returns the open
// recordset, or nullptr with the reason in errText: "No memory!" when the
// object cannot be made, openFailText when the open reports failure, the
// driver's message when it throws.
template <class R>
std::unique_ptr<R> gOpenRecordset(SQLHDBC database, const char* statement, char* errText, uint32_t errSize,
                                  const char* openFailText = "Open recordset error");

void gRecordsetError(char* errText, uint32_t errSize, const char* message);

template <class R>
std::unique_ptr<R> gOpenRecordset(SQLHDBC database, const char* statement, char* errText, uint32_t errSize,
                                  const char* openFailText) {
  std::unique_ptr<R> rs(new (std::nothrow) R(database));
  if (!rs) {
    gRecordsetError(errText, errSize, "No memory!");
    return nullptr;
  }
  try {
    if (!rs->open(statement)) {
      gRecordsetError(errText, errSize, openFailText);
      return nullptr;
    }
  } catch (const qev::db::DbError& e) {
    gRecordsetError(errText, errSize, e.what());
    return nullptr;
  } catch (const std::bad_alloc&) {
    gRecordsetError(errText, errSize, "No memory!");
    return nullptr;
  }
  return rs;
}

#endif
