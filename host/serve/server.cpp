// qevstore serve: the HTTP server, its sessions and its pages' requests.
//
// Each connection is answered on a thread of its own (libmicrohttpd's
// thread per connection), at most ServeOptions::threads requests at once:
// a request that waits for the database or a drawing holds up no other
// connection. (A pool of threads, each polling many connections, kept the
// connections on the thread that accepted them: a few threads took most
// of them, and each of their requests waited for the others'.) Each read
// borrows one of a few connections to the read connection's server (the
// store's own when none is set); pictures come from the one drawing thread
// (drawing.h). Writes on PostgreSQL run on the connection that verified the
// session's login, as the person's own role, one request of the session
// at a time: the database's rights and its audit trail see that role, not
// the server's login. These connections are kept with their sessions and
// closed with them (logout, idle expiry, the server's stop), and there are
// at most ServeOptions::maxLogins of them. On SQLite there is one login
// and its writes go one at a time through the store connection.
//
// Read-your-writes: after a browser session writes, its next reads wait
// (up to kReplayWaitMs) until the server they read from has replayed the
// write (PostgreSQL: the primary's WAL position after the commit, compared
// with pg_last_wal_replay_lsn on the standby), so a put is drawn at once
// for whoever made it; other sessions see it when their standby has it.
#include "host/serve/serve.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "host/serve/drawing.h"
#include "host/serve/identity.h"
#include "host/serve/login_limit.h"
#include "host/store/identity.h"
#include "host/serve/page.h"
#include "host/store/data_source.h"
#include "host/store/element_map.h"
#include "host/store/legend.h"
#include "host/store/node_types.h"
#include "host/store/occupancy.h"
#include "host/store/paths.h"
#include "host/store/rights.h"
#include "host/store/samples.h"
#include "host/store/store_queries.h"
#include "host/store/store_text.h"

namespace qevstore {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessionIdleMinutes = 8 * 60;
constexpr int kReplayWaitMs = 5000;
constexpr int kFreshAfterWriteMs = 5000;
constexpr size_t kMaxBody = 16 * 1024;
constexpr int kMaxSide = 4096;
constexpr const char* kCookie = "qevstore_session";
// How often the sessions' own connections are looked at: a primary lost
// (failed over, restarted) is seen within this time, without a change.
constexpr int kProbeSeconds = 10;
// What a session that lost its own connection is told, on the page and at
// a change it asks for.
constexpr const char* kWritesLost =
    "the store's primary has changed (or restarted) since you logged in, and the connection your changes go through "
    "went with it: the store is still shown, but log in again to make changes";

// ---- texts ---------------------------------------------------------------------

std::string jsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Never a tag inside a document a browser might read as HTML.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) {
          char e[8];
          std::snprintf(e, sizeof e, "\\u%04x", c);
          out += e;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// An application/x-www-form-urlencoded body.
std::map<std::string, std::string> formFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (!pair.empty()) {
      if (eq == std::string::npos)
        fields[percentDecoded(pair)] = "";
      else
        fields[percentDecoded(pair.substr(0, eq))] = percentDecoded(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return fields;
}

bool parseNumber(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789-") != std::string::npos) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// The value of a query argument of the request ("" without it).
std::string queryArgument(MHD_Connection* connection, const char* name) {
  const char* v = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
  return std::string(v == nullptr ? "" : v);
}

// The node, view (0 to 2), picture size (w, h) and show flag (0 or 1, 0
// without it) of a request for a view; false when one is missing or out of
// its range.
bool viewArguments(MHD_Connection* connection, int* node, int* view, int* width, int* height, int* show) {
  const std::string shown = queryArgument(connection, "show");
  return parseNumber(queryArgument(connection, "node"), 1, INT32_MAX, node) &&
         parseNumber(queryArgument(connection, "view"), 0, 2, view) &&
         parseNumber(queryArgument(connection, "w"), 16, kMaxSide, width) &&
         parseNumber(queryArgument(connection, "h"), 16, kMaxSide, height) &&
         parseNumber(shown.empty() ? "0" : shown, 0, 1, show);
}

// The address a request came from, as text ("" when unknown).
std::string clientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "";
  char text[INET6_ADDRSTRLEN] = {0};
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

std::string colourText(QevColour colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return text;
}

// ---- the server's state ----------------------------------------------------------

struct BrowserSession {
  serve::Identity who;  // on PostgreSQL with the role's own connection (who.connection)
  std::mutex writing;   // held by the request that writes on who.connection
  std::string csrf;
  Clock::time_point lastSeen;
  std::string writtenAt;  // the store's WAL position after this session's last write
  Clock::time_point wroteWhen;
  bool wrote = false;
  // Its own connection was lost: it reads on, and its changes are refused
  // with kWritesLost until the person logs in again.
  std::atomic<bool> writesLost{false};
};

// A few connections to the server the reads go to, lent one at a time.
class ReadPool {
 public:
  bool start(const SessionOptions& options, int count, std::string* error) {
    options_ = options;
    options_.readsOnly = true;
    for (int i = 0; i < count; ++i) {
      auto c = std::make_unique<qev::db::Connection>();
      if (!connectStore(options_, c.get(), error)) return false;
      free_.push_back(c.get());
      all_.push_back(std::move(c));
    }
    return true;
  }
  qev::db::Connection* take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !free_.empty(); });
    qev::db::Connection* c = free_.back();
    free_.pop_back();
    return c;
  }
  // Gives a connection back; one whose server went away is made again.
  void give(qev::db::Connection* c) {
    if (c->lostConnection()) {
      std::string ignored;
      c->disconnect();
      connectStore(options_, c, &ignored);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(c);
    }
    ready_.notify_one();
  }

 private:
  SessionOptions options_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<qev::db::Connection*> free_;
  std::vector<std::unique_ptr<qev::db::Connection>> all_;
};

