// The host's log files: rotation at the size cap, repeated lines counted
// instead of written, and several processes writing one file at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/store/log_file.h"
#include "testing/process.h"
#include "testing/scratch_dir.h"

namespace {

using qevstore::LogPolicy;
using qevstore::LogWriter;

// Runs LogWriter against real files in a scratch directory made anew for each test, then reads the
// files back and compares their lines. Times passed to write are offsets from a fixed t0, so a
// repeat window ends when a test says so and nothing sleeps. Comparisons go through body(),
// because the time stamp in front depends on the local time zone, and allLines() joins the rotated
// files into one sequence.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qev::testing::makeScratchDir("qev_log");
    ASSERT_FALSE(dir.empty());
    log = dir + "/qev_lnt.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A file that does not exist gives no lines and no failure, which lets allLines() ask for more
  // old files than there are.
  static std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> result;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }
  // The lines of the kept files, oldest first.
  std::vector<std::string> allLines(int keep) const {
    std::vector<std::string> result;
    // Higher suffixes are older, so counting down to 0, the live file, gives the order of writing.
    for (int i = keep; i >= 0; --i) {
      const std::string path = i == 0 ? log : log + "." + std::to_string(i);
      for (std::string& line : lines(path)) result.push_back(std::move(line));
    }
    return result;
  }
  // What a line says, after its time stamp.
  static std::string body(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

  std::string dir, log;
  const time_t t0 = 1700000000;
};

TEST_F(LogFileTest, AFileIsRotatedAtItsCapAndTheOldestGoes) {
  LogPolicy policy;
  policy.maxBytes = 400;
  policy.keep = 2;
  LogWriter writer(policy);
  for (int i = 0; i < 100; ++i) writer.write(log, "f", "line " + std::to_string(i), t0);
  EXPECT_TRUE(std::filesystem::exists(log + ".1"));
  EXPECT_TRUE(std::filesystem::exists(log + ".2"));
  EXPECT_FALSE(std::filesystem::exists(log + ".3"));
  for (const std::string& path : {log, log + ".1", log + ".2"}) EXPECT_LE(std::filesystem::file_size(path), 400u);
  // The kept files hold the last lines, whole and in order.
  const std::vector<std::string> kept = allLines(2);
  ASSERT_FALSE(kept.empty());
  const int first = 100 - static_cast<int>(kept.size());
  EXPECT_GT(first, 0);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(body(kept[i]), "f: line " + std::to_string(first + i));
  EXPECT_EQ(body(lines(log).back()), "f: line 99");

  // Keep 0: the file starts over.
  LogPolicy none = policy;
  none.keep = 0;
  const std::string other = dir + "/other.log";
  LogWriter fresh(none);
  for (int i = 0; i < 100; ++i) fresh.write(other, "f", "line " + std::to_string(i), t0);
  EXPECT_FALSE(std::filesystem::exists(other + ".1"));
  EXPECT_LE(std::filesystem::file_size(other), 400u);
}

TEST_F(LogFileTest, RepeatedLinesAreCountedAndReported) {
  LogPolicy policy;
  policy.burst = 3;
  policy.windowSeconds = 60;
  {
    // The inner block ends the writer's life before the last read, since its destructor writes the
    // final note.
    LogWriter writer(policy);
    for (int i = 0; i < 1000; ++i) {
      writer.write(log, "qev_getnostrbypos", "gGetfNodeByNode", t0 + i / 100);  // 10 s of the same line
      writer.write(log, "qev_getnostrbypos", "NodeID = " + std::to_string(i), t0 + i / 100);  // all different
    }
    std::vector<std::string> written = lines(log);
    // 1000 different lines plus the 3 that the burst allows; the other 997 are only counted.
    EXPECT_EQ(written.size(), 1003u);
    // The window is over: the line is written again, with the count of the
    // ones left out.
    writer.write(log, "qev_getnostrbypos", "gGetfNodeByNode", t0 + 61);
    written = lines(log);
    ASSERT_EQ(written.size(), 1005u);
    EXPECT_EQ(body(written[1003]), "qev_getnostrbypos: gGetfNodeByNode");
    EXPECT_NE(written[1004].find("came 997 more times"), std::string::npos) << written[1004];
    // The write at t0 + 61 opened a new window and used one of its three places, so two of these
    // five are written and three counted.
    for (int i = 0; i < 5; ++i) writer.write(log, "qev_getnostrbypos", "gGetfNodeByNode", t0 + 62);
  }
  // The writer's end reports what it still counted.
  const std::vector<std::string> written = lines(log);
  // 1005 lines before, 2 more from the loop and the destructor's note.
  ASSERT_EQ(written.size(), 1008u);
  EXPECT_NE(written.back().find("\"qev_getnostrbypos: gGetfNodeByNode\" came 3 more times"), std::string::npos)
      << written.back();
}

TEST_F(LogFileTest, ProcessesWritingOneFileLoseNoLineAcrossRotations) {
  LogPolicy policy;
  policy.maxBytes = 2000;
  policy.keep = 1000;  // enough to keep everything
  constexpr int kProcesses = 4, kLines = 300;
  std::vector<qev::testing::Process> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(qev::testing::startFunction([&] {
      LogWriter writer(policy);
      for (int i = 0; i < kLines; ++i) writer.write(log, "p" + std::to_string(p), "line " + std::to_string(i), t0);
      return 0;
    }));
    ASSERT_GT(children.back().pid, 0);
  }
  ASSERT_TRUE(qev::testing::waitAll(children, std::chrono::seconds(60)));
  for (const qev::testing::Process& child : children) EXPECT_EQ(child.status, 0);
  std::set<std::string> seen;
  // Order between processes is not fixed, so lines are checked as a set: a repeated line fails the
  // insert, and a lost or torn one fails the counts below.
  for (const std::string& line : allLines(1000)) {
    EXPECT_TRUE(seen.insert(body(line)).second) << "twice: " << line;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kLines));
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kLines; ++i)
      EXPECT_EQ(seen.count("p" + std::to_string(p) + ": line " + std::to_string(i)), 1u) << p << " " << i;
}

}  // namespace
