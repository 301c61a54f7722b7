// The node-type commands of the module.
#include "nodetype/attr_commands.h"

#include <cstdio>

#include "core/host_calls.h"
#include "core/messages.h"
#include "qev/platform.h"

int32_t gMakeTempNodeType(const ModuleContext& ctx, int32_t attrIndex) {
  gLog(ctx, "qev_attr", "...");
  const char* ini = ctx.moduleIniFile;
  // The whole step runs under the settings file's lock, so that hosts sharing
  // the home never get one number twice or a number that names another type.
  const int32_t locked = qev_profile_lock(ini);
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
  if (locked) qev_profile_unlock(ini);
  return m;
}

int32_t gShowNoEditableAttributes(const ModuleContext& ctx) {
  gLog(ctx, "qev_attrmodify", "...");
  const char* text = qev_lang_gettext(kCatalogue, kMsg062Key, kMsg062Default);
  qev_message_box(text, kModuleName, QEV_MB_OK);
  return 1;
}
