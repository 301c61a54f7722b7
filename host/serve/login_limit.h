// How fast a password may be guessed at the browser's login: failed
// logins are counted per user name and per client address, and after a
// few of them within a window the name (or the address) is locked out for
// a while, longer with each further failure. A locked-out attempt is
// refused before its password is looked at, so the right password is
// refused too until the lockout ends; a success clears the counts of its
// name and its address.
//
// The names are counted as typed, whether or not such a user exists, and
// every refusal reads the same: the answers tell nobody which names exist.
#ifndef QEV_HOST_SERVE_LOGIN_LIMIT_H
#define QEV_HOST_SERVE_LOGIN_LIMIT_H

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace qevstore::serve {

class LoginLimits {
 public:
  using Clock = std::chrono::steady_clock;

  struct Rules {
    int freeFailures = 5;                         // failures before the first lockout
    std::chrono::seconds window{15 * 60};         // forgotten this long after the last failure
    std::chrono::seconds firstLockout{60};        // after freeFailures
    std::chrono::seconds longestLockout{15 * 60}; // the lockout doubles with each further failure up to this
    size_t tracked = 10000;                       // the most names and addresses remembered at once
  };

  // Thread-safe.
  LoginLimits() = default;
  explicit LoginLimits(Rules rules) : rules_(rules) {}

  // Whether a login as name from address may be tried now. false with the
  // refusal, in plain words, and the seconds to wait.
  bool allowed(const std::string& name, const std::string& address, Clock::time_point now, std::string* refusal,
               int* waitSeconds);
  // The outcome of a login that allowed() let through.
  void failed(const std::string& name, const std::string& address, Clock::time_point now);
  void succeeded(const std::string& name, const std::string& address);

 private:
  struct Failures {
    int count = 0;
    Clock::time_point last, lockedUntil;
  };
  // The callers hold mutex_.
  void count(std::map<std::string, Failures>& table, const std::string& key, Clock::time_point now);
  Clock::time_point lockedUntil(const std::map<std::string, Failures>& table, const std::string& key,
                                Clock::time_point now) const;

  Rules rules_;
  std::mutex mutex_;
  std::map<std::string, Failures> names_, addresses_;
};

}  // namespace qevstore::serve

#endif
