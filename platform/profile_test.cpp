// Profile files: the rules the configuration files rely on, as one table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qev/platform.h"
#include "testing/process.h"

namespace {

// A folder of this test program's own, so that test programs running at the
// same time (another build's, say) never share a file; removed at exit.
const std::string& testFolder() { return qev::testing::programScratchDir("qev_profile_test"); }

std::string tempPath(const char* name) { return testFolder() + name; }

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Profile, ReadRules) {
  const std::string path = tempPath("profile_read.ini");
  writeFile(path,
            "; comment\r\n[SYSTEM]\r\nTempNum=12\r\nName = spaced value \r\nQuoted=\"q v\"\r\nNeg=-5x\r\n"
            "Word=abc\r\n[Other]\r\nTempNum=99\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"SYSTEM", "TempNum", "12"},   {"system", "tempnum", "12"},  {"System", "TEMPNUM", "12"},
      {"SYSTEM", "Name", "spaced value"}, {"SYSTEM", "Quoted", "q v"}, {"Other", "TempNum", "99"},
      {"SYSTEM", "Missing", "dflt"}, {"Nowhere", "TempNum", "dflt"},
  };
  for (const Case& c : cases) {
    char out[64];
    qev_profile_get_string(c.section, c.key, "dflt", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, c.expected) << c.section << "/" << c.key;
  }
  char small[4];
  EXPECT_EQ(qev_profile_get_string("SYSTEM", "Name", "", small, sizeof small, path.c_str()), 3u);
  EXPECT_STREQ(small, "spa");  // n - 1 characters of a buffer of n
  char out[16];
  qev_profile_get_string("SYSTEM", "x", "default", out, sizeof out, tempPath("missing.ini").c_str());
  EXPECT_STREQ(out, "default");

  EXPECT_EQ(qev_profile_get_int("system", "TEMPNUM", 3, path.c_str()), 12);
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "Neg", 3, path.c_str()), -5);
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "Word", 3, path.c_str()), 0);  // no digit: 0, not the default
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "Missing", 3, path.c_str()), 3);
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "TempNum", 3, tempPath("missing.ini").c_str()), 3);
}

TEST(Profile, WritesCreateFileSectionAndKeyAndReplaceValues) {
  const std::string path = tempPath("profile_write.ini");
  std::remove(path.c_str());
  ASSERT_TRUE(qev_profile_write_string("SYSTEM", "TempNum", "1", path.c_str()));
  ASSERT_TRUE(qev_profile_write_string("TempAttr1", "NAME", "box100", path.c_str()));
  ASSERT_TRUE(qev_profile_write_string("system", "tempnum", "2", path.c_str()));  // same key, other case
  ASSERT_TRUE(qev_profile_write_string("SYSTEM", "R", "150", path.c_str()));
  EXPECT_EQ(readFile(path), "[SYSTEM]\nTempNum=2\nR=150\n[TempAttr1]\nNAME=box100\n");
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "TempNum", 0, path.c_str()), 2);

  // A file written elsewhere keeps its comments and line ends.
  writeFile(path, "; settings\r\n[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n");
  ASSERT_TRUE(qev_profile_write_string("a", "new", "n", path.c_str()));
  EXPECT_EQ(readFile(path), "; settings\r\n[A]\r\nk=v\r\nnew=n\r\n\r\n[B]\r\nx=1\r\n");
  EXPECT_FALSE(qev_profile_write_string("A", "k", "v", tempPath("no/such/dir.ini").c_str()));
}

// Runs body(i) in n child processes at once and waits for them (killing any
// still running after a minute). Returns how many exited with status 0.
template <typename Body>
int inProcesses(int n, Body body) {
  std::vector<qev::testing::Process> children;
  {
    qev::testing::StartGate gate;
    for (int i = 0; i < n; ++i) children.push_back(qev::testing::startFunction([&] { return body(i) ? 0 : 1; }, &gate));
  }  // every child starts now
  qev::testing::waitAll(children, std::chrono::seconds(60));
  int succeeded = 0;
  for (const qev::testing::Process& child : children) succeeded += child.status == 0;
  return succeeded;
}

