// qevstore on PostgreSQL: the real program and plug-in on a home whose store
// is a database of a running PostgreSQL server, reached through the
// psqlODBC ANSI driver. QEV_TEST_POSTGRES holds the ODBC connection string
// of a database on that server (scripts/test.sh starts a private server and
// sets it); each test makes a database of its own there and drops it after.
// Where it is simple, the same commands run on a SQLite home beside it and
// must give the same answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/testing/command_test.h"
#include "host/store/home.h"
#include "db/connection.h"

namespace {

using qev::db::Connection;
using qevstore::testing::Outcome;
using qevstore::testing::readFile;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

// GBK bytes: the type name 冻存盒, the positions 甲一 and 乙二, the name 一号架.
const std::string kGbkType = "\xb6\xb3\xb4\xe6\xba\xd0";
const std::string kGbkFirst = "\xbc\xd7\xd2\xbb";
const std::string kGbkSecond = "\xd2\xd2\xb6\xfe";
const std::string kGbkRackName = "\xd2\xbb\xba\xc5\xbc\xdc";


std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

int lineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The client point in the middle of rack position p (1-based) of tank24 in
// a window of 650 x 650 pixels (two pixels per picture unit).
std::string rackPoint(int p) {
  const double pi = 3.14159265358979323846;
  const double angle = pi / 2 + 2 * pi * (p - 0.5) / 24;
  return std::to_string(std::lround(2 * (162 + 100 * std::cos(angle)))) + "," +
         std::to_string(std::lround(2 * (166 - 100 * std::sin(angle))));
}

class PostgresCommandTest : public qevstore::testing::CommandTest {
 protected:
  void SetUp() override {
    QEV_SKIP_WITHOUT_POSTGRES();
    server_ = qev::testing::postgresServer();
    std::string error;
    ASSERT_TRUE(admin_.connect(server_, &error)) << qev::testing::kPostgresVariable << ": " << error;
    ASSERT_EQ(admin_.engine(), "PostgreSQL");
    connect_ = newDatabase("SQL_ASCII", "");
    ASSERT_FALSE(connect_.empty());
    ASSERT_NO_FATAL_FAILURE(CommandTest::SetUp());
    sqliteHome_ = dir_ + "/sqlite";
    const Outcome init = run("init " + sqliteHome_);
    ASSERT_EQ(init.status, 0) << init.err;
  }

  void TearDown() override {
    if (!dir_.empty()) CommandTest::TearDown();
    for (const std::string& name : databases_) admin_.exec("drop database if exists " + name + " with (force)");
    for (const std::string& name : roles_) admin_.exec("drop role if exists " + name);
  }

  // A new, empty database on the server in the given encoding; its
  // connection string, with the client encoding set when one is given
  // ("" when it cannot be made).
  std::string newDatabase(const std::string& encoding, const std::string& clientEncoding) {
    static std::atomic<int> counter{0};
    const std::string name = "qev_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string error;
    admin_.exec("drop database if exists " + name + " with (force)");
    const bool made = admin_.exec("create database " + name + " encoding '" + encoding +
                                      "' lc_collate 'C' lc_ctype 'C' template template0",
                                  &error);
    EXPECT_TRUE(made) << error;
    if (!made) return "";
    databases_.push_back(name);
    std::string connection = qevstore::testing::connectionWith(server_, "Database", name);
    if (!clientEncoding.empty())
      connection = qevstore::testing::connectionWith(connection, "ConnSettings", "set client_encoding to " + clientEncoding);
    return connection;
  }

  // The options of the SQLite home beside the PostgreSQL one.
  std::string onSqlite() const { return " --home " + sqliteHome_; }
  std::string sqliteConnection() const { return qev::db::sqliteConnectionString(qevstore::storePath(sqliteHome_)); }

  // Runs a statement on a store; fails the test when it fails.
  static void exec(const std::string& connection, const std::string& sql) {
    Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(connection, &error)) << error;
    ASSERT_TRUE(store.exec(sql, &error)) << sql << "\n" << error;
  }
  static Rows query(const std::string& connection, const std::string& sql) {
    Connection store;
    std::string error;
    Rows rows;
    EXPECT_TRUE(store.connect(connection, &error)) << error;
    EXPECT_TRUE(store.query(sql, &rows, &error)) << sql << "\n" << error;
    return rows;
  }

