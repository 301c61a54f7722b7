// The drawing's occupancy query and `stats` on a PostgreSQL store of 50
// demo tanks (1,576,851 rows), planned from the statistics the store has
// at each step, against the single join down the tree that they were
// before, in the same run:
//
//   occupancy       childrenOccupancy of a tank: what the colour service
//                   asks once per drawing of view 0 (24 racks, 31,200 tubes)
//   stats           levelStats of the same tank (qevstore stats)
//   ... one join    the same counts as one join from the tank down to the
//                   samples, which PostgreSQL estimates at about a hundred
//                   rows where there are 31,200, on a connection as the
//                   host had it before (the server compiles costly queries)
//
// The occupancy and stats are measured on a connection as the host makes
// it (prepareStoreConnection).
//
// The steps: the tanks laid out with `qevstore create` and the demo's 56
// samples put in by `qevstore demo`; 1,000 samples more imported with
// `qevstore sample import` (a new lab's store: the host refreshed the
// statistics after the layout, the demo and the import); the same with
// the statistics of both tables removed (a store nobody analyzed, as the
// host left it before it refreshed them; needs a superuser); after an
// analyze of both; with 60 % of the tubes holding a sample, put in with one
// statement (no command, so no refresh), and after an analyze again. The
// tables' autovacuum is off, so that the statistics are the ones each step
// leaves.
//
// Usage: bench_plans [runs]   (default 7; the median of each counts), with
// QEV_TEST_POSTGRES naming a database on a server where this user may
// create databases (bench/bench_plans.sh starts one).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "host/store/occupancy.h"
#include "host/store/query_planning.h"
#include "testing/postgres.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
using qev::bench::quoted;
using qev::bench::sh;

using Clock = std::chrono::steady_clock;

constexpr int kTanks = 50;
constexpr int kTank = 25;  // the tank drawn and counted

double medianMs(int runs, const std::function<bool()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!work()) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The queries before: one join from the tank down to the samples.
const char* const kOccupancyOneJoin =
    "select n0.num_node, count(distinct n1.num_node), count(n2.num_node), count(s.num_id), 0 from container_node n0"
    " left join container_node n1 on n1.num_fnode = n0.num_node left join container_node n2 on n2.num_fnode ="
    " n1.num_node left join sample_info s on s.num_node = n2.num_node and s.num_deleted = 0 where n0.num_fnode = ?"
    " group by n0.num_node, n0.num_posinfnode order by n0.num_posinfnode, n0.num_node";
const char* const kStatsOneJoin[] = {
    "select count(*), sum(case when exists (select 1 from container_node c where c.num_fnode = n1.num_node) then 1"
    " else 0 end) from container_node n1 where n1.num_fnode = ?",
    "select count(*), sum(case when exists (select 1 from container_node c where c.num_fnode = n2.num_node) then 1"
    " else 0 end) from container_node n1 join container_node n2 on n2.num_fnode = n1.num_node where n1.num_fnode = ?",
    "select count(*), sum((select count(*) from sample_info s where s.num_node = n3.num_node and s.num_deleted = 0))"
    " from container_node n1 join container_node n2 on n2.num_fnode = n1.num_node join container_node n3 on"
    " n3.num_fnode = n2.num_node where n1.num_fnode = ?",
};

struct Bench {
  qev::db::Connection store;   // as the host makes it
  qev::db::Connection before;  // as it made it before
  int runs;
  std::string error;

  bool exec(const std::string& sql) {
    if (store.exec(sql, &error)) return true;
    std::fprintf(stderr, "bench_plans: %s: %s\n", sql.c_str(), error.c_str());
    return false;
  }

  // The four measures at one step; false when a query failed or the two
  // forms disagree.
  bool measure(const char* step) {
    std::vector<qevstore::Occupancy> occupancy;
    std::vector<qevstore::LevelStats> levels;
    qev::db::Rows joined;
    std::vector<int> statsJoined;
    const double now = medianMs(runs, [&] { return qevstore::childrenOccupancy(store, kTank, 1, &occupancy, &error); });
    const double oneJoin = medianMs(runs, [&] { return before.query(kOccupancyOneJoin, {kTank}, &joined, &error); });
    const double stats = medianMs(runs, [&] { return qevstore::levelStats(store, kTank, 0, &levels, &error); });
    const double statsBefore = medianMs(runs, [&] {
      statsJoined.clear();
      for (const char* sql : kStatsOneJoin) {
        qev::db::Rows rows;
        if (!before.query(sql, {kTank}, &rows, &error)) return false;
        statsJoined.push_back(rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str()));
        statsJoined.push_back(rows.empty() || !rows[0][1] ? 0 : std::atoi(rows[0][1]->c_str()));
      }
      return true;
    });
    if (now < 0 || oneJoin < 0 || stats < 0 || statsBefore < 0) {
      std::fprintf(stderr, "bench_plans: %s: %s\n", step, error.c_str());
      return false;
    }
    int tubes = 0, occupied = 0, joinedTubes = 0, joinedOccupied = 0;
    for (const qevstore::Occupancy& o : occupancy) {
      tubes += o.positions;
      occupied += o.occupied;
    }
    for (const qev::db::Row& row : joined) {
      joinedTubes += std::atoi(row[2]->c_str());
      joinedOccupied += std::atoi(row[3]->c_str());
    }
    std::vector<int> statsNow;
    for (const qevstore::LevelStats& l : levels) {
      statsNow.push_back(l.positions);
      statsNow.push_back(l.occupied);
    }
    if (tubes != joinedTubes || occupied != joinedOccupied || statsNow != statsJoined) {
      std::fprintf(stderr, "bench_plans: %s: the two forms count differently\n", step);
      return false;
    }
    std::printf("%-44s %9.1f %9.1f %7.2fx %9.1f %9.1f %7.2fx   %d of %d tubes\n", step, now, oneJoin, oneJoin / now,
                stats, statsBefore, statsBefore / stats, occupied, tubes);
    std::fflush(stdout);
    return true;
  }
};

