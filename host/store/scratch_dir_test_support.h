// Shared by the host's tests: a folder of a test's own.
#ifndef QEV_HOST_STORE_SCRATCH_DIR_TEST_SUPPORT_H
#define QEV_HOST_STORE_SCRATCH_DIR_TEST_SUPPORT_H

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace qevstore::testing {

// A new folder named prefix and six random characters below $TMPDIR (else
// /tmp); "" when it cannot be made. The caller removes it.
inline std::string makeScratchDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "_XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace qevstore::testing

#endif
