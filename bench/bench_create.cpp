// Laying out a whole demo tank from scratch with qev_create: 1 tank, 24 rack
// positions, 13 box positions per rack and 100 tube positions per box
// (31,536 new child rows), level by level, on the reference SQLite store
// (WAL) and, when a PostgreSQL server is named, on a database of its own
// there. Each mode of qev_create is measured against bare baselines taken in
// the same run, which store the same rows straight through ODBC on the same
// kind of connection, with one kept statement handle as the module keeps
// one, and nothing else: no checks, no module, and none of what several
// writers at once need (the module's locks, the child's own transaction in
// modes 1 and 2).
//
//   literal     the statements of the layout, formatted the same way, one at
//               a time: per container its layout update, then per child its
//               insert and the update of container_nodemax; one transaction
//               per container (mode 0's baseline), or each statement
//               committing by itself (modes 1 and 2), and once more writing
//               every statement to the trace file first as traced mode must.
//   multi-row   per container, in its transaction: the layout update, one
//               insert of all its children as rows of one values list, and
//               one update of container_nodemax.
//   shared values
//               the same with the insert mode 0 sends: the values that all
//               children share written once, and the values list holding
//               only each child's number, position and position text.
//   prepared    the same, the children's insert prepared once for the run
//               and executed once per child with its values bound.
//   array       the same prepared insert, executed once per container with
//               an array of its children's values (SQL_ATTR_PARAMSET_SIZE).
//
// Every series runs once per round, the rounds taken in turns (forwards,
// then backwards), so that a slow phase of the machine hits every series
// alike. A comparison is the ratio of two series' times within each round:
// the median of those ratios is printed with their minimum and maximum.
//
// Usage: bench_create [ROUNDS] [--postgres ODBC-CONNECTION] [--only SERIES]
//   ROUNDS (default 5): the rounds of the series.
//   --postgres (or QEV_BENCH_POSTGRES): a connection string of a database on
//   a PostgreSQL server, in which each run makes a database of its own and
//   drops it afterwards (scripts/postgres.sh start prints one).
//   --only SERIES: lays out the tank once that way and prints the time, for
//   a profiler: a mode of qev_create (0, 1 or 2) or a baseline ("literal",
//   "literal-autocommit", "literal-traced", "multi-row", "shared-values",
//   "prepared", "array").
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

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_create: %s\n", what.c_str());
  std::exit(1);
}

// ---- what the layout stores -------------------------------------------------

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

// One container of the layout and the numbers its children are given: the
// same as qev_create gives them on an empty store, from 1025 on.
struct Container {
  int node;
  int level;
  int ancestors[4];    // of its children: its own and its ancestors'
  int firstChild;      // the number of its position 1
  const Level* type;
};

std::vector<Container> demoPlan(const std::vector<Level>& levels) {
  std::vector<Container> plan;
  std::vector<Container> current{{kTank, 0, {kTank, 0, 0, 0}, 0, &levels[0]}};
  int next = 1025;
  for (int level = 0; level < 3; ++level) {
    std::vector<Container> below;
    for (Container& container : current) {
      container.firstChild = next;
      container.type = &levels[level];
      plan.push_back(container);
      for (size_t i = 0; i < levels[level].labels.size(); ++i) {
        Container child{next++, level + 1, {0, 0, 0, 0}, 0, nullptr};
        std::copy(container.ancestors, container.ancestors + 4, child.ancestors);
        if (level + 1 < 4) child.ancestors[level + 1] = child.node;
        below.push_back(child);
      }
    }
    current = below;
  }
  return plan;
}

int childCount(const Container& container) { return static_cast<int>(container.type->labels.size()); }

// ---- the store ----------------------------------------------------------------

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
    if (!store_.connect(qev::testing::connectionWith(postgres_, "Database", name_), &error) ||
        !qevstore::createSchema(store_, &error))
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

