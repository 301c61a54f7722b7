// The micro-form entry points: the ladder of a node of this module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev/qev_lnt.h"
#include "testing/display_fixture.h"

using qev::DrawOp;
using qev::testing::DisplayTest;
using qev::testing::opsNamed;

namespace {

// Calls the exported micro-form entry points on a 100 x 100 off-screen bitmap and checks the
// recorded drawing operations. SetUp writes one type with four rows and one with none, and selects
// the bitmap into a surface. Each test that draws inserts the nodes it needs; ladder() then
// records one call and turns the operations into line coordinates. Nothing to draw has to give 0
// and no pen, while a record that does not load gives a negative result with its text.
class MicroformTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    writeType("four", "h,\n1,\n4,\na,1,1,2,2,0,0,\nb,1,1,2,2,0,0,\nc,1,1,2,2,0,0,\nd,1,1,2,2,0,0,\n");
    writeType("none", "h,\n1,\n0,\n");
    dc = qev_surface_create_compatible(nullptr);
    frame = qev_bitmap_create_compatible(dc, 100, 100);
    previous = qev_select_object(dc, frame);
  }
  // Undoes SetUp in reverse: the bitmap leaves the surface before it is deleted, and the base
  // fixture goes last.
  void TearDown() override {
    qev_select_object(dc, previous);
    qev_delete_object(frame);
    qev_surface_delete(dc);
    DisplayTest::TearDown();
  }
  // The lines drawn, as (x0, y0, x1, y1), with the result.
  std::vector<std::vector<int32_t>> ladder(const QevRect& rect, int32_t node, int32_t* result) {
    qev::recordStart(dc);
    *result = qev_showmicroform(dc, &rect, node, 0, err, sizeof err);
    qev::recordStop();
    std::vector<std::vector<int32_t>> lines;
    const std::vector<DrawOp>& ops = qev::recorded();
    // Writing i + 1 < size() keeps an empty recording from wrapping the unsigned bound, as size()
    // - 1 would.
    for (size_t i = 0; i + 1 < ops.size(); ++i)
      if (ops[i].op == "move_to" && ops[i + 1].op == "line_to") {
        lines.push_back({ops[i].args[0], ops[i].args[1], ops[i + 1].args[0], ops[i + 1].args[1]});
        EXPECT_EQ(ops[i + 1].penColour, 0xDCDCDCu);
        EXPECT_EQ(ops[i + 1].penWidth, 1);
      }
    return lines;
  }

  QevSurface* dc = nullptr;
  QevObject* frame = nullptr;
  QevObject* previous = nullptr;
};

TEST_F(MicroformTest, LadderOfFourRowsInTheLowerRightSixth) {
  insertNode(30, 0, 1, "box", "four", "qev_lnt");
  int32_t result = -9;
  const auto lines = ladder(QevRect{0, 0, 60, 60}, 30, &result);
  EXPECT_EQ(result, 0) << err;
  // Rung i stands at 50 + i * 7 / 4 in whole numbers, so four rows give five rungs at 50, 51, 53,
  // 55 and 57.
  const std::vector<std::vector<int32_t>> expected = {
      {50, 50, 50, 57}, {57, 50, 57, 57},                                         // vertical
      {50, 50, 57, 50}, {50, 51, 57, 51}, {50, 53, 57, 53}, {50, 55, 57, 55}, {50, 57, 57, 57}};  // horizontal
  EXPECT_EQ(lines, expected);
  // The pen is restored and released: the surface draws black again.
  const std::vector<DrawOp> pens = opsNamed(qev::recorded(), "select_pen");
  ASSERT_EQ(pens.size(), 2u);
  EXPECT_EQ(pens[1].penColour, 0x000000u);
}

TEST_F(MicroformTest, NothingToDraw) {
  insertNode(30, 0, 1, "box", "four", "qev_lnt");
  insertNode(31, 0, 2, "plain", "four", " ");
  insertNode(32, 0, 3, "empty", "none", "qev_lnt");
  struct Case {
    const char* name;
    QevRect rect;
    int32_t node;
  };
  // A sixth of a height of 4 is less than one pixel; node 31 has a type but a blank plug-in name.
  const Case cases[] = {
      {"zero width", {10, 10, 10, 70}, 30},
      {"too small", {0, 0, 20, 4}, 30},
      {"no layout", {0, 0, 60, 60}, 31},
      {"no rows", {0, 0, 60, 60}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = -9;
    EXPECT_TRUE(ladder(c.rect, c.node, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(opsNamed(qev::recorded(), "select_pen").empty());
  }
}

TEST_F(MicroformTest, LoadFailureIsPassedOn) {
  int32_t result = 0;
  EXPECT_TRUE(ladder(QevRect{0, 0, 60, 60}, 404, &result).empty());
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(err, "No data from the nodeid");
  EXPECT_EQ(qev_showmicroform2(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
}

}  // namespace
