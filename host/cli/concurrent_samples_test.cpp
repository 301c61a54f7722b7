// Several qevstore sample commands at once on one store, on SQLite and on
// PostgreSQL: commands that race for one sample, one position or one bar
// code, independent commands that must all go through, and writers doing
// random work whose history must replay to the store's state.
//
// The processes are the real program on one home, started together behind
// a gate. Each test bounds the time it waits and kills what is still
// running, by pid.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Engine;
using qevstore::testing::Outcome;
using qevstore::testing::Process;
using qevstore::testing::StartGate;
using Clock = std::chrono::steady_clock;

constexpr auto kProcessLimit = std::chrono::milliseconds(120000);

// Tank 1 of the standard types: 24 racks; R01 to R03 with their 13 boxes;
// B01 to B04 of each of those racks with 100 tubes (A1 to J10).
class ConcurrentSamplesTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    const std::string tank = file("tank.txt", "1\n");
    ASSERT_EQ(ok("create " + tank + " --attr 1 --level 0").status, 0);
    std::vector<std::string> racks = lines(qevstore::testing::readFile(tank));
    racks.resize(3);
    const std::string rackList = file("racks.txt", joinLines(racks));
    ASSERT_EQ(ok("create " + rackList + " --attr 2 --level 1").status, 0);
    const std::vector<std::string> boxes = lines(qevstore::testing::readFile(rackList));
    ASSERT_EQ(boxes.size(), 39u);
    std::vector<std::string> tubeBoxes;
    for (int rack = 0; rack < 3; ++rack)
      for (int box = 0; box < 4; ++box) tubeBoxes.push_back(boxes[rack * 13 + box]);
    ASSERT_EQ(ok("create " + file("boxes.txt", joinLines(tubeBoxes)) + " --attr 3 --level 2").status, 0);
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }
  static std::string joinLines(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + "\n";
    return out;
  }

  Outcome ok(const std::string& arguments) {
    const Outcome r = run(arguments + at());
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    return r;
  }

  // The words of a command on the test's home and store.
  std::vector<std::string> words(std::vector<std::string> command) const {
    command.insert(command.end(), {"--home", home_});
    if (!connect_.empty()) command.insert(command.end(), {"--connect", connect_});
    return command;
  }

  Process start(const std::vector<std::string>& command, const StartGate* gate = nullptr) {
    const std::string name = dir_ + "/p" + std::to_string(++started_);
    return qevstore::testing::startQevstore(words(command), name + ".out", name + ".err", gate);
  }

  // Runs the commands at once; each process once it has ended. With
  // lineUp, on PostgreSQL, every command is held back at its first history
  // row until all of them wait there (or some seconds have passed), so that
  // all have read the store before the first one commits: what the gate
  // alone leaves to the processes' start-up. On SQLite a sample command
  // holds the write lock from its first read on, and nothing can be lined up.
  std::vector<Process> together(const std::vector<std::vector<std::string>>& commands, bool lineUp = false) {
    qev::db::Connection hold;
    std::optional<qev::db::Transaction> history;
    if (lineUp && GetParam() == Engine::kPostgres) {
      std::string error;
      EXPECT_TRUE(hold.connect(storeConnection(), &error)) << error;
      history.emplace(hold.handle());
      EXPECT_TRUE(hold.exec("lock table sample_history in share mode", &error)) << error;
    }
    std::vector<Process> processes;
    {
      StartGate gate;
      for (const auto& command : commands) processes.push_back(start(command, &gate));
    }
    if (history) {
      const std::string waiting = "select count(*) from pg_stat_activity where datname = current_database() and"
                                  " wait_event_type = 'Lock'";
      const auto giveUp = Clock::now() + std::chrono::seconds(10);
      while (value(waiting) != std::to_string(commands.size()) && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(history->commit());
    }
    EXPECT_TRUE(qevstore::testing::waitAll(processes, kProcessLimit)) << "a command did not end";
    return processes;
  }

  // The one process that succeeded; the others failed with a message.
  // -1 when not exactly one did.
  static int onlyWinner(const std::vector<Process>& processes) {
    int winner = -1, winners = 0;
    for (size_t i = 0; i < processes.size(); ++i) {
      if (processes[i].status == 0) {
        winner = static_cast<int>(i);
        ++winners;
        continue;
      }
      EXPECT_EQ(processes[i].status, 1) << "process " << i << ": " << processes[i].err();
      EXPECT_FALSE(processes[i].err().empty()) << "process " << i;
    }
    EXPECT_EQ(winners, 1) << "processes that succeeded";
    return winners == 1 ? winner : -1;
  }

  std::string node(const std::string& path) {
    const std::string out = ok("find " + path).out;
    const size_t at = out.find("node ");
    return at == std::string::npos ? "" : std::to_string(std::atoi(out.c_str() + at + 5));
  }

  // The actions of a sample's history, in order, with from and to: "put >1234".
  std::vector<std::string> history(int sample) {
    std::vector<std::string> out;
    for (const auto& row : query("select chr_action, num_from, num_to from sample_history where num_sample = " +
                                 std::to_string(sample) + " order by num_seq"))
      out.push_back(row[0].value_or("") + " " + row[1].value_or("") + ">" + row[2].value_or(""));
    return out;
  }

  int started_ = 0;
};

