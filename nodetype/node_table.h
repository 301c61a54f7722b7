// The NodeTable: a ring of 2048 NodeRecords that caches node layouts, and
// the loader that fills it (the system's gLoadNodeRecord).
//
// The table owns its storage, allocated at the module's first open and
// released at its last close; before, after and without it every lookup
// misses and every load fails. Not thread-safe.
#ifndef QEV_NODETYPE_NODE_TABLE_H
#define QEV_NODETYPE_NODE_TABLE_H

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "nodetype/node_record.h"

constexpr int kNodeTableSize = 2048;

class NodeTable {
 public:
  NodeTable() = default;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  // Allocates the storage, every slot empty (zero) and the ring at slot 0; a
  // table allocated already is released first. false without memory.
  bool allocate();
  void release();
  bool allocated() const { return records_ != nullptr; }

  // The slot holding nodeId (the first one, scanning from slot 0), or
  // nullptr. Node 0 finds an empty slot while one is left.
  const NodeRecord* find(int32_t nodeId) const;
  // Copies the record into the next slot of the ring. Returns 0.
  int32_t store(const NodeRecord& record);
  // Loads a node's record: from the table, or else from its container_node
  // row on the context's connection and its attribute file (then stored).
  // 0 with *record filled, or -1 with a message ("Module not open!" when the
  // table is not allocated).
  int32_t load(const ModuleContext& ctx, NodeRecord* record, int32_t nodeId, char* errText, uint32_t errSize);
  // Keeps what a load reads from a node's row (chr_nodetypename, chr_otherattr,
  // num_rows, num_cols), read by a query of the caller's: the node's next load
  // takes it instead of asking the database. Kept until that load succeeds or
  // the table is cleared.
  void keepRow(int32_t nodeId, const char* moduleName, const char* typeName, int32_t rows, int32_t cols);
  // Empties every slot and forgets the rows kept; the ring's next slot keeps
  // its place.
  void clear();

  // The kNodeTableSize slots (null when not allocated) and the ring's next slot.
  const NodeRecord* records() const { return records_.get(); }
  int32_t next() const { return next_; }

 private:
  // The storage is mapped from the system rather than taken from the heap:
  // its pages arrive zeroed and only those that a record is written to
  // become resident, so an open costs no 30 MB of zeroing.
  struct FreeRecords {
    void operator()(NodeRecord* records) const;
  };
  // What a load reads from a node's row.
  struct RowFields {
    char moduleName[128];
    char typeName[32];
    int32_t rows;
    int32_t cols;
  };
  void startIndex();
  void markWritten(int32_t slot);

  std::unique_ptr<NodeRecord, FreeRecords> records_;
  int32_t next_ = 0;
  // Node number -> the slots holding it, in ascending order.
  std::unordered_map<int32_t, std::set<int32_t>> slotIndex_;
  // Rows read ahead by keepRow, or by loads whose attribute file failed, by
  // node number.
  std::unordered_map<int32_t, RowFields> rows_;
  // Slots written since the table was last emptied: a clear zeroes only
  // these (every full drawing clears the table), and a slot never written
  // stays untouched.
  std::vector<int32_t> writtenSlots_;
  std::vector<bool> slotWritten_;
};

#endif