// Sends statements straight through ODBC on one statement handle kept for
// the run, each written to the trace file first when there is one.
class BareSender {
 public:
  BareSender(SQLHDBC database, BareTrace* trace) : database_(database), trace_(trace) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, database_, &kept_))) die("SQLAllocHandle failed");
  }
  ~BareSender() { SQLFreeHandle(SQL_HANDLE_STMT, kept_); }
  void send(const char* sql) {
    if (trace_ != nullptr) trace_->write(sql);
    const SQLRETURN rc = SQLExecDirect(kept_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
      die(std::string("baseline statement failed: ") + std::string(sql).substr(0, 300) + ": " +
          qev::db::diagnostics(SQL_HANDLE_STMT, kept_));
    SQLFreeStmt(kept_, SQL_CLOSE);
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
  SQLHSTMT kept_ = SQL_NULL_HSTMT;
  BareTrace* trace_;
};

// kSqlInsertChild with a parameter marker for each field that changes from
// one child to the next (number, parent, position, node type, the four
// ancestors, the position text) and the date filled in.
std::string preparedChildInsert(const std::string& date) {
  std::string format = kSqlInsertChild;
  for (const char* field : {"'%s')", "%d"}) {
    const std::string marker = std::strcmp(field, "%d") == 0 ? "?" : "?)";
    for (size_t at = format.find(field); at != std::string::npos; at = format.find(field, at + marker.size()))
      format.replace(at, std::strlen(field), marker);
  }
  char sql[2048];
  std::snprintf(sql, sizeof sql, format.c_str(), date.c_str(), date.c_str(), date.c_str(), date.c_str(),
                date.c_str());
  return sql;
}

// The children's insert prepared once, on a handle of its own, with its
// values bound column-wise: executed one child at a time, or with the
// children of a container as one array.
class PreparedChildren {
 public:
  static constexpr int kFields = 8;  // number, parent, position, type, 4 ancestors
  static constexpr int kTextSize = 64;
  static constexpr int kMaxRows = 100;

  PreparedChildren(SQLHDBC database, const std::string& date) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, database, &stmt_))) die("SQLAllocHandle failed");
    const std::string sql = preparedChildInsert(date);
    check(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), "SQLPrepare");
    for (int f = 0; f < kFields; ++f)
      check(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(f + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                             0, ints_[f], 0, nullptr),
            "SQLBindParameter");
    check(SQLBindParameter(stmt_, kFields + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kTextSize - 1, 0, texts_,
                           kTextSize, lengths_),
          "SQLBindParameter");
  }
  ~PreparedChildren() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

  // The children of the container, in rows one and up of the bound arrays.
  void fill(const Container& container) {
    const int count = childCount(container);
    if (count > kMaxRows) die("more children than the bound arrays hold");
    for (int i = 0; i < count; ++i) {
      const int values[kFields] = {container.firstChild + i, container.node, i + 1, container.level,
                                   container.ancestors[0], container.ancestors[1], container.ancestors[2],
                                   container.ancestors[3]};
      for (int f = 0; f < kFields; ++f) ints_[f][i] = values[f];
      const std::string& label = container.type->labels[static_cast<size_t>(i)];
      std::snprintf(texts_[i], kTextSize, "%s", label.c_str());
      lengths_[i] = SQL_NTS;
    }
  }
  // Executes rows [0, count) as one array.
  void executeArray(int count) {
    check(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(count)), 0),
          "SQL_ATTR_PARAMSET_SIZE");
    check(SQLExecute(stmt_), "SQLExecute");
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  // Executes rows [0, count) one by one, each row's values bound in row 0.
  void executeEach(int count) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        for (int f = 0; f < kFields; ++f) ints_[f][0] = ints_[f][i];
        std::memcpy(texts_[0], texts_[i], kTextSize);
      }
      check(SQLExecute(stmt_), "SQLExecute");
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
  }

 private:
  void check(SQLRETURN rc, const char* what) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
      die(std::string(what) + " failed: " + qev::db::diagnostics(SQL_HANDLE_STMT, stmt_));
  }

  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  SQLINTEGER ints_[kFields][kMaxRows] = {};
  char texts_[kMaxRows][kTextSize] = {};
  SQLLEN lengths_[kMaxRows] = {};
};

enum class Baseline { kLiteral, kLiteralAutocommit, kLiteralTraced, kMultiRow, kSharedValues, kPrepared, kArray };

const char* const kBaselineNames[] = {"literal",   "literal-autocommit", "literal-traced", "multi-row",
                                      "shared-values", "prepared",      "array"};

