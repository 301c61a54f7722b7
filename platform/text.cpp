// Text: 8-bit text in the configured code page, converted to UTF-8 with iconv
// and drawn with Pango through Cairo, monochrome (no antialiasing) so that the
// result is as crisp as the bitmap fonts the plug-in was drawn with.
//
// A font is resolved once per distinct set of arguments into a FontEntry (a
// Pango font description and the cell metrics). A string drawn in a font is
// laid out once and kept, with its rendered ink as runs of pixels, in a
// bounded cache, so that a view redrawing hundreds of labels per frame only
// fills those runs.
#include <glib.h>
#include <iconv.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform_internal.h"

using namespace qev::detail;

namespace qev::detail {

// Owned by TextState::fonts and kept until that state is destroyed, so plain pointers to an entry
// stay valid and its address can serve as part of a text cache key.
struct FontEntry {
  PangoFontDescription* desc = nullptr;
  PangoAttrList* attrs = nullptr;  // underline, strike-out
  int32_t ascent = 0;              // pixels from the cell top to the baseline
  int32_t height = 0;              // cell height in pixels
  double xScale = 1.0;             // horizontal scale for a requested average width

  ~FontEntry() {
    if (desc) pango_font_description_free(desc);
    if (attrs) pango_attr_list_unref(attrs);
  }
};

}  // namespace qev::detail

namespace {

constexpr const char* kDefaultFace = "DejaVu Sans";  // fonts made without a face name
constexpr size_t kTextCacheSize = 4096;

// One cached string in one font. textEntry fills in the UTF-8 and the width; the ink is added by
// renderMask when the string is first drawn, so text that is only measured is not rendered.
struct TextEntry {
  // Repeats the key in the index, so that evicting the last list node can find its index entry.
  std::string key;
  std::string utf8;
  int32_t width = 0;
  bool rendered = false;
  // The ink did not fit an image Cairo can make (32767 pixels a side): the
  // text cannot be drawn, and qev_text_out says so.
  bool tooLarge = false;
  // The ink: horizontal runs of pixels relative to the text's top-left corner.
  struct Run {
    // x1 is exclusive: a run covers x1 - x0 pixels.
    int32_t y, x0, x1;
  };
  std::vector<Run> ink;
};

using FontKey = std::tuple<std::string, int32_t, int32_t, int32_t, bool, bool, bool>;

struct TextState {
  int32_t codePage = 936;
  // The value iconv_open returns on failure also stands for no converter open; cdTried tells
  // whether opening was attempted for the current code page.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  bool cdTried = false;

  std::string systemFace = "DejaVu Sans Mono";
  int32_t systemPixels = 14;
  FontEntry* systemEntry = nullptr;

  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;  // hinted metrics: whole-pixel advances, used for layout
  PangoContext* measure = nullptr;  // unhinted metrics: the cell height

  std::map<FontKey, std::unique_ptr<FontEntry>> fonts;
  std::list<TextEntry> lru;  // most recently used first
  // Points into lru. List iterators survive splicing and the insertion or removal of other nodes,
  // so only the evicted entry has to be erased here.
  std::unordered_map<std::string, std::list<TextEntry>::iterator> index;

  TextState() {
    fontMap = pango_cairo_font_map_new();
    context = makeContext(CAIRO_HINT_METRICS_ON);
    measure = makeContext(CAIRO_HINT_METRICS_OFF);
  }

