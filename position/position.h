// Position strings: the label of a position within its parent.
#ifndef QEV_POSITION_POSITION_H
#define QEV_POSITION_POSITION_H

#include <cstdint>

#include "nodetype/node_record.h"

// The parent's number (num_fnode); 0 without a row; -1 with a message.
int32_t gGetfNodeByNode(int32_t node, char* errText, uint32_t errSize);
// The node's num_posinfnode; 0 without a row; -1 on failure (logged).
int32_t gGetPosInfNode(int32_t node);
// The child's position string within the parent; "" when it cannot be found.
// The returned text is overwritten by the next call.
const char* gGetPosStrByfNodecNode(int32_t parent, int32_t child);
// The label of element k (0-based) / position p (1-based) of a node type;
// the number in decimal where the type names no such element. The returned
// text is overwritten by the next call of the same function.
const char* gGetPosStrByIndex(int32_t k, const NodeRecord* record);
const char* gGetPosStrByPos(int32_t p, const NodeRecord* record);

#endif
