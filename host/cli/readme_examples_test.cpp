// The README's walk-through of a store a lab works in, run as written: its
// shell block taken out of README.md and run by bash in a folder of its own
// (where build/bin is the program's folder), with what its comments say it
// prints checked, and the desktop program's search example looked up on
// the store it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "host/testing/command_test.h"

namespace {

using qevstore::testing::makeScratchDir;
using qevstore::testing::readFile;
using qevstore::testing::shellQuoted;

// The first ```sh block after the heading.
std::string shellBlockAfter(const std::string& text, const std::string& heading) {
  const size_t at = text.find(heading);
  if (at == std::string::npos) return "";
  const size_t open = text.find("```sh\n", at);
  if (open == std::string::npos) return "";
  const size_t close = text.find("\n```", open + 6);
  return close == std::string::npos ? "" : text.substr(open + 6, close - open - 6 + 1);
}

class ReadmeExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeScratchDir("qevstore_readme");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/build");
    std::filesystem::create_directory_symlink(std::filesystem::path(QEVSTORE_PATH).parent_path(), dir_ + "/build/bin");
    readme_ = readFile(std::string(QEV_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs script with bash in the folder; its exit status, output in *out.
  int bash(const std::string& script, std::string* out) {
    const std::string file = dir_ + "/script.sh", log = dir_ + "/script.out";
    std::ofstream(file) << script;
    const int raw = std::system(("cd " + dir_ + " && LC_ALL=C.UTF-8 bash " + file + " >" + log + " 2>&1").c_str());
    *out = readFile(log);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string dir_, readme_;
};

TEST_F(ReadmeExamples, TheLabsWalkThroughRunsAsWritten) {
  std::string block = shellBlockAfter(readme_, "### A store a lab works in");
  ASSERT_FALSE(block.empty()) << "no shell block under the heading";
  // The one line that its comment says is refused runs apart, after the rest.
  const std::regex refusedLine("\n([^\n#]*)# refused[^\n]*");
  std::smatch refused;
  ASSERT_TRUE(std::regex_search(block, refused, refusedLine)) << block;
  const std::string refusedCommand = refused[1].str();
  block = refused.prefix().str() + "\n" + refused.suffix().str();

  std::string out;
  ASSERT_EQ(bash("set -e\n" + block, &out), 0) << out;
  for (const char* said : {"imported 162 samples", "sample 100 is at 1/R01/B02/C1 (node 1214)",
                           "moved sample 100 from 1/R01/B02/C1 (node 1214) to 1/R01/B03/A1",
                           "1/R01  node 1025  rack position", "1/R01/B01  node 1035  box position"})
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  EXPECT_EQ(readFile(dir_ + "/b01.csv").substr(0, 5), "path,");

  const std::string env = "export PATH=$PWD/build/bin:$PATH QEV_HOME=$PWD/lab-home\n";
  EXPECT_EQ(bash(env + refusedCommand, &out), 1) << refusedCommand << "\n" << out;
  EXPECT_NE(out.find("B01 (node 1035) already has 81 positions"), std::string::npos) << out;

  // The desktop program's example: the path its search box is given holds
  // sample 100 once the walk-through is done.
  std::smatch search;
  ASSERT_TRUE(std::regex_search(readme_, search, std::regex("`([0-9][^`]*)` in its search box"))) << "no search example";
  EXPECT_EQ(bash(env + "qevstore find " + shellQuoted(search[1].str()), &out), 0) << out;
  EXPECT_NE(out.find("holds sample 100"), std::string::npos) << search[1].str() << "\n" << out;
}

}  // namespace
