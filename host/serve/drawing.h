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
//
// The stamps are read by the asking threads on their own connections, not
// on the drawing thread: a picture in the cache never waits behind a
// drawing, and the drawing thread does nothing but draw. Requests for a
// picture being drawn wait for that drawing rather than queue another.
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
#include "host/store/store_queries.h"

namespace qevstore::serve {

struct Picture {
  bool ok = false;
  std::string png;    // the picture's bytes
  std::string error;  // when not ok
};

// A view asked for (node, view, size, colours) and the change stamp of
// what it shows: what a picture is kept by.
struct PictureKey {
  int node = 0, view = 0, width = 0, height = 0, showType = 0;
  StoreStamp stamp;
};

// Thread-safe: any thread may ask for a picture; the plug-in is called on
// the drawing thread alone.
class Drawing {
 public:
  static constexpr int kStampMs = 200;
  static constexpr size_t kCacheSize = 512;
  static constexpr int kRetryMs = 100;  // before a failed drawing is tried again

  Drawing() = default;
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // Starts the drawing thread and its session on options (the read
  // connection for a session that only reads). false with a message when
  // the session does not start.
  bool start(const SessionOptions& options, std::string* error);
  void stop();

  // The key of the view of node at width x height, coloured by showType,
  // with its stamp read on store (a connection to the drawing session's
  // server) when the one kept is older than kStampMs, or now when fresh:
  // for whoever just changed the tank. false with a message when store
  // fails.
  bool keyOf(qev::db::Connection& store, int node, int view, int width, int height, int showType, bool fresh,
             PictureKey* key, std::string* error);
  // The picture of key, from the cache or drawn. Blocks until drawn.
  Picture draw(const PictureKey& key);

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
