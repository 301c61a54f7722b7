// Profile files: the rules the configuration files rely on, as one table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qev/platform.h"

namespace {

std::string tempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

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
