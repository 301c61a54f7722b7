// The audit trail on SQLite and on PostgreSQL: what the real qevstore's
// layouts and sample commands leave in it, a table of faults made in the
// chain by hand, each named at its row, eight writers at once giving one
// chain, and a table that refuses updates and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/odbc.h"
#include "host/store/audit.h"
#include "host/store/rights.h"
#include "host/store/schema.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::AuditChange;
using qevstore::AuditCheck;
using qevstore::AuditRow;
using qevstore::testing::Engine;
using qevstore::testing::Outcome;

class AuditTest : public qevstore::testing::EngineCommandTest {
 public:
  void execute(const std::string& sql) { exec(sql); }

 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    std::string error;
    ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
  }

  // The chain as checkAudit finds it.
  AuditCheck check() {
    AuditCheck result;
    std::string error;
    EXPECT_TRUE(qevstore::checkAudit(store, &result, &error)) << error;
    return result;
  }

  // Appends one row per text in a transaction of its own, as a command does.
  void append(const std::vector<std::string>& afters) {
    std::vector<AuditChange> changes;
    for (const std::string& after : afters) changes.push_back(AuditChange{"note", 0, "", "", after});
    qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
    ASSERT_TRUE(transaction.began());
    std::string error;
    ASSERT_TRUE(qevstore::appendAudit(store, changes, &error)) << error;
    ASSERT_TRUE(transaction.commit());
  }

  // Takes the guard off the table, as someone with the owner's rights (or
  // the SQLite file) could.
  void dropGuard() {
    if (GetParam() == Engine::kPostgres) {
      exec("alter table audit_log disable trigger audit_log_append_only");
    } else {
      exec("drop trigger audit_log_no_update");
      exec("drop trigger audit_log_no_delete");
    }
  }

  qev::db::Connection store;
};

TEST_P(AuditTest, LayoutsAndSampleCommandsLeaveOneRowEachWithTheirCommandAndReason) {
  ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
  // A tank, two racks and six boxes laid out: one row each, whatever the
  // children inserted per container.
  EXPECT_EQ(value("select count(*) from audit_log where chr_action = 'layout'"), "9");
  EXPECT_EQ(value("select chr_after from audit_log where chr_action = 'layout' and num_node = 1027"), "g4 4x1");
  EXPECT_EQ(value("select chr_path from audit_log where chr_action = 'layout' and num_node = 1027"), "1/R01/B01");

  ASSERT_EQ(run("sample put 1/R01/B01/A1 --id 5" + at()).status, 0);
  ASSERT_EQ(run("sample move 1/R01/B01/A1 1/R01/B01/B2" + at()).status, 0);
  const Outcome take = run("sample take 1/R01/B01/B2 --reason 'freezer 3 failed'" + at());
  ASSERT_EQ(take.status, 0) << take.err;
  const qev::db::Rows rows =
      query("select chr_action, chr_path, chr_reason, chr_command from audit_log where chr_action in"
            " ('put', 'move', 'take') order by num_seq");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].value_or(""), "put");
  EXPECT_EQ(rows[0][1].value_or(""), "1/R01/B01/A1");
  EXPECT_EQ(rows[1][0].value_or(""), "move");
  EXPECT_EQ(rows[1][1].value_or(""), "1/R01/B01/B2");
  EXPECT_EQ(rows[2][0].value_or(""), "take");
  EXPECT_EQ(rows[2][2].value_or(""), "freezer 3 failed");
  // Each audit row carries the id of the history row its command wrote.
  const qev::db::Rows history = query("select chr_command from sample_history order by num_seq");
  ASSERT_EQ(history.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i][3], history[i][0]) << "row " << i;

  // A removal: one row for the box, its positions gone with it.
  ASSERT_EQ(run("delete " + file("box.txt", "1028\n") + at()).status, 0);
  EXPECT_EQ(value("select chr_before from audit_log where chr_action = 'remove' and num_node = 1028"), "g4 4x1");
  EXPECT_EQ(value("select count(*) from audit_log where num_node = 1028"), "2");

  const Outcome checked = run("check --audit" + at());
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("the chain holds"), std::string::npos) << checked.out;
  const Outcome report = run("audit --node 1025 --csv" + at());
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find(",take,"), std::string::npos) << report.out;
  EXPECT_EQ(report.out.find(",1/R02"), std::string::npos) << report.out;

  // The filters by time and by who: every row is from today and by the
  // actor of row 1, none from before 2000.
  const std::string total = value("select count(*) from audit_log");
  const std::string actor = value("select chr_actor from audit_log where num_seq = 1");
  EXPECT_EQ(run("audit --until 2000-01-01 --json" + at()).out, "[]\n");
  const Outcome all = run("audit --since 2000-01-01 --who '" + actor + "'" + at());
  EXPECT_EQ(std::to_string(std::count(all.out.begin(), all.out.end(), '\n')), total) << all.out;
}

