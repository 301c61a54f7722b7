// The store-wide structure lock: a PostgreSQL advisory lock, or an open
// file description lock on a file beside the store.
#include "host/store/structure_lock.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace qevstore {
namespace {

// The advisory lock's key: a class of the host's own and the lock in it.
constexpr int kLockClass = 0x71657673;  // "qevs"
constexpr int kStructureLock = 1;

// The lock file: byte 0 is the lock itself; behind it, slots in which the
// holders and waiters describe themselves, each slot locked by its writer
// for as long as it holds or waits, so that a slot nobody holds locked is
// an old one and says nothing. The first byte of a slot says what its
// writer does: kHolding once it holds the lock, kWaiting before.
constexpr off_t kSlotBase = 512;
constexpr off_t kSlotSize = 256;
constexpr int kSlots = 128;
constexpr char kHolding = 'H';
constexpr char kWaiting = 'W';

std::string hostName() {
  char name[256] = {0};
  if (::gethostname(name, sizeof name - 1) != 0) return "an unknown host";
  return name;
}

std::string describe(const std::string& what, int user) {
  const time_t now = std::time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  char since[16];
  std::strftime(since, sizeof since, "%H:%M:%S", &parts);
  return what + " by user " + std::to_string(user) + " (pid " + std::to_string(::getpid()) + " on " + hostName() +
         ", since " + since + ")";
}

bool startsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A lock of an open file description on bytes [start, start + length) of fd:
// true when it was taken (or let go); false with *busy when another
// description holds a lock in the way, or with errno.
bool fileLock(int fd, short type, off_t start, off_t length, bool* busy) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  *busy = false;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  *busy = errno == EAGAIN || errno == EACCES;
  return false;
}

// Whether another open file description holds a lock on the bytes.
bool fileLocked(int fd, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void writeSlot(int fd, int slot, char state, const std::string& text) {
  std::vector<char> bytes(static_cast<size_t>(kSlotSize), '\0');
  bytes[0] = state;
  text.copy(bytes.data() + 1, bytes.size() - 2);
  const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), kSlotBase + slot * kSlotSize);
  (void)written;  // a slot that cannot be written only leaves the holder unnamed
}

std::string seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

}  // namespace

bool StructureLock::open(qev::db::Connection& store, const std::string& home, std::string* error) {
  store_ = &store;
  home_ = home;
  const std::string engine = store.engine();
  if (startsWith(engine, "PostgreSQL")) {
    kind_ = Kind::kAdvisory;
    return true;
  }
  file_.clear();
  if (startsWith(engine, "SQLite")) {
    qev::db::Rows rows;
    if (!store.query("pragma database_list", &rows, error)) return false;
    for (const qev::db::Row& row : rows)
      if (row.size() > 2 && row[1].value_or("") == "main") file_ = row[2].value_or("");
    // A store in memory has no one else to keep out.
    if (file_.empty()) {
      kind_ = Kind::kNone;
      return true;
    }
    file_ += "-lock";
  } else {
    if (home.empty()) {
      kind_ = Kind::kNone;
      return true;
    }
    file_ = home + "/data/structure.lock";
  }
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = "cannot open the store's lock file " + file_ + ": " + std::strerror(errno);
    return false;
  }
  kind_ = Kind::kFile;
  // A slot to describe this holder in; without a free one it stays unnamed.
  for (int slot = 0; slot < kSlots && slot_ < 0; ++slot) {
    bool busy = false;
    if (fileLock(fd_, F_WRLCK, kSlotBase + slot * kSlotSize, kSlotSize, &busy)) slot_ = slot;
  }
  if (slot_ >= 0) writeSlot(fd_, slot_, kWaiting, description_);
  return true;
}

