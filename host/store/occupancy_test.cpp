// Occupancy and colours read from a real store, on SQLite and on
// PostgreSQL: tank 1 of two racks, three boxes a rack, 2 x 2 tubes a box,
// laid out by the real qevstore and plug-in; the first box full, the second
// with one sample waiting to go out, the rest empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/command_test.h"
#include "host/store/colour_schemes.h"
#include "host/store/occupancy.h"
#include "qev/host_services.h"

namespace {

using qevstore::Occupancy;
using qevstore::testing::Engine;

class OccupancyTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    // Box 1027 holds tubes 1033 to 1036, box 1028 tubes 1037 to 1040.
    int id = 0;
    for (int tube : {1033, 1034, 1035, 1036})
      exec("insert into sample_info(num_id, num_node, num_deleted, num_state) values(" + std::to_string(++id) + ", " +
           std::to_string(tube) + ", 0, 1)");
    exec("insert into sample_info(num_id, num_node, num_deleted, num_state) values(9, 1038, 0, 2)");
    // A sample taken out counts for nothing.
    exec("insert into sample_info(num_id, num_node, num_deleted, num_state) values(10, 1041, 1, 1)");
    std::string error;
    ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
  }

  qev::db::Connection store;
};

// The colour of node as the colour service answers it: -1 when it fails.
int32_t colourOf(qevstore::DrawingColours& colours, qev::db::Connection& store, int node, int32_t showType,
                 std::string* error) {
  QevColour colour = 0;
  return colours.colour(store, node, showType, &colour, error) ? static_cast<int32_t>(colour) : -1;
}

// node, positions of its own, tube positions, occupied, state.
std::vector<std::vector<int>> flat(const std::vector<Occupancy>& list) {
  std::vector<std::vector<int>> out;
  // The depth is left out of the comparison.
  for (const Occupancy& o : list) out.push_back({o.node, o.children, o.positions, o.occupied, o.state});
  return out;
}

TEST_P(OccupancyTest, EachLevelCountsTheTubesBelowIt) {
  std::vector<Occupancy> children;
  std::string error;
  ASSERT_TRUE(qevstore::childrenOccupancy(store, 1, 1, &children, &error)) << error;
  // Rack 1025 has 3 boxes of 4 tubes, so 12 positions, and 4 + 1 + 0 = 5 samples; the row at 1041
  // with num_deleted = 1 adds nothing.
  EXPECT_EQ(flat(children), (std::vector<std::vector<int>>{{1025, 3, 12, 5, 0}, {1026, 3, 12, 0, 0}}));
  ASSERT_TRUE(qevstore::childrenOccupancy(store, 1025, 2, &children, &error)) << error;
  EXPECT_EQ(flat(children),
            (std::vector<std::vector<int>>{{1027, 4, 4, 4, 0}, {1028, 4, 4, 1, 0}, {1029, 4, 4, 0, 0}}));
  EXPECT_EQ(qevstore::fillOf(children[0]), qevstore::Fill::kFull);
  EXPECT_EQ(qevstore::fillOf(children[1]), qevstore::Fill::kPartly);
  EXPECT_EQ(qevstore::fillOf(children[2]), qevstore::Fill::kEmpty);
  ASSERT_TRUE(qevstore::childrenOccupancy(store, 1028, 3, &children, &error)) << error;
  // A tube has no children and counts itself as its one position. The state is that of its sample,
  // here 2 at 1038.
  EXPECT_EQ(flat(children), (std::vector<std::vector<int>>{
                                {1037, 0, 1, 0, 0}, {1038, 0, 1, 1, 2}, {1039, 0, 1, 0, 0}, {1040, 0, 1, 0, 0}}));
  Occupancy tank;
  ASSERT_TRUE(qevstore::nodeOccupancy(store, 1, 0, &tank, &error)) << error;
  EXPECT_EQ(flat({tank}), (std::vector<std::vector<int>>{{1, 2, 24, 5, 0}}));

  std::vector<qevstore::LevelStats> levels;
  ASSERT_TRUE(qevstore::levelStats(store, 1, 0, &levels, &error)) << error;
  ASSERT_EQ(levels.size(), 3u);
  // For racks and boxes the second number counts those laid out, 2 of 2 and 6 of 6; for tubes it
  // counts samples, 5 of 24.
  EXPECT_EQ(std::vector<int>({levels[0].positions, levels[0].occupied, levels[1].positions, levels[1].occupied,
                              levels[2].positions, levels[2].occupied}),
            std::vector<int>({2, 2, 6, 6, 24, 5}));

  // The first free tubes in position order, the full box passed over.
  std::vector<int> tubes;
  ASSERT_TRUE(qevstore::freeTubes(store, 1, 0, 3, &tubes, &error)) << error;
  EXPECT_EQ(tubes, (std::vector<int>{1037, 1039, 1040}));
  // A full box is no error: the call succeeds, and the three tubes found before must be gone from
  // the list.
  ASSERT_TRUE(qevstore::freeTubes(store, 1027, 2, 3, &tubes, &error)) << error;
  EXPECT_TRUE(tubes.empty());
  // Asked at a tube position, the search yields that position itself if it is free.
  ASSERT_TRUE(qevstore::freeTubes(store, 1041, 3, 3, &tubes, &error)) << error;
  EXPECT_EQ(tubes, std::vector<int>{1041});
}

