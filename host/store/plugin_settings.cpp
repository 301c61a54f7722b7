// Reading the plug-in's node types from its settings file.
#include "host/store/plugin_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/store/home.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// The profile calls answer a file they cannot read with the defaults, as
// they do a missing one; a first byte read tells the two apart.
bool readable(const std::string& file, std::string* error) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  // A missing file counts as readable, so callers go on and find no names instead of reporting a
  // failure.
  if (fd < 0 && errno == ENOENT) return true;
  char byte;
  // Opening alone proves too little: a folder opens read-only and fails only at the read. An empty
  // file gives 0 bytes and passes.
  const bool read = fd >= 0 && ::read(fd, &byte, 1) >= 0;
  // Saved before the close, which may overwrite errno.
  const int why = errno;
  if (fd >= 0) ::close(fd);
  if (read) return true;
  *error = "cannot read the node types in " + file + ": " + std::strerror(why);
  return false;
}

std::string nameIn(const std::string& file, const std::string& section) {
  char name[128] = {0};
  qev_profile_get_string(section.c_str(), "NAME", "", name, sizeof name, file.c_str());
  return name;
}

// On failure *name keeps its old value.
bool nameOf(const std::string& home, const std::string& section, std::string* name, std::string* error) {
  const std::string file = pluginSettingsPath(home);
  if (!readable(file, error)) return false;
  *name = nameIn(file, section);
  return true;
}

}  // namespace

bool permanentTypes(const std::string& home, std::vector<PermanentType>* types, std::string* error) {
  const std::string file = pluginSettingsPath(home);
  types->clear();
  if (!readable(file, error)) return false;
  // A number without a NAME is skipped and does not end the scan: with only ATTR1 and ATTR3 named,
  // the list holds 1 and 3.
  for (int n = 1; n <= kMaxPermanentTypes; ++n) {
    std::string name = nameIn(file, "ATTR" + std::to_string(n));
    if (!name.empty()) types->push_back({n, std::move(name)});
  }
  return true;
}

// An empty name matches nothing, since unnamed types never enter the list. After false, attr is
// nullopt too, so only the return value tells a failure from no match.
bool permanentTypeNamed(const std::string& home, const std::string& name, std::optional<int>* attr,
                        std::string* error) {
  attr->reset();
  std::vector<PermanentType> types;
  if (!permanentTypes(home, &types, error)) return false;
  for (const PermanentType& type : types)
    if (type.name == name) {
      *attr = type.attr;
      // Of two types with the same name, the lower number wins.
      break;
    }
  return true;
}

bool permanentTypeName(const std::string& home, int permanentType, std::string* name, std::string* error) {
  return nameOf(home, "ATTR" + std::to_string(permanentType), name, error);
}

bool temporaryTypeName(const std::string& home, int temporaryType, std::string* name, std::string* error) {
  return nameOf(home, "TempAttr" + std::to_string(temporaryType), name, error);
}

}  // namespace qevstore
