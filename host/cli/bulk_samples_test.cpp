// The bulk sample commands on SQLite and on PostgreSQL: an import and a
// box's move write their rows many to a statement, and store exactly what
// the same rows written one at a time store; when another writer gets
// between their reads and their writes, they fall back to single rows that
// name what the other did, and store nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/csv_reader.h"
#include "host/store/samples.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::ImportRow;
using qevstore::SampleDesk;
using qevstore::testing::Engine;

// The small tank's tubes, box by box in the layout's order: 1/R01/B01/A1
// is 1033, A2 1034, B1 1035, B2 1036; 1/R01/B02/A1 1037, and so on.
constexpr int kFirstTube = 1033;
constexpr const char* kCommand = "0123456789abcdef0123456789abcdef";

class BulkSamplesTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    std::string error;
    ASSERT_TRUE(store_.connect(storeConnection(), &error)) << error;
  }

  // The samples before each run: 7 and 8 put and taken out again (they come
  // back with their bar codes unless the file gives new ones), 9 present at
  // 1/R02/B03/B2 with bar code K9, and rights as the test sets them.
  void prepare(const std::vector<std::string>& rights = {}) {
    for (const char* table : {"sample_history", "sample_info", "org_right"}) exec(std::string("delete from ") + table);
    for (const std::string& right : rights) exec("insert into org_right(num_userid, num_node, num_level) values " + right);
    SampleDesk desk(store_, home_, 2, "earlier");
    std::string done, error;
    ASSERT_TRUE(desk.put("1/R01/B01/A1", {7, "old name", "K7"}, &done, &error)) << error;
    ASSERT_TRUE(desk.put("1/R01/B01/A2", {8, "", "K8"}, &done, &error)) << error;
    ASSERT_TRUE(desk.take("1/R01/B01/A1", &done, &error)) << error;
    ASSERT_TRUE(desk.take("1/R01/B01/A2", &done, &error)) << error;
    ASSERT_TRUE(desk.put("1/R02/B03/B2", {9, "", "K9"}, &done, &error)) << error;
  }

  // Every sample and every history row but its time (one statement's
  // rows share a second, single rows may not) and its number (the engine's
  // sequence runs on between runs): in the order they were written.
  std::string stored() {
    std::string dump;
    for (const char* sql : {"select num_id, num_node, chr_name, chr_code, num_deleted, num_state from sample_info"
                            " order by num_id",
                            "select chr_command, num_sample, chr_action, num_userid, num_from, chr_from, num_to,"
                            " chr_to, case when dat_when is null then 'no time' else 'a time' end"
                            " from sample_history order by num_seq"}) {
      for (const qev::db::Row& row : query(sql)) {
        for (const auto& column : row) dump += "[" + column.value_or("NULL") + "]";
        dump += "\n";
      }
      dump += "--\n";
    }
    return dump;
  }

  struct Run {
    bool ok = false;
    int imported = 0;
    std::vector<std::string> problems;
    std::string error, stored;
  };
  // The rows imported as user 1 after prepare(rights), by the bulk path or
  // row by row.
  Run import(const std::vector<ImportRow>& rows, bool bulk, const std::vector<std::string>& rights = {}) {
    Run run;
    prepare(rights);
    SampleDesk desk(store_, home_, 1, kCommand);
    run.ok = bulk ? desk.import(rows, &run.imported, &run.problems, &run.error)
                  : desk.importRowByRow(rows, &run.imported, &run.problems, &run.error);
    run.stored = stored();
    return run;
  }

  // Another writer that gets ahead of a command, as user 4: on SQLite,
  // whose write lock keeps every other connection out while the command
  // runs, its statements go through the command's own connection; on
  // PostgreSQL they commit on a connection of their own.
  void otherWriter(const std::vector<std::string>& statements) {
    qev::db::Connection other;
    std::string error;
    qev::db::Connection* on = &store_;
    if (GetParam() == Engine::kPostgres) {
      ASSERT_TRUE(other.connect(storeConnection(), &error)) << error;
      on = &other;
    }
    for (const std::string& sql : statements) ASSERT_TRUE(on->exec(sql, &error)) << sql << "\n" << error;
  }

  static std::string history(int sample, const char* action, int from, const char* fromPath, int to,
                             const char* toPath) {
    return "insert into sample_history(chr_command, num_sample, chr_action, num_userid, dat_when, num_from, chr_from,"
           " num_to, chr_to) values('other', " + std::to_string(sample) + ", '" + action + "', 4, '2027-01-01 10:00:00', " +
           std::to_string(from) + ", '" + fromPath + "', " + std::to_string(to) + ", '" + toPath + "')";
  }

  qev::db::Connection store_;
};

