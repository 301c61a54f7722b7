// Where the positions of a view lie, as the host sees them: the element of
// a node type (host/store/node_types.h) under a point, and the view
// rectangle of a picture mode (etc/qev_spic.ini). The GUI uses them for the
// tooltip, the browser view for its overlay of clickable positions; the
// plug-in keeps its own hit testing for the selection.
#ifndef QEV_HOST_STORE_ELEMENT_MAP_H
#define QEV_HOST_STORE_ELEMENT_MAP_H

#include <string>
#include <utility>
#include <vector>

#include "host/store/node_types.h"

namespace qevstore {

// The element of a node type under a point in picture units; -1 for none.
// Rectangles are half-open; a sector runs counter-clockwise on the screen
// from its first arc end to its second around its centre, as far as the
// first end's radius.
int elementAt(const NodeType& type, double x, double y);

// The view rectangle of view v in a client area of width x height under a
// picture mode (0: the whole area; 1, 2, 3: the calibration of sections V,
// H or G of HOME/etc/qev_spic.ini), and the client point of a picture point
// in it (325 units across its shorter side).
struct ViewRectangle {
  int left = 0, top = 0, right = 0, bottom = 0;
  double scale() const;
  double toPictureX(int clientX) const { return (clientX - left) / scale(); }
  double toPictureY(int clientY) const { return (clientY - top) / scale(); }
};
ViewRectangle viewRectangle(const std::string& home, int pictureMode, int view, int width, int height);

// The outline of element e of a type in client pixels of the rectangle: a
// rectangle's four corners, or a sector's centre and its arc in steps.
std::vector<std::pair<double, double>> elementOutline(const NodeType& type, int e, const ViewRectangle& rect);
// Where a text about element e goes, in client pixels: a rectangle's
// middle, a sector's middle between its centre and its arc.
std::pair<double, double> elementMiddle(const NodeType& type, int e, const ViewRectangle& rect);
// A sector's middle direction, clockwise on the screen from the x axis and
// turned to read from left to right (0 for a rectangle), and the point at
// fraction f of its radius from its centre.
double elementAngle(const NodeType& type, int e);
std::pair<double, double> sectorPoint(const NodeType& type, int e, double f, const ViewRectangle& rect);

}  // namespace qevstore

#endif
