// End to end, on SQLite and on PostgreSQL: moving what a container holds as
// one (move), a rack itself into another tank (move --structure), and holds
// on free positions (reserve, release). Three tanks of two racks (R01, R02)
// of three boxes (B01 to B03): tanks 1 and 2 laid out to their 2 x 2 tubes
// (A1 A2 / B1 B2); in tank 3, R01 an empty rack position and R02 a rack
// whose only box laid out is B01, of 3 x 3 tubes (A1 A2 A3 / B1 ... / C3).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/store/schema.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Engine;
using qevstore::testing::Outcome;
using qevstore::testing::readFile;

class MoveCommandTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    for (const char* type : {"type tank t2 --racks 2", "type rack r3 --slots 3", "type grid g4 --rows 2 --cols 2",
                             "type grid g9 --rows 3 --cols 3"})
      ASSERT_EQ(ok(type).status, 0);
    ASSERT_EQ(ok("create " + file("tanks.txt", "1\n2\n3\n") + " --attr 5 --level 0").status, 0);
    ASSERT_EQ(ok("create " + list({"1/R01", "1/R02", "2/R01", "2/R02", "3/R02"}) + " --attr 6 --level 1").status, 0);
    std::vector<std::string> boxes;
    for (const char* tank : {"1", "2"})
      for (const char* rack : {"R01", "R02"})
        for (const char* box : {"B01", "B02", "B03"}) boxes.push_back(std::string(tank) + "/" + rack + "/" + box);
    ASSERT_EQ(ok("create " + list(boxes) + " --attr 7 --level 2").status, 0);
    ASSERT_EQ(ok("create " + list({"3/R02/B01"}) + " --attr 8 --level 2").status, 0);
  }

  Outcome ok(const std::string& arguments) {
    const Outcome r = run(arguments + at());
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    return r;
  }

  // Runs a command line on the test's store; one that ends in --user N runs
  // as user N, on each engine in its own way (EngineCommandTest::as).
  Outcome runAs(const std::string& arguments) {
    const size_t flag = arguments.rfind(" --user ");
    if (flag == std::string::npos) return run(arguments + at());
    return run(arguments.substr(0, flag) + as(std::stoi(arguments.substr(flag + 8))));
  }
  Outcome okAs(const std::string& arguments) {
    const Outcome r = runAs(arguments);
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    return r;
  }

  // The node a path names.
  std::string node(const std::string& path) {
    const std::string out = run("find " + path + " --json" + at()).out;
    const size_t at = out.find("\"node\": ");
    return at == std::string::npos ? "" : std::to_string(std::atoi(out.c_str() + at + 8));
  }

  // A layout list file of the containers the paths name.
  std::string list(const std::vector<std::string>& paths) {
    std::string content;
    for (const std::string& p : paths) content += node(p) + "\n";
    return file("list.txt", content);
  }

  // Where every sample is, by path, and the history's length: compared
  // before and after a command that must change nothing.
  std::string samples() {
    std::string dump;
    for (const auto& row : query("select num_id, num_node, num_deleted from sample_info order by num_id"))
      dump += row[0].value_or("") + "@" + row[1].value_or("") + (row[2].value_or("0") == "0" ? "" : " out") + "\n";
    return dump + "history rows: " + value("select count(*) from sample_history") + "\n";
  }

  std::string pathOf(int sample) {
    const Outcome r = run("find --sample " + std::to_string(sample) + at());
    const size_t is = r.out.find(" is at "), open = r.out.find(" (node");
    return is == std::string::npos ? "" : r.out.substr(is + 7, open - is - 7);
  }
};

