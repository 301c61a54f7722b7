/*
 * The host's plug-in table, as the plug-in reads it: 16 entries of 356 bytes
 * starting 544 bytes into the table. An entry starts with the plug-in's
 * NUL-terminated module name; 212 bytes into the entry lies the address of
 * its micro-form entry point (pointer-sized, read and written with memcpy
 * since the offset keeps no pointer alignment guarantee of its own).
 * The plug-in never writes the table.
 */
#ifndef QEV_PLUGIN_TABLE_H
#define QEV_PLUGIN_TABLE_H

#include <stdint.h>
#include <string.h>

#include "qev/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*QevMicroformProc)(QevSurface* surface, const QevRect* rect, int32_t node, int32_t mode,
                                    char* text, uint32_t size);

enum {
  QEV_PLUGIN_TABLE_OFFSET = 544,
  QEV_PLUGIN_ENTRY_SIZE = 356,
  QEV_PLUGIN_ENTRY_COUNT = 16,
  QEV_PLUGIN_PROC_OFFSET = 212,
  QEV_PLUGIN_NAME_MAX = QEV_PLUGIN_PROC_OFFSET, /* name bytes before the address, NUL included */
  QEV_PLUGIN_TABLE_SIZE = QEV_PLUGIN_TABLE_OFFSET + QEV_PLUGIN_ENTRY_COUNT * QEV_PLUGIN_ENTRY_SIZE
};

static inline unsigned char* qev_plugin_entry(void* table, int index) {
  return (unsigned char*)table + QEV_PLUGIN_TABLE_OFFSET + index * QEV_PLUGIN_ENTRY_SIZE;
}

/* For hosts: fills entry index with a name (cut to fit) and an entry point. */
static inline void qev_plugin_table_set(void* table, int index, const char* name, QevMicroformProc proc) {
  unsigned char* entry = qev_plugin_entry(table, index);
  size_t n = strlen(name);
  if (n >= QEV_PLUGIN_NAME_MAX) n = QEV_PLUGIN_NAME_MAX - 1;
  memset(entry, 0, QEV_PLUGIN_NAME_MAX);
  memcpy(entry, name, n);
  memcpy(entry + QEV_PLUGIN_PROC_OFFSET, &proc, sizeof proc);
}

static inline QevMicroformProc qev_plugin_table_proc(const void* table, int index) {
  QevMicroformProc proc;
  memcpy(&proc, (const unsigned char*)table + QEV_PLUGIN_TABLE_OFFSET + index * QEV_PLUGIN_ENTRY_SIZE +
                    QEV_PLUGIN_PROC_OFFSET,
         sizeof proc);
  return proc;
}

#ifdef __cplusplus
}
#endif

#endif