// A sample put and taken, then put at nine places at once: it goes to one,
// its history holds one more put, and every other command says where it
// went.
TEST_P(ConcurrentSamplesTest, ASampleIsPutBackOnceWhenNineTryAtOnce) {
  ok("sample put 1/R01/B01/A1 --id 300");
  ok("sample take 1/R01/B01/A1");
  std::vector<std::vector<std::string>> puts;
  for (int i = 1; i <= 9; ++i) puts.push_back({"sample", "put", "1/R01/B02/A" + std::to_string(i), "--id", "300"});
  const std::vector<Process> p = together(puts, true);
  const int winner = onlyWinner(p);
  ASSERT_GE(winner, 0);
  const std::string target = "1/R01/B02/A" + std::to_string(winner + 1);
  EXPECT_NE(p[winner].out().find("put sample 300 at " + target), std::string::npos) << p[winner].out();
  const std::string at = node(target);
  EXPECT_EQ(value("select num_node || '/' || num_deleted from sample_info where num_id = 300"), at + "/0");
  const std::string first = node("1/R01/B01/A1");
  EXPECT_EQ(history(300), (std::vector<std::string>{"put 0>" + first, "take " + first + ">0", "put 0>" + at}));
  for (size_t i = 0; i < p.size(); ++i)
    if (static_cast<int>(i) != winner) {
      EXPECT_NE(p[i].err().find("sample 300"), std::string::npos) << p[i].err();
      EXPECT_NE(p[i].err().find(target), std::string::npos) << p[i].err();
    }
}

// One sample, eight moves to eight places at once: one move, and the sample
// where that one said.
TEST_P(ConcurrentSamplesTest, ASampleIsMovedOnceWhenEightTryAtOnce) {
  ok("sample put 1/R03/B01/A1 --id 5");
  std::vector<std::vector<std::string>> moves;
  for (int i = 1; i <= 8; ++i) moves.push_back({"sample", "move", "1/R03/B01/A1", "1/R03/B02/A" + std::to_string(i)});
  const std::vector<Process> p = together(moves, true);
  const int winner = onlyWinner(p);
  ASSERT_GE(winner, 0);
  const std::string target = "1/R03/B02/A" + std::to_string(winner + 1);
  EXPECT_NE(p[winner].out().find("to " + target), std::string::npos) << p[winner].out();
  const std::string from = node("1/R03/B01/A1"), to = node(target);
  EXPECT_EQ(value("select num_node from sample_info where num_id = 5"), to);
  EXPECT_EQ(history(5), (std::vector<std::string>{"put 0>" + from, "move " + from + ">" + to}));
  // The others say where the sample went, or that it is no longer there.
  for (size_t i = 0; i < p.size(); ++i)
    if (static_cast<int>(i) != winner) {
      const std::string err = p[i].err();
      EXPECT_TRUE(err.find("sample 5 was moved from 1/R03/B01/A1 to " + target) != std::string::npos ||
                  err.find("1/R03/B01/A1 (node " + from + ") is empty") != std::string::npos)
          << err;
    }
}

// A box of nine samples moved to three boxes at once: all nine are in the
// one box of the move that succeeded, each with one move in its history.
TEST_P(ConcurrentSamplesTest, ABoxIsMovedOnceWhenThreeTryAtOnce) {
  std::string csv = "path,id\n";
  for (int i = 1; i <= 9; ++i) csv += "1/R01/B01/A" + std::to_string(i) + "," + std::to_string(i) + "\n";
  ok("sample import " + file("box.csv", csv));
  const std::vector<Process> p = together({{"sample", "move", "--box", "1/R01/B01", "1/R01/B02"},
                                           {"sample", "move", "--box", "1/R01/B01", "1/R01/B03"},
                                           {"sample", "move", "--box", "1/R01/B01", "1/R01/B04"}},
                                          true);
  const int winner = onlyWinner(p);
  ASSERT_GE(winner, 0);
  const std::string box = "1/R01/B0" + std::to_string(winner + 2);
  EXPECT_NE(p[winner].out().find("moved 9 samples"), std::string::npos) << p[winner].out();
  for (int i = 1; i <= 9; ++i) {
    const std::string from = node("1/R01/B01/A" + std::to_string(i)), to = node(box + "/A" + std::to_string(i));
    EXPECT_EQ(value("select num_node from sample_info where num_id = " + std::to_string(i)), to) << "sample " << i;
    EXPECT_EQ(history(i), (std::vector<std::string>{"put 0>" + from, "move " + from + ">" + to})) << "sample " << i;
  }
  for (size_t i = 0; i < p.size(); ++i)
    if (static_cast<int>(i) != winner) {
      const std::string err = p[i].err();
      EXPECT_TRUE(err.find("nothing moved: sample 1 was moved from 1/R01/B01/A1 to " + box + "/A1") !=
                      std::string::npos ||
                  err.find("1/R01/B01 (node " + node("1/R01/B01") + ") holds no samples") != std::string::npos)
          << err;
    }
}

