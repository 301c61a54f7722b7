// Laying out a whole demo tank from scratch with qev_create: 1 tank, 24 rack
// positions, 13 box positions per rack and 100 tube positions per box
// (31,536 new child rows), level by level, on the reference SQLite store
// (WAL) and, when a PostgreSQL server is named, on a database of its own
// there. Each mode of qev_create is measured against a bare baseline taken
// in the same run: the INSERT and UPDATE statements of the layout, formatted
// the same way, sent straight through ODBC on the same kind of connection,
// one per container around its children in mode 0 and each committing by
// itself in modes 1 and 2, one statement handle allocated and freed per
// statement, and nothing else: no checks, no module, and none of what
// several writers at once need (the module's locks, the child's own
// transaction in modes 1 and 2). Traced mode is measured against this
// baseline and against the same baseline writing every statement to the
// trace file as the module must. Beside it, for scale, the same statements
// on one kept statement handle.
//
// Usage: bench_create [REPETITIONS] [--postgres ODBC-CONNECTION] [--only MODE]
//   REPETITIONS (default 3): the runs of each series, taken in turns so that a
//   slow phase of the machine hits every series alike; the best time counts.
//   --postgres (or QEV_BENCH_POSTGRES): a connection string of a database on
//   a PostgreSQL server, in which each run makes a database of its own and
//   drops it afterwards (scripts/postgres.sh start prints one).
//   --only MODE: lays out the tank once in that mode (0, 1 or 2; or the bare
//   baselines "bare" with a transaction per container, "bare-autocommit"
//   without) and prints the time, for a profiler.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/odbc.h"
#include "host/store/home.h"
#include "host/store/schema.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "structure/statements.h"
#include "testing/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTank = 1;
constexpr int kExpectedChildren = 24 + 24 * 13 + 24 * 13 * 100;

struct Level {
  std::string typeName;
  std::vector<std::string> labels;
};

// The three standard node types of a real tank, as `qevstore init` writes them.
std::vector<Level> demoLevels() {
  std::vector<Level> levels;
  for (const qevstore::NodeTypeFile& type : qevstore::standardNodeTypes()) {
    if (type.name != "tank24" && type.name != "rack13" && type.name != "box100") continue;
    Level level{type.name, {}};
    for (const qevstore::NodeTypeElement& e : type.elements) level.labels.push_back(e.name);
    levels.push_back(level);
  }
  return levels;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_create: %s\n", what.c_str());
  std::exit(1);
}

// A fresh home with the node types, a fresh store with the schema (a SQLite
// file, or a new database on the PostgreSQL server), and the test host
// answering for it.
class Setup {
 public:
  explicit Setup(const std::string& postgres) : postgres_(postgres) {
    qev::testing::resetHost();
    qev::testing::host().homeDir = home.path();
    std::string error;
    if (!qevstore::writeNodeTypes(home.path(), &error)) die(error);
    if (postgres_.empty()) {
      sqlite_ = std::make_unique<qev::testing::FreshStore>(home.file("data/store.db"));
      return;
    }
    static int counter = 0;
    name_ = "qev_bench_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    if (!admin_.connect(postgres_, &error)) die("--postgres: " + error);
    admin_.exec("drop database if exists " + name_);
    if (!admin_.exec("create database " + name_ + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                     &error))
      die(error);
    if (!store_.connect(qev::testing::connectionWith(postgres_, "Database", name_), &error) || !qevstore::createSchema(store_, &error))
      die(error);
  }
  ~Setup() {
    if (name_.empty()) return;
    store_.disconnect();
    admin_.exec("drop database if exists " + name_);
  }
  SQLHDBC handle() { return sqlite_ ? sqlite_->handle() : store_.handle(); }
  int64_t children() {
    return qev::db::queryInt(handle(), "select count(*) from container_node where num_fnode <> 0").value_or(-1);
  }
  void expectDemoTank(const char* what) {
    if (children() != kExpectedChildren) die(std::string(what) + " made " + std::to_string(children()) + " children");
  }

  qev::testing::TempHome home;

 private:
  std::string postgres_;
  std::string name_;
  std::unique_ptr<qev::testing::FreshStore> sqlite_;
  qev::db::Connection admin_, store_;
};

// ---- the module ------------------------------------------------------------

