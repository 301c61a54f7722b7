// qev_delete: takes back one level of structure from every container of a
// node-list file, refusing a container while one of its positions is in use.
#include "structure/delete.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "core/execute.h"
#include "core/failure.h"
#include "core/host_calls.h"
#include "core/messages.h"
#include "core/node_list.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/odbc.h"
#include "db/recordsets.h"
#include "position/position.h"
#include "structure/progress.h"
#include "structure/number_alloc.h"
#include "structure/statements.h"

namespace {

// The children of a container in position order, up to kMaxDeletedChildren
// + 1 (one more than may be removed, to see that there are too many).
int32_t readChildren(SQLHDBC database, int32_t container, std::vector<int32_t>* children, char* errText,
                     uint32_t errSize) {
  char sql[160];
  std::snprintf(sql, sizeof sql, kSqlChildrenInOrder, container);
  auto rs = gOpenRecordset<CDB_ContainerNodeID>(database, sql, errText, errSize);
  if (!rs) return -1;
  try {
    while (!rs->isEOF() && children->size() <= static_cast<size_t>(kMaxDeletedChildren)) {
      children->push_back(rs->num_node);
      rs->moveNext();
    }
  } catch (const qev::db::DbError& e) {
    gSetError(errText, errSize, e.what());
    return -1;
  } catch (const std::bad_alloc&) {
    gSetError(errText, errSize, kNoMemoryMessage);
    return -1;
  }
  rs->close();
  return 0;
}

// The num_node of the first row of a check query, when the row blocks.
int32_t blockingRow(SQLHDBC database, const char* format, int32_t container, bool onlyWhenOut, char* errText,
                    uint32_t errSize) {
  char sql[320];
  std::snprintf(sql, sizeof sql, format, container);
  auto rs = gOpenRecordset<CDB_ContainerNodeID>(database, sql, errText, errSize);
  if (!rs) return -1;
  int32_t found = 0;
  // The second column is num_out for the first query, a sample number for the last.
  if (!rs->isEOF() && (!onlyWhenOut || rs->num_fnode == 2)) found = rs->num_node;
  rs->close();
  return found;
}

// Executes one statement of the removal, traced. A failure is reported
// (the driver's text, then the statement) under "gDeleteChildNode".
int32_t executeRemoval(const ModuleContext& ctx, const char* sql, char* errText, uint32_t errSize) {
  char err[kDriverMessageSize] = {0};
  if (gExecuteSQL(ctx, sql, err, sizeof err) == 0) return 0;
  return gReportFailure(ctx, "gDeleteChildNode", err, sql, errText, errSize);
}

// The way out of every failure or refusal that no called operation has
// logged: the text is logged under the function's name and left in errText
// (message nullptr: the text a called operation put there).
int32_t fail(const ModuleContext& ctx, const char* function, char* errText, uint32_t errSize,
             const char* message = nullptr) {
  return gReportFailure(ctx, function, message != nullptr ? message : errText, nullptr, errText, errSize);
}

}  // namespace

int32_t gFindBlockingChild(SQLHDBC database, int32_t container, char* errText, uint32_t errSize) {
  int32_t found = blockingRow(database, kSqlFirstChildOut, container, true, errText, errSize);
  if (found != 0) return found;
  found = blockingRow(database, kSqlChildWithChildren, container, false, errText, errSize);
  if (found != 0) return found;
  return blockingRow(database, kSqlChildWithSample, container, false, errText, errSize);
}

