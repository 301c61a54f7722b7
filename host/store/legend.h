// The legend of a view: what the colours of a show type mean, and the box
// that lists them drawn into a picture.
#ifndef QEV_HOST_STORE_LEGEND_H
#define QEV_HOST_STORE_LEGEND_H

#include <cstdint>
#include <vector>

#include "qev/platform.h"

namespace qevstore {

struct LegendEntry {
  QevColour colour;
  const char* text;
};
// What the colours of a view mean: tubes (view 2) or containers (views 0, 1).
std::vector<LegendEntry> legendOf(int32_t showType, bool tubes);

// Draws the legend in the lower left corner of the surface of a picture of
// that width and height: a swatch and its text per entry, on white.
void drawLegend(QevSurface* surface, int32_t width, int32_t height, const std::vector<LegendEntry>& legend);

}  // namespace qevstore

#endif
