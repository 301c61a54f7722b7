// The database layer against a real SQLite store through ODBC: recordsets,
// NULL, the top rewrite, traced and direct execution, transactions.
#include <gtest/gtest.h>

#include <string>

#include "core/execute.h"
#include "core/recordset.h"
#include "db/odbc.h"
#include "db/recordsets.h"
#include "lifecycle/module_state.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

class DbTest : public ModuleTest {};

TEST_F(DbTest, RecordsetReadsRowsInOrderAndMarksNull) {
  insertNode(11, 0, 2, "second");
  insertNode(10, 0, 1, "first");
  auto rs = gOpenRecordset<CDB_ContainerNode>(
      gState.context.database, "select num_node, chr_name, num_posinfnode as num_pos from container_node order by num_posinfnode",
      err, sizeof err);
  ASSERT_TRUE(rs) << err;
  ASSERT_FALSE(rs->isEOF());
  EXPECT_EQ(rs->num_node, 10);
  EXPECT_STREQ(rs->chr_name, "first");
  EXPECT_EQ(rs->num_fnode, 1);  // the third column, whatever its name
  rs->moveNext();
  ASSERT_FALSE(rs->isEOF());
  EXPECT_EQ(rs->num_node, 11);
  rs->moveNext();
  EXPECT_TRUE(rs->isEOF());

  auto max = gOpenRecordset<CDB_CALC>(
      gState.context.database, "select max(num_node) as id1, 0 as num_id from container_node where num_node > 1024", err,
      sizeof err);
  ASSERT_TRUE(max) << err;
  ASSERT_FALSE(max->isEOF());
  EXPECT_EQ(max->id1, qev::db::kNullInt);
  EXPECT_EQ(max->num_id, 0);

  auto none = gOpenRecordset<CDB_ContainerNodeID>(
      gState.context.database, "select num_node, num_fnode from container_node where num_node = 99", err, sizeof err);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEOF());
}

TEST_F(DbTest, RecordsetFailuresGiveTheirMessages) {
  auto bad = gOpenRecordset<CDB_ContainerNodeID>(gState.context.database, "select nonsense from nowhere", err, sizeof err);
  EXPECT_FALSE(bad);
  EXPECT_NE(std::string(err).find("nowhere"), std::string::npos) << err;  // the driver's own message

  auto noConnection = gOpenRecordset<CDB_ContainerNodeID>(SQL_NULL_HDBC, "select 1, 2", err, sizeof err);
  EXPECT_FALSE(noConnection);
  EXPECT_STREQ(err, "Open recordset error");

  // Fewer columns than the class binds is a driver error, not a crash.
  auto shortRow = gOpenRecordset<CDB_CALC4>(gState.context.database, "select 1, 2", err, sizeof err);
  EXPECT_FALSE(shortRow);
}

TEST_F(DbTest, TopIsRewrittenForSqlite) {
  insertNode(10, 0, 1);
  insertNode(11, 0, 2);
  EXPECT_EQ(qev::db::adaptStatement(gState.context.database, "select top 1 a.num_node from x as a where a.k = 3"),
            "select a.num_node from x as a where a.k = 3 limit 1");
  EXPECT_EQ(qev::db::adaptStatement(gState.context.database, "select topaz from t"), "select topaz from t");
  EXPECT_EQ(qev::db::adaptStatement(gState.context.database, "update t set top = 1"), "update t set top = 1");
  auto rs = gOpenRecordset<CDB_ContainerNodeID>(
      gState.context.database, "select top 1 a.num_node, a.num_out as num_fnode from container_node as a where a.num_fnode = 0",
      err, sizeof err);
  ASSERT_TRUE(rs) << err;
  ASSERT_FALSE(rs->isEOF());
  rs->moveNext();
  EXPECT_TRUE(rs->isEOF());
}

TEST_F(DbTest, TracedStatementIsWrittenTracedAndExecuted) {
  const char* sql = "insert into container_nodemax(num_id, num_max) values(1,1025)";
  EXPECT_EQ(gExecuteSQL(gState.context, sql, err, sizeof err), 0);
  EXPECT_EQ(home->read("temp/run0.sql"), sql);  // unchanged, without a line end
  EXPECT_EQ(host().traceCalls, 1);
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 1025);
  EXPECT_TRUE(host().logOf("gTraceSQLwM").empty());
}

TEST_F(DbTest, MissingTempFolderStillExecutesAndKeepsTheMessage) {
  home->remove("temp");
  EXPECT_EQ(gExecuteSQL(gState.context, "insert into container_nodemax(num_id, num_max) values(1,7)", err, sizeof err), 0);
  EXPECT_STREQ(err, "Open file run0.sql error");
  EXPECT_EQ(host().traceCalls, 0);
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 7);
  EXPECT_EQ(host().logOf("gTraceSQLwM"), std::vector<std::string>{"Open file run0.sql error"});
}

TEST_F(DbTest, FailingTraceServiceIsLoggedAndTheStatementRuns) {
  host().traceResult = -3;
  host().traceMessage = "trace down";
  const char* sql = "insert into container_nodemax(num_id, num_max) values(1,8)";
  EXPECT_EQ(gExecuteSQL(gState.context, sql, err, sizeof err), 0);
  EXPECT_EQ(host().logOf("gTraceSQLwM"), (std::vector<std::string>{"qev_tracefunc_sqlw error", "trace down", sql}));
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 8);
}

TEST_F(DbTest, RejectedStatementReturnsTheDriversMessageAndLogsTheStatement) {
  const char* sql = "insert into no_such_table values(1)";
  EXPECT_EQ(gExecuteSQL(gState.context, sql, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no_such_table"), std::string::npos) << err;
  const auto lines = host().logOf("gTraceSQLwM");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], err);
  EXPECT_EQ(lines[1], sql);

  EXPECT_EQ(gExecuteDirect(gState.context.database, sql, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no_such_table"), std::string::npos);
}

TEST_F(DbTest, UncommittedTransactionRollsBack) {
  {
    qev::db::Transaction tx(gState.context.database);
    ASSERT_TRUE(tx.began());
    insertNode(5, 0, 1);
  }
  EXPECT_EQ(store->queryInt("select count(*) from container_node"), 0);
  {
    qev::db::Transaction tx(gState.context.database);
    insertNode(6, 0, 1);
    EXPECT_TRUE(tx.commit());
  }
  EXPECT_EQ(store->queryInt("select count(*) from container_node"), 1);
  // Autocommit is back on: a plain statement is visible at once.
  insertNode(7, 0, 2);
  EXPECT_EQ(store->queryInt("select count(*) from container_node"), 2);
}

TEST_F(DbTest, GbkTextRoundTrips) {
  const std::string name = "\xc7\xeb\xca\xd7";  // GBK bytes
  insertNode(10, 0, 1, name);
  auto rs = gOpenRecordset<CDB_ContainerNode>(gState.context.database,
                                              "select num_node, chr_name, num_fnode from container_node", err,
                                              sizeof err);
  ASSERT_TRUE(rs);
  EXPECT_EQ(std::string(rs->chr_name), name);
}

}  // namespace
