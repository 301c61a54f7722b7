// Mode 0 sends the children of a container as multi-row inserts; mode 2
// sends them one statement per child through the allocator. Both store the
// same rows: each case lays out the same containers on two fresh stores of
// one engine, once in each mode, and compares every column of every row of
// container_node and container_nodemax and the new list, on SQLite and on a
// database of its own on the QEV_TEST_POSTGRES server (skipped without
// one). The test host gives every call the same date, so the dates agree
// too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "qev/qev_lnt.h"
#include "structure/structure_fixture_test.h"
#include "testing/module_schema.h"

using qev::testing::host;

namespace {

enum class Engine { kSqlite, kPostgres };

std::string engineName(Engine engine) { return engine == Engine::kSqlite ? "SQLite" : "PostgreSQL"; }

// Element names for a type of `count` rectangles: N001, N002, ...
std::vector<std::string> numbered(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%03d", i);
    names.push_back(name);
  }
  return names;
}

// The temporary node types of the cases.
enum Type : int32_t {
  kThree = 1,   // A, B, C
  kTricky = 2,  // names that a statement must quote, cut or fill in
  kHundred = 3,  // one insert, full
  kMany = 4,     // 256 positions: three inserts (100, 100, 56)
};

// One call of qev_create: the type, the level, and which containers: the
// list as given (first step) or the first `keep` lines of the list the call
// before left (0: all of them).
struct Step {
  Type type;
  int32_t level;
  int32_t noCheck;
  size_t keep;
};

struct Case {
  const char* name;
  std::vector<std::string> before;  // statements run on each fresh store first
  std::string list;
  std::vector<Step> steps;
  size_t takenNumbers;  // numbers of the layout that a row had already
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    // Every level, so that each ancestor column is filled; one container
    // without a row (77), one that is a top-level row already (78).
    {"FourLevels",
     {"insert into container_node(num_node, num_fnode, num_posinfnode, num_out) values(78, 0, 0, 0)"},
     "77\n78\n",
     {{kThree, 0, 0, 0}, {kTricky, 1, 0, 0}, {kHundred, 2, 0, 3}, {kMany, 3, 0, 2}},
     0},
    // A row that the allocator does not know of holds a number of the first
    // insert, then one of the second: the inserts go back and the
    // container is laid out statement by statement, past the taken number.
    {"NumberTakenInTheFirstInsert",
     {"insert into container_node(num_node, num_fnode, num_posinfnode) values(1200, 0, 0)",
      "insert into container_nodemax(num_id, num_max) values(1, 1100)"},
     "77\n",
     {{kMany, 0, 0, 0}},
     1},
    {"NumberTakenInALaterInsert",
     {"insert into container_node(num_node, num_fnode, num_posinfnode) values(1250, 0, 0)",
      "insert into container_nodemax(num_id, num_max) values(1, 1100)"},
     "77\n78\n",
     {{kMany, 0, 0, 0}},
     1},
    // Containers with children already, laid out without the check.
    {"ContainersWithChildren",
     {"insert into container_node(num_node, num_fnode, num_posinfnode, num_out) values(77, 0, 0, 0)",
      "insert into container_node(num_node, num_fnode, num_posinfnode, num_fnode0) values(1030, 77, 9, 77)",
      "insert into container_nodemax(num_id, num_max) values(1, 1030)"},
     "77\n",
     {{kThree, 0, 1, 0}, {kHundred, 1, 1, 0}},
     0},
};

// The structure fixture with a store of its own on the engine.
class EngineTest : public structure_testing::StructureTest {
 protected:
  virtual Engine engine() const = 0;

  void SetUp() override {
    if (engine() == Engine::kPostgres) {
      QEV_SKIP_WITHOUT_POSTGRES();
      server_ = qev::testing::postgresServer();
      std::string error;
      ASSERT_TRUE(admin_.connect(server_, &error)) << error;
    }
    StructureTest::SetUp();
    makeTempType("abc", structure_testing::rectangleType({"A", "B", "C"}), kThree);
    // Quotes, a backslash, GBK characters whose second byte is 0x5C, a
    // name that is all spaces, and one of the 15 bytes a name may have.
    makeTempType("it's", structure_testing::rectangleType({"O'Neil", "''", "a\\b", "\x95\x5C'", "   ",
                                                           "fifteen-bytes-x", "x"}),
                 kTricky);
    makeTempType("hundred", structure_testing::rectangleType(numbered(100)), kHundred);
    makeTempType("many", structure_testing::rectangleType(numbered(256)), kMany);
  }
  void TearDown() override {
    if (engine() == Engine::kPostgres && server_.empty()) return;
    // Back on the fixture's store, whose close the fixture makes.
    qev_close(0, 0);
    qev_open(store->handle(), plugins.data(), err, sizeof err);
    current_.disconnect();
    StructureTest::TearDown();
    for (const std::string& name : databases_) admin_.exec("drop database if exists " + name + " with (force)");
  }

