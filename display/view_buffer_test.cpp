// The child element table and the progress notice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/view_buffer.h"
#include "testing/display_fixture.h"

using qev::testing::DisplayTest;
using qev::testing::host;

namespace {

class ElementTableTest : public DisplayTest {
 protected:
  ViewSlot& slot() { return views().slot(0); }
};

TEST_F(ElementTableTest, ChildrenFillTheCellsOfTheirPositions) {
  insertNode(10, 0, 1, "tank");
  insertNode(11, 10, 1, "R1");
  insertNode(12, 10, 2, "R2");
  insertNode(15, 10, 5, "R5");
  insertNode(99, 20, 3, "elsewhere");
  // Leftovers of an earlier fill are cleared; marks and colours are not.
  slot().cells[2].node = 77;
  std::strcpy(slot().cells[2].childName, "old");
  slot().cells[4].selected = 1;
  slot().cells[4].colour = 0x123456;

  ASSERT_EQ(gGetCNodeElems(context(), 10, &slot(), err, sizeof err), 0) << err;
  const struct {
    int cell;
    int32_t node;
    const char* name;
  } expected[] = {{0, 11, "R1"}, {1, 12, "R2"}, {2, 0, ""}, {3, 0, ""}, {4, 15, "R5"}, {5, 0, ""}};
  for (const auto& e : expected) {
    EXPECT_EQ(slot().cells[e.cell].node, e.node) << "cell " << e.cell;
    EXPECT_STREQ(slot().cells[e.cell].childName, e.name) << "cell " << e.cell;
  }
  EXPECT_EQ(slot().cells[4].selected, 1);
  EXPECT_EQ(slot().cells[4].colour, 0x123456u);
  EXPECT_TRUE(host().logOf("qev_sampleshelf").empty());
}

TEST_F(ElementTableTest, ChildrensRowsGoToTheNodeTableWithThem) {
  writeType("two", "h,\n1,\n2,\nA,1,1,2,2,0,0,\nB,1,1,2,2,0,0,\n");
  insertNode(10, 0, 1, "rack", "two", "qev_lnt");
  insertNode(11, 10, 1, "B1", "two", "qev_lnt");
  insertNode(12, 10, 2, "B2");
  insertNode(13, 10, 3000, "beyond", "two", "other");
  store->exec("update container_node set num_rows = 7, num_cols = 3 where num_node = 12");
  ASSERT_EQ(gGetCNodeElems(context(), 10, &slot(), err, sizeof err, &nodes()), 0) << err;

  // Loading the children asks the database nothing more.
  store->exec("alter table container_node rename to container_node_gone");
  NodeRecord record;
  ASSERT_EQ(nodes().load(context(), &record, 11, err, sizeof err), 0) << err;
  EXPECT_STREQ(record.moduleName, "qev_lnt");
  EXPECT_STREQ(record.typeName, "two");
  EXPECT_EQ(record.rows, 2);
  ASSERT_EQ(nodes().load(context(), &record, 13, err, sizeof err), 0) << "a child outside the cells too";
  EXPECT_STREQ(record.moduleName, "other");
  // A child without a layout fails on its attribute file, as a load from
  // its row would.
  EXPECT_EQ(nodes().load(context(), &record, 12, err, sizeof err), -1);
  EXPECT_STREQ(err, "Open attrfile error!");
  EXPECT_EQ(nodes().load(context(), &record, 10, err, sizeof err), -1) << "the parent was not read";
  store->exec("alter table container_node_gone rename to container_node");

  // Without a node table nothing is kept.
  nodes().clear();
  ASSERT_EQ(gGetCNodeElems(context(), 10, &slot(), err, sizeof err), 0) << err;
  store->exec("alter table container_node rename to container_node_gone");
  EXPECT_EQ(nodes().load(context(), &record, 11, err, sizeof err), -1);
  store->exec("alter table container_node_gone rename to container_node");
}

TEST_F(ElementTableTest, PositionsOutsideTheTableAreLoggedAndSkipped) {
  insertNode(10, 0, 1, "tank");
  insertNode(20, 10, 0, "zero");
  insertNode(21, 10, -3, "negative");
  insertNode(22, 10, 1025, "beyond");
  insertNode(23, 10, 1024, "last");
  insertNode(24, 10, 7, "seven");

  ASSERT_EQ(gGetCNodeElems(context(), 10, &slot(), err, sizeof err), 0) << err;
  EXPECT_EQ(slot().cells[1023].node, 23);
  EXPECT_EQ(slot().cells[6].node, 24);
  int filled = 0;
  for (const ElementCell& cell : slot().cells) filled += cell.node != 0;
  EXPECT_EQ(filled, 2);
  const std::vector<std::string> lines = host().logOf("qev_sampleshelf");
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(line, "gGetCNodeElems pos in fnode error");
}

TEST_F(ElementTableTest, LongNamesKeepTheirFirst63Characters) {
  const std::string name(64, 'n');
  insertNode(10, 0, 1, "tank");
  insertNode(11, 10, 1, name);
  ASSERT_EQ(gGetCNodeElems(context(), 10, &slot(), err, sizeof err), 0) << err;
  EXPECT_EQ(std::string(slot().cells[0].childName), name.substr(0, 63));
}

TEST_F(ElementTableTest, FailuresReportTheirMessage) {
  // A rejected statement brings the driver's message.
  store->exec("alter table container_node rename to container_node_gone");
  EXPECT_EQ(gGetCNodeElems(context(), 10, &slot(), err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("container_node"), std::string::npos) << err;
  store->exec("alter table container_node_gone rename to container_node");

  // No connection: the result set does not open.
  ModuleContext noConnection = context();
  noConnection.database = SQL_NULL_HDBC;
  EXPECT_EQ(gGetCNodeElems(noConnection, 10, &slot(), err, sizeof err), -1);
  EXPECT_STREQ(err, "Open recordset error");
}

TEST_F(ElementTableTest, ProgressReachesAnExistingMainWindowOnly) {
  // No main window yet: nothing is sent, and the empty answer is not kept.
  gNotifyProgress(module().mainWindow(), 5);
  QevWindow* main = makeMainWindow();
  gNotifyProgress(module().mainWindow(), 10);
  gNotifyProgress(module().mainWindow(), 20);
  EXPECT_EQ(progress, (std::vector<intptr_t>{10, 20}));

  // The handle is kept: the host is not asked again.
  host().mainWindow = nullptr;
  gNotifyProgress(module().mainWindow(), 30);
  EXPECT_EQ(progress, (std::vector<intptr_t>{10, 20, 30}));

  // A window that no longer exists gets nothing.
  destroyWindow(main);
  EXPECT_EQ(gNotifyProgress(module().mainWindow(), 40), 0);
  EXPECT_EQ(progress, (std::vector<intptr_t>{10, 20, 30}));
}

}  // namespace
