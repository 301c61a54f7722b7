// The rights every command needs, on SQLite and PostgreSQL: one table of
// commands with the level each needs, run as a user who holds the level
// just below (and no right at all, for the commands that need level 1) and
// the level itself on the whole store. A refusal
// names the user and the level and changes nothing of the store or the
// home; the level itself lets the command run. Who a user is: the login,
// the database role, and an administrator acting for someone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Engine;
using qevstore::testing::Outcome;
using qevstore::testing::connectionWith;

class RightsCommandTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    // Samples 1, 3, 4 in box 1/R01/B01, sample 5 in box 1/R02/B02.
    for (const char* put : {"1/R01/B01/A1 --id 1 --name demo", "1/R01/B01/B1 --id 3", "1/R01/B01/B2 --id 4",
                            "1/R02/B02/A1 --id 5"})
      ASSERT_EQ(run(std::string("sample put ") + put + at()).status, 0) << put;
    // Tank 2: rack 2/R01 laid out as 1/R01, its rack position R02 left empty.
    ASSERT_EQ(run("create " + file("tank2.txt", "2\n") + " --attr 5 --level 0" + at()).status, 0);
    const std::string rack = value("select min(num_node) from container_node where num_fnode = 2");
    ASSERT_EQ(run("create " + file("rack2.txt", rack + "\n") + " --attr 6 --level 1" + at()).status, 0);
    std::string boxes;
    for (const auto& row : query("select num_node from container_node where num_fnode = " + rack))
      boxes += row[0].value_or("") + "\n";
    ASSERT_EQ(run("create " + file("boxes2.txt", boxes) + " --attr 7 --level 2" + at()).status, 0);
  }

  // What a refused command must leave as it was: the store's rows and the
  // home's settings and node types.
  std::string digest() {
    std::string text;
    for (const char* sql :
         {"select count(*), sum(num_node), sum(num_out), sum(num_rows) from container_node",
          "select num_id, num_node, num_deleted, num_state from sample_info order by num_id",
          "select count(*) from sample_history", "select num_userid, num_node, num_level from org_right"
                                                 " order by num_userid, num_node",
          "select num_userid, chr_login from store_user order by num_userid",
          "select num_node, num_userid, chr_for from position_hold order by num_node",
          "select chr_key, chr_value from store_setting order by chr_key"})
      for (const auto& row : query(sql)) {
        for (const auto& column : row) text += column.value_or("NULL") + ",";
        text += "\n";
      }
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ + "/etc"))
      if (entry.is_regular_file()) files.insert(entry.path().string());
    for (const std::string& path : files) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      text += path + " " + std::to_string(std::hash<std::string>()(content.str())) + "\n";
    }
    return text;
  }

  // User 2 holds level on the whole store, or nothing when level < 0.
  void holdOnly(int level) {
    exec("delete from org_right where num_userid = 2");
    if (level >= 0) exec("insert into org_right(num_userid, num_node, num_level) values(2, 0, " +
                         std::to_string(level) + ")");
  }
};

// The levels below a command's: no row at all, then the nearest level of
// the ladder below it (a row of level 0 below level 1).
int levelBelow(int level) {
  int below = 0;
  for (int step : {1, 4, 6, 8, 9})
    if (step < level) below = step;
  return below;
}

