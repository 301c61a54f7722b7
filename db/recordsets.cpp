// The five result-set classes: each binds its columns in its fixed order.
#include "db/recordsets.h"

// The constructors only record field addresses; Recordset::open later binds them to result columns
// 1, 2, 3 and so on, and each fetch overwrites them. It checks the column count but not names, so
// reordering bind calls means reordering the select lists too.
CDB_CALC::CDB_CALC(SQLHDBC database) : Recordset(database) {
  bindInt(&id1);
  bindInt(&num_id);
}

CDB_CALC4::CDB_CALC4(SQLHDBC database) : Recordset(database) {
  bindInt(&id1);
  bindInt(&id2);
  bindInt(&id3);
  bindInt(&id4);
}

CDB_ComtainerNodeAttr::CDB_ComtainerNodeAttr(SQLHDBC database) : Recordset(database) {
  bindInt(&num_node);
  bindText(chr_nodetypename);
  bindInt(&num_rows);
  bindInt(&num_cols);
  bindInt(&num_rowstart);
  bindInt(&num_colstart);
  bindInt(&num_count);
  bindInt(&num_pos);
  bindInt(&num_posstart);
  bindInt(&num_displaytype);
  bindInt(&num_nexttype);
  bindText(chr_otherattr);
}

CDB_ContainerNode::CDB_ContainerNode(SQLHDBC database) : Recordset(database) {
  bindInt(&num_node);
  bindText(chr_name);
  bindInt(&num_fnode);
}

// The base constructor runs first and takes columns 1 to 3, so chr_nodetypename is column 4 and
// chr_otherattr column 7.
CDB_ContainerNodeLayout::CDB_ContainerNodeLayout(SQLHDBC database) : CDB_ContainerNode(database) {
  bindText(chr_nodetypename);
  bindInt(&num_rows);
  bindInt(&num_cols);
  bindText(chr_otherattr);
}

CDB_ContainerNodeID::CDB_ContainerNodeID(SQLHDBC database) : Recordset(database) {
  bindInt(&num_node);
  bindInt(&num_fnode);
}
