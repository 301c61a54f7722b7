// qevstore on a PostgreSQL primary with a synchronous standby whose primary
// is killed in the middle of the work: the standby is promoted, and qevstore
// must carry on there without losing or doubling anything.
//
// Each test starts a pair of servers of its own with scripts/pg_cluster.sh in
// a temporary folder and stops both when it ends, whatever happened. They
// need the PostgreSQL server binaries (scripts/setup.sh installs them) and
// skip, saying so, only when those are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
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
using qevstore::testing::countOf;
using qevstore::testing::Outcome;
using qevstore::testing::readFile;

using qevstore::testing::kDemoContainers;
using qevstore::testing::kDemoRows;

// A primary and a synchronous standby of the test's own
// (scripts/pg_cluster.sh start --sync), stopped when the test ends.
class SyncPairTest : public qevstore::testing::PairTest {
 protected:
  void SetUp() override {
    if (qevstore::testing::serverBinaries().empty())
      GTEST_SKIP() << "no PostgreSQL server binaries (install the Debian package postgresql: scripts/setup.sh), so "
                      "there is no primary and standby to fail over between";
    ASSERT_NO_FATAL_FAILURE(startPair("pg_cluster.sh", "qev_pair", " --sync"));
  }

  // scripts/pg_cluster.sh with the arguments.
  Outcome script(const std::string& arguments) { return runScript("pg_cluster.sh", arguments); }

  // Kills the primary (every process of it at once with all) and promotes
  // the standby; returns when the new primary takes writes.
  void failOver(bool all) {
    const Outcome killed = script(std::string("kill-primary ") + cluster_ + (all ? " --all" : ""));
    ASSERT_EQ(killed.status, 0) << killed.err;
    const Outcome promoted = script("promote " + cluster_);
    ASSERT_EQ(promoted.status, 0) << promoted.err;
  }

  // A connection string that reaches server node ("a" or "b") alone,
  // whatever its role.
  std::string serverConnection(const std::string& node) const {
    return "Driver=PostgreSQL ANSI;pqopt={host=" + cluster_ + "/" + node + " port=" + (node == "a" ? "5432" : "5433") +
           "};Database=qev;Username=qev;ConnSettings=set client_encoding to SQL_ASCII";
  }

  // Makes every commit on the primary wait until the standby has applied it,
  // and stops the standby applying what it receives: a commit then stays
  // unanswered although the standby holds it, and the standby applies it
  // when it is promoted. So a connection can be lost after its commit.
  void holdCommitsOnTheStandby() {
    Connection primary, standby;
    std::string error;
    ASSERT_TRUE(primary.connect(serverConnection("a"), &error)) << error;
    ASSERT_TRUE(primary.exec("alter system set synchronous_commit = remote_apply", &error)) << error;
    Rows rows;
    ASSERT_TRUE(primary.query("select pg_reload_conf()", &rows, &error)) << error;
    ASSERT_TRUE(standby.connect(serverConnection("b"), &error)) << error;
    ASSERT_TRUE(standby.query("select pg_wal_replay_pause()", &rows, &error)) << error;
  }

