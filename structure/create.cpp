// qev_create: gives every container of a node-list file the inner structure
// of a temporary node type, one level per call, and rewrites the file with
// the new children so that the next call can lay out the next level.
#include "structure/create.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "core/context.h"
#include "core/execute.h"
#include "core/failure.h"
#include "core/host_calls.h"
#include "core/messages.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/odbc.h"
#include "db/recordsets.h"
#include "nodetype/attr_file.h"
#include "nodetype/node_record.h"
#include "nodetype/node_table.h"
#include "position/position.h"
#include "structure/new_list.h"
#include "structure/node_list.h"
#include "structure/number_alloc.h"
#include "structure/progress.h"
#include "structure/sql_quote.h"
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

// What every way out of qev_create after the files are open must undo:
// the node-list file closed, the new list removed unless it replaced the
// node-list file, and the progress window closed.
class CreateCall {
 public:
  ~CreateCall() {
    closeList();
    if (progressShown) gCloseProgress();
  }
  void closeList() {
    if (list != nullptr) std::fclose(list);
    list = nullptr;
  }
  FILE* list = nullptr;
  NewNodeList temp;
  bool progressShown = false;
};

// The top-level insert and the layout update: traced in mode 1, else direct.
// A failure is reported (text, then statement) under "qev_create".
int32_t executeReported(const ModuleContext& ctx, const char* sql, int32_t sqlMode, char* errText,
                        uint32_t errSize) {
  char err[128] = {0};
  if (gExecuteInMode(ctx, sql, sqlMode, err, sizeof err) == 0) return 0;
  return gReportFailure(ctx, "qev_create", err, sql, errText, errSize);
}

