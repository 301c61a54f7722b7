// End-to-end runs of qevstore check and of demo on a half-made demo tank:
// the real program on a fresh home whose layout stopped part-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "host/store/home.h"

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::readFile;

class CheckCommandTest : public qevstore::testing::CommandTest {
 protected:
  std::string list(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  void exec(const std::string& sql) {
    qev::db::Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
    ASSERT_TRUE(store.exec(sql, &error)) << sql << ": " << error;
  }
  int64_t number(const std::string& sql) {
    qev::db::Connection store;
    std::string error;
    EXPECT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
    return store.queryInt(sql).value_or(-1);
  }
};

// The tank and three of its racks are laid out, and the first box of the
// first rack only in part (a layout in mode 2 that stopped at position 50).
TEST_F(CheckCommandTest, HalfMadeDemoTankIsFoundRepairedAndResumed) {
  const std::string tank = list("tank.txt", "1\n");
  ASSERT_EQ(run("create " + tank + " --attr 1 --level 0" + at()).status, 0);
  const std::string racks = readFile(tank);
  const std::string firstRacks = racks.substr(0, 15);  // 1025..1027
  ASSERT_EQ(firstRacks, "1025\n1026\n1027\n");
  const std::string rackList = list("racks.txt", firstRacks);
  ASSERT_EQ(run("create " + rackList + " --attr 2 --level 1" + at()).status, 0);
  const std::string box = readFile(rackList).substr(0, 4);
  exec("create trigger stop_at_50 before insert on container_node when new.num_fnode = " + box +
       " and new.num_posinfnode = 50 begin select raise(fail, 'disk full'); end");
  Outcome r = run("create " + list("box.txt", box + "\n") + " --attr 3 --level 2 --sql-mode 2" + at());
  ASSERT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
  exec("drop trigger stop_at_50");
  const int64_t rows = number("select count(*) from container_node");
  ASSERT_EQ(rows, 1 + 24 + 39 + 49);

  // The demo does not lay out over it.
  r = run("demo" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("node " + box + " has 49 of its 100 positions"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qevstore check --repair"), std::string::npos) << r.err;
  EXPECT_EQ(number("select count(*) from container_node"), rows);

  r = run("check" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "node " + box + ": laid out as box100 with 49 of its 100 positions\ncheck: 1 finding in the store\n");
  EXPECT_EQ(run("check 1026" + at()).status, 0);  // a rack beside it is sound

  r = run("check --repair" + at());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("repair: node " + box + ": removed its 49 positions and reset its layout"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("check: nothing found in the store after the repair"), std::string::npos) << r.out;
  EXPECT_EQ(number("select count(*) from container_node"), rows - 49);

  // The demo now lays out what is missing, each container once.
  r = run("demo" + at());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("resuming the layout of demo tank 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("depth 1: 21 containers"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("depth 2: 312 containers"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("depth 0:"), std::string::npos) << r.out;
  EXPECT_EQ(number("select count(*) from container_node"), 1 + 24 + 24 * 13 + 24 * 13 * 100);
  EXPECT_EQ(number("select count(*) from (select num_fnode from container_node where num_fnode <> 0 "
                   "group by num_fnode, num_posinfnode having count(*) > 1) d"),
            0);
  EXPECT_EQ(run("check" + at()).status, 0);
  r = run("demo" + at());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("demo tank 1 is laid out already"), std::string::npos) << r.out;
}

// A usage error is 2, a store that cannot be checked 1 with its reason, as
// every command of qevstore answers.
TEST_F(CheckCommandTest, ExitCodesOfUsageAndOfAStoreThatCannotBeChecked) {
  EXPECT_EQ(run("check" + at()).status, 0);
  EXPECT_EQ(run("check abc" + at()).status, 2);
  EXPECT_EQ(run("check 1 2" + at()).status, 2);
  Outcome r = run("check --home " + dir_ + "/nohome");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no home directory"), std::string::npos) << r.err;
  // A store file that is no database cannot be checked (2); an empty one is
  // not made into a database by trying, by check or by any other command.
  const std::string store = home_ + "/data/qevstore.db";
  for (const std::string& content : {std::string(), std::string("path,id\n1/R01/B01/A1,1\n")}) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store + suffix);
    std::ofstream(store, std::ios::binary) << content;
    r = run("check" + at());
    EXPECT_EQ(r.status, 2) << content << "\n" << r.err;
    EXPECT_NE(r.err.find(content.empty() ? "is an empty file, not a database" : "is not an SQLite database"),
              std::string::npos)
        << r.err;
    r = run("tree 1" + at());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(store), content);
  }
}

}  // namespace
