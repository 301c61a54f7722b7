// End-to-end runs of qevstore create, delete, tree and demo: the real
// program loading the real plug-in on a fresh home.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "host/store/home.h"
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::readFile;

int lineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class QevstoreStructureTest : public qevstore::testing::CommandTest {
 protected:
  std::string list(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

};

// A refused removal names the position in the way by its full path, and in
// the locale's language: English under LANG=C.
TEST_F(QevstoreStructureTest, ARefusedRemovalNamesThePositionInTheWayByItsPath) {
  const std::string tank = list("tank.txt", "7\n");
  ASSERT_EQ(run("create " + tank + " --attr 2 --level 0 --home " + home_).status, 0);
  ASSERT_EQ(run("create " + tank + " --attr 3 --level 1 --home " + home_).status, 0);
  const std::string command = std::string("LC_ALL=C ") + QEVSTORE_PATH + " delete " + list("again.txt", "7\n") +
                              " --home " + home_ + " 2>" + dir_ + "/refusal.txt";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(readFile(dir_ + "/refusal.txt"),
            "qevstore: qev_delete: B01 is in use or not empty and cannot be removed (in the way: 7/B01)\n");
}

TEST_F(QevstoreStructureTest, CreateTreeAndDeleteALevelAtATime) {
  const std::string rack = list("rack.txt", "5\n");
  Outcome r = run("create " + rack + " --attr 2 --level 0 --progress always --home " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("laid out 1 container at depth 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("13 new positions"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;  // the progress bar's last state
  const std::string boxes = readFile(rack);
  EXPECT_EQ(lineCount(boxes), 13);

  r = run("tree 5 --home " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  1025  B01\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  1037  B13\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("14 nodes"), std::string::npos) << r.out;

  // The boxes are laid out as tubes from the temporary type made by `attr`.
  const Outcome attr = run("attr 3 --home " + home_);
  ASSERT_EQ(attr.status, 0) << attr.err;
  const std::string temporary = attr.out.substr(0, attr.out.find('\n'));
  const std::string boxList = list("boxes.txt", boxes);
  r = run("create " + boxList + " --type " + temporary + " --level 1 --home " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lineCount(readFile(boxList)), 1300);

  // The rack's positions hold boxes with tubes: refused, naming the first
  // position in use, in UTF-8 on the terminal.
  r = run("delete " + list("rack_again.txt", "5\n") + " --home " + home_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("B01使用中或非空，无法删除"), std::string::npos) << r.err;

  r = run("delete " + list("boxes_again.txt", boxes) + " --home " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("removed the structure of 13 containers"), std::string::npos) << r.out;
  r = run("tree 5 --home " + home_);
  EXPECT_NE(r.out.find("14 nodes"), std::string::npos) << r.out;
  // A box keeps the mark of having been laid out (num_out 2), so the rack
  // stays refused: the first of its positions still counts as in use.
  r = run("delete " + list("rack_last.txt", "5\n") + " --home " + home_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("B01"), std::string::npos) << r.err;
}

// A list longer than one call's share goes to the plug-in in parts: the
// result is that of one call (the new positions container by container, in
// position order), with each container listed as done once, in order, and
// one progress bar for the whole list.
TEST_F(QevstoreStructureTest, ALongListIsLaidOutInPartsAsInOneCall) {
  std::string containers, expected, done;
  int next = 1025;
  for (int node = 5; node < 5 + 37; ++node) {
    containers += std::to_string(node) + "\n";
    done += "laid out container " + std::to_string(node) + "\n";
    for (int p = 0; p < 13; ++p) expected += std::to_string(next++) + "\n";
  }
  const std::string path = list("racks.txt", containers);
  const Outcome r = run("create " + path + " --attr 2 --level 0 --list-done --progress always --home " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), expected);
  EXPECT_NE(r.out.find(done), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("laid out 37 containers at depth 0"), std::string::npos) << r.out;
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("depth 0: 37 containers ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;

  // The plug-in's check covers the whole list, not the part in hand: a
  // container with positions at its end refuses the list, and nothing of it
  // is laid out.
  std::string refusedList;
  for (int node = 100; node < 120; ++node) refusedList += std::to_string(node) + "\n";
  refusedList += "5\n";
  const std::string refusedPath = list("refused.txt", refusedList);
  const Outcome refused = run("create " + refusedPath + " --attr 2 --level 0 --list-done --home " + home_);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_EQ(readFile(refusedPath), refusedList);
  EXPECT_EQ(refused.out.find("laid out container"), std::string::npos) << refused.out;
  EXPECT_EQ(run("tree 100 --home " + home_).status, 1) << "container 100 was made";

  // An empty list is the plug-in's to answer, too: nothing made, an empty file.
  const std::string empty = list("empty.txt", "");
  const Outcome e = run("create " + empty + " --attr 2 --level 0 --list-done --home " + home_);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(readFile(empty), "");
  EXPECT_EQ(e.out.find("laid out container"), std::string::npos) << e.out;
}

TEST_F(QevstoreStructureTest, CreateRefusesBadArguments) {
  const std::string path = list("l.txt", "5\n");
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"create " + path + " --attr 1", 2},                       // no level
      {"create " + path + " --attr 1 --type 1 --level 0", 2},    // two types
      {"create " + path + " --level 0", 2},                      // no type
      {"create " + dir_ + "/none.txt --attr 1 --level 0", 1},    // no list file
      {"create " + path + " --attr 1 --level 7", 1},             // the plug-in refuses the level
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.arguments + " --home " + home_);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
  }
  EXPECT_EQ(readFile(path), "5\n");
}