TEST_P(MoveCommandTest, ARackMovesToTheSamePlacesOnceWithItsHistory) {
  ok("sample put 1/R01/B01/A1 --id 1");
  ok("sample put 1/R01/B01/B2 --id 2");
  ok("sample put 1/R01/B03/A2 --id 3");
  ok("sample put 1/R02/B01/A1 --id 4");  // in the other rack: it stays

  const Outcome dry = ok("move 1/R01 2/R01 --dry-run");
  EXPECT_NE(dry.out.find("1/R01/B01/B2 -> 2/R01/B01/B2  sample 2"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("would move 3 samples"), std::string::npos) << dry.out;
  EXPECT_EQ(value("select count(*) from sample_history"), "4");

  const Outcome r = ok("move 1/R01 2/R01");
  EXPECT_NE(r.out.find("moved 3 samples from 1/R01 (node " + node("1/R01") + ") to 2/R01"), std::string::npos)
      << r.out;
  EXPECT_EQ(pathOf(1), "2/R01/B01/A1");
  EXPECT_EQ(pathOf(2), "2/R01/B01/B2");
  EXPECT_EQ(pathOf(3), "2/R01/B03/A2");
  EXPECT_EQ(pathOf(4), "1/R02/B01/A1");

  // One row per sample and one for the move, all under one command id.
  const qev::db::Rows rows = query("select num_sample, chr_action, chr_from, chr_to, chr_command from sample_history"
                                   " where chr_action <> 'put' order by num_sample");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0].value_or(""), "0");
  EXPECT_EQ(rows[0][1].value_or(""), "move rack");
  EXPECT_EQ(rows[0][2].value_or("") + " " + rows[0][3].value_or(""), "1/R01 2/R01");
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][1].value_or(""), "move");
    EXPECT_EQ(rows[i][4], rows[0][4]);
  }
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");

  // Run again under its id (as after an outcome that was not known): found, and nothing doubles.
  const std::string before = samples();
  const Outcome again = ok("move 1/R01 2/R01 --command " + rows[0][4].value_or(""));
  EXPECT_NE(again.out.find("committed by an earlier run"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("4 history rows"), std::string::npos) << again.out;
  EXPECT_EQ(samples(), before);

  // A whole tank: tank 1's samples go back into tank 1 from tank 2.
  ok("move 2 1");
  EXPECT_EQ(pathOf(1), "1/R01/B01/A1");
  EXPECT_EQ(pathOf(4), "1/R02/B01/A1");
  EXPECT_EQ(value("select chr_action from sample_history where num_sample = 0 order by num_seq desc"), "move tank");
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");
}

