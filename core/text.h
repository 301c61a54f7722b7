// Text rules shared by every part of the module: the error-buffer
// convention, cut copies into fixed-size buffers, number parsing and the
// line reads of the module's text files.
#ifndef QEV_CORE_TEXT_H
#define QEV_CORE_TEXT_H

#include <cstdint>
#include <cstdio>
#include <cstring>

// The size of one line read of the module's text files (attribute files and
// node-list files): a read takes at most 127 characters, so a longer line
// arrives as several reads, each taken as a line of its own. The stored
// files were always read this way, and their format relies on it.
constexpr int kTextLineSize = 128;

// Room for a driver's message (all its diagnostic records) in the module's
// own buffers: a message is cut only by the caller's buffer.
constexpr uint32_t kDriverMessageSize = 1024;

// Clears all errSize bytes of errText, then copies at most errSize - 1 bytes
// of message, so the buffer always ends in a NUL. errSize 0 (or a null
// buffer) writes nothing.
void gSetError(char* errText, uint32_t errSize, const char* message);

// Copies src into dst of dstSize bytes, cut to dstSize - 1 bytes and
// NUL-terminated; the module's fixed-size buffers cut longer texts this way.
void gCopyText(char* dst, uint32_t dstSize, const char* src);

// The C atol rule in 32 bits: leading white space, optional sign, decimal
// digits up to the first other character; 0 when there are none.
int32_t gAtol(const char* text);

// The same prefix rule without the wrap: the value in 64 bits, saturated at
// the ends of that range. For the range checks of numbers read from files.
int64_t gAtol64(const char* text);

// True for the store's empty text: "" or a single space. A moduleName so
// written names no plug-in (the node has no layout), a name so written is
// no name.
inline bool gIsBlankText(const char* text) { return text[0] == '\0' || std::strcmp(text, " ") == 0; }

// Reads one line as the text-mode reads of the file formats do: at most
// size - 1 bytes, up to and including a line feed, with CR LF read as LF.
// A longer line is continued by the next read. Returns false at the end of
// the file (nothing read).
bool gReadTextLine(FILE* file, char* buffer, int size);
// The same read; the number of bytes it stored (a NUL among them included),
// 0 at the end of the file.
int gReadTextLineLength(FILE* file, char* buffer, int size);

#endif