TEST_F(QevstoreStructureTest, DemoLaysOutTheWholeTankOnce) {
  Outcome r = run("demo " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("31536 new positions (31537 rows in container_node)"), std::string::npos) << r.out;
  r = run("tree 1 --depth 1 --home " + home_);
  EXPECT_NE(r.out.find("25 nodes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  R24\n"), std::string::npos) << r.out;
  r = run("demo " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("laid out already (31537 rows"), std::string::npos) << r.out;
}

// tree reads the position strings from the node types itself; they must be
// what qev_getnostrbypos answers for every kind of row, the odd ones too.
TEST_F(QevstoreStructureTest, TreeLabelsAreThePluginsPositionStrings) {
  ASSERT_EQ(run("create " + list("tank.txt", "1\n") + " --attr 1 --level 0 --home " + home_).status, 0);
  // A type with a name longer than a field, a line longer than a read (it
  // is read as two lines, so the third element is the rest of it) and a
  // count that promises more elements than the file has room for in a rack.
  std::ofstream(home_ + "/etc/qev_lnt_odd.txt", std::ios::binary)
      << "odd,\n1,\n3,\nA-name-longer-than-fifteen,0,0,1,1,0,0,\nB," << std::string(130, '9')
      << ",tail,0,0,\nC,0,0,1,1,0,0,\n";
  qev::db::Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
  for (const char* sql : {
           "update container_node set chr_otherattr = 'odd' where num_node = 1025",
           "update container_node set chr_otherattr = 'nosuch' where num_node = 1026",
           "update container_node set chr_otherattr = '../etc/qev_lnt_odd' where num_node = 1027",
           "insert into container_node(num_node, num_fnode, num_posinfnode, chr_name) values"
           " (5001, 1025, 1, 'first'), (5002, 1025, 2, ' '), (5003, 1025, 3, null), (5004, 1025, 4, null),"
           " (5005, 1025, 0, null), (5006, 1026, 1, null), (5007, 1027, 1, null), (5008, 1, 25, null),"
           " (5009, 1, -3, null), (5010, 4040, 1, 'orphan')",
       })
    ASSERT_TRUE(store.exec(sql, &error)) << sql << "\n" << error;
  store.disconnect();

  std::map<int, std::string> printed;  // node -> the position string tree printed
  for (int root : {1, 5010}) {
    const Outcome r = run("tree " + std::to_string(root) + " --depth 2 --home " + home_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      int node = 0;
      std::string label;
      if (words >> node >> label && label != "nodes" && label != "node") printed[node] = label == "-" ? "" : label;
    }
  }
  ASSERT_EQ(printed.count(5001) + printed.count(5010) + printed.count(1048), 3u);
  for (int node : {1, 1025, 1048, 5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010}) {
    const Outcome label = run("label " + std::to_string(node) + " --home " + home_);
    ASSERT_EQ(label.status, 0) << label.err;
    EXPECT_EQ(printed[node] + "\n", label.out) << "node " << node;
  }
}

TEST_F(QevstoreStructureTest, TreeAsJson) {
  ASSERT_EQ(run("create " + list("tank.txt", "1\n") + " --attr 1 --level 0 --home " + home_).status, 0);
  const Outcome r = run("tree 1 --depth 1 --json --home " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"root\": 1, \"count\": 25, \"nodes\": [\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("{\"node\": 1, \"parent\": 0, \"depth\": 0, \"position\": null, \"name\": null}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"node\": 1048, \"parent\": 1, \"depth\": 1, \"position\": \"R24\", \"name\": null}\n]}\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
