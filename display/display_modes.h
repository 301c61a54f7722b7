// The two display modes the host sets (qev_settype, qev_setshowtype) and
// every drawing reads. Both are 0 after a first open.
#ifndef QEV_DISPLAY_DISPLAY_MODES_H
#define QEV_DISPLAY_DISPLAY_MODES_H

#include <cstdint>

struct DisplayModes {
  // 1, 2, 3: the calibrated view rectangles and pictures V, H and G; any
  // other value: the whole client area and the V pictures.
  int32_t picMode = 0;
  // Handed to the host's colour service with every node.
  int32_t showType = 0;
};

#endif
