// The legends of the colour schemes.
#include "host/store/legend.h"

#include <algorithm>
#include <cstring>

#include "host/store/colour_schemes.h"

namespace qevstore {

using namespace palette;

std::vector<LegendEntry> legendOf(int32_t showType, bool tubes) {
  if (showType == kShowExpiry)
    return tubes ? std::vector<LegendEntry>{{kPaleGreen, "free"}, {kPaleBlue, "sample keeps"},
                                            {kAmber, "expires within 30 days"}, {kRed, "expired"}}
                 : std::vector<LegendEntry>{{kGrey, "no tubes"}, {kPaleGreen, "empty"}, {kPaleBlue, "samples keep"},
                                            {kAmber, "one expires within 30 days"}, {kRed, "one has expired"}};
  if (showType == kShowLayout)
    return tubes ? std::vector<LegendEntry>{{kPaleGreen, "free"}, {kOrange, "holds a sample"}}
                 : std::vector<LegendEntry>{{kPaleGreen, "not laid out"}, {kPaleBlue, "laid out"}};
  // Every show type other than expiry and layout ends here: tubes are explained by the state of
  // their sample, containers by how full they are.
  if (tubes)
    return {{kPaleGreen, "free"}, {kOrange, "sample stored"}, {kBlue, "sample to go out"}, {kViolet, "other state"}};
  return {{kGrey, "no tubes"}, {kPaleGreen, "empty"}, {kAmber, "partly filled"}, {kRed, "full"}};
}

// Measures all texts first, since the box must be as wide as the longest one before anything is
// drawn, then draws the frame and the entries from the top down.
void drawLegend(QevSurface* surface, int32_t width, int32_t height, const std::vector<LegendEntry>& legend) {
  if (surface == nullptr || legend.empty()) return;
  constexpr int32_t kRow = 18, kSwatch = 12, kPad = 6;
  int32_t textWidth = 0;
  for (const LegendEntry& entry : legend) {
    int32_t w = 0, h = 0;
    qev_get_text_extent(surface, entry.text, static_cast<int32_t>(std::strlen(entry.text)), &w, &h);
    textWidth = std::max(textWidth, w);
  }
  const int32_t boxWidth = kPad + kSwatch + kPad + textWidth + kPad;
  // The last row counts only its swatch, without the gap below it: four entries take 6 + 72 + 6 -
  // 6 = 78, so in a picture 400 high the box starts at 316.
  const int32_t boxHeight = kPad + kRow * static_cast<int32_t>(legend.size()) + kPad - (kRow - kSwatch);
  const int32_t left = kPad, top = height - boxHeight - kPad;
  // A picture too small for the box and its margins gets no legend. Leaving here is simple because
  // no pen has been created or selected yet.
  if (top < 0 || boxWidth + 2 * kPad > width) return;

  QevObject* frame = qev_pen_create(QEV_PS_SOLID, 1, 0x00000000);
  QevObject* oldPen = qev_select_object(surface, frame);
  QevObject* oldBrush = qev_select_object(surface, qev_stock_object(QEV_WHITE_BRUSH));
  qev_rectangle(surface, left, top, left + boxWidth, top + boxHeight);
  const int32_t oldMode = qev_set_bk_mode(surface, QEV_TRANSPARENT);
  const QevColour oldText = qev_set_text_colour(surface, 0x00000000);
  int32_t y = top + kPad;
  for (const LegendEntry& entry : legend) {
    QevObject* fill = qev_brush_create_solid(entry.colour);
    QevObject* previous = qev_select_object(surface, fill);
    qev_rectangle(surface, left + kPad, y, left + kPad + kSwatch, y + kSwatch);
    // The earlier brush goes back first, so that fill is no longer selected when it is deleted.
    qev_select_object(surface, previous);
    qev_delete_object(fill);
    int32_t w = 0, h = 0;
    qev_get_text_extent(surface, entry.text, static_cast<int32_t>(std::strlen(entry.text)), &w, &h);
    // Centres the text on its swatch: a text 10 high starts 1 below the swatch's top, one 16 high
    // starts 2 above it.
    qev_text_out(surface, left + 2 * kPad + kSwatch, y + (kSwatch - h) / 2, entry.text,
                 static_cast<int32_t>(std::strlen(entry.text)));
    y += kRow;
  }
  // The caller's surface gets back its colour, mode, brush and pen; frame can be deleted only
  // after oldPen has replaced it.
  qev_set_text_colour(surface, oldText);
  qev_set_bk_mode(surface, oldMode);
  qev_select_object(surface, oldBrush);
  qev_select_object(surface, oldPen);
  qev_delete_object(frame);
}

}  // namespace qevstore
