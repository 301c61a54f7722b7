// Traced and direct execution on the module's connection, against a real
// SQLite store: the trace file, the host's trace, and the failures' messages
// and log lines.
#include "core/execute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

class ExecuteTest : public ModuleTest {};

TEST_F(ExecuteTest, TracedStatementIsWrittenTracedAndExecuted) {
  const char* sql = "insert into container_nodemax(num_id, num_max) values(1,1025)";
  EXPECT_EQ(gExecuteSQL(context(), sql, err, sizeof err), 0);
  EXPECT_EQ(home->read("temp/run0.sql"), sql);  // unchanged, without a line end
  EXPECT_EQ(host().traceCalls, 1);
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 1025);
  EXPECT_TRUE(host().logOf("gTraceSQLwM").empty());
}
TEST_F(ExecuteTest, MissingTempFolderStillExecutesAndKeepsTheMessage) {
  home->remove("temp");
  EXPECT_EQ(gExecuteSQL(context(), "insert into container_nodemax(num_id, num_max) values(1,7)", err, sizeof err), 0);
  EXPECT_STREQ(err, "Open file run0.sql error");
  EXPECT_EQ(host().traceCalls, 0);
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 7);
  EXPECT_EQ(host().logOf("gTraceSQLwM"), std::vector<std::string>{"Open file run0.sql error"});
}
TEST_F(ExecuteTest, FailingTraceServiceIsLoggedAndTheStatementRuns) {
  host().traceResult = -3;
  host().traceMessage = "trace down";
  const char* sql = "insert into container_nodemax(num_id, num_max) values(1,8)";
  EXPECT_EQ(gExecuteSQL(context(), sql, err, sizeof err), 0);
  EXPECT_EQ(host().logOf("gTraceSQLwM"), (std::vector<std::string>{"qev_tracefunc_sqlw error", "trace down", sql}));
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 8);
}
TEST_F(ExecuteTest, RejectedStatementReturnsTheDriversMessageAndLogsTheStatement) {
  const char* sql = "insert into no_such_table values(1)";
  EXPECT_EQ(gExecuteSQL(context(), sql, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no_such_table"), std::string::npos) << err;
  const auto lines = host().logOf("gTraceSQLwM");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], err);
  EXPECT_EQ(lines[1], sql);

  EXPECT_EQ(gExecuteDirect(store->handle(), sql, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no_such_table"), std::string::npos);
}

}  // namespace
