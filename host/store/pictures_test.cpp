// The pictures of a new home directory load as bitmaps of their sizes and
// show what they are meant to show where the views put it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/store/demo_pictures.h"
#include "host/store/pictures.h"
#include "testing/scratch_dir.h"
#include "qev/platform.h"

namespace {

class HomePicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = qev::testing::makeScratchDir("qev_pictures");
    ASSERT_FALSE(home.empty());
    std::filesystem::create_directories(home + "/pic");
  }
  void TearDown() override { std::filesystem::remove_all(home); }
  std::string home;
};

uint32_t channelSpread(uint32_t c) {
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return static_cast<uint32_t>(std::max({r, g, b}) - std::min({r, g, b}));
}

TEST_F(HomePicturesTest, EveryPictureLoadsWithItsSize) {
  std::string error;
  ASSERT_TRUE(qevstore::writeDemoPictures(home, &error)) << error;
  const struct {
    const char* file;
    int32_t width, height;
  } files[] = {{"qev_v0.bmp", 800, 600}, {"qev_v1.bmp", 800, 600}, {"qev_v2.bmp", 800, 600},
               {"qev_H0.bmp", 800, 600}, {"qev_H1.bmp", 800, 600}, {"qev_H2.bmp", 800, 600},
               {"qev_G0.bmp", 800, 600}, {"qev_G1.bmp", 800, 600}, {"qev_G2.bmp", 800, 600},
               {"webs16.bmp", 16, 16},   {"webs16_jc.bmp", 16, 16}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    QevObject* bitmap = qev_bitmap_load((home + "/pic/" + f.file).c_str());
    ASSERT_NE(bitmap, nullptr);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(qev_bitmap_get_size(bitmap, &w, &h));
    EXPECT_EQ(w, f.width);
    EXPECT_EQ(h, f.height);
    qev_delete_object(bitmap);
  }

  // The tank view: the lid under the tank outline is metal grey, a little
  // off its centre too; the level gauge right of the tank is blue.
  QevObject* tank = qev_bitmap_load((home + "/pic/qev_v0.bmp").c_str());
  ASSERT_NE(tank, nullptr);
  for (const auto& p : {std::pair<int, int>{200, 200}, {420, 420}}) {
    const uint32_t c = qev_bitmap_get_pixel(tank, p.first, p.second);
    EXPECT_LE(channelSpread(c), 24u) << std::hex << c;
    EXPECT_GT(c & 0xFF, 120u) << std::hex << c;
  }
  const uint32_t gauge = qev_bitmap_get_pixel(tank, 700, 450);
  EXPECT_GT((gauge >> 16) & 0xFF, gauge & 0xFF) << std::hex << gauge;
  qev_delete_object(tank);
}

// The pictures of a new home paint no positions: inside the area where a
// node type lays out its elements each is one flat colour, so a 9 x 9 box or
// an 8-box rack shows no ghost tubes or drawers. The demo's box does show
// its holes there.
TEST_F(HomePicturesTest, ANewHomesPicturesAreFlatWhereElementsGo) {
  std::string error;
  ASSERT_TRUE(qevstore::writeHomePictures(home, &error)) << error;
  const double unit = 600 / 325.0;  // pixels per picture unit
  const struct {
    const char* file;
    int from, to;  // the square of picture units that is flat
  } flat[] = {{"qev_v0.bmp", 80, 250}, {"qev_v1.bmp", 20, 300}, {"qev_v2.bmp", 24, 310},
              {"qev_H2.bmp", 24, 310}, {"qev_G1.bmp", 20, 300}};
  for (const auto& f : flat) {
    SCOPED_TRACE(f.file);
    QevObject* picture = qev_bitmap_load((home + "/pic/" + f.file).c_str());
    ASSERT_NE(picture, nullptr);
    const uint32_t first = qev_bitmap_get_pixel(picture, static_cast<int>(f.from * unit), static_cast<int>(f.from * unit));
    int differing = 0;
    for (int y = f.from; y <= f.to; y += 3)
      for (int x = f.from; x <= f.to; x += 3)
        differing += qev_bitmap_get_pixel(picture, static_cast<int>(x * unit), static_cast<int>(y * unit)) != first;
    EXPECT_EQ(differing, 0);
    qev_delete_object(picture);
  }

  ASSERT_TRUE(qevstore::writeDemoPictures(home, &error)) << error;
  QevObject* box = qev_bitmap_load((home + "/pic/qev_v2.bmp").c_str());
  ASSERT_NE(box, nullptr);
  // Tube A1's hole at (36.5, 36.5) against the body between A1 and A2.
  EXPECT_NE(qev_bitmap_get_pixel(box, static_cast<int>(36.5 * unit), static_cast<int>(36.5 * unit)),
            qev_bitmap_get_pixel(box, static_cast<int>(51 * unit), static_cast<int>(24 * unit)));
  qev_delete_object(box);
}

}  // namespace
