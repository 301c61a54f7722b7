// The module's calls of the host services that every part shares.
#include "lifecycle/host_calls.h"

#include "lifecycle/module_state.h"
#include "lifecycle/text.h"

void gLog(const char* functionName, const char* text) {
  qev_sysfunc_writelog(gState.logFile, functionName, text == nullptr ? "" : text);
}

void gGetDateTimeText(int64_t unixSeconds, char out[128]) {
  gCopyText(out, 128, qev_db_getdatetime(unixSeconds, 0));
}
