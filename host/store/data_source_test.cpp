// The remembered data source of a home and the routes of its password.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/odbc.h"
#include "host/store/data_source.h"
#include "host/store/session.h"
#include "testing/scratch_dir.h"

namespace {

using qevstore::holdsPassword;
using qevstore::withPassword;

// Gives each test a scratch folder as its home, with the etc folder that the settings file goes
// into. The password variable is cleared before and after, so neither the caller's environment nor
// an earlier test decides a result.
class DataSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qev::testing::makeScratchDir("qev_source");
    // With an empty dir the paths built below would start at the root of the file system.
    ASSERT_FALSE(dir.empty());
    std::filesystem::create_directories(dir + "/etc");
    ::unsetenv(qevstore::kPasswordVariable);
  }
  void TearDown() override {
    ::unsetenv(qevstore::kPasswordVariable);
    std::filesystem::remove_all(dir);
  }
  // The temporary stream is closed at the end of its statement, so the content is written before
  // the mode changes; that is how a 0400 file gets its text. chmod sets the exact mode, which the
  // umask would otherwise reduce, and binary keeps "\r\n" as given.
  std::string file(const std::string& name, const std::string& content, mode_t mode) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string dir;
};

TEST(DataSource, APasswordInAConnectionStringIsFound) {
  const struct {
    const char* connect;
    bool holds;
  } cases[] = {
      {"Driver=PostgreSQL ANSI;Database=qev;Username=me", false},
      {"Driver=PostgreSQL ANSI;Database=qev;Username=me;Password=secret", true},
      {"DSN=qev;pwd=secret", true},
      {"DSN=qev; PWD = secret ;", true},
      {"DSN=qev;PWD={se;cr}}et}", true},
      {"DSN=qev;PWD=", false},  // empty: no password given
      {"DSN=qev;ConnSettings={set x to 'Password=1'}", false},  // inside another attribute's braces
      {"DSN=qev;PasswordFile=/x", false},
      {"", false},
  };
  // The connection string is printed on failure, to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(holdsPassword(c.connect), c.holds) << c.connect;
}

// The steps build on each other: the variable set in the second stays set to the end, so the last
// step shows that a file takes precedence over it.
TEST_F(DataSourceTest, ThePasswordComesFromTheFileElseTheEnvironment) {
  std::string full, error;
  ASSERT_TRUE(withPassword("DSN=qev", "", &full, &error)) << error;
  EXPECT_EQ(full, "DSN=qev");  // none given: the DSN's own configuration

  ::setenv(qevstore::kPasswordVariable, "from-env", 1);
  ASSERT_TRUE(withPassword("DSN=qev;", "", &full, &error)) << error;
  EXPECT_EQ(full, "DSN=qev;PWD=from-env");
  // A SQLite home has no connection string to add it to.
  ASSERT_TRUE(withPassword("", "", &full, &error)) << error;
  EXPECT_EQ(full, "");

  // A named file wins over the environment; its first line is the
  // password, braced where it holds a separator.
  const std::string owner = file("owner", "se;c}ret\r\nsecond line\n", 0600);
  ASSERT_TRUE(withPassword("DSN=qev", owner, &full, &error)) << error;
  EXPECT_EQ(full, "DSN=qev;PWD={se;c}}ret}");
  // holdsPassword must be able to read the braced form that withPassword writes.
  EXPECT_TRUE(holdsPassword(full));
}

TEST_F(DataSourceTest, APasswordFileOthersMayReadIsRefused) {
  const struct {
    const char* name;
    const char* content;
    mode_t mode;
    // Otherwise a part of the expected message, so that the wording around it may change.
    const char* message;  // "" when accepted
  } cases[] = {
      {"ok", "hunter2\n", 0600, ""},
      {"readonly", "hunter2", 0400, ""},
      {"group", "hunter2\n", 0640, "chmod 600"},
      {"world", "hunter2\n", 0604, "chmod 600"},
      {"groupwrite", "hunter2\n", 0620, "chmod 600"},
      {"empty", "", 0600, "is empty"},
      {"blankline", "\nsecond\n", 0600, "is empty"},
  };
  for (const auto& c : cases) {
    std::string full, error;
    const bool ok = withPassword("DSN=qev", file(c.name, c.content, c.mode), &full, &error);
    EXPECT_EQ(ok, c.message[0] == '\0') << c.name << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
      // A refusal must not show the password it found in the file.
      EXPECT_EQ(error.find("hunter2"), std::string::npos) << c.name << ": " << error;
    }
  }
  std::string full, error;
  EXPECT_FALSE(withPassword("DSN=qev", dir + "/missing", &full, &error));
  // stat succeeds on a folder, so it is the check for a regular file that refuses it.
  EXPECT_FALSE(withPassword("DSN=qev", dir, &full, &error));  // a folder
}

