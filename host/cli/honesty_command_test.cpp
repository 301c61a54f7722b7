// qevstore says when a command did not do what it was asked: a view that
// could not be drawn, a selection that could not be written, a node type
// that was not made, a home that could not be made; and a drawing with
// other bar-code settings leaves the home's settings file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "host/store/home.h"

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::readFile;

// Runs qevstore commands against a home in which node 1 is laid out, after breaking one thing they
// depend on: a right, a table, the settings file, the output device or the room to write. Each
// test then checks the exit status, the reason given and what is left on disk. sql() changes the
// store directly, past the commands and their checks. Where a test goes on after the damage, it
// first puts things back, so that a later success shows the failure left nothing behind.
class HonestyCommandTest : public qevstore::testing::CommandTest {
 protected:
  // The base set-up comes first because dir_ and home_ are used right after it. A failed ASSERT
  // here keeps the test body from running.
  void SetUp() override {
    CommandTest::SetUp();
    std::ofstream(dir_ + "/tank.txt") << "1\n";
    ASSERT_EQ(run("create " + dir_ + "/tank.txt --attr 1 --level 0" + at()).status, 0);
  }
  // Its ASSERTs return from this helper only: a failed statement marks the test as failed, but the
  // caller carries on.
  void sql(const std::string& statement) {
    qev::db::Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
    ASSERT_TRUE(store.exec(statement, &error)) << statement << ": " << error;
  }
  // The first line of stderr, which names the reason.
  static std::string reason(const Outcome& r) { return r.err.substr(0, r.err.find('\n')); }
};

TEST_F(HonestyCommandTest, ViewsThatCannotBeDrawnFail) {
  const std::string png = dir_ + "/view.png";
  const std::string render = "render --node 1 --view 0 -o " + png + at();
  const std::string select = "select --node 1 --view 0 --click 300,300" + at();
  // The order of the cases matters, because their statements add up. The right of level 1 given to
  // user 5 still holds for the second case, and the table dropped in the third is still gone in
  // the fourth.
  struct Case {
    const char* what;
    std::string arguments;
    std::string statement;  // makes the store unfit before the command
    const char* message;
  } cases[] = {
      {"render without the right", render + " --user 5", "insert into org_right values(5, 1, 3)",
       "user 5 may not see node 1: that needs right level 4"},
      {"select without the right", select + " --user 5", "", "user 5 may not see node 1: that needs right level 4"},
      {"render without the rights table", render, "drop table org_right", "cannot check the right to see node 1"},
      {"select without the rights table", select, "", "cannot check the right to see node 1"},
  };
  for (const Case& c : cases) {
    if (!c.statement.empty()) sql(c.statement);
    // A picture left by an earlier case that went wrong would otherwise fail this one too.
    std::filesystem::remove(png);
    const Outcome r = run(c.arguments);
    EXPECT_NE(r.status, 0) << c.what << ": " << r.out;
    EXPECT_NE(reason(r).find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(png)) << c.what << ": no picture of nothing";
  }
  // A store that is no database at all.
  std::ofstream(qevstore::storePath(home_), std::ios::trunc) << std::string(8192, 'x');
  // The 8192 bytes of x replace the whole store and lack the SQLite header. This comes last
  // because no later command could use the store.
  const Outcome r = run(render);
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(png));
}

// Tests both sides of the limit: 16385 is one too many, 16384 is still drawn. The height of 4
// keeps that picture to 65536 pixels.
TEST_F(HonestyCommandTest, SizesPastTheCapAreRefused) {
  const Outcome r = run("render --node 1 --view 0 --size 16385x10 -o " + dir_ + "/big.png" + at());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("each side from 1 to 16384"), std::string::npos) << r.err;
  EXPECT_EQ(run("render --node 1 --view 0 --size 16384x4 -o " + dir_ + "/wide.png" + at()).status, 0);
}

