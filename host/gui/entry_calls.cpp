// Putting off input while an entry point of the plug-in runs.
#include "host/gui/entry_calls.h"

namespace qevstore {

EntryCalls::~EntryCalls() {
  if (source_ != 0) g_source_remove(source_);
}

void EntryCalls::leave() {
  --depth_;
  if (handlers_.callEnded) handlers_.callEnded();
  if (depth_ == 0) scheduleCatchUp();
}

void EntryCalls::input(const ViewInput& event) {
  if (running() || !pending_.empty()) {
    pending_.push_back(event);
    scheduleCatchUp();
    return;
  }
  handlers_.handle(event);
}

void EntryCalls::requestQuit() {
  quitRequested_ = true;
  if (!running())
    handlers_.quit();
  else
    scheduleCatchUp();
}

bool EntryCalls::needsCatchUp() const {
  return !pending_.empty() || quitRequested_ || (handlers_.resizePending && handlers_.resizePending());
}

void EntryCalls::scheduleCatchUp() {
  if (source_ != 0 || !needsCatchUp()) return;
  source_ = g_idle_add(
      +[](gpointer user) -> gboolean {
        auto* self = static_cast<EntryCalls*>(user);
        self->source_ = 0;
        // Still inside an entry point (its dialog handles events): the end of
        // that call schedules again.
        if (!self->running()) self->catchUp();
        return G_SOURCE_REMOVE;
      },
      this);
}

void EntryCalls::catchUp() {
  while (!pending_.empty() && !running()) {
    const ViewInput event = pending_.front();
    pending_.pop_front();
    handlers_.handle(event);
  }
  if (handlers_.resize) handlers_.resize();
  if (quitRequested_) handlers_.quit();
}

}  // namespace qevstore
