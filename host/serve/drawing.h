// The views as the plug-in draws them, for the browser: PNG pictures made
// on one drawing thread, kept in a cache.
//
// The plug-in's drawing keeps module-wide state (the node table, the view
// buffer, the pointer state), so it is called from one thread only: the
// thread this class starts, which owns the session the plug-in is open in.
// One thread with a cache rather than a pool of processes, because the
// pages ask for few distinct pictures (a node, its view and the window's
// size) many times over, and a picture stays right until its tank changes:
// the cache key holds the change stamp of what the view shows (the node's
// subtree; for a tank, the tank's stamp of host/store/store_queries.h),
// read at most every kStampMs per node, so a change is drawn within that
// time and a picture asked for again costs no drawing at all.
#ifndef QEV_HOST_SERVE_DRAWING_H
#define QEV_HOST_SERVE_DRAWING_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/store/session.h"

namespace qevstore::serve {

struct Picture {
  bool ok = false;
  std::string png;    // the picture's bytes
  std::string error;  // when not ok
};

// Thread-safe: any thread may ask for a picture; the plug-in is called on
// the drawing thread alone.
class Drawing {
 public:
  static constexpr int kStampMs = 200;
  static constexpr size_t kCacheSize = 512;

  Drawing() = default;
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // Starts the drawing thread and its session on options (the read
  // connection for a session that only reads). false with a message when
  // the session does not start.
  bool start(const SessionOptions& options, std::string* error);
  void stop();

  // The view of node at width x height, coloured by showType. Blocks until
  // drawn (or found in the cache). fresh reads the tank's stamp now rather
  // than within kStampMs: for whoever just changed the tank.
  Picture draw(int node, int view, int width, int height, int showType, bool fresh = false);

  // Pictures drawn and pictures served from the cache so far.
  long drawn() const;
  long cached() const;

 private:
  void run(SessionOptions options, std::promise<std::string>* started);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(Session&)>> jobs_;
  bool stopping_ = false;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qevstore::serve

#endif
