// The five result-set classes of the module: fixed rows of bound columns,
// filled from a select statement that the caller formats. Columns are bound
// by position, so the select list must deliver exactly these columns, in this
// order and of these kinds; names and aliases do not matter.
//
// An integer column read as NULL holds qev::db::kNullInt; a text column read
// as NULL is empty.
#ifndef QEV_DB_RECORDSETS_H
#define QEV_DB_RECORDSETS_H

#include <sql.h>

#include <cstdint>

#include "db/odbc.h"

class CDB_CALC : public qev::db::Recordset {
 public:
  explicit CDB_CALC(SQLHDBC database);
  int32_t id1 = 0;
  int32_t num_id = 0;
};

class CDB_CALC4 : public qev::db::Recordset {
 public:
  explicit CDB_CALC4(SQLHDBC database);
  int32_t id1 = 0, id2 = 0, id3 = 0, id4 = 0;
};

// Spelled "Comtainer": the module's own name for this class.
class CDB_ComtainerNodeAttr : public qev::db::Recordset {
 public:
  explicit CDB_ComtainerNodeAttr(SQLHDBC database);
  int32_t num_node = 0;
  char chr_nodetypename[qev::db::kTextColumnSize] = {0};
  int32_t num_rows = 0, num_cols = 0, num_rowstart = 0, num_colstart = 0, num_count = 0, num_pos = 0,
          num_posstart = 0, num_displaytype = 0, num_nexttype = 0;
  char chr_otherattr[qev::db::kTextColumnSize] = {0};
};

class CDB_ContainerNode : public qev::db::Recordset {
 public:
  explicit CDB_ContainerNode(SQLHDBC database);
  int32_t num_node = 0;
  char chr_name[qev::db::kTextColumnSize] = {0};
  int32_t num_fnode = 0;  // the third column: callers select num_posinfnode here
};

// The children of a node with the columns of their own layout that the node
// loader reads: CDB_ContainerNode's three, then chr_nodetypename, num_rows,
// num_cols and chr_otherattr.
class CDB_ContainerNodeLayout : public CDB_ContainerNode {
 public:
  explicit CDB_ContainerNodeLayout(SQLHDBC database);
  char chr_nodetypename[qev::db::kTextColumnSize] = {0};
  int32_t num_rows = 0, num_cols = 0;
  char chr_otherattr[qev::db::kTextColumnSize] = {0};
};

class CDB_ContainerNodeID : public qev::db::Recordset {
 public:
  explicit CDB_ContainerNodeID(SQLHDBC database);
  int32_t num_node = 0;
  int32_t num_fnode = 0;
};

#endif
