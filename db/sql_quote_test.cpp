// Quoting texts for statements under the rules an engine reads literals by.
#include "db/sql_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Encoding = qev::db::LiteralRules::Encoding;

// Each row pairs a text with literal rules. The same bytes can need different quoting, because the
// encoding decides whether 0x5C or 0x27 is a character of its own or the second half of a pair.
TEST(SqlQuote, QuotesBackslashesAndTwoByteCharacters) {
  const qev::db::LiteralRules standard{false, Encoding::kSingleByte};
  const qev::db::LiteralRules escaping{true, Encoding::kSingleByte};
  const qev::db::LiteralRules escapingGbk{true, Encoding::kHighBitPairs};
  const qev::db::LiteralRules standardGbk{false, Encoding::kHighBitPairs};
  // Here 0xB1 stands alone, so the quote after it is doubled, while 0x81 takes the following
  // backslash as its second byte and that backslash stays single.
  const qev::db::LiteralRules escapingSjis{true, Encoding::kShiftJis};
  struct Case {
    const char* what;
    std::string text;
    qev::db::LiteralRules rules;
    std::string expected;
  } cases[] = {
      {"quotes doubled", "O'Neil''", standard, "O''Neil''''"},
      {"backslashes stand for themselves", "a\\b", standard, "a\\b"},
      {"backslashes doubled where they escape", "\\';delete--", escaping, "\\\\'';delete--"},
      {"a GBK character ending in 0x5C, byte by byte", "\x95\x5C'", escaping, "\x95\x5C\x5C''"},
      {"... and as one character of a GBK client", "\x95\x5C'", escapingGbk, "\x95\x5C''"},
      {"a GBK lead byte before a quote is one character", "\x95'x", standardGbk, "\x95'x"},
      {"a lead byte at the end stays a byte", "a\x95", escapingGbk, "a\x95"},
      {"Shift-JIS half-width kana are single bytes", "\xB1'\x81\\", escapingSjis, "\xB1''\x81\\"},
      {"ASCII is the same under every encoding", "x'\\", escapingGbk, "x''\\\\"},
  };
  for (const Case& c : cases) {
    // The longest text has 11 bytes, so at most 23 are needed with the NUL.
    char out[64];
    ASSERT_TRUE(gQuoteSQLText(out, sizeof out, c.text.c_str(), c.rules)) << c.what;
    EXPECT_EQ(std::string(out), c.expected) << c.what;
  }
}

TEST(SqlQuote, ATextThatDoesNotFitIsRefusedNotCut) {
  const qev::db::LiteralRules escaping{true, Encoding::kSingleByte};
  char out[8];
  EXPECT_TRUE(gQuoteSQLText(out, sizeof out, "abc'\\", escaping));  // 7 bytes and the NUL
  EXPECT_STREQ(out, "abc''\\\\");
  // Four letters and the doubled quote fill 6 of the 7 usable bytes; the doubled backslash would
  // make 8, so the call refuses.
  EXPECT_FALSE(gQuoteSQLText(out, sizeof out, "abcd'\\", escaping));
  // The six bytes already written are dropped by putting a NUL at the front.
  EXPECT_STREQ(out, "");
}

TEST(SqlQuote, AWholeLiteralHasItsQuotesAndRefusesANulByte) {
  const qev::db::LiteralRules escaping{true, Encoding::kSingleByte};
  std::string literal = "unchanged";
  EXPECT_TRUE(qev::db::quoteLiteral("O'Neil\\", escaping, &literal));
  EXPECT_EQ(literal, "'O''Neil\\\\'");
  // Empty text still yields a valid literal, built from a one-byte buffer that holds just the NUL.
  EXPECT_TRUE(qev::db::quoteLiteral("", escaping, &literal));
  EXPECT_EQ(literal, "''");
  // The explicit length 4 keeps the bytes after the NUL in the string; without it the constructor
  // would stop at "a".
  EXPECT_FALSE(qev::db::quoteLiteral(std::string("a\0'b", 4), escaping, &literal));
}

}  // namespace