// Counts from every depth, and below containers whose levels are not all
// laid out: tank 2 has its racks and nothing below them.
TEST_P(OccupancyTest, CountsFromEveryDepthAndBelowWhatIsNotLaidOut) {
  ASSERT_EQ(run("create " + file("tank2.txt", "2\n") + " --attr 5 --level 0" + at()).status, 0);
  const qev::db::Rows racks = query("select num_node from container_node where num_fnode = 2 order by num_posinfnode");
  ASSERT_EQ(racks.size(), 2u);
  const int rack1 = std::stoi(*racks[0][0]), rack2 = std::stoi(*racks[1][0]);
  std::string error;
  const struct {
    const char* what;
    int parent, childDepth;
    std::vector<std::vector<int>> expected;  // node, positions of its own, tube positions, occupied, state
  } children[] = {
      {"the tanks", 0, 0, {{1, 2, 24, 5, 0}, {2, 2, 0, 0, 0}}},
      {"racks without boxes", 2, 1, {{rack1, 0, 0, 0, 0}, {rack2, 0, 0, 0, 0}}},
      {"a rack without boxes has no children", rack1, 2, {}},
  };
  for (const auto& c : children) {
    std::vector<Occupancy> found;
    ASSERT_TRUE(qevstore::childrenOccupancy(store, c.parent, c.childDepth, &found, &error)) << c.what << ": " << error;
    EXPECT_EQ(flat(found), c.expected) << c.what;
  }
  Occupancy tank2;
  ASSERT_TRUE(qevstore::nodeOccupancy(store, 2, 0, &tank2, &error)) << error;
  EXPECT_EQ(flat({tank2}), (std::vector<std::vector<int>>{{2, 2, 0, 0, 0}}));

  const struct {
    const char* what;
    int node, depth;
    std::vector<int> expected;  // positions and occupied, level by level
  } stats[] = {
      {"a rack", 1025, 1, {3, 3, 12, 5}},
      {"a box", 1028, 2, {4, 1}},
      {"a tank with racks alone", 2, 0, {2, 0, 0, 0}},
      {"a tube", 1038, 3, {}},
  };
  for (const auto& c : stats) {
    std::vector<qevstore::LevelStats> levels;
    ASSERT_TRUE(qevstore::levelStats(store, c.node, c.depth, &levels, &error)) << c.what << ": " << error;
    std::vector<int> got;
    for (const qevstore::LevelStats& l : levels) {
      got.push_back(l.positions);
      got.push_back(l.occupied);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_P(OccupancyTest, ADrawingsColoursFromOneQueryAreThoseReadOneByOne) {
  const std::vector<int> nodes = {1025, 1026, 1027, 1028, 1029, 1030, 1033, 1037, 1038, 1041, 0};
  for (int32_t showType : {qevstore::kShowOccupancy, qevstore::kShowLayout}) {
    std::vector<int32_t> single, cached;
    std::string error;
    qevstore::DrawingColours colours;
    for (int node : nodes) single.push_back(colourOf(colours, store, node, showType, &error));
    colours.setCaching(true);
    for (int node : nodes) cached.push_back(colourOf(colours, store, node, showType, &error));
    EXPECT_EQ(cached, single) << "show type " << showType << ": " << error;
    for (int32_t c : single) EXPECT_GE(c, 0) << error;
  }
  qevstore::DrawingColours colours;
  std::string error;
  colours.setCaching(true);
  const int32_t partly = colourOf(colours, store, 1028, qevstore::kShowOccupancy, &error);
  const int32_t full = colourOf(colours, store, 1027, qevstore::kShowOccupancy, &error);
  EXPECT_NE(partly, full);
  // The next drawing reads afresh.
  exec("update sample_info set num_deleted = 1 where num_id = 9");
  EXPECT_EQ(colourOf(colours, store, 1028, qevstore::kShowOccupancy, &error), partly) << "within one drawing";
  colours.setCaching(true);
  EXPECT_EQ(colourOf(colours, store, 1028, qevstore::kShowOccupancy, &error),
            colourOf(colours, store, 1029, qevstore::kShowOccupancy, &error));
}

INSTANTIATE_TEST_SUITE_P(Engines, OccupancyTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace

// The state service marks a tube by its sample, and a box or a rack only
// when a sample in its tubes waits to go out: box 1028 and its rack 1025,
// not the full box 1027 nor the empty rack 1026.
TEST_P(OccupancyTest, TheStateMarksContainersWithSamplesWaitingToGoOut) {
  const struct {
    int node;
    int32_t state;
  } cases[] = {{1033, 1}, {1038, 2}, {1037, 0}, {1041, 0}, {1027, 0}, {1028, 2}, {1025, 2}, {1026, 0}};
  for (const auto& c : cases) {
    char text[64] = {0};
    EXPECT_EQ(qev_web_getstate(store.handle(), c.node, text, sizeof text), c.state) << "node " << c.node;
  }
}