// Six new samples with one new bar code at once: one of them gets it.
// Three rounds, each with a code of its own.
TEST_P(ConcurrentSamplesTest, ABarCodeGoesToOneSampleWhenSixTryAtOnce) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string code = "K" + std::to_string(round);
    std::vector<std::vector<std::string>> puts;
    for (int i = 1; i <= 6; ++i)
      puts.push_back({"sample", "put", "1/R02/B0" + std::to_string(round) + "/A" + std::to_string(i), "--id",
                      std::to_string(round * 100 + i), "--code", code});
    const std::vector<Process> p = together(puts, true);
    const int winner = onlyWinner(p);
    ASSERT_GE(winner, 0);
    const std::string sample = std::to_string(round * 100 + winner + 1);
    EXPECT_EQ(value("select count(*) from sample_info where chr_code = '" + code + "' and num_deleted = 0"), "1");
    EXPECT_EQ(value("select num_id from sample_info where chr_code = '" + code + "'"), sample);
    EXPECT_NE(ok("find --code " + code).out.find("sample " + sample + " is at"), std::string::npos);
    for (size_t i = 0; i < p.size(); ++i)
      if (static_cast<int>(i) != winner) {
        EXPECT_NE(p[i].err().find("bar code " + code), std::string::npos) << p[i].err();
        EXPECT_NE(p[i].err().find("sample " + sample), std::string::npos) << p[i].err();
      }
  }
}

// Sixteen puts of different samples into different tubes at once: none is
// in another's way, so all sixteen go in.
TEST_P(ConcurrentSamplesTest, IndependentPutsAllSucceed) {
  std::vector<std::vector<std::string>> puts;
  for (int i = 0; i < 16; ++i)
    puts.push_back({"sample", "put", "1/R02/B0" + std::to_string(1 + i % 4) + "/C" + std::to_string(1 + i / 4),
                    "--id", std::to_string(i + 1)});
  const std::vector<Process> p = together(puts);
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].status, 0) << "put " << i << ": " << p[i].err();
  EXPECT_EQ(value("select count(*) from sample_info where num_deleted = 0"), "16");
  EXPECT_EQ(value("select count(distinct chr_command) from sample_history"), "16");
}