int32_t gDeleteChildNode(const ModuleContext& ctx, NodeTable& nodes, int32_t container, char* errText,
                         uint32_t errSize) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // One container's removal is one transaction: a failure part-way leaves
  // neither positions gone under a layout that still names them nor a
  // layout reset over positions that remain. It begins with a write on the
  // container's row and its children's rows, before anything is read: on
  // SQLite that takes the database's write lock, on PostgreSQL the rows'
  // locks, which a creation below the container takes as well (its layout
  // update in mode 0). So a creation there either has committed, and the
  // checks below see its rows, or waits until this removal is done.
  qev::db::Transaction transaction(ctx.database);
  char sql[512];
  if (transaction.began()) {
    std::snprintf(sql, sizeof sql, kSqlLockContainerAndChildren, container, container);
    char err[256] = {0};
    if (gExecuteDirect(ctx.database, sql, err, sizeof err) < 0)
      return gReportFailure(ctx, "gDeleteChildNode", err, sql, errText, errSize);
    // Then the lock that every allocation of numbers takes: a child being
    // made below one of these positions in its own transaction (modes 1
    // and 2 of qev_create) has committed, or looks for its parent after
    // this removal. container_nodemax is only a hint, so its lock may fail.
    gLockNodeMax(ctx);
  }

  std::vector<int32_t> children;
  if (readChildren(ctx.database, container, &children, errText, errSize) < 0)
    return fail(ctx, "gDeleteChildNode", errText, errSize);
  if (children.size() > static_cast<size_t>(kMaxDeletedChildren)) {
    // Removing only the first 1024 would reset the layout over the rest.
    char message[128];
    std::snprintf(message, sizeof message, "Container %d has more than %d children; its structure is not removed",
                  container, kMaxDeletedChildren);
    return fail(ctx, "gDeleteChildNode", errText, errSize, message);
  }

  const int32_t blocking = gFindBlockingChild(ctx.database, container, errText, errSize);
  if (blocking < 0) return fail(ctx, "gDeleteChildNode", errText, errSize);
  if (blocking > 0) {
    char position[128];
    gCopyText(position, sizeof position, gGetPosStrByfNodecNode(ctx, nodes, container, blocking));
    char message[256];
    std::snprintf(message, sizeof message, "%s%s", position,
                  qev_lang_gettext(kCatalogue, kMsg007Key, kMsg007Default));
    return fail(ctx, "gDeleteChildNode", errText, errSize, message);
  }

  for (int32_t child : children) {
    for (const char* format : {kSqlDeleteNode, kSqlDeleteZoneSites, kSqlDeleteUserSites}) {
      std::snprintf(sql, sizeof sql, format, child);
      if (executeRemoval(ctx, sql, errText, errSize) < 0) return -1;
    }
  }
  char date[128];
  if (!gGetDateTimeText(now, date)) return fail(ctx, "gDeleteChildNode", errText, errSize, kDateTimeTooLongMessage);
  std::snprintf(sql, sizeof sql, kSqlResetLayout, date, ctx.userId, container);
  if (executeRemoval(ctx, sql, errText, errSize) < 0) return -1;
  if (transaction.began() && !transaction.commit()) {
    char message[kDriverMessageSize];
    std::snprintf(message, sizeof message, "Commit of the removal from container %d failed: %s", container,
                  transaction.error().c_str());
    return fail(ctx, "gDeleteChildNode", errText, errSize, message);
  }
  return 0;
}

// Blank lines are skipped; a line that is no node number refuses the list
// before anything is removed.
int32_t gDeleteStructure(const ModuleContext& ctx, NodeTable& nodes, const char* pNodefile, char* errText,
                         uint32_t errSize) {
  gLog(ctx, "qev_delete", "...");
  nodes.clear();
  std::vector<int32_t> lines;
  if (gReadNodeList(pNodefile, &lines, errText, errSize) < 0) return fail(ctx, "qev_delete", errText, errSize);
  const int64_t n = static_cast<int64_t>(lines.size());
  gShowProgress();
  int32_t result = 0;
  // The bar shows the lines done: it moves when a line is handled (a skipped
  // line included), so a run that fails never shows 100.
  for (int64_t k = 1; k <= n; gSetProgress(static_cast<int32_t>(k++ * 100 / n))) {
    const int32_t container = lines[static_cast<size_t>(k - 1)];
    if (container == kBlankNodeListLine) continue;
    result = gDeleteChildNode(ctx, nodes, container, errText, errSize);
    if (result < 0) break;
  }
  gCloseProgress();
  return result;
}
