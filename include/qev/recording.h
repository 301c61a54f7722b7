// Recording of drawing calls and of the headless UI backend, for tests and
// tools. Every surface can record the primitive calls it receives, in order,
// with the state they use (pen, brush, font, colours), so that a test checks
// the coordinates, pens, colours and order a drawing must produce instead of
// pixels. Recording is global: while it is on, every surface appends to one
// list, each operation naming the surface it was made on.
#ifndef QEV_RECORDING_H
#define QEV_RECORDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "qev/platform.h"

namespace qev {

struct DrawOp {
  // "fill_rect", "rectangle", "ellipse", "move_to", "line_to", "arc",
  // "arc_to", "begin_path", "end_path", "path_to_region", "paint_region",
  // "draw_edge", "text_out", "text_extent", "stretch_blt", "bit_blt",
  // "alpha_blend", "select_pen", "select_brush", "select_font",
  // "select_bitmap", "set_bk_mode", "set_text_colour", "set_rop2".
  std::string op;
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

QEV_PLATFORM_API void recordStart();  // clears the list and starts recording
QEV_PLATFORM_API void recordStop();
QEV_PLATFORM_API const std::vector<DrawOp>& recorded();

// The headless UI backend (the default): remembers what it was asked to show
// and answers the message box with OK at once.
struct HeadlessLog {
  int32_t progressOpened = 0;
  int32_t progressClosed = 0;
  std::vector<int32_t> progressPositions;  // every position set, in order
  std::vector<std::string> messageBoxes;   // texts shown, in order
  int32_t cursorChanges = 0;
};

QEV_PLATFORM_API HeadlessLog& headlessLog();
QEV_PLATFORM_API void headlessReset();
// Acts as the user closing every open progress dialog with its close box.
QEV_PLATFORM_API void headlessUserCloseProgress();

}  // namespace qev

#endif
