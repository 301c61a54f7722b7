// Hit testing of rectangles and sectors under different view transforms.
#include "interaction/hit_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Transform = ViewTransform;

class HitTest : public ::testing::Test {
 protected:
  void use(const Transform& transform) { t = transform; }

  // The transform of the view under test.
  Transform t{1.0, 0, 0};
};

NodeRecord layout(int32_t shapeKind, const std::vector<ElementDef>& elements) {
  NodeRecord record;
  std::memset(&record, 0, sizeof record);
  record.shapeKind = shapeKind;
  record.elementCount = static_cast<int32_t>(elements.size());
  record.rows = record.elementCount;
  record.cols = 1;
  for (size_t i = 0; i < elements.size(); ++i) record.elements[i] = elements[i];
  return record;
}

ElementDef rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return ElementDef{left, top, right, bottom, 0, 0, {0}};
}

// Element 0 is a small square far from the others, so that a miss (which
// also answers 0) is told from a hit on any other element.
NodeRecord rectangles() {
  return layout(1, {
                       rect(0, 0, 5, 5),
                       rect(10, 20, 60, 80),     // 1
                       rect(50, 60, 100, 120),   // 2 overlaps 1 in [50, 60) x [60, 80)
                       rect(200, 20, 150, 80),   // 3 right left of left: contains nothing
                       rect(150, 120, 200, 90),  // 4 bottom above top: contains nothing
                       rect(140, 10, 210, 130),  // 5 covers 3 and 4
                   });
}

TEST_F(HitTest, RectangleEdgesOverlapsAndEmptyRectangles) {
  struct Row {
    const char* what;
    int32_t x, y;  // picture point
    int32_t expected;
  };
  const Row rows[] = {
      {"left edge is inside", 10, 50, 1},
      {"top edge is inside", 30, 20, 1},
      {"right edge is outside", 60, 30, 0},
      {"bottom edge is outside", 30, 80, 0},
      {"last pixel before right and bottom", 49, 79, 1},
      {"overlap goes to the lower index", 55, 70, 1},
      {"second element alone", 80, 100, 2},
      {"inverted left and right contain nothing", 175, 50, 5},
      {"inverted top and bottom contain nothing", 175, 100, 5},
      {"outside every element", 300, 300, 0},
  };
  const NodeRecord record = rectangles();
  // Integer scales keep picture edges on exact pixels, so the same rows hold
  // for both transforms.
  for (const Transform& each : {Transform{1.0, 0, 0}, Transform{2.0, 7, 11}}) {
    use(each);
    for (const Row& row : rows) {
      const int32_t cx = gPicToClientX(t, row.x), cy = gPicToClientY(t, row.y);
      EXPECT_EQ(gHitTestElement(t, record, cx, cy), row.expected) << row.what << " at scale " << t.scale;
    }
  }
  use({2.0, 7, 11});
  // The pixel just left of / above element 1's mapped corner is outside it.
  EXPECT_EQ(gHitTestElement(t, record, gPicToClientX(t, 10) - 1, gPicToClientY(t, 50)), 0);
  EXPECT_EQ(gHitTestElement(t, record, gPicToClientX(t, 30), gPicToClientY(t, 20) - 1), 0);
}

TEST_F(HitTest, NoElementsAnswerZero) {
  NodeRecord record = rectangles();
  record.elementCount = 0;
  EXPECT_EQ(gHitTestElement(t, record, 30, 50), 0);
  record.elementCount = -3;
  EXPECT_EQ(gHitTestElement(t, record, 30, 50), 0);
}

// Sectors around the tank's centre; angles counter-clockwise on the screen
// (y grows downwards).
constexpr int32_t kCx = 162, kCy = 166;

int32_t px(double angle, double r) { return static_cast<int32_t>(std::lround(kCx + r * std::cos(angle))); }
int32_t py(double angle, double r) { return static_cast<int32_t>(std::lround(kCy - r * std::sin(angle))); }

ElementDef sector(double from, double to, double radiusA, double radiusC) {
  return ElementDef{px(from, radiusA), py(from, radiusA), kCx, kCy, px(to, radiusC), py(to, radiusC), {0}};
}

