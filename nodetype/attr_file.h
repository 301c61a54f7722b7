// The node-type attribute file HOME/etc/qev_lnt_<type>.txt and the
// temporary node-type sections of the module settings file.
#ifndef QEV_NODETYPE_ATTR_FILE_H
#define QEV_NODETYPE_ATTR_FILE_H

#include <cstdint>

#include "core/context.h"
#include "nodetype/node_record.h"

constexpr int kMaxFields = 8;
constexpr int kFieldSize = 16;

// Splits one line into at most 8 comma-terminated fields of at most 15 bytes
// each (fields not found stay empty). Returns the number of fields found.
int gSplitLine(const char* line, char fields[kMaxFields][kFieldSize]);

// True when a type name and a module name fit the fields of a NodeRecord
// (31 and 127 characters); otherwise false with a message naming where the
// names come from (a settings section, a node).
bool gFitsNodeRecordNames(const char* typeName, const char* moduleName, const char* where, char* errText,
                          uint32_t errSize);

// Reads the attribute file HOME/etc/qev_lnt_<record->typeName>.txt into
// shapeKind, elementCount, rows, cols and elements. 0, or -1 with a message.
int32_t gReadAttrFile(const ModuleContext& ctx, NodeRecord* record, char* errText, uint32_t errSize);

// One drawing's look at the attribute files. While a scope lives, the first
// read of a type's file checks the file as any read does; the later reads
// of that file in the scope answer from that check without asking the file
// system again: the same elements when it was read, the same "Open attrfile
// error!" when it could not be opened (a file with a format error is read
// again, and fails again, each time). A drawing loads every child of the
// node on show, most of one type, so its files are looked at once per type
// instead of once per child. Scopes nest; when the outermost one ends, what
// they saw is forgotten, and the next drawing sees a file changed since.
class AttrFileScope {
 public:
  AttrFileScope();
  ~AttrFileScope();
  AttrFileScope(const AttrFileScope&) = delete;
  AttrFileScope& operator=(const AttrFileScope&) = delete;
};

// Describes temporary node type pAttrIndex (section TempAttr<n> of the
// module settings): its type name, plug-in name and attribute file. 0 or -1.
int32_t gGetNodeTypeDesc(const ModuleContext& ctx, NodeRecord* record, int32_t pAttrIndex, char* errText,
                         uint32_t errSize);

#endif
