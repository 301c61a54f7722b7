// Node number allocation and the insert of one child row.
#include "structure/number_alloc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>

#include "core/execute.h"
#include "core/failure.h"
#include "core/host_calls.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/odbc.h"
#include "db/recordsets.h"
#include "db/sql_quote.h"
#include "structure/statements.h"

namespace {

// The candidate from the rows above the host's range: max(num_node) + 1, or
// 1025 when there is none. -1 with the reason in errText, also when the
// largest number is 2^31 - 1: starting again at 1025 would hand out numbers
// below those in use, and container_nodemax would fall below them.
int32_t candidateFromNodes(const ModuleContext& ctx, char* errText, uint32_t errSize) {
  char sql[128];
  std::snprintf(sql, sizeof sql, kSqlMaxNodeAbove, kFirstHostNumberLimit);
  auto rs = gOpenRecordset<CDB_CALC>(ctx.database, sql, errText, errSize);
  if (!rs) return -1;
  int32_t candidate = kFirstHostNumberLimit + 1;
  const bool exhausted = !rs->isEOF() && rs->id1 == INT32_MAX;
  if (!rs->isEOF() && rs->id1 != qev::db::kNullInt && rs->id1 < INT32_MAX) candidate = rs->id1 + 1;
  rs->close();
  if (exhausted) {
    char message[96];
    std::snprintf(message, sizeof message, "No node number is left: node %d is taken", INT32_MAX);
    gSetError(errText, errSize, message);
    return -1;
  }
  return candidate;
}


// Under the lock: whether the parent still has its row, and the largest
// number above n (0 when there is none). -1 with the reason in errText, or
// with "Container N does not exist".
int32_t parentAndLargestAbove(const ModuleContext& ctx, int32_t parentID, int32_t n, char* errText,
                              uint32_t errSize) {
  char sql[256];
  std::snprintf(sql, sizeof sql, kSqlParentAndLargest, parentID);
  auto rs = gOpenRecordset<CDB_CALC>(ctx.database, sql, errText, errSize);
  if (!rs) return -1;
  const bool exists = !rs->isEOF() && rs->id1 > 0;
  const int32_t largest = rs->isEOF() || rs->num_id == qev::db::kNullInt || rs->num_id <= n ? 0 : rs->num_id;
  rs->close();
  if (exists) return largest;
  char message[96];
  std::snprintf(message, sizeof message, "Container %d does not exist", parentID);
  gSetError(errText, errSize, message);
  return -1;
}

// Takes the lock of the numbers if no one has handed out a number since n,
// the last this writer took: true when it did. Then n + 1 is the next
// number, and the parent is still there, since a removal of the structure
// above it would have met the child made with n and refused (a position
// with children is in use). false when the lock was not taken (numbers
// taken meanwhile, no usable row, or a failure): the caller then takes it
// and reads what it needs.
bool lockIfStillLast(const ModuleContext& ctx, int32_t n) {
  char sql[128];
  std::snprintf(sql, sizeof sql, kSqlLockNodeMaxAt, n);
  try {
    return qev::db::executeDirect(ctx.database, sql) >= 1;
  } catch (const qev::db::DbError&) {
    return false;
  }
}

}  // namespace

// The table is only a hint (a failed read or update falls back to the rows
// themselves), so a failure here only means that the numbers are guarded by
// the unique key and the retries alone.
void gLockNodeMax(const ModuleContext& ctx) {
  char err[128] = {0};
  gExecuteDirect(ctx.database, kSqlLockNodeMax, err, sizeof err);
}

