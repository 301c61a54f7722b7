// What the benchmarks that run qevstore as a program share: where the
// program is, running a shell command, and the median of a series.
#ifndef QEV_BENCH_BENCH_SUPPORT_H
#define QEV_BENCH_BENCH_SUPPORT_H

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/process.h"

namespace qev::bench {

// The folder of the running program, with a slash: qevstore lies beside it.
inline std::string binDir() {
  char self[PATH_MAX] = {0};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./");
  return path.substr(0, path.find_last_of('/') + 1);
}

// text as one word for sh.
inline std::string quoted(const std::string& text) { return qev::testing::shellQuoted(text); }

// Runs a command line through sh; true when it exits with 0.
inline bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// The middle value of a series (the upper of the two middle ones for an
// even count).
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace qev::bench

#endif
