// The browser view's logins: the random tokens, the comparison of secrets,
// the role names that stand for users, and the key login of a server on
// SQLite.
#include "host/serve/identity.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using qevstore::serve::Identity;

TEST(ServeIdentity, RandomTokensAreHexOfTheirLengthAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string token;
    ASSERT_TRUE(qevstore::serve::randomHex(32, &token));
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ServeIdentity, SecretsCompareWhole) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {{"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
                        {"ab", "abc", false},  {"", "", true},        {"", "a", false}};
  for (const Case& c : cases) EXPECT_EQ(qevstore::serve::sameSecret(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(ServeIdentity, TheStartingLoginTakesItsKeyAlone) {
  const auto login = qevstore::serve::startingLogin("0123abcd", 3, "lab");
  EXPECT_FALSE(login->takesPasswords());
  Identity who;
  std::string refusal;
  EXPECT_FALSE(login->login("", "0123abce", &who, &refusal));
  EXPECT_FALSE(login->login("", "", &who, &refusal));
  EXPECT_FALSE(login->login("", "0123abcd0", &who, &refusal));
  ASSERT_TRUE(login->login("", "0123abcd", &who, &refusal)) << refusal;
  EXPECT_EQ(who.user, 3);
  EXPECT_EQ(who.name, "lab");
}

// A role login that does not reach a server is refused with the same
// words as a wrong password, and a name that could change the connection
// string is refused before any connect.
TEST(ServeIdentity, DatabaseRolesRefuseWithoutSayingWhy) {
  const auto login = qevstore::serve::databaseRoles("Driver=PostgreSQL ANSI;Server=127.0.0.1;Port=1;",
                                                    qevstore::serve::storeUsers());
  EXPECT_TRUE(login->takesPasswords());
  Identity who;
  for (const char* name : {"user2", "user2;Server=elsewhere", ""}) {
    std::string refusal;
    EXPECT_FALSE(login->login(name, "secret", &who, &refusal)) << name;
    EXPECT_EQ(refusal, "the name or the password is wrong") << name;
  }
}

}  // namespace