int32_t gGetMaxIDFromContainer_nodemax(const ModuleContext& ctx) {
  char err[kDriverMessageSize] = {0};
  auto rs = gOpenRecordset<CDB_CALC>(ctx.database, kSqlReadNodeMax, err, sizeof err);
  if (!rs) {
    return gReportFailure(ctx, "gGetMaxIDFromContainer_nodemax", err, nullptr, nullptr, 0);
  }
  if (!rs->isEOF()) {
    const int32_t max = rs->id1;
    rs->close();
    // A NULL num_max (or one at the end of the range) gives no usable number;
    // the allocator then falls back to max(num_node).
    if (max == qev::db::kNullInt || max == INT32_MAX) return -1;
    return max + 1;
  }
  rs->close();
  char sql[128];
  std::snprintf(sql, sizeof sql, kSqlSeedNodeMax, kFirstHostNumberLimit + 1);
  if (gExecuteSQL(ctx, sql, err, sizeof err) < 0)
    return gReportFailure(ctx, "gGetMaxIDFromContainer_nodemax", err, sql, nullptr, 0);
  return kFirstHostNumberLimit + 1;
}

int32_t gPeekMaxIDFromContainer_nodemax(const ModuleContext& ctx) {
  char err[128] = {0};
  auto rs = gOpenRecordset<CDB_CALC>(ctx.database, kSqlReadNodeMax, err, sizeof err);
  if (!rs || rs->isEOF()) return -1;
  const int32_t max = rs->id1;
  rs->close();
  if (max == qev::db::kNullInt || max == INT32_MAX) return -1;
  return max + 1;
}

void gFormatSetMaxID(char* sql, size_t size, int32_t n) { std::snprintf(sql, size, kSqlSetNodeMax, n); }

int32_t gSetMaxIDToContainer_nodemax(const ModuleContext& ctx, int32_t num_max, int32_t sqlMode) {
  char sql[128];
  gFormatSetMaxID(sql, sizeof sql, num_max);
  char err[kDriverMessageSize] = {0};
  if (gExecuteInMode(ctx, sql, sqlMode, err, sizeof err) == 0) return 0;
  return gReportFailure(ctx, "gSetMaxIDToContainer_nodemax", err, sql, nullptr, 0);
}

bool gQuoteChildPositionText(const ModuleContext& ctx, const char* positionText,
                             char quoted[kQuotedPositionTextSize]) {
  char text[32];
  gCopyText(text, sizeof text, positionText);
  if (text[0] == '\0') gCopyText(text, sizeof text, " ");
  return gQuoteSQLText(quoted, kQuotedPositionTextSize, text, ctx.literalRules);
}

const char* gFormatChildInsert(const ModuleContext& ctx, char* sql, size_t size, int32_t n, int32_t nodeType,
                               int32_t parentID, int32_t position, const int32_t ancestors[4], const char* positionText,
                               int64_t now) {
  char quoted[kQuotedPositionTextSize];
  if (!gQuoteChildPositionText(ctx, positionText, quoted)) return "The position text does not fit a statement";
  char date[128];
  if (!gGetDateTimeText(now, date)) return kDateTimeTooLongMessage;
  std::snprintf(sql, size, kSqlInsertChild, n, parentID, position, nodeType, date, date, date, date, date,
                ancestors[0], ancestors[1], ancestors[2], ancestors[3], quoted);
  return nullptr;
}

