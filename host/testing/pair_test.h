// Support for the tests of qevstore on a pair of PostgreSQL servers of the
// test's own (scripts/pg_cluster.sh, scripts/pg_auto_pair.sh): qevstore in
// the background with a wait for its output, the scripts run with their
// output kept, and the checks of a store as one whole tree on whichever
// server takes writes.
#ifndef QEV_HOST_TESTING_PAIR_TEST_H
#define QEV_HOST_TESTING_PAIR_TEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "host/testing/command_test.h"

namespace qevstore::testing {

using Clock = std::chrono::steady_clock;

// The demo tank: 1 tank, 24 racks, 312 boxes, 31,200 tubes.
constexpr int kDemoContainers = 1 + 24 + 312;
constexpr int kDemoRows = kDemoContainers + 31200;

// The server binaries as the scripts look for them; "" without any.
inline std::string serverBinaries() {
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

inline int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The numbers of the lines "laid out container N" in a command's output.
inline std::vector<int> containersDone(const std::string& out) {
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

// A CommandTest whose store is on a pair of servers that the fixture starts
// in cluster_ and whose connection string it puts in connect_ before
// CommandTest::SetUp.
class PairTest : public CommandTest {
 protected:
  // Makes cluster_ (a folder named prefix, short enough for the servers'
  // sockets and open to the user they run as), starts the pair there with
  // scripts/NAME start, takes the connection string it prints and sets up
  // the home on it. TearDown stops the pair with scripts/NAME stop.
  void startPair(const std::string& script, const std::string& prefix, const std::string& options) {
    script_ = script;
    cluster_ = makeScratchDir(prefix);
    ASSERT_FALSE(cluster_.empty());
    const Outcome started = runScript(script_, "start " + cluster_ + options);
    ASSERT_EQ(started.status, 0) << started.err;
    connect_ = started.out.substr(0, started.out.find('\n'));
    ASSERT_FALSE(connect_.empty());
    ASSERT_NO_FATAL_FAILURE(CommandTest::SetUp());
  }

  void TearDown() override {
    if (!cluster_.empty()) {
      const Outcome stopped = runScript(script_, "stop " + cluster_);
      EXPECT_EQ(stopped.status, 0) << stopped.err;
      std::error_code ec;
      std::filesystem::remove_all(cluster_, ec);
    }
    if (!dir_.empty()) CommandTest::TearDown();
  }

  // scripts/NAME with the arguments, its output kept apart.
  Outcome runScript(const std::string& name, const std::string& arguments) {
    const std::string out = cluster_ + ".out", err = cluster_ + ".err";
    const std::string command = "bash " + std::string(QEV_SOURCE_DIR) + "/scripts/" + name + " " + arguments +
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

  // Appends lines to the home's etc/qevstore.ini.
  void settings(const std::string& lines) { std::ofstream(home_ + "/etc/qevstore.ini", std::ios::app) << lines; }

  // A query on whichever server takes writes now.
  qev::db::Rows query(const std::string& sql) {
    qev::db::Connection store;
    std::string error;
    qev::db::Rows rows;
    EXPECT_TRUE(store.connect(connect_, &error)) << error;
    EXPECT_TRUE(store.query(sql, &rows, &error)) << sql << "\n" << error;
    return rows;
  }
  // Makes every insert into container_node on the store last at least
  // seconds longer (a statement trigger that sleeps, replicated with the
  // rest): a layout, whose containers each go in as a statement or two,
  // then lasts long enough to be cut in the middle on a machine of any speed.
  void slowLayouts(double seconds) { slowInserts("container_node", seconds); }
  // The same for every insert statement into table: an import, whose rows
  // go in some hundreds a statement, then lasts long enough to be cut too.
  void slowInserts(const std::string& table, double seconds) {
    qev::db::Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(connect_, &error)) << error;
    const std::string function = "qev_test_slow_" + table;
    ASSERT_TRUE(store.exec("create function " + function + "() returns trigger language plpgsql as"
                           " $$ begin perform pg_sleep(" + std::to_string(seconds) + "); return null; end $$",
                           &error))
        << error;
    ASSERT_TRUE(store.exec("create trigger " + function + " after insert on " + table +
                           " for each statement execute function " + function + "()",
                           &error))
        << error;
  }

  long long number(const std::string& sql) {
    const qev::db::Rows rows = query(sql);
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

  // Every container of the list is laid out whole on the server that takes
  // writes now.
  void expectLaidOut(const std::vector<int>& containers) {
    if (containers.empty()) return;
    std::string list;
    for (int node : containers) list += (list.empty() ? "" : ", ") + std::to_string(node);
    EXPECT_EQ(number("select count(*) from container_node where num_out = 2 and num_node in (" + list + ")"),
              static_cast<long long>(containers.size()))
        << "a container reported laid out is not there";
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

  // The command id that a failure whose outcome is not known names ("" when
  // the text names none).
  static std::string commandIdIn(const std::string& text) {
    const std::string marker = "--command ";
    const size_t at = text.find(marker);
    return at == std::string::npos ? "" : text.substr(at + marker.size(), 32);
  }

  std::string script_;
  std::string cluster_;
};

}  // namespace qevstore::testing

#endif
