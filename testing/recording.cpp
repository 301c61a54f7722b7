// Drawing records for tests, on the platform's recorder.
#include "testing/recording.h"

namespace qev {

namespace {

// Keeps at most one platform recorder running and turns its entries into DrawOp values that
// outlive it. Both recordStart forms end the running recording, create a new recorder and bind it
// to a window or surface. Stopping copies the entries out before the recorder is destroyed, so
// recorded can still serve them afterwards.
struct Recording {
  QevRecorder* recorder = nullptr;  // while recording
  std::vector<DrawOp> ops;          // the latest copy
};

Recording& current() {
  static Recording r;
  return r;
}

QevRecorder* restart() {
  recordStop();
  Recording& r = current();
  // recordStop may just have filled this with the previous recording, which must not show up in
  // the new one.
  r.ops.clear();
  r.recorder = qev_recorder_create();
  return r.recorder;
}

}  // namespace

std::vector<DrawOp> recordedBy(const QevRecorder* recorder) {
  std::vector<DrawOp> out;
  const size_t n = qev_recorder_count(recorder);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    QevDrawOp c{};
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
    // Copied by length, so the text needs no terminator and may hold zero bytes.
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
  r.ops = recordedBy(r.recorder);
  qev_recorder_destroy(r.recorder);  // every surface recording into it stops
  r.recorder = nullptr;
}

const std::vector<DrawOp>& recorded() {
  Recording& r = current();
  // While recording runs, each call refills the same vector, so references to its elements from an
  // earlier call must not be kept.
  if (r.recorder) r.ops = recordedBy(r.recorder);
  return r.ops;
}

}  // namespace qev