class Lent {
 public:
  explicit Lent(ReadPool& pool) : pool_(pool), c_(pool.take()) {}
  ~Lent() { pool_.give(c_); }
  qev::db::Connection& operator*() { return *c_; }
  qev::db::Connection* operator->() { return c_; }

 private:
  ReadPool& pool_;
  qev::db::Connection* c_;
};

struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply jsonReply(int status, const std::string& body) {
  Reply r;
  r.status = status;
  r.body = body;
  return r;
}
Reply refusal(int status, const std::string& why) { return jsonReply(status, "{\"error\": " + jsonString(why) + "}"); }

class Server {
 public:
  explicit Server(const ServeOptions& options) : options_(options) {}

  bool start(std::string* error);
  void stop();
  Reply answer(const std::string& method, const std::string& url, MHD_Connection* connection,
               const std::string& body);
  // Holds one of the options_.threads places of the requests answered at
  // once while it lives.
  class Answering {
   public:
    explicit Answering(Server& server) : server_(server) {
      std::unique_lock<std::mutex> lock(server_.answeringMutex_);
      server_.answeringFree_.wait(lock, [this] { return server_.answering_ < server_.options_.threads; });
      ++server_.answering_;
    }
    ~Answering() {
      {
        std::lock_guard<std::mutex> lock(server_.answeringMutex_);
        --server_.answering_;
      }
      server_.answeringFree_.notify_one();
    }

   private:
    Server& server_;
  };
  // The requests of a logged-in session.
  Reply answerSession(BrowserSession& s, const std::string& method, const std::string& url,
                      MHD_Connection* connection, const std::string& body);

 private:
  // ---- sessions
  std::shared_ptr<BrowserSession> sessionOf(MHD_Connection* connection);
  Reply loggedIn(serve::Identity who);
  Reply login(const std::map<std::string, std::string>& fields, const std::string& address);
  Reply keyLogin(const std::string& key, const std::string& address);
  // A login's check of its name and secret from address, within the
  // lockouts of failed logins; a 429 refusal when locked out.
  bool checkLogin(const std::string& name, const std::string& secret, const std::string& address,
                  serve::Identity* who, Reply* refused);
  Reply logout(MHD_Connection* connection);
  // Closes the lost connection of session s, which goes on reading; the
  // caller holds s.writing.
  void loseWrites(BrowserSession& s);
  // Asks the sessions' own connections whether their server is still
  // there: one of them, and all when that one is lost (a failover loses
  // them all at once).
  void probeSessions();
  // Removes the sessions idle too long; the caller holds sessionsMutex_ and
  // drops *gone after releasing it, which closes their connections.
  void sweepIdle(Clock::time_point now, std::vector<std::shared_ptr<BrowserSession>>* gone);
  // Sessions that keep a connection of their own, and logins on their way to one.
  size_t keptConnections() const;
  std::string cookie(const std::string& token, int maxAge) const;

  // ---- reads
  Reply me(BrowserSession& s);
  Reply top(BrowserSession& s);
  Reply viewMap(BrowserSession& s, MHD_Connection* connection);
  Reply viewPicture(BrowserSession& s, MHD_Connection* connection);
  Reply search(BrowserSession& s, const std::string& query);
  Reply position(BrowserSession& s, const std::string& node);
  // ---- writes
  Reply write(BrowserSession& s, const std::string& action, const std::map<std::string, std::string>& fields);
  Reply writeOn(qev::db::Connection& store, BrowserSession& s, const std::string& action,
                const std::map<std::string, std::string>& fields);

  // Waits until the read connection's server has what session s wrote.
  void waitForReplay(qev::db::Connection& store, BrowserSession& s);
  std::string utf8(const std::string& stored) const { return storeToUtf8(stored, encoding_); }
  std::string stored(const std::string& utf8) const { return utf8ToStore(utf8, encoding_); }
  bool see(qev::db::Connection& store, BrowserSession& s, int node, int level, std::string* error) {
    return requireRight(store, s.who.user, node, level, "see node " + std::to_string(node), error);
  }
  std::string describe(const std::string& path, int depth, const Occupancy& o, const Sample* sample);

  ServeOptions options_;
  StoreEncoding encoding_{};
  bool postgres_ = false;
  bool separateReads_ = false;
  std::unique_ptr<serve::Identities> identities_;
  serve::LoginLimits limits_;
  std::mutex answeringMutex_;
  std::condition_variable answeringFree_;
  int answering_ = 0;
  serve::Drawing drawing_;
  ReadPool reads_;
  std::mutex writeMutex_;
  qev::db::Connection write_;
  std::mutex sessionsMutex_;
  std::map<std::string, std::shared_ptr<BrowserSession>> sessions_;
  size_t loginsUnderway_ = 0;  // role logins past the limit's check and not yet sessions
  // Ends idle sessions (and closes their connections) without waiting for
  // the next request.
  std::thread sweeper_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  MHD_Daemon* daemon_ = nullptr;
  std::string certificate_, key_;
  std::string loginKey_;
};

