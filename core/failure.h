// The one way the module reports a failure: the log line, the statement
// that failed, and the caller's error buffer, always in this order.
#ifndef QEV_CORE_FAILURE_H
#define QEV_CORE_FAILURE_H

#include <cstdint>

#include "core/context.h"

// Logs message under function, then the statement when one is given, and
// puts message into errText by the error-buffer rule (gSetError). errText
// may be the buffer that holds message already (then it is left as it is),
// or null to report to the log only. Returns -1.
int32_t gReportFailure(const ModuleContext& ctx, const char* function, const char* message, const char* statement,
                       char* errText, uint32_t errSize);

#endif