// The way out of every failure that no called operation has logged: the text
// is logged and left in errText (message nullptr: the text a called
// operation put there).
int32_t fail(const ModuleContext& ctx, char* errText, uint32_t errSize, const char* message = nullptr) {
  return gReportFailure(ctx, "qev_create", message != nullptr ? message : errText, nullptr, errText, errSize);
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
  int32_t ancestors[4] = {0, 0, 0, 0};
  char date[128];
  gGetDateTimeText(now, date);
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
  gQuoteSQLText(typeName, sizeof typeName, desc.typeName);
  char moduleName[2 * sizeof ctx.moduleName];
  gQuoteSQLText(moduleName, sizeof moduleName, ctx.moduleName);

  CreateCall call;
  call.list = pNodefile == nullptr ? nullptr : std::fopen(pNodefile, "r");
  if (call.list == nullptr) return fail(ctx, errText, errSize, "pNodefile open error!");
  if (!call.temp.create(tempPrefix)) return fail(ctx, errText, errSize, "pNodefile tempfile open error!");
  gShowProgress();
  call.progressShown = true;

  // First pass: count the lines, and see whether any listed container has
  // content already (the check covers the whole list before anything is written).
  char line[kTextLineSize];
  int n = 0;
  bool someHasContent = false;
  while (gReadTextLine(call.list, line, sizeof line)) {
    ++n;
    if (pLevel == 2 || !gCutNodeListLine(line) || pNoCheck != 0) continue;
    const int32_t found = gHasChildNode(ctx.database, gAtol(line), errText, errSize);
    if (found < 0) return fail(ctx, errText, errSize);
    if (found == 1) someHasContent = true;
  }
  if (someHasContent) return fail(ctx, errText, errSize, qev_lang_gettext(kCatalogue, kMsg002Key, kMsg002Default));

  // Second pass: lay out each container in turn.
  std::rewind(call.list);
  std::vector<int32_t> made;
  made.reserve(kMaxElements);
  char sql[2048];  // five dates of up to 127 characters and the fixed text
  // The bar shows the lines done: it moves when a line is handled (a skipped
  // line included), so a run that fails never shows 100.
  for (int k = 1; gReadTextLine(call.list, line, sizeof line); gSetProgress(k++ * 100 / n)) {
    if (!gCutNodeListLine(line)) continue;
    const int32_t node = gAtol(line);
    char layoutDate[128];
    gGetDateTimeText(now, layoutDate);
    char layout[1024];
    std::snprintf(layout, sizeof layout, kSqlLayoutUpdate, moduleName, desc.rows, desc.cols, typeName, layoutDate,
                  ctx.userId, node);

    // In mode 0 a container is one transaction: its top-level row, its
    // layout and its children are all there or none is, whatever stops the
    // call. Its first statement is the layout update, a write on the
    // container's own row: on SQLite it takes the write lock before anything
    // is read (a writer that holds it makes this one wait, and nothing read
    // afterwards can be stale), on PostgreSQL the row lock, which a deletion
    // of the container's structure takes as well.
    std::optional<qev::db::Transaction> transaction;
    if (pSqlMode == 0) transaction.emplace(ctx.database);
    const bool inTransaction = transaction && transaction->began();
    bool laidOut = false;
    if (inTransaction) {
      if (executeReported(ctx, layout, pSqlMode, errText, errSize) < 0) return -1;
      laidOut = true;
    }

    const int32_t exists = gNodeExists(ctx.database, node, errText, errSize);
    if (exists < 0) return fail(ctx, errText, errSize);
    if (pLevel == 0) {
      if (exists == 1) {
        const int32_t root = gIsRootNode(ctx.database, node, errText, errSize);
        if (root < 0) return fail(ctx, errText, errSize);
        if (root == 0) return fail(ctx, errText, errSize, qev_lang_gettext(kCatalogue, kMsg009Key, kMsg009Default));
      } else {
        std::snprintf(sql, sizeof sql, kSqlInsertTopLevel, node, 0, 0, 0, date, date, date, date, date);
        if (executeReported(ctx, sql, pSqlMode, errText, errSize) < 0) return -1;
        laidOut = false;  // the update before found no row
      }
    } else if (exists == 0) {
      // Below the top level the container must be there: its update would
      // change nothing, and its children would be given the ancestors of
      // the container before it.
      char message[96];
      std::snprintf(message, sizeof message, "Container %d does not exist (pLevel %d)", node, pLevel);
      return fail(ctx, errText, errSize, message);
    }
    if (!laidOut && executeReported(ctx, layout, pSqlMode, errText, errSize) < 0) return -1;
    if (gGetAncestorsByNode(ctx, node, ancestors, errText, errSize) < 0) return -1;

    made.clear();
    int32_t lastID = 0;
    for (int32_t i = 1; i <= desc.elementCount; ++i) {
      ancestors[pLevel] = node;
      char positionText[32] = {0};
      gCopyText(positionText, sizeof positionText, gGetPosStrByPos(i, &desc));
      const int32_t child = gCreateNewNodeID(ctx, &lastID, pLevel, node, i, ancestors, positionText, pSqlMode,
                                             errText, errSize);
      if (child < 0) return -1;
      made.push_back(child);
    }
    // The numbers go into the new list before the commit, so that a list
    // that cannot be written takes the container back with it in mode 0.
    if (!call.temp.append(made)) return fail(ctx, errText, errSize, call.temp.writeFailure().c_str());
    // In the container's transaction the allocator leaves container_nodemax
    // to this one update of the last number (see gCreateNewNodeID).
    if (inTransaction && !made.empty()) gSetMaxIDToContainer_nodemax(ctx, made.back(), pSqlMode);
    if (inTransaction && !transaction->commit()) {
      char message[96];
      std::snprintf(message, sizeof message, "Commit of the children of container %d failed", node);
      return fail(ctx, errText, errSize, message);
    }
  }

  call.closeList();
  char message[192];
  if (!call.temp.replace(pNodefile, message, sizeof message)) return fail(ctx, errText, errSize, message);
  return 0;
}