std::string Server::cookie(const std::string& token, int maxAge) const {
  std::string c = std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                  std::to_string(maxAge);
  if (!certificate_.empty()) c += "; Secure";
  return c;
}

std::shared_ptr<BrowserSession> Server::sessionOf(MHD_Connection* connection) {
  const char* token = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kCookie);
  if (token == nullptr) return nullptr;
  std::shared_ptr<BrowserSession> expired;  // closed after the lock is released
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  auto found = sessions_.find(token);
  if (found == sessions_.end()) return nullptr;
  const auto now = Clock::now();
  if (now - found->second->lastSeen > std::chrono::minutes(kSessionIdleMinutes)) {
    expired = std::move(found->second);
    sessions_.erase(found);
    return nullptr;
  }
  found->second->lastSeen = now;
  return found->second;
}

void Server::sweepIdle(Clock::time_point now, std::vector<std::shared_ptr<BrowserSession>>* gone) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->second->lastSeen > std::chrono::minutes(kSessionIdleMinutes)) {
      gone->push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t Server::keptConnections() const {
  size_t kept = loginsUnderway_;
  for (const auto& entry : sessions_)
    if (entry.second->who.connection) ++kept;
  return kept;
}

void Server::loseWrites(BrowserSession& s) {
  std::unique_ptr<qev::db::Connection> gone;  // closed after the lock is released
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    gone = std::move(s.who.connection);
  }
  if (!s.writesLost.exchange(true))
    std::fprintf(stderr, "qevstore serve: %s (user %d) lost the connection to the store's primary\n",
                 s.who.name.c_str(), s.who.user);
}

void Server::probeSessions() {
  std::vector<std::shared_ptr<BrowserSession>> kept;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (const auto& entry : sessions_)
      if (entry.second->who.connection) kept.push_back(entry.second);
  }
  bool all = false;
  for (const auto& s : kept) {
    // A session busy with a change finds a loss itself.
    std::unique_lock<std::mutex> writing(s->writing, std::try_to_lock);
    if (!writing.owns_lock() || !s->who.connection) continue;
    if (s->who.connection->probe()) {
      if (!all) return;
      continue;
    }
    loseWrites(*s);
    all = true;
  }
}

Reply Server::loggedIn(serve::Identity who) {
  std::string token, csrf;
  if (!serve::randomHex(32, &token) || !serve::randomHex(32, &csrf))
    return refusal(500, "the system's random source failed");
  auto s = std::make_shared<BrowserSession>();
  const std::string name = who.name;
  const int user = who.user;
  // A read-only server makes no change: the connection that checked the
  // password has nothing more to do.
  if (options_.readOnly) who.connection.reset();
  s->who = std::move(who);
  s->csrf = csrf;
  s->lastSeen = Clock::now();
  std::vector<std::shared_ptr<BrowserSession>> gone;  // closed after the lock is released
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sweepIdle(s->lastSeen, &gone);
    sessions_[token] = s;
  }
  std::fprintf(stderr, "qevstore serve: %s (user %d) logged in\n", name.c_str(), user);
  Reply r = jsonReply(200, "{\"user\": " + std::to_string(user) + "}");
  r.headers.emplace_back("Set-Cookie", cookie(token, kSessionIdleMinutes * 60));
  return r;
}

bool Server::checkLogin(const std::string& name, const std::string& secret, const std::string& address,
                        serve::Identity* who, Reply* refused) {
  std::string why;
  int wait = 0;
  if (!limits_.allowed(name, address, Clock::now(), &why, &wait)) {
    *refused = refusal(429, why);
    refused->headers.emplace_back("Retry-After", std::to_string(wait));
    return false;
  }
  if (!identities_->login(name, secret, who, &why)) {
    limits_.failed(name, address, Clock::now());
    *refused = refusal(401, why);
    return false;
  }
  limits_.succeeded(name, address);
  return true;
}

Reply Server::login(const std::map<std::string, std::string>& fields, const std::string& address) {
  auto field = [&fields](const char* name) {
    auto f = fields.find(name);
    return f == fields.end() ? std::string() : f->second;
  };
  serve::Identity who;
  Reply refused;
  const bool passwords = identities_->takesPasswords();
  // Each role login keeps a connection to the store for as long as its
  // session lasts: a bounded number of them, counted before the connect.
  if (passwords) {
    std::vector<std::shared_ptr<BrowserSession>> gone;
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sweepIdle(Clock::now(), &gone);
    if (keptConnections() >= static_cast<size_t>(options_.maxLogins))
      return refusal(503, "this server has " + std::to_string(options_.maxLogins) +
                              " people logged in, as many as it takes (--max-logins): try again when someone "
                              "has logged out");
    ++loginsUnderway_;
  }
  const bool ok = checkLogin(passwords ? field("name") : "", passwords ? field("password") : field("key"), address,
                             &who, &refused);
  if (passwords) {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    --loginsUnderway_;
  }
  if (!ok) return refused;
  return loggedIn(std::move(who));
}

Reply Server::keyLogin(const std::string& key, const std::string& address) {
  serve::Identity who;
  Reply refused;
  if (identities_->takesPasswords()) return refusal(401, "this server logs in with a name and a password");
  if (!checkLogin("", key, address, &who, &refused)) return refused;
  Reply r = loggedIn(std::move(who));
  r.status = 303;
  r.headers.emplace_back("Location", "/");
  r.body.clear();
  return r;
}

