// PAM's answer for a sign-off, with service files of the test's own: a
// service that checks the password it is handed (pam_exec with the
// password on its stdin), one that accepts anyone and one that refuses.
#include "host/store/sign_off.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/scratch_dir.h"

namespace {

class PamSignOff : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qev::testing::makeScratchDir("qev_pam");
    ASSERT_FALSE(dir_.empty());
    const std::string check = dir_ + "/check.sh";
    // pam_exec hands the password to stdin without a line end.
    std::ofstream(check) << "#!/bin/sh\nread -r given || true\n[ \"$given\" = 'right one' ]\n";
    ::chmod(check.c_str(), 0755);
    write("qev-check", "auth required pam_exec.so expose_authtok quiet " + check + "\naccount required pam_permit.so\n");
    write("qev-permit", "auth required pam_permit.so\naccount required pam_permit.so\n");
    write("qev-deny", "auth required pam_deny.so\naccount required pam_permit.so\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const std::string& service, const std::string& text) { std::ofstream(dir_ + "/" + service) << text; }

  std::string dir_;
};

TEST_F(PamSignOff, ThePasswordGoesToPamAndItsAnswerDecides) {
  const struct {
    const char* service;
    const char* password;
    bool accepted;
  } cases[] = {
      {"qev-check", "right one", true},
      {"qev-check", "wrong one", false},
      {"qev-check", "", false},
      {"qev-permit", "anything", true},
      {"qev-deny", "right one", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(qevstore::checkPamPassword(c.service, dir_.c_str(), "someone", c.password, &error), c.accepted)
        << c.service << " " << c.password << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find("was not accepted"), std::string::npos) << error;
    }
  }
}

}  // namespace
