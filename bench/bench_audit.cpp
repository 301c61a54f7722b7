// What the audit trail costs: the demo tank laid out with `qevstore create`
// (31,537 positions, three levels) on a store with the trail against the
// same layout on a store without it, in pairs run in turns, on SQLite and,
// when QEV_TEST_POSTGRES names a server's database, on PostgreSQL (a
// database of its own per run); and `qevstore check --audit` on a chain of
// ROWS rows (1,000,000 by default).
//
//   bench_audit [RUNS] [ROWS]      (bench/bench_audit.sh starts a server)
//
// The store without the trail is the same schema with the trail's writers
// taken away: on SQLite the table (the host then adds no trigger to its
// connection), on PostgreSQL the triggers on the store's tables.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "db/odbc.h"
#include "host/store/audit.h"
#include "host/store/home.h"
#include "host/store/session.h"
#include "testing/postgres.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
using qev::bench::sh;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class Bench {
 public:
  Bench(std::string dir, std::string server) : dir_(std::move(dir)), server_(std::move(server)) {}

  // A fresh home (on its own database on PostgreSQL), with or without the
  // trail; "" when it cannot be made.
  std::string freshHome(bool postgres, bool audit, int run) {
    const std::string home = dir_ + "/home" + std::to_string(run) + (audit ? "a" : "b") + (postgres ? "p" : "s");
    std::string connect;
    if (postgres) {
      const std::string name = "qev_bench_audit_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
      if (!admin_.handle() && !admin_.connect(server_, nullptr)) return "";
      if (!admin_.exec("create database " + name +
                       " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0"))
        return "";
      names_.push_back(name);
      connect = qev::testing::connectionWith(server_, "Database", name);
    }
    if (!sh(qevstore_ + " init " + qev::bench::quoted(home) + (postgres ? " --connect " + qev::bench::quoted(connect) : "") + " >/dev/null"))
      return "";
    if (!audit) {
      qev::db::Connection store;
      const std::string how = postgres ? connect : qev::db::sqliteConnectionString(qevstore::storePath(home));
      if (!store.connect(how, nullptr)) return "";
      const std::vector<std::string> drops =
          postgres ? std::vector<std::string>{"drop trigger audit_container_update on container_node",
                                              "drop trigger audit_container_insert on container_node",
                                              "drop trigger audit_container_delete on container_node"}
                   : std::vector<std::string>{"drop table audit_log"};
      for (const std::string& sql : drops)
        if (!store.exec(sql)) return "";
    }
    std::ofstream(dir_ + "/list.txt") << "1\n";
    return home;
  }

  // The demo tank's three levels laid out; seconds, or -1.
  double layOut(const std::string& home) {
    const auto start = Clock::now();
    for (int level = 0; level < 3; ++level)
      if (!sh(qevstore_ + " create " + qev::bench::quoted(dir_ + "/list.txt") + " --attr " + std::to_string(level + 1) +
              " --level " + std::to_string(level) + " --progress never --home " + qev::bench::quoted(home) + " >/dev/null"))
        return -1;
    return seconds(start);
  }

  // A chain of rows rows in the home's store, written as the engine writes
  // it (SQL on PostgreSQL, the host's hash on SQLite), in one transaction.
  bool fillChain(const std::string& home, bool postgres, int64_t rows) {
    qev::db::Connection store;
    std::string error;
    qevstore::SessionOptions options;
    options.home = home;
    if (!qevstore::connectStore(options, &store, &error)) {
      std::fprintf(stderr, "bench_audit: %s\n", error.c_str());
      return false;
    }
    if (postgres) {
      // In parts, each a statement that ends well within the commit wait.
      for (int64_t from = 1; from <= rows; from += 50000) {
        const int64_t to = std::min(rows, from + 49999);
        if (!store.exec("select qev_audit_append_all(array(select row('note', 0, '', '', 'row ' || g)"
                        "::qev_audit_change from generate_series(" + std::to_string(from) + ", " +
                        std::to_string(to) + ") g))",
                        &error)) {
          std::fprintf(stderr, "bench_audit: %s\n", error.c_str());
          return false;
        }
      }
      return true;
    }
    qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
    if (!transaction.began()) return false;
    std::vector<qevstore::AuditChange> changes;
    for (int64_t i = 1; i <= rows; ++i) {
      changes.push_back(qevstore::AuditChange{"note", 0, "", "", "row " + std::to_string(i)});
      if (changes.size() == 10000 || i == rows) {
        if (!qevstore::appendAudit(store, changes, &error)) {
          std::fprintf(stderr, "bench_audit: %s\n", error.c_str());
          return false;
        }
        changes.clear();
      }
    }
    return transaction.commit();
  }

  double checkAudit(const std::string& home) {
    const auto start = Clock::now();
    if (!sh(qevstore_ + " check --audit --home " + qev::bench::quoted(home) + " >/dev/null")) return -1;
    return seconds(start);
  }

  ~Bench() {
    for (const std::string& name : names_) admin_.exec("drop database if exists " + name + " with (force)");
  }

 private:
  std::string dir_, server_;
  const std::string qevstore_ = binDir() + "qevstore";
  qev::db::Connection admin_;
  std::vector<std::string> names_;
  int databases_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int64_t rows = argc > 2 ? std::atoll(argv[2]) : 1000000;
  std::string dir = "/tmp/qev_bench_audit.XXXXXX";
  if (const char* t = std::getenv("TMPDIR")) dir = std::string(t) + "/qev_bench_audit.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const char* server = std::getenv("QEV_TEST_POSTGRES");
  Bench bench(dir, server ? server : "");
  std::vector<bool> engines{false};
  if (server && *server) engines.push_back(true);
  std::printf("the demo tank laid out (3 levels, qevstore create), with the audit trail / without, %d pairs in turns\n",
              runs);
  std::printf("%-11s %10s %10s %10s %8s %8s\n", "engine", "with (s)", "without", "ratio", "min", "max");
  for (bool postgres : runs > 0 ? engines : std::vector<bool>{}) {
    std::vector<double> with, without, ratios;
    for (int run = 0; run < runs; ++run) {
      double pair[2] = {0, 0};
      // The one laid out first alternates from pair to pair.
      for (int k = 0; k < 2; ++k) {
        const bool audit = (run + k) % 2 == 0;
        const std::string home = bench.freshHome(postgres, audit, run);
        const double t = home.empty() ? -1 : bench.layOut(home);
        if (t < 0) {
          std::fprintf(stderr, "bench_audit: a layout failed\n");
          return 1;
        }
        pair[audit ? 0 : 1] = t;
      }
      with.push_back(pair[0]);
      without.push_back(pair[1]);
      ratios.push_back(pair[0] / pair[1]);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-11s %10.3f %10.3f %9.3fx %7.3fx %7.3fx\n", postgres ? "PostgreSQL" : "SQLite", median(with),
                median(without), median(ratios), sorted.front(), sorted.back());
    std::fflush(stdout);
  }
  if (rows > 0) {
    std::printf("\nqevstore check --audit on %lld rows (median of 3; the command's start-up included)\n",
                static_cast<long long>(rows));
    for (bool postgres : engines) {
      const std::string home = bench.freshHome(postgres, true, 99);
      const auto start = Clock::now();
      if (home.empty() || !bench.fillChain(home, postgres, rows)) {
        std::fprintf(stderr, "bench_audit: cannot fill the chain\n");
        return 1;
      }
      const double filled = seconds(start);
      std::vector<double> times;
      for (int i = 0; i < 3; ++i) times.push_back(bench.checkAudit(home));
      std::printf("%-11s %8.2f s   (the chain written in %.1f s)\n", postgres ? "PostgreSQL" : "SQLite",
                  median(times), filled);
    }
  }
  sh("rm -rf " + qev::bench::quoted(dir));
  return 0;
}
