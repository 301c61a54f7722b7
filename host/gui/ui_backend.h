// qevstore gui: what all its files use. The event log on stdout, texts of
// the plug-in in UTF-8, message boxes, and the GTK UI backend of the
// plug-in's dialogs (progress dialogs, message boxes, cursor).
//
// The GUI's other files: the application (the plug-in's calls and the
// input) in application.*, its actions in actions.cpp, the main window in
// window.* (its widget tree in window.ui, compiled in as a resource), one
// drill-down view in view.*, the plug-in's key codes in keys.*, and the
// bookkeeping of calls that let GTK run in entry_calls.*.
//
// Everything runs on the GTK main thread.
#ifndef QEV_HOST_GUI_UI_BACKEND_H
#define QEV_HOST_GUI_UI_BACKEND_H

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qev/platform.h"

namespace qevstore {

// Writes one line of the GUI's event log to stdout and flushes it, so that a
// program driving the GUI sees every event as it happens. Lines are
// "<event> key=value ...".
void guiReport(const std::string& line);

// 8-bit text of the plug-in (in the platform's code page) as UTF-8.
std::string fromCodePage(const char* text);

// Shows a modal message box with one OK button over parent and waits until
// it is closed; the event log gets "message caption=... text=..." and
// "message closed".
void guiMessageBox(GtkWindow* parent, GtkMessageType type, const std::string& caption, const std::string& text);

// Appends a row of text to a GtkListBox, set off as the lists of the
// window's popovers are; the row.
GtkWidget* appendListRow(GtkWidget* list, const std::string& text);

// Lets GTK handle what is pending (drawing, input, dialogs) while the
// plug-in works. With sync, waits first for the X server to answer, so that
// a window shown a moment ago is mapped and painted.
void guiProcessPending(bool sync);

// The UI backend of the plug-in's dialogs while it lives: each progress
// dialog is a GTK window with a progress bar (closing it destroys the
// dialog), the message box a GtkMessageDialog, and the cursor is shown on
// the widgets set with setCursorWidgets. The headless backend is installed
// again when it goes.
class GtkUiBackend {
 public:
  explicit GtkUiBackend(GtkWindow* parent);
  ~GtkUiBackend();
  GtkUiBackend(const GtkUiBackend&) = delete;
  GtkUiBackend& operator=(const GtkUiBackend&) = delete;

  void setCursorWidgets(std::vector<GtkWidget*> widgets) { cursorWidgets_ = std::move(widgets); }
  // Sets the cursor shape on those widgets (QEV_CURSOR_ARROW or QEV_CURSOR_WAIT).
  void showCursor(int32_t cursor);

 private:
  struct ProgressWindow {
    GtkWidget* window = nullptr;
    GtkWidget* bar = nullptr;
    int32_t low = 0, high = 100;
    int32_t percent = -1;  // what the bar's text shows
  };

  static void onProgressOpen(void* user, QevDialog* dialog, const char* caption);
  static void onProgressRange(void* user, QevDialog* dialog, int32_t low, int32_t high);
  static void onProgressPos(void* user, QevDialog* dialog, int32_t position);
  static void onProgressClose(void* user, QevDialog* dialog);
  static int32_t onMessageBox(void* user, const char* text, const char* caption, uint32_t type);
  static void onCursor(void* user, int32_t cursor);
  static gboolean onProgressDelete(GtkWidget* window, GdkEvent*, gpointer user);

  GtkWindow* parent_;
  std::map<QevDialog*, ProgressWindow> progress_;
  std::vector<GtkWidget*> cursorWidgets_;
};

}  // namespace qevstore

#endif
