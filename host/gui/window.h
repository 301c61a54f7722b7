// The main window of qevstore gui: a toolbar bound to the GUI's actions,
// the three drill-down views side by side, a status line and the bar of the
// drawing progress. It reports its widgets' geometry to the event log
// ("widget name=... x=... y=... width=... height=...", then "ready") for a
// program that drives it; what the widgets do is the application's.
#ifndef QEV_HOST_GUI_WINDOW_H
#define QEV_HOST_GUI_WINDOW_H

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/gui/view.h"

namespace qevstore {

class MainWindow {
 public:
  struct Handlers {
    GuiView::Handlers view;                         // for each of the three views
    std::function<gboolean(GdkEventKey*)> key;      // a key press or release; TRUE when handled
    std::function<void()> focusOut;                 // the window lost the keyboard
  };

  // actions: the group whose "layout", "remove", "attributes", "redraw" and
  // "quit" the toolbar and the close box activate (as "win.<name>");
  // viewWidth x viewHeight: the size each view opens with.
  MainWindow(const std::string& title, GActionGroup* actions, int viewWidth, int viewHeight, Handlers handlers);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return GTK_WINDOW(window_); }
  const std::vector<std::unique_ptr<GuiView>>& views() const { return views_; }
  GuiView& view(int index) const { return *views_[static_cast<size_t>(index)]; }
  // The widgets that show the plug-in's cursor: the window and the views.
  std::vector<GtkWidget*> cursorWidgets() const;

  void setStatus(const std::string& text);
  // The drawing bar: percent done, <= 0 to empty it.
  void showDrawingProgress(int percent);
  void show() { gtk_widget_show_all(window_); }

 private:
  void addButton(GtkWidget* bar, const char* label, const char* name, const char* tip);
  void reportLayout();
  void letViewsShrink();

  GActionGroup* actions_;
  Handlers handlers_;
  GtkWidget* window_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* drawing_ = nullptr;
  std::vector<std::unique_ptr<GuiView>> views_;
  std::vector<std::pair<std::string, GtkWidget*>> reported_;  // widgets whose geometry goes to the event log
  std::vector<std::string> reportedGeometry_;
  bool mapped_ = false;
  bool ready_ = false;
  guint layoutSource_ = 0;
  int drawingPercent_ = -1;
};

}  // namespace qevstore

#endif
