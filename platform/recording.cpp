// Recorders: the list of drawing calls that the surfaces recording into one
// recorder have received. A primitive records when its surface's recorder is
// set; for every other surface the cost is that one test.
#include <algorithm>
#include <unordered_set>

#include "platform_internal.h"

using namespace qev::detail;

// Records sit in call order. recordOp hands out references into this vector and qev_recorder_get
// hands out pointers into its elements, so the next recorded call, a clear or a destroy can leave
// them dangling.
struct QevRecorder {
  std::vector<Record> records;
};

namespace {

// Recorders that exist now. Entry points look a handle up here by address before they dereference
// it, so null or a destroyed recorder is refused.
std::unordered_set<const QevRecorder*>& recorders() {
  static std::unordered_set<const QevRecorder*> set;
  return set;
}

bool recorderLive(const QevRecorder* r) { return r && recorders().count(r) != 0; }

}  // namespace

// The caller must have checked that s->recorder is set. Pen, brush and font values are copied, so
// the record still holds after those objects are deleted. The reference returned lets a caller
// adjust the record, as qev_fill_rect does with the brush it was passed; use it before the next
// call that records.
Record& qev::detail::recordOp(QevSurface* s, const char* op, std::initializer_list<int32_t> args) {
  std::vector<Record>& list = s->recorder->records;
  list.emplace_back();
  Record& r = list.back();
  r.op = op;
  r.surface = s->serial;
  r.windowSurface = s->isWindow;
  // Arguments beyond the record's capacity are dropped, so the copy stays inside r.args.
  r.argCount = static_cast<uint8_t>(std::min(args.size(), std::size(r.args)));
  std::copy_n(args.begin(), r.argCount, r.args);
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

extern "C" {

QevRecorder* qev_recorder_create(void) {
  auto* r = new QevRecorder;
  recorders().insert(r);
  return r;
}

void qev_recorder_destroy(QevRecorder* recorder) {
  if (!recorderLive(recorder)) return;
  // Surfaces and windows drop their pointers before the delete; otherwise the next drawing call
  // would append to freed memory.
  surfacesForgetRecorder(recorder);
  windowsForgetRecorder(recorder);
  recorders().erase(recorder);
  delete recorder;
}

int32_t qev_window_set_recorder(QevWindow* window, QevRecorder* recorder) {
  if (!windowLive(window) || (recorder && !recorderLive(recorder))) return 0;
  // Kept on the window as well, because surfaceNewWindow copies it into surfaces obtained later.
  // Null stops recording.
  window->recorder = recorder;
  for (QevSurface* s : window->surfaces) s->recorder = recorder;
  return 1;
}

int32_t qev_surface_set_recorder(QevSurface* surface, QevRecorder* recorder) {
  if (!surfaceLive(surface) || (recorder && !recorderLive(recorder))) return 0;
  surface->recorder = recorder;
  return 1;
}

size_t qev_recorder_count(const QevRecorder* recorder) {
  return recorderLive(recorder) ? recorder->records.size() : 0;
}

int32_t qev_recorder_get(const QevRecorder* recorder, size_t index, QevDrawOp* op) {
  // An index past the end gives 0, so a loop can run until the call fails.
  if (!recorderLive(recorder) || !op || index >= recorder->records.size()) return 0;
  const Record& r = recorder->records[index];
  *op = QevDrawOp{};
  op->op = r.op;
  op->surface = r.surface;
  op->windowSurface = r.windowSurface ? 1 : 0;
  op->args = r.args;
  op->argCount = r.argCount;
  op->penStyle = r.penStyle;
  op->penWidth = r.penWidth;
  op->penColour = r.penColour;
  op->brushNull = r.brushNull ? 1 : 0;
  op->brushColour = r.brushColour;
  op->systemFont = r.systemFont ? 1 : 0;
  op->fontHeight = r.fontHeight;
  op->fontWidth = r.fontWidth;
  op->fontWeight = r.fontWeight;
  op->textColour = r.textColour;
  op->bkMode = r.bkMode;
  op->rop = r.rop;
  op->text = r.text.c_str();
  op->textLength = r.text.size();
  return 1;
}

void qev_recorder_clear(QevRecorder* recorder) {
  if (recorderLive(recorder)) recorder->records.clear();
}

}  // extern "C"
