// Configuration reads of the first open, and paths under the home directory.
#ifndef QEV_LIFECYCLE_CONFIG_H
#define QEV_LIFECYCLE_CONFIG_H

#include <cstddef>

// Reads the nine picture calibrations from HOME/etc/qev_spic.ini into gState.
void gReadPicScale();

// Formats HOME/<relative> into out (cut to outSize - 1 bytes). relative uses
// '/' and may contain printf conversions filled by the extra arguments.
void gHomePath(char* out, size_t outSize, const char* relativeFormat, ...)
    __attribute__((format(printf, 3, 4)));

#endif
