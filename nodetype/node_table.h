// Node loading and the NodeTable cache of 2048 records.
#ifndef QEV_NODETYPE_NODE_TABLE_H
#define QEV_NODETYPE_NODE_TABLE_H

#include <cstdint>

#include "nodetype/node_record.h"

// The slot holding nodeId (the first one, scanning from slot 0), or nullptr.
const NodeRecord* gFindNodeRecord(int32_t nodeId);
// Copies the record into the next slot of the ring. Returns 0.
int32_t gStoreNodeRecord(const NodeRecord* record);
// Loads a node's record, from the table or else from its row and attribute
// file (then stored). 0 with *record filled, or -1 with a message.
int32_t gLoadNodeRecord(NodeRecord* record, int32_t nodeId, char* errText, uint32_t errSize);
// Zero-fills the whole table; nodeTableNext keeps its value.
void gClearNodeTable();

#endif
