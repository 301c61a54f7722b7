// One drill-down view of qevstore gui: a GTK drawing area with a platform
// window behind it. The plug-in draws into the platform window; the area
// shows that window's picture, as large as the area allows at the aspect
// ratio of the view's background picture and centred in it, so that the
// plug-in's elements (325 picture units across the shorter side) stay on the
// background at every size. Presses, releases and moves of the left button
// reach the owner in the picture's client pixels; while the button is held
// and the pointer has moved far enough for a drag, the area draws the rubber
// band, the rectangle the plug-in selects on release.
//
// A press on something that can be carried (a tube with a sample, a box
// with samples: the owner decides) starts a carry instead of a band: while
// the button is held the view outlines the position under the pointer in
// green, or in red with the reason it cannot take what is carried, and the
// release hands the drop to the owner. Over the picture the view also
// paints what the owner gives it: marks (the fill counts of containers),
// the outlines of the selected positions, the places a plan proposes
// (outlined like a carry's target, in blue), and a short flash of one
// position (a scan that went in or was refused).
#ifndef QEV_HOST_GUI_VIEW_H
#define QEV_HOST_GUI_VIEW_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/gui/ui_backend.h"

namespace qevstore {

// "Tank", "Rack" or "Box": the name of view 0, 1 or 2 (of view 0 for any other).
const char* viewName(int view);

// The plug-in tells a drag from a click by the distance of the release from
// the press: horizontal plus vertical, at least this many pixels.
constexpr int kDragDistance = 5;

// A position's outline in client pixels of the picture.
using Outline = std::vector<std::pair<double, double>>;

// What a carry would do over the position under the pointer.
struct CarryTarget {
  Outline outline;   // empty: over no position
  bool accepted = false;
  std::string text;  // "to 1/R01/B01/C3", or why not
};

// A text painted over a position: its centre in client pixels of the picture.
struct Mark {
  double x = 0, y = 0;
  std::string text;
  bool full = false;  // painted darker
  double angle = 0;   // radians, clockwise on the screen: along a tank's sector
  // The length the text may take, 0 for any; a text too long for it is
  // painted as shortText, and not at all when that does not fit either.
  double room = 0;
  std::string shortText;
};

class GuiView {
 public:
  struct Handlers {
    // A left-button press (clicks 1, 2 for a double click) or release at
    // client pixel (x, y) of the picture.
    std::function<void(GuiView&, int x, int y, int clicks)> press;
    std::function<void(GuiView&, int x, int y)> release;
    // The picture's size differs from the window's: the owner resizes the
    // window (resizeWindow) and draws the view again.
    std::function<void(GuiView&)> resized;
    // The text of the tooltip at client pixel (x, y); false for none.
    std::function<bool(GuiView&, int x, int y, std::string* text)> tooltip;
    // The rubber band changed: shown from (x1, y1) to (x2, y2), or gone.
    std::function<void(GuiView&, bool shown, int x1, int y1, int x2, int y2)> band;
    // The right button at client pixel (x, y): the context menu.
    std::function<void(GuiView&, int x, int y, GdkEventButton* event)> menu;
    // A left press at (x, y): true when it picks up something to carry.
    std::function<bool(GuiView&, int x, int y)> carryStart;
    // The pointer at (x, y) while carrying.
    std::function<CarryTarget(GuiView&, int x, int y)> carryOver;
    // The release of a carry picked up at (fromX, fromY), at (x, y).
    std::function<void(GuiView&, int fromX, int fromY, int x, int y)> carryDrop;
  };

  // view: 0 tank, 1 rack, 2 box; width x height: the picture's initial size.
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

  // The aspect ratio the picture keeps (of the view's background picture).
  void setAspect(int width, int height);
  int aspectWidth() const { return aspectWidth_; }
  int aspectHeight() const { return aspectHeight_; }
  // The picture's place in the area, in the area's pixels.
  int pictureX() const { return pictureX_; }
  int pictureY() const { return pictureY_; }
  int pictureWidth() const { return pictureWidth_; }
  int pictureHeight() const { return pictureHeight_; }

  // Resizes the platform window to the picture's size. true when it changed.
  bool resizeWindow();
  // The picture's size differs from the window's and the window can take it.
  bool needsResize() const;
  // Repaints the area when the window's picture has changed since it was last painted.
  void refresh();

  // What is painted over the picture.
  void setMarks(std::vector<Mark> marks);
  void setSelection(std::vector<Outline> outlines);
  // The places a plan proposes: outlined in blue, the first one (the
  // proposal) thicker, until the owner clears them.
  void setProposals(std::vector<Outline> outlines);
  // Lights up an outline for a moment: green for ok, red for refused.
  void flash(const Outline& outline, bool ok);
  bool carrying() const { return carrying_ && carryMoved_; }
  // The target of a carry that began in another view and is over this
  // one now, with the pointer at (x, y) in this view's picture: painted as
  // the view's own carry target, until hidden.
  void showCarryTarget(const CarryTarget& target, int x, int y);
  void hideCarryTarget();

  // The selection last reported for this view.
  int reportedNode = -1;
  int reportedCount = -1;
  std::vector<int> selected;  // the nodes of the selection last read back
  bool pressed = false;  // a press went to the plug-in; its release will too
  bool drawn = false;    // the node on show was drawn in full, so redraws can paint from it

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean onQueryTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean onIdleResize(gpointer self);
  void paintHint(cairo_t* cr);
  void paintBand(cairo_t* cr);
  void place(int areaWidth, int areaHeight);
  void setBand(bool shown, int x, int y);
  void paintOverlays(cairo_t* cr);
  void paintCarry(cairo_t* cr);
  void queueDraw();

  int view_;
  Handlers handlers_;
  QevWindow* window_ = nullptr;
  GtkWidget* frame_ = nullptr;
  GtkWidget* caption_ = nullptr;
  GtkWidget* area_ = nullptr;
  int node_ = 0;
  std::string hint_;
  uint32_t paintedSerial_ = 0;
  int aspectWidth_ = 4, aspectHeight_ = 3;
  int areaWidth_ = 0, areaHeight_ = 0;
  int pictureX_ = 0, pictureY_ = 0, pictureWidth_ = 0, pictureHeight_ = 0;
  int refusedWidth_ = -1, refusedHeight_ = -1;  // a size the platform window did not take
  guint resizeSource_ = 0;
  // The rubber band: the press point and the pointer, in client pixels.
  bool bandShown_ = false;
  int pressX_ = 0, pressY_ = 0, pointerX_ = 0, pointerY_ = 0;
  // The carry: picked up at the press point, moved past the drag distance.
  bool carrying_ = false, carryMoved_ = false;
  CarryTarget carryTarget_;
  bool foreignCarry_ = false;  // carryTarget_ is that of a carry from another view
  std::vector<Mark> marks_;
  std::vector<Outline> selection_;
  std::vector<Outline> proposals_;
  Outline flash_;
  bool flashOk_ = false;
  guint flashSource_ = 0;
};

}  // namespace qevstore

#endif