TEST_P(RightsCommandTest, EveryCommandNeedsItsLevelAndARefusalChangesNothing) {
  const std::string png = dir_ + "/view.png";
  const struct Row {
    std::string command;  // the command's name, as the table of commands has it
    std::string arguments;
    int level;  // what it needs on the whole store; 0 for nothing
    int samplesOn = 0;  // a node where user 2 also holds the samples right, whatever it holds on the store
  } table[] = {
      {"check", "check 1", 1},
      {"check", "check --repair 1", 8},
      {"find", "find 1/R01", 1},
      {"find", "find --sample 1", 1},
      {"free", "free 1", 1},
      {"stats", "stats 1", 1},
      {"export", "export 1 --format csv", 1},
      {"label", "label 1025", 1},
      {"tree", "tree 1", 1},
      {"sample", "sample show 1/R01/B01/A1", 1},
      {"sample", "sample show --id 1", 1},
      {"find", "find --text demo", 1},
      {"audit", "audit", 1},
      {"print", "print box 1/R01/B01 -o " + dir_ + "/sheet.pdf", 1},
      {"labels", "labels 1/R01/B01 -o " + dir_ + "/labels.pdf", 1},
      {"render", "render --node 1 --view 0 -o " + png, 4},
      {"select", "select --node 1 --click 640,100 --json", 4},
      {"sample", "sample put 1/R01/B01/A2 --id 2", 6},
      {"sample", "sample take 1/R01/B01/B1", 6},
      {"sample", "sample move 1/R01/B01/B2 1/R01/B02/A1", 6},
      {"sample", "sample move --box 1/R02/B02 1/R02/B03", 6},
      {"sample", "sample import " + file("import.csv", "path,id,name,code\n1/R02/B01/A1,10,n,c10\n"), 6},
      {"sample", "sample import --rack-scan " + file("scan.csv", "1/R02/B01\nA2,c11\n"), 6},
      {"create", "create " + file("tank.txt", "7\n") + " --attr 5 --level 0", 8},
      {"delete", "delete " + file("box.txt", "1031\n"), 8},  // emptied by the move --box above
      // A plan counts only places the user may put samples into: here 1/R01/B03 (1029), free.
      {"plan", "plan --boxes 1 --json", 1, 1029},
      {"move", "move 1/R01/B01 1/R01/B03", 6},
      {"move", "move --structure 1/R02 2/R02", 8},
      {"reserve", "reserve 1/R01/B01 --for study", 6},  // emptied by the move above
      {"reserve", "reserve --list", 1},
      {"release", "release 1/R01/B01", 6},
      {"evacuate", "evacuate 1 --to 2 --yes --report " + dir_ + "/evacuated.csv", 6},
      {"attr", "attr 5", 9},
      {"type", "type grid g9 --rows 3 --cols 3", 9},
      {"type", "type list", 0},
      {"grant", "grant 3 1 4", 9},
      {"rights", "rights 1", 9},
      {"rights", "rights 2", 0},
      {"user", "user list", 9},
      {"whoami", "whoami", 0},
      {"setting", "setting signoff off", 9},
      {"upgrade", "upgrade", 9},
      {"demo", "demo", 9},  // refused only: the demo tank takes long to lay out
  };
  // Made elsewhere: init makes a new home (with its caller as the
  // administrator), gui needs a display (its views ask for level 4), serve
  // runs until it is stopped and checks each request's user instead
  // (host/serve/serve_test.cpp).
  std::set<std::string> covered = {"init", "gui", "serve"};
  as(2);  // on PostgreSQL, user 2's role is made and added before the first digest
  for (const Row& row : table) {
    covered.insert(row.command);
    // No row at all is tried where the level below is 0 (no row decides
    // alike for every level: the rights' own test); above that, the level
    // just below the one needed.
    std::vector<int> held;
    if (row.level <= 1) held.push_back(-1);
    if (row.level > 0) held.push_back(levelBelow(row.level));
    if (row.command != "demo") held.push_back(row.level);
    for (int level : held) {
      SCOPED_TRACE(row.arguments + ", user 2 holding " + (level < 0 ? "nothing" : std::to_string(level)));
      holdOnly(level);
      if (row.samplesOn != 0)
        exec("insert into org_right(num_userid, num_node, num_level) values(2, " + std::to_string(row.samplesOn) +
             ", 6)");
      const std::string before = digest();
      const Outcome r = run(row.arguments + as(2));
      if (level >= row.level || row.level == 0) {
        EXPECT_EQ(r.status, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find("user 2 may not"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("that needs right level " + std::to_string(row.level)), std::string::npos) << r.err;
      EXPECT_EQ(digest(), before);
    }
  }
  std::istringstream names(run("--complete").out);
  for (std::string name; std::getline(names, name);) {
    if (name.empty()) continue;
    EXPECT_EQ(covered.count(name), 1u) << "give command " << name << " rows in this table";
  }
}

// A store that asks for sign-off: the changes that take something away
// need the password again and a reason, and without them change nothing.
// On SQLite the password goes to PAM for the login (host/store's test
// gives PAM service files of its own); on PostgreSQL the database checks
// it, for a role that must give one.
TEST_P(RightsCommandTest, ASignedOffChangeNeedsThePasswordAgainAndAReason) {
  ASSERT_EQ(run("setting signoff on" + at()).status, 0);
  const std::string before = digest();
  for (const std::string& change :
       {std::string("sample take 1/R01/B01/A1"), std::string("sample move --box 1/R02/B02 1/R02/B03"),
        "delete " + file("box.txt", "1032\n"), std::string("check --repair")}) {
    const Outcome r = run(change + " --reason broken" + at() + " </dev/null");
    EXPECT_EQ(r.status, 1) << change;
    EXPECT_NE(r.err.find("not signed off, nothing done: no password given"), std::string::npos) << r.err;
  }
  EXPECT_EQ(digest(), before);
  // A put takes nothing away: no sign-off.
  EXPECT_EQ(run("sample put 1/R01/B01/A2 --id 2" + at() + " </dev/null").status, 0);
  if (GetParam() == Engine::kSqlite) return;

  // A role that logs in with its password (the test server asks it of
  // members of qev_password).
  if (value("select count(*) from pg_roles where rolname = 'qev_password'") != "1")
    GTEST_SKIP() << "the server has no role qev_password whose members must give a password";
  const std::string name = role(2) + "_pw";
  exec("create role " + name + " login password 'signed; off' in role qev_password");
  ASSERT_EQ(run("user add " + name + " --number 3" + at()).status, 0);
  exec("insert into org_right(num_userid, num_node, num_level) values(3, 0, 9)");
  const std::string passwordFile = file("password", "signed; off\n");
  ::chmod(passwordFile.c_str(), 0600);
  const std::string as3 = " --home " + home_ + " --connect " +
                          qevstore::testing::shellQuoted(connectionWith(connect_, "Username", name)) +
                          " --password-file " + passwordFile;
  const std::string take = "sample take 1/R01/B01/A1";
  Outcome r = run(take + " --reason broken" + as3 + " <" + file("wrong", "not it\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the database did not accept the password of " + name), std::string::npos) << r.err;
  r = run(take + as3 + " <" + passwordFile);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("this store asks a reason for it"), std::string::npos) << r.err;
  EXPECT_EQ(value("select num_deleted from sample_info where num_id = 1"), "0");
  r = run(take + " --reason broken" + as3 + " <" + passwordFile);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value("select num_deleted from sample_info where num_id = 1"), "1");
  exec("drop owned by " + name);
  exec("drop role " + name);
}