double runBaseline(const std::string& postgres, Baseline how) {
  Setup setup(postgres);
  const bool traced = how == Baseline::kLiteralTraced;
  if (traced) setup.home.write("temp/run0.sql", "");
  BareTrace trace(traced ? setup.home.file("temp/run0.sql") : std::string());
  BareSender bare(setup.handle(), &trace);
  const std::vector<Level> levels = demoLevels();
  const std::vector<Container> plan = demoPlan(levels);
  const std::string date = qev::testing::host().dateTime;
  const char* d = date.c_str();
  const int userId = qev::testing::host().userId;
  const bool transactions = how != Baseline::kLiteralAutocommit && how != Baseline::kLiteralTraced;
  char sql[2048];
  std::string rows;
  // kSqlInsertChild cut after its columns: the insert of the columns, then
  // the values of each row in that statement's format.
  const std::string insertChild = kSqlInsertChild;
  const size_t values = insertChild.find(")values(") + std::strlen(")values");
  const std::string childColumns = insertChild.substr(0, values);
  const std::string childValues = insertChild.substr(values);

  const Clock::time_point start = Clock::now();
  std::unique_ptr<PreparedChildren> prepared;
  if (how == Baseline::kPrepared || how == Baseline::kArray)
    prepared = std::make_unique<PreparedChildren>(setup.handle(), date);
  std::snprintf(sql, sizeof sql, kSqlInsertTopLevel, kTank, 0, 0, 0, d, d, d, d, d);
  bare.send(sql);
  std::snprintf(sql, sizeof sql, kSqlSeedNodeMax, 1024);
  bare.send(sql);
  for (const Container& c : plan) {
    const int count = childCount(c);
    if (transactions) bare.begin();
    std::snprintf(sql, sizeof sql, kSqlLayoutUpdate, "qev_lnt", count, 1, c.type->typeName.c_str(), d, userId, c.node);
    bare.send(sql);
    switch (how) {
      case Baseline::kLiteral:
      case Baseline::kLiteralAutocommit:
      case Baseline::kLiteralTraced:
        for (int i = 0; i < count; ++i) {
          std::snprintf(sql, sizeof sql, kSqlInsertChild, c.firstChild + i, c.node, i + 1, c.level, d, d, d, d, d,
                        c.ancestors[0], c.ancestors[1], c.ancestors[2], c.ancestors[3], c.type->labels[i].c_str());
          bare.send(sql);
          std::snprintf(sql, sizeof sql, kSqlSetNodeMax, c.firstChild + i);
          bare.send(sql);
        }
        break;
      case Baseline::kMultiRow:
        rows = childColumns;
        for (int i = 0; i < count; ++i) {
          std::snprintf(sql, sizeof sql, childValues.c_str(), c.firstChild + i, c.node, i + 1, c.level, d, d, d, d,
                        d, c.ancestors[0], c.ancestors[1], c.ancestors[2], c.ancestors[3], c.type->labels[i].c_str());
          if (i > 0) rows += ',';
          rows += sql;
        }
        bare.send(rows.c_str());
        break;
      case Baseline::kSharedValues:
        std::snprintf(sql, sizeof sql, kSqlInsertChildren, c.node, c.level, d, d, d, d, d, c.ancestors[0],
                      c.ancestors[1], c.ancestors[2], c.ancestors[3]);
        rows = sql;
        for (int i = 0; i < count; ++i) {
          std::snprintf(sql, sizeof sql, kSqlChildrenRow, c.firstChild + i, i + 1, c.type->labels[i].c_str());
          if (i > 0) rows += ',';
          rows += sql;
        }
        rows += kSqlChildrenEnd;
        bare.send(rows.c_str());
        break;
      case Baseline::kPrepared:
        prepared->fill(c);
        prepared->executeEach(count);
        break;
      case Baseline::kArray:
        prepared->fill(c);
        prepared->executeArray(count);
        break;
    }
    if (how != Baseline::kLiteral && how != Baseline::kLiteralAutocommit && how != Baseline::kLiteralTraced) {
      std::snprintf(sql, sizeof sql, kSqlSetNodeMax, c.firstChild + count - 1);
      bare.send(sql);
    }
    if (transactions) bare.commit();
  }
  prepared.reset();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  setup.expectDemoTank(kBaselineNames[static_cast<int>(how)]);
  return seconds;
}

// ---- the rounds --------------------------------------------------------------

struct Series {
  std::string what;
  std::function<double()> run;
  std::vector<double> times;
};

struct Comparison {
  std::string what;
  size_t series;
  size_t against;
};

