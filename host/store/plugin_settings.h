// What the host reads of the plug-in's settings in HOME/etc/qev_lnt.ini: the
// permanent node types ([ATTRn] NAME=<type>) and the temporary ones
// ([TempAttrn] NAME=<type>). Names are in the plug-in's code page.
//
// The file is read as the plug-in reads it: a missing file, section or key
// names no type. A file that is there but cannot be read (a folder in its
// place, no permission) is a failure: each function then returns false
// with a message, so that it is never taken for a file without types.
#ifndef QEV_HOST_STORE_PLUGIN_SETTINGS_H
#define QEV_HOST_STORE_PLUGIN_SETTINGS_H

#include <optional>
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
bool permanentTypes(const std::string& home, std::vector<PermanentType>* types, std::string* error);

// The number n of the permanent type ATTRn named name; nullopt without one.
bool permanentTypeNamed(const std::string& home, const std::string& name, std::optional<int>* attr,
                        std::string* error);

// The NAME of permanent node type n ("" when none).
bool permanentTypeName(const std::string& home, int permanentType, std::string* name, std::string* error);

// The NAME of temporary node type n ("" when none).
bool temporaryTypeName(const std::string& home, int temporaryType, std::string* name, std::string* error);

}  // namespace qevstore

#endif
