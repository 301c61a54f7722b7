// Test support of the structure tests: node types, node-list files and
// looks at container_node, on the module test fixture.
#ifndef QEV_STRUCTURE_STRUCTURE_FIXTURE_TEST_H
#define QEV_STRUCTURE_STRUCTURE_FIXTURE_TEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "qev/platform.h"
#include "testing/headless_ui.h"
#include "testing/fixtures.h"

namespace structure_testing {

// An attribute file of rectangles with the given element names.
inline std::string rectangleType(const std::vector<std::string>& names) {
  std::ostringstream out;
  out << "test type,\n1,\n" << names.size() << ",\n";
  int x = 0;
  for (const std::string& name : names) {
    out << name << "," << x << ",0," << x + 10 << ",10,0,0,\n";
    x += 10;
  }
  return out.str();
}

class StructureTest : public qev::testing::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    qev::headlessReset();
    useList("temp/list.txt");
  }

  // Where the node-list file of the test lies, relative to the home.
  void useList(const std::string& relative) {
    listName = relative;
    listPath = home->file(relative);
  }

  // Writes the attribute file and makes it temporary node type `index`.
  int32_t makeTempType(const std::string& name, const std::string& content, int32_t index = 1) {
    writeType(name, content);
    const std::string ini = home->file("etc/qev_lnt.ini");
    const std::string section = "TempAttr" + std::to_string(index);
    qev_profile_write_string(section.c_str(), "NAME", name.c_str(), ini.c_str());
    if (qev_profile_get_int("SYSTEM", "TempNum", 0, ini.c_str()) < index)
      qev_profile_write_string("SYSTEM", "TempNum", std::to_string(index).c_str(), ini.c_str());
    return index;
  }

  void writeList(const std::string& content) { home->write(listName, content); }
  std::string readList() const { return home->read(listName); }

  // The new lists that qev_create left in temp/ (each call makes its own
  // file there, named after the module).
  std::vector<std::string> newListsLeft() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home->file("temp"), ec))
      if (entry.path().filename().string().rfind("qev_lnt.tmp", 0) == 0) out.push_back(entry.path().string());
    return out;
  }

  // A column of one row as text ("" for NULL, "<none>" without the row).
  std::string column(int32_t node, const std::string& name) {
    const auto rows = store->query("select " + name + " from container_node where num_node = " +
                                   std::to_string(node));
    if (rows.empty()) return "<none>";
    return rows[0][0].value_or("");
  }

  // Child numbers of a node in position order.
  std::vector<int32_t> childrenOf(int32_t node) {
    std::vector<int32_t> out;
    for (const auto& row : store->query("select num_node from container_node where num_fnode = " +
                                        std::to_string(node) + " order by num_posinfnode"))
      out.push_back(std::stoi(row[0].value_or("0")));
    return out;
  }

  // Every row of container_node as one text each, for before/after comparisons.
  std::vector<std::string> dumpNodes() {
    std::vector<std::string> out;
    for (const auto& row : store->query("select * from container_node order by num_node")) {
      std::string line;
      for (const auto& cell : row) line += cell.value_or("NULL") + "|";
      out.push_back(line);
    }
    return out;
  }

  int64_t count(const std::string& sql) { return store->queryInt(sql).value_or(-1); }

  // Shows that the module's connection is back in autocommit mode: a write
  // made on it now is seen at once by a second connection.
  void expectAutocommit() {
    store->exec("delete from org_zone_site where num_node = -77");
    store->exec("insert into org_zone_site(num_node, num_zoneid) values(-77, -77)");
    qev::db::Connection other;
    std::string error;
    ASSERT_TRUE(other.connect(qev::db::sqliteConnectionString(home->file("data/store.db")), &error)) << error;
    EXPECT_EQ(other.queryInt("select count(*) from org_zone_site where num_node = -77").value_or(-1), 1)
        << "a transaction was left open on the module's connection";
  }

  std::string listName;
  std::string listPath;
};

}  // namespace structure_testing

#endif