double runModule(const std::string& postgres, int32_t sqlMode) {
  Setup setup(postgres);
  std::vector<unsigned char> plugins(QEV_PLUGIN_TABLE_SIZE, 0);
  char err[256] = {0};
  if (qev_open(setup.handle(), plugins.data(), err, sizeof err) != 0) die(std::string("qev_open: ") + err);
  const std::string list = setup.home.file("temp/demo.txt");
  setup.home.write("temp/demo.txt", std::to_string(kTank) + "\n");
  // Temporary node types of ATTR1..3 (tank24, rack13, box100), as a host makes them.
  int32_t types[3];
  for (int i = 0; i < 3; ++i) types[i] = qev_attr(0, i + 1, 0, 0);

  const Clock::time_point start = Clock::now();
  for (int32_t level = 0; level < 3; ++level) {
    if (qev_create(list.c_str(), types[level], level, 0, sqlMode, err, sizeof err) != 0)
      die("qev_create level " + std::to_string(level) + " mode " + std::to_string(sqlMode) + ": " + err);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  qev_close(0, 0);
  setup.expectDemoTank("qev_create");
  return seconds;
}

// ---- the baselines ---------------------------------------------------------

// The trace file of traced mode, written as the module writes it before
// each statement: the statement over the old content from offset 0, then the
// file cut to its length when the old content was longer.
class BareTrace {
 public:
  explicit BareTrace(const std::string& path) {
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) die("cannot open the trace file " + path);
  }
  ~BareTrace() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(const char* sql) {
    if (fd_ < 0) return;
    const size_t length = std::strlen(sql);
    if (::pwrite(fd_, sql, length, 0) != static_cast<ssize_t>(length)) die("trace write failed");
    if (static_cast<off_t>(length) < size_ && ::ftruncate(fd_, static_cast<off_t>(length)) != 0)
      die("trace cut failed");
    size_ = static_cast<off_t>(length);
  }

 private:
  int fd_ = -1;
  off_t size_ = 0;
};

// Sends one statement straight through ODBC: a statement handle allocated for
// it and freed after it, or the one handle kept for the run; written to the
// trace file first when there is one.
class BareSender {
 public:
  BareSender(SQLHDBC database, bool keepHandle, BareTrace* trace)
      : database_(database), keep_(keepHandle), trace_(trace) {
    if (keep_ && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, database_, &kept_))) die("SQLAllocHandle failed");
  }
  ~BareSender() {
    if (keep_) SQLFreeHandle(SQL_HANDLE_STMT, kept_);
  }
  void send(const char* sql) {
    trace_->write(sql);
    SQLHSTMT stmt = kept_;
    if (!keep_ && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, database_, &stmt))) die("SQLAllocHandle failed");
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
      die(std::string("baseline statement failed: ") + sql + ": " + qev::db::diagnostics(SQL_HANDLE_STMT, stmt));
    if (keep_)
      SQLFreeStmt(stmt, SQL_CLOSE);
    else
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  void begin() {
    SQLSetConnectAttr(database_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  }
  void commit() {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, database_, SQL_COMMIT))) die("commit failed");
    SQLSetConnectAttr(database_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  }

 private:
  SQLHDBC database_;
  bool keep_;
  SQLHSTMT kept_ = SQL_NULL_HSTMT;
  BareTrace* trace_;
};

