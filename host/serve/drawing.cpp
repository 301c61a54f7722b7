// The drawing thread of the browser view and its cache of pictures.
#include "host/serve/drawing.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "host/store/host_context.h"
#include "host/store/store_queries.h"
#include "qev/platform.h"

namespace qevstore::serve {

// What the drawing thread keeps; read and written on that thread only,
// but for the counters.
struct Drawing::State {
  using Clock = std::chrono::steady_clock;
  using Key = std::tuple<int, int, int, int, int, std::string, int64_t, int64_t>;
  struct Stamp {
    StoreStamp stamp;
    Clock::time_point read;
  };
  std::map<int, std::pair<int, int>> placeOf;  // node -> its top-level container and its depth
  std::map<int, Stamp> stamps;                 // by node
  std::list<std::pair<Key, std::string>> pictures;  // the most recently used first
  std::map<Key, std::list<std::pair<Key, std::string>>::iterator> byKey;
  std::map<Key, std::shared_future<Picture>> underway;  // asked of the drawing thread, not yet drawn
  std::string folder;  // where a picture is written before it is read back
  // Guards placeOf, stamps, pictures, byKey and underway, which the asking
  // threads use; the drawing thread only adds what it drew.
  std::mutex cache;

  static Key keyOf(const PictureKey& k) {
    return Key{k.node, k.view, k.width, k.height, k.showType, k.stamp.modified, k.stamp.rows,
               k.stamp.samples};
  }

