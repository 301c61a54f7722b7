// The tank view: the drawing of qev_show, and the micro-forms of the
// children, drawn by the plug-in in charge of each.
#ifndef QEV_DISPLAY_TANK_VIEW_H
#define QEV_DISPLAY_TANK_VIEW_H

#include <cstdint>

#include "core/context.h"
#include "display/display_modes.h"
#include "display/view_buffer.h"
#include "nodetype/node_table.h"
#include "qev/platform.h"

// The size of the text buffer handed to a child's micro-form.
constexpr uint32_t kMicroformTextSize = 128;

// The off-screen pictures that drawings compose in, one per window drawn
// into (at most one per view), kept from one drawing to the next: making and
// first touching a new picture of a large window costs more than painting
// it. Only a drawing that paints every pixel (its background covers the
// window) takes a kept one; the others compose in a new, black picture.
class FrameCache {
 public:
  FrameCache() = default;
  FrameCache(const FrameCache&) = delete;
  FrameCache& operator=(const FrameCache&) = delete;
  ~FrameCache() { release(); }

  // The kept picture of width x height for the window, made (compatible
  // with the surface) when there is none of that size. Owned by the cache;
  // nullptr when none can be made.
  QevObject* frameFor(QevWindow* window, QevSurface* compatible, int32_t width, int32_t height);
  // Deletes every kept picture.
  void release();

 private:
  struct Frame {
    QevWindow* window;
    int32_t width, height;
    QevObject* bitmap;
  };
  Frame frames_[3] = {};
  int32_t next_ = 0;  // the slot a new window takes when all are in use
};

// What a drawing reads and changes besides its arguments.
struct ShowContext {
  const ModuleContext& ctx;
  NodeTable& nodes;
  ViewBuffer& views;
  const DisplayModes& modes;
  MainWindowCache& mainWindow;
  FrameCache& frames;
};

// Draws the micro-form of childNode into rect through the host's plug-in
// table: the entry whose name equals the child's moduleName draws it. 0 when
// there is nothing to draw (no child, no layout, no such plug-in), the
// loader's negative result when the child's record does not load, otherwise
// the plug-in's result.
int32_t gShowChildMicroform(const ModuleContext& ctx, NodeTable& nodes, QevSurface* surface, const QevRect* rect,
                            int32_t childNode, int32_t mode, char* errText, uint32_t errSize);

// The work of qev_show: draws view 0, 1 or 2 of node into the window (mode
// 0 afresh, any other value from the stored cells). REQUIRES: the node table
// and the view buffer are allocated. See qev/qev_lnt.h for the contract.
int32_t gShowView(const ShowContext& show, QevWindow* window, int32_t view, int32_t node, int32_t mode,
                  char* errText, uint32_t errSize);

#endif
