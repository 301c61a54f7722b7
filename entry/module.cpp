// The counted start and end of the module's use.
#include "entry/module.h"

#include "core/execute.h"
#include "core/host_calls.h"
#include "core/messages.h"
#include "core/text.h"
#include "db/odbc.h"

int32_t Module::open(SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize) {
  if (busy() && waitingCloses_ > 0) {
    --waitingCloses_;
    return 0;
  }
  if (openCount_ > 0) {
    ++openCount_;
    return 0;
  }
  // A first open would replace the context and the work areas under a
  // running call.
  if (busy()) {
    gSetError(errText, errSize, kModuleBusyMessage);
    return -1;
  }
  // A close while closed may have left the count negative; this is again a
  // first open.
  if (gLoadContext(&context_, database, hostPlugins, errText, errSize) < 0) return -1;
  modes_ = DisplayModes{};
  pointer_ = PointerState{};
  if (!nodes_.allocate()) {
    gSetError(errText, errSize, kNoMemoryMessage);
    return -1;
  }
  if (!views_.allocate()) {
    gSetError(errText, errSize, kNoMemoryMessage);
    nodes_.release();
    return -1;
  }
  gLog(context_, "qev_open", "...");
  openCount_ = 1;
  return 0;
}

int32_t Module::close() {
  if (busy() && openCount_ - waitingCloses_ <= 1) {
    ++waitingCloses_;
    gLog(context_, "qev_close", "Module busy: the close is made when the running call returns");
    return 0;
  }
  --openCount_;
  if (openCount_ == 0) {
    gLog(context_, "qev_close", "...");
    nodes_.release();
    views_.release();
    frames_.release();
    // The host may close its connection once the module is closed.
    qev::db::releaseDirectStatement(context_.database);
    gCloseTraceFile();
  }
  return 0;
}

void Module::leave() {
  if (--depth_ > 0) return;
  depth_ = 0;
  while (waitingCloses_ > 0) {
    --waitingCloses_;
    close();
  }
}
