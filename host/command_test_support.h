// Support for the end-to-end tests of qevstore: a fresh home made by
// `qevstore init` in a temporary folder, and running the real program on it.
#ifndef QEV_HOST_COMMAND_TEST_SUPPORT_H
#define QEV_HOST_COMMAND_TEST_SUPPORT_H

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

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qevstore_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = dir_ + "/home";
    const Outcome init = run("init " + home_);
    ASSERT_EQ(init.status, 0) << init.err;
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs qevstore with the arguments; stdout and stderr are kept apart.
  Outcome run(const std::string& arguments) {
    const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
    const std::string command = std::string(QEVSTORE_PATH) + " " + arguments + " >" + out + " 2>" + err;
    Outcome result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  std::string dir_;
  std::string home_;
};

}  // namespace qevstore::testing

#endif