  // The picture of key when the cache holds it; marks it used.
  bool cachedPicture(const Key& key, std::string* png) {
    auto hit = byKey.find(key);
    if (hit == byKey.end()) return false;
    pictures.splice(pictures.begin(), pictures, hit->second);
    *png = hit->second->second;
    ++cached;
    return true;
  }
  std::atomic<long> drawn{0}, cached{0};
};

namespace {

// The top-level container above node, and node's depth below it.
bool tankOf(qev::db::Connection& store, int node, int* tank, int* depth, std::string* error) {
  for (int steps = 0, at = node; steps < 16; ++steps) {
    std::optional<int> parent;
    if (!parentOf(store, at, &parent, error)) return false;
    if (!parent || *parent == 0) {
      *tank = at;
      *depth = steps;
      return true;
    }
    at = *parent;
  }
  *error = "node " + std::to_string(node) + " lies deeper than a store goes";
  return false;
}

// What a view of node shows changes only with node's subtree: its rows'
// latest dat_modify and their number, and the samples present in it with
// their positions and states. A rack or a box is stamped by that subtree
// alone, so the writes in one box leave every other box's pictures in the
// cache; a tank by the tank's stamp (host/store/store_queries.h).
bool viewStamp(qev::db::Connection& store, int node, int tank, int depth, StoreStamp* stamp, std::string* error) {
  if (depth == 0) return storeStamp(store, tank, stamp, error);
  const std::string below = depth == 1 ? "c.num_node = ? or c.num_fnode = ? or c.num_fnode in"
                                         " (select num_node from container_node where num_fnode = ?)"
                                       : "c.num_node = ? or c.num_fnode = ? or c.num_fnode = ?";
  qev::db::Rows rows;
  if (!store.query("select max(c.dat_modify), count(c.num_node), count(s.num_id),"
                   " coalesce(sum(cast(s.num_id as bigint) * (c.num_posinfnode + 1) + s.num_state), 0)"
                   " from container_node c left join sample_info s on s.num_node = c.num_node and s.num_deleted = 0"
                   " where " + below,
                   {node, node, node}, &rows, error))
    return false;
  if (rows.empty()) return true;
  auto number = [&rows](size_t column) {
    return rows[0].size() > column && rows[0][column] ? std::atoll(rows[0][column]->c_str()) : 0LL;
  };
  stamp->modified = rows[0][0].value_or("");
  stamp->rows = number(1) * 1000000 + number(2);
  stamp->samples = number(3);
  return true;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

Drawing::~Drawing() { stop(); }

bool Drawing::start(const SessionOptions& options, std::string* error) {
  state_ = std::make_shared<State>();
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qevstore_serve_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a folder for the pictures: " + pattern + ": " + std::strerror(errno);
    return false;
  }
  state_->folder = pattern;
  std::promise<std::string> started;
  std::future<std::string> result = started.get_future();
  thread_ = std::thread(&Drawing::run, this, options, &started);
  *error = result.get();
  if (error->empty()) return true;
  thread_.join();
  std::error_code ec;
  std::filesystem::remove_all(state_->folder, ec);
  return false;
}

void Drawing::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::error_code ec;
  if (state_) std::filesystem::remove_all(state_->folder, ec);
}

long Drawing::drawn() const { return state_ ? state_->drawn.load() : 0; }
long Drawing::cached() const { return state_ ? state_->cached.load() : 0; }

void Drawing::run(SessionOptions options, std::promise<std::string>* started) {
  Session session;
  std::string error;
  if (!session.start(options, &error)) {
    started->set_value(error.empty() ? "the drawing session did not start" : error);
    return;
  }
  started->set_value("");
  while (true) {
    std::function<void(Session&)> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Jobs asked for before the stop are done: someone waits for each.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(session);
  }
}

bool Drawing::keyOf(qev::db::Connection& store, int node, int view, int width, int height, int showType, bool fresh,
                    PictureKey* key, std::string* error) {
  std::shared_ptr<State> state = state_;
  if (!state) {
    *error = "the drawing has not started";
    return false;
  }
  *key = PictureKey{node, view, width, height, showType, StoreStamp()};
  const auto now = State::Clock::now();
  std::pair<int, int> place;
  {
    std::lock_guard<std::mutex> lock(state->cache);
    auto kept = state->stamps.find(node);
    if (!fresh && kept != state->stamps.end() && now - kept->second.read < std::chrono::milliseconds(kStampMs)) {
      key->stamp = kept->second.stamp;
      return true;
    }
    auto known = state->placeOf.find(node);
    if (known != state->placeOf.end()) place = known->second;
  }
  if (place.first == 0) {
    if (!tankOf(store, node, &place.first, &place.second, error)) return false;
    std::lock_guard<std::mutex> lock(state->cache);
    state->placeOf[node] = place;
  }
  if (!viewStamp(store, node, place.first, place.second, &key->stamp, error)) return false;
  std::lock_guard<std::mutex> lock(state->cache);
  State::Stamp& kept = state->stamps[node];
  // A stamp read later by another thread stays.
  if (kept.read <= now) kept = {key->stamp, now};
  return true;
}

Picture Drawing::draw(const PictureKey& asked) {
  std::shared_ptr<State> state = state_;
  Picture picture;
  if (!state) {
    picture.error = "the drawing has not started";
    return picture;
  }
  const State::Key key = State::keyOf(asked);
  auto done = std::make_shared<std::promise<Picture>>();
  std::shared_future<Picture> result = done->get_future().share();
  {
    std::unique_lock<std::mutex> lock(state->cache);
    if (state->cachedPicture(key, &picture.png)) {
      picture.ok = true;
      return picture;
    }
    auto drawing = state->underway.find(key);
    if (drawing != state->underway.end()) {
      std::shared_future<Picture> same = drawing->second;
      lock.unlock();
      return same.get();
    }
    state->underway.emplace(key, result);
  }
  auto job = [asked, key, done, state](Session& session) {
    Picture picture;
    // Whatever the outcome, the waiting requests have it and the next one
    // asks again.
    auto finish = [&]() {
      std::lock_guard<std::mutex> lock(state->cache);
      if (picture.ok) {
        state->pictures.emplace_front(key, picture.png);
        state->byKey[key] = state->pictures.begin();
        if (state->pictures.size() > kCacheSize) {
          state->byKey.erase(state->pictures.back().first);
          state->pictures.pop_back();
        }
      }
      state->underway.erase(key);
      done->set_value(picture);
    };
    QevWindow* window = qev_window_create(asked.width, asked.height);
    if (window == nullptr) {
      picture.error = "cannot make a window of that size";
      return finish();
    }
    session.plugin().qev_setshowtype(asked.showType, 0, 0);
    char err[256] = {0};
    int rc;
    // A failed drawing is tried once more: after making a lost connection
    // again, or kRetryMs later. A layout removed on the primary takes its
    // temporary node type's file from the home at once, while what the
    // drawing session reads may name that type for a moment longer (under
    // a writer that removes and lays out a box over and over, 20 ms was
    // not always enough; 100 ms was).
    for (int attempt = 0; attempt < 2; ++attempt) {
      {
        DrawingScope drawing;
        rc = session.plugin().qev_show(window, asked.view, asked.node, 0, err, sizeof err);
      }
      if (rc == 0 || attempt > 0) break;
      std::string ignored;
      if (session.connectionLost()) {
        if (!session.reconnect(&ignored)) break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
      }
      err[0] = '\0';
    }
    const std::string file = state->folder + "/view.png";
    // The fastest compression: a picture is drawn to be sent at once.
    const bool saved = rc == 0 && qev_window_save_png_level(window, file.c_str(), 1);
    qev_window_destroy(window);
    if (rc != 0)
      picture.error = "the view could not be drawn" + (err[0] ? std::string(": ") + err : std::string());
    else if (!saved)
      picture.error = "the picture could not be written";
    else if ((picture.png = readAll(file)).empty())
      picture.error = "the picture could not be read back";
    else
      picture.ok = true;
    if (picture.ok) ++state->drawn;
    finish();
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !thread_.joinable()) {
      std::lock_guard<std::mutex> cacheLock(state->cache);
      state->underway.erase(key);
      picture.error = "the server is stopping";
      done->set_value(picture);
      return picture;
    }
    jobs_.push_back(job);
  }
  wake_.notify_one();
  return result.get();
}

}  // namespace qevstore::serve
