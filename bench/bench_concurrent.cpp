// Four writers at once against one writer alone: the same layout work (boxes
// given their 100 tube positions with qev_create, at depth 2) done by one
// process, and split between W processes that start together, each with
// its own connection and its own node-list file, on one store.
//
// For each SQL mode it prints the wall time of both, how many containers
// waited (a container whose layout took more than three times the median
// container of the writer alone: it waited for another writer's lock), the
// longest container, and the allocator's retries (failed inserts of a
// number already taken, from the log). QEV_BENCH_MODES (e.g. "02") limits
// the modes measured. Runs on the reference SQLite store (WAL, busy timeout 60 s), and
// on PostgreSQL too when QEV_BENCH_POSTGRES (or QEV_TEST_POSTGRES) holds the
// ODBC connection string of a database on a server where it may create
// databases of its own.
//
// Usage: bench_concurrent [writers] [boxes per writer] [repetitions]
//        (default 4 26 3; the median of the repetitions counts)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/home.h"
#include "host/store/schema.h"
#include "qev/platform.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"
#include "testing/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_concurrent: %s\n", message.c_str());
  std::exit(1);
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A store for one phase: a home with the node types, the tank and its racks
// laid out, and the numbers of the 312 boxes.
struct Store {
  qev::testing::TempHome home;
  std::string connection;  // the ODBC connection string of the store
  std::string database;    // PostgreSQL: the database made for it
  std::vector<int> boxes;
};

