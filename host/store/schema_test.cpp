// The module's tests make the store's tables themselves, without the host
// (testing/module_schema.h). The host's schema must have every table, column
// and index of theirs, defined alike, so that what those tests show holds on
// the host's store.
#include "host/store/schema.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/identity.h"
#include "host/store/rights.h"
#include "testing/module_schema.h"

namespace {

// One line per table, per column (with its type, not-null flag, default and
// place in the primary key) and per index made by a statement (with that
// statement) of a SQLite store.
std::set<std::string> schemaLines(qev::db::Connection& db) {
  std::set<std::string> lines;
  qev::db::Rows tables, columns, indexes;
  std::string error;
  EXPECT_TRUE(db.query("select name from sqlite_master where type = 'table'", &tables, &error)) << error;
  for (const qev::db::Row& table : tables) {
    const std::string name = table[0].value_or("");
    lines.insert("table " + name);
    EXPECT_TRUE(db.query("select name, type, \"notnull\", dflt_value, pk from pragma_table_info(?)", {name}, &columns,
                         &error))
        << error;
    for (const qev::db::Row& c : columns)
      lines.insert("column " + name + "." + c[0].value_or("") + " " + c[1].value_or("") + " not null " +
                   c[2].value_or("") + " default " + c[3].value_or("(none)") + " key " + c[4].value_or(""));
  }
  EXPECT_TRUE(db.query("select name, sql from sqlite_master where type = 'index' and sql is not null", &indexes,
                       &error))
      << error;
  for (const qev::db::Row& index : indexes) lines.insert("index " + index[0].value_or("") + ": " + index[1].value_or(""));
  return lines;
}

TEST(SchemaTest, TheHostsSchemaHasEveryTableColumnAndIndexOfTheModulesTests) {
  std::string error;
  qev::db::Connection module, host;
  ASSERT_TRUE(module.connect("Driver=SQLite3;Database=:memory:", &error)) << error;
  ASSERT_TRUE(host.connect("Driver=SQLite3;Database=:memory:", &error)) << error;
  ASSERT_TRUE(qev::testing::createModuleSchema(module, &error)) << error;
  ASSERT_TRUE(qevstore::createSchema(host, &error)) << error;

  const std::set<std::string> moduleLines = schemaLines(module);
  const std::set<std::string> hostLines = schemaLines(host);
  std::vector<std::string> moduleTables;
  for (const std::string& line : moduleLines)
    if (line.rfind("table ", 0) == 0) moduleTables.push_back(line.substr(6));
  EXPECT_EQ(moduleTables, (std::vector<std::string>{"container_node", "container_nodemax", "org_user_site",
                                                    "org_zone_site", "sample_info"}));
  for (const std::string& line : moduleLines) EXPECT_EQ(hostLines.count(line), 1u) << "the host's schema lacks " << line;
}

// A store from before the users: its upgrade makes the caller the
// administrator, keeps every rights row, and leaves the users alone when it
// runs again. Users without a row now hold nothing.
TEST(SchemaTest, TheUpgradeToUsersMakesItsCallerTheAdministratorAndKeepsTheRights) {
  std::string error;
  qev::db::Connection store;
  ASSERT_TRUE(store.connect("Driver=SQLite3;Database=:memory:", &error)) << error;
  ASSERT_TRUE(qevstore::createSchema(store, &error)) << error;
  for (const char* sql : {"drop table store_user", "drop table store_setting",
                          "alter table sample_history drop column num_adminid", "delete from org_right",
                          "delete from store_version", "insert into store_version(num_version) values(3)",
                          "insert into org_right(num_userid, num_node, num_level) values(5, 1, 4)",
                          "insert into org_right(num_userid, num_node, num_level) values(2, 0, 6)"})
    ASSERT_TRUE(store.exec(sql, &error)) << sql << ": " << error;

  for (int run = 0; run < 2; ++run) {
    qevstore::UpgradeResult result;
    ASSERT_TRUE(qevstore::upgradeStore(store, &result, &error, 2)) << error;
    EXPECT_EQ(result.after, qevstore::kStoreVersion);
    qevstore::Identity who;
    ASSERT_TRUE(qevstore::resolveIdentity(store, &who, &error)) << error;
    EXPECT_EQ(who.user, 2);
    EXPECT_EQ(qev::db::queryRows(store.handle(), "select count(*) from store_user")[0][0].value_or(""), "1");
    EXPECT_TRUE(qevstore::isAdministrator(store, 2, &error));
    ASSERT_TRUE(store.exec("update store_version set num_version = 3", &error)) << error;
  }
  const struct {
    int user, node, level;
  } rights[] = {{2, 1, 9}, {5, 1, 4}, {5, 0, 0}, {7, 1, 0}};
  for (const auto& r : rights) {
    qevstore::Right right;
    ASSERT_TRUE(qevstore::rightOf(store, r.user, r.node, &right, &error)) << error;
    EXPECT_EQ(right.level, r.level) << "user " << r.user << " on node " << r.node;
  }
}

}  // namespace