// A store of version 8 made before the layout's audit trigger was written
// anew (here one whose trigger writes nothing) gets the current one from
// its upgrade: its layouts are then audited, one row a container, and the
// chain holds.
TEST_P(AuditTest, AnUpgradeFromVersion8InstallsTheCurrentTriggers) {
  if (GetParam() == Engine::kPostgres)
    exec("create or replace function qev_audit_container_update() returns trigger language plpgsql"
         " security definer set search_path = public, pg_temp as $f$ begin return null; end $f$");
  for (const char* sql : {"delete from store_version", "insert into store_version(num_version) values(8)"}) exec(sql);
  const Outcome upgrade = run("upgrade" + at());
  ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  EXPECT_NE(upgrade.out.find("from version 8 to " + std::to_string(qevstore::kStoreVersion)), std::string::npos)
      << upgrade.out;
  ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
  EXPECT_EQ(value("select count(*) from audit_log where chr_action = 'layout'"), "9");
  EXPECT_EQ(value("select chr_path from audit_log where chr_action = 'layout' and num_node = 1027"), "1/R01/B01");
  const AuditCheck chain = check();
  EXPECT_TRUE(chain.ok) << chain.problem;
}

// The commands that write many samples in a few statements (an import, a
// box's contents moved, a container moved as one) leave a row per sample
// all the same, and the chain holds after them.
TEST_P(AuditTest, BulkSampleCommandsLeaveARowPerSample) {
  ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
  const Outcome imported =
      run("sample import " + file("in.csv", "path,id,code\n1/R01/B01/A1,5,C5\n1/R01/B01/A2,6,C6\n1/R01/B01/B1,7,C7\n") +
          at());
  ASSERT_EQ(imported.status, 0) << imported.err;
  const Outcome boxMove = run("sample move --box 1/R01/B01 1/R01/B02" + at());
  ASSERT_EQ(boxMove.status, 0) << boxMove.err;
  const Outcome containerMove = run("move 1/R01/B02 1/R02/B01" + at());
  ASSERT_EQ(containerMove.status, 0) << containerMove.err;
  const std::string perSample = "select count(*) from audit_log where chr_before like 'sample %' or chr_after like 'sample %'";
  EXPECT_EQ(value(perSample), "9");
  EXPECT_EQ(value("select count(*) from audit_log where chr_after like 'sample 7 %at 1/R02/B01/%'"), "1");
  const Outcome checked = run("check --audit" + at());
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

TEST_P(AuditTest, ADraftLeftByTheLayoutsTriggerIsSealedByTheNextWrite) {
  if (GetParam() == Engine::kPostgres) GTEST_SKIP() << "PostgreSQL's triggers write whole rows";
  ASSERT_NO_FATAL_FAILURE(append({"before"}));
  // What the trigger leaves when the process ends before its seal.
  execute("insert into audit_log(chr_when, chr_actor, chr_action, num_node, chr_before, chr_after) values("
          "'2027-01-01T00:00:00.000Z', 'someone as user 1', '', 0, ' |0|0', 'g4|4|1')");
  AuditCheck result = check();
  EXPECT_TRUE(result.ok) << result.problem;
  EXPECT_EQ(result.unsealed, 1);
  ASSERT_NO_FATAL_FAILURE(append({"after"}));
  result = check();
  EXPECT_TRUE(result.ok) << result.problem;
  EXPECT_EQ(result.unsealed, 0);
  EXPECT_EQ(result.rows, 3);
  EXPECT_EQ(value("select chr_action || ' ' || chr_after from audit_log where num_seq = 2"), "layout g4 4x1");
}

TEST_P(AuditTest, TheTableRefusesUpdatesAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(append({"a", "b"}));
  std::string error;
  EXPECT_FALSE(store.exec("update audit_log set chr_after = 'x' where num_seq = 1", &error));
  EXPECT_NE(error.find("append-only"), std::string::npos) << error;
  EXPECT_FALSE(store.exec("delete from audit_log where num_seq = 2", &error));
  EXPECT_NE(error.find("append-only"), std::string::npos) << error;
  EXPECT_EQ(value("select count(*) from audit_log"), "2");
  EXPECT_TRUE(check().ok);
}

// Faults made in a chain of six rows, and the row each is named at.
struct Fault {
  const char* name;
  std::function<void(AuditTest&, const std::vector<AuditRow>&)> make;
  int64_t first;
  const char* says;
};

// Row seq's fields written back as an insert.
std::string insertOf(const AuditRow& r) {
  auto q = [](const std::string& t) { return "'" + t + "'"; };
  return "insert into audit_log(num_seq, chr_when, chr_actor, chr_action, num_node, chr_path, chr_before, chr_after,"
         " chr_command, chr_reason, chr_previous, chr_hash) values(" +
         std::to_string(r.seq) + ", " + q(r.when) + ", " + q(r.actor) + ", " + q(r.action) + ", " +
         std::to_string(r.node) + ", " + q(r.path) + ", " + q(r.before) + ", " + q(r.after) + ", " + q(r.command) +
         ", " + q(r.reason) + ", " + q(r.previous) + ", " + q(r.hash) + ")";
}

// Moves rows from seq on by delta, in two steps so that no number is
// taken twice on the way.
void renumber(AuditTest& t, int64_t from, int delta) {
  const std::string f = std::to_string(from);
  t.execute("update audit_log set num_seq = -num_seq where num_seq >= " + f);
  t.execute("update audit_log set num_seq = -num_seq + (" + std::to_string(delta) + ") where num_seq < 0");
}

TEST_P(AuditTest, EachFaultInTheChainIsNamedAtItsRow) {
  const std::vector<Fault> faults = {
      {"edited", [](AuditTest& t, auto&) { t.execute("update audit_log set chr_after = 'forged' where num_seq = 3"); },
       3, "was edited"},
      {"edited and given a new hash",
       [](AuditTest& t, const std::vector<AuditRow>& rows) {
         AuditRow forged = rows[2];
         forged.after = "forged";
         t.execute("update audit_log set chr_after = 'forged', chr_hash = '" + qevstore::auditRowHash(forged) +
                   "' where num_seq = 3");
       },
       3, "edited or replaced"},
      {"removed", [](AuditTest& t, auto&) { t.execute("delete from audit_log where num_seq = 3"); }, 3,
       "row 3 was removed"},
      {"removed, the rest renumbered",
       [](AuditTest& t, auto&) {
         t.execute("delete from audit_log where num_seq = 3");
         renumber(t, 4, -1);
       },
       3, "row 3 was removed"},
      {"inserted in the middle with a hash that holds",
       [](AuditTest& t, const std::vector<AuditRow>& rows) {
         renumber(t, 4, 1);
         AuditRow inserted = rows[2];
         inserted.seq = 4;
         inserted.after = "slipped in";
         inserted.previous = rows[2].hash;
         inserted.hash = qevstore::auditRowHash(inserted);
         t.execute(insertOf(inserted));
       },
       4, "row 4 was inserted out of order"},
      {"a pair swapped",
       [](AuditTest& t, auto&) {
         t.execute("update audit_log set num_seq = -4 where num_seq = 3");
         t.execute("update audit_log set num_seq = -3 where num_seq = 4");
         t.execute("update audit_log set num_seq = -num_seq where num_seq < 0");
       },
       3, "rows 3 and 4 are in the wrong order"},
  };
  ASSERT_NO_FATAL_FAILURE(append({"one", "two", "three"}));
  ASSERT_NO_FATAL_FAILURE(append({"four", "five", "six"}));
  std::vector<AuditRow> rows;
  std::string error;
  ASSERT_TRUE(qevstore::readAudit(store, {}, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(check().ok);
  ASSERT_NO_FATAL_FAILURE(dropGuard());
  for (const Fault& fault : faults) {
    execute("delete from audit_log");
    for (const AuditRow& r : rows) execute(insertOf(r));
    ASSERT_TRUE(check().ok) << fault.name;
    fault.make(*this, rows);
    const AuditCheck result = check();
    EXPECT_FALSE(result.ok) << fault.name;
    EXPECT_EQ(result.first, fault.first) << fault.name << ": " << result.problem;
    EXPECT_NE(result.problem.find(fault.says), std::string::npos) << fault.name << ": " << result.problem;
  }
}

TEST_P(AuditTest, EightWritersAtOnceMakeOneChain) {
  // Each writer grants rights in transactions of its own, the store's real
  // write: on PostgreSQL its trigger writes the audit row, on SQLite the host.
  constexpr int kWriters = 8, kGrants = 15;
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      qev::db::Connection own;
      if (!own.connect(storeConnection(), &failures[w])) return;
      for (int i = 0; i < kGrants && failures[w].empty(); ++i)
        qevstore::grantRight(own, 100 + w, 1000 + i, 4, &failures[w]);
    });
  for (std::thread& t : writers) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], "") << "writer " << w;
  const AuditCheck result = check();
  EXPECT_TRUE(result.ok) << result.problem;
  EXPECT_EQ(result.rows, kWriters * kGrants);
  EXPECT_EQ(value("select count(*) from audit_log where chr_action = 'grant'"), std::to_string(kWriters * kGrants));
}

INSTANTIATE_TEST_SUITE_P(Engines, AuditTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
