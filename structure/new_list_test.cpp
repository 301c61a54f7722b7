// The new list of a qev_create call: a file of its own, checked writes, and
// the list replaced whole or not at all.
#include "structure/new_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace {

// Runs NewNodeList against real files in a temporary home, so that rename, copy, links and modes
// are those of the file system. Each test makes its lists under prefix() in temp/, and where it
// replaces a list it reads the target back. Lists sit in inner blocks where their destructor must
// have run before leftInTemp() looks for leftovers.
class NewNodeListTest : public ::testing::Test {
 protected:
  std::string prefix() const { return home.file("temp/qev_lnt.tmp"); }
  // Directory order is unspecified, so the result is compared only with sets of at most one name.
  std::vector<std::string> leftInTemp() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("temp")))
      out.push_back(entry.path().filename().string());
    return out;
  }
  qev::testing::TempHome home;
  char message[192] = {0};
};

TEST_F(NewNodeListTest, EachListIsAFileOfItsOwnThatReplacesTheListWithItsMode) {
  home.write("list.txt", "77\n");
  ::chmod(home.file("list.txt").c_str(), 0640);
  // Both are open at once, so the names must differ by their endings alone; b is never used to
  // replace and is removed by its destructor.
  NewNodeList a, b;
  ASSERT_TRUE(a.create(prefix()));
  ASSERT_TRUE(b.create(prefix()));
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(a.path().rfind(prefix(), 0), 0u) << a.path();
  ASSERT_TRUE(a.append({1025, 1026}));
  ASSERT_TRUE(a.append({1027}));
  ASSERT_TRUE(a.replace(home.file("list.txt").c_str(), message, sizeof message)) << message;
  EXPECT_EQ(home.read("list.txt"), "1025\n1026\n1027\n");
  struct stat st {};
  ASSERT_EQ(::stat(home.file("list.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // path() still gives the temporary name after a rename, which is how its absence can be checked
  // here.
  EXPECT_FALSE(std::filesystem::exists(a.path()));
}

TEST_F(NewNodeListTest, ListThatIsALinkIsWrittenThroughIt) {
  home.write("real.txt", "77\n");
  ASSERT_EQ(::symlink(home.file("real.txt").c_str(), home.file("temp/link.txt").c_str()), 0);
  {
    NewNodeList list;
    ASSERT_TRUE(list.create(prefix()));
    ASSERT_TRUE(list.append({2001}));
    ASSERT_TRUE(list.replace(home.file("temp/link.txt").c_str(), message, sizeof message)) << message;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(home.file("temp/link.txt")));
  EXPECT_EQ(home.read("real.txt"), "2001\n");
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{"link.txt"});
}

TEST_F(NewNodeListTest, ListOnAnotherFileSystemIsCopiedOver) {
  std::string pattern = "/dev/shm/qev_list_XXXXXX";
  struct stat shm {}, temp {};
  // On one device the rename would succeed and the copy would never run.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(home.file("temp").c_str(), &temp) != 0 || shm.st_dev == temp.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // mkdtemp writes the final name into pattern, so the list's path can only be built after it.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string list = pattern + "/list.txt";
  {
    NewNodeList made;
    ASSERT_TRUE(made.create(prefix()));
    ASSERT_TRUE(made.append({3001, 3002}));
    EXPECT_TRUE(made.replace(list.c_str(), message, sizeof message)) << message;
  }
  std::ifstream in(list, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "3001\n3002\n");
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
  std::filesystem::remove_all(pattern);
}

TEST_F(NewNodeListTest, ListThatIsNotReplacedLeavesNoFileBehind) {
  {
    NewNodeList list;
    ASSERT_TRUE(list.create(prefix()));
    ASSERT_TRUE(list.append({1025}));
  }
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
  NewNodeList list;
  // No file was made, so path() stays empty and the destructor has nothing to unlink.
  EXPECT_FALSE(list.create(home.file("no/such/folder/qev_lnt.tmp")));
}

// A write that the file system refuses (here: beyond the size a process may
// write) fails the replacement with the reason, and the list keeps its content.
TEST_F(NewNodeListTest, FailedWriteKeepsTheListAndSaysWhy) {
  home.write("list.txt", "77\n");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  bool replaced = true;
  {
    NewNodeList list;
    ASSERT_TRUE(list.create(prefix()));
    struct rlimit small = before;
    // Only the soft limit drops, so it can be raised again without privileges.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<int32_t> numbers;
    // 1000 lines of 5 bytes make 5000 bytes, far beyond the limit of 16.
    for (int32_t n = 1025; n < 2025; ++n) numbers.push_back(n);
    // The result is not checked: buffering decides whether the failure shows here or at the flush,
    // and replace() reports either.
    list.append(numbers);
    replaced = list.replace(home.file("list.txt").c_str(), message, sizeof message);
    ::setrlimit(RLIMIT_FSIZE, &before);
  }
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(replaced);
  EXPECT_STREQ(message, "Write of the new node list failed: File too large");
  EXPECT_EQ(home.read("list.txt"), "77\n");
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

}  // namespace
