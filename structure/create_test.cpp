// qev_create against a real store: the rows and the node-list file it
// leaves, its checks, its progress, and what a failure part-way leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "qev/qev_lnt.h"
#include "structure/create.h"
#include "structure/structure_fixture_test.h"

using qev::testing::host;

namespace {

// 请首先删除容器中内容 and fNode信息冲突 in GBK.
const std::string kContentMessage = "\xc7\xeb\xca\xd7\xcf\xc8\xc9\xbe\xb3\xfd\xc8\xdd\xc6\xf7\xd6\xd0\xc4\xda\xc8\xdd";
const std::string kConflictMessage = "fNode\xd0\xc5\xcf\xa2\xb3\xe5\xcd\xbb";

class CreateTest : public structure_testing::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    abc = makeTempType("abc", structure_testing::rectangleType({"A", "B", "C"}));
  }

  int32_t create(int32_t level, int32_t noCheck = 0, int32_t sqlMode = 0, int32_t type = 1) {
    return qev_create(listPath.c_str(), type, level, noCheck, sqlMode, err, sizeof err);
  }

  std::vector<int32_t> ancestorsOf(int32_t node) {
    std::vector<int32_t> out;
    for (const char* c : {"num_fnode0", "num_fnode1", "num_fnode2", "num_fnode3"})
      out.push_back(std::stoi(column(node, c)));
    return out;
  }

  int32_t abc = 0;
};

TEST_F(CreateTest, TopLevelContainerWithoutRowIsInsertedLaidOutAndGivenItsPositions) {
  writeList("77\n");
  ASSERT_EQ(create(0), 0) << err;
  // The container's own row.
  EXPECT_EQ(column(77, "num_fnode"), "0");
  EXPECT_EQ(column(77, "num_posinfnode"), "0");
  EXPECT_EQ(column(77, "num_out"), "2");
  EXPECT_EQ(column(77, "chr_nodetypename"), "qev_lnt");
  EXPECT_EQ(column(77, "chr_otherattr"), "abc");
  EXPECT_EQ(column(77, "num_rows"), "3");
  EXPECT_EQ(column(77, "num_cols"), "1");
  EXPECT_EQ(column(77, "num_modifyuserid"), "7");
  EXPECT_EQ(column(77, "dat_modify"), "2026-12-22 13:08:18");
  // Its children, in position order, with their labels and ancestors.
  const std::vector<int32_t> children = childrenOf(77);
  ASSERT_EQ(children, (std::vector<int32_t>{1025, 1026, 1027}));
  const char* labels[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(column(children[i], "num_posinfnode"), std::to_string(i + 1));
    EXPECT_EQ(column(children[i], "chr_posinfnode"), labels[i]);
    EXPECT_EQ(column(children[i], "num_nodetype"), "0");
    EXPECT_EQ(ancestorsOf(children[i]), (std::vector<int32_t>{77, 0, 0, 0}));
  }
  EXPECT_EQ(readList(), "1025\n1026\n1027\n");
  EXPECT_EQ(newListsLeft(), std::vector<std::string>{});  // the call's own new list became the list
  EXPECT_EQ(count("select num_max from container_nodemax"), 1027);
  EXPECT_EQ(host().logOf("qev_create"), std::vector<std::string>{"..."});
  EXPECT_EQ(qev::headlessLog().progressPositions, (std::vector<int32_t>{1, 100}));
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
}

TEST_F(CreateTest, DeeperContainerAddsItselfToItsAncestors) {
  store->exec("insert into container_node(num_node, num_fnode, num_posinfnode, num_fnode0, num_fnode1, num_fnode2, "
              "num_fnode3) values(1500, 77, 4, 77, 0, 0, 0)");
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 1500)");
  writeList("1500\n");
  ASSERT_EQ(create(1), 0) << err;
  EXPECT_EQ(childrenOf(1500), (std::vector<int32_t>{1501, 1502, 1503}));
  for (int32_t child : {1501, 1502, 1503}) {
    EXPECT_EQ(ancestorsOf(child), (std::vector<int32_t>{77, 1500, 0, 0}));
    EXPECT_EQ(column(child, "num_nodetype"), "1");
  }
  // The container keeps its place in its parent.
  EXPECT_EQ(column(1500, "num_fnode"), "77");
  EXPECT_EQ(column(1500, "num_out"), "2");
}

