// Recording of drawing calls: while it is on, each primitive appends one
// DrawOp with the state of its surface. When it is off a call costs one test
// of g_recording.
#include "platform_internal.h"

namespace qev::detail {

bool g_recording = false;

namespace {
std::vector<DrawOp>& ops() {
  static std::vector<DrawOp> list;
  return list;
}
}  // namespace

DrawOp& recordOp(QevSurface* s, const char* op, std::initializer_list<int32_t> args) {
  std::vector<DrawOp>& list = ops();
  list.emplace_back();
  DrawOp& r = list.back();
  r.op = op;
  r.surface = s->serial;
  r.windowSurface = s->isWindow;
  r.args.assign(args.begin(), args.end());
  if (const QevObject* pen = s->pen) {
    r.penStyle = pen->penStyle;
    r.penWidth = pen->penWidth;
    r.penColour = pen->penColour;
  }
  if (const QevObject* brush = s->brush) {
    r.brushNull = brush->brushNull;
    r.brushColour = brush->brushColour;
  }
  if (const QevObject* font = s->font) {
    r.systemFont = font->systemFont;
    r.fontHeight = font->fontHeight;
    r.fontWidth = font->fontWidth;
    r.fontWeight = font->fontWeight;
  }
  r.textColour = s->textColour;
  r.bkMode = s->bkMode;
  r.rop = s->rop;
  return r;
}

}  // namespace qev::detail

namespace qev {

void recordStart() {
  detail::ops().clear();
  detail::g_recording = true;
}

void recordStop() { detail::g_recording = false; }

const std::vector<DrawOp>& recorded() { return detail::ops(); }

}  // namespace qev
