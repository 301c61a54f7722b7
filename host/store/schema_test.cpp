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

}  // namespace