TEST_F(CreateTest, TwoContainersListTheFirstOnesChildrenFirst) {
  writeList("77\n78\n");
  ASSERT_EQ(create(0), 0) << err;
  EXPECT_EQ(readList(), "1025\n1026\n1027\n1028\n1029\n1030\n");
  EXPECT_EQ(childrenOf(78), (std::vector<int32_t>{1028, 1029, 1030}));
  // Each container's ancestors are its own: 78's children do not carry 77.
  EXPECT_EQ(ancestorsOf(1028), (std::vector<int32_t>{78, 0, 0, 0}));
}

TEST_F(CreateTest, EveryModeLaysOutTheSameRows) {
  std::vector<std::string> first;
  for (int32_t sqlMode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(sqlMode));
    store->exec("delete from container_node");
    store->exec("delete from container_nodemax");
    host().traceCalls = 0;
    writeList("77\n");
    ASSERT_EQ(create(0, 0, sqlMode), 0) << err;
    const std::vector<std::string> rows = dumpNodes();
    if (first.empty())
      first = rows;
    else
      EXPECT_EQ(rows, first);
    // Traced: top-level insert, layout update, the seed, and insert plus
    // update per child. Otherwise only the seed is traced.
    EXPECT_EQ(host().traceCalls, sqlMode == 1 ? 9 : 1);
  }
}

// A listed container that has children refuses the whole list before
// anything is written, unless the check is off or the level is 2.
TEST_F(CreateTest, ContentCheckCoversTheWholeList) {
  // The module's own check is what this test looks at: the reference store's
  // index, which refuses a second child at a position whatever the check
  // says, is left out.
  store->exec("drop index container_node_position");
  struct Case {
    int32_t level;
    int32_t noCheck;
    bool refused;
  } cases[] = {{0, 0, true}, {1, 0, true}, {3, 0, true}, {0, 1, false}, {1, 5, false}, {2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " noCheck " + std::to_string(c.noCheck));
    store->exec("delete from container_node");
    store->exec("delete from container_nodemax");
    for (int32_t node = 71; node <= 75; ++node) insertNode(node, 0, 0);
    insertNode(900, 74, 1);  // the fourth container has content
    const std::vector<std::string> before = dumpNodes();
    writeList("71\n72\n73\n74\n75\n");
    std::memset(err, 0, sizeof err);
    const int32_t result = create(c.level, c.noCheck);
    if (c.refused) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(std::string(err), kContentMessage);
      EXPECT_EQ(dumpNodes(), before);
      EXPECT_EQ(readList(), "71\n72\n73\n74\n75\n");
    } else {
      EXPECT_EQ(result, 0) << err;
      EXPECT_EQ(childrenOf(71).size(), 3u);
      EXPECT_EQ(childrenOf(74).size(), 4u);  // 900 and the three new ones
      EXPECT_EQ(count("select count(*) from container_node where num_nodetype = " + std::to_string(c.level) +
                      " and num_node > 1024"),
                15);
    }
  }
}

TEST_F(CreateTest, CatalogueTextReplacesTheDefaultMessage) {
  host().texts["QEV_MSG_002"] = "first remove the content";
  insertNode(71, 0, 0);
  insertNode(900, 71, 1);
  writeList("71\n");
  EXPECT_EQ(create(0), -1);
  EXPECT_STREQ(err, "first remove the content");
}

TEST_F(CreateTest, TopLevelRowWithAParentStopsTheListThere) {
  insertNode(500, 0, 0);
  insertNode(78, 500, 3);
  writeList("77\n78\n79\n");
  EXPECT_EQ(create(0, 1), -1);
  EXPECT_EQ(std::string(err), kConflictMessage);
  EXPECT_EQ(childrenOf(77).size(), 3u);
  EXPECT_EQ(childrenOf(78).size(), 0u);
  EXPECT_EQ(column(78, "num_out"), "0");
  EXPECT_EQ(column(79, "num_node"), "<none>");
  EXPECT_EQ(readList(), "77\n78\n79\n");  // the list stays as it was
}

TEST_F(CreateTest, TypeWithoutElementsLaysOutTheContainersOnly) {
  for (const char* count : {"0", "-2"}) {
    SCOPED_TRACE(std::string("count ") + count);
    store->exec("delete from container_node");
    makeTempType("empty", std::string("empty,\n1,\n") + count + ",\n", 2);
    writeList("77\n78\n");
    ASSERT_EQ(create(0, 0, 0, 2), 0) << err;
    EXPECT_EQ(column(77, "num_rows"), count);
    EXPECT_EQ(column(78, "num_cols"), "1");
    EXPECT_EQ(column(78, "num_out"), "2");
    EXPECT_EQ(childrenOf(77).size(), 0u);
    EXPECT_EQ(readList(), "");
  }
}