TEST_F(DataSourceTest, TheHomeRemembersItsSourceButNoPassword) {
  std::string error;
  // Holds what a plain profile value could lose or alter: double quotes, braces, single quotes and
  // a blank at the end. It must come back character for character.
  const std::string connect = "Driver=PostgreSQL ANSI;Servername=\"h\";Database=qev;ConnSettings={set a = 'b'} ";
  ASSERT_TRUE(qevstore::rememberDataSource(dir, connect, dir + "/pw", &error)) << error;
  EXPECT_EQ(qevstore::rememberedConnection(dir), connect);
  EXPECT_EQ(qevstore::rememberedPasswordFile(dir), dir + "/pw");
  EXPECT_EQ(qevstore::storeConnection(dir, ""), connect);
  EXPECT_EQ(qevstore::storeConnection(dir, "DSN=other"), "DSN=other");

  EXPECT_FALSE(qevstore::rememberDataSource(dir, "DSN=qev;PWD=secret", "", &error));
  // Written as it is, the second line would open a section of its own in the settings file.
  EXPECT_FALSE(qevstore::rememberDataSource(dir, "DSN=qev\n[SYSTEM]", "", &error));
  // Both refusals left the earlier value in place.
  EXPECT_EQ(qevstore::rememberedConnection(dir), connect);

  // Empty values remove the keys, so the home is back to its SQLite file.
  ASSERT_TRUE(qevstore::rememberDataSource(dir, "", "", &error)) << error;
  EXPECT_EQ(qevstore::rememberedConnection(dir), "");
  EXPECT_EQ(qevstore::storeConnection(dir, ""), "");
}

// The home's [STORE] settings of the waits: the commit's, and the
// reconnection's with its floors; and a session takes the commit wait into
// the process before it connects.
TEST_F(DataSourceTest, TheWaitsComeFromTheHomesSettings) {
  const std::string ini = dir + "/etc/qevstore.ini";
  // Policy values are first delay, longest delay and timeout. A commit wait of 0 is kept, but -1
  // gives the default 30000. A first delay of 0 is raised to 1, a longest delay of 300 is raised
  // to the first delay of 800, and a timeout of -5 becomes 0. The last row also shows that the
  // case of section and key does not matter.
  const struct {
    const char* lines;
    int commitMs;
    qevstore::ReconnectPolicy policy;
  } cases[] = {
      {"", 30000, {200, 5000, 60000}},
      {"[STORE]\nCommitWaitMs=5000\n", 5000, {200, 5000, 60000}},
      {"[STORE]\nCommitWaitMs=0\n", 0, {200, 5000, 60000}},
      {"[STORE]\nCommitWaitMs=-1\nReconnectDelayMs=0\n", 30000, {1, 5000, 60000}},
      {"[store]\ncommitwaitms=1200\nReconnectDelayMs=800\nReconnectMaxDelayMs=300\nReconnectTimeoutMs=-5\n", 1200,
       {800, 800, 0}},
  };
  for (const auto& c : cases) {
    // Each row replaces the whole file, so no setting is left over from the row before.
    std::ofstream(ini, std::ios::trunc) << c.lines;
    EXPECT_EQ(qevstore::commitWaitMs(dir), c.commitMs) << c.lines;
    const qevstore::ReconnectPolicy policy = qevstore::reconnectPolicy(dir);
    EXPECT_EQ(policy.firstDelayMs, c.policy.firstDelayMs) << c.lines;
    EXPECT_EQ(policy.maxDelayMs, c.policy.maxDelayMs) << c.lines;
    EXPECT_EQ(policy.timeoutMs, c.policy.timeoutMs) << c.lines;
  }

  // The environment variable is set to 1 below, so 4321 can only come from this file.
  std::ofstream(ini, std::ios::trunc) << "[STORE]\nCommitWaitMs=4321\n";
  std::filesystem::create_directories(dir + "/data");
  file("data/qevstore.db", "", 0600);
  ::setenv(qev::db::kCommitWaitVariable, "1", 1);
  qevstore::SessionOptions options;
  options.home = dir;
  qev::db::Connection store;
  std::string error;
  // The result is not checked: the test is about the commit wait that the call leaves in the
  // process, whether or not it connects.
  qevstore::connectStore(options, &store, &error);
  EXPECT_EQ(qev::db::commitWaitMs(), 4321);
  ::unsetenv(qev::db::kCommitWaitVariable);
}

}  // namespace
