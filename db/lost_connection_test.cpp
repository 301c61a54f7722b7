// Telling a lost connection from a refused statement, and a connect worth
// trying again from one refused for good: the classification of the
// driver's diagnostics, what a failure carries, and the commit wait's
// setting. The real loss (a
// server killed under a transaction) is tested on a primary and standby in
// host/cli/failover_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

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

// The texts are psqlODBC's (every failed connect is 08001) with libpq's
// messages, one line per server tried.
TEST(LostConnectionTest, ConnectFailuresThatPassWithTimeAreTriedAgain) {
  const struct {
    const char* state;
    const char* text;
    bool again;
  } cases[] = {
      // Nobody there, or nobody that takes writes.
      {"08001", "connection to server at \"127.0.0.1\", port 29999 failed: Connection refused\n\tIs the server running "
                "on that host and accepting TCP/IP connections?",
       true},
      {"08001", "connection to server on socket \"/run/pg_a/.s.PGSQL.5432\" failed: No such file or directory", true},
      {"08001", "connection to server on socket \"/run/pg_b/.s.PGSQL.5433\" failed: session is read-only", true},
      {"08001", "connection to server at \"db2\", port 5432 failed: server is in hot standby mode", true},
      {"08001", "connection to server at \"db1\", port 5432 failed: timeout expired", true},
      {"08001", "connection to server at \"db1\", port 5432 failed: Connection timed out", true},
      {"08001", "connection to server at \"db1\", port 5432 failed: No route to host", true},
      {"08001",
       "connection to server at \"127.0.0.1\", port 5433 failed: session is read-only\nconnection to server at "
       "\"127.0.0.1\", port 5432 failed: Connection refused",
       true},
      // A server that answers for now only.
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  the database system is starting up", true},
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  the database system is shutting down", true},
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  the database system is in recovery mode",
       true},
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  sorry, too many clients already", true},
      {"57P03", "the database system is not yet accepting connections", true},
      // Refused for good, however often it is tried.
      {"08001", "connection to server on socket \"/run/pg_a/.s.PGSQL.5432\" failed: FATAL:  database \"nodb\" does not "
                "exist",
       false},
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  role \"norole\" does not exist", false},
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  password authentication failed for user "
                "\"qev\"",
       false},
      {"08001", "connection to server on socket \"/run/pg_a/.s.PGSQL.5432\" failed: fe_sendauth: no password supplied",
       false},
      {"08001", "connection to server at \"db1\", port 5432 failed: FATAL:  no pg_hba.conf entry for host \"10.0.0.5\"",
       false},
      {"08001",
       "connection to server at \"db2\", port 5432 failed: Connection refused\nconnection to server at \"db1\", port "
       "5432 failed: FATAL:  role \"norole\" does not exist",
       false},
      {"08001", "could not translate host name \"db9\" to address: Name or service not known", false},
      // Not a connection exception at all.
      {"HY000", "unable to open database file", false},
      {"28P01", "password authentication failed", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qev::db::isUnreachable(c.state, c.text), c.again) << "[" << c.state << "] " << c.text;
}

// The commit wait lives in the environment, where the module's copy of the
// database layer reads it too; what is no number of milliseconds gives the
// default.
TEST(LostConnectionTest, TheCommitWaitIsReadFromTheEnvironment) {
  const struct {
    const char* value;  // nullptr: not set
    int ms;
  } cases[] = {
      {nullptr, qev::db::kDefaultCommitWaitMs}, {"", qev::db::kDefaultCommitWaitMs}, {"0", 0}, {"1500", 1500},
      {"-3", qev::db::kDefaultCommitWaitMs},    {"12x", qev::db::kDefaultCommitWaitMs},
      {"99999999999", qev::db::kDefaultCommitWaitMs},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr)
      ::unsetenv(qev::db::kCommitWaitVariable);
    else
      ::setenv(qev::db::kCommitWaitVariable, c.value, 1);
    EXPECT_EQ(qev::db::commitWaitMs(), c.ms) << (c.value == nullptr ? "(not set)" : c.value);
  }
  qev::db::setCommitWaitMs(2500);
  EXPECT_EQ(qev::db::commitWaitMs(), 2500);
  qev::db::setCommitWaitMs(-1);
  EXPECT_EQ(qev::db::commitWaitMs(), qev::db::kDefaultCommitWaitMs);
  ::unsetenv(qev::db::kCommitWaitVariable);
}

}  // namespace
