// qevstore gui, the application: the three drill-down views of a tank in
// the main window, with the plug-in behind them. The left button and the
// keys of a view go to the plug-in; the position the user picks in one view
// is shown in the next (tank -> rack -> box). The toolbar's actions lay out
// and remove the structure of the selected containers.
//
// Every event that a driving program may want to check is written as a line
// on stdout (see guiReport): the geometry of the views and buttons, "ready",
// each node shown, each change of a view's selection, dialogs and errors.
#ifndef QEV_HOST_GUI_APPLICATION_H
#define QEV_HOST_GUI_APPLICATION_H

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/gui/entry_calls.h"
#include "host/gui/ui_backend.h"
#include "host/gui/view.h"
#include "host/gui/window.h"
#include "host/store/session.h"

namespace qevstore {

struct GuiOptions {
  SessionOptions common;
  int node = 0;  // 0: the first top-level node of the store
  int width = 400, height = 300;
};

class GuiApp {
 public:
  // REQUIRES: GTK is initialised and the session started.
  GuiApp(Session& session, const GuiOptions& options);
  ~GuiApp();
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;
  // Shows the window and runs the main loop until the user quits. The exit code.
  int run();

 private:
  // ---- application.cpp: the views and the plug-in's calls for them --------
  // true for a negative result, after showing the entry point's message.
  bool failed(const char* entry, int32_t result);
  void fail(const std::string& text);
  bool showNode(GuiView& view, int node);
  void redraw(GuiView& view);
  void redrawAll();
  void followSelection(GuiView& view);
  void updateStatus();
  std::string positionLabel(int node);
  std::string caption(const GuiView& view);

  // The input of the views and the keys, once no call runs.
  EntryCalls::Handlers callHandlers();
  void handle(const ViewInput& event);
  void press(GuiView& view, int x, int y, int clicks);
  void release(GuiView& view, int x, int y);
  gboolean key(GdkEventKey* event);
  void forwardKey(int32_t code, bool down);
  void focusLost();
  void resized(GuiView& view);
  void catchUpSize(GuiView& view);
  static intptr_t onMainWindowMessage(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void* user);

  // ---- actions.cpp: the window's actions and the structure commands --------
  GActionGroup* makeActions();
  // The containers a structure command works on.
  struct Targets {
    std::vector<int> nodes;
    int depth = 0;
    std::string what;  // for the dialogs: "box B02 (node 1050)", "3 selected box positions"
  };
  Targets targets();
  void layOut();
  void removeStructure();
  void attributes();
  // Ends the program, once the calls in progress have returned.
  void quit() { calls_.requestQuit(); }

  Session& session_;
  Plugin& plugin_;
  GuiOptions options_;
  std::string listFile_;  // the node-list file of every call that takes one
  QevWindow* mainWindow_ = nullptr;  // the host's main window to the plug-in: receives the drawing progress
  EntryCalls calls_;
  GActionGroup* actions_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<GtkUiBackend> ui_;
  GuiView* active_ = nullptr;  // the view last pressed: the keys and the toolbar act on it
  bool ctrlDown_ = false;      // as the plug-in was told
  char err_[512] = {0};
};

}  // namespace qevstore

#endif
