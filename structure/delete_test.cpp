// qev_delete against a real store: what it removes and resets, the three
// refusals, and that a container is removed whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qev/qev_lnt.h"
#include "structure/delete.h"
#include "structure/structure_fixture_test.h"

using qev::testing::host;

namespace {

// 使用中或非空，无法删除 in GBK.
const std::string kInUseMessage = "\xca\xb9\xd3\xc3\xd6\xd0\xbb\xf2\xb7\xc7\xbf\xd5\xa3\xac\xce\xde\xb7\xa8\xc9\xbe\xb3\xfd";

// Fixture for containers of type abc, whose labels A, B and C stand for positions 1, 2 and 3. A
// refusal message begins with the label of the blocking child, so the expected texts below depend
// on this order.
class DeleteTest : public structure_testing::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    writeType("abc", structure_testing::rectangleType({"A", "B", "C"}));
  }

  // A laid-out container (type abc) with children at positions 1..3,
  // numbered first + 0..2, each with a zone and a user site.
  void makeContainer(int32_t node, int32_t first, int32_t parent = 0) {
    insertNode(node, parent, 1, "box", "abc", "qev_lnt");
    // The removal looks for num_out 2 on the children, so the value on the container itself does
    // not refuse it. The nonzero layout columns let a test see that the reset took place.
    store->exec("update container_node set num_out = 2, num_rows = 3, num_cols = 1 where num_node = " +
                std::to_string(node));
    for (int32_t i = 0; i < 3; ++i) {
      insertNode(first + i, node, i + 1);
      store->exec("insert into org_zone_site(num_node, num_zoneid) values(" + std::to_string(first + i) + ", 1)");
      store->exec("insert into org_user_site(num_node, num_userid) values(" + std::to_string(first + i) + ", 1)");
    }
  }

  int32_t remove() { return qev_delete(listPath.c_str(), err, sizeof err); }

  // Adds up both site tables: 2 for a child as makeContainer leaves it, 0 once both deletes have
  // run. A result of 1 for such a child would mean that only one table was cleared.
  int64_t sitesOf(int32_t node) {
    const std::string n = std::to_string(node);
    return count("select count(*) from org_zone_site where num_node = " + n) +
           count("select count(*) from org_user_site where num_node = " + n);
  }
};

TEST_F(DeleteTest, RemovesTheChildrenWithTheirSitesAndResetsTheContainer) {
  makeContainer(77, 2001);
  insertNode(3000, 0, 0);  // an unrelated node keeps its sites
  store->exec("insert into org_zone_site(num_node, num_zoneid) values(3000, 1)");
  writeList("77\n");
  ASSERT_EQ(remove(), 0) << err;
  EXPECT_TRUE(childrenOf(77).empty());
  for (int32_t child : {2001, 2002, 2003}) EXPECT_EQ(sitesOf(child), 0) << child;
  EXPECT_EQ(sitesOf(3000), 1);
  // The container is an empty position again, in its place and with its name.
  for (const char* c : {"num_rows", "num_cols", "num_rowstart", "num_colstart", "num_count", "num_pos",
                        "num_posstart", "num_displaytype", "num_nexttype"})
    EXPECT_EQ(column(77, c), "0") << c;
  EXPECT_EQ(column(77, "chr_nodetypename"), " ");
  EXPECT_EQ(column(77, "chr_otherattr"), " ");
  // The reset statement does not name num_out, so the 2 set by makeContainer stays.
  EXPECT_EQ(column(77, "num_out"), "2");
  EXPECT_EQ(column(77, "chr_name"), "box");
  EXPECT_EQ(column(77, "dat_modify"), "2026-12-22 13:08:18");
  EXPECT_EQ(column(77, "num_modifyuserid"), "7");
  // Nine deletes and the reset, each traced; the reset is the last.
  EXPECT_EQ(host().traceCalls, 10);
  // Compared character for character, uneven spacing included, so any change to the text of
  // kSqlResetLayout has to be made here too.
  EXPECT_EQ(home->read("temp/run0.sql"),
            "update container_node set chr_nodetypename = ' ', num_rows = 0, num_cols = 0, num_rowstart = "
            "0,num_colstart = 0,num_count =0, num_pos = 0, num_posstart = 0,num_displaytype=0,num_nexttype = 0, "
            "chr_otherattr=' ',dat_modify='2026-12-22 13:08:18',num_modifyuserid=7 where num_node = 77");
  EXPECT_EQ(host().logOf("qev_delete"), std::vector<std::string>{"..."});
}

TEST_F(DeleteTest, ContainerWithoutChildrenIsReset) {
  insertNode(77, 0, 0, "tank", "abc", "qev_lnt");
  writeList("77\n");
  ASSERT_EQ(remove(), 0) << err;
  EXPECT_EQ(column(77, "chr_otherattr"), " ");
  // With no children the delete loop does not run, which leaves the reset as the one traced
  // statement. The opening lock on the rows goes through gExecuteDirect and is not in this count.
  EXPECT_EQ(host().traceCalls, 1);
}

