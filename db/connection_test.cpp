// Owning a connection and reading whole results as texts, against a real
// SQLite store through ODBC.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "testing/fixtures.h"

namespace {

using qev::db::Connection;
using qev::db::Rows;

// Runs a Connection against a SQLite file created for each test and checks what reaches the
// caller. Rows are written through the store and read back with query or queryInt, so a value
// passes through the driver in both directions. NULL, empty text, no row and a failed statement
// must each stay distinguishable. The tests for failures and for a second connection also pin down
// the state left behind: emptied rows, a null handle, a cleared engine name.
class ConnectionTest : public ::testing::Test {
 protected:
  // Declared before the store because the store's initializer calls home.file; members are built
  // in this order and destroyed in reverse.
  qev::testing::TempHome home;
  qev::testing::FreshStore store{home.file("data/store.db")};
};

TEST_F(ConnectionTest, RowsKeepNullApartFromEmptyAndLongTextsWhole) {
  const std::string longName(3000, 'x');
  store.exec("insert into sample_info(num_id, num_node, chr_name, chr_code) values(1, 10, '', null)");
  store.exec("insert into sample_info(num_id, num_node, chr_name, chr_code) values(2, 20, '" + longName + "', 'c2')");
  Rows rows;
  std::string error;
  ASSERT_TRUE(store.db().query("select num_id, num_node, chr_name, chr_code from sample_info order by num_id", &rows,
                               &error))
      << error;
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][1], "10");
  // Asserted, not just expected, because the next check dereferences the optional.
  ASSERT_TRUE(rows[0][2].has_value()) << "an empty text is no NULL";
  EXPECT_EQ(*rows[0][2], "");
  EXPECT_FALSE(rows[0][3].has_value());
  EXPECT_EQ(rows[1][2], longName) << "a text longer than one read buffer comes whole";
  EXPECT_EQ(rows[1][3], "c2");

  // The engine rewrite applies to queries as to statements.
  ASSERT_TRUE(store.db().query("select top 1 num_id from sample_info order by num_id desc", &rows, &error)) << error;
  // adaptStatement moves the count to the end, giving "select num_id from sample_info order by
  // num_id desc limit 1". The same rows object held two rows before, so a size of 1 also shows
  // that query replaces its content.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2");
}

TEST_F(ConnectionTest, IntegersAndTheirAbsence) {
  store.exec("insert into sample_info(num_id, num_node) values(1, null)");
  const struct {
    const char* sql;
    std::optional<int64_t> expected;
    bool read;  // the query succeeds: the reporting form answers true
  } cases[] = {
      {"select count(*) from sample_info", 1, true},
      {"select num_node from sample_info", std::nullopt, true},           // NULL
      {"select num_id from sample_info where num_id = 9", std::nullopt, true},  // no row
      {"select nonsense from nowhere", std::nullopt, false},               // a failing query
      {"select 4000000000", 4000000000LL, true},
  };
  for (const auto& c : cases) {
    // This form returns nullopt for NULL, for no row and for a failed query alike; only the form
    // with the out parameters below separates the failure.
    EXPECT_EQ(store.db().queryInt(c.sql), c.expected) << c.sql;
    // No case expects -7, so a value left untouched, even by the failing query, shows up in the
    // comparison.
    std::optional<int64_t> value = -7;
    std::string error;
    EXPECT_EQ(store.db().queryInt(c.sql, {}, &value, &error), c.read) << c.sql;
    EXPECT_EQ(value, c.expected) << c.sql << ": no value is left from before";
    EXPECT_EQ(error.find("nowhere") != std::string::npos, !c.read) << c.sql << ": " << error;
  }
  // The free function throws where the member returns nullopt.
  EXPECT_THROW(qev::db::queryInt(store.handle(), "select nonsense from nowhere"), qev::db::DbError);
}

