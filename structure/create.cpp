// qev_create: gives every container of a node-list file the inner structure
// of a temporary node type, one level per call, and rewrites the file with
// the new children so that the next call can lay out the next level.
#include "structure/create.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/execute.h"
#include "core/failure.h"
#include "core/host_calls.h"
#include "core/messages.h"
#include "core/node_list.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/odbc.h"
#include "db/recordsets.h"
#include "db/sql_quote.h"
#include "nodetype/attr_file.h"
#include "nodetype/node_record.h"
#include "nodetype/node_table.h"
#include "position/position.h"
#include "structure/new_list.h"
#include "structure/number_alloc.h"
#include "structure/progress.h"
#include "structure/statements.h"

namespace {

int32_t hasRow(SQLHDBC database, const char* format, int32_t node, char* errText, uint32_t errSize) {
  char sql[128];
  std::snprintf(sql, sizeof sql, format, node);
  auto rs = gOpenRecordset<CDB_ContainerNodeID>(database, sql, errText, errSize);
  if (!rs) return -1;
  const int32_t found = rs->isEOF() ? 0 : 1;
  rs->close();
  return found;
}

// What every way out of qev_create after the new list is made must undo:
// the new list removed unless it replaced the node-list file, and the
// progress window closed.
class CreateCall {
 public:
  ~CreateCall() {
    if (progressShown) gCloseProgress();
  }
  NewNodeList temp;
  bool progressShown = false;
};

// The top-level insert and the layout update: traced in mode 1, else direct.
// A failure is reported (text, then statement) under "qev_create".
int32_t executeReported(const ModuleContext& ctx, const char* sql, int32_t sqlMode, char* errText,
                        uint32_t errSize) {
  char err[kDriverMessageSize] = {0};
  if (gExecuteInMode(ctx, sql, sqlMode, err, sizeof err) == 0) return 0;
  return gReportFailure(ctx, "qev_create", err, sql, errText, errSize);
}

// The way out of every failure that no called operation has logged: the text
// is logged and left in errText (message nullptr: the text a called
// operation put there).
int32_t fail(const ModuleContext& ctx, char* errText, uint32_t errSize, const char* message = nullptr) {
  return gReportFailure(ctx, "qev_create", message != nullptr ? message : errText, nullptr, errText, errSize);
}

// The children of one container go to the store in inserts of at most this
// many rows: the demo's types (up to 100 positions) in one, and a values
// list far below the 500 terms of a compound select that SQLite builds older
// than 3.8.8 count its rows against.
constexpr int32_t kChildRowsPerInsert = 100;

// The children's inserts (kSqlInsertChildren), each with the values of up to
// kChildRowsPerInsert children. false when a child's statement cannot be
// made (the per-row path then says why).
bool formatChildInserts(const ModuleContext& ctx, int32_t node, int32_t pLevel, const NodeRecord& desc,
                        const int32_t ancestors[4], int32_t first, std::vector<std::string>* inserts) {
  char date[128];
  if (!gGetDateTimeText(static_cast<int64_t>(std::time(nullptr)), date)) return false;
  // Five dates of 127 characters and the fixed text.
  char shared[2048];
  std::snprintf(shared, sizeof shared, kSqlInsertChildren, node, pLevel, date, date, date, date, date, ancestors[0],
                ancestors[1], ancestors[2], ancestors[3]);
  std::string sql;
  for (int32_t i = 1; i <= desc.elementCount; ++i) {
    char positionText[32] = {0};
    gCopyText(positionText, sizeof positionText, gGetPosStrByPos(i, &desc));
    char quoted[kQuotedPositionTextSize];
    if (!gQuoteChildPositionText(ctx, positionText, quoted)) return false;
    if ((i - 1) % kChildRowsPerInsert == 0)
      sql = shared;
    else
      sql += ',';
    char row[sizeof quoted + 32];
    std::snprintf(row, sizeof row, kSqlChildrenRow, first + i - 1, i, quoted);
    sql += row;
    if (i % kChildRowsPerInsert == 0 || i == desc.elementCount) {
      sql += kSqlChildrenEnd;
      inserts->push_back(std::move(sql));
    }
  }
  return true;
}

// Mode 0: the children of a container go to the store as multi-row inserts
// inside its transaction, storing the rows the allocator's statements
// store, numbered on from container_nodemax under its lock. true when they
// are in (made holds the children); false when the inserts were not tried
// or one of them failed, and then nothing of them stays (they run after a
// savepoint and go back to it): the caller lays the container out
// statement by statement, where the allocator retries a number that
// someone else took and says why a child cannot go in.
bool childrenInMultiRowInserts(const ModuleContext& ctx, int32_t node, int32_t pLevel, const NodeRecord& desc,
                               const int32_t ancestors[4], std::vector<int32_t>* made) {
  if (desc.elementCount <= 0) return false;
  gLockNodeMax(ctx);
  const int32_t first = gPeekMaxIDFromContainer_nodemax(ctx);
  if (first <= kFirstHostNumberLimit || first > INT32_MAX - desc.elementCount) return false;
  std::vector<std::string> inserts;
  if (!formatChildInserts(ctx, node, pLevel, desc, ancestors, first, &inserts)) return false;
  // A failed statement may keep the rows before the failure (a trigger's
  // RAISE(FAIL) on SQLite), and the inserts before it stay in any case.
  qev::db::Savepoint savepoint(ctx.database, "qev_children");
  if (!savepoint.set()) return false;
  char err[kDriverMessageSize] = {0};
  for (const std::string& insert : inserts)
    if (gExecuteDirect(ctx.database, insert.c_str(), err, sizeof err) < 0) return false;
  if (!savepoint.release()) return false;
  for (int32_t i = 0; i < desc.elementCount; ++i) made->push_back(first + i);
  return true;
}

// First pass: whether any listed container has content already (the check
// covers the whole list before anything is written). A container listed
// twice would be laid out twice, its positions doubled. 0, or -1 reported.
int32_t checkList(const ModuleContext& ctx, const std::vector<int32_t>& lines, int32_t pLevel, int32_t pNoCheck,
                  char* errText, uint32_t errSize) {
  bool someHasContent = false;
  std::unordered_set<int32_t> listed;
  for (size_t k = 0; k < lines.size(); ++k) {
    const int32_t node = lines[k];
    if (node == kBlankNodeListLine) continue;
    if (!listed.insert(node).second) {
      char message[128];
      std::snprintf(message, sizeof message, "pNodefile line %zu lists container %d a second time", k + 1, node);
      return fail(ctx, errText, errSize, message);
    }
    if (pLevel == 2 || pNoCheck != 0) continue;
    const int32_t found = gHasChildNode(ctx.database, node, errText, errSize);
    if (found < 0) return fail(ctx, errText, errSize);
    if (found == 1) someHasContent = true;
  }
  if (someHasContent) return fail(ctx, errText, errSize, qev_lang_gettext(kCatalogue, kMsg002Key, kMsg002Default));
  return 0;
}

// What every container of one call is laid out with.
struct Layout {
  const ModuleContext& ctx;
  const NodeRecord& desc;  // the temporary node type
  const char* typeName;    // its name and the module's, quoted for a statement
  const char* moduleName;
  const char* date;        // the dates of a new top-level row
  int64_t now;
  int32_t pLevel;
  int32_t pSqlMode;
  bool multiRow;  // mode 0: the children as multi-row inserts
};

// The container's own row: its layout update (the first statement of the
// container's transaction, when there is one) and, in pLevel 0, its
// top-level row when it has none, after which the update is made again. 0,
// or -1 reported.
int32_t layOutRow(const Layout& layout, int32_t node, const char* layoutSql, bool inTransaction, char* errText,
                  uint32_t errSize) {
  const ModuleContext& ctx = layout.ctx;
  bool laidOut = false;
  if (inTransaction) {
    if (executeReported(ctx, layoutSql, layout.pSqlMode, errText, errSize) < 0) return -1;
    laidOut = true;
  }

  const int32_t exists = gNodeExists(ctx.database, node, errText, errSize);
  if (exists < 0) return fail(ctx, errText, errSize);
  if (layout.pLevel == 0) {
    if (exists == 1) {
      const int32_t root = gIsRootNode(ctx.database, node, errText, errSize);
      if (root < 0) return fail(ctx, errText, errSize);
      if (root == 0) return fail(ctx, errText, errSize, qev_lang_gettext(kCatalogue, kMsg009Key, kMsg009Default));
    } else {
      const char* date = layout.date;
      char sql[2048];  // five dates of up to 127 characters and the fixed text
      std::snprintf(sql, sizeof sql, kSqlInsertTopLevel, node, 0, 0, 0, date, date, date, date, date);
      if (executeReported(ctx, sql, layout.pSqlMode, errText, errSize) < 0) return -1;
      laidOut = false;  // the update before found no row
    }
  } else if (exists == 0) {
    // Below the top level the container must be there: its update would
    // change nothing, and its children would be given the ancestors of
    // the container before it.
    char message[96];
    std::snprintf(message, sizeof message, "Container %d does not exist (pLevel %d)", node, layout.pLevel);
    return fail(ctx, errText, errSize, message);
  }
  if (!laidOut && executeReported(ctx, layoutSql, layout.pSqlMode, errText, errSize) < 0) return -1;
  return 0;
}

// The children of the container, one per element of the type, in multi-row
// inserts when the container's transaction can take them, else one by one
// through the allocator. made receives their numbers. 0, or -1 reported.
int32_t makeChildren(const Layout& layout, int32_t node, int32_t ancestors[4], bool inTransaction,
                     std::vector<int32_t>* made, char* errText, uint32_t errSize) {
  const int32_t pLevel = layout.pLevel;
  made->clear();
  ancestors[pLevel] = node;
  const bool inserted = layout.multiRow && inTransaction &&
                        childrenInMultiRowInserts(layout.ctx, node, pLevel, layout.desc, ancestors, made);
  int32_t lastID = 0;
  for (int32_t i = 1; !inserted && i <= layout.desc.elementCount; ++i) {
    ancestors[pLevel] = node;
    char positionText[32] = {0};
    gCopyText(positionText, sizeof positionText, gGetPosStrByPos(i, &layout.desc));
    const int32_t child = gCreateNewNodeID(layout.ctx, &lastID, pLevel, node, i, ancestors, positionText,
                                           layout.pSqlMode, errText, errSize);
    if (child < 0) return -1;
    made->push_back(child);
  }
  return 0;
}

// Lays out one container: its own row, its children, and their numbers
// appended to the new list. ancestors carries the ancestor columns from one
// container to the next; made is the children's numbers. 0, or -1 reported.
int32_t layOutContainer(const Layout& layout, int32_t node, int32_t ancestors[4], std::vector<int32_t>* made,
                        NewNodeList& temp, char* errText, uint32_t errSize) {
  const ModuleContext& ctx = layout.ctx;
  char layoutDate[128];
  if (!gGetDateTimeText(layout.now, layoutDate)) return fail(ctx, errText, errSize, kDateTimeTooLongMessage);
  char layoutSql[1024];
  std::snprintf(layoutSql, sizeof layoutSql, kSqlLayoutUpdate, layout.moduleName, layout.desc.rows, layout.desc.cols,
                layout.typeName, layoutDate, ctx.userId, node);

  // In mode 0 a container is one transaction: its top-level row, its
  // layout and its children are all there or none is, whatever stops the
  // call. Its first statement is the layout update, a write on the
  // container's own row: on SQLite it takes the write lock before anything
  // is read (a writer that holds it makes this one wait, and nothing read
  // afterwards can be stale), on PostgreSQL the row lock, which a deletion
  // of the container's structure takes as well.
  std::optional<qev::db::Transaction> transaction;
  if (layout.pSqlMode == 0) transaction.emplace(ctx.database);
  const bool inTransaction = transaction && transaction->began();
  const int32_t row = layOutRow(layout, node, layoutSql, inTransaction, errText, errSize);
  if (row < 0) return row;
  if (gGetAncestorsByNode(ctx, node, ancestors, errText, errSize) < 0) return -1;
  const int32_t children = makeChildren(layout, node, ancestors, inTransaction, made, errText, errSize);
  if (children < 0) return children;

  // The numbers go into the new list before the commit, so that a list
  // that cannot be written takes the container back with it in mode 0.
  if (!temp.append(*made)) return fail(ctx, errText, errSize, temp.writeFailure().c_str());
  // In the container's transaction the allocator leaves container_nodemax
  // to this one update of the last number (see gCreateNewNodeID).
  if (inTransaction && !made->empty()) gSetMaxIDToContainer_nodemax(ctx, made->back(), layout.pSqlMode);
  if (inTransaction && !transaction->commit()) {
    char message[kDriverMessageSize];
    std::snprintf(message, sizeof message, "Commit of the children of container %d failed: %s", node,
                  transaction->error().c_str());
    return fail(ctx, errText, errSize, message);
  }
  return 0;
}

// Second pass: lays out each container in turn. 0, or -1 reported.
int32_t layOutList(const Layout& layout, const std::vector<int32_t>& lines, NewNodeList& temp, char* errText,
                   uint32_t errSize) {
  const int64_t n = static_cast<int64_t>(lines.size());
  int32_t ancestors[4] = {0, 0, 0, 0};
  std::vector<int32_t> made;
  made.reserve(kMaxElements);
  // The bar shows the lines done: it moves when a line is handled (a skipped
  // line included), so a run that fails never shows 100.
  for (int64_t k = 1; k <= n; gSetProgress(static_cast<int32_t>(k++ * 100 / n))) {
    const int32_t node = lines[static_cast<size_t>(k - 1)];
    if (node == kBlankNodeListLine) continue;
    const int32_t result = layOutContainer(layout, node, ancestors, &made, temp, errText, errSize);
    if (result < 0) return result;
  }
  return 0;
}

}  // namespace