Reply Server::logout(MHD_Connection* connection) {
  const char* token = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kCookie);
  std::shared_ptr<BrowserSession> gone;  // closed after the lock is released
  if (token != nullptr) {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    auto found = sessions_.find(token);
    if (found != sessions_.end()) {
      gone = std::move(found->second);
      sessions_.erase(found);
    }
  }
  Reply r = jsonReply(200, "{}");
  r.headers.emplace_back("Set-Cookie", cookie("", 0));
  return r;
}

void Server::waitForReplay(qev::db::Connection& store, BrowserSession& s) {
  if (!postgres_ || !separateReads_) return;
  std::string writtenAt;
  {
    // A write of this session under way sets it.
    std::lock_guard<std::mutex> lock(s.writing);
    if (!s.wrote) return;
    writtenAt = s.writtenAt;
  }
  if (writtenAt.empty()) return;
  const auto until = Clock::now() + std::chrono::milliseconds(kReplayWaitMs);
  while (Clock::now() < until) {
    std::optional<int64_t> replayed;
    std::string error;
    if (!store.queryInt("select case when pg_is_in_recovery() and (pg_last_wal_replay_lsn() is null or"
                        " pg_last_wal_replay_lsn() < cast(? as pg_lsn)) then 0 else 1 end",
                        {writtenAt}, &replayed, &error) ||
        !replayed || *replayed == 1)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Reply Server::me(BrowserSession& s) {
  const bool lost = s.writesLost;
  return jsonReply(200, "{\"user\": " + std::to_string(s.who.user) + ", \"name\": " + jsonString(s.who.name) +
                            ", \"csrf\": " + jsonString(s.csrf) +
                            ", \"readOnly\": " + (options_.readOnly ? "true" : "false") +
                            ", \"writesLost\": " + (lost ? "true" : "false") +
                            (lost ? std::string(", \"notice\": ") + jsonString(kWritesLost) : std::string()) + "}");
}

Reply Server::top(BrowserSession& s) {
  Lent store(reads_);
  int node = 0;
  std::string error;
  if (!firstTopLevelNode(*store, &node, &error)) return refusal(500, error);
  if (node == 0) return refusal(404, "the store holds no tank yet");
  if (!see(*store, s, node, kRightShow, &error)) return refusal(403, error);
  return jsonReply(200, "{\"node\": " + std::to_string(node) + "}");
}

// The tooltip of a child: its path and what it holds (sample, when it is
// a tube position with one).
std::string Server::describe(const std::string& path, int depth, const Occupancy& o, const Sample* sample) {
  std::string tip = utf8(path);
  if (depth == kTubeDepth) {
    if (sample != nullptr) {
      tip += ": sample " + std::to_string(sample->id);
      if (!sample->name.empty()) tip += " " + utf8(sample->name);
      if (!sample->code.empty()) tip += ", bar code " + utf8(sample->code);
    } else {
      tip += ": free";
    }
  } else if (o.positions == 0) {
    tip += ": nothing laid out";
  } else {
    tip += ": " + std::to_string(o.occupied) + " of " + std::to_string(o.positions) + " tube positions hold samples";
  }
  return tip;
}

// The samples present in the children of node, by child: one query.
bool samplesBelow(qev::db::Connection& store, int node, std::map<int, Sample>* samples, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select s.num_node, s.num_id, s.chr_name, s.chr_code, s.num_state from sample_info s"
                   " join container_node c on c.num_node = s.num_node where c.num_fnode = ? and s.num_deleted = 0",
                   {node}, &rows, error))
    return false;
  auto trimmed = [](const std::optional<std::string>& text) {
    std::string t = text.value_or("");
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  for (const qev::db::Row& row : rows) {
    if (row.size() < 5 || !row[0] || !row[1]) continue;
    Sample sample;
    sample.node = std::atoi(row[0]->c_str());
    sample.id = std::atoi(row[1]->c_str());
    sample.name = trimmed(row[2]);
    sample.code = trimmed(row[3]);
    sample.state = row[4] ? std::atoi(row[4]->c_str()) : 0;
    sample.present = true;
    (*samples)[sample.node] = sample;
  }
  return true;
}

// The element shapes of the node's type in client coordinates of a
// width x height picture, with each child's node, tooltip and colour: the
// overlay the page lays over the picture for clicks and tooltips.
Reply Server::viewMap(BrowserSession& s, MHD_Connection* connection) {
  int node = 0, view = 0, width = 0, height = 0, show = 0;
  if (!viewArguments(connection, &node, &view, &width, &height, &show))
    return refusal(400, "give node, view (0 to 2), w and h (16 to 4096) and show (0 or 1)");
  Lent store(reads_);
  waitForReplay(*store, s);
  std::string error;
  if (!see(*store, s, node, kRightShow, &error)) return refusal(403, error);
  std::optional<PositionRow> row;
  if (!positionRow(*store, node, &row, &error)) return refusal(500, error);
  if (!row) return refusal(404, "no node " + std::to_string(node));
  Paths paths(*store, options_.common.home);
  std::string path;
  int depth = 0;
  if (!paths.pathOf(node, &path, &depth, &error)) return refusal(500, error);
  std::ostringstream out;
  out << "{\"node\": " << node << ", \"view\": " << view << ", \"depth\": " << depth
      << ", \"path\": " << jsonString(utf8(path)) << ", \"legend\": [";
  const bool tubes = depth + 1 >= kTubeDepth;
  bool first = true;
  for (const LegendEntry& e : legendOf(show, tubes)) {
    out << (first ? "" : ", ") << "{\"colour\": \"" << colourText(e.colour) << "\", \"text\": " << jsonString(e.text)
        << "}";
    first = false;
  }
  out << "], \"elements\": [";
  std::string type = row->layoutType;
  while (!type.empty() && type.back() == ' ') type.pop_back();
  NodeType layout;
  std::vector<Occupancy> occupancy;
  std::vector<ChildPosition> children;
  if (!type.empty() && readNodeType(options_.common.home, type, &layout, &error)) {
    std::map<int, Sample> samples;
    if (!childrenOccupancy(*store, node, depth + 1, &occupancy, &error) ||
        !childPositions(*store, node, &children, &error) ||
        (depth + 1 == kTubeDepth && !samplesBelow(*store, node, &samples, &error)))
      return refusal(500, error);
    std::map<int, const Occupancy*> byNode;
    for (const Occupancy& o : occupancy) byNode[o.node] = &o;
    std::map<int, int> nodeAt;
    for (const ChildPosition& c : children) nodeAt[c.position] = c.node;
    const ViewRectangle rect = viewRectangle(options_.common.home, 0, view, width, height);
    const double scale = rect.scale();
    auto x = [&](double px) { return static_cast<int>(rect.left + px * scale + 0.5); };
    auto y = [&](double py) { return static_cast<int>(rect.top + py * scale + 0.5); };
    first = true;
    for (size_t i = 0; i < layout.elements.size(); ++i) {
      const NodeTypeElement& e = layout.elements[i];
      const int position = static_cast<int>(i) + 1;
      auto at = nodeAt.find(position);
      if (at == nodeAt.end()) continue;
      std::ostringstream points;
      if (layout.shape == 1) {
        points << x(e.x0) << ',' << y(e.y0) << ' ' << x(e.x1) << ',' << y(e.y0) << ' ' << x(e.x1) << ',' << y(e.y1)
               << ' ' << x(e.x0) << ',' << y(e.y1);
      } else {
        // A sector counter-clockwise on the screen from its first arc end
        // to its second around its centre, as elementAt reads it.
        const double r = std::hypot(e.x0 - e.x1, e.y0 - e.y1);
        const double start = std::atan2(-(e.y0 - e.y1), e.x0 - e.x1);
        double end = std::atan2(-(e.y2 - e.y1), e.x2 - e.x1);
        while (end <= start) end += 2 * M_PI;
        points << x(e.x1) << ',' << y(e.y1);
        const int steps = 12;
        for (int k = 0; k <= steps; ++k) {
          const double a = start + (end - start) * k / steps;
          points << ' ' << x(e.x1 + r * std::cos(a)) << ',' << y(e.y1 - r * std::sin(a));
        }
      }
      Occupancy o;
      auto found = byNode.find(at->second);
      if (found != byNode.end()) o = *found->second;
      out << (first ? "" : ", ") << "{\"node\": " << at->second << ", \"position\": " << position
          << ", \"label\": " << jsonString(utf8(positionLabel(layout, position))) << ", \"points\": \""
          << points.str() << "\", \"tip\": "
          << jsonString(describe(path + "/" + positionLabel(layout, position), depth + 1, o,
                                 samples.count(at->second) != 0 ? &samples[at->second] : nullptr))
          << ", \"occupied\": " << o.occupied << ", \"positions\": " << o.positions << "}";
      first = false;
    }
  }
  out << "]}";
  return jsonReply(200, out.str());
}

Reply Server::viewPicture(BrowserSession& s, MHD_Connection* connection) {
  int node = 0, view = 0, width = 0, height = 0, show = 0;
  if (!viewArguments(connection, &node, &view, &width, &height, &show))
    return refusal(400, "give node, view (0 to 2), w and h (16 to 4096) and show (0 or 1)");
  const bool fresh = s.wrote && Clock::now() - s.wroteWhen < std::chrono::milliseconds(kFreshAfterWriteMs);
  serve::PictureKey key;
  {
    // The stamp is read here, on the read connection, and the connection
    // given back before any wait for the drawing thread.
    Lent store(reads_);
    waitForReplay(*store, s);
    std::string error;
    if (!see(*store, s, node, kRightShow, &error)) return refusal(403, error);
    if (!drawing_.keyOf(*store, node, view, width, height, show, fresh, &key, &error))
      return refusal(store->lostConnection() ? 503 : 500, error);
  }
  serve::Picture picture = drawing_.draw(key);
  if (!picture.ok) return refusal(500, picture.error);
  Reply r;
  r.type = "image/png";
  r.body = std::move(picture.png);
  return r;
}

Reply Server::search(BrowserSession& s, const std::string& query) {
  std::string text = query;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text.empty() || text.size() > 200) return refusal(400, "give a path, a sample number, a bar code or a name");
  Lent store(reads_);
  waitForReplay(*store, s);
  Paths paths(*store, options_.common.home);
  const std::string wanted = stored(text);
  const bool digits = text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10;
  int node = 0;
  std::string how, error, why;
  std::optional<Sample> sample;
  if (text.find('/') != std::string::npos) {
    if (paths.resolve(wanted, &node, nullptr, &why)) how = "path";
  } else if (digits && sampleById(*store, std::atoi(text.c_str()), &sample, &error) && sample && sample->present) {
    node = sample->node;
    how = "sample number";
  } else if (sampleByCode(*store, wanted, &sample, &error) && sample && sample->present) {
    node = sample->node;
    how = "bar code";
  } else if (containerWithCode(*store, wanted, &node, &error) && node != 0) {
    how = "bar code";
  } else {
    qev::db::Rows rows;
    node = 0;
    if (store->query("select num_node from sample_info where num_deleted = 0 and chr_name = ? order by num_id",
                     {wanted}, &rows, &error) &&
        !rows.empty() && rows[0][0]) {
      node = std::atoi(rows[0][0]->c_str());
      how = "name";
    } else if (digits && paths.resolve(wanted, &node, nullptr, &why)) {
      how = "path";
    }
  }
  if (node == 0) return refusal(404, "nothing found for " + text + (why.empty() ? "" : ": " + utf8(why)));
  if (!see(*store, s, node, kRightSee, &error)) return refusal(403, error);
  // The chain from the tank down, for the page to open each view.
  std::vector<int> chain;
  for (int at = node; at > 0 && chain.size() < 8;) {
    chain.insert(chain.begin(), at);
    std::optional<int> parent;
    if (!parentOf(*store, at, &parent, &error)) return refusal(500, error);
    at = parent ? *parent : 0;
  }
  std::string path;
  paths.pathOf(node, &path, nullptr, &error);
  std::ostringstream out;
  out << "{\"node\": " << node << ", \"by\": " << jsonString(how) << ", \"path\": " << jsonString(utf8(path))
      << ", \"chain\": [";
  for (size_t i = 0; i < chain.size(); ++i) out << (i ? ", " : "") << chain[i];
  out << "]}";
  return jsonReply(200, out.str());
}

