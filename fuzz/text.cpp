// Text conversion and measuring: the input's bytes as 8-bit text in a code
// page (mostly GBK) through qev_text_to_utf8, qev_get_text_extent and
// qev_text_out, in a font and at a place the input picks.
//
// Checked: the converted text ends in a NUL within the buffer, is valid
// UTF-8, is cut at a character boundary and is a prefix of the whole
// conversion, whose length the call returns; extents are not negative.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_host.h"
#include "qev/platform.h"

using namespace qevfuzz;

namespace {

// The length of the valid UTF-8 sequence at s (at most n bytes), 0 if none.
size_t utf8Sequence(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  size_t length;
  uint32_t value;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) length = 2, value = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, value = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, value = c & 0x07;
  else return 0;
  if (n < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF))) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return length;
}

void checkUtf8(const std::string& text, const char* what) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8Sequence(s + i, text.size() - i);
    if (n == 0) fail("%s: not UTF-8 at byte %zu of %zu", what, i, text.size());
    i += n;
  }
}

const int32_t kCodePages[] = {936, 936, 936, 936, 65001, 1252, 950, 0, -1, 437};
const int32_t kHeights[] = {0, 8, 12, 16, 24, -9, -14, -20, -64, 100, -200, 1, -1, 2000};
const int32_t kWidths[] = {0, 5, 1, 40};
const int32_t kWeights[] = {0, 100, 700, 1000};
const char* const kFaces[] = {nullptr, "", "DejaVu Sans", "WenQuanYi Micro Hei", "\xCB\xCE\xCC\xE5", "no such face"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int32_t codePage = in.pick(kCodePages);
  const int32_t height = in.pick(kHeights);
  const int32_t width = in.pick(kWidths);
  const int32_t weight = in.pick(kWeights);
  const uint8_t flags = in.u8();
  const char* face = in.pick(kFaces);
  const size_t outSize = in.u16() % 700;
  const uint8_t lengthRule = in.u8();
  const int32_t x = hostileInt(in);
  const int32_t y = hostileInt(in);
  const std::string text = in.rest();

  qev_platform_set_codepage(codePage);

  // The length given: the whole text, up to its first NUL (-1), or a part.
  int32_t length = static_cast<int32_t>(text.size());
  if (lengthRule % 4 == 1) length = -1;
  if (lengthRule % 4 == 2) length = static_cast<int32_t>(text.size() / 2);
  const size_t used = length < 0 ? std::strlen(text.c_str()) : static_cast<size_t>(length);

  // Conversion into a buffer of the given size, then into one that holds it all.
  std::string out(outSize + 1, '\x7F');
  const size_t whole = qev_text_to_utf8(text.c_str(), length, out.data(), outSize);
  std::string all(whole + 2, '\x7F');
  const size_t again = qev_text_to_utf8(text.c_str(), length, all.data(), all.size());
  if (again != whole) fail("qev_text_to_utf8 returned %zu, then %zu", whole, again);
  if (all[whole] != '\0' || std::strlen(all.c_str()) != whole)
    fail("qev_text_to_utf8: the whole text is not %zu bytes and a NUL", whole);
  all.resize(whole);
  checkUtf8(all, "qev_text_to_utf8 (whole)");
  if (used > 0 && whole == 0) fail("qev_text_to_utf8 made nothing of %zu bytes", used);
  if (outSize > 0) {
    if (out[outSize] != '\x7F') fail("qev_text_to_utf8 wrote past %zu bytes", outSize);
    const void* end = std::memchr(out.data(), '\0', outSize);
    if (end == nullptr) fail("qev_text_to_utf8 left no NUL in %zu bytes", outSize);
    const std::string cut(out.c_str());
    if (all.compare(0, cut.size(), cut) != 0) fail("qev_text_to_utf8: the cut text is no prefix of the whole");
    if (cut.size() < all.size() && (static_cast<unsigned char>(all[cut.size()]) & 0xC0) == 0x80)
      fail("qev_text_to_utf8 cut inside a character at %zu", cut.size());
    if (cut.size() + 4 <= outSize - 1 && cut.size() < all.size())
      fail("qev_text_to_utf8 kept %zu bytes of %zu in a buffer of %zu", cut.size(), all.size(), outSize);
  } else if (out[0] != '\x7F') {
    fail("qev_text_to_utf8 wrote into a buffer of size 0");
  }

  // Measuring and drawing on a memory surface with a small bitmap.
  QevSurface* dc = qev_surface_create_compatible(nullptr);
  QevObject* bitmap = qev_bitmap_create_compatible(dc, 96, 40);
  QevObject* previousBitmap = qev_select_object(dc, bitmap);
  QevObject* font = qev_font_create(height, width, 0, 0, weight, flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, 0,
                                    0, 0, 0, 0, face);
  QevObject* previousFont = font != nullptr ? qev_select_object(dc, font) : nullptr;
  qev_set_bk_mode(dc, (flags & 8) ? QEV_TRANSPARENT : QEV_OPAQUE);
  qev_set_text_colour(dc, static_cast<QevColour>(x) & 0x00FFFFFF);

  int32_t w = -1, h = -1;
  if (!qev_get_text_extent(dc, text.c_str(), length, &w, &h)) fail("qev_get_text_extent failed");
  if (w < 0 || h < 0) fail("qev_get_text_extent: %d x %d", w, h);
  // Known: text 32,768 pixels wide or more is drawn through a null mask.
  if (!skipKnown() || w < 32000) {
    qev_text_out(dc, x, y, text.c_str(), length);
    qev_text_out(dc, (flags & 16) ? 0 : x % 128, (flags & 32) ? 0 : y % 64, text.c_str(), length);
  }

  if (previousFont != nullptr) qev_select_object(dc, previousFont);
  if (font != nullptr) qev_delete_object(font);
  qev_select_object(dc, previousBitmap);
  qev_delete_object(bitmap);
  qev_surface_delete(dc);
  qev_platform_set_codepage(936);
  return 0;
}
