// The node-type commands of the module: qev_attr and qev_attrmodify.
#ifndef QEV_NODETYPE_ATTR_COMMANDS_H
#define QEV_NODETYPE_ATTR_COMMANDS_H

#include <cstdint>

#include "core/context.h"

// Makes temporary node type m (section TempAttr<m> of the module settings)
// from permanent type attrIndex (section ATTR<n>), copying only its NAME,
// counts it in [SYSTEM] TempNum and returns m. Checks nothing: a missing
// ATTR section gives a type named "0". Logs "qev_attr".
int32_t gMakeTempNodeType(const ModuleContext& ctx, int32_t attrIndex);

// This module has no node-type attributes that can be edited: says so in a
// modal message box with an OK button and returns 1 once it is closed.
// Logs "qev_attrmodify".
int32_t gShowNoEditableAttributes(const ModuleContext& ctx);

#endif
