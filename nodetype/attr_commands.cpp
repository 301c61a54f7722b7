// The node-type commands of the module.
#include "nodetype/attr_commands.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/host_calls.h"
#include "core/messages.h"
#include "nodetype/node_record.h"
#include "qev/platform.h"

namespace {

// The way out of a refused qev_attr: the reason logged, -1.
int32_t refuse(const ModuleContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t refuse(const ModuleContext& ctx, const char* format, ...) {
  char message[384];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  gLog(ctx, "qev_attr", message);
  return -1;
}

}  // namespace

int32_t gMakeTempNodeType(const ModuleContext& ctx, int32_t attrIndex) {
  gLog(ctx, "qev_attr", "...");
  const char* ini = ctx.moduleIniFile;
  // The whole step runs under the settings file's lock, so that hosts sharing
  // the home never get one number twice or a number that names another type.
  struct Lock {
    const char* path;
    bool held;
    ~Lock() {
      if (held) qev_profile_unlock(path);
    }
  } lock{ini, qev_profile_lock(ini) != 0};
  const int32_t count = qev_profile_get_int("SYSTEM", "TempNum", 0, ini);
  // The next number must be a new one: none past the end of the range, none
  // below 1 (a negative count was not written by this module).
  if (count < 0 || count == INT32_MAX) return refuse(ctx, "[SYSTEM] TempNum %d of %s leaves no next number", count, ini);
  const int32_t m = count + 1;
  char section[32];
  std::snprintf(section, sizeof section, "ATTR%d", attrIndex);
  char name[256];
  qev_profile_get_string(section, "NAME", "0", name, sizeof name, ini);
  // A name cut to the node record's field would name another type's file.
  if (std::strlen(name) > sizeof(NodeRecord::typeName) - 1)
    return refuse(ctx, "[%s] NAME is longer than %zu characters", section, sizeof(NodeRecord::typeName) - 1);
  char text[32];
  std::snprintf(text, sizeof text, "%d", m);
  if (!qev_profile_write_string("SYSTEM", "TempNum", text, ini)) return refuse(ctx, "Cannot write %s", ini);
  std::snprintf(section, sizeof section, "TempAttr%d", m);
  if (!qev_profile_write_string(section, "NAME", name, ini)) {
    // Without its NAME the number names no type: it is given back.
    std::snprintf(text, sizeof text, "%d", count);
    qev_profile_write_string("SYSTEM", "TempNum", text, ini);
    return refuse(ctx, "Cannot write %s", ini);
  }
  return m;
}

int32_t gShowNoEditableAttributes(const ModuleContext& ctx) {
  gLog(ctx, "qev_attrmodify", "...");
  const char* text = qev_lang_gettext(kCatalogue, kMsg062Key, kMsg062Default);
  qev_message_box(text, kModuleName, QEV_MB_OK);
  return 1;
}
