// Structure creation: qev_create and the three row checks it asks.
#ifndef QEV_STRUCTURE_CREATE_H
#define QEV_STRUCTURE_CREATE_H

#include <cstdint>

// Each returns 1 when its query has a row, 0 when it has none, and -1 with
// the reason in errText ("No memory!", "Open recordset error" or the
// driver's message). Nothing is logged.
int32_t gNodeExists(int32_t node, char* errText, uint32_t errSize);    // the node has a row
int32_t gIsRootNode(int32_t node, char* errText, uint32_t errSize);    // ... and is top-level
int32_t gHasChildNode(int32_t node, char* errText, uint32_t errSize);  // some row has it as parent

#endif
