// Names that would end a literal early, laid out on PostgreSQL with
// standard_conforming_strings on and off (where off, a backslash escapes the
// next character), in a SQL_ASCII database and in a UTF8 one reached with
// the client encoding GBK: quotes, "--", ";", backslashes, and GBK
// characters whose second byte is 0x5C. Each is stored byte for byte and no
// statement hidden in a name runs. QEV_TEST_POSTGRES holds the connection
// string of a database on the server (scripts/test.sh sets it); each test
// makes databases of its own there and drops them after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/connection.h"
#include "qev/platform.h"
#include "qev/qev_lnt.h"
#include "structure/structure_fixture_test.h"
#include "testing/module_schema.h"

namespace {

class PostgresQuotingTest : public structure_testing::StructureTest {
 protected:
  void SetUp() override {
    QEV_SKIP_WITHOUT_POSTGRES();
    server_ = qev::testing::postgresServer();
    std::string error;
    ASSERT_TRUE(admin_.connect(server_, &error)) << error;
    StructureTest::SetUp();
  }
  void TearDown() override {
    if (server_.empty()) return;
    // Back on the fixture's store, whose close the fixture makes.
    qev_close(0, 0);
    qev_open(store->handle(), plugins.data(), err, sizeof err);
    pg_.disconnect();
    StructureTest::TearDown();
    for (const std::string& name : databases_) admin_.exec("drop database if exists " + name + " with (force)");
  }

  // A new database with the module's tables, the module opened on it with
  // standard_conforming_strings set as asked.
  void openOn(const std::string& encoding, const std::string& clientEncoding, bool conformingStrings) {
    static std::atomic<int> counter{0};
    const std::string name = "qev_quote_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string error;
    ASSERT_TRUE(admin_.exec("create database " + name + " encoding '" + encoding +
                                "' lc_collate 'C' lc_ctype 'C' template template0",
                            &error))
        << error;
    databases_.push_back(name);
    std::string connection = qev::testing::connectionWith(server_, "Database", name);
    connection = qev::testing::connectionWith(connection, "ConnSettings", "set client_encoding to " + clientEncoding);
    qev_close(0, 0);
    pg_.disconnect();
    ASSERT_TRUE(pg_.connect(connection, &error)) << error;
    ASSERT_TRUE(qev::testing::createModuleSchema(pg_, &error)) << error;
    ASSERT_TRUE(pg_.exec(std::string("set standard_conforming_strings to ") + (conformingStrings ? "on" : "off"),
                         &error))
        << error;
    ASSERT_TRUE(pg_.exec("insert into sample_info(num_id, num_node, chr_name, num_deleted, num_state)"
                         " values(1, 99, 'kept', 0, 1)",
                         &error))
        << error;
    ASSERT_EQ(qev_open(pg_.handle(), plugins.data(), err, sizeof err), 0) << err;
  }

  // Lays out container `node` with a type of that name and two positions
  // of those names, and reads back what the store holds.
  void layOut(int32_t node, const std::string& type, const std::string& first, const std::string& second,
              const std::string& what) {
    makeTempType(type, "t,\n1,\n2,\n" + first + ",0,0,10,10,0,0,\n" + second + ",10,0,20,10,0,0,\n");
    writeList(std::to_string(node) + "\n");
    ASSERT_EQ(qev_create(listPath.c_str(), 1, 0, 0, 0, err, sizeof err), 0) << what << ": " << err;
    qev::db::Rows rows;
    std::string error;
    ASSERT_TRUE(pg_.query("select chr_otherattr from container_node where num_node = " + std::to_string(node),
                          &rows, &error))
        << error;
    ASSERT_EQ(rows.size(), 1u) << what;
    EXPECT_EQ(rows[0][0].value_or(""), type) << what;
    ASSERT_TRUE(pg_.query("select chr_posinfnode from container_node where num_fnode = " + std::to_string(node) +
                              " order by num_posinfnode",
                          &rows, &error))
        << error;
    ASSERT_EQ(rows.size(), 2u) << what;
    EXPECT_EQ(rows[0][0].value_or(""), first) << what;
    EXPECT_EQ(rows[1][0].value_or(""), second) << what;
    EXPECT_EQ(pg_.queryInt("select count(*) from sample_info"), 1) << what << ": a hidden statement ran";
  }

  void layOutTrickyNames(const std::string& what) {
    layOut(1, "\\';delete from sample_info;--", "\\'", "';--", what + ", backslash quote");
    layOut(2, "a''b\\\\c\\", "x\\", "\\\\'", what + ", backslashes");
    // GBK characters whose second byte is 0x5C (\x95\x5C, \xDB\x5C), before a quote.
    layOut(3, "\x95\x5C';drop table sample_info;--", "\xDB\x5C'", "\x95\x5C", what + ", GBK trail 0x5C");
  }

  std::string server_;
  qev::db::Connection admin_, pg_;
  std::vector<std::string> databases_;
};

TEST_F(PostgresQuotingTest, SqlAsciiWithConformingStrings) {
  ASSERT_NO_FATAL_FAILURE(openOn("SQL_ASCII", "SQL_ASCII", true));
  layOutTrickyNames("SQL_ASCII, standard_conforming_strings on");
}

TEST_F(PostgresQuotingTest, SqlAsciiWithEscapingBackslashes) {
  ASSERT_NO_FATAL_FAILURE(openOn("SQL_ASCII", "SQL_ASCII", false));
  layOutTrickyNames("SQL_ASCII, standard_conforming_strings off");
  // Byte by byte, a 0x27 after a byte with the high bit is a quote like any other.
  layOut(4, "\x95';--", "\x95'", "\xB6\x27", "SQL_ASCII, high byte before a quote");
}

TEST_F(PostgresQuotingTest, GbkClientWithConformingStrings) {
  ASSERT_NO_FATAL_FAILURE(openOn("UTF8", "GBK", true));
  layOutTrickyNames("GBK client, standard_conforming_strings on");
}

TEST_F(PostgresQuotingTest, GbkClientWithEscapingBackslashes) {
  ASSERT_NO_FATAL_FAILURE(openOn("UTF8", "GBK", false));
  layOutTrickyNames("GBK client, standard_conforming_strings off");
  // A lead byte before a quote is no GBK character: the server refuses the
  // statement, and nothing in the name runs.
  makeTempType("\x95';delete from sample_info;--", "t,\n1,\n1,\nA,0,0,10,10,0,0,\n");
  writeList("5\n");
  EXPECT_EQ(qev_create(listPath.c_str(), 1, 0, 0, 0, err, sizeof err), -1);
  EXPECT_EQ(pg_.queryInt("select count(*) from sample_info"), 1);
}

}  // namespace
