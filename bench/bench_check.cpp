// `qevstore check 1` of one demo tank in stores of 1, 10 and 50 demo tanks
// (31,537 rows a tank), on SQLite and, when a server is given, on
// PostgreSQL. The stores are laid out with `qevstore create`, one level at a
// time, and the demo's samples put in by `qevstore demo`. The check of the
// 1-tank store and of each larger store run in turns, one pair after the
// other; the median of the per-pair ratios is reported with their min and
// max, next to the median times.
//
// Usage: bench_check [pairs]   (default 7)
// With QEV_TEST_POSTGRES set (an ODBC connection string of a database on a
// server where this user may create databases) the same is measured on
// databases made for the run and dropped after it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "testing/fixtures.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
using qev::bench::quoted;
using qev::bench::sh;

using Clock = std::chrono::steady_clock;
constexpr int kSizes[] = {1, 10, 50};

// Seconds of one `check 1`; -1 when it did not end with "nothing found".
double checkOnce(const std::string& home) {
  const auto start = Clock::now();
  const bool ok = sh(binDir() + "qevstore check 1 --home " + quoted(home) + " >/dev/null");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : -1;
}

// A home with tanks demo tanks, on connect (the home's SQLite file when "").
bool layOut(const std::string& dir, const std::string& home, const std::string& connect, int tanks) {
  const std::string qevstore = binDir() + "qevstore";
  const std::string source = connect.empty() ? "" : " --connect " + quoted(connect);
  std::string list;
  for (int tank = 1; tank <= tanks; ++tank) list += std::to_string(tank) + "\n";
  const std::string listFile = dir + "/list_" + std::to_string(tanks) + ".txt";
  std::ofstream(listFile) << list;
  bool ok = sh(qevstore + " init " + quoted(home) + source + " >/dev/null");
  for (int level = 0; level < 3 && ok; ++level)
    ok = sh(qevstore + " create " + quoted(listFile) + " --attr " + std::to_string(level + 1) + " --level " +
            std::to_string(level) + " --progress never --home " + quoted(home) + " >/dev/null");
  return ok && sh(qevstore + " demo " + quoted(home) + " >/dev/null 2>&1");
}

// connectFor(tanks) gives the store's connection string ("" for SQLite).
template <typename ConnectFor>
bool measure(const char* engine, const std::string& dir, ConnectFor connectFor, int pairs) {
  std::vector<std::string> homes;
  for (int tanks : kSizes) {
    const std::string home = dir + "/" + engine + "_" + std::to_string(tanks);
    std::printf("%s: laying out %d demo tank%s...\n", engine, tanks, tanks == 1 ? "" : "s");
    std::fflush(stdout);
    if (!layOut(dir, home, connectFor(tanks), tanks)) {
      std::fprintf(stderr, "bench_check: cannot lay out %d demo tanks on %s\n", tanks, engine);
      return false;
    }
    homes.push_back(home);
  }
  if (checkOnce(homes[0]) < 0) {  // one run first, to warm the caches
    std::fprintf(stderr, "bench_check: check 1 on %s found something or failed\n", engine);
    return false;
  }
  std::vector<double> base;
  for (size_t s = 0; s < homes.size(); ++s) {
    std::vector<double> ratios, one, many;
    for (int p = 0; p < pairs; ++p) {
      const double a = checkOnce(homes[0]), b = checkOnce(homes[s]);
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "bench_check: check 1 on %s found something or failed\n", engine);
        return false;
      }
      one.push_back(a);
      many.push_back(b);
      ratios.push_back(b / a);
    }
    std::printf("%-10s %2d tank%s  check 1 %7.3f s   (1 tank %7.3f s)   ratio median %5.2f  min %5.2f  max %5.2f\n",
                engine, kSizes[s], kSizes[s] == 1 ? " " : "s", median(many), median(one), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qev_bench_check_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("qevstore check 1 in stores of 1, 10 and 50 demo tanks, %d pairs each\n", pairs);
  bool ok = measure("SQLite", dir, [](int) { return std::string(); }, pairs);

  if (const char* server = std::getenv("QEV_TEST_POSTGRES"); server != nullptr && *server != '\0') {
    qev::db::Connection admin;
    std::string error;
    const std::string prefix = "qev_bench_check_" + std::to_string(::getpid()) + "_";
    bool made = admin.connect(server, &error);
    for (int tanks : kSizes)
      made = made && admin.exec("create database " + prefix + std::to_string(tanks) +
                                    " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                                &error);
    if (!made) {
      std::fprintf(stderr, "bench_check: %s\n", error.c_str());
      ok = false;
    } else {
      ok = measure("PostgreSQL", dir,
                   [&](int tanks) {
                     return qev::testing::connectionWith(server, "Database", prefix + std::to_string(tanks));
                   },
                   pairs) &&
           ok;
    }
    for (int tanks : kSizes) admin.exec("drop database if exists " + prefix + std::to_string(tanks) + " with (force)");
  } else {
    std::printf("PostgreSQL: not measured (QEV_TEST_POSTGRES is not set)\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
