// Support for the end-to-end tests of qevstore: a fresh home made by
// `qevstore init` in a temporary folder, and running the real program on it.
// The home's store is its SQLite file, or the ODBC data source of connect_
// when a fixture sets it before SetUp.
#ifndef QEV_HOST_CLI_COMMAND_TEST_SUPPORT_H
#define QEV_HOST_CLI_COMMAND_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qevstore::testing {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// text as one word for sh: between single quotes, a quote written '\''.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qevstore_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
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

}  // namespace qevstore::testing

#endif
