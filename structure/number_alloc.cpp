// Node number allocation and the insert of one child row.
#include "structure/number_alloc.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "core/execute.h"
#include "core/failure.h"
#include "core/host_calls.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/recordsets.h"
#include "structure/sql_quote.h"
#include "structure/statements.h"

namespace {

// The candidate from the rows above the host's range: max(num_node) + 1, or
// 1025 when there is none. -1 with the reason in errText.
int32_t candidateFromNodes(const ModuleContext& ctx, char* errText, uint32_t errSize) {
  char sql[128];
  std::snprintf(sql, sizeof sql, kSqlMaxNodeAbove, kFirstHostNumberLimit);
  auto rs = gOpenRecordset<CDB_CALC>(ctx.database, sql, errText, errSize);
  if (!rs) return -1;
  int32_t candidate = kFirstHostNumberLimit + 1;
  if (!rs->isEOF() && rs->id1 != qev::db::kNullInt && rs->id1 < INT32_MAX) candidate = rs->id1 + 1;
  rs->close();
  return candidate;
}

}  // namespace

int32_t gGetMaxIDFromContainer_nodemax(const ModuleContext& ctx) {
  char err[128] = {0};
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
  char err[128] = {0};
  if (gExecuteInMode(ctx, sql, sqlMode, err, sizeof err) == 0) return 0;
  return gReportFailure(ctx, "gSetMaxIDToContainer_nodemax", err, sql, nullptr, 0);
}

void gFormatChildInsert(char* sql, size_t size, int32_t n, int32_t nodeType, int32_t parentID, int32_t position,
                        const int32_t ancestors[4], const char* positionText, int64_t now) {
  char text[32];
  gCopyText(text, sizeof text, positionText);
  if (text[0] == '\0') gCopyText(text, sizeof text, " ");
  char quoted[2 * sizeof text];
  gQuoteSQLText(quoted, sizeof quoted, text);
  char date[128];
  gGetDateTimeText(now, date);
  std::snprintf(sql, size, kSqlInsertChild, n, parentID, position, nodeType, date, date, date, date, date,
                ancestors[0], ancestors[1], ancestors[2], ancestors[3], quoted);
}

int32_t gCreateNewNodeID(const ModuleContext& ctx, int32_t* lastID, int32_t nodeType, int32_t parentID,
                         int32_t position, const int32_t ancestors[4], const char* positionText, int32_t sqlMode,
                         char* errText, uint32_t errSize) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));

  // Five dates of 127 characters, a position text of 62 and the fixed text.
  char sql[2048];
  char err[128] = {0};
  for (int attempt = 1;; ++attempt) {
    const int32_t n = *lastID;
    int32_t candidate = -1;
    if (n >= kFirstHostNumberLimit && n < INT32_MAX) {
      candidate = n + 1;
    } else if (attempt == 1) {
      candidate = gGetMaxIDFromContainer_nodemax(ctx);
    }
    if (candidate < 0) {
      candidate = candidateFromNodes(ctx, errText, errSize);
      if (candidate < 0) return gReportFailure(ctx, "gCreateNewNodeID", errText, nullptr, errText, errSize);
    }
    *lastID = candidate;

    gFormatChildInsert(sql, sizeof sql, candidate, nodeType, parentID, position, ancestors, positionText, now);
    if (gExecuteInMode(ctx, sql, sqlMode, err, sizeof err) == 0) {
      gSetMaxIDToContainer_nodemax(ctx, candidate, sqlMode);
      return candidate;
    }
    gReportFailure(ctx, "gCreateNewNodeID", err, sql, nullptr, 0);
    if (attempt >= kMaxNumberAttempts) break;
    *lastID = 0;
  }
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
  char err[128] = {0};
  if (gReadAncestors(ctx, nodeID, ancestors, err, sizeof err) < 0)
    return gReportFailure(ctx, "gGetAncestorsByNode", err, nullptr, errText, errSize);
  return 0;
}