// An import started while a layout writes: it waits for the layout's locks
// and goes in whole.
TEST_P(ConcurrentSamplesTest, AnImportDuringALayoutGoesIn) {
  const std::string rack = node("1/R04");
  const std::string racks = file("r4.txt", rack + "\n");
  ASSERT_EQ(ok("create " + racks + " --attr 2 --level 1").status, 0);
  std::string csv = "path,id\n";
  for (int i = 1; i <= 100; ++i)
    csv += "1/R03/B03/" + std::string(1, static_cast<char>('A' + (i - 1) / 10)) + std::to_string((i - 1) % 10 + 1) +
           "," + std::to_string(i) + "\n";
  const std::string rows = file("rows.csv", csv);
  std::vector<Process> p;
  p.push_back(start({"create", racks, "--attr", "3", "--level", "2"}));
  // The import starts once the layout has begun to write.
  const std::string boxes = "select count(*) from container_node c join container_node b on c.num_fnode = b.num_node"
                            " where b.num_fnode = " + rack;
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (value(boxes) == "0" && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p.push_back(start({"sample", "import", rows}));
  ASSERT_TRUE(qevstore::testing::waitAll(p, kProcessLimit)) << "the layout or the import did not end";
  EXPECT_EQ(p[0].status, 0) << p[0].err();
  EXPECT_EQ(p[1].status, 0) << p[1].err();
  EXPECT_NE(p[1].out().find("imported 100 samples"), std::string::npos) << p[1].out();
  EXPECT_EQ(value("select count(*) from sample_info"), "100");
}

// Writers doing random puts, takes and moves over eight tubes of one box,
// a fixed count each, as separate processes at once. Afterwards the whole
// history, replayed row by row, ends where every sample is; each command
// that succeeded left its rows and none that was refused did; and check
// finds nothing.
TEST_P(ConcurrentSamplesTest, RandomWritersLeaveAHistoryThatReplaysToTheStore) {
  constexpr int kWriters = 6, kOperations = 30, kTubes = 8, kSamples = 6;
  auto tube = [](int i) { return "1/R03/B04/A" + std::to_string(i + 1); };
  std::vector<Process> writers;
  {
    StartGate gate;
    for (int w = 0; w < kWriters; ++w) {
      const std::string base = dir_ + "/writer" + std::to_string(w);
      writers.push_back(qev::testing::startFunction(
          [&, w, base] {
            std::mt19937 random(7919u * static_cast<unsigned>(w + 1) + (GetParam() == Engine::kSqlite ? 0u : 1u));
            int done = 0, refused = 0, wrong = 0;
            for (int op = 0; op < kOperations; ++op) {
              const unsigned draw = random() % 10;
              const int a = static_cast<int>(random() % kTubes), b = static_cast<int>(random() % kTubes);
              const int sample = 1 + static_cast<int>(random() % kSamples);
              std::vector<std::string> command =
                  draw < 4   ? std::vector<std::string>{"sample", "put", tube(a), "--id", std::to_string(sample)}
                  : draw < 6 ? std::vector<std::string>{"sample", "take", tube(a)}
                             : std::vector<std::string>{"sample", "move", tube(a), tube(b)};
              const std::string name = base + "_" + std::to_string(op);
              Process p = qevstore::testing::startQevstore(words(command), name + ".out", name + ".err");
              qev::testing::finish(p, kProcessLimit);
              const std::string err = p.err();
              if (p.status == 0) {
                ++done;
              } else if (p.status == 1 && !err.empty() && err.find("locked") == std::string::npos &&
                         err.find("cannot") == std::string::npos) {
                ++refused;
              } else {
                ++wrong;
                std::fprintf(stderr, "%s: status %d: %s", name.c_str(), p.status, err.c_str());
              }
            }
            // The child ends with _exit, which flushes nothing.
            std::printf("%d %d %d\n", done, refused, wrong);
            std::fflush(stdout);
            return 0;
          },
          &gate, base + ".out", base + ".err"));
    }
  }
  ASSERT_TRUE(qevstore::testing::waitAll(writers, kProcessLimit)) << "a writer did not end";
  int done = 0, refused = 0;
  for (int w = 0; w < kWriters; ++w) {
    int d = -1, r = -1, wrong = -1;
    std::sscanf(writers[w].out().c_str(), "%d %d %d", &d, &r, &wrong);
    EXPECT_EQ(wrong, 0) << "writer " << w << ": " << writers[w].err();
    done += d;
    refused += r;
  }
  EXPECT_EQ(done + refused, kWriters * kOperations);
  EXPECT_EQ(value("select count(distinct chr_command) from sample_history"), std::to_string(done))
      << "commands that succeeded and commands that left history rows";

  // The replay: a put only of a sample out of the store, a move or a take
  // only from where the sample is; at the end each sample where its row says.
  struct Place {
    bool present = false;
    int node = 0;
  };
  std::map<int, Place> replayed;
  int differences = 0;
  for (const auto& row : query("select num_sample, chr_action, num_from, num_to, num_seq from sample_history"
                               " order by num_seq")) {
    const int sample = std::stoi(row[0].value_or("0")), from = std::stoi(row[2].value_or("0")),
              to = std::stoi(row[3].value_or("0"));
    const std::string action = row[1].value_or("");
    Place& at = replayed[sample];
    const bool follows = action == "put" ? !at.present : at.present && at.node == from;
    if (!follows) {
      ++differences;
      ADD_FAILURE() << "history row " << row[4].value_or("") << ": " << action << " of sample " << sample
                    << " from " << from << " to " << to << " while it is " << (at.present ? "at " : "out, last at ")
                    << at.node;
    }
    at = action == "take" ? Place{false, from} : Place{true, to};
  }
  for (const auto& row : query("select num_id, num_deleted, num_node from sample_info")) {
    const int sample = std::stoi(row[0].value_or("0"));
    const Place store{row[1].value_or("") == "0", std::stoi(row[2].value_or("0"))};
    const Place& history = replayed[sample];
    if (history.present != store.present || history.node != store.node) {
      ++differences;
      ADD_FAILURE() << "sample " << sample << ": the history ends " << (history.present ? "at " : "out, last at ")
                    << history.node << ", the store has it " << (store.present ? "at " : "out, last at ")
                    << store.node;
    }
  }
  EXPECT_EQ(differences, 0);
  const Outcome c = run("check" + at());
  EXPECT_EQ(c.status, 0) << c.out;
  std::printf("  %d writers, %d operations: %d done, %d refused; %d differences between the replayed history and "
              "the store\n",
              kWriters, kWriters * kOperations, done, refused, differences);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentSamplesTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
