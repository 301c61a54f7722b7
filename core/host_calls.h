// The module's own use of the host services.
#ifndef QEV_CORE_HOST_CALLS_H
#define QEV_CORE_HOST_CALLS_H

#include <cstdint>

#include "core/context.h"
#include "qev/host_services.h"

// Writes one log line (the module's log file, functionName, text; a null
// text is written as "").
void gLog(const ModuleContext& ctx, const char* functionName, const char* text);

// The host's date-time literal for the given moment. False (and out empty)
// when the host's text is longer than 127 characters: a cut literal would
// end a statement in the middle of a value.
bool gGetDateTimeText(int64_t unixSeconds, char out[128]);

// The message of a refused date-time text.
constexpr const char* kDateTimeTooLongMessage = "The host's date-time text is longer than 127 characters";

#endif
