// The reference host's log files: each line appended under a lock shared by
// every process writing that file, the file rotated when it would grow past
// a size cap (FILE.1 the newest old one, up to FILE.<keep>; older ones go),
// and a line that repeats itself word for word written only a few times per
// window, the rest counted and reported once the window is over.
#ifndef QEV_HOST_STORE_LOG_FILE_H
#define QEV_HOST_STORE_LOG_FILE_H

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace qevstore {

struct LogPolicy {
  uint64_t maxBytes = 1 << 20;  // a file is rotated before it would grow past this
  int keep = 3;                 // old files kept: FILE.1 ... FILE.<keep>
  int burst = 5;                // identical lines written per window
  int windowSeconds = 60;
};

// The policy of the home's log files: LogPolicy's defaults, each replaced by
// [LOG] MaxBytes, Keep, RepeatBurst and RepeatWindow of HOME/etc/qevstore.ini
// where set to a positive number (Keep and RepeatBurst may be 0).
LogPolicy homeLogPolicy(const std::string& home);

// Thread-safe. Another process appending to the same file takes the same
// lock (FILE.lock, an flock), so lines never interleave and one rotation
// happens at a time.
class LogWriter {
 public:
  explicit LogWriter(LogPolicy policy) : policy_(policy) {}
  // Writes what is still counted (flush()).
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Appends "YYYY-MM-DD HH:MM:SS function: text" to the file, unless the
  // same function and text came burst times already in the current window
  // of that line: then it is counted. The first time the line comes again
  // after its window, a note of how many were left out follows it.
  void write(const std::string& path, const std::string& function, const std::string& text, time_t now);
  // Writes a note for every line with a count left out, and forgets them.
  void flush(time_t now);
  // Appends text as it is, rotating the file as write does, never left out
  // (the SQL trace, whose every statement counts). false when the file
  // cannot be written.
  bool appendRotated(const std::string& path, const std::string& text);

 private:
  struct Repeat {
    time_t windowStart = 0;
    int written = 0;
    long skipped = 0;
  };
  bool append(const std::string& path, const std::string& line);
  void forgetOldLines(time_t now);

  const LogPolicy policy_;
  std::mutex mutex_;
  // path + '\n' + function + ": " + text -> its repeats.
  std::map<std::string, Repeat> repeats_;
};

}  // namespace qevstore

#endif
