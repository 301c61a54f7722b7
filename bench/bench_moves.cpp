// `qevstore move` of a full rack (8 boxes of 81 tubes: 648 samples) and of
// a tank of 10 such racks (6,480 samples), on SQLite and, when a server is
// given, on PostgreSQL, against bare statements doing the same updates in
// one transaction, in the same run:
//
//   command      qevstore move SRC DST, a process of its own
//   in process   the command's work in this process (ContainerMover::move):
//                the reads, the checks and the writes, no start-up
//   bare         the same rows changed with the same multi-row statements
//                (an update of up to 500 samples, inserts of 100 history
//                rows), the rows known beforehand: nothing read
//   row by row   one update and one history insert per sample, as literal
//                statements
//   plan only    the command's reads and checks alone (ContainerMover::plan),
//                to tell them from its writes
//   bare+audit   on SQLite, where the host writes the audit trail's rows
//                (PostgreSQL's triggers write them for the bare statements
//                too): the bare statements and the same audit rows, chained
//                to the trail's last one, 80 a statement; timed forth and
//                back, and the move in process compared with it
//
// Each round runs every series once, forth and back in turns, so that the
// samples end where they began; each comparison is the median of the
// per-round ratios, with the lowest and highest.
//
//   bench_moves [ROUNDS]          (default 7)
//   bench_moves --kill [RUNS]     a tank-sized move killed at a random moment
//                                 RUNS times per engine (default 20): every
//                                 run leaves all samples old or all new, and
//                                 check (structure and history) passes
//
// With QEV_TEST_POSTGRES set (bench/bench_moves.sh starts a server) the same
// runs on a database made for the run and dropped after it.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "db/connection.h"
#include "db/odbc.h"
#include "host/store/audit.h"
#include "host/store/container_move.h"
#include "host/store/home.h"
#include "host/store/samples.h"
#include "testing/fixtures.h"
#include "testing/process.h"

