// The node-type commands of the module: qev_attr and qev_attrmodify.
#ifndef QEV_NODETYPE_ATTR_COMMANDS_H
#define QEV_NODETYPE_ATTR_COMMANDS_H

#include <cstdint>

#include "core/context.h"

// The work of qev_attr (see qev/qev_lnt.h): makes temporary node type m in
// the context's module settings file from permanent type attrIndex and
// returns m; -1 (the reason logged, nothing changed) when TempNum has no
// next number, the permanent type's name does not fit a node record, or the
// settings file cannot be written.
int32_t gMakeTempNodeType(const ModuleContext& ctx, int32_t attrIndex);

// The work of qev_attrmodify: the message box that nothing can be edited; 1.
int32_t gShowNoEditableAttributes(const ModuleContext& ctx);

#endif
