// The module's calls of the host services that every part shares.
#include "core/host_calls.h"

#include <cstring>

#include "core/text.h"
#include "qev/host_services.h"

void gLog(const ModuleContext& ctx, const char* functionName, const char* text) {
  qev_sysfunc_writelog(ctx.logFile, functionName, text == nullptr ? "" : text);
}

bool gGetDateTimeText(int64_t unixSeconds, char out[128]) {
  const char* text = qev_db_getdatetime(unixSeconds, 0);
  if (text != nullptr && std::strlen(text) > 127) {
    out[0] = '\0';
    return false;
  }
  gCopyText(out, 128, text);
  return true;
}
