// A sample import, rows one at a time (four statements a row, values bound)
// against the import as it writes now (a few reads for the whole file,
// multi-row inserts), in one run on one store: demo tank 1 laid out to its
// 31,200 tubes by `qevstore create`. Each pair imports the same file in one
// transaction each way, one after the other, and empties the samples and
// their history after each; the median of the per-pair ratios (now / one at
// a time) is reported with their min and max, next to the median times.
// Then `qevstore sample import` of the file, the whole command, timed alone.
//
// Usage: bench_import [pairs] [rows...]   (default 5, and 1000 31200)
// On SQLite, and on PostgreSQL when QEV_TEST_POSTGRES holds the ODBC
// connection string of a server where this user may create databases
// (bench/with_postgres.sh starts one); there row by row is measured for the
// files of up to 5,000 rows only, as it takes some 1.6 s per 1,000.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "host/store/csv_reader.h"
#include "host/store/home.h"
#include "host/store/query_planning.h"
#include "host/store/samples.h"
#include "testing/fixtures.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
namespace qb = qev::bench;
using qev::bench::sh;
using qevstore::ImportRow;

using Clock = std::chrono::steady_clock;
constexpr int kRowByRowLimitOnPostgres = 5000;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_import: %s\n", message.c_str());
  std::exit(1);
}

// The first count tubes of demo tank 1, rack by rack, box by box, as rows
// with sample ids from 1, a name and a bar code each.
std::vector<ImportRow> fileRows(int count) {
  std::vector<ImportRow> rows;
  char path[64];
  for (int rack = 1; rack <= 24; ++rack)
    for (int box = 1; box <= 13; ++box)
      for (int tube = 0; tube < 100; ++tube) {
        if (static_cast<int>(rows.size()) == count) return rows;
        std::snprintf(path, sizeof path, "1/R%02d/B%02d/%c%d", rack, box, 'A' + tube / 10, tube % 10 + 1);
        const int id = static_cast<int>(rows.size()) + 1;
        rows.push_back({id + 1, path, id, "serum " + std::to_string(id), "S" + std::to_string(id)});
      }
  return rows;
}

std::string csv(const std::vector<ImportRow>& rows) {
  std::string text = "path,id,name,code\n";
  for (const ImportRow& r : rows) text += r.path + "," + std::to_string(r.id) + "," + r.name + "," + r.code + "\n";
  return text;
}

class Bench {
 public:
  Bench(const std::string& dir, const std::string& engine, const std::string& connect)
      : dir_(dir), engine_(engine), home_(dir + "/" + engine), connect_(connect) {
    const std::string qevstore = binDir() + "qevstore";
    const std::string list = dir_ + "/list_" + engine_ + ".txt";
    std::ofstream(list) << "1\n";
    bool ok = sh(qevstore + " init " + qb::quoted(home_) + source() + " >/dev/null");
    for (int level = 0; level < 3 && ok; ++level)
      ok = sh(qevstore + " create " + qb::quoted(list) + " --attr " + std::to_string(level + 1) + " --level " +
              std::to_string(level) + " --progress never --home " + qb::quoted(home_) + " >/dev/null");
    if (!ok) die("cannot lay out demo tank 1 on " + engine_);
    std::string error;
    if (!store_.connect(connect_.empty() ? qev::db::sqliteConnectionString(qevstore::storePath(home_)) : connect_,
                        &error))
      die(error);
    qevstore::prepareStoreConnection(store_);
  }

  // Seconds of one import of rows, the rows one by one or as now; the
  // store emptied of samples again after it.
  double importOnce(const std::vector<ImportRow>& rows, bool rowByRow) {
    qevstore::SampleDesk desk(store_, home_, 1, qevstore::newCommandId());
    int imported = 0;
    std::vector<std::string> problems;
    std::string error;
    const auto start = Clock::now();
    const bool ok = rowByRow ? desk.importRowByRow(rows, &imported, &problems, &error)
                             : desk.import(rows, &imported, &problems, &error);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok || imported != static_cast<int>(rows.size()))
      die("the import failed on " + engine_ + ": " + error + (problems.empty() ? "" : problems[0]));
    empty();
    return seconds;
  }

  // Seconds of `qevstore sample import` of the file, the whole command.
  double commandOnce(const std::string& file) {
    const auto start = Clock::now();
    const bool ok = sh(binDir() + "qevstore sample import " + qb::quoted(file) + " --home " + qb::quoted(home_) + " >/dev/null");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) die("qevstore sample import failed on " + engine_);
    empty();
    return seconds;
  }

  bool postgres() const { return !connect_.empty(); }
  const std::string& engine() const { return engine_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string source() const { return connect_.empty() ? "" : " --connect " + qb::quoted(connect_); }
  void empty() {
    std::string error;
    if (!store_.exec("delete from sample_history", &error) || !store_.exec("delete from sample_info", &error))
      die(error);
    // The deleted rows' versions would pile up in PostgreSQL's tables and
    // indexes from pair to pair.
    if (postgres() && !store_.exec("vacuum sample_info, sample_history", &error)) die(error);
  }

  std::string dir_, engine_, home_, connect_;
  qev::db::Connection store_;
};

void measure(Bench& bench, const std::vector<int>& sizes, int pairs) {
  for (int count : sizes) {
    const std::vector<ImportRow> rows = fileRows(count);
    const std::string file = bench.dir() + "/rows_" + std::to_string(count) + ".csv";
    std::ofstream(file) << csv(rows);
    bench.importOnce(rows, false);  // one run first, to warm the caches
    if (!bench.postgres() || count <= kRowByRowLimitOnPostgres) {
      std::vector<double> ratios, old, now;
      for (int p = 0; p < pairs; ++p) {
        old.push_back(bench.importOnce(rows, true));
        now.push_back(bench.importOnce(rows, false));
        ratios.push_back(now.back() / old.back());
      }
      std::printf("%-10s %6d rows  now %7.3f s   one at a time %7.3f s   ratio median %5.3f  min %5.3f  max %5.3f\n",
                  bench.engine().c_str(), count, median(now), median(old), median(ratios),
                  *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
    std::vector<double> command;
    for (int p = 0; p < pairs; ++p) command.push_back(bench.commandOnce(file));
    std::printf("%-10s %6d rows  qevstore sample import, the whole command: median %7.3f s  min %7.3f  max %7.3f\n",
                bench.engine().c_str(), count, median(command), *std::min_element(command.begin(), command.end()),
                *std::max_element(command.begin(), command.end()));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::clamp(std::atoi(argv[i]), 1, 31200));
  if (sizes.empty()) sizes = {1000, 31200};
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qev_bench_import_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) die("cannot make a scratch folder");
  std::printf("sample import into demo tank 1, %d pairs each: the rows one at a time, then as now\n", pairs);
  {
    Bench sqlite(dir, "SQLite", "");
    measure(sqlite, sizes, pairs);
  }
  if (const char* server = std::getenv("QEV_TEST_POSTGRES"); server != nullptr && *server != '\0') {
    qev::db::Connection admin;
    std::string error;
    const std::string database = "qev_bench_import_" + std::to_string(::getpid());
    if (!admin.connect(server, &error) ||
        !admin.exec("create database " + database +
                        " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                    &error))
      die(error);
    {
      Bench postgres(dir, "PostgreSQL", qev::testing::connectionWith(server, "Database", database));
      measure(postgres, sizes, pairs);
    }
    admin.exec("drop database if exists " + database + " with (force)");
  } else {
    std::printf("PostgreSQL: not measured (QEV_TEST_POSTGRES is not set)\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