  std::string list(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

  // Lays out tank 1 (24 racks), its first rack (13 boxes) and that rack's
  // first box (100 tubes) on the store that the options name; the rack's
  // and the box's numbers.
  std::pair<std::string, std::string> layOut(const std::string& options) {
    const std::string path = list("layout.txt", "1\n");
    EXPECT_EQ(run("create " + path + " --attr 1 --level 0" + options).status, 0);
    const std::string rack = firstLine(readFile(path));
    list("layout.txt", rack + "\n");
    EXPECT_EQ(run("create " + path + " --attr 2 --level 1" + options).status, 0);
    const std::string box = firstLine(readFile(path));
    list("layout.txt", box + "\n");
    EXPECT_EQ(run("create " + path + " --attr 3 --level 2" + options).status, 0);
    return {rack, box};
  }

  // Puts samples into four tubes of a box (the second waiting to go out).
  static void placeSamples(const std::string& connection, const std::string& box) {
    const Rows tubes = query(connection, "select num_node from container_node where num_fnode = " + box +
                                             " order by num_posinfnode");
    ASSERT_EQ(tubes.size(), 100u);
    const int picks[] = {0, 11, 47, 99};
    int id = 0;
    for (int pick : picks) {
      ++id;
      exec(connection, "insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state) values(" +
                           std::to_string(id) + ", " + *tubes[pick][0] + ", 'sample', 'S" + std::to_string(id) +
                           "', 0, " + (id == 2 ? "2" : "1") + ")");
    }
  }

  // A home for a node type whose name and position names are GBK bytes:
  // ATTR5 with two positions. The layout of rack 5 with it, then what the
  // store and the plug-in give back.
  void checkGbkNames(const std::string& home, const std::string& connection, int storedTypeBytes);

  std::string server_;
  std::string sqliteHome_;
  Connection admin_;
  std::vector<std::string> databases_;
  std::vector<std::string> roles_;
};

TEST_F(PostgresCommandTest, InitPutsTheSchemaIntoTheDataSourceOnce) {
  // The home has its settings and pictures but no SQLite file.
  EXPECT_TRUE(std::filesystem::exists(home_ + "/etc/qev_lnt.ini"));
  EXPECT_TRUE(std::filesystem::exists(home_ + "/pic/qev_v0.bmp"));
  EXPECT_FALSE(std::filesystem::exists(qevstore::storePath(home_)));

  // The types of the schema as the server holds them.
  const Rows columns = query(connect_,
                             "select column_name, data_type, character_maximum_length from information_schema.columns"
                             " where table_name = 'container_node' and column_name in"
                             " ('num_node', 'chr_name', 'dat_create') order by column_name");
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0][1].value_or(""), "character varying");
  EXPECT_EQ(columns[0][2].value_or(""), "255");
  EXPECT_EQ(columns[1][1].value_or(""), "timestamp without time zone");
  EXPECT_EQ(columns[2][1].value_or(""), "integer");
  // The indexes of the first schema; those of the later versions are
  // counted by the store's own tests.
  EXPECT_EQ(query(connect_, "select count(*) from pg_indexes where tablename in ('container_node', 'sample_info',"
                            " 'org_user_site', 'org_zone_site', 'org_right') and indexname not in"
                            " ('container_node_position', 'sample_info_place', 'sample_info_code',"
                            " 'sample_info_present_id', 'sample_info_present_code', 'container_node_ancestors')")[0][0]
                .value_or(""),
            "7");

  // A second home on the same database is refused, and nothing is made.
  const std::string other = dir_ + "/other";
  Outcome r = run("init " + other + connectOption());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds a store already"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("container_node"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(other));

  // A data source that cannot be reached: the driver's message, nothing made.
  r = run("init " + other + " --connect " +
          qevstore::testing::shellQuoted(qevstore::testing::connectionWith(connect_, "Database", "qev_no_such_database")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("qev_no_such_database"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(other));

  // The home remembers its data source, and a command needs no --connect.
  EXPECT_NE(readFile(home_ + "/etc/qevstore.ini").find("Connect="), std::string::npos);
  r = run("check --home " + home_);
  EXPECT_EQ(r.status, 0) << r.err;

  // Without --connect a command on a home that remembers no data source
  // looks for the SQLite file and says so.
  std::ofstream(home_ + "/etc/qevstore.ini", std::ios::trunc) << "[SYSTEM]\nShowRackBoxBarcode=0\n";
  r = run("tree 1 --home " + home_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--connect"), std::string::npos) << r.err;
}

TEST_F(PostgresCommandTest, StructureWorkGivesWhatSqliteGives) {
  // The same work on both stores; what each step prints, by engine.
  std::map<std::string, std::vector<std::string>> seen;
  for (const auto& [engine, options, connection] :
       {std::tuple{std::string("PostgreSQL"), at(), connect_},
        std::tuple{std::string("SQLite"), onSqlite(), sqliteConnection()}}) {
    std::vector<std::string>& steps = seen[engine];
    SCOPED_TRACE(engine);
    const std::string rack = list("rack.txt", "5\n");
    Outcome r = run("create " + rack + " --attr 2 --level 0" + options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string boxes = readFile(rack);
    ASSERT_EQ(lineCount(boxes), 13);
    steps.push_back(boxes);
    steps.push_back(run("tree 5" + options).out);

    const Outcome attr = run("attr 3" + options);
    ASSERT_EQ(attr.status, 0) << attr.err;
    const std::string boxList = list("boxes.txt", boxes);
    r = run("create " + boxList + " --type " + firstLine(attr.out) + " --level 1" + options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tubes = readFile(boxList);
    ASSERT_EQ(lineCount(tubes), 1300);
    steps.push_back(tubes);
    steps.push_back(run("label " + firstLine(boxes) + options).out);
    steps.push_back(run("label " + firstLine(tubes) + options).out);

    // The rack's first box is laid out: the rack is refused.
    r = run("delete " + list("rack_again.txt", "5\n") + options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("B01使用中或非空，无法删除"), std::string::npos) << r.err;
    steps.push_back(r.err);

    // A sample in the fifth tube of the first box blocks the boxes.
    const Rows tube = query(connection, "select num_node from container_node where num_fnode = " + firstLine(boxes) +
                                            " and num_posinfnode = 5");
    ASSERT_EQ(tube.size(), 1u);
    exec(connection, "insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state)"
                     " values(1, " + *tube[0][0] + ", 'sample', 'S1', 0, 1)");
    r = run("delete " + list("boxes_again.txt", boxes) + options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("A5使用中或非空"), std::string::npos) << r.err;
    steps.push_back(r.err);

    exec(connection, "delete from sample_info");
    r = run("delete " + list("boxes_again.txt", boxes) + options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed the structure of 13 containers"), std::string::npos) << r.out;
    steps.push_back(run("tree 5" + options).out);
    steps.push_back(query(connection, "select count(*) from container_node")[0][0].value_or(""));
  }
  EXPECT_EQ(seen["PostgreSQL"], seen["SQLite"]);

  // The host's date-time literal went into timestamp columns.
  const Rows dates = query(connect_,
                           "select count(*), count(dat_create), count(dat_modify),"
                           " sum(case when dat_modify >= dat_create then 1 else 0 end) from container_node");
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0][0].value_or(""), "14");
  EXPECT_EQ(dates[0][1].value_or(""), "14");
  EXPECT_EQ(dates[0][2].value_or(""), "14");
  EXPECT_EQ(dates[0][3].value_or(""), "14");
}

TEST_F(PostgresCommandTest, ATakenNumberIsRetriedWithinTheLayoutsTransaction) {
  // Number 1045 is taken by a row the allocator does not know of, so the
  // eighth child of rack 6 fails to go in. On PostgreSQL a failed statement
  // must not take the container's transaction, and the children before it,
  // with it: the allocator goes on from the highest number in use.
  for (const auto& [options, connection] : {std::pair{at(), connect_}, std::pair{onSqlite(), sqliteConnection()}}) {
    ASSERT_EQ(run("create " + list("rack5.txt", "5\n") + " --attr 2 --level 0" + options).status, 0);
    exec(connection, "insert into container_node(num_node, num_fnode, num_posinfnode) values(1045, 0, 0)");
    const std::string rack6 = list("rack6.txt", "6\n");
    const Outcome r = run("create " + rack6 + " --attr 2 --level 0" + options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (int n = 1038; n <= 1051; ++n)
      if (n != 1045) expected += std::to_string(n) + "\n";
    EXPECT_EQ(readFile(rack6), expected);
    EXPECT_EQ(query(connection, "select count(*) from container_node where num_fnode = 6")[0][0].value_or(""), "13");
  }
}

TEST_F(PostgresCommandTest, ANumberTakenWithinALevelIsRetriedAndTheNextContainersGoOn) {
  // On PostgreSQL each rack's rows go to the server as one batch; 1045, taken
  // by a row the allocator does not know of, makes the second rack's batch
  // fail. That rack is then laid out statement by statement, retrying past
  // the taken number, and the third rack's batch numbers on after it: the
  // numbers, rows and log lines are those of SQLite, which sends every
  // statement on its own.
  std::map<std::string, std::vector<std::string>> seen;
  for (const auto& [engine, options, connection, home] :
       {std::tuple{std::string("PostgreSQL"), at(), connect_, home_},
        std::tuple{std::string("SQLite"), onSqlite(), sqliteConnection(), sqliteHome_}}) {
    SCOPED_TRACE(engine);
    exec(connection, "insert into container_node(num_node, num_fnode, num_posinfnode) values(1045, 0, 0)");
    const std::string racks = list("racks.txt", "5\n6\n7\n");
    const Outcome r = run("create " + racks + " --attr 2 --level 0" + options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (int n = 1025; n <= 1064; ++n)
      if (n != 1045) expected += std::to_string(n) + "\n";
    EXPECT_EQ(readFile(racks), expected);
    std::vector<std::string>& steps = seen[engine];
    for (const char* rack : {"5", "6", "7"})
      steps.push_back(query(connection, std::string("select count(*), min(num_node), max(num_node) from container_node"
                                                    " where num_fnode = ") + rack)[0][2].value_or(""));
    steps.push_back(query(connection, "select num_max from container_nodemax")[0][0].value_or(""));
    steps.push_back(query(connection, "select count(*) from container_node where chr_otherattr = 'rack13'")[0][0]
                        .value_or(""));
    int failures = 0;
    std::istringstream log(readFile(home + "/log/qev_lnt.log"));
    for (std::string line; std::getline(log, line);) failures += line.find(" gCreateNewNodeID: ") != std::string::npos;
    EXPECT_EQ(failures, 2) << "the failed insert and its statement, once";
  }
  EXPECT_EQ(seen["PostgreSQL"], seen["SQLite"]);
  EXPECT_EQ(seen["SQLite"], (std::vector<std::string>{"1037", "1051", "1064", "1064", "3"}));
}

TEST_F(PostgresCommandTest, ViewsAndSelectionsMatchSqlite) {
  const auto [rack, box] = layOut(at());
  EXPECT_EQ(layOut(onSqlite()), std::make_pair(rack, box));
  placeSamples(connect_, box);
  placeSamples(sqliteConnection(), box);

  const std::string views[] = {
      "--node 1 --view 0",
      "--node " + rack + " --view 1 --size 640x480 --barcodes",
      "--node " + box + " --view 2 --size 500x500 --mode 1",
  };
  int n = 0;
  for (const std::string& view : views) {
    const std::string pg = dir_ + "/pg" + std::to_string(n) + ".png";
    const std::string lite = dir_ + "/sqlite" + std::to_string(n++) + ".png";
    Outcome r = run("render " + view + " -o " + pg + at());
    ASSERT_EQ(r.status, 0) << view << "\n" << r.err;
    r = run("render " + view + " -o " + lite + onSqlite());
    ASSERT_EQ(r.status, 0) << view << "\n" << r.err;
    const std::string picture = readFile(pg);
    EXPECT_GT(picture.size(), 1000u) << view;
    EXPECT_TRUE(picture == readFile(lite)) << view << ": the two stores give different pictures";
  }

  const std::string clicks =
      "select --node 1 --size 650x650 --ctrl --click " + rackPoint(1) + " --click " + rackPoint(3);
  const Outcome pg = run(clicks + at());
  ASSERT_EQ(pg.status, 0) << pg.err;
  EXPECT_NE(pg.out.find("selected 2 positions:"), std::string::npos) << pg.out;
  EXPECT_NE(pg.out.find("  " + rack + "     R01"), std::string::npos) << pg.out;
  EXPECT_EQ(pg.out, run(clicks + onSqlite()).out);

  const std::string drag = "select --node 1 --size 650x650 --drag 300,310:360,360";
  const Outcome dragged = run(drag + at());
  ASSERT_EQ(dragged.status, 0) << dragged.err;
  EXPECT_NE(dragged.out.find("selected 24 positions:"), std::string::npos) << dragged.out;
  EXPECT_EQ(dragged.out, run(drag + onSqlite()).out);
}

TEST_F(PostgresCommandTest, DemoDrawsWhatItDrawsOnSqlite) {
  // The demo on SQLite runs beside the one on PostgreSQL.
  int sqliteStatus = -1;
  std::thread sqlite([&] {
    const std::string command =
        std::string(QEVSTORE_PATH) + " demo" + onSqlite() + " >" + dir_ + "/sqlite_demo.txt 2>&1";
    sqliteStatus = std::system(command.c_str());
  });
  Outcome r = run("demo" + at());
  sqlite.join();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(sqliteStatus, 0) << readFile(dir_ + "/sqlite_demo.txt");
  EXPECT_NE(r.out.find("31536 new positions (31537 rows in container_node)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(PostgreSQL)"), std::string::npos) << r.out;
  for (const char* view : {"tank.png", "rack.png", "box.png"}) {
    const std::string picture = readFile(home_ + "/views/" + view);
    EXPECT_GT(picture.size(), 1000u) << view;
    EXPECT_TRUE(picture == readFile(sqliteHome_ + "/views/" + view)) << view << " differs from SQLite's";
  }
  r = run("demo" + at());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("laid out already (31537 rows"), std::string::npos) << r.out;
}

void PostgresCommandTest::checkGbkNames(const std::string& home, const std::string& connection,
                                        int storedTypeBytes) {
  const std::string ini = home + "/etc/qev_lnt.ini";
  {
    std::ofstream type(home + "/etc/qev_lnt_" + kGbkType + ".txt", std::ios::binary);
    type << "Box of 2,\n1,\n2,\n" << kGbkFirst << ",10,20,60,80,0,0,\n" << kGbkSecond << ",70,20,120,80,0,0,\n";
    std::ofstream(ini, std::ios::binary | std::ios::app) << "[ATTR5]\nNAME=" << kGbkType << "\n";
  }
  const std::string options = " --home " + home + " --connect " + qevstore::testing::shellQuoted(connection);
  const std::string rack = list("gbk.txt", "5\n");
  Outcome r = run("create " + rack + " --attr 5 --level 0" + options);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(readFile(rack), "1025\n1026\n");

  // The type name and the position texts come back from the store as the
  // bytes that went in.
  const Rows rows = query(connection,
                          "select num_node, chr_otherattr, octet_length(chr_otherattr), chr_posinfnode"
                          " from container_node order by num_node");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].value_or(""), kGbkType);
  EXPECT_EQ(rows[0][2].value_or(""), std::to_string(storedTypeBytes));
  EXPECT_EQ(rows[1][3].value_or(""), kGbkFirst);
  EXPECT_EQ(rows[2][3].value_or(""), kGbkSecond);

  // The plug-in reads the type name back to find the attribute file.
  r = run("label 1026" + options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kGbkSecond + "\n");
  exec(connection, "update container_node set chr_name = '" + kGbkRackName + "' where num_node = 1025");
  r = run("tree 5" + options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1025  甲一  一号架\n"), std::string::npos) << r.out;
  r = run("render --node 5 --view 1 -o " + dir_ + "/gbk.png" + options);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PostgresCommandTest, GbkNamesPassUnchangedThroughASqlAsciiDatabase) {
  checkGbkNames(home_, connect_, 6);
}

TEST_F(PostgresCommandTest, GbkNamesSurviveAUtf8DatabaseWithTheClientEncodingGbk) {
  // The server converts: the database holds the names as UTF-8 text.
  const std::string connection = newDatabase("UTF8", "GBK");
  ASSERT_FALSE(connection.empty());
  const std::string home = dir_ + "/utf8";
  const Outcome init = run("init " + home + " --connect " + qevstore::testing::shellQuoted(connection));
  ASSERT_EQ(init.status, 0) << init.err;
  checkGbkNames(home, connection, 9);
}

// A server that asks for a password (scripts/postgres.sh makes members of
// qev_password give theirs): it comes from $QEV_PASSWORD or from a file that
// its owner alone may read, and never lands in the home.
TEST_F(PostgresCommandTest, ThePasswordComesFromTheEnvironmentOrAnOwnersFile) {
  const std::string user = "qev_pw_" + std::to_string(::getpid());
  const std::string password = "pw;with}braces";
  if (query(server_, "select count(*) from pg_roles where rolname = 'qev_password'")[0][0].value_or("") != "1")
    GTEST_SKIP() << "the server has no role qev_password whose members must give a password (scripts/postgres.sh "
                    "makes one)";
  std::string error;
  admin_.exec("drop role if exists " + user);
  ASSERT_TRUE(admin_.exec("create role " + user + " login password '" + password + "' in role qev_password", &error))
      << error;
  roles_.push_back(user);
  // Two empty databases that the user owns.
  std::string sources[2];
  for (std::string& source : sources) {
    source = newDatabase("SQL_ASCII", "");
    ASSERT_FALSE(source.empty());
    ASSERT_TRUE(admin_.exec("alter database " + databases_.back() + " owner to " + user, &error)) << error;
    source = qevstore::testing::connectionWith(source, "Username", user);
  }
  const std::string home = dir_ + "/pw-home", fileHome = dir_ + "/pw-file-home";
  const std::string passwordFile = dir_ + "/password";
  std::ofstream(passwordFile) << password << "\n";
  ::unsetenv("QEV_PASSWORD");

  Outcome r = run("init " + home + " --connect " + qevstore::testing::shellQuoted(sources[0]));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home));

  ::setenv("QEV_PASSWORD", password.c_str(), 1);
  r = run("init " + home + " --connect " + qevstore::testing::shellQuoted(sources[0]));
  EXPECT_EQ(r.status, 0) << r.err;
  r = run("check --home " + home);
  EXPECT_EQ(r.status, 0) << r.err;
  ::unsetenv("QEV_PASSWORD");
  r = run("check --home " + home);
  EXPECT_EQ(r.status, 1) << "connected without the password";

  // A file the group may read is refused; the owner's file is taken, and
  // remembered by a home made with it.
  ::chmod(passwordFile.c_str(), 0640);
  r = run("check --home " + home + " --password-file " + passwordFile);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("chmod 600"), std::string::npos) << r.err;
  ::chmod(passwordFile.c_str(), 0600);
  r = run("check --home " + home + " --password-file " + passwordFile);
  EXPECT_EQ(r.status, 0) << r.err;
  r = run("init " + fileHome + " --password-file " + passwordFile + " --connect " +
          qevstore::testing::shellQuoted(sources[1]));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("check --home " + fileHome);
  EXPECT_EQ(r.status, 0) << r.err;

  // No file of either home holds the password.
  for (const std::string& h : {home, fileHome}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(h)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(readFile(entry.path().string()).find(password), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