  ~TextState() {
    // Font entries free their Pango objects before the contexts and the font map are let go.
    fonts.clear();
    g_object_unref(context);
    g_object_unref(measure);
    g_object_unref(fontMap);
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  PangoContext* makeContext(cairo_hint_metrics_t metrics) {
    PangoContext* c = pango_font_map_create_context(fontMap);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(o, metrics);
    pango_cairo_context_set_font_options(c, o);
    cairo_font_options_destroy(o);
    pango_cairo_context_set_resolution(c, 96.0);
    return c;
  }

  void clearTexts() {
    lru.clear();
    index.clear();
  }
};

// Built on first use, so Pango is not set up until text or a font is needed.
TextState& state() {
  static TextState s;
  return s;
}

// The result may point into buffer, so buffer must outlive its use. Code page 1250, for example,
// has no case of its own and becomes "CP1250".
const char* iconvName(int32_t codePage, char* buffer, size_t size) {
  switch (codePage) {
    case 936: return "GBK";
    case 1252: return "CP1252";
    default: snprintf(buffer, size, "CP%d", codePage); return buffer;
  }
}

iconv_t converter() {
  TextState& st = state();
  // One attempt per code page. A failure is remembered too, so a missing converter does not cost
  // two iconv_open calls for each string.
  if (!st.cdTried) {
    st.cdTried = true;
    char name[32];
    st.cd = iconv_open("UTF-8", iconvName(st.codePage, name, sizeof name));
    if (st.cd == reinterpret_cast<iconv_t>(-1)) {
      // Second spelling for iconv versions that do not know the first: 1250 is tried as CP1250,
      // then as WINDOWS-1250.
      snprintf(name, sizeof name, "WINDOWS-%d", st.codePage);
      st.cd = iconv_open("UTF-8", name);
    }
  }
  return st.cd;
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Metrics of a description at its size, without hinting, in pixels.
void cellMetrics(PangoFontDescription* desc, double* ascent, double* descent, double* charWidth) {
  TextState& st = state();
  PangoFont* font = pango_context_load_font(st.measure, desc);
  *ascent = *descent = *charWidth = 0;
  // All three results stay zero when no font loads; makeFont tests for that before it divides.
  if (!font) return;
  PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
  *ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  *descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  *charWidth = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  g_object_unref(font);
}

// Finds or creates the entry and makes it the most recent. The reference is good until a later
// call evicts the entry, so use it before looking up other strings.
TextEntry& textEntry(FontEntry* f, const char* text, size_t length) {
  TextState& st = state();
  std::string key;
  key.reserve(sizeof f + sizeof st.codePage + length);
  // The font pointer and the code page have fixed sizes and come first, so the text bytes that
  // follow, NULs included, cannot be mistaken for them. The same bytes under 936 and 1252 give two
  // entries.
  key.append(reinterpret_cast<const char*>(&f), sizeof f);
  key.append(reinterpret_cast<const char*>(&st.codePage), sizeof st.codePage);
  key.append(text, length);
  auto it = st.index.find(key);
  if (it != st.index.end()) {
    // Moves the node to the front without copying it, so the iterator in the index stays right.
    st.lru.splice(st.lru.begin(), st.lru, it->second);
    return *it->second;
  }
  // Makes room before the insertion, so the list holds at most 4096 entries; a new string arriving
  // at a full cache pushes out the one unused for longest.
  if (st.lru.size() >= kTextCacheSize) {
    // The index goes first, because the key it is erased by lives in the node that pop_back
    // destroys.
    st.index.erase(st.lru.back().key);
    st.lru.pop_back();
  }
  st.lru.emplace_front();
  TextEntry& e = st.lru.front();
  e.key = std::move(key);
  e.utf8 = toUtf8(text, length);
  st.index.emplace(e.key, st.lru.begin());

  PangoLayout* layout = pango_layout_new(st.context);
  pango_layout_set_font_description(layout, f->desc);
  if (f->attrs) pango_layout_set_attributes(layout, f->attrs);
  // Keeps line breaks in the text from starting new lines: a string is drawn as one line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, e.utf8.data(), static_cast<int>(e.utf8.size()));
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // The layout is measured unscaled, so the font's horizontal scale is applied here: 40 pixels at
  // a scale of 1.25 give a width of 50.
  e.width = static_cast<int32_t>(std::lround(logical.width * f->xScale));
  g_object_unref(layout);
  return e;
}

// Renders the entry's ink, with its baseline at the font's ascent below the
// top of the cell.
void renderMask(FontEntry* f, TextEntry& e) {
  // Set before any early return, so that text without ink, or too large to draw, is not laid out
  // again at every call.
  e.rendered = true;
  TextState& st = state();
  PangoLayout* layout = pango_layout_new(st.context);
  pango_layout_set_font_description(layout, f->desc);
  if (f->attrs) pango_layout_set_attributes(layout, f->attrs);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, e.utf8.data(), static_cast<int>(e.utf8.size()));
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  // Text such as spaces has no ink. The runs stay empty, and qev_text_out still fills the
  // background behind it in opaque mode.
  if (ink.width <= 0 || ink.height <= 0) {
    g_object_unref(layout);
    return;
  }
  // Shifts the layout so that its baseline falls on the font's ascent. With an ascent of 13 and a
  // layout baseline of 15 the layout starts 2 pixels above the cell.
  const int32_t originY = f->ascent - PANGO_PIXELS(pango_layout_get_baseline(layout));
  // The box is rounded outwards with a spare pixel on each side, so scaled glyph edges are not cut
  // off. Ink at 3, 10 wide, at a scale of 1.5 spans 4.5 to 19.5, so x0 is 3, x1 is 21 and the mask
  // is 18 wide.
  const int32_t x0 = static_cast<int32_t>(std::floor(ink.x * f->xScale)) - 1;
  const int32_t x1 = static_cast<int32_t>(std::ceil((ink.x + ink.width) * f->xScale)) + 1;
  const int32_t y0 = originY + ink.y - 1;
  const int32_t y1 = originY + ink.y + ink.height + 1;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_data(mask) == nullptr) {
    cairo_surface_destroy(mask);
    g_object_unref(layout);
    e.tooLarge = true;
    return;
  }
  cairo_t* cr = cairo_create(mask);
  // Translated before scaling, so the offset is in mask pixels and xScale does not stretch it.
  cairo_translate(cr, -x0, originY - y0);
  cairo_scale(cr, f->xScale, 1.0);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  // Cairo must finish its drawing before the pixels are read directly.
  cairo_surface_flush(mask);
  g_object_unref(layout);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int32_t v = 0; v < y1 - y0; ++v) {
    const unsigned char* row = data + v * stride;
    // Collects stretches of coverage of at least 0x80 and moves them from mask to cell
    // coordinates. With x0 at 3, set columns 2 to 4 become a run from 5 to 8.
    for (int32_t u = 0; u < x1 - x0;) {
      if (row[u] < 0x80) {
        ++u;
        continue;
      }
      const int32_t start = u;
      while (u < x1 - x0 && row[u] >= 0x80) ++u;
      e.ink.push_back(TextEntry::Run{y0 + v, x0 + start, x0 + u});
    }
  }
  cairo_surface_destroy(mask);
}

