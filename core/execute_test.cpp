// Traced and direct execution on the module's connection, against a real
// SQLite store: the trace file, the host's trace, and the failures' messages
// and log lines.
#include "core/execute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

// The tests share one fixture whose store, home folder and error buffer are used directly, so each
// can check the database, the trace file, the log and the message after one call.
class ExecuteTest : public ModuleTest {};

TEST_F(ExecuteTest, TracedStatementIsWrittenTracedAndExecuted) {
  const char* sql = "insert into container_nodemax(num_id, num_max) values(1,1025)";
  EXPECT_EQ(gExecuteSQL(context(), sql, err, sizeof err), 0);
  EXPECT_EQ(home->read("temp/run0.sql"), sql);  // unchanged, without a line end
  EXPECT_EQ(host().traceCalls, 1);
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 1025);
  // A statement that is traced and executed without failure logs nothing, so the log under this
  // name holds failures only.
  EXPECT_TRUE(host().logOf("gTraceSQLwM").empty());
}
// After every traced statement the file holds that statement and nothing
// else, whatever happened to the file or its folder since the one before.
TEST_F(ExecuteTest, TraceFileHoldsExactlyTheLastStatement) {
  // This text has 77 characters and the two below have 40 each. Going from 77 to 40 needs the cut
  // after the write, or 37 old characters would remain; going from 40 to 40 needs none.
  const std::string longer = "update container_nodemax set num_max = 1000000 where num_id = 1 or num_id = 2";
  const std::string shorter = "update container_nodemax set num_max = 3";
  const std::string other = "update container_nodemax set num_max = 4";
  const std::string path = home->file("temp/run0.sql");
  // The order of the steps matters, since each starts from the file and the kept descriptor that
  // the one before left.
  const struct {
    const char* what;
    std::function<void()> before;
    const std::string& sql;
    bool written;  // false: the file cannot be made
  } steps[] = {
      {"first", [] {}, longer, true},
      {"shorter", [] {}, shorter, true},
      {"same length", [] {}, other, true},
      {"longer again", [] {}, longer, true},
      {"file deleted", [&] { home->remove("temp/run0.sql"); }, shorter, true},
      {"file replaced", [&] {
         // The rename takes the name away from the file behind the kept descriptor. Its link count
         // drops to 0, which makes the writer open the path again; otherwise the statement would
         // go into the nameless old file and the 300 x's would stay.
         home->write("temp/new.sql", std::string(300, 'x'));
         std::rename(home->file("temp/new.sql").c_str(), path.c_str());
       }, other, true},
      {"file grown by someone else", [&] { home->write("temp/run0.sql", std::string(500, 'y')); }, shorter, true},
      {"folder removed", [&] { std::filesystem::remove_all(home->file("temp")); }, longer, false},
      {"folder back", [&] { std::filesystem::create_directory(home->file("temp")); }, other, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    // A successful execution leaves the error buffer alone, so a message from an earlier step
    // would otherwise still be there.
    std::memset(err, 0, sizeof err);
    // The result is 0 even in the step without a folder, because a trace file that cannot be
    // opened does not stop the statement.
    EXPECT_EQ(gExecuteSQL(context(), step.sql.c_str(), err, sizeof err), 0);
    if (step.written) {
      EXPECT_STREQ(err, "");
      EXPECT_EQ(home->read("temp/run0.sql"), step.sql);
    } else {
      EXPECT_STREQ(err, "Open file run0.sql error");
      EXPECT_FALSE(home->exists("temp/run0.sql"));
    }
  }

  // Another home's trace goes to its own file.
  qev::testing::TempHome second;
  std::filesystem::create_directory(second.file("temp"));
  ModuleContext elsewhere = context();
  gCopyText(elsewhere.homeDir, sizeof elsewhere.homeDir, second.path().c_str());
  // gCopyText cuts a text that does not fit without reporting it, and a cut path would name
  // another folder.
  ASSERT_EQ(std::string(elsewhere.homeDir), second.path());
  EXPECT_EQ(gExecuteSQL(elsewhere, shorter.c_str(), err, sizeof err), 0);
  EXPECT_EQ(second.read("temp/run0.sql"), shorter);
  // The kept descriptor is reused only for an equal path; without that comparison this file would
  // now hold the second home's statement.
  EXPECT_EQ(home->read("temp/run0.sql"), other);
}

TEST_F(ExecuteTest, MissingTempFolderStillExecutesAndKeepsTheMessage) {
  home->remove("temp");
  EXPECT_EQ(gExecuteSQL(context(), "insert into container_nodemax(num_id, num_max) values(1,7)", err, sizeof err), 0);
  EXPECT_STREQ(err, "Open file run0.sql error");
  // With no file written, the host's trace is skipped.
  EXPECT_EQ(host().traceCalls, 0);
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 7);
  EXPECT_EQ(host().logOf("gTraceSQLwM"), std::vector<std::string>{"Open file run0.sql error"});
}
TEST_F(ExecuteTest, FailingTraceServiceIsLoggedAndTheStatementRuns) {
  host().traceResult = -3;
  host().traceMessage = "trace down";
  const char* sql = "insert into container_nodemax(num_id, num_max) values(1,8)";
  EXPECT_EQ(gExecuteSQL(context(), sql, err, sizeof err), 0);
  // The first line comes from the trace branch, the other two from gReportFailure, which logs the
  // message and then the statement.
  EXPECT_EQ(host().logOf("gTraceSQLwM"), (std::vector<std::string>{"qev_tracefunc_sqlw error", "trace down", sql}));
  EXPECT_EQ(store->queryInt("select num_max from container_nodemax"), 8);
}
TEST_F(ExecuteTest, RejectedStatementReturnsTheDriversMessageAndLogsTheStatement) {
  const char* sql = "insert into no_such_table values(1)";
  EXPECT_EQ(gExecuteSQL(context(), sql, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no_such_table"), std::string::npos) << err;
  const auto lines = host().logOf("gTraceSQLwM");
  // The size is asserted because the next checks index into the lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], err);
  EXPECT_EQ(lines[1], sql);

  EXPECT_EQ(gExecuteDirect(store->handle(), sql, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("no_such_table"), std::string::npos);
}

}  // namespace
