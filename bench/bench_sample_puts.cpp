// Independent sample commands at once against the same commands one after
// another: N `qevstore sample put` processes (different samples into
// different free tubes of one store) started together behind a gate,
// against N run in turn, in the same run, on the same store. Every put must
// succeed; the ratio says what running them at once costs or saves.
//
// On the reference SQLite store (the home's file: WAL, BusyTimeout 60 s),
// and on PostgreSQL too when QEV_BENCH_POSTGRES (or QEV_TEST_POSTGRES)
// holds the ODBC connection string of a database on a server where it may
// create databases of its own. qevstore is the one beside this program.
//
// Usage: bench_sample_puts [puts] [repetitions]   (default 16 5; medians)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "testing/fixtures.h"
#include "testing/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using qev::testing::Process;

constexpr auto kLimit = std::chrono::milliseconds(300000);

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_sample_puts: %s\n", message.c_str());
  std::exit(1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string qevstorePath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qevstore").string();
}

// A home on a store of its own: tank 1 with its 24 racks, the first rack's
// 13 boxes with 100 tubes each.
class Store {
 public:
  Store(const std::string& dir, const std::string& connect) : dir_(dir), home_(dir + "/home"), connect_(connect) {
    run({"init"});
    const std::string list = dir_ + "/list.txt";
    std::ofstream(list) << "1\n";
    run({"create", list, "--attr", "1", "--level", "0"});
    std::stringstream racks(qev::testing::readFile(list));
    std::string first;
    std::getline(racks, first);
    std::ofstream(list, std::ios::trunc) << first << "\n";
    run({"create", list, "--attr", "2", "--level", "1"});
    run({"create", list, "--attr", "3", "--level", "2"});
  }

  // The words of a command on this store.
  std::vector<std::string> words(std::vector<std::string> command) const {
    command.insert(command.begin(), qevstorePath());
    command.insert(command.end(), {"--home", home_});
    if (!connect_.empty()) command.insert(command.end(), {"--connect", connect_});
    return command;
  }

  Process start(const std::vector<std::string>& command, const qev::testing::StartGate* gate = nullptr) {
    const std::string name = dir_ + "/p" + std::to_string(++started_);
    return qev::testing::startProgram(words(command), name + ".out", name + ".err", gate);
  }

  void run(const std::vector<std::string>& command) {
    Process p = start(command);
    if (qev::testing::finish(p, kLimit) != 0) die(command[0] + " failed: " + p.err());
  }

 private:
  std::string dir_, home_, connect_;
  int started_ = 0;
};

// The put of sample id into tube i (0 to 1299) of the laid-out boxes.
std::vector<std::string> put(int tube, int id) {
  const int box = tube / 100, cell = tube % 100;
  char path[64];
  std::snprintf(path, sizeof path, "1/R01/B%02d/%c%d", box + 1, 'A' + cell / 10, cell % 10 + 1);
  return {"sample", "put", path, "--id", std::to_string(id)};
}

struct Result {
  double serial = 0, together = 0;
  int failed = 0;
};

Result measure(Store& store, int puts, int round) {
  Result r;
  const int first = round * 2 * puts;
  auto t0 = Clock::now();
  for (int i = 0; i < puts; ++i) {
    Process p = store.start(put(first + i, first + i + 1));
    if (qev::testing::finish(p, kLimit) != 0) ++r.failed;
  }
  r.serial = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<Process> all;
  {
    qev::testing::StartGate gate;
    for (int i = 0; i < puts; ++i) all.push_back(store.start(put(first + puts + i, first + puts + i + 1), &gate));
    t0 = Clock::now();
  }
  qev::testing::waitAll(all, kLimit);
  r.together = std::chrono::duration<double>(Clock::now() - t0).count();
  for (const Process& p : all)
    if (p.status != 0) ++r.failed;
  return r;
}

void compare(const char* engine, const std::string& connect, int puts, int repetitions) {
  const std::string dir = qev::testing::makeScratchDir("bench_puts");
  if (dir.empty()) die("cannot make a scratch folder");
  {
    Store store(dir, connect);
    std::vector<double> serial, together;
    int failed = 0;
    for (int r = 0; r < repetitions; ++r) {
      const Result m = measure(store, puts, r);
      serial.push_back(m.serial);
      together.push_back(m.together);
      failed += m.failed;
    }
    std::printf("%-12s %3d puts: one after another %7.3f s, at once %7.3f s, ratio %.2f; %d of %d failed\n", engine,
                puts, median(serial), median(together), median(together) / median(serial), failed,
                2 * puts * repetitions);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  const int puts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (2 * puts * repetitions > 1300) die("at most 1300 puts in all (the tubes of 13 boxes)");
  std::printf("qevstore sample put of different samples into different tubes: at once against one after another,\n"
              "medians of %d runs (wall time of all the processes, start-up included)\n",
              repetitions);
  compare("SQLite", "", puts, repetitions);
  const char* server = std::getenv("QEV_BENCH_POSTGRES");
  if (server == nullptr || *server == '\0') server = std::getenv("QEV_TEST_POSTGRES");
  if (server == nullptr || *server == '\0') {
    std::printf("PostgreSQL: not measured (set QEV_BENCH_POSTGRES to a connection string)\n");
    return 0;
  }
  qev::db::Connection admin;
  std::string error;
  if (!admin.connect(server, &error)) die("PostgreSQL: " + error);
  const std::string database = "qev_bench_puts_" + std::to_string(::getpid());
  admin.exec("drop database if exists " + database + " with (force)");
  if (!admin.exec("create database " + database + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                  &error))
    die("create database: " + error);
  compare("PostgreSQL", qev::testing::connectionWith(server, "Database", database), puts, repetitions);
  admin.exec("drop database if exists " + database + " with (force)");
  return 0;
}
