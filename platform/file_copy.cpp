// File copy with the overwrite rule of the system's copy function.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qev/platform.h"

// Returns 1 once the target is in place, 0 on any failure.
extern "C" int32_t qev_file_copy(const char* from, const char* to, int32_t failIfExists) {
  if (from == nullptr || to == nullptr) return 0;
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat st {};
  // A directory can be opened for reading, so the type is checked on the open descriptor.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return 0;
  }
  if (failIfExists != 0 && ::access(to, F_OK) == 0) {
    ::close(in);
    return 0;
  }
  // Write beside the target and rename, so a failed copy never leaves the
  // target half-written.
  const std::string tmp = std::string(to) + ".copy";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return 0;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      // A write may take fewer bytes than asked: if 4096 of 65536 go out, the next one starts at
      // offset 4096.
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // Closing can report a write error that came late, so it is checked before the rename replaces
  // the target.
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), to) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok ? 1 : 0;
}
