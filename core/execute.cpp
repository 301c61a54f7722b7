// Traced and direct execution of statements on the module's connection.
#include "core/execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/failure.h"
#include "core/host_calls.h"
#include "core/text.h"
#include "db/odbc.h"
#include "qev/host_services.h"

int32_t gExecuteDirect(SQLHDBC database, const char* statement, char* errText, uint32_t errSize) {
  try {
    qev::db::executeDirect(database, statement);
    return 0;
  } catch (const qev::db::DbError& e) {
    gSetError(errText, errSize, e.what());
    return -1;
  }
}

namespace {

enum class TraceWrite { kDone, kNotOpened, kNotWritten };

// The trace file stays open from one statement to the next: opening and
// closing it cost more than writing it. A kept descriptor is used only while
// its file still has a name (a file deleted, or its folder removed, is
// opened again by its path, which may fail as it would have) and while it is
// the path of this home; it is closed by gCloseTraceFile.
struct TraceFile {
  std::string path;
  int fd = -1;
};

TraceFile& traceFile() {
  static TraceFile file;
  return file;
}

// The descriptor of the trace file at path and the file's size; -1 when the
// file cannot be opened.
int traceDescriptor(const char* path, off_t* size) {
  TraceFile& kept = traceFile();
  struct stat st;
  if (kept.fd >= 0 && kept.path == path && ::fstat(kept.fd, &st) == 0 && st.st_nlink > 0) {
    *size = st.st_size;
    return kept.fd;
  }
  gCloseTraceFile();
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  *size = ::fstat(fd, &st) == 0 ? st.st_size : std::numeric_limits<off_t>::max();
  kept.path = path;
  kept.fd = fd;
  return fd;
}

// Replaces the content of the trace file with the statement. The file is
// rewritten in place and then cut to the statement's length rather than
// truncated to nothing first: emptying a file that has data makes some file
// systems (ext4) allocate and write its block anew on every close, which
// made the traced statements several times slower than the statements alone.
// A statement at least as long as the file's content needs no cut. A write
// or cut that fails (a full disk) is kNotWritten, errno set, and the file is
// opened afresh for the next statement.
TraceWrite writeTraceFile(const char* path, const char* statement) {
  off_t size = 0;
  const int fd = traceDescriptor(path, &size);
  if (fd < 0) return TraceWrite::kNotOpened;
  const size_t length = std::strlen(statement);
  size_t written = 0;
  bool ok = true;
  while (written < length) {
    const ssize_t n = ::pwrite(fd, statement + written, length - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (ok && static_cast<off_t>(written) < size && ::ftruncate(fd, static_cast<off_t>(written)) != 0) ok = false;
  if (ok) return TraceWrite::kDone;
  const int error = errno;
  gCloseTraceFile();
  errno = error;
  return TraceWrite::kNotWritten;
}

}  // namespace

int32_t gTraceSQLwM(const ModuleContext& ctx, const char* tag, const char* statement, int32_t traceArg1,
                    int32_t traceArg2, char* errText, uint32_t errSize) {
  char path[256];
  gHomePath(ctx, path, sizeof path, "temp/run0.sql");
  const TraceWrite trace = writeTraceFile(path, statement);
  if (trace == TraceWrite::kNotWritten) {
    // The host's trace would read a cut statement: nothing runs untraced.
    char message[160];
    std::snprintf(message, sizeof message, "Write file run0.sql error: %s", std::strerror(errno));
    return gReportFailure(ctx, "gTraceSQLwM", message, statement, errText, errSize);
  }
  if (trace == TraceWrite::kNotOpened) {
    gSetError(errText, errSize, "Open file run0.sql error");
    gLog(ctx, "gTraceSQLwM", errText);
  } else if (qev_tracefunc_sqlw(tag, traceArg1, traceArg2, errText, errSize) < 0) {
    // The trace's own message stays in errText; the statement still runs.
    gLog(ctx, "gTraceSQLwM", "qev_tracefunc_sqlw error");
    gReportFailure(ctx, "gTraceSQLwM", errText, statement, errText, errSize);
  }
  if (gExecuteDirect(ctx.database, statement, errText, errSize) == 0) return 0;
  return gReportFailure(ctx, "gTraceSQLwM", errText, statement, errText, errSize);
}

void gCloseTraceFile() {
  TraceFile& kept = traceFile();
  if (kept.fd >= 0) ::close(kept.fd);
  kept.fd = -1;
  kept.path.clear();
}

int32_t gExecuteSQL(const ModuleContext& ctx, const char* statement, char* errText, uint32_t errSize) {
  return gTraceSQLwM(ctx, "pic_mode", statement, 0, 1, errText, errSize);
}

int32_t gExecuteInMode(const ModuleContext& ctx, const char* statement, int32_t sqlMode, char* errText,
                       uint32_t errSize) {
  if (sqlMode == kTracedSqlMode) return gExecuteSQL(ctx, statement, errText, errSize);
  return gExecuteDirect(ctx.database, statement, errText, errSize);
}
