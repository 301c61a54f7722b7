// The lockouts of the browser's login after failed attempts.
#include "host/serve/login_limit.h"

#include <algorithm>

namespace qevstore::serve {

// Gives now itself for an unknown key or a lockout that has run out, so the caller can take the
// later of two results and compare it with now.
LoginLimits::Clock::time_point LoginLimits::lockedUntil(const std::map<std::string, Failures>& table,
                                                        const std::string& key, Clock::time_point now) const {
  auto found = table.find(key);
  if (found == table.end() || found->second.lockedUntil <= now) return now;
  return found->second.lockedUntil;
}

bool LoginLimits::allowed(const std::string& name, const std::string& address, Clock::time_point now,
                          std::string* refusal, int* waitSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point until = std::max(lockedUntil(names_, name, now), lockedUntil(addresses_, address, now));
  if (until <= now) return true;
  // Rounded up, so that waiting the reported seconds reaches the end of the lockout: 1.2 seconds
  // left are reported as 2.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  *waitSeconds = static_cast<int>(seconds);
  // Rounded up as well: 61 seconds read as 2 minutes.
  const long minutes = (seconds + 59) / 60;
  const std::string wait = seconds < 60 ? std::to_string(seconds) + (seconds == 1 ? " second" : " seconds")
                                        : std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  *refusal = "too many failed logins with this name or from this computer: logging in is blocked for " + wait +
             ", then try again (the right password does not help before then)";
  return false;
}

void LoginLimits::count(std::map<std::string, Failures>& table, const std::string& key, Clock::time_point now) {
  // Only a key not yet in a full table needs room; a known one is updated in place.
  if (table.size() >= rules_.tracked && table.find(key) == table.end()) {
    // Forget what has run out; when that is not enough, the oldest
    // failure that locks nothing out.
    for (auto it = table.begin(); it != table.end();)
      it = now - it->second.last > rules_.window && it->second.lockedUntil <= now ? table.erase(it) : std::next(it);
    if (table.size() >= rules_.tracked)
      table.erase(std::min_element(table.begin(), table.end(), [now](const auto& a, const auto& b) {
        // Entries without a lockout sort first, then those with the older last failure, so a
        // locked entry goes only when all are locked.
        const bool aLocked = a.second.lockedUntil > now, bLocked = b.second.lockedUntil > now;
        return aLocked != bLocked ? bLocked : a.second.last < b.second.last;
      }));
  }
  Failures& f = table[key];
  // A lockout still running keeps its count even when the window is over, so the next failure
  // lengthens it instead of starting afresh.
  if (f.count > 0 && now - f.last > rules_.window && f.lockedUntil <= now) f = Failures();
  ++f.count;
  f.last = now;
  if (f.count >= rules_.freeFailures) {
    auto lockout = rules_.firstLockout;
    // With the default rules the fifth failure gives 60 seconds, the sixth 120, the eighth 480;
    // the ninth reaches 960 and is cut to 900 below. Stopping at the longest also keeps a high
    // count from overflowing the doubling.
    for (int i = rules_.freeFailures; i < f.count && lockout < rules_.longestLockout; ++i) lockout *= 2;
    f.lockedUntil = now + std::min(lockout, rules_.longestLockout);
  }
}

void LoginLimits::failed(const std::string& name, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  count(names_, name, now);
  count(addresses_, address, now);
}

void LoginLimits::succeeded(const std::string& name, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only this pair starts again from zero; failures counted under other names or addresses stay.
  names_.erase(name);
  addresses_.erase(address);
}

}  // namespace qevstore::serve
