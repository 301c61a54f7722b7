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

// $QEV_LNT_PLUGIN when set; else the installed plug-in relative to the
// running program (../lib/qevstore/plugins/qev_lnt.so) when it is there;
// else the one beside the program, as the build tree has it.
std::string defaultPluginPath();

}  // namespace qevstore

#endif
