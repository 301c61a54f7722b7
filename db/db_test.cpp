// The database layer against a real SQLite store through ODBC: recordsets,
// NULL, the top rewrite, transactions.
#include <gtest/gtest.h>

#include <string>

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

TEST_F(DbTest, GbkTextRoundTrips) {
  const std::string name = "\xc7\xeb\xca\xd7";  // GBK bytes
  insertNode(10, 0, 1, name);
  CDB_ContainerNode rs(db());
  ASSERT_TRUE(rs.open("select num_node, chr_name, num_fnode from container_node"));
  EXPECT_EQ(std::string(rs.chr_name), name);
}

}  // namespace