Reply Server::position(BrowserSession& s, const std::string& nodeText) {
  int node = 0;
  if (!parseNumber(nodeText, 1, INT32_MAX, &node)) return refusal(400, "give node");
  Lent store(reads_);
  waitForReplay(*store, s);
  std::string error;
  if (!see(*store, s, node, kRightSee, &error)) return refusal(403, error);
  Paths paths(*store, options_.common.home);
  std::string path;
  int depth = 0;
  if (!paths.pathOf(node, &path, &depth, &error)) return refusal(404, utf8(error));
  std::optional<PositionRow> row;
  if (!positionRow(*store, node, &row, &error) || !row) return refusal(500, error);
  Occupancy o;
  if (!nodeOccupancy(*store, node, depth, &o, &error)) return refusal(500, error);
  std::ostringstream out;
  out << "{\"node\": " << node << ", \"path\": " << jsonString(utf8(path)) << ", \"depth\": " << depth
      << ", \"kind\": " << jsonString(depthName(depth)) << ", \"code\": " << jsonString(utf8(row->code))
      << ", \"type\": " << jsonString(utf8(row->layoutType)) << ", \"positions\": " << o.positions
      << ", \"occupied\": " << o.occupied;
  if (depth == kTubeDepth) {
    std::optional<Sample> sample;
    if (!sampleAt(*store, node, &sample, &error)) return refusal(500, error);
    if (sample) {
      out << ", \"sample\": {\"id\": " << sample->id << ", \"name\": " << jsonString(utf8(sample->name))
          << ", \"code\": " << jsonString(utf8(sample->code)) << ", \"state\": " << sample->state << "}";
      std::vector<SampleEvent> events;
      if (!sampleHistory(*store, sample->id, &events, &error)) return refusal(500, error);
      out << ", \"history\": [";
      for (size_t i = 0; i < events.size(); ++i) {
        const SampleEvent& e = events[i];
        out << (i ? ", " : "") << "{\"action\": " << jsonString(e.action) << ", \"user\": " << e.user
            << ", \"when\": " << jsonString(utf8(e.when)) << ", \"from\": " << jsonString(utf8(e.fromPath))
            << ", \"to\": " << jsonString(utf8(e.toPath)) << ", \"command\": " << jsonString(e.command) << "}";
      }
      out << "]";
    } else {
      out << ", \"sample\": null";
    }
  }
  out << "}";
  return jsonReply(200, out.str());
}

