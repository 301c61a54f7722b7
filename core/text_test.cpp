// The text rules of the ground floor: the error-buffer rule, the number
// parse and the line reads of the module's files.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the text helpers on literal inputs with known results: gSetError on a buffer filled with
// 'x', so that written and untouched bytes can be told apart, then gAtol on short strings and
// gReadTextLine on a temporary file.
TEST(ErrorText, BufferIsClearedAndCutToSizeMinusOne) {
  struct Case {
    uint32_t size;
    const char* expected;
  };
  // "No memory!" has 10 characters: size 11 just holds it with its NUL, size 5 keeps 4 characters,
  // size 1 has room for the NUL alone.
  for (const Case& c : {Case{0, ""}, Case{1, ""}, Case{5, "No m"}, Case{11, "No memory!"}, Case{64, "No memory!"}}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    gSetError(buffer, c.size, "No memory!");
    if (c.size == 0) {
      EXPECT_EQ(buffer[0], 'x') << "size 0 writes nothing";
      continue;
    }
    EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    for (uint32_t i = 0; i < c.size; ++i) {
      if (i >= std::strlen(c.expected)) {
        EXPECT_EQ(buffer[i], '\0') << "size " << c.size << " byte " << i;
      }
    }
    if (c.size < sizeof buffer) {
      EXPECT_EQ(buffer[c.size], 'x') << "nothing past the buffer";
    }
  }
}

TEST(TextRules, AtolAndLineReads) {
  EXPECT_EQ(gAtol("  -42abc"), -42);
  EXPECT_EQ(gAtol("+7"), 7);
  EXPECT_EQ(gAtol("abc"), 0);
  EXPECT_EQ(gAtol(""), 0);

  // tmpfile opens in binary mode, so the CR reaches gReadTextLine and its own folding is tested.
  FILE* f = std::tmpfile();
  std::fputs("one\r\ntwo\n", f);
  // With no line feed, the 128-byte buffer takes 127 characters and leaves 3.
  std::fputs(std::string(130, 'x').c_str(), f);
  std::rewind(f);
  char line[128];
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_STREQ(line, "one\n");
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_STREQ(line, "two\n");
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_EQ(std::strlen(line), 127u);  // a longer line is read as two
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_STREQ(line, "xxx");
  EXPECT_FALSE(gReadTextLine(f, line, sizeof line));
  std::fclose(f);
}

}  // namespace
