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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "host/testing/command_test.h"

namespace {

using Clock = std::chrono::steady_clock;
using qev::db::Connection;
using qev::db::Rows;
using qevstore::testing::Outcome;
using qevstore::testing::readFile;

// The demo tank: 1 tank, 24 racks, 312 boxes, 31,200 tubes.
constexpr int kDemoContainers = 1 + 24 + 312;
constexpr int kDemoRows = kDemoContainers + 31200;

// The server binaries as pg_cluster.sh looks for them; "" without any.
std::string serverBinaries() {
  if (const char* bin = std::getenv("PG_BIN"); bin != nullptr && *bin != '\0')
    return std::filesystem::exists(std::string(bin) + "/pg_ctl") ? bin : "";
  std::error_code ec;
  std::string newest;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string bin = entry.path().string() + "/bin";
    if (std::filesystem::exists(bin + "/pg_ctl") && bin > newest) newest = bin;
  }
  return newest;
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The numbers of the lines "laid out container N" in a command's output.
std::vector<int> containersDone(const std::string& out) {
  std::vector<int> done;
  std::istringstream lines(out);
  const std::string prefix = "laid out container ";
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) done.push_back(std::stoi(line.substr(prefix.size())));
  return done;
}

// A qevstore run in the background, its output going into two files; the
// shared runner's background process, with a wait for lines of output.
class Background : public qev::testing::Background {
 public:
  bool start(const std::string& arguments, const std::string& out, const std::string& err) {
    return qev::testing::Background::start(
        qev::testing::startShell(std::string(QEVSTORE_PATH) + " " + arguments, out, err));
  }

  // Waits until the output holds count lines with part (true), or the
  // program has ended or the time is up (false).
  bool waitForOutput(const std::string& part, int count, std::chrono::seconds limit, bool onStderr = false) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (countOf(onStderr ? err() : out(), part) >= count) return true;
      if (!running()) return countOf(onStderr ? err() : out(), part) >= count;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// The parameter: whether the primary is killed as a whole server, every
// process at the same instant (its clients see the connection simply
// closed), or only its postmaster (its backends end on their own, and one
// in the middle of a statement may finish it and report a FATAL error).
class FailoverTest : public qevstore::testing::CommandTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (serverBinaries().empty())
      GTEST_SKIP() << "no PostgreSQL server binaries (install the Debian package postgresql: scripts/setup.sh), so "
                      "there is no primary and standby to fail over between";
    // Its own folder, short enough for the servers' sockets and open to the
    // user the servers run as.
    cluster_ = qevstore::testing::makeScratchDir("qev_pair");
    ASSERT_FALSE(cluster_.empty());
    const Outcome started = script("start " + cluster_ + " --sync");
    ASSERT_EQ(started.status, 0) << started.err;
    connect_ = started.out.substr(0, started.out.find('\n'));
    ASSERT_FALSE(connect_.empty());
    ASSERT_NO_FATAL_FAILURE(CommandTest::SetUp());
  }

  void TearDown() override {
    if (!cluster_.empty()) {
      const Outcome stopped = script("stop " + cluster_);
      EXPECT_EQ(stopped.status, 0) << stopped.err;
      std::error_code ec;
      std::filesystem::remove_all(cluster_, ec);
    }
    if (!dir_.empty()) CommandTest::TearDown();
  }

  // scripts/pg_cluster.sh with the arguments.
  Outcome script(const std::string& arguments) {
    const std::string out = cluster_ + ".out", err = cluster_ + ".err";
    const std::string command = "bash " + std::string(QEV_SOURCE_DIR) + "/scripts/pg_cluster.sh " + arguments +
                                " >" + out + " 2>" + err + " </dev/null";
    Outcome result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
  }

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

  // Lays out tank 1, its first `racks` racks and their boxes with qevstore
  // create; the tube positions of those boxes, in number order.
  std::vector<int> layOutTubes(int racks) {
    const std::string list = dir_ + "/layout.txt";
    std::vector<int> tubes;
    std::ofstream(list, std::ios::trunc) << "1\n";
    Outcome r = run("create " + list + " --attr 1 --level 0 --home " + home_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string content = readFile(list);
    std::string first;
    std::istringstream lines(content);
    for (std::string line; racks-- > 0 && std::getline(lines, line);) first += line + "\n";
    std::ofstream(list, std::ios::trunc) << first;
    r = run("create " + list + " --attr 2 --level 1 --home " + home_);
    EXPECT_EQ(r.status, 0) << r.err;
    r = run("create " + list + " --attr 3 --level 2 --home " + home_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream made(readFile(list));
    for (std::string line; std::getline(made, line);) tubes.push_back(std::stoi(line));
    return tubes;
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

  // A query on whichever server takes writes now.
  Rows query(const std::string& sql) {
    Connection store;
    std::string error;
    Rows rows;
    EXPECT_TRUE(store.connect(connect_, &error)) << error;
    EXPECT_TRUE(store.query(sql, &rows, &error)) << sql << "\n" << error;
    return rows;
  }
  long long number(const std::string& sql) {
    const Rows rows = query(sql);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? -1 : std::stoll(*rows[0][0]);
  }

  // The store as a whole tree: no two children in one position, no child
  // without its parent, every laid-out container with exactly the positions
  // of its layout, and nothing else half made.
  void expectWholeTree() {
    EXPECT_EQ(number("select count(*) from (select num_fnode, num_posinfnode from container_node where num_fnode <> 0 "
                     "group by num_fnode, num_posinfnode having count(*) > 1) twice"),
              0)
        << "a position is there twice";
    EXPECT_EQ(number("select count(*) from (select num_node from container_node group by num_node having count(*) > "
                     "1) twice"),
              0)
        << "a node number is there twice";
    EXPECT_EQ(number("select count(*) from container_node c where c.num_fnode <> 0 and not exists "
                     "(select 1 from container_node p where p.num_node = c.num_fnode)"),
              0)
        << "a position without its container";
    EXPECT_EQ(number("select count(*) from container_node p where (select count(*) from container_node c where "
                     "c.num_fnode = p.num_node) <> case when p.num_out = 2 then p.num_rows * p.num_cols else 0 end"),
              0)
        << "a container that is not whole";
  }

  void importThroughAFailover(bool atTheCommit);

  std::string cluster_;
};

// The demo layout with its primary killed while it lays out the boxes.
TEST_P(FailoverTest, TheDemoLayoutCarriesOnOnThePromotedStandby) {
  Background demo;
  // The home remembers the connection string that names both servers.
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

// A primary lost for good (no standby promoted): qevstore gives up within
// the time its settings allow, after attempts that wait longer and longer,
// and fails with the reason.
TEST_P(FailoverTest, WithoutANewPrimaryTheWaitIsBounded) {
  std::ofstream(home_ + "/etc/qevstore.ini", std::ios::app)
      << "[STORE]\nReconnectDelayMs=100\nReconnectMaxDelayMs=400\nReconnectTimeoutMs=1500\n";
  Background demo;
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

INSTANTIATE_TEST_SUITE_P(Kill, FailoverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WholeServer" : "Postmaster";
                         });

}  // namespace
