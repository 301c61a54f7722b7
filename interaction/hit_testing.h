// Hit testing: which element of a node's layout lies under a client point of
// the view it is drawn in, under that view's transform. Keeps no state.
#ifndef QEV_INTERACTION_HIT_TESTING_H
#define QEV_INTERACTION_HIT_TESTING_H

#include <cstdint>

#include "display/geometry.h"
#include "nodetype/node_record.h"

// The index of the first element that contains the client point (cx, cy),
// scanning from element 0, so where elements overlap the lower index wins.
// A point that no element contains gives 0, the same as a hit on element 0.
// Rectangles (shapeKind 1) contain their left and top edges but not their
// right and bottom edges; other shape kinds are sectors (gPtInSector).
int32_t gHitTestElement(const ViewTransform& t, const NodeRecord& record, int32_t cx, int32_t cy);

// True when the client point lies in the sector of element: the smaller wedge
// between the rays centre (x1, y1) -> (x0, y0) and centre -> (x2, y2), cut at
// the distance from the centre to (x0, y0). The angle test has a tolerance of
// 0.1 radians on the sum of the two angles, so a point up to 0.05 radians
// beyond a border ray still counts; a degenerate triangle (a point on the
// centre) counts as inside.
bool gPtInSector(const ViewTransform& t, int32_t cx, int32_t cy, const ElementDef& element);

// The distance of two picture points in client pixels: both are mapped to
// the client first and the root is taken of the integer sum of squares.
double gGetDistance(const ViewTransform& t, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The angle in radians opposite side a of a triangle with sides a, b, c (law
// of cosines). NaN where the triangle is degenerate or rounding takes the
// cosine beyond 1.
double gGetAngle(double a, double b, double c);

#endif
