// The store library's reads on a store that cannot be read: each answers
// false with the driver's message, never the answer an empty store would
// give (no children, no parent, nothing in the way, the colour of an empty
// position). On SQLite and on PostgreSQL: tank 1 of two racks, three boxes
// a rack, 2 x 2 tubes a box, laid out by the real qevstore and plug-in, one
// sample in the first tube; a table renamed away makes the store unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/store/colour_schemes.h"
#include "host/store/layout_guard.h"
#include "host/store/paths.h"
#include "host/store/plugin_settings.h"
#include "host/store/schema.h"
#include "host/store/store_queries.h"
#include "host/testing/command_test.h"
#include "testing/scratch_dir.h"

namespace {

using qevstore::testing::Engine;

class UnreadableStoreTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    exec("insert into sample_info(num_id, num_node, num_deleted, num_state) values(1, 1033, 0, 1)");
    exec("update container_node set chr_code = 'R1' where num_node = 1025");
    std::string error;
    ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
  }

  void renameAll(const std::vector<std::string>& tables, const char* from, const char* to) {
    for (const std::string& table : tables) exec("alter table " + table + from + " rename to " + table + to);
  }

  qev::db::Connection store;
};

TEST_P(UnreadableStoreTest, EveryReadSaysTheStoreCannotBeRead) {
  int node = 0;
  int64_t count = 0;
  std::optional<int> parent;
  std::optional<qevstore::PositionRow> row;
  std::string text;
  qevstore::StoreStamp stamp;
  QevColour colour = 0;
  const struct {
    const char* what;
    std::vector<std::string> tables;  // renamed away for the second call
    std::function<bool(std::string*)> read;
  } cases[] = {
      {"first top-level node", {"container_node"},
       [&](std::string* e) { return qevstore::firstTopLevelNode(store, &node, e); }},
      {"children of a tube", {"container_node"},
       [&](std::string* e) { return qevstore::childCount(store, 1033, &node, e); }},
      {"parent of a rack", {"container_node"},
       [&](std::string* e) { return qevstore::parentOf(store, 1025, &parent, e); }},
      {"depth of a tube", {"container_node"},
       [&](std::string* e) { return qevstore::depthOf(store, 1033, &node, e); }},
      {"a sibling's layout type", {"container_node"},
       [&](std::string* e) { return qevstore::siblingLayoutType(store, 1025, &text, e); }},
      {"first filled child", {"container_node"},
       [&](std::string* e) { return qevstore::firstFilledChild(store, 1, &node, e); }},
      {"rows of nodes", {"container_node"}, [&](std::string* e) { return qevstore::nodeCount(store, &count, e); }},
      {"rows of samples", {"sample_info"}, [&](std::string* e) { return qevstore::sampleCount(store, &count, e); }},
      {"a position's row", {"container_node"},
       [&](std::string* e) { return qevstore::positionRow(store, 1025, &row, e); }},
      {"a container's bar code", {"container_node"},
       [&](std::string* e) { return qevstore::containerWithCode(store, "R1", &node, e); }},
      // The box's tubes are neither in use nor laid out: only the samples'
      // table can tell whether one holds a sample.
      {"what keeps a box's tubes", {"sample_info"},
       [&](std::string* e) { return qevstore::blockingChild(store, 1027, &node, e); }},
      {"the stamp of the nodes", {"container_node"},
       [&](std::string* e) { return qevstore::storeStamp(store, 1, &stamp, e); }},
      {"the stamp of the samples", {"sample_history"},
       [&](std::string* e) { return qevstore::storeStamp(store, 1, &stamp, e); }},
      {"the child at a position", {"container_node"},
       [&](std::string* e) { return qevstore::childAt(store, 1027, 1, &node, e); }},
      {"a container's name", {"container_node"},
       [&](std::string* e) {
         qevstore::Paths paths(store, home_);
         return qevstore::containerName(paths, 1025, &text, e);
       }},
      {"a position's colour", {"container_node"},
       [&](std::string* e) {
         qevstore::DrawingColours colours;
         return colours.colour(store, 1025, qevstore::kShowOccupancy, &colour, e);
       }},
      {"the store's version", {"store_version", "container_node"},
       [&](std::string* e) { return qevstore::storeVersion(store, &node, e); }},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_TRUE(c.read(&error)) << c.what << ", on the whole store: " << error;
    renameAll(c.tables, "", "_gone");
    error.clear();
    EXPECT_FALSE(c.read(&error)) << c.what;
    EXPECT_NE(error.find(c.tables.back()), std::string::npos) << c.what << ": the driver's message, not " << error;
    renameAll(c.tables, "_gone", "");
  }
}

// A table the select finds missing is an answer (a store older than the
// version table; a data source without the store), a connection that does
// not answer is none.
TEST_P(UnreadableStoreTest, AMissingTableIsAnAnswerAndAMissingConnectionIsNot) {
  exec("alter table store_version rename to store_version_gone");
  int version = 0;
  std::string error;
  ASSERT_TRUE(qevstore::storeVersion(store, &version, &error)) << error;
  EXPECT_EQ(version, 1);
  std::string table;
  qev::db::Connection closed;
  EXPECT_FALSE(qevstore::existingStoreTable(closed, &table, &error)) << "no connection is no empty data source";
  EXPECT_NE(error.find("No database connection"), std::string::npos) << error;
  ASSERT_TRUE(qevstore::existingStoreTable(store, &table, &error)) << error;
  EXPECT_EQ(table, "container_node");
}

INSTANTIATE_TEST_SUITE_P(Engines, UnreadableStoreTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

// The plug-in's settings: a file that is not there names no type, one that
// cannot be read is an error and no empty list.
TEST(PluginSettingsTest, ASettingsFileThatCannotBeReadIsNoFileWithoutTypes) {
  const std::string home = qev::testing::makeScratchDir("qev_settings");
  ASSERT_FALSE(home.empty());
  std::filesystem::create_directories(home + "/etc");
  const std::string ini = qevstore::pluginSettingsPath(home);
  std::vector<qevstore::PermanentType> types;
  std::optional<int> attr;
  std::string name;
  const std::function<bool(std::string*)> reads[] = {
      [&](std::string* e) { return qevstore::permanentTypes(home, &types, e); },
      [&](std::string* e) { return qevstore::permanentTypeNamed(home, "box100", &attr, e); },
      [&](std::string* e) { return qevstore::permanentTypeName(home, 1, &name, e); },
      [&](std::string* e) { return qevstore::temporaryTypeName(home, 1, &name, e); },
  };
  const struct {
    const char* what;
    bool folder;  // a folder in place of the file, else no file
  } cases[] = {{"no settings file", false}, {"a folder in its place", true}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(ini);
    if (c.folder) std::filesystem::create_directory(ini);
    for (size_t i = 0; i < std::size(reads); ++i) {
      std::string error;
      EXPECT_EQ(reads[i](&error), !c.folder) << c.what << ", read " << i << ": " << error;
      if (c.folder) {
        EXPECT_NE(error.find("cannot read the node types in " + ini), std::string::npos) << error;
      }
    }
    if (!c.folder) {
      EXPECT_TRUE(types.empty());
      EXPECT_EQ(attr, std::nullopt);
      EXPECT_EQ(name, "");
    }
  }
  std::filesystem::remove_all(home);
}

}  // namespace
