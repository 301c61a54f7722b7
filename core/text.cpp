// Text rules shared by every part of the module.
#include "core/text.h"

#include <cstdlib>
#include <cstring>

void gSetError(char* errText, uint32_t errSize, const char* message) {
  if (errText == nullptr || errSize == 0) return;
  std::memset(errText, 0, errSize);
  if (message == nullptr) return;
  size_t n = std::strlen(message);
  if (n > errSize - 1) n = errSize - 1;
  std::memcpy(errText, message, n);
}

void gCopyText(char* dst, uint32_t dstSize, const char* src) {
  if (dst == nullptr || dstSize == 0) return;
  size_t n = src == nullptr ? 0 : std::strlen(src);
  if (n > dstSize - 1) n = dstSize - 1;
  if (n > 0) std::memmove(dst, src, n);
  dst[n] = '\0';
}

int32_t gAtol(const char* text) {
  if (text == nullptr) return 0;
  // strtol gives the same prefix rule as atol; the result wraps to 32 bits
  // as the 32-bit long of the original platform would.
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

int64_t gAtol64(const char* text) {
  if (text == nullptr) return 0;
  return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

bool gReadTextLine(FILE* file, char* buffer, int size) { return gReadTextLineLength(file, buffer, size) > 0; }

int gReadTextLineLength(FILE* file, char* buffer, int size) {
  if (file == nullptr || buffer == nullptr || size <= 0) return 0;
  int n = 0;
  while (n < size - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n;
}