// Each refusal names the position of the child in use (the container's
// label for it) followed by the catalogue text, and changes nothing.
TEST_F(DeleteTest, RefusesAContainerWithAPositionInUse) {
  // Left open on purpose: each case appends num_deleted and num_state, so "1, 1)" is a sample
  // marked deleted in state 1. The sample sits on 2002, the child at position 2.
  const std::string sample = "insert into sample_info(num_id, num_node, num_deleted, num_state) values(1, 2002, ";
  const std::string grandchild = "insert into container_node(num_node, num_fnode, num_posinfnode) values(5000, 2002, 1)";
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    bool refused;
  } cases[] = {
      {"sample marked deleted but still in place", {sample + "1, 1)"}, true},
      {"live sample", {sample + "0, 2)"}, true},
      {"sample gone out", {sample + "0, 3)"}, false},
      {"child with children", {grandchild}, true},
      {"child with children and num_out 1",
       {grandchild, "update container_node set num_out = 1 where num_node = 2002"}, true},
  };
  // Every case starts from emptied tables, because a refused case leaves its container, children
  // and sites behind and makeContainer inserts the same numbers again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->exec("delete from container_node");
    store->exec("delete from sample_info");
    store->exec("delete from org_zone_site");
    store->exec("delete from org_user_site");
    makeContainer(77, 2001);
    for (const std::string& sql : c.setup) store->exec(sql);
    // Taken after the case's setup, so that the comparison covers the grandchild and the changed
    // num_out as well.
    const std::vector<std::string> before = dumpNodes();
    writeList("77\n");
    // Cleared so that the message of an earlier case cannot satisfy the comparison below.
    std::memset(err, 0, sizeof err);
    if (c.refused) {
      EXPECT_EQ(remove(), -1);
      EXPECT_EQ(std::string(err), "B" + kInUseMessage);
      EXPECT_EQ(dumpNodes(), before);
      EXPECT_EQ(sitesOf(2002), 2);
    } else {
      EXPECT_EQ(remove(), 0) << err;
      EXPECT_TRUE(childrenOf(77).empty());
    }
  }
}

TEST_F(DeleteTest, FirstChildReturnedWithNumOut2RefusesTheContainer) {
  makeContainer(77, 2001);
  // A single child, so that it is the one the database returns first.
  store->exec("delete from container_node where num_node in (2002, 2003)");
  store->exec("update container_node set num_out = 2 where num_node = 2001");
  writeList("77\n");
  EXPECT_EQ(remove(), -1);
  EXPECT_EQ(std::string(err), "A" + kInUseMessage);
  EXPECT_EQ(childrenOf(77), std::vector<int32_t>{2001});
  // The refusal changed nothing, so the check can be run again directly; it returns the number of
  // the blocking child, not that of the container.
  EXPECT_EQ(gFindBlockingChild(store->handle(), 77, err, sizeof err), 2001);
}

TEST_F(DeleteTest, ListWhoseSecondContainerIsRefusedStopsThere) {
  makeContainer(71, 2001);
  makeContainer(72, 2011);
  makeContainer(73, 2021);
  // 2013 is the third child of 72 (2011 + 2), hence the label C in the message.
  store->exec("insert into sample_info(num_id, num_node, num_deleted, num_state) values(1, 2013, 0, 1)");
  writeList("71\n72\n73\n");
  EXPECT_EQ(remove(), -1);
  EXPECT_EQ(std::string(err), "C" + kInUseMessage);
  // Each container is its own transaction: 71 was committed before 72 was refused and is not
  // brought back, while 73 is never reached.
  EXPECT_TRUE(childrenOf(71).empty());
  EXPECT_EQ(childrenOf(72).size(), 3u);
  EXPECT_EQ(childrenOf(73).size(), 3u);
  EXPECT_EQ(column(73, "chr_otherattr"), "abc");
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
}

TEST_F(DeleteTest, BlankLinesAdvanceTheBar) {
  makeContainer(77, 2001);
  insertNode(78, 0, 0);  // a top-level row: its parent number 0 must not be taken for a container
  writeList("\r\n77\r\n \n\t\n");
  ASSERT_EQ(remove(), 0) << err;
  // The list has four lines, of which only the second names a container. Line k sets k * 100 / 4,
  // giving 25, 50, 75 and 100 after the opening 1.
  EXPECT_EQ(qev::headlessLog().progressPositions, (std::vector<int32_t>{1, 25, 50, 75, 100}));
  EXPECT_TRUE(childrenOf(77).empty());
  EXPECT_EQ(column(78, "num_node"), "78");
}

TEST_F(DeleteTest, EmptyListChangesNothing) {
  makeContainer(77, 2001);
  const std::vector<std::string> before = dumpNodes();
  writeList("");
  // With no lines the loop body and its progress step are both skipped, so the division by the
  // line count never happens with 0.
  EXPECT_EQ(remove(), 0) << err;
  EXPECT_EQ(dumpNodes(), before);
  EXPECT_EQ(qev::headlessLog().progressOpened, 1);
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
}

