// Several qevstore processes writing one store at once, and processes killed
// in the middle of a layout: what the store and the node-list files hold
// afterwards. Every test body runs on SQLite (the home's file) and on
// PostgreSQL (a database of its own on the server that QEV_TEST_POSTGRES
// names; skipped without it), and in each SQL mode of qev_create.
//
// The processes are the real program on one home. Each test bounds the time
// it waits and kills what is still running, by pid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "host/store/home.h"

namespace {

using qevstore::testing::Process;
using qevstore::testing::readFile;
using qevstore::testing::StartGate;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kProcessLimit = milliseconds(60000);

std::vector<int> numbersOf(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(std::stoi(line));
  return out;
}

std::string listText(const std::vector<int>& numbers) {
  std::string out;
  for (int n : numbers) out += std::to_string(n) + "\n";
  return out;
}

std::string joined(const std::vector<int>& numbers) {
  std::string out;
  for (int n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// The engine a test runs on, and the SQL mode of its layouts.
using Param = std::tuple<std::string, int>;

class StoreWritersTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    engine_ = std::get<0>(GetParam());
    sqlMode_ = std::get<1>(GetParam());
    if (engine_ == "PostgreSQL") {
      QEV_SKIP_WITHOUT_POSTGRES();
      const std::string server = qev::testing::postgresServer();
      std::string error;
      ASSERT_TRUE(admin_.connect(server, &error)) << error;
      static std::atomic<int> counter{0};
      database_ = "qev_writers_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
      admin_.exec("drop database if exists " + database_ + " with (force)");
      ASSERT_TRUE(admin_.exec("create database " + database_ +
                                  " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                              &error))
          << error;
      connect_ = qevstore::testing::connectionWith(server, "Database", database_);
    }
    dir_ = qevstore::testing::makeScratchDir("qev_writers");
    ASSERT_FALSE(dir_.empty());
    home_ = dir_ + "/home";
    std::vector<std::string> init{"init", home_};
    if (!connect_.empty()) init.insert(init.end(), {"--connect", connect_});
    const Process p = runNow(init);
    ASSERT_EQ(p.status, 0) << p.err();
    std::string error;
    ASSERT_TRUE(store_.connect(connect_.empty() ? qev::db::sqliteConnectionString(qevstore::storePath(home_), 60000)
                                                : connect_,
                               &error))
        << error;
  }

  void TearDown() override {
    store_.disconnect();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
    if (!database_.empty()) admin_.exec("drop database if exists " + database_ + " with (force)");
  }

  // The words that point a command at the test's home and store.
  std::vector<std::string> at(std::vector<std::string> words) const {
    words.insert(words.end(), {"--home", home_});
    if (!connect_.empty()) words.insert(words.end(), {"--connect", connect_});
    return words;
  }

  Process start(const std::vector<std::string>& words, const StartGate* gate = nullptr) {
    const std::string name = dir_ + "/run" + std::to_string(++runs_);
    return qevstore::testing::startQevstore(words, name + ".out", name + ".err", gate);
  }

  // Runs a command to its end (killed after the time limit).
  Process runNow(const std::vector<std::string>& words) {
    std::vector<Process> one{start(words)};
    qevstore::testing::waitAll(one, kProcessLimit);
    return one[0];
  }

  std::string writeList(const std::string& name, const std::vector<int>& numbers) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << listText(numbers);
    return path;
  }

  std::vector<std::string> createWords(const std::string& list, int permanentType, int level) const {
    return at({"create", list, "--attr", std::to_string(permanentType), "--level", std::to_string(level),
               "--sql-mode", std::to_string(sqlMode_)});
  }

  // Lays out the containers of the list at the level, in one run; the new
  // positions.
  std::vector<int> layOut(const std::vector<int>& containers, int permanentType, int level) {
    const std::string list = writeList("layout.txt", containers);
    const Process p = runNow(createWords(list, permanentType, level));
    EXPECT_EQ(p.status, 0) << p.err();
    return numbersOf(readFile(list));
  }

  int64_t number(const std::string& sql) { return store_.queryInt(sql).value_or(-1); }

  // A client killed in the middle of a statement leaves the server running
  // it to its end (and committing it, where it was a transaction of its
  // own): on PostgreSQL, waits until no other backend of the store's
  // database is busy, so that what is read next is all there will be.
  void waitForTheKilledWriter() {
    if (engine_ != "PostgreSQL") return;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until &&
           number("select count(*) from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()"
                  " and state in ('active', 'idle in transaction')") > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // The children of a container, in position order.
  std::vector<int> childrenOf(int node) {
    qev::db::Rows rows;
    std::string error;
    EXPECT_TRUE(store_.query("select num_node from container_node where num_fnode = " + std::to_string(node) +
                                 " order by num_posinfnode",
                             &rows, &error))
        << error;
    std::vector<int> out;
    for (const auto& row : rows) out.push_back(std::stoi(row[0].value_or("0")));
    return out;
  }

  // What `qevstore check` says: its exit status and the nodes of its lines.
  struct Check {
    int status = -1;
    std::string out;
    std::set<int> nodes;
  };
  Check check(bool repair = false) {
    std::vector<std::string> words = at({"check"});
    if (repair) words.push_back("--repair");
    const Process p = runNow(words);
    Check c{p.status, p.out() + p.err(), {}};
    std::stringstream in(p.out());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("node ", 0) == 0) c.nodes.insert(std::atoi(line.c_str() + 5));
    return c;
  }

  // The store agrees with itself: check finds nothing (container_nodemax
  // is not behind the numbers in use, among the rest).
  void expectSound() {
    const Check c = check();
    EXPECT_EQ(c.status, 0) << c.out;
  }

  std::string engine_;
  int sqlMode_ = 0;
  std::string connect_;
  std::string database_;
  qev::db::Connection admin_;
  qev::db::Connection store_;
  std::string dir_;
  std::string home_;
  int runs_ = 0;
};

// Four creates at once on one home, each with its own list: each list then
// names exactly the new positions of its own containers, in order, and no
// number is given twice. Racks (13 boxes each), then boxes (100 tubes each).
TEST_P(StoreWritersTest, FourCreatesAtOnceEachGetTheirOwnPositions) {
  constexpr int kWriters = 4;
  const std::vector<int> racks = layOut({1}, 1, 0);
  ASSERT_EQ(racks.size(), 24u);
  std::vector<std::vector<int>> lists(kWriters);
  for (size_t i = 0; i < racks.size(); ++i) lists[i % kWriters].push_back(racks[i]);

  const struct {
    int permanentType;
    int level;
    size_t positions;
    size_t containersPerWriter;
  } rounds[] = {{2, 1, 13, 6}, {3, 2, 100, 12}};
  for (const auto& round : rounds) {
    SCOPED_TRACE("depth " + std::to_string(round.level));
    std::vector<Process> writers;
    std::vector<std::string> paths;
    {
      StartGate gate;
      for (int i = 0; i < kWriters; ++i) {
        lists[i].resize(std::min(lists[i].size(), round.containersPerWriter));
        paths.push_back(writeList("writer" + std::to_string(i) + ".txt", lists[i]));
        writers.push_back(start(createWords(paths[i], round.permanentType, round.level), &gate));
      }
    }  // opens the gate
    ASSERT_TRUE(qevstore::testing::waitAll(writers, kProcessLimit)) << "a create did not finish";

    std::set<int> every;
    size_t total = 0;
    for (int i = 0; i < kWriters; ++i) {
      SCOPED_TRACE("writer " + std::to_string(i));
      EXPECT_EQ(writers[i].status, 0) << writers[i].err();
      // Its own containers' children, container by container, and no other number.
      std::vector<int> expected;
      for (int container : lists[i]) {
        const std::vector<int> children = childrenOf(container);
        EXPECT_EQ(children.size(), round.positions) << "container " << container;
        expected.insert(expected.end(), children.begin(), children.end());
      }
      const std::vector<int> listed = numbersOf(readFile(paths[i]));
      EXPECT_EQ(listed, expected);
      every.insert(listed.begin(), listed.end());
      total += listed.size();
      lists[i] = listed;
    }
    EXPECT_EQ(every.size(), total) << "a number is in two lists";
    EXPECT_EQ(total, kWriters * round.containersPerWriter * round.positions);
    expectSound();
    EXPECT_EQ(number("select max(num_max) from container_nodemax"), number("select max(num_node) from container_node"));
    if (HasFailure()) return;
  }
}

// A create below a box's tubes while a delete takes those tubes away, many
// rounds, with either one started a little before the other. Each ends
// done or refused with a message, and no row is left whose parent is gone.
TEST_P(StoreWritersTest, DeleteRacingACreateLeavesNoOrphan) {
  constexpr int kRounds = 12;
  const auto stopAt = Clock::now() + std::chrono::seconds(90);
  const std::vector<int> racks = layOut({1}, 1, 0);
  ASSERT_FALSE(racks.empty());
  const std::vector<int> boxes = layOut({racks[0]}, 2, 1);
  ASSERT_FALSE(boxes.empty());
  const int box = boxes[0];
  const std::string boxList = writeList("box.txt", {box});
  std::mt19937 random(20261223u + static_cast<unsigned>(sqlMode_));
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds && Clock::now() < stopAt; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (childrenOf(box).empty()) {
      ASSERT_EQ(layOut({box}, 3, 2).size(), 100u);
    }
    std::vector<int> tubes = childrenOf(box);
    tubes.resize(13);
    const std::string tubeList = writeList("tubes.txt", tubes);
    writeList("box.txt", {box});

    const int stagger = static_cast<int>(random() % 40);
    const bool createFirst = random() % 2 == 0;
    std::vector<Process> both;
    both.push_back(start(createFirst ? createWords(tubeList, 2, 3) : at({"delete", boxList})));
    std::this_thread::sleep_for(milliseconds(stagger));
    both.push_back(start(createFirst ? at({"delete", boxList}) : createWords(tubeList, 2, 3)));
    ASSERT_TRUE(qevstore::testing::waitAll(both, kProcessLimit));
    const Process& create = both[createFirst ? 0 : 1];
    const Process& remove = both[createFirst ? 1 : 0];
    for (const Process* p : {&create, &remove}) {
      EXPECT_TRUE(p->status == 0 || (p->status == 1 && !p->err().empty())) << p->status << ": " << p->err();
    }
    EXPECT_EQ(number("select count(*) from container_node c where c.num_fnode <> 0 and not exists "
                     "(select 1 from container_node p where p.num_node = c.num_fnode)"),
              0);
    // The delete took the tubes only when none had positions of its own yet.
    if (remove.status == 0) {
      EXPECT_TRUE(childrenOf(box).empty());
      EXPECT_NE(create.status, 0) << "the create reported success over tubes that are gone";
    } else {
      EXPECT_EQ(childrenOf(box).size(), 100u);
    }
    expectSound();
    ++outcomes[std::string(create.status == 0 ? "create done" : "create refused") + ", " +
               (remove.status == 0 ? "delete done" : "delete refused")];
    if (HasFailure()) return;
    // Back to a box with its tubes and nothing below them.
    if (remove.status != 0) {
      const Process undo = runNow(at({"delete", writeList("undo.txt", tubes)}));
      ASSERT_EQ(undo.status, 0) << undo.err();
    }
  }
  for (const auto& [what, times] : outcomes) std::printf("  %s: %d\n", what.c_str(), times);
}

// A layout killed (SIGKILL) at a random moment, again and again. Mode 0
// leaves every container whole or untouched; modes 1 and 2 may leave one
// half-made. check names exactly the half-made containers, check --repair
// leaves a store that check passes, and the layout then completes.
TEST_P(StoreWritersTest, KilledLayoutIsFoundRepairedAndCompleted) {
  constexpr int kRounds = 5;
  constexpr size_t kBoxesPerRound = 10;
  const auto stopAt = Clock::now() + std::chrono::seconds(120);
  const std::vector<int> racks = layOut({1}, 1, 0);
  const std::vector<int> boxes = layOut(racks, 2, 1);
  ASSERT_GE(boxes.size(), kRounds * kBoxesPerRound + kBoxesPerRound);

  // One layout to its end shows how long one takes.
  const std::vector<int> first(boxes.begin(), boxes.begin() + kBoxesPerRound);
  const auto started = Clock::now();
  ASSERT_EQ(layOut(first, 3, 2).size(), kBoxesPerRound * 100);
  const int duration = static_cast<int>(std::chrono::duration_cast<milliseconds>(Clock::now() - started).count());

  std::mt19937 random(4242u + static_cast<unsigned>(sqlMode_));
  int halfMadeSeen = 0;
  int finishedFirst = 0;
  for (int round = 1; round <= kRounds && Clock::now() < stopAt; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<int> mine(boxes.begin() + round * kBoxesPerRound, boxes.begin() + (round + 1) * kBoxesPerRound);
    const std::string list = writeList("kill.txt", mine);
    const int killAfter = static_cast<int>(random() % static_cast<unsigned>(std::max(duration, 20)));
    Process p = start(createWords(list, 3, 2));
    std::this_thread::sleep_for(milliseconds(killAfter));
    qevstore::testing::killNow(p);
    waitForTheKilledWriter();
    // The list is the old one, or (a layout done before the kill reached
    // it) the whole new one.
    if (!p.signalled) {
      EXPECT_EQ(p.status, 0) << p.err();
    }
    const std::string listed = readFile(list);
    if (listed != listText(mine)) {
      std::vector<int> made;
      for (int b : mine) {
        const std::vector<int> children = childrenOf(b);
        made.insert(made.end(), children.begin(), children.end());
      }
      EXPECT_EQ(made.size(), mine.size() * 100);
      EXPECT_EQ(listed, listText(made)) << "the list is neither the old one nor the new one";
      ++finishedFirst;
    }

    // What is half-made, seen from the rows themselves.
    std::set<int> halfMade;
    for (int b : mine) {
      const size_t n = childrenOf(b).size();
      const bool flagged = number("select count(*) from container_node where num_node = " + std::to_string(b) +
                                  " and (num_out = 2 or num_rows > 0)") == 1;
      if ((n != 0 && n != 100) || (n == 0 && flagged)) halfMade.insert(b);
    }
    if (sqlMode_ == 0) {
      EXPECT_TRUE(halfMade.empty()) << "mode 0 left half-made: " << joined({halfMade.begin(), halfMade.end()});
    }
    halfMadeSeen += static_cast<int>(halfMade.size());

    const Check found = check();
    EXPECT_EQ(found.status, halfMade.empty() ? 0 : 1) << found.out;
    EXPECT_EQ(found.nodes, halfMade) << found.out;
    const Check repaired = check(true);
    EXPECT_EQ(repaired.status, 0) << repaired.out;
    expectSound();

    // The layout completes: the boxes without positions are laid out.
    std::vector<int> rest;
    for (int b : mine)
      if (childrenOf(b).empty()) rest.push_back(b);
    if (!rest.empty()) {
      EXPECT_EQ(layOut(rest, 3, 2).size(), rest.size() * 100);
    }
    for (int b : mine) EXPECT_EQ(childrenOf(b).size(), 100u) << "box " << b;
    expectSound();
    if (HasFailure()) return;
  }
  std::printf("  a layout took %d ms; %d of %d runs done before the kill; half-made containers found: %d\n",
              duration, finishedFirst, kRounds, halfMadeSeen);
}

// A repair started again and again while a layout of boxes runs: it never
// takes the box in hand for a half-made one. The layout ends with every
// position it printed, every box whole and laid out, and check finds
// nothing.
TEST_P(StoreWritersTest, ARepairDuringALayoutUndoesNothingOfIt) {
  const std::vector<int> racks = layOut({1}, 1, 0);
  const std::vector<int> boxes = layOut({racks[0], racks[1]}, 2, 1);
  ASSERT_EQ(boxes.size(), 26u);
  const std::string list = writeList("boxes.txt", boxes);
  Process layout = start(createWords(list, 3, 2));
  int repairs = 0;
  std::string said;
  while (qev::testing::running(layout)) {
    const Check c = check(true);
    said += c.out;
    ++repairs;
    EXPECT_EQ(c.out.find("removed"), std::string::npos) << c.out;
  }
  EXPECT_EQ(layout.status, 0) << layout.err();
  const std::vector<int> listed = numbersOf(readFile(list));
  EXPECT_EQ(listed.size(), boxes.size() * 100);
  for (int b : boxes) {
    EXPECT_EQ(childrenOf(b).size(), 100u) << "box " << b;
    EXPECT_EQ(number("select count(*) from container_node where num_node = " + std::to_string(b) +
                     " and num_out = 2 and num_rows = 100 and chr_otherattr = 'box100'"),
              1)
        << "box " << b << " lost its layout";
  }
  EXPECT_EQ(number("select count(*) from container_node where num_fnode in (" + joined(boxes) + ")"),
            static_cast<int64_t>(listed.size()));
  expectSound();
  std::printf("  %d repairs during the layout\n", repairs);
}

// Two layouts of the same boxes at once, both without the first check:
// each box ends with its positions once and its layout, whichever layout
// made them; the one that lost says so.
TEST_P(StoreWritersTest, TwoLayoutsOfTheSameBoxesLeaveEachBoxWholeAndLaidOut) {
  const std::vector<int> racks = layOut({1}, 1, 0);
  const std::vector<int> boxes = layOut({racks[0], racks[1]}, 2, 1);
  ASSERT_EQ(boxes.size(), 26u);
  std::vector<Process> both;
  {
    StartGate gate;
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> words = createWords(writeList("same" + std::to_string(i) + ".txt", boxes), 3, 2);
      words.push_back("--no-check");
      both.push_back(start(words, &gate));
    }
  }
  ASSERT_TRUE(qevstore::testing::waitAll(both, kProcessLimit));
  EXPECT_TRUE(both[0].status == 0 || both[1].status == 0) << both[0].err() << both[1].err();
  for (const Process& p : both) {
    EXPECT_TRUE(p.status == 0 || (p.status == 1 && !p.err().empty())) << p.status << ": " << p.err();
  }
  for (int b : boxes) {
    EXPECT_EQ(childrenOf(b).size(), 100u) << "box " << b;
    EXPECT_EQ(number("select count(*) from container_node where num_node = " + std::to_string(b) +
                     " and num_out = 2 and num_rows = 100 and chr_otherattr = 'box100'"),
              1)
        << "box " << b << " lost its layout";
  }
  expectSound();
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreWritersTest,
                         ::testing::Combine(::testing::Values(std::string("SQLite"), std::string("PostgreSQL")),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::get<0>(info.param) + "_Mode" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
