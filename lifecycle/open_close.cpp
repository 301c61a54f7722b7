// qev_open and qev_close: the counted start and end of the module's use.
//
// The original platform switched the UI framework's per-module state at each
// entry point; this build has no such framework state, so the entry points
// need no switch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/context.h"
#include "core/host_calls.h"
#include "core/text.h"
#include "display/view_buffer.h"
#include "lifecycle/module_state.h"
#include "nodetype/node_record.h"
#include "nodetype/node_table.h"
#include "qev/qev_lnt.h"

ModuleState gState;

namespace {

void freeWorkAreas() {
  std::free(gState.nodeTable);
  gState.nodeTable = nullptr;
  std::free(gState.viewBuffer);
  gState.viewBuffer = nullptr;
}

}  // namespace

extern "C" int32_t qev_open(SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize) {
  if (gState.openCount > 0) {
    ++gState.openCount;
    return 0;
  }
  // A close while closed may have left the count negative; this is again a
  // first open. Work areas left by nothing are freed before the state is cleared.
  freeWorkAreas();
  const int32_t openCount = gState.openCount;
  std::memset(&gState, 0, sizeof gState);
  gState.openCount = openCount;

  gLoadContext(&gState.context, database, hostPlugins);

  gState.nodeTable = static_cast<NodeRecord*>(std::calloc(kNodeTableSize, sizeof(NodeRecord)));
  if (gState.nodeTable == nullptr) {
    gSetError(errText, errSize, "No memory!");
    return -1;
  }
  gClearNodeTable();  // also starts the table's index afresh
  gState.nodeTableNext = 0;
  gState.viewBuffer = static_cast<ViewBuffer*>(std::calloc(1, sizeof(ViewBuffer)));
  if (gState.viewBuffer == nullptr) {
    gSetError(errText, errSize, "No memory!");
    freeWorkAreas();
    return -1;
  }
  gLog(gState.context, "qev_open", "...");
  gState.openCount = 1;
  return 0;
}

extern "C" int32_t qev_close(int32_t, int32_t) {
  --gState.openCount;
  if (gState.openCount == 0) {
    gLog(gState.context, "qev_close", "...");
    freeWorkAreas();
  }
  return 0;
}