TEST_P(MoveCommandTest, RefusalsMoveNothing) {
  ok("sample put 1/R01/B01/A1 --id 1");
  ok("sample put 1/R01/B02/B2 --id 2");
  ok("sample put 1/R01/B03/A1 --id 3");
  ok("sample put 2/R01/B02/B2 --id 7");  // in the way of sample 2
  ok("sample put 2/R01/B03/A1 --id 8");  // in the way of sample 3
  const char* const tubes[] = {"A1", "B1", "A2", "B2"};
  for (int i = 0; i < 4; ++i) ok("sample put 2/R02/B02/" + std::string(tubes[i]) + " --id " + std::to_string(20 + i));
  ok("sample put 3/R02/B01/C3 --id 30");  // the ninth position of the 3 x 3 box
  // User 2 may change samples everywhere but in tank 2, where it may only
  // look; user 3 everywhere.
  ok("grant 2 0 6");
  ok("grant 2 2 4");
  ok("grant 3 0 6");
  ok("reserve 1/R02/B01/A1 --for shipment --until 2999-01-01");
  const std::string before = samples();
  const struct {
    std::string arguments;
    std::vector<std::string> messages;
  } cases[] = {
      {"move 1/R01 2/R01",
       {"nothing moved: 2 positions in the way", "2/R01/B02/B2 (node " + node("2/R01/B02/B2") + ") holds sample 7",
        "2/R01/B03/A1 (node " + node("2/R01/B03/A1") + ") holds sample 8"}},
      {"move 1/R01 1/R01", {"the two containers are the same"}},
      {"move 1 1/R02", {"is a tank and 1/R02 (node " + node("1/R02") + ") a rack"}},
      {"move 1/R01/B01 1/R01/B01/A2", {"is a tube position"}},
      {"move 2/R01/B01 3/R01", {"is a box and 3/R01"}},
      {"move 1/R02 3/R01", {"3/R01 (node " + node("3/R01") + ") is not laid out"}},
      {"move 1/R01/B01 3/R02/B01", {"has another layout below it", "--map takes the positions"}},
      {"move 1/R02 3/R02", {"1/R02/B01 is a g4, 3/R02/B01 a g9"}},
      {"move 3/R02/B01 1/R01/B02 --map", {"sample 30 at 3/R02/B01/C3", "has no such position (it has 4)"}},
      {"move 1/R01 2/R01 --map", {"--map takes two boxes"}},
      {"move 1/R01/B01 2/R02/B01 --user 2", {"user 2 may not move samples into 2/R02/B01"}},
      {"move 2/R01/B02 1/R02/B01 --user 2", {"user 2 may not move the samples out of 2/R01/B02"}},
      {"move 1/R01/B01 1/R02/B01 --user 3", {"1/R02/B01/A1 is held by user 1 for shipment until 2999-01-01"}},
      {"move 2/R02/B02 1/R01/B01 --dry-run", {"nothing moved: 1 position in the way", "holds sample 1"}},
  };
  for (const auto& c : cases) {
    const Outcome r = runAs(c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(samples(), before) << c.arguments;
  }
  ok("move 2/R02/B02 1/R02/B03");  // four samples into an empty box
  ok("move 1/R02/B03 2/R02/B02");  // and back
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");
}

TEST_P(MoveCommandTest, MapTakesTheBoxesPositionsInOrder) {
  ok("sample put 1/R01/B01/A2 --id 1");  // the second position of the 2 x 2 box (A1 A2 / B1 B2)
  ok("sample put 1/R01/B01/B2 --id 2");  // the fourth
  ok("move 1/R01/B01 3/R02/B01 --map");
  // In the 3 x 3 box (A1 A2 A3 / B1 ...) the fourth position is B1.
  EXPECT_EQ(pathOf(1), "3/R02/B01/A2");
  EXPECT_EQ(pathOf(2), "3/R02/B01/B1");
  ok("move 3/R02/B01 1/R02/B02 --map");
  EXPECT_EQ(pathOf(2), "1/R02/B02/B2");
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");
}

TEST_P(MoveCommandTest, ARackLiftedIntoAnotherTankKeepsItsBoxesAndSamples) {
  ok("sample put 1/R02/B03/B1 --id 5");
  const std::string rack = node("1/R02"), slot = node("3/R01");
  const Outcome r = ok("move --structure 1/R02 3/R01");
  EXPECT_NE(r.out.find("moved rack 1/R02 (node " + rack + ") to 3/R01"), std::string::npos) << r.out;
  EXPECT_EQ(node("3/R01"), rack);
  EXPECT_EQ(node("1/R02"), slot);
  EXPECT_EQ(pathOf(5), "3/R01/B03/B1");
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");
  // Its own 2 rack positions, 3 boxes and 9 tubes, and the rack's 3 boxes and 12 tubes.
  EXPECT_EQ(value("select count(*) from container_node where num_fnode0 = 3"), "29");

  const struct {
    std::string arguments, message;
  } refusals[] = {
      {"move --structure 1/R01 3/R01", "3/R01 (node " + rack + ") is not empty"},
      {"move --structure 1/R01 1/R02", "are in one tank"},
      {"move --structure 1/R02 3/R02", "1/R02 (node " + slot + ") is not laid out"},
      {"move --structure 1/R01/B01 3/R02", "is no rack position"},
  };
  const std::string before = samples() + value("select count(*) from container_node where num_fnode0 = 1");
  for (const auto& c : refusals) {
    const Outcome f = run(c.arguments + at());
    EXPECT_EQ(f.status, 1) << c.arguments;
    EXPECT_NE(f.err.find(c.message), std::string::npos) << c.arguments << "\n" << f.err;
    EXPECT_EQ(samples() + value("select count(*) from container_node where num_fnode0 = 1"), before);
  }
}

TEST_P(MoveCommandTest, HoldsKeepOthersOutUntilTheyEnd) {
  ok("grant 2 0 6");  // user 2 may put samples anywhere but where user 1 holds
  ok("reserve 1/R01/B01 --for 'shipment 7' --until '2999-01-01 12:00'");
  ok("reserve 1/R01/B02/A1 --for past --until 2001-01-01");  // ended already
  EXPECT_EQ(value("select count(*) from position_hold"), "5");
  Outcome r = ok("reserve --list");
  EXPECT_NE(r.out.find("1/R01/B01/A1  node " + node("1/R01/B01/A1") +
                       "  held by user 1 for shipment 7 until 2999-01-01 12:00:00"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("past"), std::string::npos) << r.out;

  // Another user's put and move are refused, naming the holder; the holder's go in.
  r = runAs("sample put 1/R01/B01/A1 --id 1 --user 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1/R01/B01/A1 (node " + node("1/R01/B01/A1") +
                       ") is held by user 1 for shipment 7 until 2999-01-01 12:00:00"),
            std::string::npos)
      << r.err;
  okAs("sample put 1/R02/B01/B1 --id 9 --user 2");
  r = runAs("sample move 1/R02/B01/B1 1/R01/B01/B1 --user 2");
  EXPECT_NE(r.err.find("is held by user 1"), std::string::npos) << r.err;
  r = runAs("sample import " + file("held.csv", "path,id\n1/R02/B02/A1,40\n1/R01/B01/A2,41\n") + " --user 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 3: 1/R01/B01/A2 (node " + node("1/R01/B01/A2") + ") is held by user 1"), std::string::npos)
      << r.err;
  r = runAs("reserve 1/R01/B01/B2 --for mine --user 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing held: 1/R01/B01/B2 is held by user 1"), std::string::npos) << r.err;
  r = runAs("release 1/R01/B01 --user 2");
  EXPECT_NE(r.err.find("nothing released"), std::string::npos) << r.err;
  ok("sample put 1/R01/B01/A1 --id 1");
  okAs("sample put 1/R01/B02/A1 --id 2 --user 2");  // its hold had ended
  EXPECT_EQ(value("select count(*) from position_hold where num_node = " + node("1/R01/B01/A1")), "0");
  r = run("reserve 1/R01/B01/A1 --for again" + at());
  EXPECT_NE(r.err.find("holds sample 1"), std::string::npos) << r.err;

  EXPECT_EQ(ok("release 1/R01/B01,1/R01/B01/B1").out, "released 3 positions\n");  // a list, each position once
  okAs("sample put 1/R01/B01/B2 --id 3 --user 2");
  EXPECT_EQ(run("reserve 1/R01/B01/A1 --for x --until tomorrow" + at()).status, 2);
}