class PostgresServer {
 public:
  explicit PostgresServer(std::string server) : server_(std::move(server)) {
    std::string error;
    if (!admin_.connect(server_, &error)) die("PostgreSQL: " + error);
  }
  std::string create(std::string* database) {
    static int counter = 0;
    *database = "qev_bench_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string error;
    admin_.exec("drop database if exists " + *database + " with (force)");
    if (!admin_.exec("create database " + *database +
                         " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                     &error))
      die("create database: " + error);
    return qev::testing::connectionWith(server_, "Database", *database);
  }
  void drop(const std::string& database) { admin_.exec("drop database if exists " + database + " with (force)"); }

 private:
  std::string server_;
  qev::db::Connection admin_;
};

void prepare(Store* s, PostgresServer* postgres) {
  std::string error;
  if (!qevstore::writeNodeTypes(s->home.path(), &error)) die(error);
  if (postgres == nullptr) {
    const std::string path = s->home.file("data/qevstore.db");
    if (!qevstore::createSqliteStore(path, &error)) die(error);
    s->connection = qev::db::sqliteConnectionString(path, 60000);
  } else {
    s->connection = postgres->create(&s->database);
  }
  qev::db::Connection db;
  if (!db.connect(s->connection, &error)) die(error);
  if (postgres != nullptr && !qevstore::createSchema(db, &error)) die(error);

  qev::testing::resetHost();
  qev::testing::host().homeDir = s->home.path();
  std::vector<unsigned char> plugins(QEV_PLUGIN_TABLE_SIZE, 0);
  char err[256] = {0};
  if (qev_open(db.handle(), plugins.data(), err, sizeof err) != 0) die(std::string("qev_open: ") + err);
  const std::string list = s->home.file("temp/racks.txt");
  s->home.write("temp/racks.txt", "1\n");
  for (int level = 0; level < 2; ++level) {
    const int32_t type = qev_attr(0, level + 1, 0, 0);
    if (qev_create(list.c_str(), type, level, 0, 0, err, sizeof err) != 0) die(std::string("qev_create: ") + err);
  }
  qev_close(0, 0);
  std::stringstream in(s->home.read("temp/racks.txt"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) s->boxes.push_back(std::stoi(line));
}

// What one writer reports back through its pipe.
struct WriterResult {
  int rc = -1;
  int retries = 0;
  std::vector<double> containers;  // seconds per container
};

// The writer's progress bar moves once per container of its list.
struct Ticks {
  std::vector<Clock::time_point> at;
};
void onPos(void* user, QevDialog*, int32_t) { static_cast<Ticks*>(user)->at.push_back(Clock::now()); }

// In the child process: lays out its boxes once the gate opens, and writes
// "rc retries t1 t2 ..." to out.
[[noreturn]] void writer(const Store& s, const std::vector<int>& boxes, int index, int sqlMode, int gate, int out) {
  std::string error;
  qev::db::Connection db;
  if (!db.connect(s.connection, &error)) {
    std::fprintf(stderr, "writer %d: %s\n", index, error.c_str());
    ::_exit(2);
  }
  qev::testing::resetHost();
  qev::testing::host().homeDir = s.home.path();
  std::vector<unsigned char> plugins(QEV_PLUGIN_TABLE_SIZE, 0);
  char err[256] = {0};
  if (qev_open(db.handle(), plugins.data(), err, sizeof err) != 0) ::_exit(2);
  Ticks ticks;
  QevUiBackend backend{};
  backend.user = &ticks;
  backend.progress_pos = &onPos;
  qev_ui_install(&backend);
  const std::string name = "temp/writer" + std::to_string(index) + ".txt";
  std::string content;
  for (int b : boxes) content += std::to_string(b) + "\n";
  s.home.write(name, content);
  const int32_t type = qev_attr(0, 3, 0, 0);
  char c;
  while (::read(gate, &c, 1) > 0) {
  }
  ticks.at.clear();
  const int32_t rc = qev_create(s.home.file(name).c_str(), type, 2, 0, sqlMode, err, sizeof err);
  if (rc != 0) std::fprintf(stderr, "writer %d: qev_create: %s\n", index, err);
  std::string report = std::to_string(rc) + " " +
                       std::to_string(qev::testing::host().logOf("gCreateNewNodeID").size() / 2);
  // The first move is the bar shown at 1 before the first container; each
  // further one ends a container.
  for (size_t i = 1; i < ticks.at.size(); ++i) report += " " + std::to_string(seconds(ticks.at[i - 1], ticks.at[i]));
  report += "\n";
  if (::write(out, report.data(), report.size()) < 0) ::_exit(3);
  qev_close(0, 0);
  ::_exit(0);
}

struct Phase {
  double wall = 0;
  int retries = 0;
  int failed = 0;
  std::vector<double> containers;
};

// W writers at once on a fresh store, each with boxesPerWriter boxes.
Phase runPhase(int writers, int boxesPerWriter, int sqlMode, PostgresServer* postgres) {
  Store s;
  prepare(&s, postgres);
  if (static_cast<int>(s.boxes.size()) < writers * boxesPerWriter) die("not enough boxes for the work asked");
  int gate[2];
  if (::pipe(gate) != 0) die("pipe");
  std::vector<pid_t> pids;
  std::vector<int> outs;
  for (int w = 0; w < writers; ++w) {
    int out[2];
    if (::pipe(out) != 0) die("pipe");
    std::vector<int> mine(s.boxes.begin() + w * boxesPerWriter, s.boxes.begin() + (w + 1) * boxesPerWriter);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      ::close(out[0]);
      writer(s, mine, w, sqlMode, gate[0], out[1]);
    }
    ::close(out[1]);
    pids.push_back(pid);
    outs.push_back(out[0]);
  }
  ::close(gate[0]);
  // Every writer is connected and waits at the gate.
  ::usleep(300000);
  const Clock::time_point start = Clock::now();
  ::close(gate[1]);
  Phase phase;
  for (size_t w = 0; w < pids.size(); ++w) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(outs[w], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(outs[w]);
    int status = 0;
    ::waitpid(pids[w], &status, 0);
    std::stringstream in(text);
    int rc = -1, retries = 0;
    in >> rc >> retries;
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++phase.failed;
    phase.retries += retries;
    for (double t; in >> t;) phase.containers.push_back(t);
  }
  phase.wall = seconds(start, Clock::now());
  if (postgres != nullptr) postgres->drop(s.database);
  return phase;
}

void compare(const char* engine, int writers, int boxesPerWriter, int repetitions, PostgresServer* postgres) {
  std::printf("\n%s: %d boxes (%d tube positions), 1 writer against %d writers of %d boxes each\n", engine,
              writers * boxesPerWriter, writers * boxesPerWriter * 100, writers, boxesPerWriter);
  std::printf("%-6s %10s %10s %7s %16s %18s %12s %8s\n", "mode", "1 writer", "N writers", "ratio", "median container",
              "containers waited", "longest", "retries");
  const char* modes = std::getenv("QEV_BENCH_MODES");
  for (int sqlMode : {0, 1, 2}) {
    if (modes != nullptr && std::string(modes).find(std::to_string(sqlMode)) == std::string::npos) continue;
    std::vector<double> solo, many, soloMedian, longest;
    std::vector<double> waited;
    int soloRetries = 0, manyRetries = 0, failed = 0;
    for (int r = 0; r < repetitions; ++r) {
      const Phase one = runPhase(1, writers * boxesPerWriter, sqlMode, postgres);
      const Phase all = runPhase(writers, boxesPerWriter, sqlMode, postgres);
      solo.push_back(one.wall);
      many.push_back(all.wall);
      const double m = median(one.containers);
      soloMedian.push_back(m);
      waited.push_back(static_cast<double>(
          std::count_if(all.containers.begin(), all.containers.end(), [m](double t) { return t > 3 * m; })));
      longest.push_back(all.containers.empty() ? 0 : *std::max_element(all.containers.begin(), all.containers.end()));
      soloRetries += one.retries;
      manyRetries += all.retries;
      failed += one.failed + all.failed;
    }
    std::printf("%-6d %9.3fs %9.3fs %7.2f %14.1fms %11.0f of %-4d %10.1fms %4d/%-4d%s\n", sqlMode, median(solo),
                median(many), median(many) / median(solo), 1000 * median(soloMedian), median(waited),
                writers * boxesPerWriter, 1000 * median(longest), soloRetries, manyRetries,
                failed ? "  (a writer failed)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int writers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const int boxesPerWriter = argc > 2 ? std::max(1, std::atoi(argv[2])) : 26;
  const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::printf("Layout of boxes at depth 2 with qev_create, one writer against %d at once; median of %d runs.\n"
              "Waited: containers that took more than 3x the median container of the writer alone.\n"
              "Retries: inserts that failed on a number already taken (1 writer / N writers, all runs).\n",
              writers, repetitions);
  compare("SQLite (WAL, busy timeout 60 s)", writers, boxesPerWriter, repetitions, nullptr);
  const char* server = std::getenv("QEV_BENCH_POSTGRES");
  if (server == nullptr || *server == '\0') server = std::getenv("QEV_TEST_POSTGRES");
  if (server != nullptr && *server != '\0') {
    PostgresServer postgres(server);
    compare("PostgreSQL", writers, boxesPerWriter, repetitions, &postgres);
  } else {
    std::printf("\nPostgreSQL: not measured (set QEV_BENCH_POSTGRES to a connection string)\n");
  }
  return 0;
}
