// Node types on the host's side: a type's file read as the plug-in reads it,
// and the types that `qevstore type` makes, read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/store/home.h"
#include "testing/scratch_dir.h"
#include "host/store/node_types.h"
#include "host/store/plugin_settings.h"

namespace {

using qevstore::NodeType;

class NodeTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = qev::testing::makeScratchDir("qev_types");
    ASSERT_FALSE(home.empty());
    std::filesystem::create_directories(home + "/etc");
    std::string error;
    ASSERT_TRUE(qevstore::writeNodeTypes(home, &error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(home); }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(home + "/etc/qev_lnt_" + name + ".txt", std::ios::binary) << content;
  }
  std::string home;
};

TEST_F(NodeTypesTest, ATypeFileReadsAsThePluginReadsIt) {
  const std::string longName(130, 'x');
  const struct {
    const char* what;
    std::string content;
    std::string names;  // the element names joined by '|', or the error's start
  } cases[] = {
      {"plain", "Box,\n1,\n2,\nA,1,2,3,4,0,0,\nB,5,6,7,8,0,0,\n", "A|B"},
      {"CR LF", "Box,\r\n1,\r\n2,\r\nA,1,2,3,4,0,0,\r\nB,5,6,7,8,0,0,\r\n", "A|B"},
      {"a field keeps 15 bytes", "Box,\n1,\n1,\nABCDEFGHIJKLMNOPQ,1,2,3,4,0,0,\n", "ABCDEFGHIJKLMNO"},
      {"a field needs its comma", "Box,\n1,\n2,\nA,1,2,3,4,0,0,\nB\n", "A|"},
      // A line of more than 127 characters is read as two: the first read
      // has no comma (no name), the rest of the line is the next element,
      // and the line after it is never read.
      {"a long line reads as two", "Box,\n1,\n2,\n" + longName + ",\nC,1,2,3,4,0,0,\n", "|xxx"},
      {"no shape", "Box,\n", "node type t: no shape line"},
      {"an empty count", "Box,\n1,\n,\n", "node type t: no element count"},
      {"too many elements", "Box,\n1,\n257,\n", "node type t: more than 256 elements"},
      {"an element missing", "Box,\n1,\n3,\nA,1,2,3,4,0,0,\n", "node type t: element 2 is missing"},
  };
  for (const auto& c : cases) {
    write("t", c.content);
    NodeType type;
    std::string error;
    if (qevstore::readNodeType(home, "t", &type, &error)) {
      std::string names;
      for (size_t i = 0; i < type.elements.size(); ++i) names += (i ? "|" : "") + type.elements[i].name;
      EXPECT_EQ(names, c.names) << c.what;
    } else {
      EXPECT_EQ(error.rfind(c.names, 0), 0u) << c.what << ": " << error;
    }
  }
  NodeType type;
  std::string error;
  EXPECT_FALSE(qevstore::readNodeType(home, "../etc/qev_lnt_t", &type, &error));
  EXPECT_NE(error.find("may not contain '/' or '..'"), std::string::npos) << error;
}

TEST_F(NodeTypesTest, LabelsAndPositionsAreEachOthersInverse) {
  write("t", "Box,\n1,\n3,\nA,1,2,3,4,0,0,\n7,1,2,3,4,0,0,\nA,1,2,3,4,0,0,\n");
  NodeType type;
  std::string error;
  ASSERT_TRUE(qevstore::readNodeType(home, "t", &type, &error)) << error;
  EXPECT_EQ(qevstore::positionLabel(type, 1), "A");
  EXPECT_EQ(qevstore::positionLabel(type, 4), "4");  // beyond the named elements: the number
  EXPECT_EQ(qevstore::positionNamed(type, "A"), 1);   // the first of two of one name
  EXPECT_EQ(qevstore::positionNamed(type, "7"), 2);   // a name that looks like a number
  EXPECT_EQ(qevstore::positionNamed(type, "4"), 4);
  EXPECT_EQ(qevstore::positionNamed(type, "2"), 0);   // position 2 is named 7
  EXPECT_EQ(qevstore::positionNamed(type, "B"), 0);
}

