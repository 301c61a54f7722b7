// The NodeTable and its loader.
//
// Lookups answer exactly as a scan from slot 0 would (the first slot holding
// the number; node 0 finds an empty slot while one exists), but through an
// index kept beside the table: a record is about 14.5 KB, so scanning 2048
// of them touches some 30 MB per lookup. Every write of a slot goes through
// store() and every emptying through clear(), so the index is always exact.
//
// Failed loads store nothing, so a node whose row exists but whose attribute
// file is missing is tried again at every load (and loads once the file
// appears). What such a load read from its row is kept beside the table,
// cleared with it, so the retry costs a file open instead of a query. A
// caller that has read the rows of many nodes at once (a drawing reads its
// children's rows with the query that lists them) keeps them there too.
#include "nodetype/node_table.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/recordsets.h"
#include "nodetype/attr_file.h"

namespace {

constexpr size_t kTableBytes = sizeof(NodeRecord) * kNodeTableSize;

}  // namespace

void NodeTable::FreeRecords::operator()(NodeRecord* records) const { ::munmap(records, kTableBytes); }

bool NodeTable::allocate() {
  release();
  // A fresh anonymous mapping is the table's one zeroing: every slot starts
  // empty, and no page is resident before a record is stored in it.
  void* storage = ::mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (storage == MAP_FAILED) return false;
  records_.reset(static_cast<NodeRecord*>(storage));
  next_ = 0;
  startIndex();
  return true;
}

void NodeTable::release() {
  records_.reset();
  next_ = 0;
  slotIndex_.clear();
  rows_.clear();
  writtenSlots_.clear();
  slotWritten_.clear();
}

// Every slot empty: the index holds them all under node 0, none is written.
void NodeTable::startIndex() {
  writtenSlots_.clear();
  slotWritten_.assign(kNodeTableSize, false);
  slotIndex_.clear();
  rows_.clear();
  std::set<int32_t>& empty = slotIndex_[0];
  for (int32_t slot = 0; slot < kNodeTableSize; ++slot) empty.insert(empty.end(), slot);
}

void NodeTable::markWritten(int32_t slot) {
  if (slotWritten_[slot]) return;
  slotWritten_[slot] = true;
  writtenSlots_.push_back(slot);
}

void NodeTable::clear() {
  if (!allocated()) return;
  NodeRecord* records = records_.get();
  for (int32_t slot : writtenSlots_) std::memset(&records[slot], 0, sizeof(NodeRecord));
  startIndex();
}

void NodeTable::keepRow(int32_t nodeId, const char* moduleName, const char* typeName, int32_t rows, int32_t cols) {
  if (!allocated()) return;
  RowFields& row = rows_[nodeId];
  gCopyText(row.moduleName, sizeof row.moduleName, moduleName);
  gCopyText(row.typeName, sizeof row.typeName, typeName);
  row.rows = rows;
  row.cols = cols;
}

const NodeRecord* NodeTable::find(int32_t nodeId) const {
  if (!allocated()) return nullptr;
  auto it = slotIndex_.find(nodeId);
  if (it == slotIndex_.end() || it->second.empty()) return nullptr;
  return &records_.get()[*it->second.begin()];
}

int32_t NodeTable::store(const NodeRecord& record) {
  if (!allocated()) return 0;
  if (next_ >= kNodeTableSize || next_ < 0) next_ = 0;
  const int32_t slot = next_;
  NodeRecord& target = records_.get()[slot];
  auto old = slotIndex_.find(target.nodeId);
  if (old != slotIndex_.end()) old->second.erase(slot);
  std::memcpy(&target, &record, sizeof target);
  markWritten(slot);
  slotIndex_[target.nodeId].insert(slot);
  ++next_;
  return 0;
}

int32_t NodeTable::load(const ModuleContext& ctx, NodeRecord* record, int32_t nodeId, char* errText,
                        uint32_t errSize) {
  if (!allocated()) {
    gSetError(errText, errSize, kNotOpenMessage);
    return -1;
  }
  if (const NodeRecord* cached = find(nodeId)) {
    std::memcpy(record, cached, sizeof *record);
    return 0;
  }
  std::memset(record, 0, sizeof *record);
  auto known = rows_.find(nodeId);
  if (known != rows_.end()) {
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
    auto rs = gOpenRecordset<CDB_ComtainerNodeAttr>(ctx.database, sql, errText, errSize);
    if (!rs) return -1;
    if (rs->isEOF()) {
      gSetError(errText, errSize, "No data from the nodeid");
      return -1;
    }
    char where[32];
    std::snprintf(where, sizeof where, "Node %d", nodeId);
    if (!gFitsNodeRecordNames(rs->chr_otherattr, rs->chr_nodetypename, where, errText, errSize)) return -1;
    record->rows = rs->num_rows;
    record->cols = rs->num_cols;
    gCopyText(record->moduleName, sizeof record->moduleName, rs->chr_nodetypename);
    gCopyText(record->typeName, sizeof record->typeName, rs->chr_otherattr);
    rs->close();
  }
  record->nodeId = nodeId;
  char message[kDriverMessageSize] = {0};
  if (gReadAttrFile(ctx, record, message, sizeof message) != 0) {
    keepRow(nodeId, record->moduleName, record->typeName, record->rows, record->cols);
    gSetError(errText, errSize, message);
    return -1;
  }
  rows_.erase(nodeId);
  store(*record);
  return 0;
}
