// The node-list reader: which lines are node numbers, which are blank, and
// which refuse the list; files that are no regular file are refused without
// waiting for them.
#include "core/node_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace {

TEST(NodeListLine, NumbersBlanksAndRefusals) {
  struct Case {
    const char* line;
    int32_t expected;  // -1: refused
  } cases[] = {
      {"1025", 1025},      {"  +77\t", 77},       {"0001", 1},          {"2147483647", INT32_MAX},
      {"", 0},             {" \t ", 0},           {"0", -1},            {"+0", -1},
      {"-5", -1},          {"-2147483648", -1},   {"2147483648", -1},   {"4294968346", -1},
      {"99999999999999999999", -1},               {"12abc", -1},        {"abc", -1},
      {"+", -1},           {"1 2", -1},           {"0x10", -1},         {"1e3", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(gParseNodeListLine(c.line), c.expected) << "\"" << c.line << "\"";
}

class NodeListFileTest : public ::testing::Test {
 protected:
  int32_t read(const std::string& path) { return gReadNodeList(path.c_str(), &lines, err, sizeof err); }
  qev::testing::TempHome home;
  std::vector<int32_t> lines;
  char err[160] = {0};
};

TEST_F(NodeListFileTest, LinesAreReadOnceWithBlanksKept) {
  home.write("temp/list", "77\r\n\n 78 \n\t\n79");
  ASSERT_EQ(read(home.file("temp/list")), 0) << err;
  EXPECT_EQ(lines, (std::vector<int32_t>{77, 0, 78, 0, 79}));
}

TEST_F(NodeListFileTest, TheFirstBadLineIsNamedAndNothingIsKept) {
  home.write("temp/list", "77\n\n4294968346\nabc\n");
  ASSERT_EQ(read(home.file("temp/list")), -1);
  EXPECT_STREQ(err, "pNodefile line 3 is no node number (1 to 2147483647): \"4294968346\"");
  EXPECT_TRUE(lines.empty());
  // Control characters of the line are shown as '?', and a long line is cut.
  home.write("temp/list", std::string("1\x01\n"));
  ASSERT_EQ(read(home.file("temp/list")), -1);
  EXPECT_STREQ(err, "pNodefile line 1 is no node number (1 to 2147483647): \"1?\"");
  home.write("temp/list", std::string("77\n12\0abc\n", 10));
  EXPECT_EQ(read(home.file("temp/list")), -1) << "a NUL does not end the line early";
  EXPECT_STREQ(err, "pNodefile line 2 is no node number (1 to 2147483647): \"12\"");
}

TEST_F(NodeListFileTest, ALineLongerThanOneReadIsRefusedNotSplit) {
  // Read by reads of 127 characters, the zeros would be a line and "5" another.
  home.write("temp/list", "77\n" + std::string(130, '0') + "5\n");
  ASSERT_EQ(read(home.file("temp/list")), -1);
  EXPECT_STREQ(err, "pNodefile line 2 is longer than 127 characters");
  // 127 characters are a line, with LF, CR LF or the end of the file after them;
  // what follows a CR is cut off, however long.
  const std::string at127 = std::string(123, ' ') + "1025";
  ASSERT_EQ(at127.size(), 127u);
  const struct {
    std::string content;
    std::vector<int32_t> expected;
  } cases[] = {
      {at127 + "\n8\n", {1025, 8}},
      {at127 + "\r\n8\n", {1025, 8}},
      {at127, {1025}},
      {"8\r" + std::string(200, 'x') + "\n9\n", {8, 9}},
  };
  for (const auto& c : cases) {
    home.write("temp/list", c.content);
    EXPECT_EQ(read(home.file("temp/list")), 0) << err;
    EXPECT_EQ(lines, c.expected) << c.content.size();
  }
}

TEST_F(NodeListFileTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo(home.file("temp/fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    const char* message;
  } cases[] = {
      {home.file("temp"), "pNodefile is not a regular file"},
      {home.file("temp/fifo"), "pNodefile is not a regular file"},  // no writer: must not wait
      {"/dev/zero", "pNodefile is not a regular file"},             // must not read without end
      {home.file("temp/missing"), "pNodefile open error!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.path), -1) << c.path;
    EXPECT_STREQ(err, c.message) << c.path;
  }
}

}  // namespace
