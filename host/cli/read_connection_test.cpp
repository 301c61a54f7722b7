// End to end: the read connection. A copy of the home's SQLite store,
// taken before a sample is put, stands for a standby that has not replayed
// the put yet: what a command reads there shows which connection it used.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/connection.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Outcome;

class ReadConnectionTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    // The "standby": the store as it is before the put below.
    lagging_ = dir_ + "/lagging.db";
    std::filesystem::copy_file(home_ + "/data/qevstore.db", lagging_);
    const Outcome put = run("sample put 1/R01/B01/A1 --id 7 --code BC7" + at());
    ASSERT_EQ(put.status, 0) << put.err;
  }

  std::string readOption() const {
    return " --read-connect " + qevstore::testing::shellQuoted(qev::db::sqliteConnectionString(lagging_));
  }

  std::string lagging_;
};

// Every command that only reads goes to the read connection, given on the
// command line or remembered in the home; without one, to the store.
TEST_P(ReadConnectionTest, ReadingCommandsUseTheReadConnection) {
  struct Case {
    const char* command;
    const char* onStore;    // in stdout with the store connection
    const char* onLagging;  // in stdout with the lagging copy
  };
  const Case cases[] = {
      {"find --code BC7", "1/R01/B01/A1", nullptr},
      {"sample show --id 7", "1/R01/B01/A1", nullptr},
      {"find 1/R01/B01/A1", "holds sample 7", "free"},
      {"stats 1", "1 ", "0 "},
      {"export 1", "BC7", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome store = run(std::string(c.command) + at());
    EXPECT_EQ(store.status, 0) << store.err;
    EXPECT_NE(store.out.find(c.onStore), std::string::npos) << store.out;
    const Outcome lagging = run(std::string(c.command) + at() + readOption());
    if (c.onLagging != nullptr) {
      EXPECT_EQ(lagging.status, 0) << lagging.err;
      EXPECT_NE(lagging.out.find(c.onLagging), std::string::npos) << lagging.out;
    }
    EXPECT_EQ(lagging.out.find("BC7"), std::string::npos) << lagging.out;
  }
  // The same from the home's [STORE] ReadConnect.
  std::ofstream(home_ + "/etc/qevstore.ini", std::ios::app)
      << "[STORE]\nReadConnect=" << qev::db::sqliteConnectionString(lagging_) << "\n";
  const Outcome remembered = run("find 1/R01/B01/A1" + at());
  EXPECT_NE(remembered.out.find("free"), std::string::npos) << remembered.out;
}

// A command that writes works on the store connection whatever the read
// connection is, and so reads its own writes there: the take finds the
// sample that only the store holds, and the copy is left as it was.
TEST_P(ReadConnectionTest, WritesAndWhatTheyReadGoToTheStore) {
  const Outcome take = run("sample take 1/R01/B01/A1" + at() + readOption());
  ASSERT_EQ(take.status, 0) << take.err;
  const Outcome put = run("sample put 1/R01/B01/A2 --id 8" + at() + readOption());
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_NE(run("find 1/R01/B01/A2" + at()).out.find("holds sample 8"), std::string::npos);
  EXPECT_NE(run("find 1/R01/B01/A2" + at() + readOption()).out.find("free"), std::string::npos);
}

TEST_P(ReadConnectionTest, APasswordInTheReadConnectionIsRefused) {
  const Outcome r = run("find 1" + at() + " --read-connect 'Driver=PostgreSQL ANSI;PWD=secret'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--read-connect: a password on the command line is refused"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("secret"), std::string::npos);
}

// On SQLite: what these tests show does not depend on the engine.
INSTANTIATE_TEST_SUITE_P(Store, ReadConnectionTest, ::testing::Values(qevstore::testing::Engine::kSqlite),
                         qevstore::testing::engineName);

}  // namespace
