// Structure deletion: the work of qev_delete and the operations it runs per container.
#ifndef QEV_STRUCTURE_DELETE_H
#define QEV_STRUCTURE_DELETE_H

#include <sql.h>

#include <cstdint>

#include "core/context.h"
#include "nodetype/node_table.h"

// A container's children are read up to this count; one with more is refused.
constexpr int kMaxDeletedChildren = 1024;

// Removes the children of container N (their rows and their zone and user
// sites) and resets N's layout columns, all in one transaction that first
// locks the rows of N and its children and then reads and checks them. 0 when done;
// -1 when refused (a child in use, or too many children) or failed, with the
// reason in errText and logged under "gDeleteChildNode"; then nothing of N
// has changed.
int32_t gDeleteChildNode(const ModuleContext& ctx, NodeTable& nodes, int32_t container, char* errText,
                         uint32_t errSize);

// The first child of N in use: the first child row returned carrying
// num_out 2, else a child with children of its own, else a child holding a
// sample of state 1 or 2. 0 when none; -1 with the reason in errText when a
// query fails.
int32_t gFindBlockingChild(SQLHDBC database, int32_t container, char* errText, uint32_t errSize);

// The work of qev_delete (see qev/qev_lnt.h): removes one level from every
// container of the node-list file, in the order of the file, up to the first
// refusal or failure. The node table is emptied first. 0, or -1 with a message.
int32_t gDeleteStructure(const ModuleContext& ctx, NodeTable& nodes, const char* pNodefile, char* errText,
                         uint32_t errSize);

#endif
