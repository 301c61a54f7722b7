// The failure funnel: a breakpoint here finds where every reported failure began.
#include "core/failure.h"

#include "core/host_calls.h"
#include "core/text.h"

int32_t gReportFailure(const ModuleContext& ctx, const char* function, const char* message, const char* statement,
                       char* errText, uint32_t errSize) {
  gLog(ctx, function, message);
  if (statement != nullptr) gLog(ctx, function, statement);
  if (errText != message) gSetError(errText, errSize, message);
  return -1;
}
