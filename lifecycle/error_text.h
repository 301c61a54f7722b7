// The error-buffer convention and the log line helper, used by every part of
// the module.
#ifndef QEV_LIFECYCLE_ERROR_TEXT_H
#define QEV_LIFECYCLE_ERROR_TEXT_H

#include <cstdint>

// Clears all errSize bytes of errText, then copies at most errSize - 1 bytes
// of message, so the buffer always ends in a NUL. errSize 0 (or a null
// buffer) writes nothing.
void gSetError(char* errText, uint32_t errSize, const char* message);

// Copies src into dst of dstSize bytes, cut to dstSize - 1 bytes, NUL-terminated
// (the fixed-size text buffers of the module cut longer texts).
void gCopyText(char* dst, uint32_t dstSize, const char* src);

// Writes one log line (logFile, functionName, text) through the host.
void gLog(const char* functionName, const char* text);

#endif
