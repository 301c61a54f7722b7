// Loading qev_lnt.so by path and resolving its 22 entry points.
#ifndef QEV_HOST_STORE_PLUGIN_LOADER_H
#define QEV_HOST_STORE_PLUGIN_LOADER_H

#include <string>

#include "qev/qev_lnt.h"

namespace qevstore {

struct Plugin {
  void* handle = nullptr;
#define QEV_ENTRY(name) decltype(&::name) name = nullptr;
#include "host/store/plugin_entries.inc"
#undef QEV_ENTRY

  // Loads the library and resolves every entry point; false with a message.
  bool load(const std::string& path, std::string* error);
  void unload();
  ~Plugin() { unload(); }
};

// The plug-in beside the running program (or $QEV_LNT_PLUGIN).
std::string defaultPluginPath();

}  // namespace qevstore

#endif
