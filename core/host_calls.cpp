// The module's calls of the host services that every part shares.
#include "core/host_calls.h"

#include "core/text.h"
#include "qev/host_services.h"

void gLog(const ModuleContext& ctx, const char* functionName, const char* text) {
  qev_sysfunc_writelog(ctx.logFile, functionName, text == nullptr ? "" : text);
}

void gGetDateTimeText(int64_t unixSeconds, char out[128]) {
  gCopyText(out, 128, qev_db_getdatetime(unixSeconds, 0));
}
