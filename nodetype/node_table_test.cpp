// Node loading and the NodeTable cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nodetype/node_table.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::ModuleTest;

namespace {

class NodeTableTest : public ModuleTest {
 protected:
  void SetUp() override {
    // The type rack3 has three elements, A, B and C, so a loaded node of this type ends with rows
    // 3 and cols 1 whatever its database row says.
    ModuleTest::SetUp();
    writeType("rack3", "h,\n1,\n3,\nA,1,1,2,2,0,0,\nB,1,1,2,2,0,0,\nC,1,1,2,2,0,0,\n");
  }
  // Counts the loads that reached the database by renaming the table away.
  void hideTable() { store->exec("alter table container_node rename to container_node_hidden"); }
  // A test that hides the table calls this before it ends, so that container_node has its name
  // back.
  void unhideTable() { store->exec("alter table container_node_hidden rename to container_node"); }
};

TEST_F(NodeTableTest, LoadFillsFromRowAndTypeAndCaches) {
  insertNode(50, 0, 1, "tank", "rack3", "qev_lnt");
  // The row's 5 and 4 differ from the 3 and 1 that the attribute file leads to, so the checks
  // below can tell which of the two won.
  store->exec("update container_node set num_rows = 5, num_cols = 4 where num_node = 50");
  NodeRecord first;
  ASSERT_EQ(nodes().load(context(), &first, 50, err, sizeof err), 0) << err;
  EXPECT_EQ(first.nodeId, 50);
  EXPECT_STREQ(first.typeName, "rack3");
  EXPECT_STREQ(first.moduleName, "qev_lnt");
  EXPECT_EQ(first.rows, 3);  // the attribute file decides
  EXPECT_EQ(first.cols, 1);
  EXPECT_STREQ(first.elements[2].name, "C");

  hideTable();
  NodeRecord second;
  ASSERT_EQ(nodes().load(context(), &second, 50, err, sizeof err), 0) << "answered from the table";
  // Whole records can be compared because load zeroes the record before filling it and both store
  // and a cache hit copy all its bytes.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  // Clearing drops the slots and the kept rows alike, so the next load must query and fails while
  // the table is hidden.
  nodes().clear();
  EXPECT_EQ(nodes().load(context(), &second, 50, err, sizeof err), -1) << "a clear makes it read again";
  unhideTable();
}

TEST_F(NodeTableTest, FailuresStoreNothing) {
  NodeRecord record;
  EXPECT_EQ(nodes().load(context(), &record, 77, err, sizeof err), -1);
  EXPECT_STREQ(err, "No data from the nodeid");

  // The row exists but its type has no file yet: load keeps the row's fields and returns before
  // store, so the ring stays at slot 0.
  insertNode(60, 0, 1, "x", "later");
  EXPECT_EQ(nodes().load(context(), &record, 60, err, sizeof err), -1);
  EXPECT_STREQ(err, "Open attrfile error!");
  EXPECT_EQ(nodes().find(60), nullptr);
  EXPECT_EQ(nodes().next(), 0);
  // Once the attribute file appears the next load succeeds.
  writeType("later", "h,\n1,\n1,\nA,1,1,2,2,0,0,\n");
  // This retry takes the row's fields from memory and opens only the attribute file.
  EXPECT_EQ(nodes().load(context(), &record, 60, err, sizeof err), 0) << err;
  EXPECT_EQ(record.elementCount, 1);
}

TEST_F(NodeTableTest, NodeZeroIsAnsweredByAnEmptySlot) {
  hideTable();
  NodeRecord record;
  // Filling with 0xff first shows that the hit on slot 0 overwrites every byte of the record.
  std::memset(&record, 0xff, sizeof record);
  EXPECT_EQ(nodes().load(context(), &record, 0, err, sizeof err), 0);
  NodeRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  unhideTable();
}

TEST_F(NodeTableTest, RingReplacesTheOldestSlotFirst) {
  NodeRecord record{};
  // Numbers 1000 to 3047 fill all 2048 slots; the ring wraps to slot 0 only at the next store.
  for (int32_t i = 0; i < kNodeTableSize; ++i) {
    record.nodeId = 1000 + i;
    nodes().store(record);
  }
  EXPECT_EQ(nodes().find(1000), &nodes().records()[0]);
  EXPECT_EQ(nodes().find(1000 + kNodeTableSize - 1), &nodes().records()[kNodeTableSize - 1]);
  EXPECT_EQ(nodes().find(0), nullptr) << "no empty slot is left";

  insertNode(50, 0, 1, "tank", "rack3");
  NodeRecord loaded;
  ASSERT_EQ(nodes().load(context(), &loaded, 50, err, sizeof err), 0) << err;
  EXPECT_EQ(nodes().find(50), &nodes().records()[0]);
  EXPECT_EQ(nodes().find(1000), nullptr) << "slot 0's old record is gone";
  record.nodeId = 1000;  // stored again: into slot 1
  nodes().store(record);
  EXPECT_EQ(nodes().find(1000), &nodes().records()[1]);

  // The same number in two slots: the first slot answers.
  record.nodeId = 50;
  // This store lands in slot 2, so node 50 is now in slots 0 and 2, and find takes the lowest.
  nodes().store(record);
  EXPECT_EQ(nodes().find(50), &nodes().records()[0]);
}

TEST_F(NodeTableTest, ClosedModuleLoadsNothing) {
  qev_close(0, 0);
  NodeRecord record;
  EXPECT_EQ(nodes().load(context(), &record, 1, err, sizeof err), -1);
  EXPECT_EQ(nodes().find(1), nullptr);
  // Opens the module again, so the test leaves it open as it found it.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

}  // namespace
