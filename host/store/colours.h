// The colours the reference host's colour service gives positions, by what
// they hold, in each colour scheme (the show type the module hands on). The
// GUI's legend reads the same table.
#ifndef QEV_HOST_STORE_COLOURS_H
#define QEV_HOST_STORE_COLOURS_H

#include <cstdint>
#include <vector>

namespace qevstore {

// What a position holds, as the colours tell it apart.
enum class PositionContent { kEmpty, kSample, kLaidOut };

// The number of colour schemes; a show type outside 0 .. count - 1 draws
// with scheme 0.
constexpr int kColourSchemeCount = 2;
// "Contents" or "High contrast".
const char* colourSchemeName(int scheme);

// The colour 0x00BBGGRR of a position in the scheme.
uint32_t positionColour(int scheme, PositionContent content);

struct LegendEntry {
  uint32_t colour;  // 0x00BBGGRR
  const char* meaning;
};
// The scheme's colours with what each means, in the order of PositionContent.
std::vector<LegendEntry> colourLegend(int scheme);

}  // namespace qevstore

#endif
