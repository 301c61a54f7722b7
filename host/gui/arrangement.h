// How the main window shares its room between the three drill-down views
// and the panes (the legend and the details): a few arrangements, each
// computed for a size of the room, and the choice among them of the one
// whose pictures cover the most area. Pure geometry, no GTK: the window
// measures what its widgets need and places them where the arrangement says.
//
// Each view gets a cell; in it the view is as large as its picture (its
// aspect ratio kept, as large as the cell allows) plus the caption above
// it, centred. The panes take what the views leave.
#ifndef QEV_HOST_GUI_ARRANGEMENT_H
#define QEV_HOST_GUI_ARRANGEMENT_H

namespace qevstore {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What the widgets need, in pixels. Views are 0 tank, 1 rack, 2 box.
struct ArrangementNeeds {
  int gap = 6;     // between views, and between the views and the panes
  int chrome = 0;  // a view's height above its picture (the caption)
  int minWidth[3] = {1, 1, 1}, minHeight[3] = {1, 1, 1};  // the least picture area of each view
  int aspectWidth[3] = {4, 4, 4}, aspectHeight[3] = {3, 3, 3};
  int panesWidth = 0, panesHeight = 0;  // the least the legend and the details take
  // The least picture of the tank and the rack view beside or under a large
  // box view: smaller, they are too small to pick a rack or a box in.
  int smallWidth = 0, smallHeight = 0;
};

enum class ArrangementKind {
  kRow,         // the views side by side, the panes under them
  kRowBeside,   // the views side by side, the panes at their right
  kBoxBeside,   // tank, rack and the panes in a column, the box view large beside it
  kBoxOver,     // the box view large, tank and rack side by side under it, then the panes
};
constexpr int kArrangementKinds = 4;

// "row", "row-beside", "box-beside", "box-over".
const char* arrangementName(ArrangementKind kind);

struct Arrangement {
  ArrangementKind kind = ArrangementKind::kRow;
  bool fits = false;  // every view and the panes got at least their least
  Rect views[3];      // each view, caption and picture, relative to the room
  Rect pictures[3];   // the picture within each view's rectangle, relative to the room
  Rect panes;
  long long pictureArea() const;
};

// The arrangement of that kind in a room of width x height. When it does
// not fit, the rectangles are what the room allows (fits is false).
Arrangement arrange(ArrangementKind kind, int width, int height, const ArrangementNeeds& needs);

// Of the arrangements that fit, the one whose pictures cover the most area
// (the earlier kind on a tie); the row when none fits.
Arrangement bestArrangement(int width, int height, const ArrangementNeeds& needs);

}  // namespace qevstore

#endif