TEST_F(DeleteTest, MissingListFileIsReported) {
  EXPECT_EQ(qev_delete(home->file("temp/none.txt").c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "pNodefile open error!");
  // The list is read before the progress window opens, so an unreadable file shows no bar at all.
  EXPECT_EQ(qev::headlessLog().progressOpened, 0);
}

TEST_F(DeleteTest, ContainerWithMoreThan1024ChildrenIsRefusedWhole) {
  insertNode(77, 0, 0, "big", "abc", "qev_lnt");
  // Makes children 5001 to 6025, one more than kMaxDeletedChildren. readChildren stops after the
  // 1025th row, which is enough to tell that there are too many. Their num_out of 0 keeps the
  // in-use check from refusing the second run.
  store->exec(
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1025) "
      "insert into container_node(num_node, num_fnode, num_posinfnode, num_out) select 5000 + x, 77, x, 0 from c");
  writeList("77\n");
  EXPECT_EQ(remove(), -1);
  EXPECT_STREQ(err, "Container 77 has more than 1024 children; its structure is not removed");
  EXPECT_EQ(childrenOf(77).size(), 1025u);
  EXPECT_EQ(column(77, "chr_otherattr"), "abc");
  // 1024 children are removed as usual.
  store->exec("delete from container_node where num_node = 6025");
  EXPECT_EQ(remove(), 0) << err;
  EXPECT_TRUE(childrenOf(77).empty());
}

// A statement failing part-way rolls back what the container's removal did
// so far: its children, their sites and its layout are all still there.
TEST_F(DeleteTest, FailurePartWayLeavesTheContainerAsItWas) {
  makeContainer(71, 2001);
  makeContainer(77, 2011);
  // The children go in position order, each with its row, zone site and user site. Three deletes
  // for 2011 and two for 2012 have succeeded when the sixth is refused, so there is real work to
  // roll back.
  store->exec(
      "create trigger refuse_site before delete on org_user_site when old.num_node = 2012 "
      "begin select raise(fail, 'site refused'); end");
  const std::vector<std::string> before = dumpNodes();
  // 77 comes first, so its failure also ends the run before 71; the unchanged dump covers both
  // containers.
  writeList("77\n71\n");
  EXPECT_EQ(remove(), -1);
  EXPECT_NE(std::string(err).find("site refused"), std::string::npos) << err;
  EXPECT_EQ(dumpNodes(), before);
  // dumpNodes is compared for the node rows; the sites are counted separately to show that their
  // deletes were rolled back too.
  for (int32_t child : {2011, 2012, 2013}) EXPECT_EQ(sitesOf(child), 2) << child;
  const std::vector<std::string> lines = host().logOf("gDeleteChildNode");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("site refused"), std::string::npos);
  EXPECT_EQ(lines[1], "delete from org_user_site where num_node = 2012");
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
  // The connection belongs to the host, so a failed removal must not leave it inside an open
  // transaction.
  expectAutocommit();
}

TEST_F(DeleteTest, FailedCheckQueryReturnsTheDriversMessage) {
  makeContainer(77, 2001);
  // The sample query is the last of the three checks, so the children have been read and the two
  // earlier checks passed when it fails. No delete has run by then.
  store->exec("drop table sample_info");
  writeList("77\n");
  EXPECT_EQ(remove(), -1);
  EXPECT_NE(std::string(err).find("no such table"), std::string::npos) << err;
  EXPECT_EQ(childrenOf(77).size(), 3u);
}

TEST_F(DeleteTest, RefusedWhileTheModuleIsClosed) {
  qev_close(0, 0);
  writeList("77\n");
  EXPECT_EQ(remove(), -1);
  EXPECT_STREQ(err, "Module not open!");
  // Opened again on the same store, so that this test does not leave the module closed behind it.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

}  // namespace

namespace {

class LongListTest : public structure_testing::StructureTest {};

// Past 21,474,836 lines the line number times 100 leaves 32 bits: the bar
// must still only go forward, to 100.
TEST_F(LongListTest, TheBarOfAListOfMoreThan21MillionLinesOnlyGoesForward) {
  writeList(std::string(22000000, '\n'));
  ASSERT_EQ(qev_delete(listPath.c_str(), err, sizeof err), 0) << err;
  // The first line gives 1 * 100 / 22,000,000 = 0, which is below the opening 1. The order is
  // therefore checked from the second entry on.
  const std::vector<int32_t>& positions = qev::headlessLog().progressPositions;
  ASSERT_FALSE(positions.empty());
  // The first position is the 1 the window opens with.
  EXPECT_TRUE(std::is_sorted(positions.begin() + 1, positions.end())) << "the bar went back";
  EXPECT_EQ(positions.back(), 100);
}

}  // namespace
