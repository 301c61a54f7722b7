// The context read at the first open, and paths under the home directory.
#include "core/context.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host_calls.h"
#include "core/text.h"
#include "qev/host_services.h"
#include "qev/platform.h"

// Builds the module's context from the host's answers and two settings files. gLoadContext takes
// the home directory first, because the settings and log paths are formatted from it and gLog
// needs logFile; the connection, user, tank outline and calibrations follow. Calibrations go
// through gReadPicScale and readPicScales to readScale, which logs and replaces a value out of
// range. gHomePath cuts the relative part to 255 bytes before joining it, however large out is.
void gHomePath(const ModuleContext& ctx, char* out, size_t outSize, const char* relativeFormat, ...) {
  if (out == nullptr || outSize == 0) return;
  char relative[256];
  va_list args;
  va_start(args, relativeFormat);
  std::vsnprintf(relative, sizeof relative, relativeFormat, args);
  va_end(args);
  std::snprintf(out, outSize, "%s/%s", ctx.homeDir, relative);
}

namespace {

// A value that is not finite, or further than kMaxCalibrationValue from 0,
// would scale coordinates past what a window can show: the default is
// taken instead, and the log says so.
double readScale(const ModuleContext& ctx, const char* section, const char* key, const char* defaultText,
                 const char* path) {
  char text[128];
  qev_profile_get_string(section, key, defaultText, text, sizeof text, path);
  const double value = std::atof(text);
  // The bounds themselves pass: "-10" is kept, while "10.5", "inf" and "nan", all of which atof
  // parses, fall through to the default.
  if (std::isfinite(value) && std::fabs(value) <= kMaxCalibrationValue) return value;
  char message[384];
  std::snprintf(message, sizeof message, "%s: [%s] %s=%s is out of range (-%g to %g), %s is used", path, section,
                key, text, kMaxCalibrationValue, kMaxCalibrationValue, defaultText);
  gLog(ctx, "qev_open", message);
  return std::atof(defaultText);
}

// Section names come from letterFormat and the view: "V%d" gives V0, V1 and V2. Offsets default to
// 0 and sizes to 1, the whole client area.
void readPicScales(const ModuleContext& ctx, const char* letterFormat, PicScale* scales, const char* path) {
  for (int v = 0; v < 3; ++v) {
    char section[16];
    std::snprintf(section, sizeof section, letterFormat, v);
    scales[v].X0Scale = readScale(ctx, section, "X0Scale", "0", path);
    scales[v].Y0Scale = readScale(ctx, section, "Y0Scale", "0", path);
    scales[v].wScale = readScale(ctx, section, "wScale", "1", path);
    scales[v].hScale = readScale(ctx, section, "hScale", "1", path);
  }
}

// The profile reads of one step read each file once (qev_profile_keep_begin):
// a settings file is read whole for its first key, and its other keys are
// taken from that text.
class ReadOnce {
 public:
  ReadOnce() { qev_profile_keep_begin(); }
  ~ReadOnce() { qev_profile_keep_end(); }
  // A copy would call qev_profile_keep_end a second time for one begin.
  ReadOnce(const ReadOnce&) = delete;
  ReadOnce& operator=(const ReadOnce&) = delete;
};

}  // namespace

// Needs homeDir and logFile set beforehand, for the path and for refused values.
void gReadPicScale(ModuleContext& ctx) {
  const ReadOnce once;  // 36 keys of one file
  char path[256];
  gHomePath(ctx, path, sizeof path, "etc/qev_spic.ini");
  for (int v = 0; v < 3; ++v) ctx.picScaleV[v] = ctx.picScaleH[v] = ctx.picScaleG[v] = PicScale{0, 0, 0, 0};
  readPicScales(ctx, "V%d", ctx.picScaleV, path);
  readPicScales(ctx, "H%d", ctx.picScaleH, path);
  readPicScales(ctx, "G%d", ctx.picScaleG, path);
}

// Only the length check returns -1; later failures are logged and the load goes on.
int32_t gLoadContext(ModuleContext* ctx, SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize) {
  std::memset(ctx, 0, sizeof *ctx);
  const char* homeDir = qev_sysfunc_gethomedir();
  // The terminator needs a byte: 127 characters fit the 128 of homeDir, 128 are refused.
  if (homeDir != nullptr && std::strlen(homeDir) >= sizeof ctx->homeDir) {
    char message[96];
    std::snprintf(message, sizeof message, "The home directory's path is longer than %zu characters",
                  sizeof ctx->homeDir - 1);
    gSetError(errText, errSize, message);
    return -1;
  }
  gCopyText(ctx->homeDir, sizeof ctx->homeDir, homeDir);
  std::snprintf(ctx->storeIniFile, sizeof ctx->storeIniFile, "%s/etc/qevstore.ini", ctx->homeDir);
  std::snprintf(ctx->moduleIniFile, sizeof ctx->moduleIniFile, "%s/etc/%s.ini", ctx->homeDir, kModuleName);
  std::snprintf(ctx->logFile, sizeof ctx->logFile, "%s/log/qev_lnt.log", ctx->homeDir);
  ctx->database = database;
  std::string why;
  // Without a connection nothing is asked, and literalRules stays zeroed by the memset.
  if (database != SQL_NULL_HDBC && !qev::db::readLiteralRules(database, &ctx->literalRules, &why))
    gLog(*ctx, "qev_open", ("Cannot ask how the engine reads string literals, quotes alone are doubled: " + why).c_str());
  gCopyText(ctx->moduleName, sizeof ctx->moduleName, kModuleName);

  int32_t userId = 0, unused = 0;
  if (qev_sysright_getuserinfo(&userId, &unused) < 0) gLog(*ctx, "qev_open", "qev_sysright_getuserinfo error");
  ctx->userId = userId;
  ctx->hostPlugins = hostPlugins;

  // Held until the return, so the pair made inside gReadPicScale begins and ends within this one.
  const ReadOnce once;
  ctx->centerX = qev_profile_get_int("SYSTEM", "CenterX", 162, ctx->moduleIniFile);
  ctx->centerY = qev_profile_get_int("SYSTEM", "CenterY", 166, ctx->moduleIniFile);
  ctx->radius = qev_profile_get_int("SYSTEM", "R", 150, ctx->moduleIniFile);
  gReadPicScale(*ctx);
  return 0;
}
