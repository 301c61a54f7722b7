// Several `qevstore attr` processes at once on one home: each gets its own
// temporary type number, the type it names is the one it was made from, and
// no setting of the home is lost on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qev/platform.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Child {
  pid_t pid = -1;
  int status = -1;  // exit status; -1 while running or when killed
  std::string out;  // file that receives its standard output
};

// Starts qevstore with the arguments, its output in outPath; it waits to
// exec until the start gate (a pipe) is closed by the parent, so that every
// process of a round starts at the same moment.
pid_t startQevstore(const std::vector<std::string>& arguments, const std::string& outPath, const int gate[2]) {
  std::vector<std::string> words{QEVSTORE_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(gate[1]);
    char c;
    while (::read(gate[0], &c, 1) > 0) {
    }
    ::dup2(out, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  return pid;
}

// Waits for every child until the deadline, then kills the ones left.
// Returns false when one had to be killed.
bool waitAll(std::vector<Child>& children, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  size_t running = children.size();
  while (running > 0 && std::chrono::steady_clock::now() < deadline) {
    for (Child& c : children) {
      if (c.pid <= 0) continue;
      int raw = 0;
      if (::waitpid(c.pid, &raw, WNOHANG) == c.pid) {
        c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        c.pid = 0;
        --running;
      }
    }
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (Child& c : children) {
    if (c.pid <= 0) continue;
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
    c.pid = 0;
  }
  return running == 0;
}

std::string setting(const std::string& ini, const std::string& section, const char* key) {
  char value[256];
  qev_profile_get_string(section.c_str(), key, "(missing)", value, sizeof value, ini.c_str());
  return value;
}

class ConcurrentAttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(::testing::TempDir()) + "qev_attr_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = dir_ + "/home";
    std::vector<Child> init(1);
    init[0].out = dir_ + "/init.txt";
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    init[0].pid = startQevstore({"init", home_}, init[0].out, gate);
    ::close(gate[1]);
    ::close(gate[0]);
    ASSERT_TRUE(waitAll(init, std::chrono::seconds(60)));
    ASSERT_EQ(init[0].status, 0) << readFile(init[0].out);
    ini_ = home_ + "/etc/qev_lnt.ini";
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_, home_, ini_;
};

TEST_F(ConcurrentAttrTest, EightAtOnceKeepEveryKeyAndGetDistinctNumbers) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 6;
  const std::string permanentName[] = {"", "tank24", "rack13", "box100", "tank256"};
  for (int i = 1; i <= 4; ++i)
    ASSERT_EQ(setting(ini_, "ATTR" + std::to_string(i), "NAME"), permanentName[i]);

  std::set<int> seen;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Child> children(kProcesses);
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    for (int i = 0; i < kProcesses; ++i) {
      children[i].out = dir_ + "/attr" + std::to_string(i) + ".txt";
      const int permanent = 1 + i % 4;
      children[i].pid =
          startQevstore({"attr", std::to_string(permanent), "--home", home_}, children[i].out, gate);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate
    ASSERT_TRUE(waitAll(children, std::chrono::seconds(60))) << "an attr process did not finish";

    std::set<int> numbers;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string out = readFile(children[i].out);
      ASSERT_EQ(children[i].status, 0) << "process " << i << ": " << out;
      const int m = std::atoi(out.c_str());
      ASSERT_GT(m, 0) << "process " << i << " printed " << out;
      EXPECT_TRUE(numbers.insert(m).second) << "number " << m << " given twice";
      // The temporary type names the permanent type this process asked for.
      EXPECT_EQ(setting(ini_, "TempAttr" + std::to_string(m), "NAME"), permanentName[1 + i % 4])
          << "TempAttr" << m << " of process " << i;
    }
    for (int m : numbers) EXPECT_TRUE(seen.insert(m).second) << "number " << m << " given in an earlier round";
    EXPECT_EQ(qev_profile_get_int("SYSTEM", "TempNum", -1, ini_.c_str()), kProcesses * (round + 1));

    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(setting(ini_, "ATTR" + std::to_string(i), "NAME"), permanentName[i]) << "ATTR" << i;
    EXPECT_EQ(setting(ini_, "SYSTEM", "CenterX"), "162");
    EXPECT_EQ(setting(ini_, "SYSTEM", "CenterY"), "166");
    EXPECT_EQ(setting(ini_, "SYSTEM", "R"), "150");
    if (HasFailure()) break;
  }
}

}  // namespace
