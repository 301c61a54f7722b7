// The check of a store's structure and its repair, on a small real store:
// one sound tree, then one fault put into it per case.
#include "host/store/store_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/store/schema.h"
#include "testing/scratch_dir.h"

namespace {

using Kind = qevstore::StoreFinding::Kind;
using Found = std::vector<std::pair<Kind, int>>;

// Checks checkStore and repairStore against a real SQLite store in a scratch directory. The
// fixture builds one sound tree, and the table-driven tests rebuild it for each case by calling
// TearDown and SetUp themselves, so that no fault leaks into the next case. Faults go in as plain
// SQL through exec, and check() reduces the findings to pairs of kind and node that are compared
// with the expected list, order included. The history test calls checkStore directly, because it
// needs the finding's text and kind.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kHalfMade: return "half-made";
    case Kind::kChildrenNoLayout: return "positions without layout";
    case Kind::kDuplicatePosition: return "duplicate position";
    case Kind::kOrphan: return "orphan";
    case Kind::kParentZero: return "parent 0";
    case Kind::kAncestors: return "ancestors";
    case Kind::kNodeMaxBehind: return "nodemax behind";
    case Kind::kHistory: return "history";
  }
  return "?";
}

}  // namespace

namespace qevstore {
// Lies in the namespace of StoreFinding because GoogleTest finds PrintTo by argument-dependent
// lookup. A failed comparison of two Found lists then shows names such as "orphan" for the kinds.
void PrintTo(StoreFinding::Kind kind, std::ostream* out) { *out << kindName(kind); }
}  // namespace qevstore

namespace {

class StoreCheckTest : public ::testing::Test {
 protected:
  // Tank 1 laid out with two racks 1025 and 1026 (type t2); rack 1025 laid
  // out with two boxes 1027 and 1028 (type b2); 1026 is an empty position.
  void SetUp() override {
    dir = qev::testing::makeScratchDir("qev_check");
    ASSERT_FALSE(dir.empty());
    std::string error;
    // The file and its tables have to exist before the connection opens on the same path, and
    // container() needs both.
    ASSERT_TRUE(qevstore::createSqliteStore(dir + "/store.db", &error)) << error;
    ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(dir + "/store.db"), &error)) << error;
    container(1, 0, 0, 0, {0, 0, 0, 0}, "t2", 2);
    container(1025, 1, 1, 0, {1, 0, 0, 0}, "b2", 2);
    container(1026, 1, 2, 0, {1, 0, 0, 0}, " ", 0);
    container(1027, 1025, 1, 1, {1, 1025, 0, 0}, " ", 0);
    container(1028, 1025, 2, 1, {1, 1025, 0, 0}, " ", 0);
    // 1028 is the highest node number above, so the sound tree gives no finding. A test that adds
    // a node has to raise num_max as well, or it gets a kNodeMaxBehind finding on top of the one
    // it wants.
    exec("insert into container_nodemax(num_id, num_max) values(1, 1028)");
  }
  // Disconnects before the directory goes, so that the database file is no longer open when it is
  // deleted. Tests also call this in the middle of their body, followed by SetUp.
  void TearDown() override {
    store.disconnect();
    std::filesystem::remove_all(dir);
  }

  // Fails with the statement and the driver's message. Without this a fault that was never applied
  // would look like one that checkStore missed.
  void exec(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(store.exec(sql, &error)) << sql << ": " << error;
  }

  // A row as the plug-in writes it; a type other than " " lays it out with
  // that many positions.
  void container(int node, int parent, int position, int nodeType, std::vector<int> a, const std::string& type,
                 int positions) {
    // One flag decides four columns. Rack 1025 with type "b2" and 2 positions gets num_out 2,
    // chr_nodetypename 'qev_lnt', num_rows 2 and num_cols 1; box 1027 with type " " gets 0, ' ', 0
    // and 0. The vector a must hold four ancestors, outermost first and filled up with 0.
    const bool laidOut = type != " ";
    exec("insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype, "
         "chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3) "
         "values(" + std::to_string(node) + ", ' ', " + std::to_string(parent) + ", " + (laidOut ? "2" : "0") +
         ", " + std::to_string(position) + ", " + std::to_string(nodeType) + ", '" + (laidOut ? "qev_lnt" : " ") +
         "', " + std::to_string(positions) + ", " + (laidOut ? "1" : "0") + ", '" + type + "', " +
         std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " + std::to_string(a[2]) + ", " +
         std::to_string(a[3]) + ")");
  }

  // Node 0 checks the whole store, another number only what belongs to that node. The pairs keep
  // the order in which checkStore reports them.
  Found check(int node = 0) {
    std::vector<qevstore::StoreFinding> findings;
    std::string error;
    EXPECT_TRUE(qevstore::checkStore(store, node, &findings, &error)) << error;
    Found found;
    for (const auto& f : findings) {
      found.emplace_back(f.kind, f.node);
      // rfind with position 0 can match only at the start, so this is a prefix test. The colon
      // keeps node 102 from matching a text about node 1025. Findings about a sample begin with
      // "sample" instead, so check() does not fit them.
      EXPECT_EQ(f.text.rfind("node " + std::to_string(f.node) + ":", 0), 0u) << f.text;
    }
    return found;
  }

  // Checks the whole store first, since repairStore works from the findings it is handed. The
  // returned lines tell what was done and what was left.
  std::vector<std::string> repair() {
    std::vector<qevstore::StoreFinding> findings;
    std::vector<std::string> done;
    std::string error;
    EXPECT_TRUE(qevstore::checkStore(store, 0, &findings, &error)) << error;
    EXPECT_TRUE(qevstore::repairStore(store, findings, &done, &error)) << error;
    return done;
  }

  // A missing value becomes -1, which differs from the 0 and 1 the tests expect, so a query
  // without an answer cannot pass for a count of none.
  int64_t count(const std::string& sql) { return store.queryInt(sql).value_or(-1); }

  std::string dir;
  // One connection object serves all cases of a test: TearDown disconnects it and SetUp connects
  // it to the next scratch store.
  qev::db::Connection store;
};

