// Paths under the home directory and the picture calibration read at the
// first open.
#include "lifecycle/config.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "lifecycle/module_state.h"
#include "qev/platform.h"

// Turns names relative to the home directory into full paths and fills the three picture
// calibration arrays of gState from one settings file. gReadPicScale builds the path and runs
// readPicScales for each array, which fetches its values through readScale. gState.homeDir must be
// set first, because the path starts with it.
void gHomePath(char* out, size_t outSize, const char* relativeFormat, ...) {
  if (out == nullptr || outSize == 0) return;
  char relative[256];
  va_list args;
  va_start(args, relativeFormat);
  std::vsnprintf(relative, sizeof relative, relativeFormat, args);
  va_end(args);
  std::snprintf(out, outSize, "%s/%s", gState.homeDir, relative);
}

namespace {

double readScale(const char* section, const char* key, const char* defaultText, const char* path) {
  char text[128];
  qev_profile_get_string(section, key, defaultText, text, sizeof text, path);
  // atof stops at the first character that cannot belong to a number, so 0.25abc gives 0.25. Text
  // without digits gives 0 and not the key's default: wScale=abc reads as 0, not 1.
  return std::atof(text);
}

void readPicScales(const char* letterFormat, PicScale* scales, const char* path) {
  for (int v = 0; v < 3; ++v) {
    char section[16];
    std::snprintf(section, sizeof section, letterFormat, v);
    scales[v].X0Scale = readScale(section, "X0Scale", "0", path);
    scales[v].Y0Scale = readScale(section, "Y0Scale", "0", path);
    scales[v].wScale = readScale(section, "wScale", "1", path);
    scales[v].hScale = readScale(section, "hScale", "1", path);
  }
}

}  // namespace

void gReadPicScale() {
  char path[256];
  gHomePath(path, sizeof path, "etc/qev_spic.ini");
  for (int v = 0; v < 3; ++v) gState.picScaleV[v] = gState.picScaleH[v] = gState.picScaleG[v] = PicScale{0, 0, 0, 0};
  readPicScales("V%d", gState.picScaleV, path);
  readPicScales("H%d", gState.picScaleH, path);
  readPicScales("G%d", gState.picScaleG, path);
}
