// A home on an ODBC data source: made once with --connect, remembered by the
// home, reached through a DSN of odbc.ini; and no password on a command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::readFile;
using qevstore::testing::shellQuoted;

class DataSourceCommand : public qevstore::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A user DSN of its own, on a SQLite file outside any home.
    odbcIni_ = dir_ + "/odbc.ini";
    std::ofstream(odbcIni_) << "[qev_test_dsn]\nDriver=SQLite3\nDatabase=" << dir_ << "/dsn.db\n";
    ::setenv("ODBCINI", odbcIni_.c_str(), 1);
    // The SQLite ODBC driver leaks the odbc.ini entries it parses for a DSN,
    // in a library that is unloaded before the leak check runs, so no
    // suppression can name it: leak checks are off for these runs of a
    // sanitizer build (the other checks stay on, and the same commands run
    // with leak checks elsewhere, connected without a DSN).
    const char* asan = std::getenv("ASAN_OPTIONS");
    savedAsan_ = asan != nullptr ? std::optional<std::string>(asan) : std::nullopt;
    const std::string options = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ODBCINI");
    if (savedAsan_)
      ::setenv("ASAN_OPTIONS", savedAsan_->c_str(), 1);
    else
      ::unsetenv("ASAN_OPTIONS");
    CommandTest::TearDown();
  }
  std::optional<std::string> savedAsan_;
  std::string odbcIni_;
};

TEST_F(DataSourceCommand, AHomeRemembersTheDsnItWasMadeOn) {
  const std::string home = dir_ + "/dsn-home";
  Outcome r = run("init " + home + " --connect DSN=qev_test_dsn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home + "/data/qevstore.db"));
  EXPECT_NE(readFile(home + "/etc/qevstore.ini").find("Connect=\"DSN=qev_test_dsn\""), std::string::npos);

  // Every later command works on the DSN without --connect.
  const std::string list = dir_ + "/tank.txt";
  std::ofstream(list) << "1\n";
  r = run("create " + list + " --attr 1 --level 0 --home " + home);
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("tree 1 --depth 1 --home " + home);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("25 nodes"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/dsn.db"));
  // The SQLite home beside it is untouched.
  r = run("tree 1 --home " + home_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no node 1"), std::string::npos) << r.err;
}

// A password file named relative to the folder init ran in is remembered
// by its whole path, so commands find it from any folder.
TEST_F(DataSourceCommand, ARelativePasswordFileIsRememberedWhole) {
  const std::string folder = dir_ + "/secrets";
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/pw") << "s3cret\n";
  std::filesystem::permissions(folder + "/pw", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string home = dir_ + "/pw-home";
  ASSERT_EQ(std::system(("cd " + folder + " && " + QEVSTORE_PATH + " init " + home +
                         " --connect DSN=qev_test_dsn --password-file pw >/dev/null")
                            .c_str()),
            0);
  EXPECT_NE(readFile(home + "/etc/qevstore.ini").find(folder + "/pw"), std::string::npos)
      << readFile(home + "/etc/qevstore.ini");
  const Outcome r = run("check --home " + home);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(DataSourceCommand, APasswordOnTheCommandLineIsRefusedUnread) {
  for (const std::string& connect : {std::string("DSN=qev_test_dsn;PWD=hunter2"),
                                     std::string("Driver=PostgreSQL ANSI;Database=qev;Password={hunter2}")}) {
    for (const std::string& command : {"init " + dir_ + "/refused", "tree 1 --home " + home_}) {
      const Outcome r = run(command + " --connect " + shellQuoted(connect));
      EXPECT_EQ(r.status, 2) << command << "\n" << r.err;
      EXPECT_NE(r.err.find("QEV_PASSWORD"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/refused"));
}

}  // namespace