// Who a user is. A login or role the store does not know holds nothing;
// acting for someone is the administrator's, and only on SQLite.
TEST_P(RightsCommandTest, TheUserIsTheLoginAndOnlyAnAdministratorActsForSomeone) {
  Outcome r = run("whoami" + at());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(user 1)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rights: level 9 on the whole store"), std::string::npos) << r.out;
  exec("insert into org_right(num_userid, num_node, num_level) values(2, 0, 9)");
  if (GetParam() == Engine::kSqlite) {
    r = run("whoami" + as(2));
    EXPECT_NE(r.out.find("(user 1, admin for user 2)"), std::string::npos) << r.out;
    // The history records the user acted for, as user 2's own rows would.
    ASSERT_EQ(run("sample put 1/R01/B01/A2 --id 2" + as(2)).status, 0);
    EXPECT_EQ(value("select num_userid || ' admin ' || num_adminid from sample_history where num_sample = 2"),
              "2 admin 1");
    // Without the administrator's right, --user is refused.
    exec("update org_right set num_level = 8 where num_userid = 1 and num_node = 0");
    r = run("tree 1" + as(2));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--user 2 is for the store's administrator only"), std::string::npos) << r.err;
    return;
  }
  r = run("whoami" + as(2));
  EXPECT_NE(r.out.find("role " + role(2) + " (user 2)"), std::string::npos) << r.out;
  // The role is the user: --user is refused, even for the administrator.
  r = run("tree 1 --user 2" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--user is refused on this store"), std::string::npos) << r.err;
  // A role the store does not know gets nothing, whatever rows its number would have.
  r = run("user remove 2" + at());
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("tree 1" + as(2));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(not a user of this store) may not see node 1"), std::string::npos) << r.err;
}

// PostgreSQL holds a lab role to its rights whatever client it uses: the
// role's own statements, through psqlODBC, as a person with the database's
// password could write them. User 2 holds level 8 on rack 1/R01 and nothing
// else; sample 1 lies in 1/R01/B01/A1, sample 5 in 1/R02/B02/A1, and user 1
// holds 1/R02/B02/B2 (1052).
TEST_P(RightsCommandTest, ALabRolesOwnStatementsAreHeldToItsRights) {
  if (GetParam() == Engine::kSqlite)
    GTEST_SKIP() << "a SQLite store is a file: whoever can write it can change it, and no right holds there";
  exec("insert into org_right(num_userid, num_node, num_level) values(2, 1025, 8)");
  // Holds of user 3: one in force, one that has run out.
  exec("insert into position_hold(num_node, num_userid, chr_for) values(1052, 3, 'theirs')");
  exec("insert into position_hold(num_node, num_userid, chr_for, dat_until) values(1036, 3, 'old', '2000-01-01')");
  qev::db::Connection lab;
  std::string error;
  ASSERT_TRUE(lab.connect(roleConnection(2), &error)) << error;
  const struct {
    const char* sql;
    bool allowed;
  } cases[] = {
      // Samples: changed only where the role holds the samples right, never deleted.
      {"update sample_info set num_state = 2 where num_id = 1", true},
      {"update sample_info set num_state = 2 where num_id = 5", false},
      {"update sample_info set num_node = 1050 where num_id = 1", false},
      {"delete from sample_info where num_id = 1", false},
      {"insert into sample_detail(num_sample, chr_comment) values(1, 'thawed once')", true},
      {"insert into sample_detail(num_sample, chr_comment) values(5, 'not mine')", false},
      {"insert into sample_field(num_sample, chr_key, chr_value) values(5, 'k', 'v')", false},
      {"delete from sample_detail where num_sample = 1", false},
      {"insert into audit_log(num_seq, chr_when, chr_action) values(100000, 'now', 'forged')", false},
      {"update audit_log set chr_reason = 'rewritten'", false},
      {"delete from audit_log", false},
      {"select qev_audit_append_all(array[]::qev_audit_change[])", false},
      // History: added to in the role's own name only, never changed.
      {"insert into sample_history(chr_command, num_sample, num_userid, chr_action) values('c', 1, 2, 'note')", true},
      {"insert into sample_history(chr_command, num_sample, num_userid, chr_action) values('c', 1, 1, 'note')", false},
      {"update sample_history set num_userid = 2", false},
      {"delete from sample_history", false},
      // Holds: made, changed and ended where the role holds the samples right, in its own name only.
      {"insert into position_hold(num_node, num_userid, chr_for) values(1034, 2, 'mine')", true},
      {"update position_hold set chr_for = 'still mine' where num_node = 1034", true},
      {"insert into position_hold(num_node, num_userid, chr_for) values(1050, 2, 'not mine')", false},
      {"insert into position_hold(num_node, num_userid, chr_for) values(1035, 1, 'in another name')", false},
      {"update position_hold set num_node = 1051 where num_node = 1034", false},
      {"delete from position_hold where num_node = 1052", false},
      {"delete from position_hold where num_node = 1034", true},
      {"update position_hold set num_userid = 2", false},
      // Another's hold that has run out is cleared, as a new hold does.
      {"delete from position_hold where num_node = 1036", true},
      // Rights and users are not the role's to change.
      {"insert into org_right(num_userid, num_node, num_level) values(2, 0, 9)", false},
      {"insert into org_right(num_userid, num_node, num_level) values(3, 1027, 4)", false},
      {"update org_right set num_level = 9 where num_userid = 2", false},
      {"delete from org_right where num_userid = 1", false},
      {"insert into store_user(num_userid, chr_login) values(9, 'someone')", false},
      {"delete from store_user where num_userid = 1", false},
      {"update store_version set num_version = 1", false},
      {"insert into store_setting(chr_key, chr_value) values('SignOff', '0')", false},
      // Positions: written where the role holds the structure right on the parent,
      // as the plug-in's own statements write them.
      {"update container_node set num_modifyuserid = num_modifyuserid where num_node = 1027 or num_fnode = 1027",
       true},
      {"update container_node set chr_name = 'mine' where num_node = 1027", true},
      {"insert into container_node(num_node, num_fnode, num_posinfnode) values(9001, 1025, 9)", true},
      {"delete from container_node where num_node = 9001", true},
      {"update container_nodemax set num_max = num_max", true},
      {"update container_node set chr_name = 'x' where num_node = 1026", false},
      {"insert into container_node(num_node, num_fnode, num_posinfnode) values(9002, 1031, 9)", false},
      {"delete from container_node where num_node = 1049", false},
      {"update container_node set num_fnode = 1025, num_posinfnode = 9 where num_node = 1031", false},  // out from under R02
      {"insert into container_node(num_node, num_fnode, num_posinfnode) values(9003, 0, 0)", false},
      {"delete from container_nodemax", false},
  };
  for (const auto& c : cases) {
    std::string failure;
    const bool done = lab.exec(c.sql, &failure);
    EXPECT_EQ(done, c.allowed) << c.sql << "\n" << failure;
    if (!done && !c.allowed) {
      EXPECT_EQ(lab.lastSqlState(), "42501") << c.sql << "\n" << failure;
    }
  }
  EXPECT_EQ(value("select num_state || ',' || num_node from sample_info where num_id = 5"), "1,1049");
  EXPECT_EQ(value("select count(*) from org_right where num_userid = 2"), "1");
  EXPECT_EQ(value("select count(*) from container_node where num_node in (9001, 9002, 9003)"), "0");
  EXPECT_EQ(value("select string_agg(num_node || ':' || num_userid, ',') from position_hold"), "1052:3");
}

INSTANTIATE_TEST_SUITE_P(Engines, RightsCommandTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