// Each case changes the sound tree and lists the exact findings. One change can cause two of them:
// with its parent set to NULL, box 1028 is an orphan, and rack 1025 is half-made because it has 1
// position where its layout of 2 rows and 1 column asks for 2. A num_max above the highest node is
// no fault: after the delete of 1028 it stays at 1028 while 1027 is the highest.
TEST_F(StoreCheckTest, EachFaultIsFoundAndNamesItsNode) {
  const struct {
    const char* what;
    std::vector<std::string> fault;
    Found found;
  } cases[] = {
      {"sound", {}, {}},
      {"a partial set", {"delete from container_node where num_node = 1028"}, {{Kind::kHalfMade, 1025}}},
      {"laid out without positions", {"delete from container_node where num_fnode = 1025"}, {{Kind::kHalfMade, 1025}}},
      // Doubles get past the unique index of today's schema only in a store
      // made before it (or by a host without it): the index goes first.
      {"a position made twice",
       {"drop index container_node_position",
        "insert into container_node(num_node, num_fnode, num_posinfnode, num_nodetype, num_fnode0, num_fnode1) "
        "values(1029, 1025, 1, 1, 1, 1025)",
        "update container_nodemax set num_max = 1029"},
       {{Kind::kHalfMade, 1025}, {Kind::kDuplicatePosition, 1025}}},
      {"two at one position, the count right",
       {"drop index container_node_position", "update container_node set num_posinfnode = 1 where num_node = 1028"},
       {{Kind::kDuplicatePosition, 1025}}},
      {"positions without a layout",
       {"insert into container_node(num_node, num_fnode, num_posinfnode, num_nodetype, num_fnode0, num_fnode1) "
        "values(1029, 1026, 1, 1, 1, 1026)",
        "update container_nodemax set num_max = 1029"},
       {{Kind::kChildrenNoLayout, 1026}}},
      {"a parent that is gone",
       {"insert into container_node(num_node, num_fnode, num_posinfnode, num_nodetype) values(1029, 5000, 1, 2)",
        "update container_nodemax set num_max = 1029"},
       {{Kind::kOrphan, 1029}}},
      {"a NULL parent", {"update container_node set num_fnode = null where num_node = 1028"},
       {{Kind::kHalfMade, 1025}, {Kind::kOrphan, 1028}}},
      {"parent 0 by mistake", {"update container_node set num_fnode = 0 where num_node = 1028"},
       {{Kind::kHalfMade, 1025}, {Kind::kParentZero, 1028}}},
      {"wrong ancestors", {"update container_node set num_fnode1 = 1026 where num_node = 1028"},
       {{Kind::kAncestors, 1028}}},
      {"ancestors of a rack one level too deep", {"update container_node set num_fnode1 = 1025 where num_node = 1026"},
       {{Kind::kAncestors, 1026}}},
      {"container_nodemax behind", {"update container_nodemax set num_max = 1027"}, {{Kind::kNodeMaxBehind, 1028}}},
      {"container_nodemax empty", {"delete from container_nodemax"}, {{Kind::kNodeMaxBehind, 1028}}},
      {"a removed layout (num_out kept, nothing else)",
       {"delete from container_node where num_fnode = 1025",
        "update container_node set num_rows = 0, num_cols = 0, chr_otherattr = ' ' where num_node = 1025"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest has already run SetUp once before the body, so the first round drops that unused
    // store and later rounds drop the store of the case before. The last store is left to
    // GoogleTest's own TearDown.
    TearDown();
    SetUp();
    // The order of the statements matters: where the unique index is dropped, this has to happen
    // before the row that it would refuse.
    for (const std::string& sql : c.fault) exec(sql);
    EXPECT_EQ(check(), c.found);
  }
}

TEST_F(StoreCheckTest, NodeLimitsTheCheckToItsSubtree) {
  exec("delete from container_node where num_node = 1028");
  // Parent 7777 has no row, so following num_fnode from 1026 never reaches node 1029. Only its
  // ancestor columns (1, 1026) still tell where it belonged.
  exec("insert into container_node(num_node, num_fnode, num_posinfnode, num_fnode0, num_fnode1) "
       "values(1029, 7777, 1, 1, 1026)");  // an orphan that belonged below 1026
  exec("update container_nodemax set num_max = 1029");
  // The orphan names 1026 and not 1025 among its ancestors, so it stays out of this check. The
  // check of tank 1 below covers both racks and gives both findings.
  EXPECT_EQ(check(1025), (Found{{Kind::kHalfMade, 1025}}));
  EXPECT_EQ(check(1026), (Found{{Kind::kOrphan, 1029}}));
  EXPECT_EQ(check(1), (Found{{Kind::kHalfMade, 1025}, {Kind::kOrphan, 1029}}));
}

TEST_F(StoreCheckTest, ACheckOfOneTankReportsItsFaultsAndNoneOfAnotherTank) {
  // Tank 2 beside tank 1, laid out with rack 1030 of which one of two boxes
  // is missing; in tank 1, box 1028 has ancestor columns of another chain.
  container(2, 0, 0, 0, {0, 0, 0, 0}, "t1", 1);
  // Type "b2" with 2 positions, of which only box 1031 is made, so the rack is half-made from the
  // start. Tank 2 itself is complete with its single position.
  container(1030, 2, 1, 0, {2, 0, 0, 0}, "b2", 2);
  container(1031, 1030, 1, 1, {2, 1030, 0, 0}, " ", 0);
  // The parent of 1028 stays 1025 and only the ancestor column names 1026. The rack's count of
  // positions is still right, so kAncestors is the one finding.
  exec("update container_node set num_fnode1 = 1026 where num_node = 1028");
  exec("update container_nodemax set num_max = 1031");
  EXPECT_EQ(check(1), (Found{{Kind::kAncestors, 1028}}));
  EXPECT_EQ(check(2), (Found{{Kind::kHalfMade, 1030}}));
  EXPECT_EQ(check(1030), (Found{{Kind::kHalfMade, 1030}}));
  // The lists expected in these tests run by ascending node number, not by kind: 1028 comes before
  // 1030 although their kinds differ.
  EXPECT_EQ(check(), (Found{{Kind::kAncestors, 1028}, {Kind::kHalfMade, 1030}}));
}

// A partial set goes and the layout is reset, unless a position holds a
// sample or has positions of its own; container_nodemax is raised; the
// rest is left for a person.
// A store of more rows than the whole-store check reads at a time, with
// faults before and after the first of them: all are found, as a check of
// the container that holds them finds them.
TEST_F(StoreCheckTest, FaultsAmongManyRowsAreFoundByTheWholeStoreAndByTheirContainer) {
  // Turns the empty rack 1026 into a container whose layout asks for 25000 x 1 positions; the next
  // statement makes them.
  exec("update container_node set num_out = 2, num_rows = 25000, num_cols = 1, chr_otherattr = 'big',"
       " chr_nodetypename = 'qev_lnt' where num_node = 1026");
  // The recursive query counts i from 1 to 25000. Row i becomes node 1999 + i at position i, so
  // the nodes run from 2000 to 26999, each with the right ancestors (1, 1026, 0, 0).
  exec("insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
       " chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3)"
       " with recursive n(i) as (select 1 union all select i + 1 from n where i < 25000)"
       " select 1999 + i, ' ', 1026, 0, i, 2, ' ', 0, 0, ' ', 1, 1026, 0, 0 from n");
  exec("update container_nodemax set num_max = 26999");
  // The parent chain of a child of 1026 ends after two ancestors, so the third column should be 0
  // and the 7 is a fault of node 12345 alone.
  exec("update container_node set num_fnode2 = 7 where num_node = 12345");
  // Gives two findings: node 26999 is an orphan, as 99999 has no row, and 1026 is half-made with
  // 24999 of 25000 positions. The ancestor columns of 26999 still name 1026, which lets
  // check(1026) find it too.
  exec("update container_node set num_fnode = 99999 where num_node = 26999");
  const Found expected = {{Kind::kHalfMade, 1026}, {Kind::kAncestors, 12345}, {Kind::kOrphan, 26999}};
  EXPECT_EQ(check(), expected);
  EXPECT_EQ(check(1026), expected);
}

// Each case starts from the same half-made rack 1025, left with box 1027 alone, and its own
// statements then decide whether the repair may empty it. In the last case 1027 gets a complete 1
// x 1 layout with child 1030, so that 1025 remains the only finding.
TEST_F(StoreCheckTest, RepairMakesAHalfMadeContainerEmptyAndTouchesNoSample) {
  const struct {
    const char* what;
    std::vector<std::string> fault;
    bool emptied;
    const char* said;
  } cases[] = {
      {"a partial set", {}, true, "node 1025: removed its 1 position and reset its layout"},
      {"a sample in a position", {"insert into sample_info(num_id, num_node, num_state) values(1, 1027, 3)"}, false,
       "node 1025: left as it is: its position node 1027 holds a sample"},
      {"a position with positions",
       {"update container_node set num_out = 2, num_rows = 1, num_cols = 1, chr_otherattr = 'one' "
        "where num_node = 1027",
        "insert into container_node(num_node, num_fnode, num_posinfnode, num_nodetype, num_fnode0, num_fnode1, "
        "num_fnode2) values(1030, 1027, 1, 2, 1, 1025, 1027)",
        "update container_nodemax set num_max = 1030"},
       false, "node 1025: left as it is: its position node 1027 has positions of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    exec("delete from container_node where num_node = 1028");
    // A row in another table that refers to the position. It has to go together with the position
    // when the rack is emptied and has to stay when the rack is left alone.
    exec("insert into org_zone_site(num_node, num_zoneid) values(1027, 1)");
    for (const std::string& sql : c.fault) exec(sql);
    const std::vector<std::string> done = repair();
    ASSERT_EQ(done.size(), 1u);
    // Only the beginning of the line is compared, so the repair may add more detail after it.
    EXPECT_EQ(done[0].rfind(c.said, 0), 0u) << done[0];
    if (c.emptied) {
      EXPECT_EQ(count("select count(*) from container_node where num_fnode = 1025"), 0);
      EXPECT_EQ(count("select count(*) from org_zone_site where num_node = 1027"), 0);
      // The sum was 2 + 2 + 1 = 5 with the layout in place. It reaches 0 when the repair resets
      // the three columns.
      EXPECT_EQ(count("select num_out + num_rows + num_cols from container_node where num_node = 1025"), 0);
      EXPECT_EQ(check(), Found{});
    } else {
      EXPECT_EQ(count("select count(*) from container_node where num_fnode = 1025"), 1);
      EXPECT_EQ(count("select count(*) from org_zone_site where num_node = 1027"), 1);
      EXPECT_EQ(check(), (Found{{Kind::kHalfMade, 1025}}));
    }
  }

  TearDown();
  SetUp();
  // Puts in two faults of different treatment: num_max is two behind the highest node 1028, which
  // the repair can work out from the rows, while the wrong ancestor columns are only reported.
  exec("update container_nodemax set num_max = 1026");
  exec("update container_node set num_fnode1 = 1026 where num_node = 1028");
  const std::vector<std::string> done = repair();
  EXPECT_EQ(done, (std::vector<std::string>{
                      "left for a person to look at: node 1028: ancestor columns (1, 1026, 0, 0), its parent chain "
                      "gives (1, 1025, 0, 0)",
                      "container_nodemax: raised from 1026 to 1028"}));
  // The raised num_max no longer shows up, and the ancestors of 1028 are still wrong because the
  // repair did not touch them.
  EXPECT_EQ(check(), (Found{{Kind::kAncestors, 1028}}));
}

}  // namespace

// Histories replayed against the samples' rows: each case one sample 7 with
// its rows (action, from, to) and where the store has it.
TEST_F(StoreCheckTest, ASampleWhoseHistoryDoesNotReplayIsNamed) {
  struct Event {
    // One of put, move or take. A put has 0 as its from and a take has 0 as its to, where 0 stands
    // for outside the store.
    const char* action;
    int from, to;
  };
  const struct {
    const char* what;
    std::vector<Event> history;
    int node;             // where sample_info has it; 0 for no row
    bool present;
    const char* finding;  // a part of the finding's text; "" for none
  } cases[] = {
      {"put, moved, taken, put back", {{"put", 0, 1027}, {"move", 1027, 1028}, {"take", 1028, 0}, {"put", 0, 1027}},
       1027, true, ""},
      {"taken out", {{"put", 0, 1027}, {"take", 1027, 0}}, 1027, false, ""},
      {"in the store before its first row", {{"move", 1027, 1028}}, 1028, true, ""},
      {"no history", {}, 1027, true, ""},
      {"two puts in a row", {{"put", 0, 1027}, {"put", 0, 1028}}, 1028, true,
       "history row 2 puts it into B02 (node 1028) while it is at B01 (node 1027)"},
      {"two moves out of one place", {{"put", 0, 1027}, {"move", 1027, 1028}, {"move", 1027, 1026}}, 1026, true,
       "history row 3 moves it from B01 (node 1027) while it is at B02 (node 1028)"},
      {"a take of a sample out of the store", {{"put", 0, 1027}, {"take", 1027, 0}, {"take", 1027, 0}}, 1027, false,
       "history row 3 takes it from B01 (node 1027) while it is out of the store"},
      {"elsewhere than its history says", {{"put", 0, 1027}}, 1028, true,
       "its history ends with it at B01 (node 1027), but the store has it at node 1028"},
      {"present although taken out", {{"put", 0, 1027}, {"take", 1027, 0}}, 1027, true,
       "its history ends with it out of the store (taken from B01 (node 1027)), but the store has it at B01"},
      {"no row", {{"put", 0, 1027}}, 0, false, "its history names it, but the store has no such sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Starts again with each case, so num_seq agrees with the "history row 2" that the expected
    // texts count.
    int seq = 0;
    // The stored place names derive from the node number: 1027 - 1026 = 1 gives "B01" and 1028
    // gives "B02". Node 0 gets an empty name. The expected texts rely on these names.
    for (const Event& e : c.history)
      exec("insert into sample_history(num_seq, chr_command, num_sample, chr_action, num_userid, num_from, chr_from,"
           " num_to, chr_to) values(" + std::to_string(++seq) + ", 'c', 7, '" + e.action +
           "', 1, " + std::to_string(e.from) + ", '" + (e.from ? "B0" + std::to_string(e.from - 1026) : "") + "', " +
           std::to_string(e.to) + ", '" + (e.to ? "B0" + std::to_string(e.to - 1026) : "") + "')");
    // A sample that was taken out keeps its row with num_deleted 1, which differs from having no
    // row at all, the case of node 0.
    if (c.node != 0)
      exec("insert into sample_info(num_id, num_node, num_deleted, num_state) values(7, " + std::to_string(c.node) +
           ", " + (c.present ? "0" : "1") + ", 1)");
    std::vector<qevstore::StoreFinding> findings;
    std::string error;
    ASSERT_TRUE(qevstore::checkStore(store, 0, &findings, &error)) << error;
    if (*c.finding == '\0') {
      EXPECT_TRUE(findings.empty()) << findings[0].text;
      continue;
    }
    // One break in the replay must give one finding, not a second one for the rows that follow it.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, Kind::kHistory);
    EXPECT_EQ(findings[0].text.rfind("sample 7: ", 0), 0u) << findings[0].text;
    EXPECT_NE(findings[0].text.find(c.finding), std::string::npos) << findings[0].text;
    // The check of a subtree names it when the sample lies there.
    ASSERT_TRUE(qevstore::checkStore(store, 1025, &findings, &error)) << error;
    // Boxes 1027 and 1028 lie below rack 1025, so a sample there is named once. A sample without a
    // row lies nowhere, and neither subtree names it. The vector still holds the result of the
    // check before, so the sizes also require checkStore to start from an empty list.
    EXPECT_EQ(findings.size(), c.node != 0 && c.node != 1026 ? 1u : 0u);
    ASSERT_TRUE(qevstore::checkStore(store, 1026, &findings, &error)) << error;
    EXPECT_EQ(findings.size(), c.node == 1026 ? 1u : 0u);
  }
}