  // Waits until a session on the primary waits for its commit to reach the
  // standby; false when none does within the limit or program has ended.
  bool waitForAHeldCommit(std::chrono::seconds limit, Background* program = nullptr) {
    Connection primary;
    std::string error;
    if (!primary.connect(serverConnection("a"), &error)) return false;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && (program == nullptr || program->running())) {
      if (primary.queryInt("select count(*) from pg_stat_activity where wait_event = 'SyncRep'").value_or(0) > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until a session on the primary is in a transaction that has
  // written (it holds a transaction id); false when none is within the
  // limit or program has ended.
  bool waitForAWritingTransaction(std::chrono::seconds limit, Background* program) {
    Connection primary;
    std::string error;
    if (!primary.connect(serverConnection("a"), &error)) return false;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && program->running()) {
      if (primary.queryInt("select count(*) from pg_stat_activity where backend_xid is not null and "
                           "backend_type = 'client backend' and pid <> pg_backend_pid()")
              .value_or(0) > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// The parameter: whether the primary is killed as a whole server, every
// process at the same instant (its clients see the connection simply
// closed), or only its postmaster (its backends end on their own, and one
// in the middle of a statement may finish it and report a FATAL error).
class FailoverTest : public SyncPairTest, public ::testing::WithParamInterface<bool> {
 protected:
  void importThroughAFailover(bool atTheCommit);
};

// The demo layout with its primary killed while it lays out the boxes.
TEST_P(FailoverTest, TheDemoLayoutCarriesOnOnThePromotedStandby) {
  Background demo;
  // The home remembers the connection string that names both servers.
  ASSERT_NO_FATAL_FAILURE(slowLayouts(0.03));
  ASSERT_TRUE(demo.start("demo " + home_ + " --list-done", dir_ + "/demo.out", dir_ + "/demo.err"));
  // In the middle of the boxes' level: the tank and its 24 racks are done.
  ASSERT_TRUE(demo.waitForOutput("laid out container", 25 + 64, std::chrono::seconds(120)))
      << demo.out() << demo.err();
  const std::vector<int> before = containersDone(demo.out());
  const auto killed = Clock::now();
  ASSERT_NO_FATAL_FAILURE(failOver(GetParam()));
  // The time until qevstore works again: its connection is back and the
  // plug-in open on it. The loss may meet a call of the plug-in (then the
  // store says how far the chunk in hand got) or one of the host's reads
  // between two calls.
  const bool back = demo.waitForOutput("store connection back", 1, std::chrono::seconds(90), true);
  const auto resumed = Clock::now();
  const int status = demo.finish(std::chrono::seconds(180));
  const std::string out = demo.out(), err = demo.err();
  ASSERT_EQ(status, 0) << out << err;
  EXPECT_TRUE(back) << err;
  const size_t on = out.find("on again after the lost connection");
  std::printf("[ figures  ] kill to work resumed on the new primary %.2f s (%zu containers done before the kill; "
              "%s)\n",
              std::chrono::duration<double>(resumed - killed).count(), before.size(),
              on == std::string::npos ? "lost between two calls of the plug-in"
                                      : out.substr(on, out.find('\n', on) - on).c_str());
  EXPECT_NE(err.find("store connection lost; reconnecting (attempt 1)..."), std::string::npos) << err;
  EXPECT_NE(out.find("made again 1 time"), std::string::npos) << out;

  // Every container was printed once, and each is there, whole.
  const std::vector<int> done = containersDone(out);
  EXPECT_EQ(done.size(), static_cast<size_t>(kDemoContainers));
  EXPECT_EQ(std::set<int>(done.begin(), done.end()).size(), done.size()) << "a container was laid out twice";
  std::string list;
  for (int node : done) list += (list.empty() ? "" : ", ") + std::to_string(node);
  EXPECT_EQ(number("select count(*) from container_node where num_out = 2 and num_node in (" + list + ")"),
            kDemoContainers);
  EXPECT_EQ(number("select count(*) from container_node"), kDemoRows);
  expectWholeTree();
  const Outcome check = run("check --home " + home_);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // The levels as the demo lays them out: 24 racks, 13 boxes each, 100 tubes each.
  EXPECT_EQ(number("select count(*) from container_node where num_fnode = 1"), 24);
  EXPECT_EQ(number("select count(*) from container_node where num_nodetype = 2"), 31200);
  // The samples of the first box went in once.
  EXPECT_EQ(number("select count(*) from sample_info"), 56);
  EXPECT_TRUE(std::filesystem::exists(home_ + "/views/box.png"));
}

// The database layer on a connection whose server is killed inside a
// transaction: the next statement fails as a lost connection, the commit
// fails although the driver would report it done, and the new primary has
// nothing of the transaction.
TEST_P(FailoverTest, ACommitAfterALostConnectionFailsAndNothingOfItIsThere) {
  Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(connect_, &error)) << error;
  ASSERT_TRUE(store.exec("create table probe_rows(n integer)", &error)) << error;
  qev::db::Transaction transaction(store.handle());
  ASSERT_TRUE(transaction.began());
  ASSERT_TRUE(store.exec("insert into probe_rows values(1)", &error)) << error;
  ASSERT_NO_FATAL_FAILURE(failOver(GetParam()));
  EXPECT_FALSE(store.exec("insert into probe_rows values(2)", &error));
  EXPECT_TRUE(store.lostConnection()) << "[" << store.lastSqlState() << "] " << error;
  qev::db::DbError failure("none");
  EXPECT_FALSE(transaction.commit(&failure));
  EXPECT_TRUE(failure.lostConnection()) << failure.what();
  EXPECT_FALSE(store.probe());
  EXPECT_EQ(number("select count(*) from probe_rows"), 0);
}

// A commit that the server carried out but could not answer: the caller
// sees a lost connection, and the new primary has the row. This is why a
// sample command finds out by its id whether it was done.
TEST_P(FailoverTest, ACommitWhoseAnswerIsLostMayStillHaveBeenMade) {
  Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(connect_, &error)) << error;
  ASSERT_TRUE(store.exec("create table probe_rows(n integer)", &error)) << error;
  ASSERT_NO_FATAL_FAILURE(holdCommitsOnTheStandby());
  qev::db::Transaction transaction(store.handle());
  ASSERT_TRUE(transaction.began());
  ASSERT_TRUE(store.exec("insert into probe_rows values(1)", &error)) << error;
  bool committed = true;
  qev::db::DbError failure("none");
  std::thread commit([&] { committed = transaction.commit(&failure); });
  const bool held = waitForAHeldCommit(std::chrono::seconds(30));
  const Outcome killed = script("kill-primary " + cluster_ + (GetParam() ? " --all" : ""));
  commit.join();
  ASSERT_TRUE(held) << "the commit did not wait for the standby";
  ASSERT_EQ(killed.status, 0) << killed.err;
  EXPECT_FALSE(committed);
  EXPECT_TRUE(failure.lostConnection()) << "[" << failure.sqlState() << "] " << failure.what();
  const Outcome promoted = script("promote " + cluster_);
  ASSERT_EQ(promoted.status, 0) << promoted.err;
  EXPECT_EQ(number("select count(*) from probe_rows"), 1);
}

// A bulk import, one transaction for the whole file, with the primary lost
// in the middle of it (atTheCommit false) or while its commit waits for the
// standby. Either way every row is in the store once at the end: the first
// attempt's rows went with the primary and the import ran again, or its
// commit was made and its command id in the history says so.
void FailoverTest::importThroughAFailover(bool atTheCommit) {
  const std::vector<int> tubes = layOutTubes(3);
  ASSERT_EQ(tubes.size(), 3900u);
  std::string csv = "path,id,name,code\n";
  for (size_t i = 0; i < tubes.size(); ++i)
    csv += std::to_string(tubes[i]) + "," + std::to_string(i + 1) + ",sample " + std::to_string(i + 1) + ",S" +
           std::to_string(100000 + i) + "\n";
  const std::string file = dir_ + "/samples.csv";
  std::ofstream(file, std::ios::binary) << csv;
  if (atTheCommit) {
    ASSERT_NO_FATAL_FAILURE(holdCommitsOnTheStandby());
  } else {
    // The samples go in some hundreds a statement: each statement made to
    // last, so that the import is still writing when its server is cut off.
    ASSERT_NO_FATAL_FAILURE(slowInserts("sample_info", 0.2));
  }

  Background import;
  ASSERT_TRUE(
      import.start("sample import " + file + " --home " + home_, dir_ + "/import.out", dir_ + "/import.err"));
  const bool caught = atTheCommit ? waitForAHeldCommit(std::chrono::seconds(120), &import)
                                  : waitForAWritingTransaction(std::chrono::seconds(60), &import);
  ASSERT_TRUE(caught) << import.out() << import.err();
  // Some hundred rows into the file.
  if (!atTheCommit) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_NO_FATAL_FAILURE(failOver(GetParam()));
  const int status = import.finish(std::chrono::seconds(180));
  const std::string out = import.out(), err = import.err();
  ASSERT_EQ(status, 0) << out << err;
  EXPECT_NE(err.find("store connection lost; reconnecting"), std::string::npos) << err;
  if (atTheCommit)
    EXPECT_NE(out.find("imported 3900 samples from " + file + " (committed before"), std::string::npos) << out;
  else
    EXPECT_NE(out.find("imported 3900 samples from " + file + "\n"), std::string::npos) << out;
  EXPECT_EQ(number("select count(*) from sample_info"), 3900);
  EXPECT_EQ(number("select count(distinct num_id) from sample_info"), 3900);
  EXPECT_EQ(number("select count(distinct num_node) from sample_info where num_deleted = 0"), 3900);
  EXPECT_EQ(number("select count(*) from sample_history"), 3900);
  EXPECT_EQ(number("select count(distinct chr_command) from sample_history"), 1);
}

TEST_P(FailoverTest, ABulkImportLostInTheMiddlePutsEveryRowOnce) { importThroughAFailover(false); }
TEST_P(FailoverTest, ABulkImportLostAtItsCommitPutsEveryRowOnce) { importThroughAFailover(true); }

// A sample command whose connection is lost after its commit was made (the
// standby has it, the answer never came): it connects again, finds its id
// in the history and does nothing more, so the sample shows once.
TEST_P(FailoverTest, ASampleCommandLostAfterItsCommitIsNotDoneTwice) {
  const std::vector<int> tubes = layOutTubes(1);
  ASSERT_EQ(tubes.size(), 1300u);
  ASSERT_NO_FATAL_FAILURE(holdCommitsOnTheStandby());
  Background put;
  ASSERT_TRUE(put.start("sample put " + std::to_string(tubes[7]) + " --id 77 --code S77 --home " + home_,
                        dir_ + "/put.out", dir_ + "/put.err"));
  ASSERT_TRUE(waitForAHeldCommit(std::chrono::seconds(60), &put)) << put.out() << put.err();
  ASSERT_NO_FATAL_FAILURE(failOver(GetParam()));
  const int status = put.finish(std::chrono::seconds(120));
  const std::string out = put.out(), err = put.err();
  ASSERT_EQ(status, 0) << out << err;
  EXPECT_NE(err.find("store connection lost; reconnecting"), std::string::npos) << err;
  EXPECT_NE(out.find("sample put: committed before the store's connection was lost"), std::string::npos) << out;
  EXPECT_EQ(number("select count(*) from sample_info where num_id = 77 and num_node = " + std::to_string(tubes[7])),
            1);
  EXPECT_EQ(number("select count(*) from sample_history where num_sample = 77"), 1);

  // The next command on the new primary goes through as usual.
  const Outcome take = run("sample take " + std::to_string(tubes[7]) + " --home " + home_);
  ASSERT_EQ(take.status, 0) << take.err;
  EXPECT_EQ(number("select count(*) from sample_history where num_sample = 77"), 2);
}

// An evacuation of a rack of 1,300 samples whose commit the standby holds
// when the primary is lost: after the promotion it finds its command id in
// the history and does nothing more, so every sample moved once, and its
// report lists each of them.
TEST_P(FailoverTest, AnEvacuationLostAtItsCommitMovesEverySampleOnce) {
  const std::vector<int> tubes = layOutTubes(1);
  ASSERT_EQ(tubes.size(), 1300u);
  // Tank 2 with one rack laid out like tank 1's.
  const std::string list = dir_ + "/tank2.txt";
  std::ofstream(list, std::ios::trunc) << "2\n";
  ASSERT_EQ(run("create " + list + " --attr 1 --level 0 --home " + home_).status, 0);
  const std::string racks = readFile(list);  // its 24 rack positions: the first one is laid out
  std::ofstream(list, std::ios::trunc) << racks.substr(0, racks.find('\n') + 1);
  ASSERT_EQ(run("create " + list + " --attr 2 --level 1 --home " + home_).status, 0);
  ASSERT_EQ(run("create " + list + " --attr 3 --level 2 --home " + home_).status, 0);
  std::string csv = "path,id\n";
  for (size_t i = 0; i < tubes.size(); ++i) csv += std::to_string(tubes[i]) + "," + std::to_string(i + 1) + "\n";
  std::ofstream(dir_ + "/samples.csv", std::ios::binary) << csv;
  ASSERT_EQ(run("sample import " + dir_ + "/samples.csv --home " + home_).status, 0);
  ASSERT_NO_FATAL_FAILURE(holdCommitsOnTheStandby());

  Background evacuation;
  const std::string report = dir_ + "/report.csv";
  ASSERT_TRUE(evacuation.start("evacuate 1 --to 2 --yes --report " + report + " --home " + home_,
                               dir_ + "/evacuate.out", dir_ + "/evacuate.err"));
  ASSERT_TRUE(waitForAHeldCommit(std::chrono::seconds(60), &evacuation)) << evacuation.out() << evacuation.err();
  ASSERT_NO_FATAL_FAILURE(failOver(GetParam()));
  const int status = evacuation.finish(std::chrono::seconds(120));
  const std::string out = evacuation.out(), err = evacuation.err();
  ASSERT_EQ(status, 0) << out << err;
  EXPECT_NE(err.find("store connection lost; reconnecting"), std::string::npos) << err;
  EXPECT_NE(out.find("moved 1300 samples out of tank 1, committed before the store's connection was lost"),
            std::string::npos)
      << out;
  EXPECT_EQ(number("select count(*) from sample_info s join container_node c on c.num_node = s.num_node"
                   " where s.num_deleted = 0 and c.num_fnode0 = 2"),
            1300);
  EXPECT_EQ(number("select count(*) from sample_history where chr_action = 'move'"), 1300);
  EXPECT_EQ(number("select count(*) from sample_history where chr_action = 'move rack'"), 1);
  EXPECT_EQ(countOf(readFile(report), "\n"), 1301);
  const Outcome check = run("check --home " + home_);
  EXPECT_EQ(check.status, 0) << check.out;
}

// A primary lost for good (no standby promoted): qevstore gives up within
// the time its settings allow, after attempts that wait longer and longer,
// and fails with the reason.
TEST_P(FailoverTest, WithoutANewPrimaryTheWaitIsBounded) {
  std::ofstream(home_ + "/etc/qevstore.ini", std::ios::app)
      << "[STORE]\nReconnectDelayMs=100\nReconnectMaxDelayMs=400\nReconnectTimeoutMs=1500\n";
  Background demo;
  ASSERT_NO_FATAL_FAILURE(slowLayouts(0.03));
  ASSERT_TRUE(demo.start("demo " + home_ + " --list-done", dir_ + "/demo.out", dir_ + "/demo.err"));
  ASSERT_TRUE(demo.waitForOutput("laid out container", 40, std::chrono::seconds(120))) << demo.out() << demo.err();
  const Outcome killed = script("kill-primary " + cluster_ + (GetParam() ? " --all" : ""));
  ASSERT_EQ(killed.status, 0) << killed.err;
  const auto lost = Clock::now();
  const int status = demo.finish(std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - lost).count();
  const std::string err = demo.err();
  EXPECT_EQ(status, 1) << err;
  // Waits of 0.1, 0.2, 0.4 and 0.4 s: at most five attempts, the last at
  // 1.1 s; a loaded machine, where each attempt takes a while of its own,
  // fits fewer into the 1.5 s.
  const int attempts = countOf(err, "store connection lost; reconnecting (attempt");
  EXPECT_GE(attempts, 2) << err;
  EXPECT_LE(attempts, 5) << err;
  EXPECT_NE(err.find(std::to_string(attempts) + " attempts in 1.5 s did not connect again"), std::string::npos)
      << err;
  EXPECT_LT(seconds, 30) << "the wait did not end";
}

// A command started while no server takes writes (the primary lost, the
// standby not yet promoted) connects again until one does, instead of
// failing at once.
TEST_P(FailoverTest, ACommandStartedBetweenTheLossAndThePromotionWaitsForTheNewPrimary) {
  const std::vector<int> tubes = layOutTubes(1);
  ASSERT_EQ(tubes.size(), 1300u);
  const Outcome killed = script("kill-primary " + cluster_ + (GetParam() ? " --all" : ""));
  ASSERT_EQ(killed.status, 0) << killed.err;
  Background put;
  ASSERT_TRUE(put.start("sample put " + std::to_string(tubes[5]) + " --id 55 --home " + home_, dir_ + "/put.out",
                        dir_ + "/put.err"));
  // It waits, and says so, while the standby still only reads.
  ASSERT_TRUE(put.waitForOutput("store not reachable; connecting again (attempt 2)...", 1, std::chrono::seconds(30),
                                true))
      << put.out() << put.err();
  const Outcome promoted = script("promote " + cluster_);
  ASSERT_EQ(promoted.status, 0) << promoted.err;
  const int status = put.finish(std::chrono::seconds(90));
  ASSERT_EQ(status, 0) << put.out() << put.err();
  EXPECT_EQ(number("select count(*) from sample_info where num_id = 55 and num_node = " + std::to_string(tubes[5])),
            1);
  EXPECT_EQ(number("select count(*) from sample_history where num_sample = 55"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kill, FailoverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WholeServer" : "Postmaster";
                         });

// A primary whose synchronous standby is gone: every commit would wait for
// it for ever.
class LostStandbyTest : public SyncPairTest {
 protected:
  void TearDown() override {
    ::unsetenv(qev::db::kCommitWaitVariable);
    SyncPairTest::TearDown();
  }
};

// The database layer's commit gives up after the time set, with its outcome
// unknown: the primary has the row, the standby may not. The connection
// still works, and once the standby is back it confirms everything.
TEST_F(LostStandbyTest, ACommitGivesUpAfterTheTimeSetWithItsOutcomeUnknown) {
  Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(connect_, &error)) << error;
  ASSERT_TRUE(store.exec("create table probe_rows(n integer)", &error)) << error;
  qev::db::setCommitWaitMs(2000);
  const Outcome killed = script("kill-standby " + cluster_);
  ASSERT_EQ(killed.status, 0) << killed.err;

  qev::db::Transaction transaction(store.handle());
  ASSERT_TRUE(transaction.began());
  ASSERT_TRUE(store.exec("insert into probe_rows values(1)", &error)) << error;
  std::promise<bool> committed;
  qev::db::DbError failure("none");
  const auto start = Clock::now();
  std::thread commit([&] { committed.set_value(transaction.commit(&failure)); });
  std::future<bool> answer = committed.get_future();
  const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!answered) {
    // A standby back releases the commit, so that the test can end.
    script("restart " + cluster_ + " b");
  }
  commit.join();
  ASSERT_TRUE(answered) << "the commit waited for the standby for more than 20 s";
  EXPECT_FALSE(answer.get());
  EXPECT_TRUE(failure.unconfirmed()) << failure.what();
  EXPECT_FALSE(failure.lostConnection()) << failure.what();
  EXPECT_NE(std::string(failure.what()).find("outcome is not known"), std::string::npos) << failure.what();
  EXPECT_GE(seconds, 1.9);
  EXPECT_TRUE(qev::db::lastCommitUnconfirmed(store.handle()));
  EXPECT_TRUE(store.probe());
  EXPECT_EQ(number("select count(*) from probe_rows"), 1) << "the primary has the transaction";

  // Nothing can be confirmed without the standby, and the wait for it stays bounded.
  EXPECT_FALSE(store.confirmCommits(&error));
  EXPECT_NE(error.find("outcome is not known"), std::string::npos) << error;
  const Outcome restarted = script("restart " + cluster_ + " b");
  ASSERT_EQ(restarted.status, 0) << restarted.err;
  EXPECT_TRUE(store.confirmCommits(&error)) << error;
  EXPECT_FALSE(qev::db::lastCommitUnconfirmed(store.handle()));
  ASSERT_TRUE(store.exec("insert into probe_rows values(2)", &error)) << error;
}

// A sample command whose commit the standby does not confirm: the waiting
// is shown, the command fails within the time set saying that its outcome is
// not known and naming its id, and a run with that id finds out: still not
// known while the standby is away, committed once it is back, never done twice.
TEST_F(LostStandbyTest, ASampleCommandGivesUpAndARunWithItsIdFindsOut) {
  const std::vector<int> tubes = layOutTubes(1);
  ASSERT_EQ(tubes.size(), 1300u);
  settings("[STORE]\nCommitWaitMs=3000\n");
  const Outcome killed = script("kill-standby " + cluster_);
  ASSERT_EQ(killed.status, 0) << killed.err;
  const std::string put = "sample put " + std::to_string(tubes[3]) + " --id 31 --code S31 --home " + home_;
  Background first;
  const auto start = Clock::now();
  ASSERT_TRUE(first.start(put, dir_ + "/put.out", dir_ + "/put.err"));
  const int status = first.finish(std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string err = first.err();
  ASSERT_EQ(status, 1) << "the command did not give up: " << first.out() << err;
  EXPECT_LT(seconds, 30);
  EXPECT_NE(err.find("waiting for the standby to confirm the commit"), std::string::npos) << err;
  EXPECT_NE(err.find("outcome is not known"), std::string::npos) << err;
  const std::string id = qevstore::testing::PairTest::commandIdIn(err);
  ASSERT_EQ(id.size(), 32u) << err;

  Outcome again = run(put + " --command " + id);
  EXPECT_EQ(again.status, 1) << again.out << again.err;
  EXPECT_NE(again.err.find("the store's history has command " + id + ", but its standby did not confirm it"),
            std::string::npos)
      << again.err;

  const Outcome restarted = script("restart " + cluster_ + " b");
  ASSERT_EQ(restarted.status, 0) << restarted.err;
  again = run(put + " --command " + id);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("sample put: committed by an earlier run (command " + id + ": 1 history row)"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(number("select count(*) from sample_info where num_id = 31"), 1);
  EXPECT_EQ(number("select count(*) from sample_history where chr_command = '" + id + "'"), 1);

  // An id that no run committed: the command is done now, once.
  const std::string unknown = "0123456789abcdef0123456789abcdef";
  again = run("sample put " + std::to_string(tubes[4]) + " --id 32 --home " + home_ + " --command " + unknown);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(number("select count(*) from sample_history where chr_command = '" + unknown + "'"), 1);
  const Outcome take = run("sample take " + std::to_string(tubes[3]) + " --home " + home_);
  ASSERT_EQ(take.status, 0) << take.err;
  EXPECT_EQ(number("select count(*) from sample_history where num_sample = 31"), 2);
}

// The standby promoted while the primary still runs, in the middle of the
// demo's layout: the primary can no longer have its commits confirmed, so
// the layout gives up instead of reporting work that the promoted server
// lacks, and every container it did report is whole there, where the
// commands that follow work.
TEST_F(SyncPairTest, APromotionBehindTheRunningPrimaryReportsNothingThePromotedServerLacks) {
  settings("[STORE]\nCommitWaitMs=3000\n");
  Background demo;
  ASSERT_NO_FATAL_FAILURE(slowLayouts(0.03));
  ASSERT_TRUE(demo.start("demo " + home_ + " --list-done", dir_ + "/demo.out", dir_ + "/demo.err"));
  ASSERT_TRUE(demo.waitForOutput("laid out container", 25 + 40, std::chrono::seconds(120)))
      << demo.out() << demo.err();
  const Outcome promoted = script("promote " + cluster_ + " --while-primary-runs");
  ASSERT_EQ(promoted.status, 0) << promoted.err;
  const int status = demo.finish(std::chrono::seconds(90));
  const std::string out = demo.out(), err = demo.err();
  ASSERT_EQ(status, 1) << "the layout did not give up: " << out << err;
  EXPECT_NE((out + err).find("outcome is not known"), std::string::npos) << out << err;
  EXPECT_EQ(out.find("laid out 312 containers"), std::string::npos) << out;

  // The connection string reaches the promoted server first.
  const std::vector<int> done = containersDone(out);
  EXPECT_GE(done.size(), 65u);
  expectLaidOut(done);
  expectWholeTree();
  const Outcome check = run("check --home " + home_);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