TEST_P(MoveCommandTest, TwoWritersNeverHoldOnePosition) {
  // The store's key refuses a second hold of a position, whoever writes it.
  exec("insert into position_hold(num_node, num_userid, chr_for) values(" + node("1/R01/B01/A1") + ", 1, 'a')");
  qev::db::Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
  EXPECT_FALSE(store.exec("insert into position_hold(num_node, num_userid, chr_for) values(" +
                              node("1/R01/B01/A1") + ", 2, 'b')",
                          &error));
  exec("delete from position_hold");
  EXPECT_EQ(value("select max(num_version) from store_version"), std::to_string(qevstore::kStoreVersion));

  // Four users at once hold the same box, each with the right to: one
  // gets it, whole.
  std::vector<std::vector<std::string>> commands;
  for (int w = 0; w < 4; ++w) {
    const std::string user = std::to_string(10 + w);
    ok("grant " + user + " " + node("1/R02") + " 6");
    std::vector<std::string> words = {"reserve", "1/R02/B02", "--for", "writer " + std::to_string(w), "--home", home_};
    if (connect_.empty())
      words.insert(words.end(), {"--user", user});
    else
      words.insert(words.end(), {"--connect", roleConnection(10 + w)});
    commands.push_back(words);
  }
  std::vector<qevstore::testing::Process> writers;
  qevstore::testing::StartGate gate;
  for (int w = 0; w < 4; ++w) {
    const std::vector<std::string>& words = commands[w];
    writers.push_back(qevstore::testing::startQevstore(words, dir_ + "/out" + std::to_string(w),
                                                      dir_ + "/err" + std::to_string(w), &gate));
  }
  gate.open();
  int held = 0;
  for (auto& p : writers) {
    qevstore::testing::reap(p, true);
    held += p.status == 0;
  }
  EXPECT_EQ(held, 1);
  EXPECT_EQ(value("select count(distinct num_userid) || '/' || count(*) from position_hold"), "1/4");
}

