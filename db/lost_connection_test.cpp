// Telling a lost connection from a refused statement: the classification of
// the driver's diagnostics, and what a failure carries. The real loss (a
// server killed under a transaction) is tested on a primary and standby in
// host/cli/failover_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "db/odbc.h"
#include "testing/fixtures.h"

namespace {

TEST(LostConnectionTest, DiagnosticsThatMeanTheConnectionIsGone) {
  const struct {
    const char* state;
    const char* text;
    bool lost;
  } cases[] = {
      // Class 08, whatever the text.
      {"08S01", "SQLExecDirect unable due to the connection lost", true},
      {"08S01", "server closed the connection unexpectedly", true},
      {"08001", "could not connect to server: No such file or directory", true},
      {"08006", "", true},
      // The server going away under the session.
      {"57P01", "FATAL: terminating connection due to unexpected postmaster exit", true},
      {"57P01", "FATAL: terminating connection due to administrator command", true},
      {"57P02", "FATAL: terminating connection because of crash of another server process", true},
      {"57P03", "FATAL: the database system is shutting down", true},
      // Only the text tells: psqlODBC after an immediate shutdown, libpq's own words.
      {"HY000", "server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally",
       true},
      {"HY000", "The connection has been lost", true},
      {"HY000", "Could not receive the response, communication down ??", true},
      {"HY000", "could not send data to server: Broken pipe", true},
      {"", "no connection to the server", true},
      {"HY000", "SERVER CLOSED THE CONNECTION", true},
      // Refusals on a live connection.
      {"HY000", "no such table: nowhere", false},
      {"23505", "duplicate key value violates unique constraint \"container_node_num_node\"", false},
      {"57014", "canceling statement due to statement timeout", false},
      {"25006", "cannot execute INSERT in a read-only transaction", false},
      {"40001", "could not serialize access due to concurrent update", false},
      {"42P01", "relation \"nowhere\" does not exist; the connection lost nothing", false},
      {"HY000", "database is locked", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qev::db::isLostConnection(c.state, c.text), c.lost) << "[" << c.state << "] " << c.text;
}

TEST(LostConnectionTest, FailuresCarryTheirStateAndAConnectionThatAnswersIsNotLost) {
  qev::testing::TempHome home;
  qev::testing::FreshStore store{home.file("data/store.db")};
  try {
    qev::db::executeDirect(store.handle(), "insert into nowhere values(1)");
    FAIL() << "the insert into a missing table went through";
  } catch (const qev::db::DbError& e) {
    EXPECT_FALSE(e.sqlState().empty()) << e.what();
    EXPECT_FALSE(e.lostConnection()) << e.sqlState() << " " << e.what();
  }
  qev::db::Connection& db = store.db();
  EXPECT_FALSE(db.exec("insert into nowhere values(1)"));
  EXPECT_FALSE(db.lastSqlState().empty());
  EXPECT_FALSE(db.lostConnection());
  EXPECT_TRUE(db.probe());
  EXPECT_FALSE(qev::db::connectionLost(store.handle()));
  // A failed statement inside a transaction does not stop its commit.
  {
    qev::db::Transaction tx(store.handle());
    ASSERT_TRUE(tx.began());
    EXPECT_FALSE(db.exec("insert into nowhere values(1)"));
    EXPECT_TRUE(db.exec("insert into sample_info(num_id, num_node) values(1, 10)"));
    qev::db::DbError failure("none");
    EXPECT_TRUE(tx.commit(&failure)) << failure.what();
  }
  EXPECT_EQ(db.queryInt("select count(*) from sample_info"), 1);

  qev::db::Connection closed;
  EXPECT_FALSE(closed.probe());
}

}  // namespace
