// The arrangements of the main window's views and panes over rooms from
// small to large, wide and tall: what is chosen fits its room, and covers
// at least what the row of three would.
#include "host/gui/arrangement.h"

#include <gtest/gtest.h>

#include <string>

namespace qevstore {
namespace {

// About what the window measures: views of 120 x 90 at least under a
// caption of 19, the legend and the details at least 506 x 217.
ArrangementNeeds windowNeeds() {
  ArrangementNeeds n;
  n.chrome = 19;
  for (int v = 0; v < 3; ++v) {
    n.minWidth[v] = 120;
    n.minHeight[v] = 90;
  }
  n.panesWidth = 506;
  n.panesHeight = 217;
  n.smallWidth = 240;
  n.smallHeight = 180;
  return n;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string describe(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

TEST(Arrangement, WhatIsChosenFitsItsRoomAndCoversAtLeastTheRow) {
  const ArrangementNeeds n = windowNeeds();
  const struct {
    int width, height;
  } rooms[] = {{988, 549}, {1268, 699}, {1548, 779}, {1588, 899}, {1488, 419}, {888, 759}, {700, 1200}, {3800, 2000}};
  for (const auto& r : rooms) {
    const Arrangement a = bestArrangement(r.width, r.height, n);
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) + ": " + arrangementName(a.kind));
    EXPECT_TRUE(a.fits);
    const Rect room{0, 0, r.width, r.height};
    const Rect* parts[] = {&a.views[0], &a.views[1], &a.views[2], &a.panes};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(inside(*parts[i], room)) << "part " << i << " at " << describe(*parts[i]);
      for (int j = i + 1; j < 4; ++j)
        EXPECT_FALSE(overlap(*parts[i], *parts[j])) << describe(*parts[i]) << " and " << describe(*parts[j]);
    }
    EXPECT_GE(a.panes.width, n.panesWidth);
    EXPECT_GE(a.panes.height, n.panesHeight);
    for (int v = 0; v < 3; ++v) {
      const Rect& p = a.pictures[v];
      EXPECT_TRUE(inside(p, a.views[v])) << "view " << v << ": picture " << describe(p);
      EXPECT_EQ(a.views[v].height - p.height, n.chrome) << "view " << v << ": the caption and the picture alone";
      EXPECT_NEAR(p.width * 3.0, p.height * 4.0, 4.0) << "view " << v;
      EXPECT_GE(p.width, n.minWidth[v]) << "view " << v;
    }
    EXPECT_GE(a.pictureArea(), arrange(ArrangementKind::kRow, r.width, r.height, n).pictureArea());
  }
}

// Where the box view is large, it is the largest, and the tank and the
// rack keep a picture that can still be used.
TEST(Arrangement, ALargeBoxViewLeavesUsableTankAndRackViews) {
  const ArrangementNeeds n = windowNeeds();
  for (const ArrangementKind kind : {ArrangementKind::kBoxBeside, ArrangementKind::kBoxOver}) {
    const Arrangement a = arrange(kind, kind == ArrangementKind::kBoxBeside ? 1268 : 900, 1400, n);
    SCOPED_TRACE(arrangementName(kind));
    ASSERT_TRUE(a.fits);
    for (int v = 0; v < 2; ++v) {
      EXPECT_GT(a.pictures[2].width, a.pictures[v].width);
      EXPECT_GE(a.pictures[v].width, n.smallWidth);
      EXPECT_GE(a.pictures[v].height, n.smallHeight);
    }
  }
  // Too low for usable tank and rack views beside the box: not that arrangement.
  EXPECT_FALSE(arrange(ArrangementKind::kBoxBeside, 1488, 560, n).fits);
}

// Views that must be 400 x 300 (the size they open with) fit only in the
// row at the room's least size, and get exactly that there; a room too
// small for any arrangement gets the row, not fitting.
TEST(Arrangement, ViewsAtTheirLeastSizeGetTheRow) {
  ArrangementNeeds n = windowNeeds();
  for (int v = 0; v < 3; ++v) {
    n.minWidth[v] = 400;
    n.minHeight[v] = 300;
  }
  const Arrangement a = bestArrangement(3 * 400 + 2 * n.gap, n.chrome + 300 + n.gap + n.panesHeight, n);
  EXPECT_EQ(a.kind, ArrangementKind::kRow);
  EXPECT_TRUE(a.fits);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(describe(a.pictures[v]), describe({v * 406, 19, 400, 300}));
  const Arrangement small = bestArrangement(800, 400, n);
  EXPECT_EQ(small.kind, ArrangementKind::kRow);
  EXPECT_FALSE(small.fits);
}

}  // namespace
}  // namespace qevstore