struct Engine {
  std::string name;
  std::vector<Series> series;
  std::vector<Comparison> comparisons;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Engine engine(const std::string& name, const std::string& postgres, bool modesOneAndTwo) {
  Engine e{name, {}, {}};
  auto add = [&](const std::string& what, std::function<double()> run) {
    e.series.push_back({what, std::move(run), {}});
    return e.series.size() - 1;
  };
  auto baseline = [&](const char* what, Baseline how) {
    return add(what, [postgres, how] { return runBaseline(postgres, how); });
  };
  auto module = [&](const char* what, int32_t mode) {
    return add(what, [postgres, mode] { return runModule(postgres, mode); });
  };
  const size_t mode0 = module("qev_create mode 0 (direct, transactions)", 0);
  const size_t literal = baseline("literal, transaction per container", Baseline::kLiteral);
  const size_t multiRow = baseline("multi-row insert per container", Baseline::kMultiRow);
  const size_t shared = baseline("multi-row insert, shared values once", Baseline::kSharedValues);
  const size_t prepared = baseline("prepared insert, one execution per row", Baseline::kPrepared);
  const size_t array = baseline("prepared insert, one array per container", Baseline::kArray);
  e.comparisons = {{"mode 0 / literal", mode0, literal},
                   {"mode 0 / multi-row", mode0, multiRow},
                   {"mode 0 / shared values", mode0, shared},
                   {"mode 0 / prepared", mode0, prepared},
                   {"mode 0 / array", mode0, array},
                   {"multi-row / literal", multiRow, literal},
                   {"shared values / literal", shared, literal},
                   {"prepared / literal", prepared, literal},
                   {"array / literal", array, literal}};
  if (!modesOneAndTwo) return e;
  const size_t autocommit = baseline("literal, autocommit", Baseline::kLiteralAutocommit);
  const size_t mode2 = module("qev_create mode 2 (direct, autocommit)", 2);
  const size_t mode1 = module("qev_create mode 1 (traced, autocommit)", 1);
  const size_t traced = baseline("literal, autocommit, the trace file written alike", Baseline::kLiteralTraced);
  e.comparisons.push_back({"mode 2 / literal, autocommit", mode2, autocommit});
  e.comparisons.push_back({"mode 1 / literal, autocommit", mode1, autocommit});
  e.comparisons.push_back({"mode 1 / literal, traced", mode1, traced});
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string only;
  std::string postgres;
  if (const char* env = std::getenv("QEV_BENCH_POSTGRES")) postgres = env;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc)
      postgres = argv[++i];
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only = argv[++i];
    else
      rounds = std::max(1, std::atoi(argv[i]));
  }
  if (only == "0" || only == "1" || only == "2") {
    std::printf("qev_create mode %s: %.3f s\n", only.c_str(), runModule(postgres, std::atoi(only.c_str())));
    return 0;
  }
  if (!only.empty()) {
    for (int b = 0; b < static_cast<int>(sizeof kBaselineNames / sizeof *kBaselineNames); ++b) {
      if (only != kBaselineNames[b]) continue;
      std::printf("%s: %.3f s\n", only.c_str(), runBaseline(postgres, static_cast<Baseline>(b)));
      return 0;
    }
    die("--only takes 0, 1, 2, literal, literal-autocommit, literal-traced, multi-row, shared-values, prepared or "
        "array");
  }

  std::vector<Engine> engines{engine("SQLite (WAL) through ODBC", std::string(), true)};
  if (!postgres.empty()) engines.push_back(engine("PostgreSQL through psqlODBC", postgres, false));
  std::vector<Series*> order;
  for (Engine& e : engines)
    for (Series& s : e.series) order.push_back(&s);
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0)
      for (Series* s : order) s->times.push_back(s->run());
    else
      for (auto s = order.rbegin(); s != order.rend(); ++s) (*s)->times.push_back((*s)->run());
  }

  std::printf("Demo tank layout: %d child rows (+1 tank row), %d rounds taken in turns\n", kExpectedChildren, rounds);
  for (const Engine& e : engines) {
    std::printf("\n%s\n%-52s %9s %9s %9s %11s\n", e.name.c_str(), "", "median s", "min s", "max s", "rows/s");
    for (const Series& s : e.series) {
      const double m = median(s.times);
      std::printf("%-52s %9.3f %9.3f %9.3f %11.0f\n", s.what.c_str(), m,
                  *std::min_element(s.times.begin(), s.times.end()), *std::max_element(s.times.begin(), s.times.end()),
                  kExpectedChildren / m);
    }
    std::printf("\n%-52s %9s %9s %9s\n", "ratio of the times of one round", "median", "min", "max");
    for (const Comparison& c : e.comparisons) {
      std::vector<double> ratios;
      for (int r = 0; r < rounds; ++r) ratios.push_back(e.series[c.series].times[r] / e.series[c.against].times[r]);
      std::printf("%-52s %8.2fx %8.2fx %8.2fx\n", c.what.c_str(), median(ratios),
                  *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
  }
  std::printf("\ngoals: mode 0 at most 0.55x the literal statements on SQLite and 0.3x on PostgreSQL\n");
  return 0;
}
