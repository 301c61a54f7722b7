// Drawing records for tests, on the platform's recorder.
#include "testing/recording.h"

#include <cstdio>

namespace qev {

namespace {

// While recorder is set, ops may lag behind it; once it is null, ops is all that remains of the
// recording.
struct Recording {
  QevRecorder* recorder = nullptr;  // while recording
  std::vector<DrawOp> ops;          // the latest copy
};

Recording& current() {
  static Recording r;
  return r;
}

// The order matters: recordStop copies the old record into ops, so clearing comes after it.
// Otherwise the old calls would still be readable if no new recorder could be made.
QevRecorder* restart() {
  recordStop();
  Recording& r = current();
  r.ops.clear();
  r.recorder = qev_recorder_create();
  return r.recorder;
}

// Works by exclusion: a call name missing from the list counts as visible, so a new state-setting
// call has to be added here or it turns up in drawn().
bool isVisible(const std::string& op) {
  static const char* const kHidden[] = {"select_pen",  "select_brush", "select_font",    "select_bitmap",
                                        "set_bk_mode", "set_rop2",     "set_text_colour", "text_extent"};
  for (const char* hidden : kHidden)
    if (op == hidden) return false;
  return true;
}

// Pads to six digits, so 0xFF gives "0000FF"; a value above 0xFFFFFF gives up to eight, which
// still fit the buffer.
std::string hex(QevColour colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(colour));
  return text;
}

std::string penOf(const DrawOp& op) {
  if (op.penStyle == QEV_PS_NULL) return " pen none";
  std::string pen = " pen " + std::to_string(op.penWidth) + " " + hex(op.penColour);
  if (op.penStyle != QEV_PS_SOLID) pen += " style " + std::to_string(op.penStyle);
  return pen;
}

std::string brushOf(const DrawOp& op) { return op.brushNull ? " brush none" : " brush " + hex(op.brushColour); }

std::string ropOf(const DrawOp& op) { return op.rop == QEV_R2_COPYPEN ? "" : " rop " + std::to_string(op.rop); }

// Only '/' separates, so "img/webs16.bmp" gives "webs16.bmp" and the line does not depend on the
// folder the bitmap was loaded from.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The surface number is not printed, so equal calls on a window and on a memory surface give equal
// lines.
std::string describe(const DrawOp& op, bool inPath) {
  std::string line = op.op;
  for (size_t i = 0; i < op.args.size(); ++i) line += (i == 0 ? " " : ",") + std::to_string(op.args[i]);
  if (inPath) return line;
  const std::string& name = op.op;
  if (name == "line_to" || name == "arc" || name == "arc_to") return line + penOf(op) + ropOf(op);
  if (name == "rectangle" || name == "ellipse") return line + penOf(op) + brushOf(op) + ropOf(op);
  if (name == "fill_rect") return line + brushOf(op);
  if (name == "paint_region") return line + brushOf(op) + ropOf(op);
  if (name == "text_out") {
    line += " \"" + op.text + "\"";
    if (op.systemFont)
      line += " system font";
    else
      line += " font " + std::to_string(op.fontHeight) + "x" + std::to_string(op.fontWidth) + " weight " +
              std::to_string(op.fontWeight);
    // Each mode other than QEV_TRANSPARENT reads as opaque.
    return line + " colour " + hex(op.textColour) + (op.bkMode == QEV_TRANSPARENT ? " transparent" : " opaque");
  }
  if (name == "stretch_blt" || name == "bit_blt" || name == "alpha_blend")
    return op.text.empty() ? line : line + " " + fileName(op.text);
  return line;  // move_to, draw_edge and the path calls draw with no state of their own
}

}  // namespace

std::vector<DrawOp> visibleOps(const std::vector<DrawOp>& ops) {
  std::vector<DrawOp> out;
  for (const DrawOp& op : ops)
    if (isVisible(op.op)) out.push_back(op);
  return out;
}

std::vector<std::string> drawn(const std::vector<DrawOp>& ops) {
  std::vector<std::string> out;
  bool inPath = false;
  for (const DrawOp& op : visibleOps(ops)) {
    // The flag is set before begin_path is described and cleared after end_path is, so both fall
    // inside the path. A path never ended leaves the rest of the lines without state.
    if (op.op == "begin_path") inPath = true;
    out.push_back(describe(op, inPath));
    if (op.op == "end_path") inPath = false;
  }
  return out;
}

std::vector<DrawOp> recordedBy(const QevRecorder* recorder) {
  std::vector<DrawOp> out;
  const size_t n = qev_recorder_count(recorder);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    QevDrawOp c{};
    // A failed read ends the copy, leaving the calls before it.
    if (!qev_recorder_get(recorder, i, &c)) break;
    DrawOp op;
    op.op = c.op;
    op.surface = c.surface;
    op.windowSurface = c.windowSurface != 0;
    op.args.assign(c.args, c.args + c.argCount);
    op.penStyle = c.penStyle;
    op.penWidth = c.penWidth;
    op.penColour = c.penColour;
    op.brushNull = c.brushNull != 0;
    op.brushColour = c.brushColour;
    op.systemFont = c.systemFont != 0;
    op.fontHeight = c.fontHeight;
    op.fontWidth = c.fontWidth;
    op.fontWeight = c.fontWeight;
    op.textColour = c.textColour;
    op.bkMode = c.bkMode;
    op.rop = c.rop;
    // The length is given, so zero bytes inside the text are kept.
    op.text.assign(c.text, c.textLength);
    out.push_back(std::move(op));
  }
  return out;
}

void recordStart(QevWindow* window) { qev_window_set_recorder(window, restart()); }

void recordStart(QevSurface* surface) { qev_surface_set_recorder(surface, restart()); }

void recordStop() {
  Recording& r = current();
  if (!r.recorder) return;
  // Copied first, because the record cannot be read once the recorder is destroyed.
  r.ops = recordedBy(r.recorder);
  qev_recorder_destroy(r.recorder);  // every surface recording into it stops
  // Makes a second stop do nothing and lets recorded() serve the saved copy.
  r.recorder = nullptr;
}

const std::vector<DrawOp>& recorded() {
  Recording& r = current();
  // Rebuilds ops on each call while recording, so references to elements from an earlier call
  // become invalid.
  if (r.recorder) r.ops = recordedBy(r.recorder);
  return r.ops;
}

}  // namespace qev