int32_t gCreateNewNodeID(const ModuleContext& ctx, int32_t* lastID, int32_t nodeType, int32_t parentID,
                         int32_t position, const int32_t ancestors[4], const char* positionText, int32_t sqlMode,
                         char* errText, uint32_t errSize) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Inside the caller's transaction (mode 0: one per container, begun with a
  // write on the container's row) the allocation joins it. Otherwise the
  // child is a transaction of its own, so that its number is chosen and
  // taken under the same lock as every other writer's.
  // After this container's first child, the lock alone usually tells that
  // nothing changed since: one statement instead of the lock and a read.
  std::optional<qev::db::Transaction> own;
  int32_t takenAbove = 0;
  const bool callersTransaction = qev::db::inTransaction(ctx.database);
  if (!callersTransaction) {
    own.emplace(ctx.database);
    const bool followsOwnChild = *lastID > kFirstHostNumberLimit && *lastID < INT32_MAX;
    if (own->began() && !(followsOwnChild && lockIfStillLast(ctx, *lastID))) {
      gLockNodeMax(ctx);
      takenAbove = parentAndLargestAbove(ctx, parentID, std::max(*lastID, kFirstHostNumberLimit), errText, errSize);
      if (takenAbove < 0) return gReportFailure(ctx, "gCreateNewNodeID", errText, nullptr, errText, errSize);
    }
  }
  const bool ownTransaction = own && own->began();

  // Five dates of 127 characters, a position text of 62 and the fixed text.
  char sql[2048];
  char err[kDriverMessageSize] = {0};
  for (int attempt = 1;; ++attempt) {
    const int32_t n = *lastID;
    int32_t candidate = -1;
    if (n >= kFirstHostNumberLimit && n < INT32_MAX) {
      candidate = n + 1;
      // Between two children of a container another writer may have taken
      // the numbers after this one's counter: the next is then above them.
      if (ownTransaction && attempt == 1 && takenAbove > 0 && takenAbove < INT32_MAX) candidate = takenAbove + 1;
    } else if (attempt == 1) {
      // The caller's transaction holds container_nodemax's row from here to
      // its commit: on PostgreSQL, where the container's row lock does not
      // keep other containers' writers out, the numbers are taken one
      // container at a time.
      if (!ownTransaction) gLockNodeMax(ctx);
      candidate = gGetMaxIDFromContainer_nodemax(ctx);
    }
    if (candidate < 0) {
      candidate = candidateFromNodes(ctx, errText, errSize);
      if (candidate < 0) return gReportFailure(ctx, "gCreateNewNodeID", errText, nullptr, errText, errSize);
    }
    *lastID = candidate;

    if (const char* failure = gFormatChildInsert(ctx, sql, sizeof sql, candidate, nodeType, parentID, position,
                                                 ancestors, positionText, now))
      return gReportFailure(ctx, "gCreateNewNodeID", failure, nullptr, errText, errSize);
    if (gExecuteInMode(ctx, sql, sqlMode, err, sizeof err) == 0) {
      // Inside the caller's transaction no one else sees container_nodemax
      // before the commit, and the caller stores the container's last
      // number once before it commits: on PostgreSQL every update leaves a
      // row version behind that the writers waiting for the lock keep from
      // being cleaned up, and a hundred of them per container made every
      // later update of the row slower.
      if (!callersTransaction) gSetMaxIDToContainer_nodemax(ctx, candidate, sqlMode);
      if (ownTransaction && !own->commit()) {
        char message[96];
        std::snprintf(message, sizeof message, "Commit of position %d of container %d failed", position, parentID);
        *lastID = 0;
        return gReportFailure(ctx, "gCreateNewNodeID", message, nullptr, errText, errSize);
      }
      return candidate;
    }
    gReportFailure(ctx, "gCreateNewNodeID", err, sql, nullptr, 0);
    if (attempt >= kMaxNumberAttempts) break;
    *lastID = 0;
  }
  // The driver's message of the last attempt; a failure without one still
  // says what failed.
  if (err[0] == '\0') std::snprintf(err, sizeof err, "No number for position %d of container %d after %d attempts",
                                    position, parentID, kMaxNumberAttempts);
  gSetError(errText, errSize, err);
  return -1;
}

int32_t gReadAncestors(const ModuleContext& ctx, int32_t nodeID, int32_t ancestors[4], char* errText,
                       uint32_t errSize) {
  char sql[160];
  std::snprintf(sql, sizeof sql, kSqlReadAncestors, nodeID);
  auto rs = gOpenRecordset<CDB_CALC4>(ctx.database, sql, errText, errSize);
  if (!rs) return -1;
  if (!rs->isEOF()) {
    const int32_t read[4] = {rs->id1, rs->id2, rs->id3, rs->id4};
    for (int k = 0; k < 4; ++k) ancestors[k] = read[k] == qev::db::kNullInt ? 0 : read[k];
  }
  rs->close();
  return 0;
}

int32_t gGetAncestorsByNode(const ModuleContext& ctx, int32_t nodeID, int32_t ancestors[4], char* errText,
                            uint32_t errSize) {
  char err[kDriverMessageSize] = {0};
  if (gReadAncestors(ctx, nodeID, ancestors, err, sizeof err) < 0)
    return gReportFailure(ctx, "gGetAncestorsByNode", err, nullptr, errText, errSize);
  return 0;
}
