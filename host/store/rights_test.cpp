// The rights one drawing reads in a few queries answer as rightOf does, for
// rows on the store, on containers, on positions, and for nodes without a
// row of their own.
#include "host/store/rights.h"

#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "host/store/schema.h"

namespace {

TEST(DrawingRights, AnswerAsRightOfDoes) {
  std::string error;
  qev::db::Connection store;
  ASSERT_TRUE(store.connect("Driver=SQLite3;Database=:memory:", &error)) << error;
  ASSERT_TRUE(qevstore::createSchema(store, &error)) << error;
  ASSERT_TRUE(store.exec("delete from org_right", &error)) << error;
  // Tank 1 with racks 2 and 3; boxes 4 and 5 in rack 2, box 6 in rack 3;
  // tubes 10 to 13 in box 4 and 14 in box 6; tank 20 with a null parent.
  const int tree[][2] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {10, 4}, {11, 4},
                         {12, 4}, {13, 4}, {14, 6}};
  for (const auto& node : tree)
    ASSERT_TRUE(store.exec("insert into container_node(num_node, num_fnode) values(" + std::to_string(node[0]) + ", " +
                               std::to_string(node[1]) + ")",
                           &error))
        << error;
  ASSERT_TRUE(store.exec("insert into container_node(num_node, num_fnode) values(20, null)", &error)) << error;
  const int rows[][3] = {{2, 0, 4}, {2, 3, 6}, {2, 5, 0}, {2, 12, 9}, {3, 4, 9}, {3, 20, 1}};
  for (const auto& r : rows)
    ASSERT_TRUE(store.exec("insert into org_right(num_userid, num_node, num_level) values(" + std::to_string(r[0]) +
                               ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ")",
                           &error))
        << error;

  // One object for every user in turn, each node asked twice: what it
  // keeps is the user's own, and a second answer is the first.
  qevstore::DrawingRights drawing;
  for (int user : {2, 3, 7, 0, 2})
    for (int pass = 0; pass < 2; ++pass)
      for (int node : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 20, 99}) {
        qevstore::Right expected, got;
        ASSERT_TRUE(qevstore::rightOf(store, user, node, &expected, &error)) << error;
        ASSERT_TRUE(drawing.rightOf(store, user, node, &got, &error)) << error;
        EXPECT_EQ(got.granted, expected.granted) << "user " << user << " node " << node;
        EXPECT_EQ(got.level, expected.level) << "user " << user << " node " << node;
        EXPECT_EQ(got.grantedOn, expected.grantedOn) << "user " << user << " node " << node;
      }
}

}  // namespace
