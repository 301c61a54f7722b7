// Profile (ini) files with the rules the configuration files rely on:
// section and key names compared without regard to case, defaults for a
// missing file, section or key, reads cut to the buffer, and writes that
// create the file, the section or the key and replace an existing value.
//
// Several processes share one home, so every write reads, edits and replaces
// the file under an exclusive lock, through a temporary file of its own, and
// every read takes a shared lock.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qev/platform.h"

namespace {

// ---- locks -------------------------------------------------------------------
// The profile file is replaced by a rename on every write, so it cannot carry
// the lock: the lock is an flock on "<file>.lock" beside it, a file made once
// and never replaced.
//
// An flock belongs to an open file description, and a second flock by this
// process on a new descriptor would wait for the first. So the process keeps
// one descriptor per lock it holds, with a count of holds: a call made by the
// thread that holds a lock counts up instead of locking again, and any other
// thread of the process waits for it as another process would.

struct Hold {
  dev_t device;
  ino_t inode;           // the lock file, whatever spelling of the path named it
  std::string lockPath;  // the spelling it was taken with
  int fd;                // the descriptor that carries the flock
  int count;             // holds by the owner
  std::thread::id owner;
};

std::mutex gHoldMutex;
std::condition_variable gHoldReleased;
std::vector<Hold> gHolds;

std::vector<Hold>::iterator findHold(dev_t device, ino_t inode) {
  for (auto it = gHolds.begin(); it != gHolds.end(); ++it)
    if (it->device == device && it->inode == inode) return it;
  return gHolds.end();
}

std::string lockPathOf(const char* path) { return std::string(path) + ".lock"; }

// Opens (making it when missing) the lock file of path. Read-write where it
// can, since some network file systems lock exclusively only through a
// descriptor open for writing; read-only for a lock file another user made.
int openLockFile(const char* path, struct stat* st) {
  const std::string lockPath = lockPathOf(path);
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes the lock of path for the calling thread, or counts one more hold
// when the thread has it already. False when it cannot be taken.
bool acquireLock(const char* path, bool exclusive, dev_t* device, ino_t* inode) {
  if (*path == '\0') return false;  // no file, so no ".lock" in the working folder
  struct stat st {};
  const int fd = openLockFile(path, &st);
  if (fd < 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  std::unique_lock<std::mutex> guard(gHoldMutex);
  for (;;) {
    auto held = findHold(st.st_dev, st.st_ino);
    if (held == gHolds.end()) break;
    if (held->owner == std::this_thread::get_id()) {
      ++held->count;
      guard.unlock();
      ::close(fd);
      return true;
    }
    gHoldReleased.wait(guard);
  }
  // Registered before the flock, so that the other threads of the process
  // wait above while this one waits for other processes.
  gHolds.push_back(Hold{st.st_dev, st.st_ino, lockPathOf(path), fd, 1, std::this_thread::get_id()});
  guard.unlock();
  int rc;
  while ((rc = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
  }
  if (rc == 0) return true;
  guard.lock();
  gHolds.erase(findHold(st.st_dev, st.st_ino));
  gHoldReleased.notify_all();
  guard.unlock();
  ::close(fd);
  return false;
}

void release(std::vector<Hold>::iterator held) {
  if (held == gHolds.end() || --held->count > 0) return;
  ::close(held->fd);  // closing the only descriptor of the flock unlocks it
  gHolds.erase(held);
  gHoldReleased.notify_all();
}

void releaseLock(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> guard(gHoldMutex);
  release(findHold(device, inode));
}

// One hold of a profile file's lock for the length of a read or a write.
class ScopedLock {
 public:
  ScopedLock(const char* path, bool exclusive) : held_(acquireLock(path, exclusive, &device_, &inode_)) {}
  ~ScopedLock() {
    if (held_) releaseLock(device_, inode_);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  bool held() const { return held_; }

 private:
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool held_;
};

// ---- the file ------------------------------------------------------------------

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The whole file in text. A missing file is empty; false when it exists but
// cannot be read (a write must not then replace it with an empty one).
bool readText(const char* path, std::string& text) {
  text.clear();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// The text as lines without their line ends; eol is the line end it uses.
void splitLines(const std::string& text, std::vector<std::string>& lines, std::string& eol) {
  eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
}

// The process's file mode creation mask, read without changing it (umask()
// would set it for a moment for every thread).
mode_t currentUmask() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

// Writes text to a new file beside path and renames it over path. The new
// file gets the mode of the one it replaces (a new one that of a file the
// process makes), so a home shared between users stays readable. On failure
// path is left as it was and the temporary file is removed.
bool replaceFile(const char* path, const std::string& text) {
  mode_t mode = 0;
  struct stat st {};
  if (::stat(path, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode = 0666 & ~currentUmask();
  }
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// "[name]" gives name; anything else is no section header.
bool sectionName(const std::string& line, std::string& name) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

// "key=value" gives key and value (trimmed, one pair of enclosing quotes removed).
bool keyValue(const std::string& line, std::string& key, std::string& value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

// Whether the names and the value can stand in a profile line as they
// are: a line end would make lines of its own (other keys, other
// sections), a ']' in a section name ends the name early, and a key with
// '=' or one that starts with '[' reads as another key or a section.
bool writable(const char* section, const char* key, const char* value) {
  auto has = [](const char* text, const char* chars) { return text != nullptr && std::strpbrk(text, chars) != nullptr; };
  if (has(section, "\r\n]") || has(key, "\r\n=") || has(value, "\r\n")) return false;
  if (key != nullptr && trim(key).rfind('[', 0) == 0) return false;
  return true;
}

// ---- texts kept for the length of a step -------------------------------------
// Between qev_profile_keep_begin and its end, a thread reads each file once:
// the text of its first read (or that it could not be read) answers the
// thread's later reads of that path. Per thread, as the locks' holds are.

struct KeptText {
  std::string path;
  bool readable;
  std::string text;
};

struct KeptTexts {
  int depth = 0;
  std::vector<KeptText> texts;  // a step reads a few files
};

thread_local KeptTexts tKept;

KeptText* keptText(const char* path) {
  for (KeptText& kept : tKept.texts)
    if (kept.path == path) return &kept;
  return nullptr;
}

void forgetKeptText(const char* path) {
  auto& texts = tKept.texts;
  for (auto it = texts.begin(); it != texts.end(); ++it)
    if (it->path == path) {
      texts.erase(it);
      return;
    }
}

// The file's text as a read sees it now: false when it exists but cannot be read.
bool readLocked(const char* path, std::string& text) {
  // Without a lock file (a folder this process may not write to) the file
  // is read unlocked: no writer of this kind can replace it there.
  const ScopedLock lock(path, false);
  return readText(path, text);
}

// The file's text for a read: the kept one during a step, else read now.
bool textForRead(const char* path, std::string& text) {
  if (tKept.depth == 0) return readLocked(path, text);
  if (const KeptText* kept = keptText(path)) {
    text = kept->text;
    return kept->readable;
  }
  const bool readable = readLocked(path, text);
  tKept.texts.push_back(KeptText{path, readable, readable ? text : std::string()});
  return readable;
}

bool lookUp(const char* section, const char* key, const char* path, std::string& value) {
  if (section == nullptr || key == nullptr || path == nullptr) return false;
  std::string text;
  if (!textForRead(path, text)) return false;
  std::vector<std::string> lines;
  std::string eol;
  splitLines(text, lines, eol);
  bool inSection = false;
  for (const std::string& line : lines) {
    std::string name, k, v;
    if (sectionName(line, name)) {
      inSection = sameName(name, section);
      continue;
    }
    if (inSection && keyValue(line, k, v) && sameName(k, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

uint32_t qev_profile_get_string(const char* section, const char* key, const char* defaultText, char* out,
                                uint32_t outSize, const char* path) {
  if (out == nullptr || outSize == 0) return 0;
  std::string value;
  if (!lookUp(section, key, path, value)) value = defaultText == nullptr ? "" : defaultText;
  size_t n = value.size();
  if (n > outSize - 1) n = outSize - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

int32_t qev_profile_get_int(const char* section, const char* key, int32_t defaultValue, const char* path) {
  std::string value;
  if (!lookUp(section, key, path, value)) return defaultValue;
  // The decimal number at the start of the value; 0 when it starts with no
  // digit. One past the 32-bit range gives that end of it, never a wrapped value.
  const long long number = std::strtoll(value.c_str(), nullptr, 10);
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

int32_t qev_profile_write_string(const char* section, const char* key, const char* value, const char* path) {
  if (section == nullptr || path == nullptr) return 0;
  if (!writable(section, key, value)) return 0;
  // The thread's next read of the file sees what this write leaves.
  forgetKeptText(path);
  const ScopedLock lock(path, true);
  if (!lock.held()) return 0;
  std::string old;
  if (!readText(path, old)) return 0;  // a missing file starts empty
  std::vector<std::string> lines;
  std::string eol = "\n";
  splitLines(old, lines, eol);

  // The reader takes every section of the name as one and the first line of
  // the key in them: the lines are marked as it sees them.
  std::vector<bool> inSection(lines.size(), false);
  size_t firstSection = lines.size(), firstSectionEnd = lines.size(), keyLine = lines.size();
  bool in = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (sectionName(lines[i], name)) {
      if (in && firstSectionEnd == lines.size()) firstSectionEnd = i;
      in = sameName(name, section);
      if (in && firstSection == lines.size()) firstSection = i;
      inSection[i] = in;
      continue;
    }
    inSection[i] = in;
    if (in && keyLine == lines.size() && key != nullptr && keyValue(lines[i], k, v) && sameName(k, key)) keyLine = i;
  }

  std::vector<std::string> out;
  if (key == nullptr) {  // delete every section of the name
    for (size_t i = 0; i < lines.size(); ++i)
      if (!inSection[i]) out.push_back(lines[i]);
  } else if (value == nullptr) {  // delete the key wherever the reader could find it
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string k, v;
      if (inSection[i] && !sectionName(lines[i], k) && keyValue(lines[i], k, v) && sameName(k, key)) continue;
      out.push_back(lines[i]);
    }
  } else if (keyLine != lines.size()) {
    out = lines;
    // The key keeps the spelling it has in the file.
    out[keyLine] = trim(lines[keyLine].substr(0, lines[keyLine].find('='))) + "=" + value;
  } else if (firstSection == lines.size()) {
    out = lines;
    out.push_back("[" + std::string(section) + "]");
    out.push_back(std::string(key) + "=" + value);
  } else {
    out = lines;
    // After the first section's last non-blank line.
    size_t at = firstSectionEnd;
    while (at > firstSection + 1 && trim(lines[at - 1]).empty()) --at;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + value);
  }

  std::string text;
  for (const std::string& line : out) text += line + eol;
  return replaceFile(path, text) ? 1 : 0;
}

int32_t qev_profile_lock(const char* path) {
  if (path == nullptr) return 0;
  dev_t device;
  ino_t inode;
  return acquireLock(path, true, &device, &inode) ? 1 : 0;
}

void qev_profile_unlock(const char* path) {
  if (path == nullptr) return;
  const std::string lockPath = lockPathOf(path);
  struct stat st {};
  if (::stat(lockPath.c_str(), &st) == 0) {
    releaseLock(st.st_dev, st.st_ino);
    return;
  }
  // The lock file is gone (removed by hand): find the hold by its spelling.
  std::lock_guard<std::mutex> guard(gHoldMutex);
  auto held = gHolds.begin();
  while (held != gHolds.end() && held->lockPath != lockPath) ++held;
  release(held);
}

void qev_profile_keep_begin(void) { ++tKept.depth; }

void qev_profile_keep_end(void) {
  if (tKept.depth == 0) return;
  if (--tKept.depth == 0) tKept.texts.clear();
}

}  // extern "C"
