// A folder of a test's own, and reading a file whole: shared by every test
// program, the module's and the host's.
#ifndef QEV_TESTING_SCRATCH_DIR_H
#define QEV_TESTING_SCRATCH_DIR_H

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qev::testing {

// A new folder named prefix and six random characters below $TMPDIR (else
// /tmp); "" when it cannot be made. The caller removes it.
inline std::string makeScratchDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "_XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A folder of the test program's own, made on the first call and removed
// with everything in it when the program exits, so that test programs
// running at the same time (another build's, say) never share a file.
// Ends with a slash; the temporary folder itself when none can be made.
inline const std::string& programScratchDir(const std::string& prefix) {
  static const std::string folder = [&prefix] {
    static const std::string made = makeScratchDir(prefix);
    if (made.empty()) return std::string(P_tmpdir) + "/";
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made + "/";
  }();
  return folder;
}

// The whole content of a file; "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qev::testing

#endif
