// qev_attr and qev_attrmodify: the node-type commands of the module.
#include <cstdio>

#include "core/host_calls.h"
#include "core/messages.h"
#include "lifecycle/module_state.h"
#include "qev/qev_lnt.h"

// Makes temporary node type m (section TempAttr<m>) from permanent type
// attrIndex (section ATTR<n>), copying only its NAME, and returns m. Checks
// nothing: a missing ATTR section gives a type named "0".
extern "C" int32_t qev_attr(int32_t, int32_t attrIndex, int32_t, int32_t) {
  gLog(gState.context, "qev_attr", "...");
  const char* ini = gState.context.moduleIniFile;
  const int32_t m = qev_profile_get_int("SYSTEM", "TempNum", 0, ini) + 1;
  char text[32];
  std::snprintf(text, sizeof text, "%d", m);
  qev_profile_write_string("SYSTEM", "TempNum", text, ini);
  char section[32];
  std::snprintf(section, sizeof section, "ATTR%d", attrIndex);
  char name[256];
  qev_profile_get_string(section, "NAME", "0", name, sizeof name, ini);
  std::snprintf(section, sizeof section, "TempAttr%d", m);
  qev_profile_write_string(section, "NAME", name, ini);
  return m;
}

// This module has no node-type attributes that can be edited; it says so in
// a modal message box with an OK button and returns 1 once it is closed.
extern "C" int32_t qev_attrmodify(int32_t, int32_t, int32_t) {
  gLog(gState.context, "qev_attrmodify", "...");
  const char* text = qev_lang_gettext(kCatalogue, kMsg062Key, kMsg062Default);
  qev_message_box(text, kModuleName, QEV_MB_OK);
  return 1;
}