Reply Server::write(BrowserSession& s, const std::string& action, const std::map<std::string, std::string>& fields) {
  if (options_.readOnly) return refusal(403, "this server is read only: it changes nothing in the store");
  if (!postgres_) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (write_.handle() == SQL_NULL_HDBC || write_.lostConnection()) {
      std::string error;
      write_.disconnect();
      if (!connectStore(options_.common, &write_, &error))
        return refusal(503, "the store's primary cannot be reached: " + error);
    }
    return writeOn(write_, s, action, fields);
  }
  // The role's own connection, one request at a time. Without the password
  // it cannot be made again: a session that lost it (a connection idle for
  // hours may have, unseen until asked) logs in again.
  std::unique_lock<std::mutex> lock(s.writing);
  qev::db::Connection* own = s.who.connection.get();
  if (own == nullptr || !own->probe()) {
    if (own != nullptr) {
      loseWrites(s);
      lock.unlock();
      probeSessions();
    }
    return refusal(401, kWritesLost);
  }
  Reply r = writeOn(*own, s, action, fields);
  if (own->lostConnection()) {
    loseWrites(s);
    if (r.status != 200)
      r = refusal(401, "the connection to the store's primary was lost during the change, which may or may not have "
                       "been made: look at the position, and log in again to make changes");
  }
  return r;
}

