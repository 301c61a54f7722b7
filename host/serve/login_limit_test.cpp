// The lockouts of failed logins, on a clock the test moves itself.
#include "host/serve/login_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qevstore::serve::LoginLimits;
using std::chrono::minutes;
using std::chrono::seconds;

class LoginLimitsTest : public ::testing::Test {
 protected:
  // Whether a login as name from address may be tried at the test's time.
  bool allowed(const std::string& name, const std::string& address) {
    refusal_.clear();
    wait_ = 0;
    return limits_.allowed(name, address, now_, &refusal_, &wait_);
  }
  void fail(const std::string& name, const std::string& address, int times = 1) {
    for (int i = 0; i < times; ++i) limits_.failed(name, address, now_);
  }

  LoginLimits limits_;
  LoginLimits::Clock::time_point now_ = LoginLimits::Clock::now();
  std::string refusal_;
  int wait_ = 0;
};

// Five failures lock out the name and the address alike: the sixth
// attempt is refused before any password is looked at, with the same
// words for a name that exists and one that does not.
TEST_F(LoginLimitsTest, TheSixthAttemptAfterFiveFailuresIsRefused) {
  fail("user1", "10.0.0.1", 4);
  EXPECT_TRUE(allowed("user1", "10.0.0.1"));
  fail("user1", "10.0.0.1");
  ASSERT_FALSE(allowed("user1", "10.0.0.1"));
  EXPECT_NE(refusal_.find("too many failed logins"), std::string::npos) << refusal_;
  EXPECT_NE(refusal_.find("1 minute"), std::string::npos) << refusal_;
  EXPECT_EQ(wait_, 60);
  const std::string asUser1 = refusal_;
  // The same name from elsewhere, and another name from the same address.
  EXPECT_FALSE(allowed("user1", "10.0.0.2"));
  EXPECT_FALSE(allowed("nobody", "10.0.0.1"));
  EXPECT_EQ(refusal_, asUser1);
  EXPECT_TRUE(allowed("nobody", "10.0.0.2"));

  fail("nobody", "10.0.0.3", 5);
  EXPECT_FALSE(allowed("nobody", "10.0.0.4"));
  EXPECT_EQ(refusal_, asUser1);
}

// The lockout ends after its time and doubles with each failure past it,
// up to the longest; a success clears the counts of its name and address.
TEST_F(LoginLimitsTest, TheLockoutGrowsAndASuccessClearsIt) {
  fail("user1", "10.0.0.1", 5);
  now_ += seconds(58);
  EXPECT_FALSE(allowed("user1", "10.0.0.1"));
  EXPECT_EQ(wait_, 2);
  EXPECT_NE(refusal_.find("2 seconds"), std::string::npos) << refusal_;
  // Each failure once a lockout has run out: 2, 4, 8, then 15 minutes.
  for (int lockout : {2, 4, 8, 15, 15}) {
    now_ += seconds(wait_);
    ASSERT_TRUE(allowed("user1", "10.0.0.1"));
    fail("user1", "10.0.0.1");
    EXPECT_FALSE(allowed("user1", "10.0.0.1"));
    EXPECT_EQ(wait_, lockout * 60);
    EXPECT_NE(refusal_.find(std::to_string(lockout) + " minutes"), std::string::npos) << refusal_;
  }

  now_ += seconds(wait_);
  ASSERT_TRUE(allowed("user1", "10.0.0.1"));
  limits_.succeeded("user1", "10.0.0.1");
  fail("user1", "10.0.0.1", 4);
  EXPECT_TRUE(allowed("user1", "10.0.0.1"));
}

// Failures further apart than the window do not add up.
TEST_F(LoginLimitsTest, OldFailuresAreForgotten) {
  fail("user1", "10.0.0.1", 4);
  now_ += minutes(16);
  fail("user1", "10.0.0.1", 4);
  EXPECT_TRUE(allowed("user1", "10.0.0.1"));
  fail("user1", "10.0.0.1");
  EXPECT_FALSE(allowed("user1", "10.0.0.1"));
}

// Past the most it remembers, what has run out is forgotten first and a
// locked-out address stays locked.
TEST(LoginLimits, ManyNamesDoNotPushOutALockout) {
  LoginLimits::Rules rules;
  rules.tracked = 4;
  LoginLimits limits(rules);
  auto now = LoginLimits::Clock::now();
  limits.failed("old", "10.0.0.9", now);
  now += minutes(20);
  for (int i = 0; i < 5; ++i) limits.failed("user1", "10.0.0.1", now);
  for (int i = 0; i < 5; ++i) limits.failed("name" + std::to_string(i), "10.0.0.2", now);
  std::string refusal;
  int wait = 0;
  EXPECT_FALSE(limits.allowed("user1", "10.0.0.5", now, &refusal, &wait));
  EXPECT_FALSE(limits.allowed("someone", "10.0.0.1", now, &refusal, &wait));
  EXPECT_FALSE(limits.allowed("someone", "10.0.0.2", now, &refusal, &wait));
}

}  // namespace
