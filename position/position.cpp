// Position strings: the label of a position within its parent, from the
// parent's node type, or the position's number where the type names none.
#include "position/position.h"

#include <cstdio>
#include <cstring>

#include "core/host_calls.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/recordsets.h"

namespace {

// Each labelling operation returns a buffer of its own, overwritten by its
// next call; callers copy the text first.
char gIndexText[128];
char gPosText[128];
char gChildPosText[128];

// Writes the name of the element at index, or the number shown if there is no such element. The
// two numbers are separate because positions count from 1 and elements from 0. The index is
// checked against both the record's own count and the array limit, so a count that is too large
// cannot lead past the array. The buffer must hold 128 bytes.
const char* labelOf(char* buffer, int32_t index, int32_t shown, const NodeRecord* record) {
  std::memset(buffer, 0, 128);
  if (record != nullptr && index >= 0 && index < record->elementCount && index < kMaxElements)
    gCopyText(buffer, 128, record->elements[index].name);
  else
    std::snprintf(buffer, 128, "%d", shown);
  return buffer;
}

}  // namespace

const char* gGetPosStrByIndex(int32_t k, const NodeRecord* record) { return labelOf(gIndexText, k, k, record); }

// Position 3 picks elements[2], and prints as 3 if the record has no such element.
const char* gGetPosStrByPos(int32_t p, const NodeRecord* record) {
  // p - 1 would wrap for the smallest int; such a p names no element anyway.
  const int32_t index = p >= 1 ? p - 1 : -1;
  return labelOf(gPosText, index, p, record);
}

// Returns the parent node, 0 if the node has no row, or -1 if the query could not be opened, in
// which case errText is passed on for the message.
int32_t gGetfNodeByNode(SQLHDBC database, int32_t node, char* errText, uint32_t errSize) {
  char sql[128];
  std::snprintf(sql, sizeof sql, "select num_node, num_fnode from container_node where num_node = %d", node);
  auto rs = gOpenRecordset<CDB_ContainerNodeID>(database, sql, errText, errSize);
  if (!rs) return -1;
  return rs->isEOF() ? 0 : rs->num_fnode;
}

int32_t gGetPosInfNode(const ModuleContext& ctx, int32_t node) {
  char sql[128];
  std::snprintf(sql, sizeof sql,
                "select num_node, num_posinfnode as num_pos from container_node where num_node = %d", node);
  char message[kDriverMessageSize] = {0};
  auto rs = gOpenRecordset<CDB_ContainerNodeID>(ctx.database, sql, message, sizeof message,
                                                "Open recordset error!");
  if (!rs) {
    gLog(ctx, "gGetPosInfNode", message);
    return -1;
  }
  // The position arrives in num_fnode: this query selects it as the second column, where
  // gGetfNodeByNode selects the parent for the same recordset type.
  return rs->isEOF() ? 0 : rs->num_fnode;
}

// The result is never null, and is empty when the child has no position or the parent cannot be
// loaded. It lies in a static buffer that the next call overwrites.
const char* gGetPosStrByfNodecNode(const ModuleContext& ctx, NodeTable& nodes, int32_t parent, int32_t child) {
  std::memset(gChildPosText, 0, sizeof gChildPosText);
  const int32_t pos = gGetPosInfNode(ctx, child);
  // Covers both a failed query (-1) and a missing row (0).
  if (pos <= 0) return gChildPosText;
  NodeRecord record;
  char message[kDriverMessageSize] = {0};
  if (nodes.load(ctx, &record, parent, message, sizeof message) < 0) {
    gLog(ctx, "gGetPosStrByfNodecNode", message);
    return gChildPosText;
  }
  gCopyText(gChildPosText, sizeof gChildPosText, gGetPosStrByPos(pos, &record));
  return gChildPosText;
}

// Only a failed parent lookup gives a negative result, and posText is then left untouched.
// Failures after that are logged and show up as an empty posText with a return of 0.
int32_t gGetNoStrByPos(const ModuleContext& ctx, NodeTable& nodes, int32_t node, int32_t pPos, char* posText,
                       uint32_t posTextSize, char* errText, uint32_t errSize) {
  char line[64];
  std::snprintf(line, sizeof line, "NodeID = %d, pPos = %d", node, pPos);
  gLog(ctx, "qev_getnostrbypos", line);
  gLog(ctx, "qev_getnostrbypos", "gGetfNodeByNode");
  const int32_t parent = gGetfNodeByNode(ctx.database, node, errText, errSize);
  if (parent < 0) return parent;
  if (posText != nullptr && posTextSize > 0) std::memset(posText, 0, posTextSize);
  gLog(ctx, "qev_getnostrbypos", "gGetPosStrByfNodecNode");
  const char* text = gGetPosStrByfNodecNode(ctx, nodes, parent, node);
  // Copied out because text points into the static buffer of the labelling call.
  if (posText != nullptr && posTextSize > 0) gCopyText(posText, posTextSize, text);
  gLog(ctx, "qev_getnostrbypos", "return");
  return 0;
}