TEST_F(CreateTest, EmptyListLeavesTheStoreAloneAndTheFileEmpty) {
  writeList("");
  const std::vector<std::string> before = dumpNodes();
  ASSERT_EQ(create(0), 0) << err;
  EXPECT_EQ(dumpNodes(), before);
  EXPECT_EQ(count("select count(*) from container_nodemax"), 0);
  EXPECT_EQ(readList(), "");
  EXPECT_EQ(qev::headlessLog().progressOpened, 1);
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
}

TEST_F(CreateTest, BlankLinesCountForTheProgressAndCrLfIsAccepted) {
  writeList("77\r\n\r\n78\n\n");
  ASSERT_EQ(create(0), 0) << err;
  EXPECT_EQ(qev::headlessLog().progressPositions, (std::vector<int32_t>{1, 25, 50, 75, 100}));
  EXPECT_EQ(childrenOf(77).size(), 3u);
  EXPECT_EQ(childrenOf(78).size(), 3u);
  EXPECT_EQ(readList(), "1025\n1026\n1027\n1028\n1029\n1030\n");
}

// Failures before the second pass: the reader's or the file's message, the
// list untouched, nothing written.
TEST_F(CreateTest, FailuresBeforeTheWorkLeaveEverythingAsItWas) {
  struct Case {
    const char* what;
    int32_t type;
    int32_t level;
    bool missingList;
    bool missingTemp;
    const char* message;
  } cases[] = {
      {"type number above TempNum", 5, 0, false, false, "Parameter pAttrIndex is out of Num"},
      {"attribute file missing", 3, 0, false, false, "Open attrfile error!"},
      {"list missing", 1, 0, true, false, "pNodefile open error!"},
      {"temp folder missing", 1, 0, false, true, "pNodefile tempfile open error!"},
      {"level below 0", 1, -1, false, false, "Parameter pLevel is out of range: -1 (0 to 3)"},
      {"level above 3", 1, 4, false, false, "Parameter pLevel is out of range: 4 (0 to 3)"},
  };
  const std::string ini = home->file("etc/qev_lnt.ini");
  qev_profile_write_string("TempAttr3", "NAME", "nofile", ini.c_str());
  qev_profile_write_string("SYSTEM", "TempNum", "3", ini.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    home->remove("temp");
    ::mkdir(home->file("temp").c_str(), 0755);
    useList(c.missingTemp ? "list.txt" : "temp/list.txt");
    if (!c.missingList) writeList("77\n");
    if (c.missingTemp) home->remove("temp");  // no folder to make the new list in
    qev::headlessReset();
    EXPECT_EQ(create(c.level, 0, 0, c.type), -1);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(column(77, "num_node"), "<none>");
    if (!c.missingList) {
      EXPECT_EQ(readList(), "77\n");
    }
    EXPECT_EQ(qev::headlessLog().progressOpened, qev::headlessLog().progressClosed);
  }
}

// A container below the top level must have a row: its update would change
// nothing and its children would get the previous container's ancestors.
TEST_F(CreateTest, DeeperContainerWithoutRowFailsNamingIt) {
  store->exec("insert into container_node(num_node, num_fnode, num_posinfnode, num_fnode0) values(1500, 77, 1, 77)");
  store->exec("insert into container_nodemax(num_id, num_max) values(1, 1500)");
  writeList("1500\n9999\n");
  EXPECT_EQ(create(1), -1);
  EXPECT_NE(std::string(err).find("9999"), std::string::npos) << err;
  EXPECT_EQ(childrenOf(1500).size(), 3u);  // the container before it is done
  EXPECT_EQ(childrenOf(9999).size(), 0u);
  EXPECT_EQ(readList(), "1500\n9999\n");
}

TEST_F(CreateTest, QuotesInTypeAndPositionNamesAreStoredAsTheyAre) {
  makeTempType("it's", structure_testing::rectangleType({"O'Neil", "B'"}), 2);
  writeList("77\n");
  ASSERT_EQ(create(0, 0, 0, 2), 0) << err;
  EXPECT_EQ(column(77, "chr_otherattr"), "it's");
  EXPECT_EQ(column(1025, "chr_posinfnode"), "O'Neil");
  EXPECT_EQ(column(1026, "chr_posinfnode"), "B'");
}

