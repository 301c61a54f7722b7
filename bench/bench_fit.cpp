// `qevstore plan` on a store of 50 demo tanks (1,576,851 rows: each tank 24
// racks of 13 boxes of 10 x 10 tubes), on SQLite and, when a server is
// given, on PostgreSQL, with 1,000 samples spread over tank 1 and holds on
// a box of tank 2. In the same run, against two baselines:
//
//   plan --boxes 20 / --rack   the whole command, a process of its own
//   query and ranking          the one query of the free boxes (racks) and
//                              their ranking, in this process
//   tree 1 --depth 0           the least a command costs: start-up, loading
//                              the plug-in, connecting
//   count of the boxes         select count(*) of the box rows, the same
//                              walk from the tanks down the index of children
//
//   bench_fit [RUNS]   (default 7; the median of each counts)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "host/store/home.h"
#include "host/store/plan.h"
#include "host/store/query_planning.h"
#include "testing/fixtures.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
using qev::bench::sh;
using Clock = std::chrono::steady_clock;

constexpr int kTanks = 50;

double timed(int runs, const std::function<bool()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!work()) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(ms);
}

bool measure(const char* engine, const std::string& dir, const std::string& connect, int runs) {
  const std::string qevstore = binDir() + "qevstore", home = dir + "/home";
  const std::string at = " --home " + qev::bench::quoted(home);
  std::filesystem::create_directories(dir);
  bool ok = sh(qevstore + " init " + qev::bench::quoted(home) +
               (connect.empty() ? "" : " --connect " + qev::bench::quoted(connect)) + " >/dev/null");
  std::string list;
  for (int tank = 1; tank <= kTanks; ++tank) list += std::to_string(tank) + "\n";
  std::ofstream(dir + "/list.txt") << list;
  const auto start = Clock::now();
  for (int level = 0; level < 3 && ok; ++level)
    ok = sh(qevstore + " create " + qev::bench::quoted(dir + "/list.txt") + " --attr " + std::to_string(level + 1) +
            " --level " + std::to_string(level) + " --progress never" + at + " >/dev/null");
  // 1,000 samples: ten in each of 100 boxes of tank 1; a box of tank 2 held.
  std::ofstream csv(dir + "/samples.csv");
  csv << "path,id\n";
  for (int i = 0; i < 1000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "1/R%02d/B%02d/A%d,%d\n", 1 + (i / 10) / 13 % 24, 1 + (i / 10) % 13, 1 + i % 10,
                  i + 1);
    csv << line;
  }
  csv.close();
  ok = ok && sh(qevstore + " sample import " + qev::bench::quoted(dir + "/samples.csv") + at + " >/dev/null") &&
       sh(qevstore + " reserve 2/R01/B01 --for bench" + at + " >/dev/null");
  if (!ok) {
    std::fprintf(stderr, "bench_fit: cannot lay out the store on %s\n", engine);
    return false;
  }
  std::printf("%s: %d demo tanks laid out in %.0f s\n", engine, kTanks,
              std::chrono::duration<double>(Clock::now() - start).count());
  qev::db::Connection store;
  std::string error;
  if (!store.connect(connect.empty() ? qev::db::sqliteConnectionString(qevstore::storePath(home)) : connect, &error)) {
    std::fprintf(stderr, "bench_fit: %s\n", error.c_str());
    return false;
  }
  qevstore::prepareStoreConnection(store);
  size_t freeBoxes = 0, freeRacks = 0;
  const double boxesCommand =
      timed(runs, [&] { return sh(qevstore + " plan --boxes 20 --type box100 --near 25" + at + " >/dev/null"); });
  const double racksCommand = timed(runs, [&] { return sh(qevstore + " plan --rack rack13" + at + " >/dev/null"); });
  const double boxesQuery = timed(runs, [&] {
    std::vector<qevstore::FreePlace> places;
    if (!qevstore::freeBoxes(store, "box100", &places, &error)) return false;
    freeBoxes = places.size();
    return qevstore::rankPlaces(places, 20, 25).fits;
  });
  const double racksQuery = timed(runs, [&] {
    std::vector<qevstore::FreePlace> places;
    if (!qevstore::freeRacks(store, "rack13", &places, &error)) return false;
    freeRacks = places.size();
    return qevstore::rankPlaces(places, 1, 25).fits;
  });
  const double startUp = timed(runs, [&] { return sh(qevstore + " tree 1 --depth 0" + at + " >/dev/null"); });
  const double count = timed(runs, [&] {
    qev::db::Rows rows;
    return store.query("select count(*) from container_node t join container_node r on r.num_fnode = t.num_node"
                       " join container_node b on b.num_fnode = r.num_node where t.num_fnode = 0",
                       &rows, &error);
  });
  if (boxesQuery < 0 || racksQuery < 0 || count < 0) {
    std::fprintf(stderr, "bench_fit: %s\n", error.c_str());
    return false;
  }
  std::printf("%-10s plan --boxes 20: %6.1f ms (query and ranking %6.1f ms, %zu free boxes)   plan --rack: %6.1f ms "
              "(%6.1f ms, %zu places)   tree 1 --depth 0: %6.1f ms   count of the boxes: %6.1f ms\n",
              engine, boxesCommand, boxesQuery, freeBoxes, racksCommand, racksQuery, freeRacks, startUp, count);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qev_bench_fit_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("qevstore plan on %d demo tanks, median of %d runs each\n", kTanks, runs);
  bool ok = measure("SQLite", dir + "/sqlite", "", runs);
  if (const char* server = std::getenv("QEV_TEST_POSTGRES"); server != nullptr && *server != '\0') {
    qev::db::Connection admin;
    std::string error;
    const std::string name = "qev_bench_fit_" + std::to_string(::getpid());
    if (!admin.connect(server, &error) ||
        !admin.exec("create database " + name + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                    &error)) {
      std::fprintf(stderr, "bench_fit: %s\n", error.c_str());
      ok = false;
    } else {
      ok = measure("PostgreSQL", dir + "/postgres", qev::testing::connectionWith(server, "Database", name), runs) && ok;
      admin.exec("drop database if exists " + name + " with (force)");
    }
  } else {
    std::printf("PostgreSQL: not measured (QEV_TEST_POSTGRES is not set; bench/bench_fit.sh starts a server)\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
