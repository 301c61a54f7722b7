// Position strings: the label of a position within its parent.
#ifndef QEV_POSITION_POSITION_H
#define QEV_POSITION_POSITION_H

#include <sql.h>

#include <cstdint>

#include "core/context.h"
#include "nodetype/node_record.h"
#include "nodetype/node_table.h"

// The parent's number (num_fnode); 0 without a row; -1 with a message.
int32_t gGetfNodeByNode(SQLHDBC database, int32_t node, char* errText, uint32_t errSize);
// The node's num_posinfnode; 0 without a row; -1 on failure (logged).
int32_t gGetPosInfNode(const ModuleContext& ctx, int32_t node);
// The child's position string within the parent, from the parent's record
// (loaded through the table); "" when it cannot be found. The returned text
// is overwritten by the next call.
const char* gGetPosStrByfNodecNode(const ModuleContext& ctx, NodeTable& nodes, int32_t parent, int32_t child);
// The label of element k (0-based) / position p (1-based) of a node type;
// the number in decimal where the type names no such element. The returned
// text is overwritten by the next call of the same function.
const char* gGetPosStrByIndex(int32_t k, const NodeRecord* record);
const char* gGetPosStrByPos(int32_t p, const NodeRecord* record);

// The work of qev_getnostrbypos: the position string of a node within its
// parent into posText (cleared first, cut to posTextSize - 1 bytes). pPos
// is only logged: the position comes from the node's own row. 0, or the
// failure of the parent's read with its message (posText then untouched).
int32_t gGetNoStrByPos(const ModuleContext& ctx, NodeTable& nodes, int32_t node, int32_t pPos, char* posText,
                       uint32_t posTextSize, char* errText, uint32_t errSize);

#endif