Reply Server::writeOn(qev::db::Connection& store, BrowserSession& s, const std::string& action,
                      const std::map<std::string, std::string>& fields) {
  auto field = [&fields](const char* name) {
    auto f = fields.find(name);
    return f == fields.end() ? std::string() : f->second;
  };
  SampleDesk desk(store, options_.common.home, s.who.user, newCommandId());
  std::string done, error;
  bool ok = false;
  if (action == "put" || action == "scan") {
    SampleDesk::NewSample sample;
    sample.code = stored(field("code"));
    sample.name = stored(field("name"));
    std::string position = stored(field("position"));
    if (action == "scan") {
      // The scanned code into the first free tube position of the box.
      int box = 0, depth = 0;
      std::vector<int> tubes;
      if (sample.code.empty()) return refusal(400, "scan a bar code");
      if (!desk.paths().resolvePosition(stored(field("box")), &box, &error) ||
          !desk.paths().pathOf(box, &position, &depth, &error))
        return refusal(404, utf8(error));
      if (!freeTubes(store, box, depth, 1, &tubes, &error)) return refusal(500, error);
      if (tubes.empty()) return refusal(409, utf8(position) + " has no free tube position");
      if (!desk.paths().pathOf(tubes[0], &position, nullptr, &error)) return refusal(500, utf8(error));
    }
    if (field("id").empty() && action == "scan") {
      std::optional<int64_t> next;
      if (!store.queryInt("select coalesce(max(num_id), 0) + 1 from sample_info", {}, &next, &error) || !next)
        return refusal(500, error);
      sample.id = static_cast<int>(*next);
    } else if (!parseNumber(field("id"), 1, INT32_MAX, &sample.id)) {
      return refusal(400, "a sample number is a number above 0");
    }
    ok = desk.put(position, sample, &done, &error);
  } else if (action == "take") {
    ok = desk.take(stored(field("position")), &done, &error);
  } else if (action == "move") {
    ok = desk.move(stored(field("from")), stored(field("to")), &done, &error);
  } else {
    return refusal(404, "no such action");
  }
  if (!ok) return refusal(store.lostConnection() ? 503 : 409, utf8(error));
  s.wrote = true;
  s.wroteWhen = Clock::now();
  if (postgres_ && separateReads_) {
    qev::db::Rows rows;
    std::string ignored;
    if (store.query("select cast(pg_current_wal_lsn() as text)", &rows, &ignored) && !rows.empty() && rows[0][0])
      s.writtenAt = *rows[0][0];
  }
  return jsonReply(200, "{\"done\": " + jsonString(utf8(done)) + "}");
}

Reply Server::answer(const std::string& method, const std::string& url, MHD_Connection* connection,
                     const std::string& body) {
  Answering slot(*this);
  if (method == "GET" && (url == "/" || url == "/app.js" || url == "/app.css")) {
    Reply r;
    r.type = url == "/" ? "text/html; charset=utf-8"
                        : url == "/app.js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8";
    r.body = url == "/" ? serve::pageHtml() : url == "/app.js" ? serve::pageScript() : serve::pageStyle();
    return r;
  }
  if (method == "GET" && url == "/login") return keyLogin(queryArgument(connection, "key"), clientAddress(connection));
  if (method == "GET" && url == "/api/login") {
    return jsonReply(200, std::string("{\"passwords\": ") + (identities_->takesPasswords() ? "true" : "false") + "}");
  }
  if (method == "POST" && url == "/login") return login(formFields(body), clientAddress(connection));
  std::shared_ptr<BrowserSession> s = sessionOf(connection);
  if (!s) return refusal(401, "log in first");
  Reply r = answerSession(*s, method, url, connection, body);
  // Tells the page, on whatever it asked, that its changes need a new login.
  if (s->writesLost) r.headers.emplace_back("X-Writes-Lost", "1");
  return r;
}

Reply Server::answerSession(BrowserSession& session, const std::string& method, const std::string& url,
                            MHD_Connection* connection, const std::string& body) {
  BrowserSession* s = &session;
  if (method == "POST") {
    // Every write carries the session's token, which a page of another
    // site cannot read.
    const char* token = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-CSRF-Token");
    if (token == nullptr || !serve::sameSecret(token, s->csrf)) return refusal(403, "the request's token is missing or wrong");
    if (url == "/logout") return logout(connection);
    if (url.compare(0, 5, "/api/") == 0) return write(*s, url.substr(5), formFields(body));
    return refusal(404, "no such page");
  }
  if (method != "GET") return refusal(405, "only GET and POST");
  if (url == "/api/me") return me(*s);
  if (url == "/api/top") return top(*s);
  if (url == "/api/view") return viewMap(*s, connection);
  if (url == "/view.png") return viewPicture(*s, connection);
  if (url == "/api/search") return search(*s, queryArgument(connection, "q"));
  if (url == "/api/position") return position(*s, queryArgument(connection, "node"));
  return refusal(404, "no such page");
}

// ---- libmicrohttpd ---------------------------------------------------------------

