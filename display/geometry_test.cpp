// View geometry: view rectangles, the view scale, the picture-to-client
// mapping and the picture paths, with the exact figures the views rely on.
#include <gtest/gtest.h>

#include <string>

#include "core/context.h"
#include "display/geometry.h"
#include "testing/display_fixture.h"

using qev::testing::DisplayTest;

namespace {

class GeometryTest : public DisplayTest {
 protected:
  // What a drawing does before it maps: the view rectangle and the transform.
  QevRect measure(QevWindow* window, int32_t view) {
    t = gMeasureView(context(), picMode, window, view);
    QevRect r{-1, -1, -1, -1};
    gGetViewRect(context(), picMode, window, view, &r);
    return r;
  }

  int32_t picMode = 0;
  ViewTransform t{};
};

void expectRect(const QevRect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

TEST_F(GeometryTest, WholeClientAreaWithoutCalibration) {
  QevWindow* w = makeWindow(650, 400);
  const QevRect r = measure(w, 0);
  expectRect(r, 0, 0, 650, 400);
  EXPECT_EQ(t.scale, 1.2307692307692308);
  EXPECT_EQ(gPicToClientX(t, 100), 123);
  EXPECT_EQ(gPicToClientY(t, 100), 123);
  EXPECT_EQ(gScaleLength(t, 150), 184);

  // Equal sides: the scale is width / 325; a picture mode other than 1 to 3
  // behaves like mode 0.
  picMode = 7;
  QevWindow* square = makeWindow(325, 325);
  expectRect(measure(square, 0), 0, 0, 325, 325);
  EXPECT_EQ(t.scale, 325 * kViewScaleFactor);
}

TEST_F(GeometryTest, CalibratedViewRectangle) {
  home->write("etc/qev_spic.ini", "[V0]\nX0Scale=0.1\nY0Scale=0.2\nwScale=0.5\nhScale=0.5\n");
  gReadPicScale(context());
  picMode = 1;
  QevWindow* w = makeWindow(800, 600);

  expectRect(measure(w, 0), 80, 120, 480, 420);
  EXPECT_EQ(t.scale, 0.9230769230769231);
  EXPECT_EQ(gPicToClientX(t, 100), 172);
  EXPECT_EQ(gPicToClientY(t, 100), 212);

  // View 1 has no section: the whole client area.
  expectRect(measure(w, 1), 0, 0, 800, 600);
  EXPECT_EQ(t.scale, 600 * kViewScaleFactor);

  // Mode 2 reads the H sections, which are missing altogether.
  picMode = 2;
  expectRect(measure(w, 0), 0, 0, 800, 600);
}

TEST_F(GeometryTest, ApplyPicScaleTruncates) {
  struct Case {
    const char* name;
    QevRect client;
    PicScale scale;
    QevRect expected;
  };
  const Case cases[] = {
      // 0.29 x 100 is 28.999999999999996: truncated, not rounded.
      {"truncation", {0, 0, 100, 100}, {0.29, 0, 1, 1}, {28, 0, 128, 100}},
      // Right and bottom build on the truncated left and top: 28.999... + 28.
      {"built on left", {0, 0, 100, 100}, {0.29, 0.29, 0.29, 0.29}, {28, 28, 57, 57}},
      {"built on left, cut", {0, 0, 1000, 1000}, {0.0289, 0.0289, 0.0289, 0.0289}, {28, 28, 56, 56}},
      {"offset client", {10, 20, 110, 220}, {0.5, 0.25, 0.5, 0.5}, {60, 70, 110, 170}},
      {"identity", {0, 0, 800, 600}, {0, 0, 1, 1}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QevRect out{-1, -1, -1, -1};
    EXPECT_EQ(gApplyPicScale(c.client, &out, c.scale), 0);
    expectRect(out, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
  }
}

TEST_F(GeometryTest, ZeroSizeViewMapsEverythingToTheOrigin) {
  home->write("etc/qev_spic.ini", "[V2]\nX0Scale=0.5\nY0Scale=0.25\nwScale=0\nhScale=1\n");
  gReadPicScale(context());
  picMode = 1;
  QevWindow* w = makeWindow(400, 400);
  expectRect(measure(w, 2), 200, 100, 200, 500);
  EXPECT_EQ(t.scale, 0.0);
  EXPECT_EQ(gPicToClientX(t, 300), 200);
  EXPECT_EQ(gPicToClientY(t, 300), 100);
  EXPECT_EQ(gScaleLength(t, 150), 0);
}

TEST_F(GeometryTest, UnknownViewUnderCalibrationLeavesRectangleAlone) {
  picMode = 1;
  QevWindow* w = makeWindow(400, 300);
  QevRect r{1, 2, 3, 4};
  EXPECT_EQ(gGetViewRect(context(), picMode, w, 3, &r), 0);
  expectRect(r, 1, 2, 3, 4);
  picMode = 0;
  EXPECT_EQ(gGetViewRect(context(), picMode, w, 3, &r), 0);
  expectRect(r, 0, 0, 400, 300);
}

TEST_F(GeometryTest, PicturePathFollowsPictureMode) {
  struct Case {
    int32_t mode;
    int32_t view;
    const char* file;
  };
  const Case cases[] = {{0, 0, "pic/qev_v0.bmp"}, {1, 1, "pic/qev_v1.bmp"}, {2, 2, "pic/qev_H2.bmp"},
                        {3, 0, "pic/qev_G0.bmp"}, {9, 1, "pic/qev_v1.bmp"}};
  for (const Case& c : cases) {
    picMode = c.mode;
    EXPECT_EQ(std::string(gGetPicturePath(context(), picMode, c.view)), home->file(c.file)) << "mode " << c.mode;
  }
}

}  // namespace
