// The module-wide state of qev_lnt: one set of values per loaded library,
// shared by every entry point without locking (the host calls the module on
// its user-interface thread only).
#ifndef QEV_LIFECYCLE_MODULE_STATE_H
#define QEV_LIFECYCLE_MODULE_STATE_H

#include <cstdint>
#include <sql.h>

#include "qev/platform.h"

struct NodeRecord;
struct ViewBuffer;

// One picture calibration: the view rectangle as fractions of the client area.
struct PicScale {
  double X0Scale;
  double Y0Scale;
  double wScale;
  double hScale;
};

constexpr int kNodeTableSize = 2048;

struct ModuleState {
  int32_t openCount;
  char homeDir[128];
  char logFile[256];
  char storeIniFile[256];
  char moduleIniFile[256];
  int32_t userId;
  char moduleName[128];
  SQLHDBC database;
  void* hostPlugins;
  PicScale picScaleV[3];
  PicScale picScaleH[3];
  PicScale picScaleG[3];
  int32_t centerX;
  int32_t centerY;
  int32_t radius;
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

// The module name written into the rows this module lays out.
constexpr const char* kModuleName = "qev_lnt";

#endif
