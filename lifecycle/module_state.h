// The module-wide state of qev_lnt: one set of values per loaded library,
// shared by every entry point without locking (the host calls the module on
// its user-interface thread only).
#ifndef QEV_LIFECYCLE_MODULE_STATE_H
#define QEV_LIFECYCLE_MODULE_STATE_H

#include <cstdint>
#include <sql.h>

#include "core/context.h"
#include "qev/platform.h"

struct NodeRecord;
struct ViewBuffer;

constexpr int kNodeTableSize = 2048;

struct ModuleState {
  int32_t openCount;
  ModuleContext context;
  NodeRecord* nodeTable;  // kNodeTableSize records, owned
  int32_t nodeTableNext;
  ViewBuffer* viewBuffer;  // owned
  // Values owned by the display and interaction code; zero after a first open.
  double viewScale;
  int32_t originX;
  int32_t originY;
  int32_t picMode;
  int32_t showType;
  int32_t ctrlDown;
  int32_t pressX;
  int32_t pressY;
};

extern ModuleState gState;

// True between the first qev_open and the matching last qev_close.
inline bool gIsOpen() { return gState.openCount > 0 && gState.nodeTable != nullptr && gState.viewBuffer != nullptr; }

#endif