int32_t gNodeExists(SQLHDBC database, int32_t node, char* errText, uint32_t errSize) {
  return hasRow(database, kSqlNodeExists, node, errText, errSize);
}

int32_t gIsRootNode(SQLHDBC database, int32_t node, char* errText, uint32_t errSize) {
  return hasRow(database, kSqlIsRootNode, node, errText, errSize);
}

int32_t gHasChildNode(SQLHDBC database, int32_t node, char* errText, uint32_t errSize) {
  return hasRow(database, kSqlHasChildNode, node, errText, errSize);
}

int32_t gCreateStructure(const ModuleContext& ctx, NodeTable& nodes, const char* pNodefile, int32_t pAttrIndex,
                         int32_t pLevel, int32_t pNoCheck, int32_t pSqlMode, char* errText, uint32_t errSize) {
  gLog(ctx, "qev_create", "...");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  nodes.clear();
  char date[128];
  if (!gGetDateTimeText(now, date)) return fail(ctx, errText, errSize, kDateTimeTooLongMessage);
  char tempPrefix[256];
  gHomePath(ctx, tempPrefix, sizeof tempPrefix, "temp/%s.tmp", ctx.moduleName);

  // The level picks one of the four ancestor columns; any other value would
  // write outside the set.
  if (pLevel < 0 || pLevel > 3) {
    char message[96];
    std::snprintf(message, sizeof message, "Parameter pLevel is out of range: %d (0 to 3)", pLevel);
    return fail(ctx, errText, errSize, message);
  }

  NodeRecord desc;
  if (gGetNodeTypeDesc(ctx, &desc, pAttrIndex, errText, errSize) < 0) return fail(ctx, errText, errSize);
  char typeName[2 * sizeof desc.typeName];
  char moduleName[2 * sizeof ctx.moduleName];
  if (!gQuoteSQLText(typeName, sizeof typeName, desc.typeName, ctx.literalRules) ||
      !gQuoteSQLText(moduleName, sizeof moduleName, ctx.moduleName, ctx.literalRules))
    return fail(ctx, errText, errSize, "The type name does not fit a statement");

  std::vector<int32_t> lines;
  if (gReadNodeList(pNodefile, &lines, errText, errSize) < 0) return fail(ctx, errText, errSize);
  CreateCall call;
  if (!call.temp.create(tempPrefix)) return fail(ctx, errText, errSize, "pNodefile tempfile open error!");
  gShowProgress();
  call.progressShown = true;

  const int32_t checked = checkList(ctx, lines, pLevel, pNoCheck, errText, errSize);
  if (checked < 0) return checked;
  const Layout layout{ctx, desc, typeName, moduleName, date, now, pLevel, pSqlMode, pSqlMode == 0};
  const int32_t laidOut = layOutList(layout, lines, call.temp, errText, errSize);
  if (laidOut < 0) return laidOut;

  char message[kDriverMessageSize];
  if (!call.temp.replace(pNodefile, message, sizeof message)) return fail(ctx, errText, errSize, message);
  return 0;
}