TEST_P(BulkSamplesTest, AnImportStoresWhatTheRowsOneByOneStore) {
  const std::vector<ImportRow> rows = {
      {2, "1/R01/B01/A1", 1, "O'Neil \\' x", "C'1\\"},
      {3, "1/R01/B01/A2", 7, "", ""},                       // back with its name and K7
      {4, std::to_string(kFirstTube + 2), 8, "renamed", "K8new"},  // a node number; back with a new bar code
      {5, "1/R01/B02/A1", 10, "", ""},
      {6, "1/R01/B02/A2", 11, "\xd6\xd0\x5c\xb1'", "\xa1\x27"},  // high-bit bytes next to a backslash and a quote
      {7, "1/R02/B03/A1", 12, "last", "K12"},
  };
  const Run bulk = import(rows, true), single = import(rows, false);
  ASSERT_TRUE(bulk.ok) << bulk.error << (bulk.problems.empty() ? "" : bulk.problems[0]);
  ASSERT_TRUE(single.ok) << single.error;
  EXPECT_EQ(bulk.imported, 6);
  EXPECT_EQ(single.imported, 6);
  EXPECT_EQ(bulk.stored, single.stored);
  // What both stored, in a few places: the quotes and backslashes as they
  // were, a sample back with its old name and code, one history row a row.
  EXPECT_NE(bulk.stored.find("[1][1033][O'Neil \\' x][C'1\\][0][1]"), std::string::npos) << bulk.stored;
  EXPECT_NE(bulk.stored.find("[7][1034][old name][K7][0][1]"), std::string::npos) << bulk.stored;
  EXPECT_NE(bulk.stored.find("[" + std::string(kCommand) + "][12][put][1][0][][1053][1/R02/B03/A1][a time]"),
            std::string::npos)
      << bulk.stored;
}

TEST_P(BulkSamplesTest, AnImportWithBadRowsNamesTheSameRowsAndStoresNothing) {
  const std::vector<ImportRow> rows = {
      {2, "1/R01/B01/A1", 1, "", ""},
      {3, "1/R01/B01/A1", 2, "", ""},        // a second sample for one position
      {4, "1/R01/B01/B1", 1, "", ""},        // one sample twice
      {5, "1/R01/B01/B2", 9, "", ""},        // present already
      {6, "1/R02/B03/B2", 20, "", ""},       // the position holds 9
      {7, "1/R02/B01/A1", 21, "", "K9"},     // 9's bar code
      {8, "1/R02/B01/A2", 7, "", ""},        // back with K7 ...
      {9, "1/R02/B01/B1", 22, "", "K7"},     // ... which this row wants too
      {10, "1/R01", 23, "", ""},             // no tube position
      {11, "1/R01/B09/A1", 24, "", ""},      // no such box
      {12, "1/R01/B02/A1", 25, "", ""},      // user 1 holds 4 on R01/B02, below what samples need
      {13, "1/R01/B03/A1", 26, "", ""},
  };
  const std::vector<std::string> rights = {"(1, 1028, 4)"};
  const Run bulk = import(rows, true, rights), single = import(rows, false, rights);
  EXPECT_FALSE(bulk.ok);
  EXPECT_FALSE(single.ok);
  EXPECT_EQ(bulk.imported, 0);
  EXPECT_EQ(bulk.problems, single.problems);
  EXPECT_EQ(bulk.problems.size(), 9u) << ::testing::PrintToString(bulk.problems);
  EXPECT_EQ(bulk.stored, single.stored);
  EXPECT_EQ(bulk.stored.find(kCommand), std::string::npos) << bulk.stored;
}

