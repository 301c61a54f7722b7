// The re-entrancy bookkeeping of qevstore gui. An entry point of the plug-in
// may let GTK handle events while it runs (its progress dialog, message
// boxes). A press, release or key that arrives meanwhile, a size change and
// the end of the program must not reach the plug-in inside that call: they
// wait, in the order they came, until the outermost call has returned, as
// input waits in a window's message queue, and are caught up with when GTK
// is idle again.
#ifndef QEV_HOST_GUI_ENTRY_CALLS_H
#define QEV_HOST_GUI_ENTRY_CALLS_H

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>

namespace qevstore {

class GuiView;

// A press, release or key of a view, in the order GTK delivered them.
struct ViewInput {
  enum Kind { kPress, kRelease, kKey } kind = kPress;
  GuiView* view = nullptr;  // press and release
  int x = 0, y = 0, clicks = 1;
  int32_t code = 0;  // key: the plug-in's key code
  bool down = false;
};

class EntryCalls {
 public:
  struct Handlers {
    // Handles one input; called only while no call runs.
    std::function<void(const ViewInput&)> handle;
    // After each call has returned (the views show what it drew).
    std::function<void()> callEnded;
    // A view waits for its window to take a new size, and the redraw that
    // does it.
    std::function<bool()> resizePending;
    std::function<void()> resize;
    // Ends the main loop.
    std::function<void()> quit;
  };

  explicit EntryCalls(Handlers handlers) : handlers_(std::move(handlers)) {}
  ~EntryCalls();
  EntryCalls(const EntryCalls&) = delete;
  EntryCalls& operator=(const EntryCalls&) = delete;

  // Marks the time an entry point runs.
  class Scope {
   public:
    explicit Scope(EntryCalls& calls) : calls_(calls) { ++calls_.depth_; }
    ~Scope() { calls_.leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    EntryCalls& calls_;
  };

  bool running() const { return depth_ != 0; }
  // Handles the input at once, or puts it behind the input that waits
  // while a call runs or earlier input is still waiting.
  void input(const ViewInput& event);
  const std::deque<ViewInput>& pending() const { return pending_; }
  // Ends the main loop now, or when the calls have returned.
  void requestQuit();
  // Catches up with what waits (a size change too) once GTK is idle.
  void scheduleCatchUp();

 private:
  void leave();
  bool needsCatchUp() const;
  void catchUp();

  Handlers handlers_;
  int depth_ = 0;
  guint source_ = 0;
  bool quitRequested_ = false;
  std::deque<ViewInput> pending_;
};

}  // namespace qevstore

#endif
