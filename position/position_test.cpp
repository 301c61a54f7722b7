// Position strings of positions and nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nodetype/node_table.h"
#include "position/position.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

// Checks position labels at two levels: directly on a loaded type record, and through
// qev_getnostrbypos, which goes from a node's row to its parent's type. The fixture gives node 100
// ten labelled elements, places one child within them and one past the end, and adds a parent
// whose type cannot be loaded.
class PositionTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    std::string type = "h,\n1,\n10,\n";
    for (int i = 1; i <= 10; ++i) type += "P" + std::to_string(i) + ",0,0,1,1,0,0,\n";
    writeType("ten", type);
    insertNode(100, 0, 0, "box", "ten", "qev_lnt");
    insertNode(103, 100, 3, "tube");
    insertNode(112, 100, 12, "beyond");
    insertNode(200, 0, 0, "untyped");  // no attribute file
    insertNode(201, 200, 1);
  }
};

TEST_F(PositionTest, LabelsByIndexAndByPosition) {
  NodeRecord record;
  ASSERT_EQ(nodes().load(context(), &record, 100, err, sizeof err), 0) << err;
  struct Case {
    int32_t n;
    const char* byIndex;
    const char* byPos;
  };
  // Index is 0-based and position 1-based, so 10 is past the last index and gives the number "10",
  // yet as a position it still names P10.
  for (const Case& c : {Case{0, "P1", "0"}, Case{1, "P2", "P1"}, Case{9, "P10", "P9"}, Case{10, "10", "P10"},
                        Case{11, "11", "11"}, Case{-1, "-1", "-1"}}) {
    EXPECT_STREQ(gGetPosStrByIndex(c.n, &record), c.byIndex) << c.n;
    EXPECT_STREQ(gGetPosStrByPos(c.n, &record), c.byPos) << c.n;
  }
}

TEST_F(PositionTest, NodeInItsParent) {
  struct Case {
    int32_t node;
    const char* expected;
  };
  // Node 112 sits at position 12 of ten and falls back to the number; 100 has parent 0 and 999 has
  // no row, so both give empty text.
  for (const Case& c : {Case{103, "P3"}, Case{112, "12"}, Case{100, ""}, Case{999, ""}, Case{201, ""}}) {
    char text[32];
    // The filler shows that an empty result was really written and terminated.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(qev_getnostrbypos(c.node, 55, text, sizeof text, err, sizeof err), 0) << c.node;
    EXPECT_STREQ(text, c.expected) << c.node;
  }
  // The parent without an attribute file is logged, not reported.
  EXPECT_EQ(host().logOf("gGetPosStrByfNodecNode"), std::vector<std::string>{"Open attrfile error!"});
  const auto lines = host().logOf("qev_getnostrbypos");
  ASSERT_GE(lines.size(), 4u);
  // The logged 55 has no effect on the label, which came from the row's position 3.
  EXPECT_EQ(lines[0], "NodeID = 103, pPos = 55");
  EXPECT_EQ(lines[1], "gGetfNodeByNode");
  EXPECT_EQ(lines[2], "gGetPosStrByfNodecNode");
  EXPECT_EQ(lines[3], "return");
}

TEST_F(PositionTest, TextIsCutToTheHostsBuffer) {
  char text[3];
  EXPECT_EQ(qev_getnostrbypos(103, 0, text, sizeof text, err, sizeof err), 0);
  EXPECT_STREQ(text, "P3");
  // Two bytes leave room for one character and the terminator.
  char tiny[2];
  EXPECT_EQ(qev_getnostrbypos(103, 0, tiny, sizeof tiny, err, sizeof err), 0);
  EXPECT_STREQ(tiny, "P");
  EXPECT_EQ(qev_getnostrbypos(103, 0, nullptr, 0, err, sizeof err), 0);
}

TEST_F(PositionTest, DatabaseFailureIsReturned) {
  store->exec("alter table container_node rename to gone");
  // The parent's read fails before the buffer is cleared, so this text must survive.
  char text[16] = "unchanged";
  EXPECT_EQ(qev_getnostrbypos(103, 0, text, sizeof text, err, sizeof err), -1);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_NE(std::string(err).find("container_node"), std::string::npos) << err;
  EXPECT_EQ(gGetPosInfNode(context(), 103), -1);
  EXPECT_FALSE(host().logOf("gGetPosInfNode").empty());
  EXPECT_EQ(qev_getposbynostr(1, 2, 3, 4), 0);
}

}  // namespace
