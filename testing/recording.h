// Drawing records for tests: the calls a platform recorder kept, as C++
// values, and one recording at a time bound to the window (or the surface) a
// test draws into.
#ifndef QEV_TESTING_RECORDING_H
#define QEV_TESTING_RECORDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "qev/platform.h"

namespace qev {

// One recorded call (QevDrawOp) with its own copies of the arguments and text.
struct DrawOp {
  std::string op;             // "fill_rect", "line_to", ... (QevDrawOp's list)
  int32_t surface = 0;        // serial number of the surface (1, 2, ...)
  bool windowSurface = false; // the surface of a window (GetDC) rather than a memory surface
  std::vector<int32_t> args;  // the call's integer arguments in order
  // State in effect when the call was made.
  int32_t penStyle = 0;
  int32_t penWidth = 0;
  QevColour penColour = 0;
  bool brushNull = false;
  QevColour brushColour = 0;
  bool systemFont = true;     // the surface's initial font
  int32_t fontHeight = 0, fontWidth = 0, fontWeight = 0;  // as passed to qev_font_create; 0 for the system font
  QevColour textColour = 0;
  int32_t bkMode = QEV_OPAQUE;
  int32_t rop = QEV_R2_COPYPEN;
  std::string text;           // text_out / text_extent: the 8-bit text; blits: the source bitmap's file name if loaded
};

// Every call the recorder holds, in order.
std::vector<DrawOp> recordedBy(const QevRecorder* recorder);

// Starts a new recording of what is drawn on the window's surfaces (and on
// the memory surfaces made compatible with them), or on one surface (and
// its compatible surfaces). A recording still running is stopped first.
void recordStart(QevWindow* window);
void recordStart(QevSurface* surface);
// Stops recording; what was recorded stays readable through recorded().
void recordStop();
// The calls of the latest recording, up to now if it is still running.
const std::vector<DrawOp>& recorded();

}  // namespace qev

#endif
