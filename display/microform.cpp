// The micro-form of a node of this module.
#include "display/microform.h"

#include "core/text.h"
#include "nodetype/attr_file.h"

namespace {

constexpr QevColour kLadderColour = 0xDCDCDC;  // light grey
// Sixteen times the largest surface side: the ladder's arithmetic stays in 32 bits.
constexpr int32_t kMaxMicroformCoordinate = 1 << 19;

}  // namespace

// A node with no rows or no columns draws nothing: its lines would have no
// spacing.
int32_t gShowMicroform(const ModuleContext& ctx, NodeTable& nodes, QevSurface* surface, const QevRect* rect,
                       int32_t node, int32_t mode, char* errText, uint32_t errSize) {
  const AttrFileScope attrFiles;  // within a drawing, the drawing's own
  // Read where it stands when the table has it (a drawing asks for every
  // child's micro-form): only its rows, columns and plug-in name are used.
  const NodeRecord* known = nodes.find(node);
  NodeRecord loadedRecord;
  if (known == nullptr) {
    const int32_t loaded = nodes.load(ctx, &loadedRecord, node, errText, errSize);
    if (loaded < 0) return loaded;
    known = &loadedRecord;
  }
  const NodeRecord& record = *known;
  if (!gHasLayout(record)) return 0;
  if (rect == nullptr) return 0;
  // The host's rectangle is in client pixels of a surface: one far past
  // any surface is refused before its width overflows.
  for (const int32_t v : {rect->left, rect->top, rect->right, rect->bottom}) {
    if (v < -kMaxMicroformCoordinate || v > kMaxMicroformCoordinate) {
      gSetError(errText, errSize, "The micro-form's rectangle is out of range");
      return -1;
    }
  }

  const int32_t w = rect->right - rect->left;
  const int32_t h = rect->bottom - rect->top;
  const int32_t xs = rect->left + (5 * w) / 6;
  const int32_t ys = rect->top + (5 * h) / 6;
  const int32_t m = w / 20;  // one margin for both directions
  const int32_t xe = rect->right - m;
  const int32_t ye = rect->bottom - m;
  if (ye <= ys || xe <= xs) return 0;
  const int32_t rows = record.rows;
  const int32_t cols = record.cols;
  if (rows == 0 || cols == 0) return 0;

  QevObject* pen = qev_pen_create(QEV_PS_SOLID, 1, kLadderColour);
  QevObject* previousPen = qev_select_object(surface, pen);
  for (int32_t k = 0; k <= cols; ++k) {
    const int32_t x = xs + (k * (xe - xs)) / cols;
    qev_move_to(surface, x, ys, nullptr);
    qev_line_to(surface, x, ye);
  }
  for (int32_t k = 0; k <= rows; ++k) {
    const int32_t y = ys + (k * (ye - ys)) / rows;
    qev_move_to(surface, xs, y, nullptr);
    qev_line_to(surface, xe, y);
  }
  qev_select_object(surface, previousPen);
  qev_delete_object(pen);
  return 0;
}
