// The store-wide lock between the work that changes a store's structure
// and a repair of it. Layouts and removals hold it shared, so that any
// number of them run at once; a repair holds it alone, so that it never
// takes a container that a layout is still filling for a half-made one,
// and no layout or removal starts while it works.
//
// On PostgreSQL it is an advisory lock of the store's database, held by the
// connection's session; on SQLite a lock on a file beside the store's file
// (the store's file name with "-lock" added), held by the process; on any
// other engine the same on a file in the home's data folder. Either goes
// when its holder ends, however it ends: a layout that is killed leaves no
// lock behind. Whoever waits is told who holds it: each holder describes
// itself (what it does, its user, its process, its host, since when), in
// the session's application_name on PostgreSQL, in a slot of the lock file
// that it holds locked elsewhere.
//
// Not thread-safe; one lock object used by one thread.
#ifndef QEV_HOST_STORE_STRUCTURE_LOCK_H
#define QEV_HOST_STORE_STRUCTURE_LOCK_H

#include <functional>
#include <string>

#include "db/connection.h"

namespace qevstore {

class StructureLock {
 public:
  enum class Mode { kShared, kExclusive };

  StructureLock() = default;
  ~StructureLock() { release(); }
  StructureLock(const StructureLock&) = delete;
  StructureLock& operator=(const StructureLock&) = delete;

  // Takes the lock on the store of connection (home: the home whose data
  // folder carries the lock on an engine that has none of its own), waiting
  // up to waitMs while a holder of the other mode (or, for kExclusive, any
  // holder) has it. what names the work for whoever waits ("check
  // --repair"), user the user it runs for. waiting, when given, is called
  // once with the holders' descriptions when the lock is not free at once.
  // false with a message naming who holds it when the wait runs out, or the
  // driver's or the system's message; nothing is held then.
  bool acquire(qev::db::Connection& store, const std::string& home, Mode mode, const std::string& what, int user,
               int waitMs, std::string* error,
               const std::function<void(const std::string& holders)>& waiting = nullptr);
  // Takes the lock again on a new connection to the same store (after the
  // old one was lost, and a PostgreSQL lock with it), in the same mode.
  bool reacquire(qev::db::Connection& store, int waitMs, std::string* error);
  // Lets it go; nothing when it is not held.
  void release();
  bool held() const { return held_; }
  Mode mode() const { return mode_; }

  // The other holders of the lock on the store, one description each, "; "
  // between them ("" for none). false with the driver's or the system's
  // message.
  bool holders(std::string* text, std::string* error);

 private:
  enum class Kind { kNone, kAdvisory, kFile };
  bool open(qev::db::Connection& store, const std::string& home, std::string* error);
  bool tryLock(bool* got, std::string* error);
  bool wait(int waitMs, std::string* error, const std::function<void(const std::string& holders)>& waiting);

  Kind kind_ = Kind::kNone;
  Mode mode_ = Mode::kShared;
  qev::db::Connection* store_ = nullptr;
  std::string home_;
  std::string description_;
  bool held_ = false;
  // The lock file: its descriptor and the slot this holder describes itself in.
  std::string file_;
  int fd_ = -1;
  int slot_ = -1;
};

}  // namespace qevstore

#endif
