// `qevstore tree 1` of the demo tank (31,537 rows: the tank, 24 rack
// positions, 312 box positions, 31,200 tube positions) on SQLite and, when
// a server is given, on PostgreSQL, against the same rows read with one
// plain query through the same database layer, in the same run:
//
//   tree            the whole command, a process of its own, output to /dev/null
//   tree --depth 0  the same process printing one node: start-up, loading
//                   the plug-in, connecting
//   subtree         the command's work in this process: the recursive query
//                   and the position strings
//   plain query     select of the same columns of every row, no recursion
//
// Usage: bench_tree [runs]   (default 5; the median of each counts)
// With QEV_TEST_POSTGRES set (an ODBC connection string of a database on a
// server where this user may create databases; bench/bench_tree.sh starts
// one) the same is measured on a database made for the run and dropped
// after it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "host/store/home.h"
#include "host/store/position_labels.h"
#include "host/store/store_queries.h"
#include "testing/fixtures.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
using qev::bench::quoted;
using qev::bench::sh;

using Clock = std::chrono::steady_clock;

// What the position strings add up to, kept so that making them is not
// optimised away.
volatile size_t labelBytes = 0;

double timed(int runs, const std::function<bool()>& work) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!work()) return -1;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(seconds);
}

// Lays out the demo tank in home (on connect, or the home's SQLite file
// when "") and measures it. false when a step failed.
bool measure(const char* engine, const std::string& home, const std::string& connect, int runs) {
  const std::string qevstore = binDir() + "qevstore";
  const std::string source = connect.empty() ? "" : " --connect " + quoted(connect);
  if (!sh(qevstore + " init " + quoted(home) + source + " >/dev/null") ||
      !sh(qevstore + " demo " + quoted(home) + " >/dev/null 2>&1")) {
    std::fprintf(stderr, "bench_tree: cannot lay out the demo tank on %s\n", engine);
    return false;
  }
  const std::string tree = qevstore + " tree 1 --home " + quoted(home);
  qev::db::Connection store;
  std::string error;
  if (!store.connect(connect.empty() ? qev::db::sqliteConnectionString(qevstore::storePath(home)) : connect,
                     &error)) {
    std::fprintf(stderr, "bench_tree: %s\n", error.c_str());
    return false;
  }
  size_t subtreeRows = 0, plainRows = 0;
  const double command = timed(runs, [&] { return sh(tree + " >/dev/null"); });
  const double startUp = timed(runs, [&] { return sh(tree + " --depth 0 >/dev/null"); });
  const double subtree = timed(runs, [&] {
    std::vector<qevstore::SubtreeNode> nodes;
    if (!qevstore::subtreeOf(store, 1, INT_MAX, &nodes, &error)) return false;
    qevstore::PositionLabels labels(home);
    for (const qevstore::SubtreeNode& n : nodes) labelBytes += labels.label(n.parentType, n.position).size();
    subtreeRows = nodes.size();
    return true;
  });
  const double plain = timed(runs, [&] {
    qev::db::Rows rows;
    if (!store.query("select num_node, num_fnode, num_posinfnode, chr_name, chr_otherattr from container_node",
                     &rows, &error))
      return false;
    plainRows = rows.size();
    return true;
  });
  if (command < 0 || startUp < 0 || subtree < 0 || plain < 0) {
    std::fprintf(stderr, "bench_tree: a run on %s failed %s\n", engine, error.c_str());
    return false;
  }
  std::printf("%-10s tree %7.3f s   tree --depth 0 %7.3f s   subtree %7.3f s (%zu rows)   plain query %7.3f s "
              "(%zu rows)   subtree / plain %5.2f\n",
              engine, command, startUp, subtree, subtreeRows, plain, plainRows, subtree / plain);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qev_bench_tree_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("qevstore tree 1 of the demo tank, median of %d runs each\n", runs);
  bool ok = measure("SQLite", dir + "/sqlite", "", runs);

  if (const char* server = std::getenv("QEV_TEST_POSTGRES"); server != nullptr && *server != '\0') {
    qev::db::Connection admin;
    std::string error;
    const std::string name = "qev_bench_tree_" + std::to_string(::getpid());
    if (!admin.connect(server, &error) ||
        !admin.exec("create database " + name + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                    &error)) {
      std::fprintf(stderr, "bench_tree: %s\n", error.c_str());
      ok = false;
    } else {
      ok = measure("PostgreSQL", dir + "/postgres", qev::testing::connectionWith(server, "Database", name), runs) && ok;
      admin.exec("drop database if exists " + name + " with (force)");
    }
  } else {
    std::printf("PostgreSQL: not measured (QEV_TEST_POSTGRES is not set; bench/bench_tree.sh starts a server)\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
