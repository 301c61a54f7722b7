// Support for the end-to-end tests of qevstore: a fresh home made by
// `qevstore init` in a temporary folder, and running the real program on it.
// The home's store is its SQLite file, or the ODBC data source of connect_
// when a fixture sets it before SetUp.
#ifndef QEV_HOST_TESTING_COMMAND_TEST_H
#define QEV_HOST_TESTING_COMMAND_TEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/home.h"
#include "testing/postgres.h"
#include "testing/process.h"
#include "testing/scratch_dir.h"

namespace qevstore::testing {

using qev::testing::connectionWith;
using qev::testing::kPostgresVariable;
using qev::testing::makeScratchDir;
using qev::testing::Process;
using qev::testing::readFile;
using qev::testing::shellQuoted;
using qev::testing::killNow;
using qev::testing::reap;
using qev::testing::StartGate;
using qev::testing::waitAll;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeScratchDir("qevstore_test");
    ASSERT_FALSE(dir_.empty());
    home_ = dir_ + "/home";
    const Outcome init = run("init " + home_ + connectOption());
    ASSERT_EQ(init.status, 0) << init.err;
  }

  // " --connect '...'" for a home on a data source, else "".
  std::string connectOption() const { return connect_.empty() ? "" : " --connect " + shellQuoted(connect_); }

  // The options that point a command at the test's home and its store.
  std::string at() const { return " --home " + home_ + connectOption(); }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs qevstore with the arguments; stdout and stderr are kept apart.
  // The refusals these tests read are the system's own texts, which the
  // host's catalogue gives under a Chinese locale.
  Outcome run(const std::string& arguments) {
    const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
    const std::string command =
        "LC_ALL=zh_CN.UTF-8 " + std::string(QEVSTORE_PATH) + " " + arguments + " >" + out + " 2>" + err;
    Outcome result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  std::string dir_;
  std::string home_;
  std::string connect_;
};

// The engines a test body runs on: each TEST_P of an EngineCommandTest runs
// once on a SQLite home and once on a home whose store is a database of its
// own on the PostgreSQL server (skipped, saying why, without one).
enum class Engine { kSqlite, kPostgres };

inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

class EngineCommandTest : public CommandTest, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::kPostgres) {
      QEV_SKIP_WITHOUT_POSTGRES();
      const std::string server = qev::testing::postgresServer();
      std::string error;
      ASSERT_TRUE(admin_.connect(server, &error)) << kPostgresVariable << ": " << error;
      static std::atomic<int> counter{0};
      database_ = "qev_lab_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
      admin_.exec("drop database if exists " + database_ + " with (force)");
      ASSERT_TRUE(admin_.exec("create database " + database_ +
                                  " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                              &error))
          << error;
      connect_ = connectionWith(server, "Database", database_);
    }
    ASSERT_NO_FATAL_FAILURE(CommandTest::SetUp());
  }

  void TearDown() override {
    if (!dir_.empty()) CommandTest::TearDown();
    if (!database_.empty()) admin_.exec("drop database if exists " + database_ + " with (force)");
    for (const auto& [user, role] : roles_) admin_.exec("drop role if exists " + role);
  }

  // The store options that make a command work as user N, with the rights
  // granted to N: on SQLite the administrator (the login of the test run)
  // acting for N with --user N; on PostgreSQL the database role of user N,
  // made on first use and added to the store as user N.
  std::string as(int user) {
    if (GetParam() == Engine::kSqlite) return at() + " --user " + std::to_string(user);
    return " --home " + home_ + " --connect " + shellQuoted(connectionWith(connect_, "Username", role(user)));
  }
  // PostgreSQL: the role of user N (see as), made when it is not yet.
  std::string role(int user) {
    if (auto known = roles_.find(user); known != roles_.end()) return known->second;
    const std::string name = database_ + "_u" + std::to_string(user);
    admin_.exec("drop role if exists " + name);
    std::string error;
    EXPECT_TRUE(admin_.exec("create role " + name + " login", &error)) << error;
    const Outcome added = run("user add " + name + " --number " + std::to_string(user) + at());
    EXPECT_EQ(added.status, 0) << added.err;
    roles_[user] = name;
    return name;
  }
  // A connection to the test's store as the role of user N (PostgreSQL).
  std::string roleConnection(int user) { return connectionWith(connect_, "Username", role(user)); }

  // Tank 1 laid out down to its tubes with three small types: two racks
  // (1025, 1026), three box slots in each (1027 to 1032), four tubes in a
  // 2 x 2 box (1033 to 1056).
  void layOutSmallTank() {
    for (const char* type : {"type tank t2 --racks 2", "type rack r3 --slots 3", "type grid g4 --rows 2 --cols 2"})
      ASSERT_EQ(run(std::string(type) + at()).status, 0) << type;
    const std::string list = file("layout.txt", "1\n");
    for (int level = 0; level < 3; ++level)
      ASSERT_EQ(run("create " + list + " --attr " + std::to_string(5 + level) + " --level " + std::to_string(level) +
                    at())
                    .status,
                0);
  }

  // The connection string of the test's store.
  std::string storeConnection() const {
    return connect_.empty() ? qev::db::sqliteConnectionString(qevstore::storePath(home_)) : connect_;
  }
  // A statement or query on the test's store; fails the test when it fails.
  void exec(const std::string& sql) {
    qev::db::Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
    ASSERT_TRUE(store.exec(sql, &error)) << sql << "\n" << error;
  }
  qev::db::Rows query(const std::string& sql) {
    qev::db::Connection store;
    std::string error;
    qev::db::Rows rows;
    EXPECT_TRUE(store.connect(storeConnection(), &error)) << error;
    EXPECT_TRUE(store.query(sql, &rows, &error)) << sql << "\n" << error;
    return rows;
  }
  // The first column of the first row of a query, as text ("" for none).
  std::string value(const std::string& sql) {
    const qev::db::Rows rows = query(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0].value_or("");
  }

  // A file in the test's folder with the content; its path.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

 private:
  qev::db::Connection admin_;
  std::string database_;
  std::map<int, std::string> roles_;
};

// Starts qevstore with the words given; output goes to outPath and errPath.
// With a gate, the process waits for it to open before it runs qevstore.
inline Process startQevstore(const std::vector<std::string>& arguments, const std::string& outPath,
                             const std::string& errPath, const StartGate* gate = nullptr) {
  std::vector<std::string> words{QEVSTORE_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return qev::testing::startProgram(words, outPath, errPath, gate);
}

}  // namespace qevstore::testing

#endif
