// Loading the plug-in with dlopen.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "host/store/plugin_loader.h"

namespace qevstore {

// A failed load leaves the object empty, with the handle and every entry pointer null. The
// pointers are usable only after true, and only until the next load or unload.
bool Plugin::load(const std::string& path, std::string* error) {
  // Loading again first closes the earlier library, so pointers copied from it must no longer be
  // called.
  unload();
  // RTLD_NOW makes an unresolved function symbol fail here instead of at its first call.
  handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) *error = ::dlerror();
    return false;
  }
// The macro runs once per name in the list; the first missing one undoes the whole load.
#define QEV_ENTRY(name)                                                    \
  name = reinterpret_cast<decltype(name)>(::dlsym(handle, #name));         \
  if (name == nullptr) {                                                   \
    if (error) *error = std::string("entry point missing: ") + #name;      \
    unload();                                                              \
    return false;                                                          \
  }
#include "host/store/plugin_entries.inc"
#undef QEV_ENTRY
  return true;
}

void Plugin::unload() {
  if (handle != nullptr) ::dlclose(handle);
  handle = nullptr;
// Pointers into a closed library would dangle.
#define QEV_ENTRY(name) name = nullptr;
#include "host/store/plugin_entries.inc"
#undef QEV_ENTRY
}

std::string defaultPluginPath() {
  if (const char* env = std::getenv("QEV_LNT_PLUGIN"); env != nullptr && *env != '\0') return env;
  char self[PATH_MAX] = {0};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./qevstore");
  // Keeps the trailing slash: /opt/bin/qevstore gives /opt/bin/.
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  // Installed: PREFIX/bin/qevstore and PREFIX/lib/qevstore/plugins/qev_lnt.so.
  const std::string installed = dir + "../lib/qevstore/plugins/qev_lnt.so";
  if (::access(installed.c_str(), F_OK) == 0) return installed;
  // The build tree: side by side.
  return dir + "qev_lnt.so";
}

}  // namespace qevstore