// A store of version 7, made before holds, with a user of it: the upgrade
// makes the holds' table, and the user may hold positions as a user added
// after it may (on PostgreSQL the user's role is given the table).
TEST_P(MoveCommandTest, AStoreOfVersion7GetsItsHoldsForTheUsersItHasAlready) {
  ok("grant 2 0 6");
  as(2);  // on PostgreSQL, user 2's role is made and added before the upgrade
  for (const char* sql : {"drop table position_hold", "delete from store_version",
                          "insert into store_version(num_version) values(7)"})
    exec(sql);
  const Outcome r = ok("upgrade");
  EXPECT_NE(r.out.find("from version 7 to " + std::to_string(qevstore::kStoreVersion)), std::string::npos) << r.out;
  EXPECT_EQ(okAs("reserve 1/R01/B01/A1 --for study --user 2").out, "held 1 position for study until released\n");
  okAs("sample put 1/R01/B01/A1 --id 1 --user 2");  // the holder's put ends the hold
  EXPECT_EQ(value("select count(*) from position_hold"), "0");
}

// The node numbers of a plan's --json places, in order.
std::vector<std::string> placeNodes(const std::string& json) {
  std::vector<std::string> nodes;
  for (size_t at = json.find("\"node\": "); at != std::string::npos; at = json.find("\"node\": ", at + 1))
    nodes.push_back(std::to_string(std::atoi(json.c_str() + at + 8)));
  return nodes;
}

TEST_P(MoveCommandTest, PlanFindsTheFreeBoxesThatALookAtEachBoxFinds) {
  ok("sample put 1/R01/B01/A1 --id 1");
  ok("sample put 2/R02/B03/B2 --id 2");
  ok("sample put 2/R01/B02/A1 --id 3");
  ok("sample take 2/R01/B02/A1");  // taken out: its box is free again
  ok("reserve 1/R02/B02/A1 --for shipment");
  ok("reserve 2/R01/B01/A1 --for past --until 2001-01-01");  // ended: no hold
  // Each laid-out box asked alone: its present samples and holds in force.
  std::vector<std::string> expected;
  for (const auto& box : query("select b.num_node from container_node b join container_node r on r.num_node ="
                               " b.num_fnode join container_node t on t.num_node = r.num_fnode"
                               " where t.num_fnode = 0 and b.chr_otherattr = 'g4'"
                               " order by t.num_node, r.num_posinfnode, b.num_posinfnode")) {
    const std::string n = box[0].value_or("");
    const std::string busy = value("select count(*) from container_node c where c.num_fnode = " + n +
                                   " and (exists (select 1 from sample_info s where s.num_node = c.num_node and"
                                   " s.num_deleted = 0) or exists (select 1 from position_hold h where h.num_node ="
                                   " c.num_node and (h.dat_until is null or h.dat_until > '2027-01-01')))");
    if (busy == "0") expected.push_back(n);
  }
  ASSERT_EQ(expected.size(), 9u);  // of 12: four free in tank 1, five in tank 2
  Outcome r = ok("plan --boxes 9 --type g4 --json");
  EXPECT_NE(r.out.find("\"fits\": true, \"tanks\": 2, \"free\": 9"), std::string::npos) << r.out;
  EXPECT_EQ(placeNodes(r.out), expected);
  r = run("plan --boxes 10 --type g4" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("10 boxes of type g4 do not fit: there are 9 free boxes"), std::string::npos) << r.err;
  // Five fit in tank 2 alone, however far it is; four in the nearest tank.
  r = ok("plan --boxes 5 --type g4 --near 1");
  EXPECT_NE(r.out.find("5 boxes of type g4 fit in 1 tank:\n  2/R01/B01  node " + node("2/R01/B01")),
            std::string::npos)
      << r.out;
  r = ok("plan --boxes 4 --type g4 --near 1 --json");
  EXPECT_EQ(placeNodes(r.out).front(), node("1/R01/B02"));
  r = ok("plan --boxes 4 --type g4 --near 3 --json");
  EXPECT_EQ(placeNodes(r.out).front(), node("2/R01/B01"));
  // Any type: the 3 x 3 box of tank 3 counts too.
  EXPECT_NE(ok("plan --boxes 10").out.find("10 boxes fit in 3 tanks"), std::string::npos);

  // A rack: the empty rack position and the free rack of tank 3 first near 3, then tank 2's free rack.
  r = ok("plan --rack r3 --near 3");
  EXPECT_EQ(r.out.substr(0, r.out.find("(tank 2")),
            "a rack of type r3 fits in 3 places, nearest first:\n"
            "  3/R01  node " + node("3/R01") + "  empty rack position  (tank 3, distance 0)\n"
            "  3/R02  node " + node("3/R02") + "  free rack of type r3  (tank 3, distance 0)\n"
            "  2/R01  node " + node("2/R01") + "  free rack of type r3  ");

  // Another user's plan counts only the places that user may fill: user 2
  // may only look into tank 2, and not put into one tube of 1/R01/B03; an
  // empty rack position takes the right to lay out.
  ok("grant 2 0 6");
  ok("grant 2 2 4");
  ok("grant 2 " + node("1/R01/B03/A1") + " 4");
  const std::vector<std::string> mine = {node("1/R01/B02"), node("1/R02/B01"), node("1/R02/B03")};
  r = okAs("plan --boxes 3 --type g4 --json --user 2");
  EXPECT_NE(r.out.find("\"fits\": true, \"tanks\": 1, \"free\": 3"), std::string::npos) << r.out;
  EXPECT_EQ(placeNodes(r.out), mine);
  r = runAs("plan --boxes 4 --type g4 --user 2");
  EXPECT_NE(r.err.find("there are 3 free boxes"), std::string::npos) << r.err;
  EXPECT_EQ(okAs("plan --rack r3 --near 3 --user 2").out,
            "a rack of type r3 fits in 1 place, nearest first:\n"
            "  3/R02  node " + node("3/R02") + "  free rack of type r3  (tank 3, distance 0)\n");
  // Evacuating plans only into those places as well: tank 2 takes none of user 2's boxes.
  const std::string before = samples();
  r = runAs("evacuate 1 --to 2 --yes --user 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 box with samples find no free box of their type"), std::string::npos) << r.err;
  EXPECT_EQ(samples(), before);
}

