// The NodeTable: a ring of 2048 NodeRecords that caches node layouts, and
// the loader that fills it.
//
// Lookups answer exactly as a scan from slot 0 would (the first slot holding
// the number; node 0 finds an empty slot while one exists), but through an
// index kept beside the table: a record is about 14.5 KB, so scanning 2048
// of them touches some 30 MB per lookup.
//
// Failed loads store nothing, so a node whose row exists but whose attribute
// file is missing is tried again at every load (and loads once the file
// appears). What such a load read from its row is kept beside the table,
// cleared with it, so the retry costs a file open instead of a query.
#include "nodetype/node_table.h"

#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/recordset.h"
#include "core/text.h"
#include "db/recordsets.h"
#include "lifecycle/module_state.h"
#include "nodetype/attr_file.h"

namespace {

struct RowFields {
  char moduleName[128];
  char typeName[32];
  int32_t rows;
  int32_t cols;
};

// Node number -> the slots holding it, in ascending order.
std::unordered_map<int32_t, std::set<int32_t>> gSlotIndex;
// The table the index describes (a new first open allocates a new one).
const NodeRecord* gIndexedTable = nullptr;
// Rows read by loads whose attribute file failed, by node number.
std::unordered_map<int32_t, RowFields> gFailedLoadRows;
// Slots written since the table was last cleared: a clear zeroes only these
// instead of the whole 30 MB (every full drawing clears the table).
std::vector<int32_t> gWrittenSlots;
std::vector<bool> gSlotWritten;

void markAllWritten() {
  gSlotWritten.assign(kNodeTableSize, true);
  gWrittenSlots.clear();
  for (int32_t slot = 0; slot < kNodeTableSize; ++slot) gWrittenSlots.push_back(slot);
}

void rebuildIndex() {
  markAllWritten();  // what the table holds is not known: the next clear zeroes it all
  gSlotIndex.clear();
  gFailedLoadRows.clear();
  gIndexedTable = gState.nodeTable;
  if (gState.nodeTable == nullptr) return;
  for (int32_t slot = 0; slot < kNodeTableSize; ++slot)
    gSlotIndex[gState.nodeTable[slot].nodeId].insert(gSlotIndex[gState.nodeTable[slot].nodeId].end(), slot);
}

void ensureIndex() {
  if (gIndexedTable != gState.nodeTable) rebuildIndex();
}

}  // namespace

void gClearNodeTable() {
  if (gState.nodeTable == nullptr) return;
  if (gIndexedTable != gState.nodeTable) markAllWritten();
  if (gWrittenSlots.size() * 2 > static_cast<size_t>(kNodeTableSize)) {
    std::memset(gState.nodeTable, 0, sizeof(NodeRecord) * kNodeTableSize);
  } else {
    for (int32_t slot : gWrittenSlots) std::memset(&gState.nodeTable[slot], 0, sizeof(NodeRecord));
  }
  gWrittenSlots.clear();
  gSlotWritten.assign(kNodeTableSize, false);
  gSlotIndex.clear();
  gFailedLoadRows.clear();
  std::set<int32_t>& empty = gSlotIndex[0];
  for (int32_t slot = 0; slot < kNodeTableSize; ++slot) empty.insert(empty.end(), slot);
  gIndexedTable = gState.nodeTable;
}

const NodeRecord* gFindNodeRecord(int32_t nodeId) {
  if (gState.nodeTable == nullptr) return nullptr;
  ensureIndex();
  auto it = gSlotIndex.find(nodeId);
  if (it == gSlotIndex.end() || it->second.empty()) return nullptr;
  const NodeRecord* record = &gState.nodeTable[*it->second.begin()];
  if (record->nodeId == nodeId) return record;
  // The table was changed without going through this file: scan and reindex.
  rebuildIndex();
  for (int32_t slot = 0; slot < kNodeTableSize; ++slot)
    if (gState.nodeTable[slot].nodeId == nodeId) return &gState.nodeTable[slot];
  return nullptr;
}

int32_t gStoreNodeRecord(const NodeRecord* record) {
  if (gState.nodeTable == nullptr) return 0;
  ensureIndex();
  if (gState.nodeTableNext >= kNodeTableSize || gState.nodeTableNext < 0) gState.nodeTableNext = 0;
  const int32_t slot = gState.nodeTableNext;
  NodeRecord& target = gState.nodeTable[slot];
  auto old = gSlotIndex.find(target.nodeId);
  if (old != gSlotIndex.end()) old->second.erase(slot);
  std::memcpy(&target, record, sizeof target);
  if (!gSlotWritten[slot]) {
    gSlotWritten[slot] = true;
    gWrittenSlots.push_back(slot);
  }
  gSlotIndex[target.nodeId].insert(slot);
  ++gState.nodeTableNext;
  return 0;
}

int32_t gLoadNodeRecord(NodeRecord* record, int32_t nodeId, char* errText, uint32_t errSize) {
  if (gState.nodeTable == nullptr) {
    gSetError(errText, errSize, "Module not open!");
    return -1;
  }
  if (const NodeRecord* cached = gFindNodeRecord(nodeId)) {
    std::memcpy(record, cached, sizeof *record);
    return 0;
  }
  std::memset(record, 0, sizeof *record);
  ensureIndex();
  auto known = gFailedLoadRows.find(nodeId);
  if (known != gFailedLoadRows.end()) {
    gCopyText(record->moduleName, sizeof record->moduleName, known->second.moduleName);
    gCopyText(record->typeName, sizeof record->typeName, known->second.typeName);
    record->rows = known->second.rows;
    record->cols = known->second.cols;
  } else {
    char sql[512];
    std::snprintf(sql, sizeof sql,
                  "select num_node, chr_nodetypename, num_rows, num_cols, num_rowstart, num_colstart, num_count, "
                  "num_pos, num_posstart, num_displaytype, num_nexttype, chr_otherattr from container_node where "
                  "num_node = %d",
                  nodeId);
    auto rs = gOpenRecordset<CDB_ComtainerNodeAttr>(gState.context.database, sql, errText, errSize);
    if (!rs) return -1;
    if (rs->isEOF()) {
      gSetError(errText, errSize, "No data from the nodeid");
      return -1;
    }
    record->rows = rs->num_rows;
    record->cols = rs->num_cols;
    gCopyText(record->moduleName, sizeof record->moduleName, rs->chr_nodetypename);
    gCopyText(record->typeName, sizeof record->typeName, rs->chr_otherattr);
    rs->close();
  }
  record->nodeId = nodeId;
  char message[128] = {0};
  if (gReadAttrFile(record, message, sizeof message) != 0) {
    RowFields& row = gFailedLoadRows[nodeId];
    gCopyText(row.moduleName, sizeof row.moduleName, record->moduleName);
    gCopyText(row.typeName, sizeof row.typeName, record->typeName);
    row.rows = record->rows;
    row.cols = record->cols;
    gSetError(errText, errSize, message);
    return -1;
  }
  gFailedLoadRows.erase(nodeId);
  gStoreNodeRecord(record);
  return 0;
}
