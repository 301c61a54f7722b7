// One drill-down view of qevstore gui: a GTK drawing area in front of a
// platform window of the same client size. The plug-in draws into the
// platform window; the area paints that window's picture whenever its
// serial has moved on, and hands presses, releases and size changes to the
// owner, which talks to the plug-in.
#ifndef QEV_HOST_GUI_VIEW_H
#define QEV_HOST_GUI_VIEW_H

#include <functional>
#include <string>

#include "host/gui/ui_backend.h"

namespace qevstore {

// "Tank", "Rack" or "Box": the name of view 0, 1 or 2 (of view 0 for any other).
const char* viewName(int view);

class GuiView {
 public:
  struct Handlers {
    // A left-button press (clicks 1, 2 for a double click) or release at
    // client pixel (x, y).
    std::function<void(GuiView&, int x, int y, int clicks)> press;
    std::function<void(GuiView&, int x, int y)> release;
    // The area's size differs from the window's: the owner resizes the
    // window (resizeWindow) and draws the view again.
    std::function<void(GuiView&)> resized;
  };

  // view: 0 tank, 1 rack, 2 box; width x height: the initial client size.
  GuiView(int view, int width, int height, Handlers handlers);
  ~GuiView();
  GuiView(const GuiView&) = delete;
  GuiView& operator=(const GuiView&) = delete;

  int view() const { return view_; }
  QevWindow* window() const { return window_; }
  GtkWidget* widget() const { return frame_; }  // what the main window packs
  GtkWidget* area() const { return area_; }

  // The node on show (0: none) and the caption above the view.
  int node() const { return node_; }
  void setNode(int node) { node_ = node; }
  void setCaption(const std::string& text);
  // What the area shows while no picture of a node is there ("" to show the picture).
  void setHint(const std::string& text);

  // Resizes the platform window to the area's allocation. true when it changed.
  bool resizeWindow();
  // The area's size differs from the window's and the window can take it.
  bool needsResize() const;
  int areaWidth() const { return areaWidth_; }
  int areaHeight() const { return areaHeight_; }
  // Repaints the area when the window's picture has changed since it was last painted.
  void refresh();

  // The selection last reported for this view.
  int reportedNode = -1;
  int reportedCount = -1;
  bool pressed = false;  // a press went to the plug-in; its release will too
  bool drawn = false;    // the node on show was drawn in full, so redraws can paint from it

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean onIdleResize(gpointer self);
  void paintHint(cairo_t* cr);

  int view_;
  Handlers handlers_;
  QevWindow* window_ = nullptr;
  GtkWidget* frame_ = nullptr;
  GtkWidget* caption_ = nullptr;
  GtkWidget* area_ = nullptr;
  int node_ = 0;
  std::string hint_;
  uint32_t paintedSerial_ = 0;
  int areaWidth_ = 0, areaHeight_ = 0;
  int refusedWidth_ = -1, refusedHeight_ = -1;  // a size the platform window did not take
  guint resizeSource_ = 0;
};

}  // namespace qevstore

#endif