struct Upload {
  std::string body;
  bool tooLarge = false;
};

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* data, size_t* size, void** state) {
  auto* server = static_cast<Server*>(cls);
  if (*state == nullptr) {
    *state = new Upload;
    return MHD_YES;
  }
  auto* upload = static_cast<Upload*>(*state);
  if (*size != 0) {
    if (upload->body.size() + *size > kMaxBody)
      upload->tooLarge = true;
    else
      upload->body.append(data, *size);
    *size = 0;
    return MHD_YES;
  }
  Reply reply = upload->tooLarge ? refusal(413, "the request is too large")
                                 : server->answer(method, url, connection, upload->body);
  MHD_Response* response =
      MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", reply.type.c_str());
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Content-Security-Policy",
                          "default-src 'self'; img-src 'self'; frame-ancestors 'none'; form-action 'self'");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  for (const auto& h : reply.headers) MHD_add_response_header(response, h.first.c_str(), h.second.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return queued;
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Upload*>(*state);
  *state = nullptr;
}

bool readText(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

bool loopback(const std::string& address) { return address.compare(0, 4, "127.") == 0; }

bool Server::start(std::string* error) {
  encoding_ = storeEncodingOf(options_.common.home);
  const std::string source = storeConnection(options_.common.home, options_.common.connect);
  separateReads_ = !readConnection(options_.common.home, options_.common.readConnect).empty();
  if (!options_.certificate.empty() &&
      (!readText(options_.certificate, &certificate_, error) || !readText(options_.key, &key_, error)))
    return false;
  // The drawing session first: it brings the store up to date when it is
  // the store's own connection.
  SessionOptions drawing = options_.common;
  drawing.readsOnly = true;
  if (!drawing_.start(drawing, error)) return false;
  if (!reads_.start(options_.common, options_.readConnections, error)) return false;
  if (source.empty()) {
    // SQLite: no accounts to check; the login that started the server,
    // on a loopback address, with the key printed below.
    if (!loopback(options_.address)) {
      *error = "a server on a SQLite store listens on a loopback address only (127.x.x.x): it has no accounts to "
               "log in with";
      return false;
    }
    if (!serve::randomHex(24, &loginKey_)) {
      *error = "the system's random source failed";
      return false;
    }
    const passwd* account = ::getpwuid(::getuid());
    // The key logs in as the login that started the server, as the store
    // knows it.
    qevstore::Identity starter;
    {
      Lent probe(reads_);
      if (!resolveIdentity(*probe, &starter, error)) return false;
    }
    if (!starter.known()) {
      *error = "the login " + starter.login + " is no user of this store (qevstore user add)";
      return false;
    }
    // An administrator may serve as someone else (--user N; the drawing
    // session above has refused it to anyone else).
    const int user = options_.common.user != 0 ? options_.common.user : starter.user;
    identities_ = serve::startingLogin(loginKey_, user, account ? account->pw_name : "you");
  } else {
    identities_ = serve::databaseRoles(source, serve::storeUsers());
  }
  {
    Lent probe(reads_);
    postgres_ = (*probe).engine().find("PostgreSQL") != std::string::npos;
  }
  // On PostgreSQL each person writes on their own role's connection; the
  // server's login writes nothing.
  if (!options_.readOnly && !postgres_ && !connectStore(options_.common, &write_, error)) return false;
  sweeper_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(sessionsMutex_);
    while (!stopped_) {
      std::vector<std::shared_ptr<BrowserSession>> gone;
      sweepIdle(Clock::now(), &gone);
      lock.unlock();
      gone.clear();  // their connections close here, outside the lock
      probeSessions();
      lock.lock();
      stopping_.wait_for(lock, std::chrono::seconds(kProbeSeconds), [this] { return stopped_; });
    }
  });
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (inet_pton(AF_INET, options_.address.c_str(), &where.sin_addr) != 1) {
    *error = "--listen: " + options_.address + " is no IPv4 address";
    return false;
  }
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  if (!certificate_.empty()) flags |= MHD_USE_TLS;
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_SOCK_ADDR, 0, &where},
      {MHD_OPTION_CONNECTION_TIMEOUT, 30, nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, 1000, nullptr},
  };
  if (!certificate_.empty()) {
    items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(certificate_.c_str())});
    items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(key_.c_str())});
  }
  items.push_back({MHD_OPTION_END, 0, nullptr});
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, this, MHD_OPTION_ARRAY, items.data(),
                             MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
             " (in use, or a certificate that does not read)";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  const int port = info != nullptr ? info->port : options_.port;
  const std::string base =
      std::string(certificate_.empty() ? "http" : "https") + "://" + options_.address + ":" + std::to_string(port);
  std::printf("serving %s/%s\n", base.c_str(), options_.readOnly ? " (read only)" : "");
  if (!loginKey_.empty()) std::printf("log in at %s/login?key=%s\n", base.c_str(), loginKey_.c_str());
  std::fflush(stdout);
  return true;
}

void Server::stop() {
  // No request runs after the daemon has stopped: the sessions' connections
  // are closed then.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  std::map<std::string, std::shared_ptr<BrowserSession>> gone;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    stopped_ = true;
    gone.swap(sessions_);
  }
  stopping_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  gone.clear();
  drawing_.stop();
}

}  // namespace

bool serveStore(const ServeOptions& options, std::string* error) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Every thread started from here on leaves the signals to this one.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  Server server(options);
  if (!server.start(error)) {
    server.stop();
    return false;
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  std::fprintf(stderr, "qevstore serve: stopping\n");
  server.stop();
  return true;
}

}  // namespace qevstore