TEST_F(HitTest, SectorToleranceAndRadius) {
  const double a = kPi / 2, c = kPi / 2 + kPi / 6;  // a 30-degree sector from twelve o'clock
  const ElementDef e = sector(a, c, 150, 150);
  struct Row {
    const char* what;
    double angle, r;
    bool inside;
  };
  const Row rows[] = {
      {"middle", (a + c) / 2, 100, true},
      {"0.04 beyond the first ray", a - 0.04, 140, true},
      {"0.06 beyond the first ray", a - 0.06, 140, false},
      {"0.04 beyond the second ray", c + 0.04, 140, true},
      {"0.06 beyond the second ray", c + 0.06, 140, false},
      {"just within the radius", (a + c) / 2, 147, true},
      {"just beyond the radius", (a + c) / 2, 153, false},
      {"opposite side of the centre", (a + c) / 2 + kPi, 100, false},
      {"the centre itself", 0, 0, true},
  };
  // The tested picture point is placed on the picture grid, so its mapped
  // pixel maps back to the same point at every scale.
  for (const Transform& each : {Transform{1.0, 0, 0}, Transform{2.0, 40, 30}}) {
    use(each);
    for (const Row& row : rows) {
      const int32_t cx = gPicToClientX(t, px(row.angle, row.r)), cy = gPicToClientY(t, py(row.angle, row.r));
      EXPECT_EQ(gPtInSector(t, cx, cy, e), row.inside) << row.what << " at scale " << t.scale;
    }
  }
}

TEST_F(HitTest, SectorRadiusIsTheDistanceToTheFirstArcEnd) {
  const double a = kPi / 2, c = kPi / 2 + kPi / 6;
  const double middle = (a + c) / 2;
  // A at 100, C at 150 from the centre: a point at 120 is outside.
  const ElementDef shortA = sector(a, c, 100, 150);
  EXPECT_FALSE(gPtInSector(t, px(middle, 120), py(middle, 120), shortA));
  EXPECT_TRUE(gPtInSector(t, px(middle, 90), py(middle, 90), shortA));
  // The other way round the same point is inside.
  const ElementDef longA = sector(a, c, 150, 100);
  EXPECT_TRUE(gPtInSector(t, px(middle, 120), py(middle, 120), longA));
}

TEST_F(HitTest, NeighbouringSectorsShareTheirBorderWithTheLowerIndex) {
  const double step = kPi / 6, start = kPi / 2;
  const NodeRecord record = layout(2, {
                                          ElementDef{1000, 1000, 1010, 1000, 1000, 1010, {0}},  // far away
                                          sector(start, start + step, 150, 150),                // 1
                                          sector(start + step, start + 2 * step, 150, 150),     // 2
                                      });
  const double border = start + step;
  struct Row {
    const char* what;
    double angle;
    int32_t expected;
  };
  const Row rows[] = {
      {"well inside the first", border - 0.2, 1},
      {"0.03 into the second, within the first's tolerance", border + 0.03, 1},
      {"well inside the second", border + 0.2, 2},
      {"beyond both", start + 2 * step + 0.2, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(gHitTestElement(t, record, px(row.angle, 120), py(row.angle, 120)), row.expected) << row.what;
}

TEST_F(HitTest, DistanceIsMeasuredInClientPixels) {
  use({2.0, 5, 9});
  EXPECT_DOUBLE_EQ(gGetDistance(t, 0, 0, 3, 4), 10.0);
  EXPECT_DOUBLE_EQ(gGetDistance(t, 3, 4, 0, 0), 10.0);
  // Each point is truncated to a pixel before the difference is taken.
  use({1.5, 0, 0});
  EXPECT_DOUBLE_EQ(gGetDistance(t, 3, 3, 0, 0), std::sqrt(4.0 * 4.0 + 4.0 * 4.0));
}

TEST_F(HitTest, AngleOppositeASide) {
  EXPECT_NEAR(gGetAngle(5, 3, 4), kPi / 2, 1e-12);
  EXPECT_NEAR(gGetAngle(3, 4, 5), std::asin(0.6), 1e-12);
  EXPECT_NEAR(gGetAngle(1, 1, 1), kPi / 3, 1e-12);
  EXPECT_TRUE(std::isnan(gGetAngle(1, 0, 1)));
}

}  // namespace