// The second of three containers fails at its second child. In mode 0 it
// goes back whole, its top-level row included; in modes 1 and 2 its row,
// its layout and its first child stay (each commits by itself). The third
// container is untouched.
TEST_F(CreateTest, ChildFailurePartWayLeavesTheEarlierContainersDone) {
  struct Case {
    int32_t sqlMode;
    size_t childrenLeft;
    bool errFromDriver;
    const char* numOut;  // of the second container
  } cases[] = {{0, 0, true, "<none>"}, {1, 1, true, "2"}, {2, 1, true, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.sqlMode));
    store->exec("drop trigger if exists refuse_second");
    store->exec("delete from container_node");
    store->exec("delete from container_nodemax");
    store->exec(
        "create trigger refuse_second before insert on container_node "
        "when new.num_fnode = 78 and new.num_posinfnode = 2 begin select raise(fail, 'position refused'); end");
    writeList("77\n78\n79\n");
    std::strcpy(err, "untouched");
    EXPECT_EQ(create(0, 0, c.sqlMode), -1);
    if (c.errFromDriver)
      EXPECT_NE(std::string(err).find("position refused"), std::string::npos) << err;
    else
      EXPECT_STREQ(err, "untouched");
    EXPECT_EQ(childrenOf(77), (std::vector<int32_t>{1025, 1026, 1027}));
    EXPECT_EQ(column(78, "num_out"), c.numOut);
    EXPECT_EQ(childrenOf(78).size(), c.childrenLeft);
    EXPECT_EQ(column(79, "num_node"), "<none>");
    EXPECT_EQ(readList(), "77\n78\n79\n");
    // No new list is left behind, and container_nodemax holds the last
    // number that is in use.
    EXPECT_EQ(newListsLeft(), std::vector<std::string>{});
    EXPECT_EQ(count("select num_max from container_nodemax"), c.childrenLeft == 0 ? 1027 : 1028);
    EXPECT_EQ(qev::headlessLog().progressOpened, qev::headlessLog().progressClosed);
    expectAutocommit();
  }
}

TEST_F(CreateTest, LayoutUpdateFailureIsLoggedWithItsStatement) {
  store->exec(
      "create trigger refuse_layout before update on container_node when new.num_out = 2 "
      "begin select raise(fail, 'layout refused'); end");
  writeList("77\n");
  EXPECT_EQ(create(0), -1);
  EXPECT_NE(std::string(err).find("layout refused"), std::string::npos) << err;
  const std::vector<std::string> lines = host().logOf("qev_create");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("layout refused"), std::string::npos);
  EXPECT_EQ(lines[2],
            "update container_node set num_out = 2, chr_nodetypename = 'qev_lnt', num_rows = 3 ,num_cols = 1, "
            "chr_otherattr = 'abc', dat_modify='2026-12-22 13:08:18',num_modifyuserid=7 where num_node = 77");
  EXPECT_EQ(column(77, "num_out"), "<none>");  // the top-level insert goes back with it
  EXPECT_EQ(childrenOf(77).size(), 0u);
}

TEST_F(CreateTest, ChecksAnswerFromTheRows) {
  insertNode(77, 0, 0);
  insertNode(1025, 77, 1);
  struct Case {
    int32_t (*check)(SQLHDBC, int32_t, char*, uint32_t);
    const char* name;
    int32_t node;
    int32_t expected;
  } cases[] = {
      {gNodeExists, "gNodeExists", 77, 1},     {gNodeExists, "gNodeExists", 78, 0},
      {gIsRootNode, "gIsRootNode", 77, 1},     {gIsRootNode, "gIsRootNode", 1025, 0},
      {gIsRootNode, "gIsRootNode", 78, 0},     {gHasChildNode, "gHasChildNode", 77, 1},
      {gHasChildNode, "gHasChildNode", 1025, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(store->handle(), c.node, err, sizeof err), c.expected) << c.name << "(" << c.node << ")";
  store->exec("drop table container_node");
  EXPECT_EQ(gNodeExists(store->handle(), 77, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no such table"), std::string::npos) << err;
}

TEST_F(CreateTest, RefusedWhileTheModuleIsClosed) {
  qev_close(0, 0);
  writeList("77\n");
  EXPECT_EQ(create(0), -1);
  EXPECT_STREQ(err, "Module not open!");
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

}  // namespace