// A label typed in another case or with leading zeros names the one
// position that reads so; exact names come first, two readings none.
TEST_F(NodeTypesTest, LabelsAreReadWithoutCaseAndLeadingZerosWhenOnlyOneReadingFits) {
  write("t", "Box,\n1,\n6,\nA1,1,2,3,4,0,0,\nR01,1,2,3,4,0,0,\nB2,1,2,3,4,0,0,\nB02,1,2,3,4,0,0,\n"
             "a10,1,2,3,4,0,0,\nA10,1,2,3,4,0,0,\n");
  NodeType type;
  std::string error;
  ASSERT_TRUE(qevstore::readNodeType(home, "t", &type, &error)) << error;
  const struct {
    const char* typed;
    int position;
  } cases[] = {
      {"A1", 1}, {"a1", 1}, {"A01", 1}, {"a001", 1}, {"R1", 2}, {"r01", 2},
      {"B2", 3}, {"B02", 4},  // each exactly
      {"b2", 0}, {"B002", 0}, // B2 and B02 both read so
      {"a10", 5}, {"A10", 6}, {"A010", 0},
      {"A0", 0}, {"7", 7}, {"07", 7},  // beyond the named elements: the number
  };
  for (const auto& c : cases) EXPECT_EQ(qevstore::positionNamed(type, c.typed), c.position) << c.typed;
}

TEST_F(NodeTypesTest, MadeTypesHaveTheirShapesAndLabels) {
  int attr = 0;
  std::string error;
  ASSERT_TRUE(qevstore::addPermanentType(home, qevstore::gridType("box81", 9, 9, qevstore::GridLabels::kLetterNumber),
                                         &attr, &error))
      << error;
  EXPECT_EQ(attr, 5);  // after the four standard types
  NodeType grid;
  ASSERT_TRUE(qevstore::readNodeType(home, "box81", &grid, &error)) << error;
  ASSERT_EQ(grid.elements.size(), 81u);
  EXPECT_EQ(grid.shape, 1);
  EXPECT_EQ(grid.elements[0].name, "A1");
  EXPECT_EQ(grid.elements[9].name, "B1");
  EXPECT_EQ(grid.elements[80].name, "I9");
  for (size_t i = 0; i < grid.elements.size(); ++i) {
    const auto& e = grid.elements[i];
    EXPECT_EQ(e.x1 - e.x0, 32) << i;
    EXPECT_EQ(e.y1 - e.y0, 32) << i;
    EXPECT_GE(e.x0, 22);
    EXPECT_LE(e.x1, 312);
    if (i % 9 != 0) {
      EXPECT_EQ(e.x0, grid.elements[i - 1].x1) << "cells touch in a row, " << i;
    }
  }
  EXPECT_EQ(qevstore::gridType("g", 2, 3, qevstore::GridLabels::kNumber).elements[5].name, "6");

  const auto rack = qevstore::rackType("rack8", 8);
  ASSERT_EQ(rack.elements.size(), 8u);
  EXPECT_EQ(rack.elements[7].name, "B08");
  for (size_t i = 1; i < rack.elements.size(); ++i) EXPECT_EQ(rack.elements[i].y0, rack.elements[i - 1].y1);

  // Sectors around the outline of the settings, 5 units inside it.
  const auto tank = qevstore::tankType("tank10", 10, 200, 180, 100);
  ASSERT_EQ(tank.elements.size(), 10u);
  EXPECT_EQ(tank.shape, 2);
  for (const auto& e : tank.elements) {
    EXPECT_EQ(e.x1, 200);
    EXPECT_EQ(e.y1, 180);
    EXPECT_NEAR(std::hypot(e.x0 - 200, e.y0 - 180), 95, 1) << e.name;
  }
  EXPECT_EQ(tank.elements[0].x0, 200);  // R01 starts at twelve o'clock
  EXPECT_EQ(tank.elements[0].y0, 85);
  EXPECT_EQ(tank.elements[9].x2, tank.elements[0].x0);  // and R10 ends there

  // A name taken, a file of that name there, names that would break the settings.
  EXPECT_FALSE(qevstore::addPermanentType(home, qevstore::rackType("box81", 2), &attr, &error));
  EXPECT_NE(error.find("exists already (ATTR5)"), std::string::npos) << error;
  write("stray", "x,\n");
  EXPECT_FALSE(qevstore::addPermanentType(home, qevstore::rackType("stray", 2), &attr, &error));
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  std::optional<int> stray;
  ASSERT_TRUE(qevstore::permanentTypeNamed(home, "stray", &stray, &error)) << error;
  EXPECT_EQ(stray, std::nullopt);
  for (const char* bad : {"a/b", "a b", "a]b", "..", ""})
    EXPECT_FALSE(qevstore::typeNameProblem(bad).empty()) << bad;
  EXPECT_NE(qevstore::gridTypeProblem(17, 16, qevstore::GridLabels::kNumber), "");
  EXPECT_NE(qevstore::gridTypeProblem(27, 1, qevstore::GridLabels::kLetterNumber), "");
  EXPECT_EQ(qevstore::gridTypeProblem(27, 1, qevstore::GridLabels::kNumber), "");
}

}  // namespace
