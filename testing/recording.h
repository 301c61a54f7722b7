// Drawing records for tests: the calls a platform recorder kept, as C++
// values, one recording at a time bound to the window (or the surface) a
// test draws into, and the record reduced to what is drawn.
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

// The visible calls of a record, in order: those that put pixels on the
// surface (fill_rect, rectangle, ellipse, move_to, line_to, arc, arc_to,
// paint_region, draw_edge, text_out and the blits) and the path calls that
// shape a region painted later (begin_path, end_path, path_to_region). The
// selections and settings of state (select_*, set_*) and text_extent are
// left out: each call kept carries the state it drew with.
std::vector<DrawOp> visibleOps(const std::vector<DrawOp>& ops);

// One line per visible call: its name and arguments, and the state its
// pixels depend on, for instance
//   "ellipse 15,20,383,388 pen 2 C0C0C0 brush FFFFFF"
//   "text_out 0,0,4 \"Rack\" system font colour FF0000 transparent"
//   "stretch_blt 51,76,16,16,0,0,16,16,13369376 webs16.bmp"
// Lines, arcs and outlined shapes give their pen (width and colour, the
// style when it is not solid; "pen none" for the null pen), filled shapes
// and fills their brush ("brush none" for the null brush), texts their
// text, font, colour and background mode, blits the file name of a loaded
// source bitmap. Inside a path the calls only shape it and give no pen.
// The raster operation shows when it is not QEV_R2_COPYPEN.
std::vector<std::string> drawn(const std::vector<DrawOp>& ops);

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