FontEntry* makeFont(const std::string& face, int32_t height, int32_t width, int32_t weight, bool italic,
                    bool underline, bool strikeOut) {
  TextState& st = state();
  FontKey key{face, height, width, weight, italic, underline, strikeOut};
  auto it = st.fonts.find(key);
  // Equal arguments share one entry, so creating the same font again costs a map lookup.
  if (it != st.fonts.end()) return it->second.get();

  auto f = std::make_unique<FontEntry>();
  f->desc = pango_font_description_new();
  pango_font_description_set_family(f->desc, face.c_str());
  // A weight of 0 means no preference and is taken as 400, the normal weight.
  pango_font_description_set_weight(f->desc, static_cast<PangoWeight>(weight == 0 ? 400 : weight));
  pango_font_description_set_style(f->desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

  // Negative: the character (em) height; positive: the cell height, which is
  // the em height times the face's ascent plus descent; zero: the system size.
  double ascent, descent, charWidth;
  double em = height < 0 ? -double(height) : height == 0 ? st.systemPixels : 0;
  if (height > 0) {
    // The em size for a cell height is not known yet, so the face is measured at 100 pixels and
    // scaled. An ascent of 93 and a descent of 23 give a ratio of 1.16, so a cell height of 29
    // needs an em of 25.
    pango_font_description_set_absolute_size(f->desc, 100.0 * PANGO_SCALE);
    cellMetrics(f->desc, &ascent, &descent, &charWidth);
    const double cell = (ascent + descent) / 100.0;
    em = cell > 0 ? height / cell : height;
  }
  // Keeps the size passed to Pango between 1 and 2000 pixels, whatever height was asked for.
  em = std::min(std::max(em, 1.0), 2000.0);
  pango_font_description_set_absolute_size(f->desc, em * PANGO_SCALE);
  cellMetrics(f->desc, &ascent, &descent, &charWidth);
  f->ascent = static_cast<int32_t>(std::lround(ascent));
  // At least 1, even when no font loaded and both metrics are zero.
  f->height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(ascent + descent)));
  // Squeezes or stretches to the requested average width: 6 against a natural 8 gives 0.75. A
  // width of zero or less leaves the scale at 1.
  if (width > 0 && charWidth > 0) f->xScale = std::min(std::max(width / charWidth, 0.05), 20.0);

  if (underline || strikeOut) {
    f->attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, so it is not freed here.
    if (underline) pango_attr_list_insert(f->attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (strikeOut) pango_attr_list_insert(f->attrs, pango_attr_strikethrough_new(TRUE));
  }
  // Taken before the move empties f.
  FontEntry* raw = f.get();
  st.fonts.emplace(std::move(key), std::move(f));
  return raw;
}

