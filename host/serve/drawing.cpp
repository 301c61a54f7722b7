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
  std::string folder;  // where a picture is written before it is read back
  // Guards stamps, pictures and byKey: a picture whose stamp is recent is
  // taken from the cache by the asking thread itself, without waiting
  // behind a drawing.
  std::mutex cache;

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

Picture Drawing::draw(int node, int view, int width, int height, int showType, bool fresh) {
  std::shared_ptr<State> state = state_;
  if (!fresh && state) {
    std::lock_guard<std::mutex> lock(state->cache);
    auto kept = state->stamps.find(node);
    if (kept != state->stamps.end() && State::Clock::now() - kept->second.read < std::chrono::milliseconds(kStampMs)) {
      const StoreStamp& stamp = kept->second.stamp;
      const State::Key key{node, view, width, height, showType, stamp.modified, stamp.rows, stamp.samples};
      Picture picture;
      if (state->cachedPicture(key, &picture.png)) {
        picture.ok = true;
        return picture;
      }
    }
  }
  std::promise<Picture> done;
  std::future<Picture> result = done.get_future();
  auto job = [&, state](Session& session) {
    Picture picture;
    std::string error;
    auto failed = [&](const std::string& why) {
      picture.error = why;
      done.set_value(picture);
    };
    // A lost connection is made again once, and the job done from the start.
    auto nodeStamp = [&](StoreStamp* stamp) {
      auto known = state->placeOf.find(node);
      if (known == state->placeOf.end()) {
        std::pair<int, int> place;
        if (!tankOf(session.store(), node, &place.first, &place.second, &error)) return false;
        known = state->placeOf.emplace(node, place).first;
      }
      const auto now = State::Clock::now();
      {
        std::lock_guard<std::mutex> lock(state->cache);
        auto kept = state->stamps.find(node);
        if (!fresh && kept != state->stamps.end() && now - kept->second.read < std::chrono::milliseconds(kStampMs)) {
          *stamp = kept->second.stamp;
          return true;
        }
      }
      if (!viewStamp(session.store(), node, known->second.first, known->second.second, stamp, &error)) return false;
      std::lock_guard<std::mutex> lock(state->cache);
      state->stamps[node] = {*stamp, now};
      return true;
    };
    StoreStamp stamp;
    if (!nodeStamp(&stamp)) {
      if (!session.connectionLost() || !session.reconnect(&error) || !nodeStamp(&stamp)) return failed(error);
    }
    const State::Key key{node, view, width, height, showType, stamp.modified, stamp.rows, stamp.samples};
    {
      std::lock_guard<std::mutex> lock(state->cache);
      if (state->cachedPicture(key, &picture.png)) {
        picture.ok = true;
        done.set_value(picture);
        return;
      }
    }
    QevWindow* window = qev_window_create(width, height);
    if (window == nullptr) return failed("cannot make a window of that size");
    session.plugin().qev_setshowtype(showType, 0, 0);
    char err[256] = {0};
    int rc;
    {
      DrawingScope drawing;
      rc = session.plugin().qev_show(window, view, node, 0, err, sizeof err);
    }
    const std::string file = state->folder + "/view.png";
    // The fastest compression: a picture is drawn to be sent at once.
    const bool saved = rc == 0 && qev_window_save_png_level(window, file.c_str(), 1);
    qev_window_destroy(window);
    if (rc != 0) return failed("the view could not be drawn" + (err[0] ? std::string(": ") + err : std::string()));
    if (!saved) return failed("the picture could not be written");
    picture.png = readAll(file);
    picture.ok = !picture.png.empty();
    if (!picture.ok) return failed("the picture could not be read back");
    ++state->drawn;
    std::lock_guard<std::mutex> lock(state->cache);
    state->pictures.emplace_front(key, picture.png);
    state->byKey[key] = state->pictures.begin();
    if (state->pictures.size() > kCacheSize) {
      state->byKey.erase(state->pictures.back().first);
      state->pictures.pop_back();
    }
    done.set_value(picture);
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !thread_.joinable()) {
      Picture none;
      none.error = "the server is stopping";
      return none;
    }
    jobs_.push_back(job);
  }
  wake_.notify_one();
  return result.get();
}

}  // namespace qevstore::serve
