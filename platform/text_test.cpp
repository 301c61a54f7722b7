/*
 * Exercises text output through the platform calls: measuring, code page conversion, colours and
 * background, malformed bytes, created fonts and over-long strings. Measurements go through one
 * helper, and drawing tests then compare the pixels on a small canvas with the measured box. The
 * code page is set without naming a canvas, so it outlives the test that changes it; the fixture
 * puts 936 back afterwards. Inside a test, the code page has to match the bytes at the moment they
 * are measured, drawn or converted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/test_canvas.h"

using namespace qev::test;

namespace {

// Two bytes per character, six in all, which is the length passed when this text is drawn.
const char kChineseGbk[] = "\xD6\xD0\xCE\xC4\xC3\xFB";          // three Chinese characters in GBK
const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D";  // the same in UTF-8

struct Extent {
  int32_t w = 0, h = 0;
};

// The length comes from strlen, so text must be terminated and hold no inner zero byte. A failed
// call is reported without stopping the test, which goes on with whatever extent was stored, zero
// by default.
Extent extent(QevSurface* s, const char* text) {
  Extent e;
  EXPECT_NE(qev_get_text_extent(s, text, static_cast<int32_t>(std::strlen(text)), &e.w, &e.h), 0);
  return e;
}

class Text : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a test that switched to 1252 or 65001 cannot
  // affect the next one.
  void TearDown() override { qev_platform_set_codepage(936); }
};

TEST_F(Text, SystemFontMeasuresBAboutEightBySixteen) {
  Canvas canvas(4, 4);
  const Extent b = extent(canvas.surface, "B");
  EXPECT_GE(b.w, 7);
  EXPECT_LE(b.w, 9);
  EXPECT_GE(b.h, 15);
  EXPECT_LE(b.h, 17);
  // Fractional advances would break this: at 7.6 pixels each, one B rounds to 8 but four round to
  // 30, not 32.
  EXPECT_EQ(extent(canvas.surface, "BBBB").w, 4 * b.w) << "whole-pixel advances";
  EXPECT_EQ(extent(canvas.surface, "").h, b.h) << "the height is the font's, whatever the text";
}

TEST_F(Text, GbkChineseIsConvertedAndDrawn) {
  ASSERT_EQ(qev_platform_codepage(), 936);
  Canvas canvas(120, 40);
  const Extent gbk = extent(canvas.surface, kChineseGbk);
  // The UTF-8 bytes must be measured under 65001, and 936 must be back before the GBK bytes are
  // drawn below.
  qev_platform_set_codepage(65001);
  const Extent utf8 = extent(canvas.surface, kChineseUtf8);
  qev_platform_set_codepage(936);
  EXPECT_EQ(gbk.w, utf8.w) << "GBK text measures as its UTF-8 equivalent";
  EXPECT_GT(gbk.w, 3 * 10);

  ASSERT_NE(qev_set_bk_mode(canvas.surface, QEV_TRANSPARENT), 0);
  ASSERT_NE(qev_text_out(canvas.surface, 10, 10, kChineseGbk, 6), 0);
  const PixelSet ink = canvas.pixelsNot(kWhite);
  EXPECT_GT(ink.size(), 60u);
  // Ink must be pure black, with no grey edges, and lie in the measured box placed at (10, 10),
  // give or take a pixel on the left and two above.
  for (auto [x, y] : ink) {
    EXPECT_EQ(canvas.at(x, y), kBlack);
    EXPECT_GE(x, 9);
    EXPECT_LE(x, 10 + gbk.w);
    EXPECT_GE(y, 8);
    EXPECT_LE(y, 10 + gbk.h);
  }

  char utf8Out[32];
  // The nine bytes returned do not include the terminator.
  EXPECT_EQ(qev_text_to_utf8(kChineseGbk, -1, utf8Out, sizeof utf8Out), 9u);
  EXPECT_STREQ(utf8Out, kChineseUtf8);
  // Five bytes leave room for four and the terminator. The first character takes three and a
  // second would need six, so only one is stored, while the return value still gives the full
  // length of nine.
  EXPECT_EQ(qev_text_to_utf8(kChineseGbk, -1, utf8Out, 5), 9u);
  EXPECT_STREQ(utf8Out, "\xE4\xB8\xAD") << "cut at a character boundary";
}

TEST_F(Text, BackgroundModeAndTextColour) {
  // Blue canvas, red text and white text background keep the three sources of a pixel apart.
  Canvas canvas(60, 30, kBlue);
  EXPECT_EQ(qev_set_text_colour(canvas.surface, kRed), kBlack);
  EXPECT_EQ(qev_get_text_colour(canvas.surface), kRed);
  const Extent e = extent(canvas.surface, "Ab");
  qev_text_out(canvas.surface, 5, 5, "Ab", 2);  // opaque by default
  EXPECT_FALSE(canvas.pixelsOf(kRed).empty());
  EXPECT_FALSE(canvas.pixelsOf(kWhite).empty());
  EXPECT_EQ(canvas.at(5, 5), kWhite);
  // The extent is exclusive: the box ends at 5 + e.w - 1, and the pixel at 5 + e.w is still
  // canvas.
  EXPECT_EQ(canvas.at(5 + e.w - 1, 5 + e.h - 1), kWhite);
  EXPECT_EQ(canvas.at(5 + e.w, 5 + e.h), kBlue);

  canvas.fill(kBlue);
  EXPECT_EQ(qev_set_bk_mode(canvas.surface, QEV_TRANSPARENT), QEV_OPAQUE);
  qev_text_out(canvas.surface, 5, 5, "Ab", 2);
  EXPECT_FALSE(canvas.pixelsOf(kRed).empty());
  // All 1800 pixels are either blue or red, so no edge pixel is a blend of the two.
  EXPECT_EQ(canvas.pixelsOf(kBlue).size() + canvas.pixelsOf(kRed).size(), 60u * 30u) << "monochrome text";
}

TEST_F(Text, InvalidSequencesAreReplacedNotFatal) {
  // In the 65001 case, C3 is followed by a bracket instead of a continuation byte, and E2 82 lacks
  // the last byte of a three-byte character. The literal with FF FF is split because the B would
  // otherwise be read as part of the hex escape.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {936, "\xD6"},          // truncated double-byte character
      {936, "A\xFF\xFF" "B"},
      {1252, "caf\xE9 \x81"},  // 0x81 is unassigned
      {65001, "\xC3(\xE2\x82"},
      {1234567, "x\xA0y"},    // no such code page
  };
  Canvas canvas(80, 20);
  for (const auto& [cp, text] : cases) {
    qev_platform_set_codepage(cp);
    EXPECT_NE(qev_text_out(canvas.surface, 0, 0, text.data(), static_cast<int32_t>(text.size())), 0) << text;
    EXPECT_GT(extent(canvas.surface, text.c_str()).w, 0) << text;
  }
  qev_platform_set_codepage(1252);
  char out[16];
  qev_text_to_utf8("caf\xE9", 4, out, sizeof out);
  EXPECT_STREQ(out, "caf\xC3\xA9");
}

TEST_F(Text, CreatedFontsFollowHeightWidthAndWeight) {
  Canvas canvas(4, 4);
  // Measures the same word each time, so differences come from the font parameters alone.
  auto measure = [&](int32_t height, int32_t width, int32_t weight) {
    Selected font(canvas.surface, qev_font_create(height, width, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans"));
    return extent(canvas.surface, "Hamburg");
  };
  const Extent cell20 = measure(20, 0, 400);
  EXPECT_NEAR(cell20.h, 20, 1) << "positive height: the cell";
  const Extent em20 = measure(-20, 0, 400);
  EXPECT_GT(em20.h, 21) << "negative height: the character, the cell is taller";
  const Extent bold = measure(-20, 0, 700);
  EXPECT_GT(bold.w, em20.w);
  const Extent narrow = measure(-20, 5, 400);
  EXPECT_LT(narrow.w, em20.w * 3 / 4);
  EXPECT_EQ(narrow.h, em20.h);
}

TEST_F(Text, TextWiderThanAnImageCanBeIsRefusedNotReadThroughNull) {
  Canvas canvas(64, 64);
  Selected font(canvas.surface, qev_font_create(-200, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans"));
  const std::string wide(400, 'W');  // some 70,000 pixels of ink
  const Extent e = extent(canvas.surface, wide.c_str());
  // The refusals below mean something only if the text really exceeds 32767, the longest side of a
  // Cairo image.
  ASSERT_GT(e.w, 32767);
  EXPECT_EQ(qev_text_out(canvas.surface, -1000, 0, wide.c_str(), static_cast<int32_t>(wide.size())), 0);
  EXPECT_EQ(qev_text_out(canvas.surface, 0, 0, wide.c_str(), static_cast<int32_t>(wide.size())), 0) << "again";
  EXPECT_TRUE(canvas.pixelsNot(kWhite).empty()) << "nothing drawn";
  // An ordinary draw still succeeds, so the two refusals left the surface and font usable.
  EXPECT_EQ(qev_text_out(canvas.surface, 0, 0, "W", 1), 1);
}

}  // namespace
