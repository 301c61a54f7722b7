// The arrangements of the main window's views and panes, and the choice of
// the one whose pictures cover the most area.
#include "host/gui/arrangement.h"

#include <algorithm>

namespace qevstore {
namespace {

struct Size {
  int width = 0, height = 0;
};

// The largest picture of view v's aspect ratio within width x height, its
// height derived from its width as the view derives it.
Size fitPicture(int width, int height, int v, const ArrangementNeeds& n) {
  const int aw = std::max(1, n.aspectWidth[v]), ah = std::max(1, n.aspectHeight[v]);
  width = std::max(0, width);
  height = std::max(0, height);
  int w = width;
  int h = static_cast<int>(static_cast<long long>(w) * ah / aw);
  if (h > height) {
    w = static_cast<int>(static_cast<long long>(height) * aw / ah);
    h = static_cast<int>(static_cast<long long>(w) * ah / aw);
  }
  return {w, h};
}

long long pictureArea(int width, int height, int v, const ArrangementNeeds& n) {
  const Size s = fitPicture(width, height - n.chrome, v, n);
  return static_cast<long long>(s.width) * s.height;
}

bool roomFor(const Rect& cell, int v, const ArrangementNeeds& n) {
  return cell.width >= n.minWidth[v] && cell.height - n.chrome >= n.minHeight[v];
}

// The tank and the rack view are large enough to use beside a large box view.
bool smallOnesUsable(const Arrangement& a, const ArrangementNeeds& n) {
  for (int v = 0; v < 2; ++v)
    if (a.pictures[v].width < n.smallWidth || a.pictures[v].height < n.smallHeight) return false;
  return true;
}

// View v in its cell: the picture as large as the cell allows, the view's
// area at least its least size (within the cell), the caption above, all
// centred in the cell. Clears *fits when the cell is too small for the view.
void place(Arrangement* a, int v, const Rect& cell, const ArrangementNeeds& n, bool* fits) {
  const int roomWidth = std::max(0, cell.width), roomHeight = std::max(0, cell.height - n.chrome);
  const Size picture = fitPicture(roomWidth, roomHeight, v, n);
  const int areaWidth = std::min(roomWidth, std::max(picture.width, n.minWidth[v]));
  const int areaHeight = std::min(roomHeight, std::max(picture.height, n.minHeight[v]));
  Rect& view = a->views[v];
  view.width = areaWidth;
  view.height = areaHeight + n.chrome;
  view.x = cell.x + (cell.width - view.width) / 2;
  view.y = cell.y + std::max(0, cell.height - view.height) / 2;
  a->pictures[v] = {view.x + (areaWidth - picture.width) / 2, view.y + n.chrome + (areaHeight - picture.height) / 2,
                    picture.width, picture.height};
  if (!roomFor(cell, v, n)) *fits = false;
}

// The rectangle view v takes in a cell of that size at (0, 0).
Rect placed(int width, int height, int v, const ArrangementNeeds& n) {
  Arrangement scratch;
  bool fits = true;
  place(&scratch, v, {0, 0, width, height}, n, &fits);
  return scratch.views[v];
}

// The three views in thirds of the width, as high as their pictures, the
// panes under them with the rest of the height.
void arrangeRow(Arrangement* a, int width, int height, const ArrangementNeeds& n) {
  const int cellWidth = (width - 2 * n.gap) / 3;
  const int room = height - n.gap - n.panesHeight;
  int rowHeight = 0;
  for (int v = 0; v < 3; ++v) rowHeight = std::max(rowHeight, placed(cellWidth, room, v, n).height);
  bool fits = room >= 0 && width >= n.panesWidth;
  for (int v = 0; v < 3; ++v) place(a, v, {v * (cellWidth + n.gap), 0, cellWidth, rowHeight}, n, &fits);
  a->panes = {0, rowHeight + n.gap, width, height - rowHeight - n.gap};
  a->fits = fits;
}

// The three views side by side at the full height, the panes at their
// right with the rest of the width.
void arrangeRowBeside(Arrangement* a, int width, int height, const ArrangementNeeds& n) {
  const int cellWidth = (width - n.gap - n.panesWidth - 2 * n.gap) / 3;
  int columnWidth = 0;
  for (int v = 0; v < 3; ++v) columnWidth = std::max(columnWidth, placed(cellWidth, height, v, n).width);
  bool fits = cellWidth > 0;
  for (int v = 0; v < 3; ++v) place(a, v, {v * (columnWidth + n.gap), 0, columnWidth, height}, n, &fits);
  const int left = 3 * (columnWidth + n.gap);
  a->panes = {left, 0, width - left, height};
  a->fits = fits && height >= n.panesHeight;
}

// A column at the left of tank, rack and the panes; the box view beside it
// at the full height. The column's width is the one at which the pictures
// cover the most with the box's picture the largest, the widest of those on
// a tie (the panes gain by it).
void arrangeBoxBeside(Arrangement* a, int width, int height, const ArrangementNeeds& n) {
  const int smallHeight = (height - n.panesHeight - 2 * n.gap) / 2;
  const int least = std::max({n.panesWidth, n.minWidth[0], n.minWidth[1]});
  const int most = width - n.gap - n.minWidth[2];
  int column = least;
  long long best = -1;
  for (int c = least; c <= most; c += 2) {
    const long long box = pictureArea(width - n.gap - c, height, 2, n);
    const long long tank = pictureArea(c, smallHeight, 0, n), rack = pictureArea(c, smallHeight, 1, n);
    if (box >= std::max(tank, rack) && box + tank + rack >= best) {
      best = box + tank + rack;
      column = c;
    }
  }
  bool fits = best >= 0 && smallHeight > 0;
  const int tankHeight = placed(column, smallHeight, 0, n).height;
  const int rackHeight = placed(column, smallHeight, 1, n).height;
  place(a, 0, {0, 0, column, tankHeight}, n, &fits);
  place(a, 1, {0, tankHeight + n.gap, column, rackHeight}, n, &fits);
  place(a, 2, {column + n.gap, 0, width - column - n.gap, height}, n, &fits);
  const int top = tankHeight + rackHeight + 2 * n.gap;
  a->panes = {0, top, column, height - top};
  a->fits = fits && a->panes.height >= n.panesHeight && smallOnesUsable(*a, n);
}

// The box view at the full width on top, tank and rack side by side under
// it, the panes at the bottom with the rest. The box's height is the one at
// which the pictures cover the most with the box's picture the largest.
void arrangeBoxOver(Arrangement* a, int width, int height, const ArrangementNeeds& n) {
  const int shared = height - n.panesHeight - 2 * n.gap;  // the box and the row under it
  const int half = (width - n.gap) / 2;
  const int least = n.chrome + n.minHeight[2];
  const int most = shared - n.chrome - std::max(n.minHeight[0], n.minHeight[1]);
  int boxRoom = least;
  long long best = -1;
  for (int b = least; b <= most; b += 2) {
    const long long box = pictureArea(width, b, 2, n);
    const long long tank = pictureArea(half, shared - b, 0, n);
    const long long rack = pictureArea(width - half - n.gap, shared - b, 1, n);
    if (box >= std::max(tank, rack) && box + tank + rack >= best) {
      best = box + tank + rack;
      boxRoom = b;
    }
  }
  bool fits = best >= 0 && width >= n.panesWidth;
  const int boxHeight = placed(width, boxRoom, 2, n).height;
  place(a, 2, {0, 0, width, boxHeight}, n, &fits);
  const int rowRoom = shared - boxHeight;
  const int rowHeight =
      std::max(placed(half, rowRoom, 0, n).height, placed(width - half - n.gap, rowRoom, 1, n).height);
  const int rowTop = boxHeight + n.gap;
  place(a, 0, {0, rowTop, half, rowHeight}, n, &fits);
  place(a, 1, {half + n.gap, rowTop, width - half - n.gap, rowHeight}, n, &fits);
  const int top = rowTop + rowHeight + n.gap;
  a->panes = {0, top, width, height - top};
  a->fits = fits && a->panes.height >= n.panesHeight && smallOnesUsable(*a, n);
}

// Each kind's name and function, in the order of ArrangementKind.
const struct {
  const char* name;
  void (*arrange)(Arrangement*, int width, int height, const ArrangementNeeds&);
} kKinds[kArrangementKinds] = {
    {"row", arrangeRow},
    {"row-beside", arrangeRowBeside},
    {"box-beside", arrangeBoxBeside},
    {"box-over", arrangeBoxOver},
};

}  // namespace

const char* arrangementName(ArrangementKind kind) { return kKinds[static_cast<int>(kind)].name; }

long long Arrangement::pictureArea() const {
  long long area = 0;
  for (const Rect& p : pictures) area += static_cast<long long>(p.width) * p.height;
  return area;
}

Arrangement arrange(ArrangementKind kind, int width, int height, const ArrangementNeeds& needs) {
  Arrangement a;
  a.kind = kind;
  kKinds[static_cast<int>(kind)].arrange(&a, width, height, needs);
  return a;
}

Arrangement bestArrangement(int width, int height, const ArrangementNeeds& needs) {
  Arrangement best = arrange(ArrangementKind::kRow, width, height, needs);
  for (int k = 1; k < kArrangementKinds; ++k) {
    Arrangement a = arrange(static_cast<ArrangementKind>(k), width, height, needs);
    if (a.fits && (!best.fits || a.pictureArea() > best.pictureArea())) best = a;
  }
  return best;
}

}  // namespace qevstore