TEST_P(MoveCommandTest, EvacuateMovesRacksWholeElseBoxByBoxAndReportsEveryPath) {
  ok("sample put 1/R01/B01/A1 --id 1");
  ok("sample put 1/R01/B02/B2 --id 2");
  ok("sample put 1/R02/B03/A1 --id 3");
  // Asked and not answered yes: nothing moves.
  const std::string before = samples();
  Outcome r = run("evacuate 1 --to 2 --report " + dir_ + "/no.csv" + at() + " </dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  rack 1/R01 -> 2/R01\n  rack 1/R02 -> 2/R02\n"), std::string::npos) << r.out;
  EXPECT_EQ(samples(), before);

  const std::string report = dir_ + "/out.csv";
  r = ok("evacuate 1 --to 2 --yes --report " + report + " --pdf " + dir_ + "/out.pdf");
  EXPECT_EQ(readFile(dir_ + "/out.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_NE(r.out.find("moved 3 samples out of tank 1"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(report),
            "sample,old_path,new_path,old_node,new_node\n"
            "1,1/R01/B01/A1,2/R01/B01/A1," + node("1/R01/B01/A1") + "," + node("2/R01/B01/A1") + "\n"
            "2,1/R01/B02/B2,2/R01/B02/B2," + node("1/R01/B02/B2") + "," + node("2/R01/B02/B2") + "\n"
            "3,1/R02/B03/A1,2/R02/B03/A1," + node("1/R02/B03/A1") + "," + node("2/R02/B03/A1") + "\n");
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");
  EXPECT_EQ(ok("evacuate 1 --yes").out, "tank 1 holds no samples: nothing to move\n");
  // Run again under its id: found in the history, done by the earlier run; the report is the same.
  const size_t id = r.out.find("(command ");
  ASSERT_NE(id, std::string::npos) << r.out;
  const std::string again = dir_ + "/again.csv";
  const std::string before2 = samples();
  EXPECT_NE(ok("evacuate 1 --yes --report " + again + " --command " + r.out.substr(id + 9, 32))
                .out.find("moved 3 samples out of tank 1, committed by an earlier run"),
            std::string::npos);
  EXPECT_EQ(readFile(again), readFile(report));
  EXPECT_EQ(samples(), before2);

  // Back into tank 1, where R01 is no longer free as a whole: rack 2/R01
  // takes 1/R02, and 2/R02's box with a sample a free box of 1/R01.
  ok("sample put 1/R01/B01/A2 --id 4");
  r = ok("evacuate 2 --yes --report " + report);
  EXPECT_NE(r.out.find("  rack 2/R01 -> 1/R02\n  box  2/R02/B03 -> 1/R01/B02\n"), std::string::npos) << r.out;
  EXPECT_EQ(pathOf(3), "1/R01/B02/A1");
  EXPECT_EQ(pathOf(1), "1/R02/B01/A1");
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");

  // Nowhere to go: refused, naming the box, with nothing moved.
  ok("sample put 3/R02/B01/A1 --id 5");
  r = run("evacuate 3 --yes" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 box with samples find no free box of their type\n  3/R02/B01"), std::string::npos) << r.err;
  EXPECT_EQ(pathOf(5), "3/R02/B01/A1");
}

TEST_P(MoveCommandTest, TwoEvacuationsIntoOneTankNeverShareAPosition) {
  // Tanks 1 and 2 each with a sample in every box of R01; tank 3's free
  // places are made like theirs: R01 laid out to g4 boxes as well.
  ok("create " + list({"3/R01"}) + " --attr 6 --level 1");
  ok("create " + list({"3/R01/B01", "3/R01/B02", "3/R01/B03"}) + " --attr 7 --level 2");
  int id = 0;
  for (const char* tank : {"1", "2"})
    for (const char* box : {"B01", "B02", "B03"}) ok("sample put " + std::string(tank) + "/R01/" + box + "/A1 --id " + std::to_string(++id));
  std::vector<qevstore::testing::Process> runs;
  qevstore::testing::StartGate gate;
  for (const char* tank : {"1", "2"}) {
    std::vector<std::string> words = {"evacuate", tank, "--to", "3", "--yes", "--report",
                                      dir_ + "/report" + tank + ".csv", "--home", home_};
    if (!connect_.empty()) words.insert(words.end(), {"--connect", connect_});
    runs.push_back(qevstore::testing::startQevstore(words, dir_ + "/out" + tank, dir_ + "/err" + tank, &gate));
  }
  gate.open();
  int done = 0;
  for (auto& p : runs) {
    qevstore::testing::reap(p, true);
    done += p.status == 0;
  }
  // Tank 3 has room for one rack whole: the first takes 3/R01, the other
  // is refused (or plans around it) and finds no rack of that layout left.
  EXPECT_EQ(done, 1) << readFile(dir_ + "/err1") << readFile(dir_ + "/err2");
  EXPECT_EQ(value("select count(*) from sample_info s join container_node c on c.num_node = s.num_node"
                  " where c.num_fnode0 = 3 and s.num_deleted = 0"),
            "3");
  EXPECT_EQ(value("select count(distinct num_node) from sample_info where num_deleted = 0"), "6");
  EXPECT_EQ(ok("check").out, "check: nothing found in the store\n");
}

TEST_P(MoveCommandTest, AMoveKilledAtAnyMomentLeavesAllOrNothing) {
  // Every tube of tank 1 filled; the tank moves to tank 2 and back, killed
  // at a random moment each time.
  std::string csv = "path,id\n";
  int id = 0;
  for (const char* rack : {"R01", "R02"})
    for (const char* box : {"B01", "B02", "B03"})
      for (const char* tube : {"A1", "A2", "B1", "B2"})
        csv += std::string("1/") + rack + "/" + box + "/" + tube + "," + std::to_string(++id) + "\n";
  ok("sample import " + file("tank.csv", csv));
  std::mt19937 random(GetParam() == Engine::kSqlite ? 7 : 11);
  const std::string inTank = "select count(*) from sample_info s join container_node c on c.num_node = s.num_node"
                             " where s.num_deleted = 0 and c.num_fnode0 = ";
  int moved = 0, kept = 0;
  for (int round = 0; round < 4; ++round) {
    const std::string from = value(inTank + "1") == "24" ? "1" : "2", to = from == "1" ? "2" : "1";
    std::vector<std::string> words = {"move", from, to, "--home", home_};
    if (!connect_.empty()) words.insert(words.end(), {"--connect", connect_});
    auto p = qevstore::testing::startQevstore(words, dir_ + "/kill.out", dir_ + "/kill.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    qevstore::testing::killNow(p);
    const std::string there = value(inTank + to);
    EXPECT_TRUE(there == "0" || there == "24") << "round " << round << ": " << there << " of 24 moved";
    (there == "24" ? moved : kept)++;
    const Outcome c = run("check" + at());
    EXPECT_EQ(c.status, 0) << "round " << round << "\n" << c.out;
  }
  EXPECT_EQ(moved + kept, 4);
}

INSTANTIATE_TEST_SUITE_P(Engines, MoveCommandTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
