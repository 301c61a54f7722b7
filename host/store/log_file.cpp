// Log files with rotation and repeated lines counted instead of written.
#include "host/store/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host/store/home.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// The most distinct lines whose repeats are remembered; past it, lines
// whose window is over are forgotten (their counts written first).
constexpr size_t kMaxRemembered = 4096;

std::string timestamp(time_t t) {
  struct tm parts {};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Holds the flock of FILE.lock for its lifetime (none when the lock file
// cannot be made: the line is still written).
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// FILE becomes FILE.1, FILE.1 FILE.2 and so on; FILE.<keep> goes. With
// keep 0 the file is only removed.
void rotate(const std::string& path, int keep) {
  if (keep <= 0) {
    ::unlink(path.c_str());
    return;
  }
  int last = 1;
  while (last < keep && exists(path + "." + std::to_string(last))) ++last;
  for (int i = last; i > 1; --i)
    ::rename((path + "." + std::to_string(i - 1)).c_str(), (path + "." + std::to_string(i)).c_str());
  ::rename(path.c_str(), (path + ".1").c_str());
}

int settingOr(const std::string& file, const char* key, int fallback, int least) {
  const int value = qev_profile_get_int("LOG", key, fallback, file.c_str());
  return value >= least ? value : fallback;
}

// The note of a line left out count times since a window began.
std::string leftOutNote(const std::string& body, long count, time_t since, time_t now) {
  return timestamp(now) + " log: \"" + body + "\" came " + std::to_string(count) + " more times from " +
         timestamp(since) + " on; they were not written\n";
}

}  // namespace

LogPolicy homeLogPolicy(const std::string& home) {
  LogPolicy policy;
  const std::string file = systemSettingsPath(home);
  policy.maxBytes = static_cast<uint64_t>(settingOr(file, "MaxBytes", static_cast<int>(policy.maxBytes), 1));
  policy.keep = settingOr(file, "Keep", policy.keep, 0);
  policy.burst = settingOr(file, "RepeatBurst", policy.burst, 0);
  policy.windowSeconds = settingOr(file, "RepeatWindow", policy.windowSeconds, 1);
  return policy;
}

LogWriter::~LogWriter() { flush(std::time(nullptr)); }

bool LogWriter::appendRotated(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  return append(path, text);
}

bool LogWriter::append(const std::string& path, const std::string& line) {
  FileLock lock(path);
  struct stat st {};
  // A line longer than the cap gets a file of its own rather than none.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) + line.size() > policy_.maxBytes)
    rotate(path, policy_.keep);
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return false;
  const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  return std::fclose(f) == 0 && written;
}

void LogWriter::write(const std::string& path, const std::string& function, const std::string& text, time_t now) {
  const std::string body = function + ": " + text;
  std::lock_guard<std::mutex> hold(mutex_);
  Repeat& r = repeats_[path + '\n' + body];
  long skippedBefore = 0;
  time_t windowBefore = r.windowStart;
  if (r.written == 0 || now - r.windowStart >= policy_.windowSeconds) {
    skippedBefore = r.skipped;
    r = Repeat{now, 0, 0};
  }
  if (r.written >= policy_.burst) {
    ++r.skipped;
    return;
  }
  ++r.written;
  std::string line = timestamp(now) + " " + body + "\n";
  if (skippedBefore > 0) line += leftOutNote(body, skippedBefore, windowBefore, now);
  append(path, line);
  if (repeats_.size() > kMaxRemembered) forgetOldLines(now);
}

void LogWriter::forgetOldLines(time_t now) {
  for (auto it = repeats_.begin(); it != repeats_.end();) {
    if (now - it->second.windowStart < policy_.windowSeconds) {
      ++it;
      continue;
    }
    if (it->second.skipped > 0) {
      const size_t cut = it->first.find('\n');
      append(it->first.substr(0, cut),
             leftOutNote(it->first.substr(cut + 1), it->second.skipped, it->second.windowStart, now));
    }
    it = repeats_.erase(it);
  }
}

void LogWriter::flush(time_t now) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [key, r] : repeats_) {
    if (r.skipped == 0) continue;
    const size_t cut = key.find('\n');
    append(key.substr(0, cut), leftOutNote(key.substr(cut + 1), r.skipped, r.windowStart, now));
  }
  repeats_.clear();
}

}  // namespace qevstore
