// NodeRecord: the layout of one node (its node type's elements plus a few
// columns of its row). A plain record, always copied by value.
#ifndef QEV_NODETYPE_NODE_RECORD_H
#define QEV_NODETYPE_NODE_RECORD_H

#include <cstdint>

#include "core/text.h"

constexpr int kMaxElements = 256;

// One element (child position) of a node type, in picture coordinates.
// Rectangles: (x0, y0) left-top, (x1, y1) right-bottom. Sectors: (x0, y0) and
// (x2, y2) the arc's ends, (x1, y1) the centre.
struct ElementDef {
  int32_t x0, y0, x1, y1, x2, y2;
  char name[32];  // the label; the attribute file fills at most 15 bytes
};

struct NodeRecord {
  int32_t nodeId;        // 0 in an empty NodeTable slot and in a node-type description
  char typeName[32];     // names the attribute file
  int32_t elementCount;
  int32_t rows;          // elementCount once the attribute file is read
  int32_t cols;          // 1 once the attribute file is read
  int32_t shapeKind;     // 1: rectangles; any other value: circle sectors
  ElementDef elements[kMaxElements];
  char moduleName[128];  // the plug-in in charge of the node's layout; "" or " " for none
};

// True when a plug-in is in charge of the node's layout: moduleName is
// neither "" nor " ". A node without one has no layout to draw.
inline bool gHasLayout(const NodeRecord& record) { return !gIsBlankText(record.moduleName); }

#endif
