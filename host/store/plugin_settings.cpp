// Reading the plug-in's node types from its settings file.
#include "host/store/plugin_settings.h"

#include "host/store/home.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// A missing section or NAME gives the default "", which callers take as no such type.
std::string nameIn(const std::string& file, const std::string& section) {
  char name[128] = {0};
  qev_profile_get_string(section.c_str(), "NAME", "", name, sizeof name, file.c_str());
  return name;
}

}  // namespace

std::vector<PermanentType> permanentTypes(const std::string& home) {
  const std::string file = pluginSettingsPath(home);
  std::vector<PermanentType> types;
  for (int n = 1; n <= kMaxPermanentTypes; ++n) {
    std::string name = nameIn(file, "ATTR" + std::to_string(n));
    // Gaps don't end the scan: with only ATTR1 and ATTR3 named, the result holds attr 1 and 3, so
    // an index is not a type number.
    if (!name.empty()) types.push_back({n, std::move(name)});
  }
  return types;
}

int permanentTypeNamed(const std::string& home, const std::string& name) {
  // The lowest number wins when two types share a name, and an empty name never matches.
  for (const PermanentType& type : permanentTypes(home))
    if (type.name == name) return type.attr;
  return -1;
}

std::string permanentTypeName(const std::string& home, int permanentType) {
  // The number is not checked against kMaxPermanentTypes, so ATTR65 would be looked up too.
  return nameIn(pluginSettingsPath(home), "ATTR" + std::to_string(permanentType));
}

std::string temporaryTypeName(const std::string& home, int temporaryType) {
  return nameIn(pluginSettingsPath(home), "TempAttr" + std::to_string(temporaryType));
}

}  // namespace qevstore
