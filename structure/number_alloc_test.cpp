// Node number allocation against a real store: where the first number comes
// from, how one container's children follow it, the retries, and the child
// row written.
#include "structure/number_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "structure/structure_fixture_test.h"

using qev::testing::host;

namespace {

class NumberAllocTest : public structure_testing::StructureTest {
 protected:
  int32_t create(int32_t* lastID, int32_t position, const char* text = "A", int32_t sqlMode = 0) {
    const int32_t ancestors[4] = {77, 0, 0, 0};
    return gCreateNewNodeID(context(), lastID, 0, 77, position, ancestors, text, sqlMode, err, sizeof err);
  }
};

TEST_F(NumberAllocTest, EmptyStoreStartsAt1025AndSeedsTheTable) {
  insertNode(77, 0, 0);
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), 1025);
  EXPECT_EQ(lastID, 1025);
  const auto rows = store->query("select num_id, num_max from container_nodemax");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].value_or(""), "1");
  EXPECT_EQ(rows[0][1].value_or(""), "1025");
  // The seed goes through the traced execution even in direct mode; nothing else does.
  EXPECT_EQ(host().traceCalls, 1);
}

TEST_F(NumberAllocTest, ChildrenOfOneContainerFollowTheStoredMaximumWithoutReadingItAgain) {
  insertNode(77, 0, 0);
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 5000)");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), 5001);
  // Changing the stored value now shows that the next children do not read it.
  store->exec("update container_nodemax set num_max = 9000");
  EXPECT_EQ(create(&lastID, 2), 5002);
  EXPECT_EQ(create(&lastID, 3), 5003);
  EXPECT_EQ(count("select num_max from container_nodemax"), 5003);
}

TEST_F(NumberAllocTest, LargestStoredMaximumCountsWhenThereAreSeveralRows) {
  insertNode(77, 0, 0);
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 3000)");
  store->exec("insert into container_nodemax(num_id, num_max) values(2, 4000)");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), 4001);
  // The update sets every row.
  EXPECT_EQ(count("select count(*) from container_nodemax where num_max = 4001"), 2);
}

TEST_F(NumberAllocTest, UsedNumberFailsOnceThenTheLargestNodeAbove1024Counts) {
  insertNode(77, 0, 0);
  insertNode(1501, 77, 9);
  insertNode(2000, 77, 10);
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 1500)");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), 2001);
  const std::vector<std::string> lines = host().logOf("gCreateNewNodeID");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("UNIQUE"), std::string::npos) << lines[0];  // the driver's message
  EXPECT_EQ(lines[1].rfind("insert into container_node(num_node", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("values( 1501,' ',77,0,1, 0,"), std::string::npos) << lines[1];
  EXPECT_EQ(count("select num_max from container_nodemax"), 2001);
}

TEST_F(NumberAllocTest, StoredValueBelow1024IsUsedAndReadAgainForEveryChild) {
  insertNode(77, 0, 0);
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 7)");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), 8);
  store->exec("update container_nodemax set num_max = 50");
  EXPECT_EQ(create(&lastID, 2), 51);
}

TEST_F(NumberAllocTest, ChildRowHoldsTheValuesOfANewPosition) {
  insertNode(77, 0, 0);
  int32_t lastID = 0;
  const int32_t ancestors[4] = {11, 22, 33, 44};
  ASSERT_EQ(gCreateNewNodeID(context(), &lastID, 2, 77, 5, ancestors, "C7", 0, err, sizeof err), 1025) << err;
  const auto rows = store->query("select * from container_node where num_node = 1025");
  ASSERT_EQ(rows.size(), 1u);
  const std::string date = "2026-12-22 13:08:18";  // the test host's literal, unquoted by the store
  const std::vector<std::string> expected = {
      "1025", " ", "77", "0", "5", "2", " ", date, date, "0", date, "0", "0", "0", "0", "0", "0", "0", "0",
      "0",    "0", " ", date, date, "0", "0", "0", "0", " ", "0", " ", " ", "11", "22", "33", "44", "C7"};
  ASSERT_EQ(rows[0].size(), expected.size());
  for (size_t c = 0; c < expected.size(); ++c) EXPECT_EQ(rows[0][c].value_or("NULL"), expected[c]) << "column " << c + 1;
}

TEST_F(NumberAllocTest, PositionTextIsStoredAsItIsCutTo31Characters) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"", " "},
      {"A1", "A1"},
      {"O'Neil", "O'Neil"},
      {"''", "''"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
  };
  insertNode(77, 0, 0);
  int32_t lastID = 0;
  int32_t position = 0;
  for (const Case& c : cases) {
    const int32_t node = create(&lastID, ++position, c.text);
    ASSERT_GT(node, 0) << c.text << ": " << err;
    EXPECT_EQ(column(node, "chr_posinfnode"), c.stored) << "text \"" << c.text << "\"";
  }
}

// Every insert refused: ten attempts, each logged, then -1, and the caller
// learns the driver's message in every mode.
TEST_F(NumberAllocTest, GivesUpAfterTenFailedInserts) {
  insertNode(77, 0, 0);
  store->exec(
      "create trigger refuse_children before insert on container_node when new.num_fnode = 77 "
      "begin select raise(fail, 'children refused'); end");
  for (int32_t sqlMode : {0, 1, 2}) {
    host().log.clear();
    std::strcpy(err, "untouched");
    int32_t lastID = 0;
    EXPECT_EQ(create(&lastID, 1, "A", sqlMode), -1) << "mode " << sqlMode;
    EXPECT_EQ(host().logOf("gCreateNewNodeID").size(), 20u) << "mode " << sqlMode;
    EXPECT_NE(std::string(err).find("children refused"), std::string::npos) << err;
  }
  EXPECT_EQ(count("select count(*) from container_node where num_fnode = 77"), 0);
}

