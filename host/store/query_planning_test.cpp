// The planner's statistics after large writes: refreshed on PostgreSQL once
// a layout or an import made many rows, left alone after a small one, and
// never touched on SQLite, whose planner keeps no statistics unless asked;
// the host's connections to PostgreSQL compile no queries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/store/query_planning.h"
#include "host/store/session.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Engine;

TEST(QueryPlanning, StaleAfterTheFirstRowsOrATenthOfWhatWasCounted) {
  const struct {
    int64_t written;
    double counted;  // -1: never counted
    bool stale;
  } cases[] = {
      {49, -1, false},       {50, -1, true},       {50, 0, true},          {999, 999, false},
      {1000, 999, true},     {1000, 10000, true},  {1000, 10001, false},   {31200, 1250, true},
      {31200, 1566702, false}, {0, -1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qevstore::statisticsStale(c.written, c.counted), c.stale) << c.written << " rows, " << c.counted;
}

class QueryPlanningTest : public qevstore::testing::EngineCommandTest {
 protected:
  bool postgres() const { return GetParam() == Engine::kPostgres; }
  // The rows of a table as PostgreSQL's statistics count them; -1 before
  // they counted any.
  double counted(const std::string& table = "container_node") {
    const qev::db::Rows rows = query("select reltuples from pg_class where relname = '" + table + "'");
    return rows.empty() || !rows[0][0] ? -2 : std::stod(*rows[0][0]);
  }
};

TEST_P(QueryPlanningTest, ALayoutOrAnImportOfManyRowsRefreshesThem) {
  // Statistics only as the commands leave them.
  if (postgres()) {
    exec("alter table container_node set (autovacuum_enabled = false)");
    exec("alter table sample_info set (autovacuum_enabled = false)");
  }
  for (const char* type : {"type tank t12 --racks 12", "type rack r1 --slots 1", "type grid g256 --rows 16 --cols 16"})
    ASSERT_EQ(run(std::string(type) + at()).status, 0) << type;
  const std::string list = dir_ + "/list.txt";
  const struct {
    const char* what;
    int level;
    double counted;  // what the statistics count after it, on PostgreSQL
  } layouts[] = {
      {"12 racks: too few rows", 0, -1},
      {"12 boxes: too few rows", 1, -1},
      {"3,072 tubes", 2, 1 + 12 + 12 + 3072},
  };
  for (const auto& step : layouts) {
    SCOPED_TRACE(step.what);
    if (step.level == 0) std::ofstream(list) << "1\n";
    const auto r = run("create " + list + " --attr " + std::to_string(5 + step.level) + " --level " +
                       std::to_string(step.level) + " --progress never" + at());
    ASSERT_EQ(r.status, 0) << r.err;
    if (postgres()) {
      EXPECT_EQ(counted(), step.counted);
    }
  }

  // Imports into the tubes in order, tube i holding sample i + 1.
  const struct {
    const char* what;
    int samples;
    double counted;
  } imports[] = {
      {"49 samples: too few", 49, -1},
      {"the first 951 more", 951, 1000},
      {"999 more: fewer than many", 999, 1000},
      {"then 1,000 more", 1000, 2999},
  };
  int next = 0;
  for (const auto& step : imports) {
    SCOPED_TRACE(step.what);
    std::string csv = "path,id,name,code\n";
    for (int i = next; i < next + step.samples; ++i) {
      const int rack = i / 256 + 1, tube = i % 256;
      csv += "1/R" + std::string(rack < 10 ? "0" : "") + std::to_string(rack) + "/B01/" +
             std::string(1, static_cast<char>('A' + tube / 16)) + std::to_string(tube % 16 + 1) + "," +
             std::to_string(i + 1) + ",s,\n";
    }
    next += step.samples;
    std::ofstream(dir_ + "/import.csv") << csv;
    const auto r = run("sample import " + dir_ + "/import.csv" + at());
    ASSERT_EQ(r.status, 0) << r.err;
    if (postgres()) {
      EXPECT_EQ(counted("sample_info"), step.counted);
    }
  }
  if (!postgres()) {
    // SQLite plans without statistics of its own: none were made.
    EXPECT_TRUE(query("select name from sqlite_master where name like 'sqlite_stat%'").empty());
  }
}

// The host's own connections to PostgreSQL run queries without compiling them.
TEST_P(QueryPlanningTest, TheHostsConnectionsCompileNoQueries) {
  qev::db::Connection store;
  std::string error;
  qevstore::SessionOptions options;
  options.home = home_;
  if (postgres()) options.connect = connect_;
  ASSERT_TRUE(qevstore::connectStore(options, &store, &error)) << error;
  if (!postgres()) return;  // nothing to set
  qev::db::Rows rows;
  ASSERT_TRUE(store.query("show jit", &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].value_or(""), "off");
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryPlanningTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