// Writers in separate processes, each with keys of its own in sections they
// share: no write may lose what another one wrote.
TEST(Profile, ConcurrentWritersKeepEveryKey) {
  const std::string path = tempPath("profile_concurrent.ini");
  writeFile(path, "; shared settings\n[SYSTEM]\nCenterX=162\nR=150\n");
  constexpr int kWriters = 8, kKeys = 40;
  const int ok = inProcesses(kWriters, [&](int writer) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string section = "S" + std::to_string(k % 3);
      const std::string key = "W" + std::to_string(writer) + "K" + std::to_string(k);
      if (!qev_profile_write_string(section.c_str(), key.c_str(), std::to_string(writer * 1000 + k).c_str(),
                                    path.c_str()))
        return false;
    }
    return true;
  });
  EXPECT_EQ(ok, kWriters) << "every write reports success";
  int lost = 0;
  std::string firstLost;
  for (int writer = 0; writer < kWriters; ++writer)
    for (int k = 0; k < kKeys; ++k) {
      const std::string section = "S" + std::to_string(k % 3);
      const std::string key = "W" + std::to_string(writer) + "K" + std::to_string(k);
      if (qev_profile_get_int(section.c_str(), key.c_str(), -1, path.c_str()) != writer * 1000 + k &&
          lost++ == 0)
        firstLost = section + "/" + key;
    }
  EXPECT_EQ(lost, 0) << "of " << kWriters * kKeys << " keys, the first " << firstLost;
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "CenterX", -1, path.c_str()), 162);
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "R", -1, path.c_str()), 150);
  // The file parses: one header per section, every other line a comment or a pair.
  std::istringstream lines(readFile(path));
  std::string line;
  int headers = 0, pairs = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.front() == '[')
      ++headers;
    else if (line.find('=') != std::string::npos)
      ++pairs;
    else
      EXPECT_EQ(line, "; shared settings");
  }
  EXPECT_EQ(headers, 4);
  EXPECT_EQ(pairs, 2 + kWriters * kKeys);
}

// A counter read and written back one higher under qev_profile_lock, by
// several processes and threads at once: no two get the same number, so
// none is lost. The writes inside the lock take it again (nested).
TEST(Profile, LockMakesReadAndWriteOneStep) {
  struct Case {
    int processes, threads;
  };
  const Case cases[] = {{8, 1}, {1, 4}, {3, 3}};
  constexpr int kSteps = 25;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processes) + " processes of " + std::to_string(c.threads) + " threads");
    const std::string path = tempPath("profile_counter.ini");
    writeFile(path, "[SYSTEM]\nTempNum=0\n");
    const int ok = inProcesses(c.processes, [&](int process) {
      std::vector<std::thread> threads;
      std::vector<int> failures(c.threads, 0);
      for (int t = 0; t < c.threads; ++t)
        threads.emplace_back([&, t] {
          for (int step = 0; step < kSteps; ++step) {
            if (!qev_profile_lock(path.c_str())) {
              ++failures[t];
              continue;
            }
            const int m = qev_profile_get_int("SYSTEM", "TempNum", -1, path.c_str()) + 1;
            const std::string who = std::to_string(process) + "." + std::to_string(t);
            const bool written = qev_profile_write_string("SYSTEM", "TempNum", std::to_string(m).c_str(), path.c_str()) &&
                                 qev_profile_write_string("Given", ("N" + std::to_string(m)).c_str(), who.c_str(),
                                                          path.c_str());
            qev_profile_unlock(path.c_str());
            failures[t] += !written;
          }
        });
      int failed = 0;
      for (int t = 0; t < c.threads; ++t) {
        threads[t].join();
        failed += failures[t];
      }
      return failed == 0;
    });
    EXPECT_EQ(ok, c.processes);
    const int total = c.processes * c.threads * kSteps;
    EXPECT_EQ(qev_profile_get_int("SYSTEM", "TempNum", -1, path.c_str()), total);
    int missing = 0;
    for (int m = 1; m <= total; ++m) {
      char who[32];
      qev_profile_get_string("Given", ("N" + std::to_string(m)).c_str(), "", who, sizeof who, path.c_str());
      missing += who[0] == '\0';
    }
    EXPECT_EQ(missing, 0) << "numbers given to nobody, or to two that wrote over each other";
  }
}

