// Several `qevstore attr` processes at once on one home: each gets its own
// temporary type number, the type it names is the one it was made from, and
// no setting of the home is lost on the way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/testing/command_test.h"
#include "qev/platform.h"

namespace {

using qevstore::testing::Process;
using qevstore::testing::readFile;
using qevstore::testing::StartGate;
using qevstore::testing::startQevstore;
using qevstore::testing::waitAll;

// Runs rounds of simultaneous attr processes against one fresh home and reads the home's ini file
// after each round to see that no update overwrote another. The fixture makes the home with a real
// init; the test then starts the children behind a gate, waits for them all and compares the
// numbers they printed with the sections they wrote. The helper here returns "(missing)" for an
// absent key, so a lost setting shows up as a plain mismatch.
std::string setting(const std::string& ini, const std::string& section, const char* key) {
  char value[256];
  qev_profile_get_string(section.c_str(), key, "(missing)", value, sizeof value, ini.c_str());
  return value;
}

class ConcurrentAttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qevstore::testing::makeScratchDir("qev_attr");
    ASSERT_FALSE(dir_.empty());
    home_ = dir_ + "/home";
    // waitAll takes a vector, hence the list of one process; init must have ended before the ini
    // file is read.
    std::vector<Process> init{startQevstore({"init", home_}, dir_ + "/init.txt", dir_ + "/init.err")};
    ASSERT_TRUE(waitAll(init, std::chrono::seconds(60)));
    ASSERT_EQ(init[0].status, 0) << init[0].out() << init[0].err();
    ini_ = home_ + "/etc/qev_lnt.ini";
  }

  void TearDown() override {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_, home_, ini_;
};

TEST_F(ConcurrentAttrTest, EightAtOnceKeepEveryKeyAndGetDistinctNumbers) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 6;
  // The empty first element makes the index equal the type number: permanentName[2] is the name in
  // ATTR2.
  const std::string permanentName[] = {"", "tank24", "rack13", "box100", "tank256"};
  for (int i = 1; i <= 4; ++i)
    ASSERT_EQ(setting(ini_, "ATTR" + std::to_string(i), "NAME"), permanentName[i]);

  // Numbers from all rounds so far, since a number must not come back in a later round either.
  std::set<int> seen;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Process> children;
    StartGate gate;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string name = dir_ + "/attr" + std::to_string(i);
      // With eight processes and four types, each type is asked for twice in a round: processes 1
      // and 5 both name type 2.
      const int permanent = 1 + i % 4;
      children.push_back(
          startQevstore({"attr", std::to_string(permanent), "--home", home_}, name + ".txt", name + ".err", &gate));
    }
    // The children are held until here, so that they contend for the ini file instead of running
    // one after another as they are started.
    gate.open();
    ASSERT_TRUE(waitAll(children, std::chrono::seconds(60))) << "an attr process did not finish";

    std::set<int> numbers;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string out = children[i].out();
      ASSERT_EQ(children[i].status, 0) << "process " << i << ": " << out;
      // atoi gives 0 for output that does not start with a number, which the next check rejects.
      const int m = std::atoi(out.c_str());
      ASSERT_GT(m, 0) << "process " << i << " printed " << out;
      EXPECT_TRUE(numbers.insert(m).second) << "number " << m << " given twice";
      // The temporary type names the permanent type this process asked for.
      EXPECT_EQ(setting(ini_, "TempAttr" + std::to_string(m), "NAME"), permanentName[1 + i % 4])
          << "TempAttr" << m << " of process " << i;
    }
    for (int m : numbers) EXPECT_TRUE(seen.insert(m).second) << "number " << m << " given in an earlier round";
    // The home is new, so the counter equals the number of attr runs so far: 8 after the first
    // round, 48 after the sixth. A lower value means that two processes counted from the same old
    // value.
    EXPECT_EQ(qev_profile_get_int("SYSTEM", "TempNum", -1, ini_.c_str()), kProcesses * (round + 1));

    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(setting(ini_, "ATTR" + std::to_string(i), "NAME"), permanentName[i]) << "ATTR" << i;
    // attr has no reason to change these keys; they would differ if a process wrote the file back
    // from an incomplete read.
    EXPECT_EQ(setting(ini_, "SYSTEM", "CenterX"), "162");
    EXPECT_EQ(setting(ini_, "SYSTEM", "CenterY"), "166");
    EXPECT_EQ(setting(ini_, "SYSTEM", "R"), "150");
    // EXPECT failures do not end the test, so this stops after the first bad round and keeps its
    // messages from being buried by later ones.
    if (HasFailure()) break;
  }
}

}  // namespace