TEST_P(BulkSamplesTest, AnImportThatAnotherWriterGotAheadOfNamesWhatItDidAndStoresNothing) {
  prepare();
  const std::string before = stored();
  const std::vector<ImportRow> rows = {
      {2, "1/R01/B02/A1", 30, "", ""},
      {3, "1/R01/B02/A2", 31, "", ""},    // filled meanwhile
      {4, "1/R01/B02/B1", 32, "", "C32"},  // its bar code given to another sample meanwhile
      {5, "1/R01/B02/B2", 33, "", ""},
  };
  SampleDesk desk(store_, home_, 1, kCommand);
  desk.beforeWrites([&] {
    otherWriter({"insert into sample_info(num_id, num_node, num_deleted, num_state) values(900, 1038, 0, 1)",
                 history(900, "put", 0, "", 1038, "1/R01/B02/A2"),
                 "insert into sample_info(num_id, num_node, chr_code, num_deleted, num_state)"
                 " values(901, 1041, 'C32', 0, 1)",
                 history(901, "put", 0, "", 1041, "1/R01/B03/A1")});
  });
  int imported = 0;
  std::vector<std::string> problems;
  std::string error;
  EXPECT_FALSE(desk.import(rows, &imported, &problems, &error)) << error;
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "line 3: sample 900 was put into 1/R01/B02/A2 by user 4 a moment ago",
                          "line 4: bar code C32 belongs to sample 901, which was put into 1/R01/B03/A1 by user 4 a "
                          "moment ago"}));
  // None of the file's rows; on PostgreSQL the other writer's stay.
  const std::string after = stored();
  EXPECT_EQ(after.find(kCommand), std::string::npos) << after;
  EXPECT_EQ(value("select count(*) from sample_info where num_id between 30 and 33"), "0");
  if (GetParam() == Engine::kSqlite) {
    EXPECT_EQ(after, before);
  }
}

TEST_P(BulkSamplesTest, ABoxMovesInOneGoWithAHistoryRowASample) {
  prepare();
  SampleDesk filler(store_, home_, 1, "filler");
  std::string done, error;
  for (const char* tube : {"A1", "B2"})
    ASSERT_TRUE(filler.put(std::string("1/R01/B02/") + tube, {tube[0] == 'A' ? 41 : 42, "", ""}, &done, &error))
        << error;
  SampleDesk desk(store_, home_, 1, kCommand);
  ASSERT_TRUE(desk.moveBox("1/R01/B02", "1/R02/B01", &done, &error)) << error;
  EXPECT_EQ(done, "moved 2 samples from 1/R01/B02 (node 1028) to 1/R02/B01 (node 1030)");
  EXPECT_EQ(value("select num_node from sample_info where num_id = 41"), "1045");
  EXPECT_EQ(value("select num_node from sample_info where num_id = 42"), "1048");
  const std::string all = stored();
  EXPECT_NE(all.find("[" + std::string(kCommand) + "][41][move][1][1037][1/R01/B02/A1][1045][1/R02/B01/A1][a time]\n[" +
                     kCommand + "][42][move][1][1040][1/R01/B02/B2][1048][1/R02/B01/B2][a time]"),
            std::string::npos)
      << all;
}

TEST_P(BulkSamplesTest, ABoxMoveThatAnotherWriterGotAheadOfMovesNothing) {
  prepare();
  SampleDesk filler(store_, home_, 1, "filler");
  std::string done, error;
  for (const char* tube : {"A1", "A2", "B1"})
    ASSERT_TRUE(filler.put(std::string("1/R01/B02/") + tube, {50 + tube[1] - '0' + (tube[0] - 'A') * 2, "", ""},
                           &done, &error))
        << error;
  // 1/R01/B02/A2 (sample 52) goes to 1/R01/B03/A1 meanwhile.
  SampleDesk desk(store_, home_, 1, kCommand);
  desk.beforeWrites([&] {
    otherWriter({"update sample_info set num_node = 1041 where num_id = 52",
                 history(52, "move", 1038, "1/R01/B02/A2", 1041, "1/R01/B03/A1")});
  });
  EXPECT_FALSE(desk.moveBox("1/R01/B02", "1/R02/B01", &done, &error));
  EXPECT_EQ(error, "nothing moved: sample 52 was moved from 1/R01/B02/A2 to 1/R01/B03/A1 by user 4 a moment ago");
  EXPECT_EQ(value("select count(*) from sample_history where chr_command = '" + std::string(kCommand) + "'"), "0");
  EXPECT_EQ(value("select count(*) from sample_info where num_node between 1045 and 1048"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, BulkSamplesTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
