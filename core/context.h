// The module's ground-floor context: what the first qev_open reads and
// keeps until the next first open (home paths, user, the host's connection
// and plug-in table, picture calibration, tank outline), and the paths
// under the home directory.
//
// One context per module; the parts above take it as an argument. Not
// thread-safe: the host calls the module on its user-interface thread only.
#ifndef QEV_CORE_CONTEXT_H
#define QEV_CORE_CONTEXT_H

#include <sql.h>

#include <cstddef>
#include <cstdint>

#include "db/odbc.h"

// The module name written into the rows this module lays out.
constexpr const char* kModuleName = "qev_lnt";

// The range of a picture coordinate (attribute files, the tank outline).
// A window is at most 32767 pixels a side and a calibration at most 10
// times its client area, so a view scale stays below 1010 pixels per unit,
// and every sum and difference of scaled coordinates the drawing and the
// hit tests make stays within 32 bits.
constexpr int32_t kMaxPictureCoordinate = 100000;
// The range of a calibration value, a fraction of the client area.
constexpr double kMaxCalibrationValue = 10.0;

// One picture calibration: the view rectangle as fractions of the client area.
struct PicScale {
  double X0Scale;
  double Y0Scale;
  double wScale;
  double hScale;
};

struct ModuleContext {
  char homeDir[128];
  char logFile[256];
  char storeIniFile[256];
  char moduleIniFile[256];
  int32_t userId;
  char moduleName[128];
  SQLHDBC database;   // the host's connection: kept, never closed
  // How the connection's engine reads string literals, asked at the first open.
  qev::db::LiteralRules literalRules;
  void* hostPlugins;  // the host's plug-in table, or null
  // Calibrations of views 0 to 2 under picture modes 1 (V), 2 (H) and 3 (G).
  PicScale picScaleV[3];
  PicScale picScaleH[3];
  PicScale picScaleG[3];
  // The tank outline, in picture units.
  int32_t centerX;
  int32_t centerY;
  int32_t radius;
};

// Fills every field of ctx as a first open does: the home directory from
// the host and the paths under it, the user (a failing user service is
// logged under "qev_open" and gives user 0), the connection and plug-in
// table as given, the tank outline from the module settings and the
// calibration (gReadPicScale). -1 with a message, before anything is read
// or written, when the home directory's path is longer than 127 characters
// (every file would be looked for in a cut folder).
int32_t gLoadContext(ModuleContext* ctx, SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize);

// Reads the nine picture calibrations from HOME/etc/qev_spic.ini, the file
// read once for all 36 values.
void gReadPicScale(ModuleContext& ctx);

// Formats HOME/<relative> into out (cut to outSize - 1 bytes). relative uses
// '/' and may contain printf conversions filled by the extra arguments.
void gHomePath(const ModuleContext& ctx, char* out, size_t outSize, const char* relativeFormat, ...)
    __attribute__((format(printf, 4, 5)));

#endif
