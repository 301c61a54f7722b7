// Laying out a whole demo tank from scratch with qev_create: 1 tank, 24 rack
// positions, 13 box positions per rack and 100 tube positions per box
// (31,536 new child rows), level by level, on the reference SQLite store
// (WAL). Each mode of qev_create is measured against a baseline taken in the
// same run: the same INSERT and UPDATE statements, formatted the same way and
// executed directly through the database layer on the same kind of
// connection with the same transactions (one per container around its
// children in mode 0, none in modes 1 and 2), without the module.
//
// Usage: bench_create [repetitions]   (default 3; the best time of each counts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/odbc.h"
#include "host/store/home.h"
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

// A fresh home with the node types and a fresh store, and the test host
// answering for it.
struct Setup {
  qev::testing::TempHome home;
  std::unique_ptr<qev::testing::FreshStore> store;
  Setup() {
    qev::testing::resetHost();
    qev::testing::host().homeDir = home.path();
    std::string error;
    if (!qevstore::writeNodeTypes(home.path(), &error)) {
      std::fprintf(stderr, "bench_create: %s\n", error.c_str());
      std::exit(1);
    }
    store = std::make_unique<qev::testing::FreshStore>(home.file("data/store.db"));
  }
  int64_t children() { return store->queryInt("select count(*) from container_node where num_fnode <> 0").value_or(-1); }
};

// ---- the module ------------------------------------------------------------

double runModule(int32_t sqlMode) {
  Setup setup;
  std::vector<unsigned char> plugins(QEV_PLUGIN_TABLE_SIZE, 0);
  char err[256] = {0};
  if (qev_open(setup.store->handle(), plugins.data(), err, sizeof err) != 0) {
    std::fprintf(stderr, "bench_create: qev_open: %s\n", err);
    std::exit(1);
  }
  const std::string list = setup.home.file("temp/demo.txt");
  setup.home.write("temp/demo.txt", std::to_string(kTank) + "\n");
  // Temporary node types of ATTR1..3 (tank24, rack13, box100), as a host makes them.
  int32_t types[3];
  for (int i = 0; i < 3; ++i) types[i] = qev_attr(0, i + 1, 0, 0);

  const Clock::time_point start = Clock::now();
  for (int32_t level = 0; level < 3; ++level) {
    if (qev_create(list.c_str(), types[level], level, 0, sqlMode, err, sizeof err) != 0) {
      std::fprintf(stderr, "bench_create: qev_create level %d mode %d: %s\n", level, sqlMode, err);
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  qev_close(0, 0);
  if (setup.children() != kExpectedChildren) {
    std::fprintf(stderr, "bench_create: mode %d made %lld children\n", sqlMode,
                 static_cast<long long>(setup.children()));
    std::exit(1);
  }
  return seconds;
}

// ---- the baseline ----------------------------------------------------------

// Runs one call of the database layer; a failure ends the benchmark.
template <typename Call>
void orExit(const char* what, Call call) {
  try {
    call();
  } catch (const qev::db::DbError& e) {
    std::fprintf(stderr, "bench_create: baseline statement failed: %s: %s\n", what, e.what());
    std::exit(1);
  }
}

double runBaseline(bool transactions) {
  Setup setup;
  const SQLHDBC db = setup.store->handle();
  auto exec = [db](const char* sql) { orExit(sql, [&] { qev::db::executeDirect(db, sql); }); };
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
  exec(sql);
  int next = 1025;
  bool seeded = false;
  for (int level = 0; level < 3; ++level) {
    const Level& type = levels[level];
    const int count = static_cast<int>(type.labels.size());
    std::vector<Container> made;
    for (const Container& container : containers) {
      std::snprintf(sql, sizeof sql, kSqlLayoutUpdate, "qev_lnt", count, 1, type.typeName.c_str(), date.c_str(),
                    userId, container.node);
      exec(sql);
      if (transactions) orExit("begin", [&] { qev::db::beginTrans(db); });
      Container child{0, {container.ancestors[0], container.ancestors[1], container.ancestors[2],
                          container.ancestors[3]}};
      child.ancestors[level] = container.node;
      for (int i = 1; i <= count; ++i) {
        if (!seeded) {
          std::snprintf(sql, sizeof sql, kSqlSeedNodeMax, 1025);
          exec(sql);
          seeded = true;
        }
        child.node = next++;
        std::snprintf(sql, sizeof sql, kSqlInsertChild, child.node, container.node, i, level, date.c_str(),
                      date.c_str(), date.c_str(), date.c_str(), date.c_str(), child.ancestors[0], child.ancestors[1],
                      child.ancestors[2], child.ancestors[3], type.labels[i - 1].c_str());
        exec(sql);
        std::snprintf(sql, sizeof sql, kSqlSetNodeMax, child.node);
        exec(sql);
        made.push_back(child);
      }
      if (transactions) orExit("commit", [&] { qev::db::commitTrans(db); });
    }
    containers = made;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (setup.children() != kExpectedChildren) {
    std::fprintf(stderr, "bench_create: the baseline made %lld children\n", static_cast<long long>(setup.children()));
    std::exit(1);
  }
  return seconds;
}

double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> baseTx, baseAuto, mode0, mode1, mode2;
  // Interleaved, so that a slow phase of the machine hits every series alike.
  for (int r = 0; r < repetitions; ++r) {
    baseTx.push_back(runBaseline(true));
    mode0.push_back(runModule(0));
    baseAuto.push_back(runBaseline(false));
    mode1.push_back(runModule(1));
    mode2.push_back(runModule(2));
  }
  std::printf("Demo tank layout: %d child rows (+1 tank row), best of %d runs, SQLite (WAL) through ODBC\n\n",
              kExpectedChildren, repetitions);
  std::printf("%-44s %9s %11s %8s\n", "", "seconds", "rows/s", "ratio");
  auto row = [](const char* what, double seconds, double baseline) {
    std::printf("%-44s %9.3f %11.0f", what, seconds, kExpectedChildren / seconds);
    if (baseline > 0)
      std::printf(" %8.2f\n", seconds / baseline);
    else
      std::printf(" %8s\n", "-");
  };
  row("baseline, transaction per container", best(baseTx), 0);
  row("qev_create mode 0 (direct, transactions)", best(mode0), best(baseTx));
  row("baseline, autocommit", best(baseAuto), 0);
  row("qev_create mode 1 (traced, autocommit)", best(mode1), best(baseAuto));
  row("qev_create mode 2 (direct, autocommit)", best(mode2), best(baseAuto));
  return 0;
}
