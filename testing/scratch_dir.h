// A folder of a test's own, and reading a file whole: shared by every test
// program, the module's and the host's.
#ifndef QEV_TESTING_SCRATCH_DIR_H
#define QEV_TESTING_SCRATCH_DIR_H

#include <stdlib.h>

#include <cstdlib>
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

// The whole content of a file; "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qev::testing

#endif