  // A new store of the engine with the module's tables, the module open on
  // it. On SQLite the driver writes every statement it runs to `trace`
  // when one is named.
  void openFreshStore(const std::string& trace = std::string()) {
    static std::atomic<int> counter{0};
    const std::string name = "qev_rows_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string error;
    std::string connection;
    if (engine() == Engine::kSqlite) {
      const std::string path = home->file("data/" + name + ".db");
      ASSERT_TRUE(qev::testing::createSqliteModuleStore(path, &error)) << error;
      connection = qev::db::sqliteConnectionString(path);
      if (!trace.empty()) connection += ";Tracefile=" + trace;
    } else {
      ASSERT_TRUE(admin_.exec("create database " + name +
                                  " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                              &error))
          << error;
      databases_.push_back(name);
      connection = qev::testing::connectionWith(server_, "Database", name);
    }
    qev_close(0, 0);
    current_.disconnect();
    ASSERT_TRUE(current_.connect(connection, &error)) << error;
    if (engine() == Engine::kPostgres) {
      ASSERT_TRUE(qev::testing::createModuleSchema(current_, &error)) << error;
    }
    ASSERT_EQ(qev_open(current_.handle(), plugins.data(), err, sizeof err), 0) << err;
  }

  void exec(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(current_.exec(sql, &error)) << sql << ": " << error;
  }

  std::vector<std::string> rows(const std::string& sql) {
    qev::db::Rows found;
    std::string error;
    EXPECT_TRUE(current_.query(sql, &found, &error)) << sql << ": " << error;
    std::vector<std::string> out;
    for (const auto& row : found) {
      std::string line;
      for (const auto& cell : row) line += cell ? "'" + *cell + "'|" : "NULL|";
      out.push_back(line);
    }
    return out;
  }

  std::string server_;
  qev::db::Connection admin_, current_;
  std::vector<std::string> databases_;
};

class MultiRowTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<Engine, Case>> {
 protected:
  Engine engine() const override { return std::get<0>(GetParam()); }

  // Runs the case's steps in the mode on a fresh store: every list the
  // calls left, what the store holds afterwards and the allocator's log
  // lines, one text each.
  std::vector<std::string> layOut(const Case& c, int32_t sqlMode) {
    openFreshStore();
    host().log.clear();
    for (const std::string& sql : c.before) exec(sql);
    std::string list = c.list;
    std::vector<std::string> out;
    for (const Step& step : c.steps) {
      if (step.keep > 0) {
        std::istringstream in(list);
        list.clear();
        std::string line;
        for (size_t k = 0; k < step.keep && std::getline(in, line); ++k) list += line + "\n";
      }
      writeList(list);
      EXPECT_EQ(qev_create(listPath.c_str(), step.type, step.level, step.noCheck, sqlMode, err, sizeof err), 0)
          << "type " << step.type << " level " << step.level << ": " << err;
      list = readList();
      out.push_back("list: " + list);
    }
    for (const std::string& row : rows("select * from container_node order by num_node")) out.push_back(row);
    // SQLite keeps a value's own type beside the column's: the same text
    // could be stored as an integer or as text.
    if (engine() == Engine::kSqlite) {
      std::string types;
      for (const std::string& column : rows("select name from pragma_table_info('container_node') order by cid"))
        types += (types.empty() ? "" : "||','||") + std::string("typeof(") + column.substr(1, column.size() - 3) + ")";
      for (const std::string& row : rows("select " + types + " from container_node order by num_node"))
        out.push_back("types: " + row);
    }
    for (const std::string& row : rows("select * from container_nodemax order by num_id, num_max"))
      out.push_back("nodemax: " + row);
    for (const std::string& line : host().logOf("gCreateNewNodeID")) out.push_back("log: " + line);
    return out;
  }
};

TEST_P(MultiRowTest, StoresTheRowsOfThePerRowPath) {
  const Case& c = std::get<1>(GetParam());
  const std::vector<std::string> perRow = layOut(c, 2);
  const std::vector<std::string> multiRow = layOut(c, 0);
  ASSERT_EQ(multiRow.size(), perRow.size());
  for (size_t k = 0; k < perRow.size(); ++k) EXPECT_EQ(multiRow[k], perRow[k]) << "line " << k;
  // A taken number is met once, by the statement of its child, and logged
  // with that statement.
  size_t logged = 0;
  for (const std::string& line : multiRow) logged += line.rfind("log: ", 0) == 0;
  EXPECT_EQ(logged, 2 * c.takenNumbers);
}

INSTANTIATE_TEST_SUITE_P(Engines, MultiRowTest,
                         ::testing::Combine(::testing::Values(Engine::kSqlite, Engine::kPostgres),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Engine, Case>>& info) {
                           return engineName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class MultiRowInsertTest : public EngineTest, public ::testing::WithParamInterface<Engine> {
 protected:
  Engine engine() const override { return GetParam(); }

  // A fresh store on which the rows of each insert into container_node can
  // be counted: on SQLite the driver's own record of the statements it
  // runs, on PostgreSQL a statement trigger.
  void openCountingStore() {
    trace_ = home->file("temp/statements" + std::to_string(++stores_) + ".txt");
    openFreshStore(engine() == Engine::kSqlite ? trace_ : std::string());
    if (engine() == Engine::kSqlite) return;
    exec("create table insert_log(num_seq serial, num_rows integer)");
    exec("create function log_insert() returns trigger language plpgsql as $$ begin "
         "insert into insert_log(num_rows) select count(*) from new_rows; return null; end $$");
    exec("create trigger log_insert after insert on container_node referencing new table as new_rows "
         "for each statement execute function log_insert()");
  }

  // The rows of each insert into container_node since the store was opened.
  std::vector<int> rowsPerInsert() {
    std::vector<int> out;
    if (engine() == Engine::kPostgres) {
      for (const std::string& row : rows("select num_rows from insert_log order by num_seq"))
        out.push_back(std::stoi(row.substr(1)));
      return out;
    }
    std::ifstream in(trace_);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("insert into container_node(", 0) != 0) continue;
      int count = 1;
      for (size_t at = line.find("'),("); at != std::string::npos; at = line.find("'),(", at + 1)) ++count;
      out.push_back(count);
    }
    return out;
  }

  std::string trace_;
  int stores_ = 0;
};

// Each container's children go in as inserts of at most a hundred rows in
// mode 0, and one insert per child in the modes that trace or commit each
// statement (after the two rows the test puts in).
TEST_P(MultiRowInsertTest, ModeZeroSendsInsertsOfAtMostAHundredRows) {
  struct {
    int32_t sqlMode;
    std::vector<int> expected;
  } cases[] = {{0, {1, 1, 100, 100, 56, 100, 100, 56, 3}}, {2, std::vector<int>(2 + 2 * 256 + 3, 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.sqlMode));
    ASSERT_NO_FATAL_FAILURE(openCountingStore());
    exec("insert into container_node(num_node, num_fnode, num_posinfnode) values(77, 0, 0)");
    exec("insert into container_node(num_node, num_fnode, num_posinfnode) values(78, 0, 0)");
    exec("insert into container_nodemax(num_id, num_max) values(1, 1024)");
    writeList("77\n78\n");
    ASSERT_EQ(qev_create(listPath.c_str(), kMany, 0, 0, c.sqlMode, err, sizeof err), 0) << err;
    writeList("1025\n");
    ASSERT_EQ(qev_create(listPath.c_str(), kThree, 1, 0, c.sqlMode, err, sizeof err), 0) << err;
    EXPECT_EQ(rowsPerInsert(), c.expected);
  }
}

// A child refused in the second insert of its container: the first insert
// and what the second kept before the refusal (SQLite keeps the rows before
// a trigger's RAISE(FAIL)) go back before the container is laid out
// statement by statement, so that the only failure met is the refusal,
// tried as often as the allocator tries, and the container goes back whole.
TEST_P(MultiRowInsertTest, ARefusedChildInALaterInsertLeavesNothingInTheWay) {
  ASSERT_NO_FATAL_FAILURE(openFreshStore());
  exec("insert into container_node(num_node, num_fnode, num_posinfnode) values(77, 0, 0)");
  exec("insert into container_nodemax(num_id, num_max) values(1, 1024)");
  if (engine() == Engine::kSqlite) {
    exec("create trigger refuse before insert on container_node when new.num_posinfnode = 150 "
         "begin select raise(fail, 'position refused'); end");
  } else {
    exec("create function refuse() returns trigger language plpgsql as $$ begin "
         "if new.num_posinfnode = 150 then raise exception 'position refused'; end if; return new; end $$");
    exec("create trigger refuse before insert on container_node for each row execute function refuse()");
  }
  const std::vector<std::string> before = rows("select * from container_node order by num_node");
  host().log.clear();
  writeList("77\n");
  EXPECT_EQ(qev_create(listPath.c_str(), kMany, 0, 0, 0, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("position refused"), std::string::npos) << err;
  const std::vector<std::string> log = host().logOf("gCreateNewNodeID");
  ASSERT_EQ(log.size(), 2u * 10) << "each of the ten attempts and its statement";
  for (size_t k = 0; k < log.size(); k += 2) {
    EXPECT_NE(log[k].find("position refused"), std::string::npos) << log[k];
    EXPECT_NE(log[k + 1].find(",77,0,0,0, 'N150')"), std::string::npos) << log[k + 1];
  }
  EXPECT_EQ(rows("select * from container_node order by num_node"), before);
  EXPECT_EQ(rows("select num_max from container_nodemax"), std::vector<std::string>{"'1024'|"});
  EXPECT_EQ(readList(), "77\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, MultiRowInsertTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) { return engineName(info.param); });

}  // namespace