// Holds nest: the lock is free for another process only after the last unlock.
TEST(Profile, LockHoldsCount) {
  const std::string path = tempPath("profile_nested.ini");
  writeFile(path, "[SYSTEM]\nTempNum=0\n");
  const std::string lockFile = path + ".lock";
  const auto othersCanLock = [&] {
    return inProcesses(1, [&](int) {
      const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
      return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }) == 1;
  };
  ASSERT_TRUE(qev_profile_lock(path.c_str()));
  ASSERT_TRUE(qev_profile_lock(path.c_str()));
  EXPECT_FALSE(othersCanLock());
  EXPECT_TRUE(qev_profile_write_string("SYSTEM", "TempNum", "1", path.c_str()));  // no wait for itself
  qev_profile_unlock(path.c_str());
  EXPECT_FALSE(othersCanLock());
  qev_profile_unlock(path.c_str());
  EXPECT_TRUE(othersCanLock());
  EXPECT_EQ(qev_profile_get_int("SYSTEM", "TempNum", -1, path.c_str()), 1);
  EXPECT_FALSE(qev_profile_lock(tempPath("no/such/dir.ini").c_str()));
  EXPECT_FALSE(qev_profile_lock(""));  // makes no ".lock" in the working folder
}

// A step reads each file once: later reads in it answer from that text,
// whatever another writer does meanwhile, except that the thread's own
// write is read back; the outermost end lets the next read see the file.
// Another thread reads the file as it is.
TEST(Profile, AStepReadsEachFileOnce) {
  const std::string path = tempPath("profile_step.ini"), missing = tempPath("profile_step_missing.ini");
  std::remove(missing.c_str());
  writeFile(path, "[S]\nK=1\n");
  auto k = [&] { return qev_profile_get_int("S", "K", -1, path.c_str()); };
  auto kElsewhere = [&] {
    int value = 0;
    std::thread([&] { value = qev_profile_get_int("S", "K", -1, path.c_str()); }).join();
    return value;
  };
  enum Do { kNothing, kBegin, kEnd, kReplace, kWriteHere, kWriteElsewhere };
  const struct {
    const char* what;
    Do action;
    int value;     // what is written
    int expected;   // K as this thread reads it
    int elsewhere;  // as another thread does
  } steps[] = {
      {"no step", kNothing, 0, 1, 1},
      {"a step's first read", kBegin, 0, 1, 1},
      {"the file replaced by hand", kReplace, 2, 1, 2},
      {"written by another thread", kWriteElsewhere, 3, 1, 3},
      {"written by this thread", kWriteHere, 4, 4, 4},
      {"replaced after this thread's write was read", kReplace, 5, 4, 5},
      {"a nested step", kBegin, 0, 4, 5},
      {"the nested step's end", kEnd, 0, 4, 5},
      {"the outermost end", kEnd, 0, 5, 5},
      {"an end too many", kEnd, 0, 5, 5},
      {"replaced with no step", kReplace, 6, 6, 6},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string text = "[S]\nK=" + std::to_string(step.value) + "\n";
    switch (step.action) {
      case kNothing: break;
      case kBegin: qev_profile_keep_begin(); break;
      case kEnd: qev_profile_keep_end(); break;
      case kReplace: writeFile(path, text); break;
      case kWriteHere:
        ASSERT_TRUE(qev_profile_write_string("S", "K", std::to_string(step.value).c_str(), path.c_str()));
        break;
      case kWriteElsewhere:
        std::thread([&] { qev_profile_write_string("S", "K", std::to_string(step.value).c_str(), path.c_str()); }).join();
        break;
    }
    EXPECT_EQ(k(), step.expected);
    EXPECT_EQ(kElsewhere(), step.elsewhere);
  }

  // A file missing at a step's first read stays missing in the step.
  qev_profile_keep_begin();
  EXPECT_EQ(qev_profile_get_int("S", "K", -1, missing.c_str()), -1);
  writeFile(missing, "[S]\nK=7\n");
  EXPECT_EQ(qev_profile_get_int("S", "K", -1, missing.c_str()), -1);
  qev_profile_keep_end();
  EXPECT_EQ(qev_profile_get_int("S", "K", -1, missing.c_str()), 7);
}

