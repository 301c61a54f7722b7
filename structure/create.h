// Structure creation: the work of qev_create and the three row checks it asks.
#ifndef QEV_STRUCTURE_CREATE_H
#define QEV_STRUCTURE_CREATE_H

#include <sql.h>

#include <cstdint>

#include "core/context.h"
#include "nodetype/node_table.h"

// Each returns 1 when its query has a row, 0 when it has none, and -1 with
// the reason in errText ("No memory!", "Open recordset error" or the
// driver's message). Nothing is logged.
int32_t gNodeExists(SQLHDBC database, int32_t node, char* errText, uint32_t errSize);    // the node has a row
int32_t gIsRootNode(SQLHDBC database, int32_t node, char* errText, uint32_t errSize);    // ... and is top-level
int32_t gHasChildNode(SQLHDBC database, int32_t node, char* errText, uint32_t errSize);  // some row has it as parent

// The work of qev_create (see qev/qev_lnt.h): lays out every container of
// the node-list file with temporary node type pAttrIndex on the context's
// connection. The node table is emptied first. 0, or -1 with a message.
int32_t gCreateStructure(const ModuleContext& ctx, NodeTable& nodes, const char* pNodefile, int32_t pAttrIndex,
                         int32_t pLevel, int32_t pNoCheck, int32_t pSqlMode, char* errText, uint32_t errSize);

#endif
