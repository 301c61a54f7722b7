// qevstore on a pair whose failover is automatic: pg_auto_failover's monitor
// and two data nodes (scripts/pg_auto_pair.sh), the standby synchronous.
// Nobody promotes anything here: the test loses a node, cuts one off or
// brings one back, and the monitor does the rest, while qevstore must lose
// nothing it reported and report nothing that a failover then loses.
//
// Each test starts a pair of its own in a temporary folder, on loopback TCP
// ports chosen free at start, and stops it when it ends, whatever happened.
// They skip, saying so, only when the PostgreSQL server binaries or
// pg_auto_failover are missing (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "host/testing/pair_test.h"

namespace {

using qev::db::Connection;
using qev::db::Rows;
using qevstore::testing::Background;
using qevstore::testing::Clock;
using qevstore::testing::containersDone;
using qevstore::testing::Outcome;
using qevstore::testing::readFile;

using qevstore::testing::kDemoContainers;
using qevstore::testing::kDemoRows;

bool haveAutoFailover() {
  if (std::system("command -v pg_autoctl >/dev/null 2>&1") != 0) return false;
  const std::string bin = qevstore::testing::serverBinaries();
  return !bin.empty() && std::filesystem::exists(std::filesystem::path(bin).parent_path() / "lib/pgautofailover.so");
}

class AutoFailoverTest : public qevstore::testing::PairTest {
 protected:
  void SetUp() override {
    if (qevstore::testing::serverBinaries().empty() || !haveAutoFailover())
      GTEST_SKIP() << "no PostgreSQL server binaries or no pg_auto_failover (install the Debian packages "
                      "postgresql-15-auto-failover and pg-auto-failover-cli: scripts/setup.sh), so there is no pair "
                      "that fails over by itself";
    ASSERT_NO_FATAL_FAILURE(startPair("pg_auto_pair.sh", "qev_auto", ""));
  }

  // scripts/pg_auto_pair.sh ACTION DIR [the rest].
  Outcome pair(const std::string& action, const std::string& rest = "") {
    return runScript("pg_auto_pair.sh", action + " " + cluster_ + (rest.empty() ? "" : " " + rest));
  }

  // Waits until the monitor has node in state (see pg_auto_pair.sh wait).
  void waitFor(const std::string& node, const std::string& state, int seconds = 120) {
    const Outcome reached = pair("wait", node + " " + state + " " + std::to_string(seconds));
    ASSERT_EQ(reached.status, 0) << reached.err;
  }

  std::string primary() {
    const Outcome found = pair("primary");
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
  }

  // A connection string that reaches node ("a" or "b") alone, whatever its role.
  std::string nodeConnection(const std::string& node) const {
    const std::string port = readFile(cluster_ + "/" + node + "/port");
    return "Driver=PostgreSQL ANSI;pqopt={host=127.0.0.1 port=" + port.substr(0, port.find('\n')) +
           " connect_timeout=2};Database=qev;Username=qev;ConnSettings=set client_encoding to SQL_ASCII";
  }

  // Expects the query on node to answer expected within 30 s: a standby
  // applies what it has confirmed a moment later.
  void expectOn(const std::string& node, const std::string& sql, long long expected) {
    long long value = -1;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      Connection store;
      std::string error;
      if (store.connect(nodeConnection(node), &error)) value = store.queryInt(sql).value_or(-1);
      if (value == expected) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(value, expected) << "on node " << node << ": " << sql;
  }

  // A tube position with no sample in it.
  int emptyTube() {
    return static_cast<int>(
        number("select min(num_node) from container_node where num_nodetype = 2 and num_node not in "
               "(select num_node from sample_info where num_deleted = 0)"));
  }

