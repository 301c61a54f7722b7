// Node numbers for the positions that structure creation inserts, and the
// ancestor columns of a node.
//
// The highest number handed out is kept in the one-row table
// container_nodemax. While one container's children are created, the caller
// keeps the last number in a counter (lastID, 0 before the first child) so
// that each further child takes the next number without a query. When an
// insert fails (a writer that does not lock took the number), the allocator
// recomputes the candidate from max(num_node) above 1024, up to ten attempts.
//
// Numbers are chosen and taken under a lock, so that writers that lock never
// collide. Inside a transaction the caller has begun (mode 0 of qev_create:
// one per container, whose first statement wrote the container's row) the
// allocation joins it, and the first child's read of container_nodemax takes
// that row's lock up to the caller's commit. Without one, each child is a
// transaction of its own: the lock of container_nodemax first (on SQLite
// the database's write lock), then a look that the parent still exists, and
// a candidate above any number another writer has taken since this
// container's previous child. A removal of structure takes the same lock.
//
// sqlMode 1 runs the writes through gExecuteSQL (traced); any other value runs
// them directly on the context's connection. The writes made only for their
// locks are never traced.
#ifndef QEV_STRUCTURE_NUMBER_ALLOC_H
#define QEV_STRUCTURE_NUMBER_ALLOC_H

#include <cstddef>
#include <cstdint>

#include "core/context.h"

// Numbers up to this value belong to containers numbered by the host.
constexpr int32_t kFirstHostNumberLimit = 1024;
constexpr int kMaxNumberAttempts = 10;

// The next number according to container_nodemax (its largest num_max + 1).
// With no row, seeds the table with (1, 1025) and returns 1025. -1 on
// failure, logged under "gGetMaxIDFromContainer_nodemax".
int32_t gGetMaxIDFromContainer_nodemax(const ModuleContext& ctx);

// Sets container_nodemax.num_max (every row) to num_max. 0, or -1 logged
// under "gSetMaxIDToContainer_nodemax".
int32_t gSetMaxIDToContainer_nodemax(const ModuleContext& ctx, int32_t num_max, int32_t sqlMode);

// Inserts one child row of parentID at position (1-based) with the given
// ancestor set (num_fnode0..3) and position text (cut to 31 characters, one
// space when empty) and returns its new number, which is also left in
// *lastID and stored in container_nodemax; inside a transaction the caller
// has begun, container_nodemax is not written (the caller stores its last
// number with gSetMaxIDToContainer_nodemax before it commits). -1 when no
// number led to an insert: after the tenth failed insert the last driver
// message is in errText (or, without one, a text saying so); a failed
// fallback query, a parent that is gone and a failed commit of the child's
// own transaction put their message in errText at once. All are logged
// under "gCreateNewNodeID".
int32_t gCreateNewNodeID(const ModuleContext& ctx, int32_t* lastID, int32_t nodeType, int32_t parentID,
                         int32_t position, const int32_t ancestors[4], const char* positionText, int32_t sqlMode,
                         char* errText, uint32_t errSize);

// Takes the lock of container_nodemax's row for the rest of the
// transaction (on SQLite the database's write lock). Every writer of
// structure takes it: the allocators before they choose a number, a removal
// before it looks at what it removes.
void gLockNodeMax(const ModuleContext& ctx);

// The next number according to container_nodemax, read without seeding the
// table or logging: -1 when it has no usable row or cannot be read.
int32_t gPeekMaxIDFromContainer_nodemax(const ModuleContext& ctx);

// The statements gCreateNewNodeID sends for a child that takes number n:
// its insert (dated now; the position text as gCreateNewNodeID puts it) and
// the update of container_nodemax that follows it. gFormatChildInsert gives
// nullptr, or the reason the statement cannot be made (nothing is written).
const char* gFormatChildInsert(const ModuleContext& ctx, char* sql, size_t size, int32_t n, int32_t nodeType,
                               int32_t parentID, int32_t position, const int32_t ancestors[4], const char* positionText,
                               int64_t now);
// The position text of a child as its insert stores it: cut to 31
// characters, one space when empty, quoted for the connection's engine
// (each character doubled at most). false when the quoted text does not fit.
constexpr size_t kQuotedPositionTextSize = 64;
bool gQuoteChildPositionText(const ModuleContext& ctx, const char* positionText,
                             char quoted[kQuotedPositionTextSize]);
void gFormatSetMaxID(char* sql, size_t size, int32_t n);

// gGetAncestorsByNode without the log: 0, or -1 with the driver's message.
int32_t gReadAncestors(const ModuleContext& ctx, int32_t nodeID, int32_t ancestors[4], char* errText,
                       uint32_t errSize);

// Fills ancestors[0..3] from the node's num_fnode0..num_fnode3 (a NULL column
// gives 0). A node without a row leaves the set as passed. 0, or -1 logged
// under "gGetAncestorsByNode", with the driver's message in errText when one
// is given.
int32_t gGetAncestorsByNode(const ModuleContext& ctx, int32_t nodeID, int32_t ancestors[4],
                            char* errText = nullptr, uint32_t errSize = 0);

#endif