bool StructureLock::tryLock(bool* got, std::string* error) {
  *got = false;
  switch (kind_) {
    case Kind::kNone:
      *got = true;
      return true;
    case Kind::kAdvisory: {
      std::optional<int64_t> taken;
      const std::string call = mode_ == Mode::kShared ? "pg_try_advisory_lock_shared" : "pg_try_advisory_lock";
      if (!store_->queryInt("select case when " + call + "(?, ?) then 1 else 0 end", {kLockClass, kStructureLock},
                            &taken, error))
        return false;
      *got = taken && *taken == 1;
      return true;
    }
    case Kind::kFile: {
      bool busy = false;
      if (fileLock(fd_, mode_ == Mode::kShared ? F_RDLCK : F_WRLCK, 0, 1, &busy)) {
        *got = true;
        if (slot_ >= 0) writeSlot(fd_, slot_, kHolding, description_);
        return true;
      }
      if (busy) return true;
      *error = "cannot lock the store's lock file " + file_ + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool StructureLock::holders(std::string* text, std::string* error) {
  text->clear();
  auto add = [text](const std::string& holder) { *text += (text->empty() ? "" : "; ") + holder; };
  if (kind_ == Kind::kAdvisory) {
    qev::db::Rows rows;
    if (!store_->query("select a.application_name, l.pid from pg_locks l join pg_stat_activity a on a.pid = l.pid"
                       " where l.locktype = 'advisory' and l.granted and l.classid = ? and l.objid = ?"
                       " and l.objsubid = 2 and l.pid <> pg_backend_pid()"
                       " and l.database = (select oid from pg_database where datname = current_database())"
                       " order by l.pid",
                       {kLockClass, kStructureLock}, &rows, error))
      return false;
    for (const qev::db::Row& row : rows) {
      const std::string name = row[0].value_or("");
      add(name.empty() ? "a session of server process " + row[1].value_or("?") + " that does not say what it does"
                       : name);
    }
    return true;
  }
  if (kind_ != Kind::kFile) return true;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot == slot_ || !fileLocked(fd_, kSlotBase + slot * kSlotSize, kSlotSize)) continue;
    std::vector<char> bytes(static_cast<size_t>(kSlotSize), '\0');
    if (::pread(fd_, bytes.data(), bytes.size(), kSlotBase + slot * kSlotSize) <= 0 || bytes[0] != kHolding)
      continue;
    bytes.back() = '\0';
    add(bytes.data() + 1);
  }
  if (text->empty() && fileLocked(fd_, 0, 1)) add("a process that does not say what it does");
  return true;
}

bool StructureLock::wait(int waitMs, std::string* error,
                         const std::function<void(const std::string& holders)>& waiting) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  bool told = false;
  for (;;) {
    bool got = false;
    if (!tryLock(&got, error)) return false;
    if (got) {
      held_ = true;
      return true;
    }
    std::string who, unread;
    if (!told && waiting) {
      if (!holders(&who, &unread)) who = "(who holds it cannot be read: " + unread + ")";
      waiting(who);
      told = true;
    }
    if (Clock::now() >= deadline) {
      if (!holders(&who, &unread)) who = "(who, cannot be read: " + unread + ")";
      *error = "the store's structure lock is held by " + (who.empty() ? std::string("another process") : who) +
               ", and it did not come free within " + seconds(waitMs);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool StructureLock::acquire(qev::db::Connection& store, const std::string& home, Mode mode, const std::string& what,
                            int user, int waitMs, std::string* error,
                            const std::function<void(const std::string& holders)>& waiting) {
  release();
  mode_ = mode;
  description_ = describe(what, user);
  if (!open(store, home, error)) {
    release();
    return false;
  }
  // A PostgreSQL session says what it does in its application name, which
  // whoever waits reads from pg_stat_activity.
  qev::db::Rows rows;
  if (kind_ == Kind::kAdvisory &&
      !store.query("select set_config('application_name', ?, false)", {description_}, &rows, error)) {
    release();
    return false;
  }
  if (wait(waitMs, error, waiting)) return true;
  release();
  return false;
}

bool StructureLock::reacquire(qev::db::Connection& store, int waitMs, std::string* error) {
  if (!held_ || kind_ != Kind::kAdvisory) return true;
  held_ = false;
  store_ = &store;
  qev::db::Rows rows;
  if (!store.query("select set_config('application_name', ?, false)", {description_}, &rows, error)) return false;
  return wait(waitMs, error, nullptr);
}

void StructureLock::release() {
  if (kind_ == Kind::kAdvisory && held_ && store_ != nullptr && store_->handle() != SQL_NULL_HDBC &&
      !store_->lostConnection()) {
    const std::string call = mode_ == Mode::kShared ? "pg_advisory_unlock_shared" : "pg_advisory_unlock";
    qev::db::Rows rows;
    std::string unread;
    // A session that cannot answer has lost the lock with itself.
    store_->query("select case when " + call + "(?, ?) then 1 else 0 end", {kLockClass, kStructureLock}, &rows,
                  &unread);
  }
  if (fd_ >= 0) {
    bool busy = false;
    if (held_) fileLock(fd_, F_UNLCK, 0, 1, &busy);
    if (slot_ >= 0) {
      writeSlot(fd_, slot_, '\0', "");
      fileLock(fd_, F_UNLCK, kSlotBase + slot_ * kSlotSize, kSlotSize, &busy);
    }
    ::close(fd_);
  }
  fd_ = -1;
  slot_ = -1;
  held_ = false;
  kind_ = Kind::kNone;
  store_ = nullptr;
}

}  // namespace qevstore
