// Statements of many rows on SQLite and on PostgreSQL: history rows whose
// texts are plain and whose texts are not (a quote, a backslash, two-byte
// characters) come back as written, and a relocation of samples changes
// only the samples still where they were read.
#include "host/store/store_writes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Engine;

class StoreWritesTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    std::string error;
    ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
  }
  qev::db::Connection store;
};

TEST_P(StoreWritesTest, HistoryRowsComeBackAsWritten) {
  const std::vector<std::string> texts = {"1/R01/B01/A1", "tank 'B'/R01", "C:\\\\box\\\\", "\xb2\xe2\xca\xd4/R01",
                                          "\xd5\x5c/x", ""};
  std::vector<qevstore::HistoryRow> rows;
  // More rows than one statement takes, the texts in turns.
  for (int i = 0; i < 230; ++i)
    rows.push_back({i, i % 7 == 0 ? "move rack" : "move", 1000 + i, texts[i % texts.size()], 2000 + i,
                    texts[(i + 1) % texts.size()]});
  std::string error;
  ASSERT_TRUE(qevstore::writeHistory(store, "0123456789abcdef0123456789abcdef", 4, rows, &error)) << error;
  qev::db::Rows back;
  ASSERT_TRUE(store.query("select num_sample, chr_action, num_from, chr_from, num_to, chr_to, num_userid, chr_command"
                          " from sample_history order by num_sample",
                          &back, &error))
      << error;
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(back[i][0].value_or(""), std::to_string(rows[i].sample));
    EXPECT_EQ(back[i][1].value_or(""), rows[i].action);
    EXPECT_EQ(back[i][2].value_or(""), std::to_string(rows[i].from));
    EXPECT_EQ(back[i][3].value_or(""), rows[i].fromPath);
    EXPECT_EQ(back[i][4].value_or(""), std::to_string(rows[i].to));
    EXPECT_EQ(back[i][5].value_or(""), rows[i].toPath);
    EXPECT_EQ(back[i][6].value_or(""), "4");
    EXPECT_EQ(back[i][7].value_or(""), "0123456789abcdef0123456789abcdef");
  }
  EXPECT_FALSE(qevstore::writeHistory(store, "x' or 1=1", 4, rows, &error));
}

TEST_P(StoreWritesTest, ARelocationChangesOnlySamplesStillWhereTheyWereRead) {
  // 1,200 samples at nodes 10,000 on; sample 5 has moved and sample 7 is out meanwhile.
  std::vector<qevstore::SampleRelocation> moves;
  std::string error;
  for (int i = 1; i <= 1200; i += 100) {
    std::string values;
    for (int k = i; k < i + 100; ++k)
      values += std::string(k == i ? "" : ", ") + "(" + std::to_string(k) + ", " + std::to_string(10000 + k) + ", 0)";
    exec("insert into sample_info(num_id, num_node, num_deleted) values " + values);
  }
  for (int k = 1; k <= 1200; ++k) moves.push_back({k, 10000 + k, 20000 + k});
  exec("update sample_info set num_node = 9 where num_id = 5");
  exec("update sample_info set num_deleted = 1 where num_id = 7");
  int64_t moved = 0;
  ASSERT_TRUE(qevstore::relocateSamples(store, moves, &moved, &error)) << error;
  EXPECT_EQ(moved, 1198);
  EXPECT_EQ(value("select count(*) from sample_info where num_node = 20000 + num_id"), "1198");
  EXPECT_EQ(value("select num_node from sample_info where num_id = 5"), "9");
  EXPECT_EQ(value("select num_node from sample_info where num_id = 7"), "10007");
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreWritesTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