// `qevstore sample import` of 1,000 samples: the first ten boxes of rack 2
// of tank 1 (the demo's are in its rack 1).
bool importSamples(const std::string& qevstore, const std::string& home, const std::string& dir) {
  const std::string csv = dir + "/samples.csv";
  std::ofstream out(csv);
  out << "path,id,name,code\n";
  int id = 0;
  for (int box = 1; box <= 10; ++box)
    for (char row = 'A'; row <= 'J'; ++row)
      for (int col = 1; col <= 10; ++col) {
        ++id;
        char line[96];
        std::snprintf(line, sizeof line, "1/R02/B%02d/%c%d,%d,sample %d,I%d\n", box, row, col, 1000 + id, id, id);
        out << line;
      }
  out.close();
  return sh(qevstore + " sample import " + quoted(csv) + " --home " + quoted(home) + " >/dev/null");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const char* server = std::getenv("QEV_TEST_POSTGRES");
  if (server == nullptr || *server == '\0') {
    std::fprintf(stderr, "bench_plans: QEV_TEST_POSTGRES is not set (bench/bench_plans.sh starts a server)\n");
    return 1;
  }
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qev_bench_plans_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  qev::db::Connection admin;
  std::string error;
  const std::string name = "qev_bench_plans_" + std::to_string(::getpid());
  if (!admin.connect(server, &error) ||
      !admin.exec("create database " + name + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                  &error)) {
    std::fprintf(stderr, "bench_plans: %s\n", error.c_str());
    return 1;
  }
  const std::string connect = qev::testing::connectionWith(server, "Database", name);
  const std::string qevstore = binDir() + "qevstore", home = dir + "/home";
  Bench bench{{}, {}, runs, {}};
  bool ok = sh(qevstore + " init " + quoted(home) + " --connect " + quoted(connect) + " >/dev/null") &&
            bench.store.connect(connect, &error) && bench.before.connect(connect, &error) &&
            bench.exec("alter table container_node set (autovacuum_enabled = false)") &&
            bench.exec("alter table sample_info set (autovacuum_enabled = false)");
  if (ok) qevstore::prepareStoreConnection(bench.store);
  if (ok) {
    std::printf("laying out %d demo tanks with qevstore create...\n", kTanks);
    std::fflush(stdout);
    std::string list;
    for (int tank = 1; tank <= kTanks; ++tank) list += std::to_string(tank) + "\n";
    std::ofstream(dir + "/list.txt") << list;
    const auto start = Clock::now();
    for (int level = 0; level < 3 && ok; ++level)
      ok = sh(qevstore + " create " + quoted(dir + "/list.txt") + " --attr " + std::to_string(level + 1) +
              " --level " + std::to_string(level) + " --progress never --home " + quoted(home) + " >/dev/null");
    ok = ok && sh(qevstore + " demo " + quoted(home) + " >/dev/null");
    std::printf("laid out in %.0f s\n\n", std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (ok) {
    std::printf("tank %d of %d, median of %d runs (ms)\n", kTank, kTanks, runs);
    std::printf("%-44s %9s %9s %8s %9s %9s %8s\n", "step", "occupancy", "one join", "", "stats", "one join", "");
    ok = bench.measure("laid out, the demo's 56 samples") && importSamples(qevstore, home, dir) &&
         bench.measure("1,000 samples imported");
  }
  // Removing statistics is a superuser's right: the step is left out for another user.
  if (ok && bench.store.exec("delete from pg_statistic where starelid in ('container_node'::regclass,"
                             " 'sample_info'::regclass)",
                             &error)) {
    ok = bench.exec("update pg_class set reltuples = -1 where oid in ('container_node'::regclass,"
                    " 'sample_info'::regclass)") &&
         bench.measure("the same, statistics removed");
  }
  ok = ok && bench.exec("analyze container_node") && bench.exec("analyze sample_info") &&
       bench.measure("after analyze");
  // 60 % of the tubes of every tank hold a sample.
  ok = ok &&
       bench.exec("insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state) select"
                  " 100000 + t.num_node, t.num_node, 'sample', 'C' || t.num_node, 0, 1 from container_node t join"
                  " container_node b on b.num_node = t.num_fnode join container_node r on r.num_node = b.num_fnode"
                  " join container_node k on k.num_node = r.num_fnode where k.num_fnode = 0 and t.num_node % 10 < 6"
                  " and not exists (select 1 from sample_info s where s.num_node = t.num_node)") &&
       bench.measure("60 % of the tubes filled") && bench.exec("analyze sample_info") &&
       bench.measure("after analyze");

  bench.store.disconnect();
  bench.before.disconnect();
  admin.exec("drop database if exists " + name + " with (force)");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