namespace {

using qev::bench::binDir;
using qev::bench::median;
using qev::bench::sh;
using Clock = std::chrono::steady_clock;

double seconds(const std::function<bool()>& work) {
  const auto start = Clock::now();
  if (!work()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Store {
  std::string home, connect, qevstore, at;
  qev::db::Connection db;
};

// Two tanks of 10 racks of 8 boxes of 9 x 9 tubes; tank 1 full.
bool layOut(Store& s, const std::string& dir) {
  const std::string source = s.connect.empty() ? "" : " --connect " + qev::bench::quoted(s.connect);
  s.at = " --home " + qev::bench::quoted(s.home);
  bool ok = sh(s.qevstore + " init " + qev::bench::quoted(s.home) + source + " >/dev/null") &&
            sh(s.qevstore + " type tank tank10 --racks 10" + s.at + " >/dev/null") &&
            sh(s.qevstore + " type rack rack8 --slots 8" + s.at + " >/dev/null") &&
            sh(s.qevstore + " type grid box81 --rows 9 --cols 9" + s.at + " >/dev/null");
  std::ofstream(dir + "/tanks.txt") << "1\n2\n";
  for (int level = 0; level < 3 && ok; ++level)
    ok = sh(s.qevstore + " create " + qev::bench::quoted(dir + "/tanks.txt") + " --attr " + std::to_string(5 + level) +
            " --level " + std::to_string(level) + " --progress never" + s.at + " >/dev/null");
  std::ofstream csv(dir + "/tank.csv");
  csv << "path,id\n";
  int id = 0;
  for (int r = 1; r <= 10; ++r)
    for (int b = 1; b <= 8; ++b)
      for (char row = 'A'; row <= 'I'; ++row)
        for (int c = 1; c <= 9; ++c) {
          char line[64];
          std::snprintf(line, sizeof line, "1/R%02d/B%02d/%c%d,%d\n", r, b, row, c, ++id);
          csv << line;
        }
  csv.close();
  std::string error;
  return ok && sh(s.qevstore + " sample import " + qev::bench::quoted(dir + "/tank.csv") + s.at + " >/dev/null") &&
         s.db.connect(s.connect.empty() ? qev::db::sqliteConnectionString(qevstore::storePath(s.home)) : s.connect,
                      &error);
}

// The audit rows of the bare statements' moves, chained to the trail's
// last row: the one read they need.
bool bareAudit(qev::db::Connection& db, const qevstore::ContainerMovePlan& plan, bool forth,
               const std::string& command) {
  qev::db::Rows tail;
  if (!db.query("select num_seq, chr_hash from audit_log order by num_seq desc limit 1", &tail)) return false;
  qevstore::AuditRow row;
  row.seq = tail.empty() ? 0 : std::atoll(tail[0][0].value_or("0").c_str());
  std::string previous = tail.empty() ? "" : tail[0][1].value_or("");
  row.when = "2027-01-01T00:00:00.000000Z";
  row.actor = "bench as user 1";
  row.action = "move";
  row.command = command;
  const auto& moves = plan.moves;
  std::string sql;
  for (size_t i = 0; i < moves.size(); ++i) {
    const qevstore::TubeMove& m = moves[i];
    const std::string id = "sample " + std::to_string(m.sample) + " at ";
    ++row.seq;
    row.node = forth ? m.to : m.from;
    row.path = forth ? m.toPath : m.fromPath;
    row.before = id + (forth ? m.fromPath : m.toPath);
    row.after = id + row.path;
    row.previous = previous;
    row.hash = qevstore::auditRowHash(row);
    previous = row.hash;
    sql += std::string(i % 80 == 0 ? "insert into audit_log(num_seq, chr_when, chr_actor, chr_action, num_node,"
                                     " chr_path, chr_before, chr_after, chr_command, chr_reason, chr_previous,"
                                     " chr_hash) values (" : ", (") +
           std::to_string(row.seq) + ", '" + row.when + "', '" + row.actor + "', 'move', " + std::to_string(row.node) +
           ", '" + row.path + "', '" + row.before + "', '" + row.after + "', '" + command + "', '', '" + row.previous +
           "', '" + row.hash + "')";
    if ((i % 80 == 79 || i + 1 == moves.size()) && !db.exec(sql)) return false;
    if (i % 80 == 79) sql.clear();
  }
  return true;
}

// The bare statements of a move that plan describes; with audit, its audit
// rows too.
bool bare(qev::db::Connection& db, const qevstore::ContainerMovePlan& plan, bool forth, bool rowByRow,
          bool audit = false) {
  qev::db::Transaction transaction(db.handle(), qev::db::TransactionKind::kWrite);
  const auto from = [&](const qevstore::TubeMove& m) { return forth ? m.from : m.to; };
  const auto to = [&](const qevstore::TubeMove& m) { return forth ? m.to : m.from; };
  const auto fromPath = [&](const qevstore::TubeMove& m) { return forth ? m.fromPath : m.toPath; };
  const auto toPath = [&](const qevstore::TubeMove& m) { return forth ? m.toPath : m.fromPath; };
  const std::string head = "insert into sample_history(chr_command, num_sample, chr_action, num_userid, dat_when,"
                           " num_from, chr_from, num_to, chr_to) values ";
  const std::string command = qevstore::newCommandId();
  const auto historyRow = [&](const qevstore::TubeMove& m) {
    return "('" + command + "', " + std::to_string(m.sample) + ", 'move', 1, '2027-01-01 00:00:00', " +
           std::to_string(from(m)) + ", '" + fromPath(m) + "', " + std::to_string(to(m)) + ", '" + toPath(m) + "')";
  };
  const auto& moves = plan.moves;
  if (rowByRow) {
    for (const auto& m : moves)
      if (!db.exec("update sample_info set num_node = " + std::to_string(to(m)) + " where num_id = " +
                   std::to_string(m.sample) + " and num_node = " + std::to_string(from(m)) + " and num_deleted = 0") ||
          !db.exec(head + historyRow(m)))
        return false;
  } else {
    for (size_t begin = 0; begin < moves.size(); begin += 500) {
      std::string cases = "case num_id", back = "case num_id", ids;
      for (size_t i = begin; i < moves.size() && i < begin + 500; ++i) {
        const std::string id = std::to_string(moves[i].sample);
        cases += " when " + id + " then " + std::to_string(to(moves[i]));
        back += " when " + id + " then " + std::to_string(from(moves[i]));
        ids += (i == begin ? "" : ",") + id;
      }
      if (!db.exec("update sample_info set num_node = " + cases + " end where num_deleted = 0 and num_id in (" + ids +
                   ") and num_node = " + back + " end"))
        return false;
    }
    for (size_t begin = 0; begin < moves.size(); begin += 100) {
      std::string sql = head;
      for (size_t i = begin; i < moves.size() && i < begin + 100; ++i)
        sql += (i == begin ? "" : ", ") + historyRow(moves[i]);
      if (!db.exec(sql)) return false;
    }
  }
  if (audit && !bareAudit(db, plan, forth, command)) return false;
  return transaction.commit();
}

struct Series {
  const char* name;
  std::vector<double> ratios, times;
};

bool measure(const char* engine, Store& s, const std::string& source, const std::string& target, int rounds) {
  qevstore::ContainerMover planner(s.db, s.home, 1, "");
  qevstore::ContainerMovePlan plan;
  std::string error;
  if (!planner.plan(source, target, false, &plan, &error)) {
    std::fprintf(stderr, "bench_moves: %s\n", error.c_str());
    return false;
  }
  Series command{"command", {}, {}}, inProcess{"in process", {}, {}}, multi{"bare", {}, {}}, rows{"row by row", {}, {}},
      reads{"plan only", {}, {}}, audited{"bare+audit", {}, {}};
  const bool hostAudit = !qevstore::auditByTriggers(s.db);
  bool forth = true;
  // One move in the direction of the moment.
  const auto step = [&](int kind) {
    const std::string& a = forth ? source : target;
    const std::string& b = forth ? target : source;
    double t = -1;
    if (kind == 0) t = seconds([&] { return sh(s.qevstore + " move " + a + " " + b + s.at + " >/dev/null"); });
    if (kind == 1)
      t = seconds([&] {
        qevstore::ContainerMover mover(s.db, s.home, 1, qevstore::newCommandId());
        qevstore::ContainerMovePlan done;
        return mover.move(a, b, false, &done, &error);
      });
    if (kind == 2) t = seconds([&] { return bare(s.db, plan, forth, false); });
    if (kind == 3) t = seconds([&] { return bare(s.db, plan, forth, true); });
    forth = !forth;
    return t;
  };
  for (int round = 0; round < rounds; ++round) {
    double t[4];
    // In turns: the order of the series changes from round to round.
    for (int i = 0; i < 4; ++i) {
      const int kind = (i + round) % 4;
      t[kind] = step(kind);
      if (t[kind] < 0) {
        std::fprintf(stderr, "bench_moves: %s failed on %s: %s\n", kind == 0 ? "the command" : "a series", engine,
                     error.c_str());
        return false;
      }
    }
    command.times.push_back(t[0]);
    inProcess.times.push_back(t[1]);
    multi.times.push_back(t[2]);
    rows.times.push_back(t[3]);
    reads.times.push_back(seconds([&] {
      qevstore::ContainerMover again(s.db, s.home, 1, "");
      qevstore::ContainerMovePlan p;
      return again.plan(source, target, false, &p, &error);
    }));
    for (Series* x : {&command, &inProcess, &rows, &reads}) x->ratios.push_back(x->times.back() / t[2]);
    if (hostAudit) {
      // Forth and back, so that the samples stay where the round left them.
      const double both =
          seconds([&] { return bare(s.db, plan, forth, false, true) && bare(s.db, plan, !forth, false, true); });
      if (both < 0) {
        std::fprintf(stderr, "bench_moves: the bare statements with audit rows failed on %s\n", engine);
        return false;
      }
      audited.times.push_back(both / 2);
      audited.ratios.push_back(t[1] / audited.times.back());
    }
  }
  // Four steps a round, forth and back twice: each round ends where it began.
  std::printf("%-10s %-12s %5zu samples  bare %7.3f s", engine, source.c_str(), plan.moves.size(), median(multi.times));
  for (Series* x : {&inProcess, &command, &rows, &reads}) {
    const auto [lo, hi] = std::minmax_element(x->ratios.begin(), x->ratios.end());
    std::printf("   %s %7.3f s %5.2fx [%.2f-%.2f]", x->name, median(x->times), median(x->ratios), *lo, *hi);
  }
  if (hostAudit) {
    const auto [lo, hi] = std::minmax_element(audited.ratios.begin(), audited.ratios.end());
    std::printf("   bare+audit %7.3f s, in process to it %5.2fx [%.2f-%.2f]", median(audited.times),
                median(audited.ratios), *lo, *hi);
  }
  std::printf("\n");
  std::fflush(stdout);
  return true;
}

// Kills `move 1 2` (or back) at a random moment, runs times; after each, all
// 6,480 samples are in one tank and check passes.
bool killRuns(const char* engine, Store& s, int runs) {
  std::mt19937 random(20270103);
  int oldPlaces = 0, newPlaces = 0, bad = 0;
  const std::string inTank = "select count(*) from sample_info s join container_node c on c.num_node = s.num_node"
                             " where s.num_deleted = 0 and c.num_fnode0 = ";
  // How long an unkilled move takes, for the range of the kill's moment.
  const double whole = seconds([&] { return sh(s.qevstore + " move 1 2" + s.at + " >/dev/null"); });
  sh(s.qevstore + " move 2 1" + s.at + " >/dev/null");
  const int range = std::max(1, static_cast<int>(whole * 1000 * 1.2));
  for (int run = 0; run < runs; ++run) {
    const std::optional<int64_t> inOne = s.db.queryInt(inTank + "1");
    const std::string from = inOne && *inOne == 6480 ? "1" : "2", to = from == "1" ? "2" : "1";
    std::vector<std::string> words = {s.qevstore, "move", from, to, "--home", s.home};
    auto p = qev::testing::startProgram(words, "/dev/null", "/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % range));
    qev::testing::killNow(p);
    const std::optional<int64_t> there = s.db.queryInt(inTank + to);
    const bool whole = there && (*there == 0 || *there == 6480);
    const bool clean = sh(s.qevstore + " check" + s.at + " >/dev/null");
    if (!whole || !clean) ++bad;
    (there && *there == 6480 ? newPlaces : oldPlaces)++;
    if (!whole || !clean)
      std::printf("  run %d: %lld of 6480 moved, check %s\n", run, static_cast<long long>(there.value_or(-1)),
                  clean ? "clean" : "found something");
  }
  std::printf("%-10s %d kills in the first %d ms of a %.2f s move: %d left all old, %d all new, %d otherwise or not "
              "checking clean\n",
              engine, runs, range, whole, oldPlaces, newPlaces, bad);
  return bad == 0;
}

bool onEngine(const char* engine, const std::string& dir, const std::string& connect, bool kill, int count) {
  Store s;
  s.home = dir + "/home";
  s.connect = connect;
  s.qevstore = binDir() + "qevstore";
  std::filesystem::create_directories(dir);
  if (!layOut(s, dir)) {
    std::fprintf(stderr, "bench_moves: cannot lay out the tanks on %s\n", engine);
    return false;
  }
  if (kill) return killRuns(engine, s, count);
  return measure(engine, s, "1/R01", "2/R01", count) && measure(engine, s, "1", "2", count);
}

}  // namespace

int main(int argc, char** argv) {
  const bool kill = argc > 1 && std::string(argv[1]) == "--kill";
  const int count = argc > (kill ? 2 : 1) ? std::max(1, std::atoi(argv[kill ? 2 : 1])) : kill ? 20 : 7;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qev_bench_moves_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  if (!kill)
    std::printf("move of a rack and of a tank, median of %d rounds; ratios to the bare statements [lowest-highest]\n",
                count);
  bool ok = onEngine("SQLite", dir + "/sqlite", "", kill, count);
  if (const char* server = std::getenv("QEV_TEST_POSTGRES"); server != nullptr && *server != '\0') {
    qev::db::Connection admin;
    std::string error;
    const std::string name = "qev_bench_moves_" + std::to_string(::getpid());
    if (!admin.connect(server, &error) ||
        !admin.exec("create database " + name + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0",
                    &error)) {
      std::fprintf(stderr, "bench_moves: %s\n", error.c_str());
      ok = false;
    } else {
      ok = onEngine("PostgreSQL", dir + "/postgres", qev::testing::connectionWith(server, "Database", name), kill,
                    count) &&
           ok;
      admin.exec("drop database if exists " + name + " with (force)");
    }
  } else {
    std::printf("PostgreSQL: not measured (QEV_TEST_POSTGRES is not set; bench/bench_moves.sh starts a server)\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
