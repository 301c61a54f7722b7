// The colour schemes of the reference host.
#include "host/store/colours.h"

namespace qevstore {
namespace {

struct Scheme {
  const char* name;
  uint32_t colours[3];  // by PositionContent
};

// Contents: pale green empty, orange with a sample, pale blue with a layout
// of its own. High contrast: white, dark blue, yellow, told apart without
// telling red from green.
const Scheme kSchemes[kColourSchemeCount] = {
    {"Contents", {0x00E0F0E0, 0x003C9CF0, 0x00F0D8B0}},
    {"High contrast", {0x00FFFFFF, 0x00901E1E, 0x0000D8F8}},
};

const char* const kMeanings[3] = {"empty position", "holds a sample", "laid out (has positions)"};

const Scheme& schemeOf(int scheme) { return kSchemes[scheme >= 0 && scheme < kColourSchemeCount ? scheme : 0]; }

}  // namespace

const char* colourSchemeName(int scheme) { return schemeOf(scheme).name; }

uint32_t positionColour(int scheme, PositionContent content) {
  return schemeOf(scheme).colours[static_cast<int>(content)];
}

std::vector<LegendEntry> colourLegend(int scheme) {
  std::vector<LegendEntry> entries;
  for (int i = 0; i < 3; ++i) entries.push_back({schemeOf(scheme).colours[i], kMeanings[i]});
  return entries;
}

}  // namespace qevstore