TEST_F(NumberAllocTest, TracedModeSendsEveryWriteThroughTheTrace) {
  insertNode(77, 0, 0);
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 5000)");
  int32_t lastID = 0;
  ASSERT_EQ(create(&lastID, 1, "A", 1), 5001) << err;
  EXPECT_EQ(host().traceCalls, 2);  // the insert and the update of the maximum
  EXPECT_EQ(home->read("temp/run0.sql"), "update container_nodemax set num_max = 5001");
  ASSERT_EQ(create(&lastID, 2, "B", 2), 5002) << err;
  EXPECT_EQ(host().traceCalls, 2);
}

// Without a transaction of the caller's (modes 1 and 2), each child is one
// of its own that first makes sure of its parent and of the numbers taken
// meanwhile by other writers.
TEST_F(NumberAllocTest, ChildOfItsOwnTransactionStartsAboveNumbersTakenMeanwhile) {
  insertNode(77, 0, 0);
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 5000)");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1, "A", 2), 5001);
  // Another writer takes 5002 and 5003 (and keeps container_nodemax up).
  insertNode(5002, 88, 1);
  insertNode(5003, 88, 2);
  store->exec("update container_nodemax set num_max = 5003");
  EXPECT_EQ(create(&lastID, 2, "B", 2), 5004);
  EXPECT_TRUE(host().logOf("gCreateNewNodeID").empty()) << "a number was tried that was taken";
  EXPECT_EQ(count("select num_max from container_nodemax"), 5004);
  expectAutocommit();
}

TEST_F(NumberAllocTest, ParentThatIsGoneGetsNoChild) {
  for (int32_t sqlMode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(sqlMode));
    host().log.clear();
    int32_t lastID = 0;
    EXPECT_EQ(create(&lastID, 1, "A", sqlMode), -1);
    EXPECT_STREQ(err, "Container 77 does not exist");
    EXPECT_EQ(host().logOf("gCreateNewNodeID"), std::vector<std::string>{"Container 77 does not exist"});
    EXPECT_EQ(count("select count(*) from container_node"), 0);
  }
  expectAutocommit();
}

TEST_F(NumberAllocTest, AncestorsComeFromTheRowAndStayAsPassedWithoutOne) {
  store->exec(
      "insert into container_node(num_node, num_fnode, num_fnode0, num_fnode1, num_fnode2, num_fnode3) "
      "values(2000, 1500, 77, 1500, 0, 0)");
  store->exec("insert into container_node(num_node, num_fnode, num_fnode0) values(2001, 77, 77)");
  int32_t set[4] = {9, 9, 9, 9};
  EXPECT_EQ(gGetAncestorsByNode(context(), 2000, set), 0);
  EXPECT_EQ(std::vector<int32_t>(set, set + 4), (std::vector<int32_t>{77, 1500, 0, 0}));
  EXPECT_EQ(gGetAncestorsByNode(context(), 2001, set), 0);  // NULL columns read as 0
  EXPECT_EQ(std::vector<int32_t>(set, set + 4), (std::vector<int32_t>{77, 0, 0, 0}));
  int32_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(gGetAncestorsByNode(context(), 4242, untouched), 0);
  EXPECT_EQ(std::vector<int32_t>(untouched, untouched + 4), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(NumberAllocTest, FailedReadsAreLoggedUnderTheirOwnNames) {
  store->exec("drop table container_nodemax");
  int32_t set[4] = {0, 0, 0, 0};
  EXPECT_EQ(gGetMaxIDFromContainer_nodemax(context()), -1);
  EXPECT_EQ(gSetMaxIDToContainer_nodemax(context(), 1100, 0), -1);
  store->exec("drop table container_node");
  EXPECT_EQ(gGetAncestorsByNode(context(), 77, set), -1);
  for (const char* function : {"gGetMaxIDFromContainer_nodemax", "gGetAncestorsByNode"}) {
    const std::vector<std::string> lines = host().logOf(function);
    ASSERT_EQ(lines.size(), 1u) << function;
    EXPECT_NE(lines[0].find("no such table"), std::string::npos) << function << ": " << lines[0];
  }
  const std::vector<std::string> setLines = host().logOf("gSetMaxIDToContainer_nodemax");
  ASSERT_EQ(setLines.size(), 2u);
  EXPECT_EQ(setLines[1], "update container_nodemax set num_max = 1100");
}

// When neither the stored maximum nor the rows give a number, the caller
// learns why, and the log says so under the allocator's name.
TEST_F(NumberAllocTest, NoSourceOfNumbersIsReportedAndLogged) {
  store->exec("drop table container_nodemax");
  store->exec("drop table container_node");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), -1);
  EXPECT_NE(std::string(err).find("no such table: container_node"), std::string::npos) << err;
  EXPECT_EQ(host().logOf("gCreateNewNodeID"), std::vector<std::string>{err});
}

// Without container_nodemax the allocator still numbers from the rows, and a
// failed update of the maximum does not undo the child.
TEST_F(NumberAllocTest, MissingMaximumTableFallsBackToTheRows) {
  insertNode(77, 0, 0);
  insertNode(3000, 77, 9);
  store->exec("drop table container_nodemax");
  int32_t lastID = 0;
  EXPECT_EQ(create(&lastID, 1), 3001) << err;
  EXPECT_EQ(column(3001, "num_fnode"), "77");
  EXPECT_EQ(create(&lastID, 2), 3002) << err;
}

}  // namespace
