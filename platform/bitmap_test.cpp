#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/test_canvas.h"
#include "testing/scratch_dir.h"

using namespace qev::test;

namespace {

// A folder of this test program's own, so that test programs running at the
// same time (another build's, say) never share a file; removed at exit.
const std::string& testFolder() { return qev::testing::programScratchDir("qev_bitmap_test"); }

std::string tempPath(const std::string& name) { return testFolder() + name; }

// A 2x2 picture: red, green / blue, white.
void drawQuad(Canvas& c) {
  // Right and bottom are exclusive, so each of these rectangles is a single pixel.
  c.fillRect(QevRect{0, 0, 1, 1}, kRed);
  c.fillRect(QevRect{1, 0, 2, 1}, kGreen);
  c.fillRect(QevRect{0, 1, 1, 2}, kBlue);
  c.fillRect(QevRect{1, 1, 2, 2}, kWhite);
}

// Sets the time explicitly so that two versions of a file differ in it however quickly they are
// written.
void setMtime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Bitmap, BmpRoundTripKeepsEveryPixel) {
  // An odd width, so that rows need padding.
  Canvas canvas(5, 3);
  // Each channel varies differently with x and y, so swapped channels or rows in the wrong order
  // would show.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) canvas.fillRect(QevRect{x, y, x + 1, y + 1}, QEV_RGB(40 * x + 1, 80 * y + 2, 7 * x * y + 3));
  const std::string bmp = tempPath("roundtrip.bmp");
  ASSERT_NE(qev_bitmap_save_bmp(canvas.bitmap, bmp.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(bmp.c_str(), &st), 0);
  // The header's 54 bytes and three rows of 15 bytes, each padded to 16.
  EXPECT_EQ(st.st_size, 54 + 3 * 16);

  QevObject* loaded = qev_bitmap_load(bmp.c_str());
  ASSERT_NE(loaded, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_NE(qev_bitmap_get_size(loaded, &w, &h), 0);
  ASSERT_EQ(w, 5);
  ASSERT_EQ(h, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(qev_bitmap_get_pixel(loaded, x, y), canvas.at(x, y)) << x << "," << y;
  // Column 5 is the first one past the right edge.
  EXPECT_EQ(qev_bitmap_get_pixel(loaded, 5, 0), 0xFFFFFFFFu);
  qev_delete_object(loaded);

  const std::string png = tempPath("roundtrip.png");
  ASSERT_NE(qev_bitmap_save_png(canvas.bitmap, png.c_str()), 0);
  QevObject* fromPng = qev_bitmap_load(png.c_str());
  ASSERT_NE(fromPng, nullptr);
  EXPECT_EQ(qev_bitmap_get_pixel(fromPng, 4, 2), canvas.at(4, 2));
  qev_delete_object(fromPng);
  std::remove(bmp.c_str());
  std::remove(png.c_str());
}

TEST(Bitmap, FilesThatDoNotLoadGiveNull) {
  EXPECT_EQ(qev_bitmap_load(tempPath("missing.bmp").c_str()), nullptr);
  // A folder exists but is not a regular file, so it is refused before any decoding.
  EXPECT_EQ(qev_bitmap_load(::testing::TempDir().c_str()), nullptr);
  const std::string junk = tempPath("junk.bmp");
  // Has the two signature letters but no usable header, so the decoder itself has to refuse it.
  std::ofstream(junk) << "BM this is not a picture";
  EXPECT_EQ(qev_bitmap_load(junk.c_str()), nullptr);
  std::remove(junk.c_str());
}

TEST(Blit, StretchScalesMirrorsAndClips) {
  Canvas source(2, 2);
  drawQuad(source);
  Canvas dest(10, 10, kBlack);
  // Each source pixel becomes a 4x4 block: columns and rows 1 to 4 come from the first, 5 to 8
  // from the second, and the outer ring of the canvas stays black.
  ASSERT_NE(qev_stretch_blt(dest.surface, 1, 1, 8, 8, source.surface, 0, 0, 2, 2, QEV_SRCCOPY), 0);
  EXPECT_EQ(dest.pixelsOf(kRed), PixelSet({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2},
                                          {1, 3}, {2, 3}, {3, 3}, {4, 3}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(dest.pixelsOf(kGreen).size(), 16u);
  EXPECT_EQ(dest.at(8, 8), kWhite);
  EXPECT_EQ(dest.at(1, 8), kBlue);
  EXPECT_EQ(dest.at(0, 0), kBlack);
  EXPECT_EQ(dest.at(9, 9), kBlack);

  // A negative width mirrors.
  dest.fill(kBlack);
  // Runs from column 10 leftwards over columns 9 to 0, so the source's right column ends up on the
  // left.
  qev_stretch_blt(dest.surface, 10, 0, -10, 10, source.surface, 0, 0, 2, 2, QEV_SRCCOPY);
  EXPECT_EQ(dest.at(0, 0), kGreen);
  EXPECT_EQ(dest.at(9, 9), kBlue);

  // BitBlt copies 1:1, clipped to the source picture.
  dest.fill(kBlack);
  // From source column 1 just one column and two rows are left, so the 5x5 request changes only
  // two pixels.
  qev_bit_blt(dest.surface, 3, 3, 5, 5, source.surface, 1, 0, QEV_SRCCOPY);
  EXPECT_EQ(dest.pixelsNot(kBlack), PixelSet({{3, 3}, {3, 4}}));
  EXPECT_EQ(dest.at(3, 3), kGreen);
}

TEST(Blit, AlphaBlendMixesByConstantOpacity) {
  Canvas source(4, 4, kRed);
  Canvas dest(4, 4, kBlue);
  // At opacity 100 of 255 red gives 255 * 100 / 255 = 100 and the blue below keeps 155; one step
  // either way is allowed for rounding. The target is two columns wide, so column 2 stays blue.
  ASSERT_NE(qev_alpha_blend(dest.surface, 0, 0, 2, 4, source.surface, 0, 0, 4, 4, 100), 0);
  const QevColour mixed = dest.at(1, 1);
  EXPECT_NEAR(mixed & 0xFF, 100, 1);
  EXPECT_EQ((mixed >> 8) & 0xFF, 0u);
  EXPECT_NEAR((mixed >> 16) & 0xFF, 155, 1);
  EXPECT_EQ(dest.at(2, 1), kBlue);
  EXPECT_EQ(qev_alpha_blend(dest.surface, 0, 0, 4, 4, source.surface, 0, 0, 4, 4, 255), 1);
  EXPECT_EQ(dest.at(3, 3), kRed);
}

// The background picture path: a file loaded on every paint, stretched and
// blended. Results must equal those from a bitmap drawn in memory, and follow
// changes of the file.
TEST(Blit, LoadedPicturesScaleLikeMemoryBitmapsAndFollowTheFile) {
  Canvas quad(2, 2);
  drawQuad(quad);
  const std::string path = tempPath("background.bmp");
  ASSERT_NE(qev_bitmap_save_bmp(quad.bitmap, path.c_str()), 0);
  setMtime(path, 1000000);

  // Either stretches the picture over the canvas or blends it onto it.
  auto draw = [](Canvas& dest, QevSurface* from, bool blend) {
    if (blend) qev_alpha_blend(dest.surface, 0, 0, 30, 20, from, 0, 0, 2, 2, 100);
    else qev_stretch_blt(dest.surface, 0, 0, 30, 20, from, 0, 0, 2, 2, QEV_SRCCOPY);
  };
  auto paint = [&](Canvas& dest, bool blend) {
    QevObject* picture = qev_bitmap_load(path.c_str());
    ASSERT_NE(picture, nullptr);
    QevSurface* mem = qev_surface_create_compatible(dest.surface);
    QevObject* old = qev_select_object(mem, picture);
    draw(dest, mem, blend);
    // The picture is taken out of the surface before either is deleted, so nothing is deleted
    // while selected.
    qev_select_object(mem, old);
    qev_surface_delete(mem);
    qev_delete_object(picture);
  };
  auto same = [](const Canvas& a, const Canvas& b) {
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (a.at(x, y) != b.at(x, y)) return false;
    return true;
  };
  for (bool blend : {false, true}) {
    Canvas expected(30, 20, kBlack), first(30, 20, kBlack), second(30, 20, kBlack);
    // The reference result comes from a bitmap drawn in memory, which has no decoded file behind
    // it.
    draw(expected, quad.surface, blend);
    paint(first, blend);
    paint(second, blend);  // from the kept picture
    EXPECT_TRUE(same(first, expected)) << (blend ? "blend" : "stretch");
    EXPECT_TRUE(same(second, expected)) << (blend ? "blend" : "stretch");
  }

  // Drawing into a loaded bitmap changes that bitmap only.
  {
    QevObject* a = qev_bitmap_load(path.c_str());
    QevSurface* mem = qev_surface_create_compatible(nullptr);
    QevObject* old = qev_select_object(mem, a);
    QevRect all{0, 0, 2, 2};
    // The bitmap shares its pixels with the kept picture until this fill, which must give it a
    // copy of its own.
    qev_fill_rect(mem, &all, qev_stock_object(4 /* black brush */));
    qev_select_object(mem, old);
    qev_surface_delete(mem);
    // Loaded while the blackened bitmap still exists and the file is unchanged, so red here shows
    // that the kept picture was not touched.
    QevObject* b = qev_bitmap_load(path.c_str());
    EXPECT_EQ(qev_bitmap_get_pixel(a, 0, 0), kBlack);
    EXPECT_EQ(qev_bitmap_get_pixel(b, 0, 0), kRed);
    qev_delete_object(a);
    qev_delete_object(b);
  }

  // A changed file is read again.
  quad.fillRect(QevRect{0, 0, 1, 1}, kBlack);
  // Still a 2x2 picture, so the file has the same 70 bytes as before and only the new time below
  // tells the versions apart.
  ASSERT_NE(qev_bitmap_save_bmp(quad.bitmap, path.c_str()), 0);
  setMtime(path, 2000000);
  Canvas after(30, 20);
  paint(after, false);
  EXPECT_EQ(after.at(0, 0), kBlack);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A fill of a memory bitmap may be painted only when something looks at or
// draws on the picture, and not at all when a copy covers it; whatever comes
// after it, the picture is the one the fill and that step paint in order.
TEST(Blit, FillIsPaintedBeforeAnythingLooksAtThePicture) {
  const QevRect inner{2, 2, 8, 8};
  const QevRect all{0, 0, 10, 10};
  Canvas source(10, 10, kGreen);
  struct Case {
    const char* what;
    std::function<void(Canvas&)> after;  // what follows the red fill of inner
    PixelSet red;                        // the red pixels afterwards
  };
  PixelSet innerPixels;
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 8; ++x) innerPixels.insert({x, y});
  PixelSet rightColumns;  // columns 6 and 7 of inner
  for (int y = 2; y < 8; ++y)
    for (int x = 6; x < 8; ++x) rightColumns.insert({x, y});
  const Case cases[] = {
      {"nothing", [](Canvas&) {}, innerPixels},
      {"a copy over all of it", [&](Canvas& c) { qev_bit_blt(c.surface, 0, 0, 10, 10, source.surface, 0, 0, QEV_SRCCOPY); },
       {}},
      {"a stretch over all of it",
       [&](Canvas& c) { qev_stretch_blt(c.surface, 1, 1, 8, 8, source.surface, 0, 0, 3, 3, QEV_SRCCOPY); }, {}},
      {"a copy over part of it",
       [&](Canvas& c) { qev_bit_blt(c.surface, 0, 0, 6, 10, source.surface, 0, 0, QEV_SRCCOPY); }, rightColumns},
      {"a copy from beyond the source",
       [&](Canvas& c) { qev_bit_blt(c.surface, 0, 0, 10, 10, source.surface, 4, 0, QEV_SRCCOPY); }, rightColumns},
      {"a blend over all of it",
       [&](Canvas& c) { qev_alpha_blend(c.surface, 0, 0, 10, 10, source.surface, 0, 0, 10, 10, 255); }, {}},
      {"a second fill beside it", [&](Canvas& c) { c.fillRect(QevRect{0, 0, 2, 2}, kRed); },
       [&] {
         PixelSet s = innerPixels;
         s.insert({{0, 0}, {0, 1}, {1, 0}, {1, 1}});
         return s;
       }()},
      {"a fill over all of it", [&](Canvas& c) { c.fillRect(all, kBlue); }, {}},
      {"a copy from itself",
       [&](Canvas& c) { qev_bit_blt(c.surface, 0, 0, 10, 10, c.surface, 0, 0, QEV_SRCCOPY); }, innerPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(10, 10, kWhite);
    ASSERT_EQ(canvas.at(0, 0), kWhite);  // the background is painted; the red fill is the last one
    canvas.fillRect(inner, kRed);
    c.after(canvas);
    EXPECT_EQ(canvas.pixelsOf(kRed), c.red);
  }

  // Read as the source of a copy, through another surface, or saved.
  Canvas held(10, 10, kWhite);
  ASSERT_EQ(held.at(0, 0), kWhite);
  held.fillRect(inner, kRed);
  Canvas copy(10, 10, kWhite);
  qev_bit_blt(copy.surface, 0, 0, 10, 10, held.surface, 0, 0, QEV_SRCCOPY);
  EXPECT_EQ(copy.pixelsOf(kRed), innerPixels);

  held.fillRect(all, kBlue);
  QevSurface* other = qev_surface_create_compatible(nullptr);
  QevObject* previous = qev_select_object(held.surface, held.initial);
  QevObject* initial = qev_select_object(other, held.bitmap);
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, 1, kGreen);
  QevObject* previousPen = qev_select_object(other, pen);
  qev_move_to(other, 0, 0, nullptr);
  qev_line_to(other, 3, 0);
  qev_select_object(other, previousPen);
  qev_delete_object(pen);
  EXPECT_EQ(held.pixelsOf(kBlue).size(), 97u) << "the line is drawn on the fill";
  qev_select_object(other, initial);
  qev_surface_delete(other);
  qev_select_object(held.surface, previous);

  held.fillRect(all, kRed);
  const std::string path = tempPath("held_fill.png");
  ASSERT_NE(qev_bitmap_save_png(held.bitmap, path.c_str()), 0);
  QevObject* saved = qev_bitmap_load(path.c_str());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(qev_bitmap_get_pixel(saved, 5, 5), kRed);
  qev_delete_object(saved);
  std::remove(path.c_str());

  // A window's picture is painted at once.
  QevWindow* window = qev_window_create(10, 10);
  QevSurface* ws = qev_window_get_surface(window);
  QevObject* brush = qev_brush_create_solid(kRed);
  qev_fill_rect(ws, &inner, brush);
  qev_delete_object(brush);
  EXPECT_EQ(qev_window_get_pixel(window, 3, 3), kRed);
  qev_window_release_surface(window, ws);
  qev_window_destroy(window);
}

}  // namespace