// A negative length means the text ends at its NUL; null text has length 0.
size_t textLength(const char* text, int32_t length) {
  if (!text) return 0;
  return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

}  // namespace

std::string qev::detail::toUtf8(const char* text, size_t length) {
  if (!text || length == 0) return {};
  size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80 && text[ascii] != 0) ++ascii;
  // Plain ASCII without NULs is the same in UTF-8, so it is returned without opening a converter.
  if (ascii == length) return std::string(text, length);

  TextState& st = state();
  std::string out;
  // 65001 is the UTF-8 code page: nothing to convert, only invalid sequences to replace.
  if (st.codePage == 65001) {
    gchar* valid = g_utf8_make_valid(text, static_cast<gssize>(length));
    out = valid;
    g_free(valid);
    return out;
  }
  iconv_t cd = converter();
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter for the code page: keep ASCII, replace the rest.
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80 || c == 0) out += kReplacement;
      else out += static_cast<char>(c);
    }
    return out;
  }
  // Clears any shift state that an earlier string left in the shared converter.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // A first guess that the loop can double: 5 input bytes start with room for 31.
  out.resize(length * 3 + 16);
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  size_t used = 0;
  while (inLeft > 0) {
    // Worked out afresh on each pass from the offset used, because a resize may have moved the
    // buffer.
    char* o = &out[used];
    size_t outLeft = out.size() - used;
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    used = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) break;
    // The output is full. iconv has already advanced in and inLeft past what it converted, so the
    // next pass carries on from there.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // An invalid or truncated sequence: one replacement character per bad byte.
    if (out.size() - used < 8) out.resize(out.size() * 2);
    std::memcpy(&out[used], kReplacement, 3);
    used += 3;
    // EILSEQ skips one byte and tries again after it. A sequence cut off at the end of the text
    // ends the loop, with one replacement for the unfinished tail.
    if (errno != EILSEQ) break;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  // Pango stops at a NUL; show embedded ones as replacements like other bad input.
  for (size_t p = out.find('\0'); p != std::string::npos; p = out.find('\0', p)) out.replace(p, 1, kReplacement);
  return out;
}

FontEntry* qev::detail::fontLookup(int32_t height, int32_t width, int32_t weight, bool italic, bool underline,
                                   bool strikeOut, const char* faceName) {
  // The face name arrives in the code page and Pango wants UTF-8. Null or an empty name selects
  // the default face.
  std::string face = faceName && *faceName ? toUtf8(faceName, std::strlen(faceName)) : kDefaultFace;
  return makeFont(face, height, width, weight, italic, underline, strikeOut);
}

FontEntry* qev::detail::fontResolve(const QevObject* font) {
  // A system font object does not use an entry of its own, so it follows later changes made by
  // qev_platform_set_system_font. Null is treated the same way.
  if (font && !font->systemFont) return font->font;
  TextState& st = state();
  // The size is passed as a negative height, which makeFont reads as the em size: 14 pixels
  // becomes -14.
  if (!st.systemEntry)
    st.systemEntry = makeFont(st.systemFace, -st.systemPixels, 0, 400, false, false, false);
  return st.systemEntry;
}