TEST_F(ConnectionTest, BoundValuesAreDataNeverStatementText) {
  // Texts that would break a statement pasted together, bytes of another
  // code page, an empty text and NULL all arrive as they were given.
  const std::string hostile = "x'); drop table sample_info; --";
  // The second pair is not valid UTF-8, since 0xc7 would need a following byte from 0x80 to 0xbf.
  const std::string gbk = "\xd1\xaa\xc7\xe5";  // two GBK characters
  const qev::db::Params rows[] = {
      {1, 10, hostile, std::string("")},
      {2, 20, gbk, nullptr},
  };
  std::string error;
  for (const qev::db::Params& row : rows)
    ASSERT_TRUE(store.db().exec("insert into sample_info(num_id, num_node, chr_name, chr_code) values(?, ?, ?, ?)",
                                row, &error))
        << error;
  Rows read;
  ASSERT_TRUE(store.db().query("select num_id, chr_name, chr_code from sample_info where num_node >= ? order by num_id",
                               {10}, &read, &error))
      << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0][1], hostile);
  // An optional without a value never equals a string, so this also rules out NULL.
  EXPECT_EQ(read[0][2], std::string(""));
  EXPECT_EQ(read[1][1], gbk);
  EXPECT_FALSE(read[1][2].has_value());
  EXPECT_EQ(store.db().queryInt("select num_id from sample_info where chr_name = ?", {gbk}), 2);

  // The rows an update changed; none is no failure.
  int64_t changed = -1;
  ASSERT_TRUE(store.db().exec("update sample_info set num_state = ? where num_node < ?", {1, 100}, &error, &changed));
  // Nodes 10 and 20 are both below 100.
  EXPECT_EQ(changed, 2);
  ASSERT_TRUE(store.db().exec("update sample_info set num_state = 2 where num_id = ?", {99}, &error, &changed));
  // The count is overwritten with 0 although the call succeeds, so the 2 from before does not
  // linger.
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(store.db().exec("insert into nowhere values(?)", {1}, &error));
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

TEST_F(ConnectionTest, FailuresGiveTheDriversMessage) {
  std::string error;
  EXPECT_FALSE(store.db().exec("insert into nowhere values(1)", &error));
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
  // Starts with a row so that the failing query has something to empty.
  Rows rows{{std::string("stale")}};
  // Without this, the message of the failed insert, which also names the table, could satisfy the
  // next check.
  error.clear();
  EXPECT_FALSE(store.db().query("select * from nowhere", &rows, &error));
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
  EXPECT_TRUE(rows.empty());

  Connection missing;
  error.clear();
  EXPECT_FALSE(missing.connect("Driver=NoSuchDriver;Database=x", &error));
  EXPECT_NE(error.find("NoSuchDriver"), std::string::npos) << error;
  EXPECT_TRUE(missing.handle() == SQL_NULL_HDBC);
  error.clear();
  EXPECT_FALSE(missing.exec("select 1", &error));
  // The same text executeDirect throws for a null handle.
  EXPECT_EQ(error, "No database connection");
}

TEST_F(ConnectionTest, ASecondConnectionSeesCommittedWorkAndTheEngine) {
  Connection other;
  std::string error;
  ASSERT_TRUE(other.connect(qev::db::sqliteConnectionString(home.file("data/store.db")), &error)) << error;
  EXPECT_EQ(other.engine(), "SQLite");
  store.exec("insert into sample_info(num_id, num_node) values(5, 50)");
  // SQLite hides another connection's uncommitted rows, so finding 50 means the insert was already
  // committed.
  EXPECT_EQ(other.queryInt("select num_node from sample_info where num_id = 5"), 50);
  other.disconnect();
  EXPECT_TRUE(other.handle() == SQL_NULL_HDBC);
  EXPECT_EQ(other.engine(), "");
  // The statement needs no table, so the missing value comes from the closed connection and not
  // from the query.
  EXPECT_EQ(other.queryInt("select 1"), std::nullopt);
}

}  // namespace
