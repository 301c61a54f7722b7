// The main window of qevstore gui: a menu bar and a toolbar bound to the
// GUI's actions, with the search box; the three drill-down views and, in
// the room they leave, the legend of the position colours and the details
// of the selected position, arranged as the window's size gives the
// pictures the most area (arrangement.h); a status line and the bar of the
// drawing progress. It reports its arrangement and its widgets' geometry to
// the event log ("arrangement name=...", "widget name=... x=... y=...
// width=... height=...", then "ready") for a program that drives it; a
// view's geometry is that of its picture. What the widgets do is the
// application's.
//
// The window is a GtkApplicationWindow of its own class (QevMainWindow),
// whose widget tree is the template window.ui; this class owns one, finds
// the widgets it needs in it, connects their signals and packs the views.
#ifndef QEV_HOST_GUI_WINDOW_H
#define QEV_HOST_GUI_WINDOW_H

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/gui/arrangement.h"
#include "host/gui/gui.h"
#include "host/gui/view.h"

namespace qevstore {

class MainWindow {
 public:
  struct Handlers {
    GuiView::Handlers view;                     // for each of the three views
    std::function<gboolean(GdkEventKey*)> key;  // a key press or release; TRUE when handled
    std::function<void()> focusOut;             // the window lost the keyboard
    std::function<void(const std::string&)> search;  // Enter in the search box
  };

  using Size = GuiSize;

  // app: the application the window belongs to (its accelerators apply);
  // actions: the group inserted as "win" (the toolbar's "layout", "remove",
  // "attributes" and "redraw", and "quit" for the close box); menu: the menu
  // bar's model; view: the size each view's picture opens with; window: the
  // window's default size.
  MainWindow(GtkApplication* app, const std::string& title, GActionGroup* actions, GMenuModel* menu, Size view,
             Size window, Handlers handlers);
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

  // The legend: a title and the colours (0x00BBGGRR) with their meanings.
  void setLegend(const std::string& title, const std::vector<std::pair<uint32_t, std::string>>& entries);
  // The details pane: lines of a label and a value, or one line of text
  // when the label is "".
  void setDetails(const std::vector<std::pair<std::string, std::string>>& lines);
  // The fill bar of the details: filled of positions; positions 0 hides it.
  void setFill(int filled, int positions);
  // The search box's text while it is empty.
  void setSearchHint(const std::string& text);
  // Puts the keyboard into the search box.
  void focusSearch();
  void setSearchText(const std::string& text);
  GtkWidget* searchEntry() const { return search_; }
  // The widget that has the keyboard is a text entry.
  bool typing() const;
  void show() { gtk_widget_show_all(window_); }
  // Reports the geometry that changed, once GTK is idle.
  void reportLayout();

 private:
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onMap(GtkWidget*, GdkEvent*, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void onSearch(GtkEntry* entry, gpointer self);
  void letViewsShrink();
  ArrangementNeeds needs() const;
  void measure(int* width, int* height) const;
  void allocate(const GtkAllocation& room);

  static constexpr int kGap = 6;
  // The least width of the details beside the legend: lines of about 35 characters.
  static constexpr int kDetailsWidth = 260;
  // The least tank and rack picture beside a large box view: the size a view
  // opens with when none is asked for, where the labels are still legible.
  static constexpr int kSmallViewWidth = 240, kSmallViewHeight = 180;

  GActionGroup* actions_;
  Handlers handlers_;
  GtkWidget* window_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* drawing_ = nullptr;
  GtkWidget* arrangement_ = nullptr;
  GtkWidget* panes_ = nullptr;
  GtkWidget* legendFrame_ = nullptr;
  GtkWidget* search_ = nullptr;
  GtkWidget* legendTitle_ = nullptr;
  GtkWidget* legendRows_ = nullptr;
  GtkWidget* details_ = nullptr;
  GtkWidget* fill_ = nullptr;
  std::vector<std::unique_ptr<GuiView>> views_;
  std::vector<std::pair<std::string, GtkWidget*>> reported_;  // widgets whose geometry goes to the event log
  std::vector<std::string> reportedGeometry_;
  bool mapped_ = false;
  bool ready_ = false;
  guint layoutSource_ = 0;
  int drawingPercent_ = -1;
  // The arrangement in force and the room's size it was chosen for.
  ArrangementKind kind_ = ArrangementKind::kRow;
  int arrangedWidth_ = -1, arrangedHeight_ = -1;
  std::string reportedArrangement_;
};

}  // namespace qevstore

#endif