double runBaseline(const std::string& postgres, bool transactions, bool keepHandle, bool traced = false) {
  Setup setup(postgres);
  if (traced) setup.home.write("temp/run0.sql", "");
  BareTrace trace(traced ? setup.home.file("temp/run0.sql") : std::string());
  BareSender bare(setup.handle(), keepHandle, &trace);
  const std::vector<Level> levels = demoLevels();
  const std::string date = qev::testing::host().dateTime;
  const int userId = qev::testing::host().userId;
  char sql[2048];

  const Clock::time_point start = Clock::now();
  struct Container {
    int node;
    int ancestors[4];
  };
  std::vector<Container> containers{{kTank, {0, 0, 0, 0}}};
  std::snprintf(sql, sizeof sql, kSqlInsertTopLevel, kTank, 0, 0, 0, date.c_str(), date.c_str(), date.c_str(),
                date.c_str(), date.c_str());
  bare.send(sql);
  int next = 1025;
  bool seeded = false;
  for (int level = 0; level < 3; ++level) {
    const Level& type = levels[level];
    const int count = static_cast<int>(type.labels.size());
    std::vector<Container> made;
    for (const Container& container : containers) {
      std::snprintf(sql, sizeof sql, kSqlLayoutUpdate, "qev_lnt", count, 1, type.typeName.c_str(), date.c_str(),
                    userId, container.node);
      bare.send(sql);
      if (transactions) bare.begin();
      Container child{0, {container.ancestors[0], container.ancestors[1], container.ancestors[2],
                          container.ancestors[3]}};
      child.ancestors[level] = container.node;
      for (int i = 1; i <= count; ++i) {
        if (!seeded) {
          std::snprintf(sql, sizeof sql, kSqlSeedNodeMax, 1025);
          bare.send(sql);
          seeded = true;
        }
        child.node = next++;
        std::snprintf(sql, sizeof sql, kSqlInsertChild, child.node, container.node, i, level, date.c_str(),
                      date.c_str(), date.c_str(), date.c_str(), date.c_str(), child.ancestors[0], child.ancestors[1],
                      child.ancestors[2], child.ancestors[3], type.labels[i - 1].c_str());
        bare.send(sql);
        std::snprintf(sql, sizeof sql, kSqlSetNodeMax, child.node);
        bare.send(sql);
        made.push_back(child);
      }
      if (transactions) bare.commit();
    }
    containers = made;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  setup.expectDemoTank("the baseline");
  return seconds;
}

double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

struct Series {
  const char* what;
  std::function<double()> run;  // nullptr: the times of series timesOf
  int baseline;                 // index of the series it is compared with; -1: none
  std::vector<double> times;
  int timesOf = -1;
};

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 3;
  std::string only;
  std::string postgres;
  if (const char* env = std::getenv("QEV_BENCH_POSTGRES")) postgres = env;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc)
      postgres = argv[++i];
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only = argv[++i];
    else
      repetitions = std::max(1, std::atoi(argv[i]));
  }
  if (only == "bare" || only == "bare-autocommit") {
    std::printf("%s: %.3f s\n", only.c_str(), runBaseline(postgres, only == "bare", false));
    return 0;
  }
  if (only == "0" || only == "1" || only == "2") {
    std::printf("qev_create mode %s: %.3f s\n", only.c_str(), runModule(postgres, std::atoi(only.c_str())));
    return 0;
  }
  if (!only.empty()) die("--only takes 0, 1, 2, bare or bare-autocommit");
  const std::string sqlite;
  std::vector<Series> series = {
      {"bare, transaction per container", [&] { return runBaseline(sqlite, true, false); }, -1, {}},
      {"qev_create mode 0 (direct, transactions)", [&] { return runModule(sqlite, 0); }, 0, {}},
      {"bare, autocommit", [&] { return runBaseline(sqlite, false, false); }, -1, {}},
      {"qev_create mode 2 (direct, autocommit)", [&] { return runModule(sqlite, 2); }, 2, {}},
      {"qev_create mode 1 (traced, autocommit)", [&] { return runModule(sqlite, 1); }, 2, {}},
      {"bare, autocommit, the trace file written alike", [&] { return runBaseline(sqlite, false, false, true); }, -1, {}},
      {"qev_create mode 1 against it", nullptr, 5, {}, 4},
      {"  for scale: bare, one kept handle, transactions", [&] { return runBaseline(sqlite, true, true); }, 0, {}},
  };
  const size_t sqliteSeries = series.size();
  if (!postgres.empty()) {
    series.push_back({"bare, transaction per container", [&] { return runBaseline(postgres, true, false); }, -1, {}});
    series.push_back({"qev_create mode 0 (direct, transactions)", [&] { return runModule(postgres, 0); },
                      static_cast<int>(sqliteSeries), {}});
    series.push_back({"  for scale: bare, one kept handle, transactions", [&] { return runBaseline(postgres, true, true); },
                      static_cast<int>(sqliteSeries), {}});
  }
  for (int r = 0; r < repetitions; ++r)
    for (Series& s : series)
      if (s.run) s.times.push_back(s.run());
  for (Series& s : series)
    if (!s.run) s.times = series[s.timesOf].times;

  std::printf("Demo tank layout: %d child rows (+1 tank row), best of %d runs taken in turns\n", kExpectedChildren,
              repetitions);
  for (size_t i = 0; i < series.size(); ++i) {
    if (i == 0) std::printf("\nSQLite (WAL) through ODBC\n%-52s %9s %11s %8s\n", "", "seconds", "rows/s", "ratio");
    if (i == sqliteSeries)
      std::printf("\nPostgreSQL through psqlODBC\n%-52s %9s %11s %8s\n", "", "seconds", "rows/s", "ratio");
    const Series& s = series[i];
    std::printf("%-52s %9.3f %11.0f", s.what, best(s.times), kExpectedChildren / best(s.times));
    if (s.baseline >= 0)
      std::printf(" %7.2fx\n", best(s.times) / best(series[s.baseline].times));
    else
      std::printf(" %8s\n", "-");
  }
  std::printf("\ngoals: SQLite mode 0 at most 1.0x its bare baseline, mode 1 at most 1.2x;"
              " PostgreSQL mode 0 at most 0.6x\n");
  return 0;
}
