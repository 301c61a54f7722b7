// What the host reads of the plug-in's settings in HOME/etc/qev_lnt.ini: the
// permanent node types ([ATTRn] NAME=<type>) and the temporary ones
// ([TempAttrn] NAME=<type>). Names are in the plug-in's code page.
#ifndef QEV_HOST_STORE_PLUGIN_SETTINGS_H
#define QEV_HOST_STORE_PLUGIN_SETTINGS_H

#include <string>
#include <vector>

namespace qevstore {

struct PermanentType {
  int attr = 0;  // n of ATTRn
  std::string name;
};

// The permanent node types are ATTR1 to ATTR<kMaxPermanentTypes>.
constexpr int kMaxPermanentTypes = 64;

// The permanent types ATTR1 to ATTR64 that have a NAME, in number order.
std::vector<PermanentType> permanentTypes(const std::string& home);

// The number n of the permanent type ATTRn named name, or -1.
int permanentTypeNamed(const std::string& home, const std::string& name);

// The NAME of permanent node type n ("" when none).
std::string permanentTypeName(const std::string& home, int permanentType);

// The NAME of temporary node type n ("" when none).
std::string temporaryTypeName(const std::string& home, int temporaryType);

}  // namespace qevstore

#endif