extern "C" {

void qev_platform_set_codepage(int32_t codePage) {
  TextState& st = state();
  if (codePage == st.codePage) return;
  st.codePage = codePage;
  // The old converter is closed and cdTried reset, so the next conversion opens one for the new
  // code page. Cached strings can stay, because their keys hold the code page they were made
  // under.
  if (st.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(st.cd);
  st.cd = reinterpret_cast<iconv_t>(-1);
  st.cdTried = false;
}

int32_t qev_platform_codepage(void) { return state().codePage; }

void qev_platform_set_system_font(const char* face, int32_t pixelSize) {
  TextState& st = state();
  // Null or an empty face keeps the current one, as does a size of zero or less. The name is used
  // as given, without code page conversion.
  if (face && *face) st.systemFace = face;
  if (pixelSize > 0) st.systemPixels = pixelSize;
  // Only the shortcut is dropped; the entry itself stays in fonts, and fontResolve looks up the
  // new settings at the next use.
  st.systemEntry = nullptr;
}

size_t qev_text_to_utf8(const char* text, int32_t length, char* out, size_t outSize) {
  // The full UTF-8 length is returned whatever fits, without the NUL, so a call with a null out
  // gives the size needed.
  const std::string utf8 = toUtf8(text, textLength(text, length));
  if (out && outSize > 0) {
    // Leaves room for the NUL and then backs up so that no character is split. A two-byte
    // character with outSize 2 starts at n = 1, steps back to 0 and gives an empty string, while 2
    // is returned.
    size_t n = std::min(utf8.size(), outSize - 1);
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, utf8.data(), n);
    out[n] = '\0';
  }
  return utf8.size();
}

int32_t qev_text_out(QevSurface* surface, int32_t x, int32_t y, const char* text, int32_t length) {
  if (!surfaceLive(surface) || !text) return 0;
  const size_t n = textLength(text, length);
  // Recorded before the context is checked, so a call that cannot draw is recorded too. The
  // argument keeps the length as passed, such as -1, while the text holds the bytes counted.
  if (surface->recorder) recordOp(surface, "text_out", {x, y, length}).text.assign(text, n);
  // Needed even though no Cairo call draws here: it brings crTarget up to date with the image to
  // write into.
  if (!surfaceContext(surface)) return 0;
  FontEntry* f = fontResolve(surface->font);
  TextEntry& e = textEntry(f, text, n);
  if (!e.rendered) renderMask(f, e);
  if (e.tooLarge) return 0;

  // Filled here rather than through Cairo: a label is a few runs of pixels.
  cairo_surface_t* target = surface->crTarget;
  // Direct pixel access has to sit between this flush and the mark_dirty call below, or Cairo
  // could work with stale contents.
  cairo_surface_flush(target);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  const int64_t tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  // Cairo gives the stride in bytes; the rows are addressed here in 4-byte pixels.
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(target)) / 4;
  if (!data) return 0;
  // Clips a run to the target. On an image 100 wide, -3 to 4 becomes 0 to 4. The 64-bit
  // coordinates keep x or y near the 32-bit limits from overflowing when run offsets are added.
  auto fill = [&](int64_t row, int64_t l, int64_t r, uint32_t pixel) {
    if (row < 0 || row >= th) return;
    l = std::max<int64_t>(l, 0);
    r = std::min<int64_t>(r, tw);
    if (l < r) std::fill(data + row * stride + l, data + row * stride + r, pixel);
  };
  // The white background covers the whole cell and comes before the ink, which it would otherwise
  // erase.
  if (surface->bkMode == QEV_OPAQUE && e.width > 0)
    for (int32_t v = 0; v < f->height; ++v) fill(int64_t(y) + v, x, int64_t(x) + e.width, 0xFFFFFFu);
  const uint32_t ink = toPixel(surface->textColour);
  for (const TextEntry::Run& run : e.ink) fill(int64_t(y) + run.y, int64_t(x) + run.x0, int64_t(x) + run.x1, ink);
  cairo_surface_mark_dirty(target);
  return 1;
}

int32_t qev_get_text_extent(QevSurface* surface, const char* text, int32_t length, int32_t* width,
                            int32_t* height) {
  if (!surfaceLive(surface)) return 0;
  const size_t n = textLength(text, length);
  // Null text is recorded as an empty string; its n is 0.
  if (surface->recorder) recordOp(surface, "text_extent", {length}).text.assign(text ? text : "", n);
  FontEntry* f = fontResolve(surface->font);
  // Needs no drawing context, so text can be measured on a surface with nothing to draw into.
  // Empty text skips the cache and has width 0, but still reports the font's cell height.
  const int32_t w = n ? textEntry(f, text, n).width : 0;
  if (width) *width = w;
  if (height) *height = f->height;
  return 1;
}

}  // extern "C"
