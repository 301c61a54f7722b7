// The database layer against a real SQLite store through ODBC: recordsets,
// NULL, the top rewrite, transactions.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "db/odbc.h"
#include "db/recordsets.h"
#include "testing/fixtures.h"

using qev::testing::ModuleTest;

namespace {

class DbTest : public ModuleTest {
 protected:
  SQLHDBC db() const { return store->handle(); }
};

TEST_F(DbTest, RecordsetReadsRowsInOrderAndMarksNull) {
  insertNode(11, 0, 2, "second");
  insertNode(10, 0, 1, "first");
  CDB_ContainerNode rs(db());
  ASSERT_TRUE(rs.open(
      "select num_node, chr_name, num_posinfnode as num_pos from container_node order by num_posinfnode"));
  ASSERT_FALSE(rs.isEOF());
  EXPECT_EQ(rs.num_node, 10);
  EXPECT_STREQ(rs.chr_name, "first");
  EXPECT_EQ(rs.num_fnode, 1);  // the third column, whatever its name
  rs.moveNext();
  ASSERT_FALSE(rs.isEOF());
  EXPECT_EQ(rs.num_node, 11);
  rs.moveNext();
  EXPECT_TRUE(rs.isEOF());

  CDB_CALC max(db());
  ASSERT_TRUE(max.open("select max(num_node) as id1, 0 as num_id from container_node where num_node > 1024"));
  ASSERT_FALSE(max.isEOF());
  EXPECT_EQ(max.id1, qev::db::kNullInt);
  EXPECT_EQ(max.num_id, 0);

  CDB_ContainerNodeID none(db());
  ASSERT_TRUE(none.open("select num_node, num_fnode from container_node where num_node = 99"));
  EXPECT_TRUE(none.isEOF());
}

TEST_F(DbTest, TopIsRewrittenForSqlite) {
  insertNode(10, 0, 1);
  insertNode(11, 0, 2);
  EXPECT_EQ(qev::db::adaptStatement(db(), "select top 1 a.num_node from x as a where a.k = 3"),
            "select a.num_node from x as a where a.k = 3 limit 1");
  EXPECT_EQ(qev::db::adaptStatement(db(), "select topaz from t"), "select topaz from t");
  EXPECT_EQ(qev::db::adaptStatement(db(), "update t set top = 1"), "update t set top = 1");
  CDB_ContainerNodeID rs(db());
  ASSERT_TRUE(
      rs.open("select top 1 a.num_node, a.num_out as num_fnode from container_node as a where a.num_fnode = 0"));
  ASSERT_FALSE(rs.isEOF());
  rs.moveNext();
  EXPECT_TRUE(rs.isEOF());
}

TEST_F(DbTest, UncommittedTransactionRollsBack) {
  {
    qev::db::Transaction tx(db());
    ASSERT_TRUE(tx.began());
    insertNode(5, 0, 1);
  }
  EXPECT_EQ(store->queryInt("select count(*) from container_node"), 0);
  {
    qev::db::Transaction tx(db());
    insertNode(6, 0, 1);
    EXPECT_TRUE(tx.commit());
  }
  EXPECT_EQ(store->queryInt("select count(*) from container_node"), 1);
  // Autocommit is back on: a plain statement is visible at once.
  insertNode(7, 0, 2);
  EXPECT_EQ(store->queryInt("select count(*) from container_node"), 2);
}

TEST_F(DbTest, SavepointTakesBackWhatCameAfterItAndTheTransactionGoesOn) {
  {
    qev::db::Transaction tx(db());
    ASSERT_TRUE(tx.began());
    insertNode(5, 0, 1);
    {
      qev::db::Savepoint dropped(db(), "children");
      ASSERT_TRUE(dropped.set());
      insertNode(6, 0, 2);
    }
    {
      qev::db::Savepoint kept(db(), "children");
      ASSERT_TRUE(kept.set());
      insertNode(7, 0, 3);
      EXPECT_TRUE(kept.release());
    }
    EXPECT_TRUE(tx.commit());
  }
  EXPECT_EQ(store->query("select num_node from container_node order by num_node"),
            (qev::db::Rows{{std::string("5")}, {std::string("7")}}));
  // Outside a transaction there is nothing to set it in, and none is begun.
  {
    qev::db::Savepoint none(db(), "children");
    EXPECT_FALSE(none.set());
    EXPECT_FALSE(none.release());
  }
  EXPECT_FALSE(qev::db::inTransaction(db()));
  insertNode(8, 0, 4);
  qev::db::Connection other;
  std::string error;
  ASSERT_TRUE(other.connect(qev::db::sqliteConnectionString(home->file("data/store.db")), &error)) << error;
  EXPECT_EQ(other.queryInt("select count(*) from container_node"), 3);
}

// Direct execution keeps one statement handle per connection: whatever the
// statement before it did (failed, returned rows, ran in a transaction that
// rolled back), the next statement runs.
TEST_F(DbTest, DirectExecutionAfterAFailureOnTheSameHandle) {
  auto exec = [&](const std::string& sql) -> std::string {
    try {
      qev::db::executeDirect(db(), sql.c_str());
      return "ok";
    } catch (const qev::db::DbError& e) {
      return e.what();
    }
  };
  const struct {
    const char* sql;
    const char* outcome;  // "ok", or a part of the driver's message
  } steps[] = {
      {"insert into container_nodemax(num_id, num_max) values(1, 10)", "ok"},
      {"insert into no_such_table values(1)", "no_such_table"},
      {"update container_nodemax set num_max = 11", "ok"},
      {"select num_max from container_nodemax", "ok"},  // rows nobody reads
      {"update container_nodemax set num_max = 12", "ok"},
      {"insert into container_nodemax(num_id, num_max) values(", "incomplete input"},
      {"insert into container_nodemax(num_id, num_max) values(2, 20)", "ok"},
      {"delete from container_nodemax where num_id = 99", "ok"},  // no row: no failure
  };
  for (const auto& step : steps) {
    const std::string outcome = exec(step.sql);
    EXPECT_NE(outcome.find(step.outcome), std::string::npos) << step.sql << ": " << outcome;
  }
  EXPECT_EQ(store->queryInt("select sum(num_max) from container_nodemax"), 32);

  // In a transaction: a failure leaves the transaction to the caller.
  {
    qev::db::Transaction tx(db());
    ASSERT_TRUE(tx.began());
    EXPECT_EQ(exec("update container_nodemax set num_max = 13 where num_id = 1"), "ok");
    EXPECT_NE(exec("update no_such_table set x = 1").find("no_such_table"), std::string::npos);
    EXPECT_EQ(exec("update container_nodemax set num_max = 14 where num_id = 2"), "ok");
  }
  EXPECT_EQ(store->queryInt("select sum(num_max) from container_nodemax"), 32) << "rolled back";

  // A second connection has a handle of its own; releasing one leaves the other.
  qev::db::Connection other;
  std::string error;
  ASSERT_TRUE(other.connect(qev::db::sqliteConnectionString(home->file("data/store.db")), &error)) << error;
  EXPECT_TRUE(other.exec("insert into no_such_table values(1)", &error) == false);
  EXPECT_EQ(exec("update container_nodemax set num_max = 15 where num_id = 1"), "ok");
  EXPECT_TRUE(other.exec("update container_nodemax set num_max = 16 where num_id = 2", &error)) << error;
  qev::db::releaseDirectStatement(db());
  EXPECT_TRUE(other.exec("update container_nodemax set num_max = 17 where num_id = 2", &error)) << error;
  EXPECT_EQ(exec("update container_nodemax set num_max = 18 where num_id = 1"), "ok");
  EXPECT_EQ(store->queryInt("select sum(num_max) from container_nodemax"), 35);
}

// A transaction that reads before it writes, on SQLite: begun plainly, it
// can no longer write once another connection has committed after its
// first read, however long it would wait; begun as a write transaction it
// holds the write lock from the start, and the other connection waits for
// it instead.
TEST_F(DbTest, AWriteTransactionTakesTheWriteLockWhenItBegins) {
  const std::string file = home->file("data/store.db");
  qev::db::Connection reader, other;
  std::string error;
  ASSERT_TRUE(reader.connect(qev::db::sqliteConnectionString(file, 200), &error)) << error;
  ASSERT_TRUE(other.connect(qev::db::sqliteConnectionString(file, 200), &error)) << error;
  ASSERT_TRUE(other.exec("insert into container_nodemax(num_id, num_max) values(1, 10)", &error)) << error;
  const char* const raise = "update container_nodemax set num_max = num_max + 1";
  {
    qev::db::Transaction plain(reader.handle());
    ASSERT_TRUE(plain.began());
    EXPECT_EQ(reader.queryInt("select num_max from container_nodemax"), 10);
    ASSERT_TRUE(other.exec(raise, &error)) << error;
    EXPECT_FALSE(reader.exec(raise, &error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
  }
  {
    qev::db::Transaction write(reader.handle(), qev::db::TransactionKind::kWrite);
    ASSERT_TRUE(write.began()) << write.error();
    EXPECT_TRUE(qev::db::inTransaction(reader.handle()));
    EXPECT_EQ(reader.queryInt("select num_max from container_nodemax"), 11);
    EXPECT_FALSE(other.exec(raise, &error)) << "the other connection writes while the write lock is held";
    EXPECT_TRUE(reader.exec(raise, &error)) << error;
    EXPECT_TRUE(write.commit()) << write.error();
  }
  EXPECT_FALSE(qev::db::inTransaction(reader.handle()));
  EXPECT_EQ(other.queryInt("select num_max from container_nodemax"), 12);
  {
    qev::db::Transaction write(reader.handle(), qev::db::TransactionKind::kWrite);
    ASSERT_TRUE(write.began()) << write.error();
    EXPECT_TRUE(reader.exec(raise, &error)) << error;
  }
  EXPECT_EQ(other.queryInt("select num_max from container_nodemax"), 12) << "rolled back";
  EXPECT_TRUE(other.exec(raise, &error)) << "the write lock is free again: " << error;
}

TEST_F(DbTest, GbkTextRoundTrips) {
  const std::string name = "\xc7\xeb\xca\xd7";  // GBK bytes
  insertNode(10, 0, 1, name);
  CDB_ContainerNode rs(db());
  ASSERT_TRUE(rs.open("select num_node, chr_name, num_fnode from container_node"));
  EXPECT_EQ(std::string(rs.chr_name), name);
}

}  // namespace
