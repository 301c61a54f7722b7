// The one reader of node-list files.
#include "core/node_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/messages.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Opens path for reading only when it is a regular file. The open does not
// wait (O_NONBLOCK) so that a FIFO without a writer is refused, not waited
// for; the descriptor then reads as usual.
FILE* openRegularFile(const char* path, const char* openMessage, char* errText, uint32_t errSize) {
  if (path == nullptr) {
    gSetError(errText, errSize, openMessage);
    return nullptr;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    gSetError(errText, errSize, openMessage);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    gSetError(errText, errSize, "pNodefile is not a regular file");
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    gSetError(errText, errSize, openMessage);
  }
  return file;
}

// The message for a line that is no node number: its number and its text
// (cut, with control characters shown as '?').
void refuseLine(int64_t lineNumber, const char* line, char* errText, uint32_t errSize) {
  char shown[41];
  size_t n = 0;
  for (const char* p = line; *p != '\0' && n < sizeof shown - 1; ++p)
    shown[n++] = static_cast<unsigned char>(*p) < 0x20 ? '?' : *p;
  shown[n] = '\0';
  char message[160];
  std::snprintf(message, sizeof message, "pNodefile line %lld is no node number (1 to %d): \"%s\"",
                static_cast<long long>(lineNumber), INT32_MAX, shown);
  gSetError(errText, errSize, message);
}

// After a read that did not take the line's LF: reads on to the end of the
// line. False when the line holds more than one read can (127 characters)
// before its first CR: read by reads, its rest would be taken for a line
// of its own and name another node. open: no CR in the read.
bool endOfLine(FILE* file, bool open) {
  int c = std::getc(file);
  if (open && c != EOF && c != '\n' && c != '\r') return false;
  while (c != EOF && c != '\n') c = std::getc(file);
  return true;
}

}  // namespace

int32_t gParseNodeListLine(const char* line) {
  const char* p = line;
  while (isBlank(*p)) ++p;
  if (*p == '\0') return kBlankNodeListLine;
  if (*p == '+') ++p;
  const char* digits = p;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return -1;
  }
  if (p == digits) return -1;
  while (isBlank(*p)) ++p;
  if (*p != '\0' || value < 1) return -1;
  return static_cast<int32_t>(value);
}

int32_t gReadNodeList(const char* path, std::vector<int32_t>* lines, char* errText, uint32_t errSize,
                      const char* openMessage) {
  lines->clear();
  FILE* file = openRegularFile(path, openMessage, errText, errSize);
  if (file == nullptr) return -1;
  char line[kTextLineSize];
  int32_t result = 0;
  try {
    for (int length; (length = gReadTextLineLength(file, line, sizeof line)) > 0;) {
      const int64_t lineNumber = static_cast<int64_t>(lines->size()) + 1;
      // The line is what comes before its first CR or LF.
      int cut = 0;
      while (cut < length && line[cut] != '\r' && line[cut] != '\n') ++cut;
      if (line[length - 1] != '\n' && !endOfLine(file, cut == length)) {
        char message[96];
        std::snprintf(message, sizeof message, "pNodefile line %lld is longer than %d characters",
                      static_cast<long long>(lineNumber), kTextLineSize - 1);
        gSetError(errText, errSize, message);
        result = -1;
        break;
      }
      // A NUL byte would end the text early: "12<NUL>abc" is no number either.
      const bool whole = std::memchr(line, '\0', static_cast<size_t>(cut)) == nullptr;
      line[cut] = '\0';
      const int32_t node = whole ? gParseNodeListLine(line) : -1;
      if (node < 0) {
        refuseLine(lineNumber, line, errText, errSize);
        result = -1;
        break;
      }
      lines->push_back(node);
    }
  } catch (const std::bad_alloc&) {
    gSetError(errText, errSize, kNoMemoryMessage);
    result = -1;
  }
  if (result == 0 && std::ferror(file)) {
    char message[160];
    std::snprintf(message, sizeof message, "pNodefile read error: %s", std::strerror(errno));
    gSetError(errText, errSize, message);
    result = -1;
  }
  std::fclose(file);
  if (result != 0) lines->clear();
  return result;
}