  // qevstore sample put of sample id into tube, which must go through.
  void put(int tube, int id) {
    const Outcome r = run("sample put " + std::to_string(tube) + " --id " + std::to_string(id) + " --home " + home_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(number("select count(*) from sample_info where num_id = " + std::to_string(id) +
                     " and num_node = " + std::to_string(tube)),
              1);
  }
};

// The primary's machine lost in the middle of the demo's layout: the monitor
// promotes the standby with no command from anyone, and the demo carries on
// there as after a scripted promotion. The former primary, brought back,
// takes no write: it is rewound into the new primary's standby, which then
// confirms the commits again.
TEST_F(AutoFailoverTest, ALostPrimaryIsReplacedWithNoCommandAndTheWorkCarriesOn) {
  Background demo;
  ASSERT_NO_FATAL_FAILURE(slowLayouts(0.03));
  ASSERT_TRUE(demo.start("demo " + home_ + " --list-done", dir_ + "/demo.out", dir_ + "/demo.err"));
  ASSERT_TRUE(demo.waitForOutput("laid out container", 25 + 64, std::chrono::seconds(120)))
      << demo.out() << demo.err();
  const auto killed = Clock::now();
  const Outcome lost = pair("kill", "a");
  ASSERT_EQ(lost.status, 0) << lost.err;
  const bool back = demo.waitForOutput("store connection back", 1, std::chrono::seconds(120), true);
  const auto resumed = Clock::now();
  const int status = demo.finish(std::chrono::seconds(240));
  const std::string out = demo.out(), err = demo.err();
  ASSERT_EQ(status, 0) << out << err;
  EXPECT_TRUE(back) << err;
  std::printf("[ figures  ] kill to work resumed on the node the monitor promoted %.2f s\n",
              std::chrono::duration<double>(resumed - killed).count());
  EXPECT_EQ(primary(), "b");

  const std::vector<int> done = containersDone(out);
  EXPECT_EQ(done.size(), static_cast<size_t>(kDemoContainers));
  EXPECT_EQ(std::set<int>(done.begin(), done.end()).size(), done.size()) << "a container was laid out twice";
  expectLaidOut(done);
  EXPECT_EQ(number("select count(*) from container_node"), kDemoRows);
  expectWholeTree();
  const Outcome check = run("check --home " + home_);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(number("select count(*) from sample_info"), 56);

  // Back, the former primary follows the new one; commands go on meanwhile.
  const Outcome rejoined = pair("rejoin", "a");
  ASSERT_EQ(rejoined.status, 0) << rejoined.err;
  ASSERT_NO_FATAL_FAILURE(put(emptyTube(), 9001));
  ASSERT_NO_FATAL_FAILURE(waitFor("a", "secondary"));
  ASSERT_NO_FATAL_FAILURE(waitFor("b", "primary"));
  // This commit returns once a has it: a holds the whole store, as b does.
  ASSERT_NO_FATAL_FAILURE(put(emptyTube(), 9002));
  expectOn("a", "select count(*) from container_node", kDemoRows);
  expectOn("a", "select count(*) from sample_info", 58);
  EXPECT_EQ(number("select count(*) from sample_history where num_sample in (9001, 9002)"), 2);
}

// A command started between the primary's loss and the promotion finds no
// server that takes writes: it connects again until the monitor has
// promoted the standby, and goes through there.
TEST_F(AutoFailoverTest, ACommandStartedWhileThePairSwitchesWaitsForTheNewPrimary) {
  const std::vector<int> tubes = layOutTubes(1);
  ASSERT_EQ(tubes.size(), 1300u);
  const Outcome lost = pair("kill", "a");
  ASSERT_EQ(lost.status, 0) << lost.err;
  Background put;
  ASSERT_TRUE(put.start("sample put " + std::to_string(tubes[9]) + " --id 99 --home " + home_, dir_ + "/put.out",
                        dir_ + "/put.err"));
  const int status = put.finish(std::chrono::seconds(120));
  ASSERT_EQ(status, 0) << put.out() << put.err();
  EXPECT_NE(put.err().find("store not reachable; connecting again"), std::string::npos) << put.err();
  EXPECT_EQ(primary(), "b");
  EXPECT_EQ(number("select count(*) from sample_info where num_id = 99 and num_node = " + std::to_string(tubes[9])),
            1);
  EXPECT_EQ(number("select count(*) from sample_history where num_sample = 99"), 1);
}

// The standby lost while a commit waits for it: the host says that it
// waits, the monitor has the primary stop waiting for a standby, and the
// commit goes through, with the host's note that the primary now works
// alone. The commit is held on purpose until the note is out: the standby
// confirms only what it has applied, and its replay is paused.
TEST_F(AutoFailoverTest, ALostStandbyLetsThePrimaryGoOnWithTheHostsNote) {
  const std::vector<int> tubes = layOutTubes(1);
  ASSERT_EQ(tubes.size(), 1300u);
  {
    Connection primary, standby;
    std::string error;
    Rows rows;
    ASSERT_TRUE(primary.connect(nodeConnection("a"), &error)) << error;
    ASSERT_TRUE(primary.exec("alter system set synchronous_commit = remote_apply", &error)) << error;
    ASSERT_TRUE(primary.query("select pg_reload_conf()", &rows, &error)) << error;
    ASSERT_TRUE(standby.connect(nodeConnection("b"), &error)) << error;
    ASSERT_TRUE(standby.query("select pg_wal_replay_pause()", &rows, &error)) << error;
  }
  Background put;
  ASSERT_TRUE(put.start("sample put " + std::to_string(tubes[2]) + " --id 21 --code S21 --home " + home_,
                        dir_ + "/put.out", dir_ + "/put.err"));
  ASSERT_TRUE(put.waitForOutput("waiting for the standby to confirm the commit", 1, std::chrono::seconds(60), true))
      << put.out() << put.err();
  const Outcome lost = pair("kill", "b");
  ASSERT_EQ(lost.status, 0) << lost.err;
  const int status = put.finish(std::chrono::seconds(60));
  const std::string err = put.err();
  ASSERT_EQ(status, 0) << put.out() << err;
  EXPECT_NE(err.find("without the standby: the primary no longer waits for one"), std::string::npos) << err;
  ASSERT_NO_FATAL_FAILURE(waitFor("a", "wait_primary", 30));
  EXPECT_EQ(number("select count(*) from sample_info where num_id = 21 and num_node = " + std::to_string(tubes[2])),
            1);
  EXPECT_EQ(number("select count(*) from sample_history where num_sample = 21"), 1);
  // The next commit does not wait at all.
  const auto start = Clock::now();
  const Outcome take = run("sample take " + std::to_string(tubes[2]) + " --home " + home_);
  ASSERT_EQ(take.status, 0) << take.err;
  EXPECT_EQ(take.err.find("waiting for the standby"), std::string::npos) << take.err;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10);
}

// The primary cut off from the monitor and the standby in the middle of the
// demo's layout, its keeper hung, while qevstore still reaches it: the
// monitor promotes the standby, and the former primary, still taking the
// layout's writes, can no longer have a commit confirmed. So the layout
// gives up with its outcome unknown rather than report containers that the
// new primary lacks. Once the cut is healed the former primary is rewound
// into a standby (what it committed alone is gone), and every container the
// layout reported is whole on the new primary, where the commands that
// follow work.
TEST_F(AutoFailoverTest, ACutOffPrimaryConfirmsNothingThatIsThenLost) {
  settings("[STORE]\nCommitWaitMs=4000\n");
  Background demo;
  ASSERT_NO_FATAL_FAILURE(slowLayouts(0.03));
  ASSERT_TRUE(demo.start("demo " + home_ + " --list-done", dir_ + "/demo.out", dir_ + "/demo.err"));
  ASSERT_TRUE(demo.waitForOutput("laid out container", 25 + 40, std::chrono::seconds(120)))
      << demo.out() << demo.err();
  const Outcome cut = pair("cut-off", "a");
  ASSERT_EQ(cut.status, 0) << cut.err;
  const int status = demo.finish(std::chrono::seconds(120));
  const std::string out = demo.out(), err = demo.err();
  EXPECT_EQ(status, 1) << "the layout did not give up: " << out << err;
  EXPECT_NE((out + err).find("outcome is not known"), std::string::npos) << out << err;
  EXPECT_EQ(out.find("laid out 312 containers"), std::string::npos) << out;

  ASSERT_NO_FATAL_FAILURE(waitFor("b", "wait_primary"));
  const Outcome healed = pair("heal", "a");
  ASSERT_EQ(healed.status, 0) << healed.err;
  ASSERT_NO_FATAL_FAILURE(waitFor("a", "secondary"));
  ASSERT_NO_FATAL_FAILURE(waitFor("b", "primary"));
  EXPECT_EQ(primary(), "b");

  const std::vector<int> done = containersDone(out);
  EXPECT_GE(done.size(), 65u);
  expectLaidOut(done);
  expectWholeTree();
  const Outcome check = run("check --home " + home_);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // The rewound node holds what the new primary holds, no more.
  const long long rows = number("select count(*) from container_node");
  ASSERT_NO_FATAL_FAILURE(put(emptyTube(), 7001));
  expectOn("a", "select count(*) from container_node", rows);
}

}  // namespace
