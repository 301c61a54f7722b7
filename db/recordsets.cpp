// The five result-set classes: each binds its columns in its fixed order.
#include "db/recordsets.h"

#include "lifecycle/text.h"

const RecordsetClassInfo CDB_CALC::kClass = {"CDB_CALC", "ODBC;DSN=qevstorelocal", "[dbo].[calc]"};
const RecordsetClassInfo CDB_CALC4::kClass = {"CDB_CALC4", "ODBC;DSN=qevstorelocal", "[dbo].[calc]"};
const RecordsetClassInfo CDB_ComtainerNodeAttr::kClass = {"CDB_ComtainerNodeAttr", "ODBC;DSN=qevstore",
                                                          "[dbo].[container_node]"};
const RecordsetClassInfo CDB_ContainerNode::kClass = {"CDB_ContainerNode", "ODBC;DSN=qevstore",
                                                      "[dbo].[container_node]"};
const RecordsetClassInfo CDB_ContainerNodeID::kClass = {"CDB_ContainerNodeID", "ODBC;DSN=qevstorelocal",
                                                        "[dbo].[container_node]"};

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

CDB_ContainerNodeID::CDB_ContainerNodeID(SQLHDBC database) : Recordset(database) {
  bindInt(&num_node);
  bindInt(&num_fnode);
}

void gRecordsetError(char* errText, uint32_t errSize, const char* message) { gSetError(errText, errSize, message); }