// A rewritten file keeps its mode (a shared home stays readable to the
// others); a write that cannot finish (here the file size limit, as a full
// disk would) returns 0 and leaves the old file and no temporary file.
TEST(Profile, FailedWriteLeavesTheFileAsItWas) {
  const std::string dir = tempPath("profile_failed_write");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/settings.ini";
  const std::string before = "[SYSTEM]\nCenterX=162\nR=150\n";
  writeFile(path, before);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(qev_profile_write_string("SYSTEM", "R", "150", path.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(path), before);

  const int written = inProcesses(1, [&](int) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    return qev_profile_write_string("SYSTEM", "Long", std::string(200, 'x').c_str(), path.c_str()) != 0;
  });
  EXPECT_EQ(written, 0) << "a write cut short reports failure";
  EXPECT_EQ(readFile(path), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "settings.ini" || name == "settings.ini.lock") << "left behind: " << name;
  }
  std::filesystem::remove_all(dir);
}

TEST(FileCopy, OverwritesUnlessAsked) {
  const std::string from = tempPath("copy_from.txt"), to = tempPath("copy_to.txt");
  writeFile(from, "new");
  writeFile(to, "old");
  EXPECT_FALSE(qev_file_copy(from.c_str(), to.c_str(), 1));
  EXPECT_EQ(readFile(to), "old");
  EXPECT_TRUE(qev_file_copy(from.c_str(), to.c_str(), 0));
  EXPECT_EQ(readFile(to), "new");
  EXPECT_FALSE(qev_file_copy(tempPath("absent.txt").c_str(), to.c_str(), 0));
  EXPECT_EQ(readFile(to), "new");
}

}  // namespace

namespace {

// The writer edits what the reader reads: with a section twice, or a key
// twice within the sections of a name, a deletion leaves nothing the
// reader still finds, and a write replaces the line the reader takes.
TEST(Profile, WritesSeeTheSectionsOfANameAsTheReaderDoes) {
  const std::string path = tempPath("profile_twice.ini");
  const std::string twice = "[S]\nk=1\n[T]\nk=9\n[s]\nk=2\nj=3\n";
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
    const char* expected;
  } cases[] = {
      {"a value replaces the first", "S", "k", "5", "[S]\nk=5\n[T]\nk=9\n[s]\nk=2\nj=3\n"},
      {"a key is deleted everywhere", "S", "K", nullptr, "[S]\n[T]\nk=9\n[s]\nj=3\n"},
      {"a section is deleted everywhere", "s", nullptr, nullptr, "[T]\nk=9\n"},
      {"a new key goes to the first", "S", "n", "7", "[S]\nk=1\nn=7\n[T]\nk=9\n[s]\nk=2\nj=3\n"},
      {"a key of the second is replaced there", "S", "j", "4", "[S]\nk=1\n[T]\nk=9\n[s]\nk=2\nj=4\n"},
  };
  for (const Case& c : cases) {
    writeFile(path, twice);
    ASSERT_TRUE(qev_profile_write_string(c.section, c.key, c.value, path.c_str())) << c.what;
    EXPECT_EQ(readFile(path), c.expected) << c.what;
  }
  writeFile(path, twice);
  ASSERT_TRUE(qev_profile_write_string("S", "k", nullptr, path.c_str()));
  char out[16];
  qev_profile_get_string("S", "k", "gone", out, sizeof out, path.c_str());
  EXPECT_STREQ(out, "gone");
}

TEST(Profile, NamesAndValuesThatWouldMakeOtherLinesAreRefused) {
  const std::string path = tempPath("profile_lines.ini");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"S", "k", "v\n[SYSTEM]\nTempNum=0"}, {"S", "k", "v\r"},     {"S\nX", "k", "v"}, {"S", "k\nTempNum", "1"},
      {"S]x", "k", "v"},                    {"S", "a=b", "v"},     {"S", "[T]", "v"},  {"S\n", nullptr, nullptr},
  };
  for (const auto& r : refused) {
    writeFile(path, "[S]\nk=1\n");
    EXPECT_FALSE(qev_profile_write_string(r.section, r.key, r.value, path.c_str())) << r.section << " " << r.value;
    EXPECT_EQ(readFile(path), "[S]\nk=1\n");
  }
}

}  // namespace