TEST_F(HonestyCommandTest, ASelectionThatCannotBeWrittenFails) {
  // /dev/full can be opened but refuses each write with ENOSPC, so the failure appears only when
  // the data is written or flushed, after the selection itself has worked.
  const Outcome r = run("select --node 1 --view 0 --click 300,100 --out /dev/full" + at());
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.err.find("Write pNodefile error: No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
}

TEST_F(HonestyCommandTest, AttrSaysWhenNoTypeWasMade) {
  // A settings file that cannot be rewritten (a folder in its place).
  const std::string ini = qevstore::pluginSettingsPath(home_);
  const std::string saved = readFile(ini);
  std::filesystem::remove(ini);
  // A directory can neither be opened for writing nor replaced by renaming a file over it, and
  // this holds for root too, which permission bits would not stop.
  std::filesystem::create_directory(ini);
  Outcome r = run("attr 1" + at());
  EXPECT_NE(r.status, 0) << r.out;
  // The host's own look at the permanent type may already find the
  // settings unreadable; either way no number is printed.
  EXPECT_NE(r.err.find("node type"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // remove() deletes a directory only if it is empty. With the saved text back, the same command
  // must succeed, which ties the failure to the settings alone.
  std::filesystem::remove(ini);
  std::ofstream(ini) << saved;
  r = run("attr 1" + at());
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(HonestyCommandTest, WhatCannotBeReadIsNotTakenForNothing) {
  const std::string ini = qevstore::pluginSettingsPath(home_);
  const std::string saved = readFile(ini);
  const struct {
    const char* what;
    std::string arguments;
    bool settings;  // the plug-in's settings made unreadable, else the store's nodes and version
    const char* message;
  } cases[] = {
      {"the list of types", "type list", true, "cannot read the node types in"},
      {"a new type", "type grid g9 --rows 2 --cols 2", true, "cannot read the node types in"},
      {"a layout by a permanent type", "create " + dir_ + "/tank.txt --attr 1 --level 0", true,
       "cannot read the node types in"},
      {"an upgrade", "upgrade", false, "container_node"},
  };
  for (const auto& c : cases) {
    if (c.settings) {
      std::filesystem::remove(ini);
      std::filesystem::create_directory(ini);
    } else {
      // Renaming keeps the rows, so the tables can be put back whole afterwards. Without
      // store_version the store passes for an old one, and the upgrade goes on to need
      // container_node.
      sql("alter table store_version rename to store_version_gone");
      sql("alter table container_node rename to container_node_gone");
    }
    const Outcome r = run(c.arguments + at());
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
    EXPECT_NE(reason(r).find(c.message), std::string::npos) << c.what << ": " << r.err;
    if (c.settings) {
      std::filesystem::remove(ini);
      std::ofstream(ini) << saved;
    } else {
      sql("alter table container_node_gone rename to container_node");
      sql("alter table store_version_gone rename to store_version");
    }
  }
  // The second case asked for g9 while the settings were unreadable, so its layout file must not
  // have been written ahead of the refusal.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/etc/qev_lnt_g9.txt")) << "no file of a type not made";
  EXPECT_EQ(run("type list" + at()).status, 0);
}

TEST_F(HonestyCommandTest, BarcodesDoNotChangeTheSharedSettings) {
  const std::string settings = qevstore::systemSettingsPath(home_);
  const std::string before = readFile(settings);
  struct stat was {};
  // Taken before the first drawing, so the plain one is held to leaving the file alone as well.
  ASSERT_EQ(::stat(settings.c_str(), &was), 0);
  const std::string plain = dir_ + "/plain.png", coded = dir_ + "/coded.png";
  ASSERT_EQ(run("render --node 1 --view 0 -o " + plain + at()).status, 0);
  const Outcome r = run("render --node 1 --view 0 --barcodes -o " + coded + at());
  ASSERT_EQ(r.status, 0) << r.err;
  // Without this difference the checks below would also pass if --barcodes were ignored.
  EXPECT_NE(readFile(plain), readFile(coded)) << "the bar codes are drawn";
  struct stat is {};
  ASSERT_EQ(::stat(settings.c_str(), &is), 0);
  EXPECT_EQ(readFile(settings), before);
  // Equal text is not enough: writing a new file and renaming it over the old one changes the
  // inode, and rewriting in place changes the modification time, even when the contents come out
  // the same.
  EXPECT_EQ(is.st_ino, was.st_ino) << "the settings file was replaced";
  EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
}

TEST_F(HonestyCommandTest, AFailedInitLeavesNothingThatBlocksTheNext) {
  const std::string home = dir_ + "/second";
  // Files may not grow past 4 KB: the pictures cannot be written.
  const std::string limited = "trap '' XFSZ; ulimit -f 8; ";
  // The shell counts the limit in blocks of 512 bytes: 8 x 512 = 4096. Ignoring XFSZ carries over
  // to qevstore, so a write past the limit returns an error it can report instead of killing it.
  // The limit ends with this shell and does not touch the later run.
  const std::string command = limited + QEVSTORE_PATH + std::string(" init ") + home + " >/dev/null 2>" + dir_ +
                              "/init_err.txt";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_NE(readFile(dir_ + "/init_err.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(home)) << "a half-made home";
  // Looks beside the home as well, for a working folder with any ending after ".second.init-".
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".second.init-"), std::string::npos) << entry.path();
  // Uses the same path again, so anything left there by the failed attempt would get in the way.
  const Outcome r = run("init " + home);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(qevstore::storePath(home)));
}

TEST_F(HonestyCommandTest, ATreeWithACycleEndsWithAnError) {
  // Rows that a node list of blanks once made: 0 under 0.
  sql("insert into container_node(num_node, chr_name, num_fnode, num_posinfnode) values(0, ' ', 0, 0)");
  // Node 0 is now its own parent, so a walk down from it meets 0 again at the first step and would
  // never reach a leaf.
  const Outcome r = run("tree 0" + at());
  EXPECT_EQ(r.status, 1) << "no crash: " << r.err;
  EXPECT_NE(r.err.find("the store's tree has a cycle"), std::string::npos) << r.err;
}

}  // namespace
