// The GTK UI backend of qevstore gui: the plug-in's progress dialogs as GTK
// windows with a progress bar, its message box as a GtkMessageDialog, its
// cursor on the view widgets; and the event log on stdout.
#include <cstdio>
#include <vector>

#include "host/gui/ui_backend.h"

namespace qevstore {

// Carries the plug-in's dialog, message and cursor calls over to GTK. The constructor installs
// static callbacks with the object as their user pointer; the progress callbacks find their window
// in progress_ by the dialog's address and, apart from opening, ignore a dialog that is not there.
// Opening adds the entry, range and position changes move its bar, and closing removes it. These
// callbacks let GTK handle events before they return, so user input can arrive in the middle of
// the plug-in's work. Events are logged as single lines, flushed one by one.
void guiReport(const std::string& line) {
  // One event, one line: a message text with line breaks stays on its line.
  std::string flat = line;
  for (char& c : flat)
    if (c == '\n' || c == '\r') c = ' ';
  std::fputs(flat.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Null and empty texts both give an empty string.
std::string fromCodePage(const char* text) {
  if (text == nullptr || *text == '\0') return std::string();
  std::vector<char> out(256);
  size_t length = qev_text_to_utf8(text, -1, out.data(), out.size());
  // The returned length tells how much room is needed. A text of 300 bytes does not fit the first
  // 256, so the buffer grows to 301, one more for the closing null, and the conversion runs again.
  if (length >= out.size()) {
    out.resize(length + 1);
    length = qev_text_to_utf8(text, -1, out.data(), out.size());
  }
  return std::string(out.data(), length < out.size() ? length : out.size() - 1);
}

// Event handlers run inside this call and may close dialogs or change state, so callers must not
// rely on references or iterators into such state afterwards. Without a display it does nothing.
void guiProcessPending(bool sync) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  if (sync)
    gdk_display_sync(display);
  else
    gdk_display_flush(display);
  // Bounded, so that a stream of events cannot keep the plug-in's work from
  // going on.
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

GtkWidget* appendListRow(GtkWidget* list, const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_margin_start(label, 6);
  gtk_widget_set_margin_end(label, 6);
  gtk_widget_set_margin_top(label, 3);
  gtk_widget_set_margin_bottom(label, 3);
  gtk_list_box_insert(GTK_LIST_BOX(list), label, -1);
  return gtk_widget_get_parent(label);
}

void guiMessageBox(GtkWindow* parent, GtkMessageType type, const std::string& caption, const std::string& text) {
  guiReport("message caption=" + caption + " text=" + text);
  const auto flags = GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // The text goes in as an argument of "%s", so a percent sign in it is shown and not taken as a
  // format.
  GtkWidget* box = gtk_message_dialog_new(parent, flags, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The one dialog that waits in a main loop of its own. The plug-in shows
  // its message box from inside an entry point and goes on only with the
  // answer, so the box cannot answer later through a callback; input that
  // arrives meanwhile waits in EntryCalls until the call has returned. The
  // host's own error reports share the box: what follows them comes after
  // it is closed.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  guiReport("message closed");
  guiProcessPending(false);
}

// The plug-in's side gets the address of this object, which is why it must stay in place while
// installed.
GtkUiBackend::GtkUiBackend(GtkWindow* parent) : parent_(parent) {
  QevUiBackend backend{};
  backend.user = this;
  backend.progress_open = &GtkUiBackend::onProgressOpen;
  backend.progress_range = &GtkUiBackend::onProgressRange;
  backend.progress_pos = &GtkUiBackend::onProgressPos;
  backend.progress_close = &GtkUiBackend::onProgressClose;
  backend.message_box = &GtkUiBackend::onMessageBox;
  backend.cursor = &GtkUiBackend::onCursor;
  qev_ui_install(&backend);
}

GtkUiBackend::~GtkUiBackend() {
  // Uninstalling comes first, so that no callback reaches the object while its windows are being
  // destroyed.
  qev_ui_install(nullptr);
  // Dialogs still open belong to the platform; only their windows are ours.
  for (auto& entry : progress_) gtk_widget_destroy(entry.second.window);
  progress_.clear();
}

void GtkUiBackend::onProgressOpen(void* user, QevDialog* dialog, const char* caption) {
  auto* self = static_cast<GtkUiBackend*>(user);
  // Creates the entry; a map keeps this reference valid when other dialogs are added, until this
  // one is erased.
  ProgressWindow& p = self->progress_[dialog];
  const std::string title = fromCodePage(caption);
  p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(p.window), title.c_str());
  gtk_window_set_type_hint(GTK_WINDOW(p.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(GTK_WINDOW(p.window), FALSE);
  if (self->parent_ != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(p.window), self->parent_);
    gtk_window_set_position(GTK_WINDOW(p.window), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(p.window), GTK_WIN_POS_CENTER);
  }
  gtk_container_set_border_width(GTK_CONTAINER(p.window), 12);
  p.bar = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(p.bar), TRUE);
  gtk_widget_set_size_request(p.bar, 540, -1);
  gtk_container_add(GTK_CONTAINER(p.window), p.bar);
  // Lets onProgressDelete find the dialog from the window alone.
  g_object_set_data(G_OBJECT(p.window), "qev-dialog", dialog);
  g_signal_connect(p.window, "delete-event", G_CALLBACK(&GtkUiBackend::onProgressDelete), self);
  gtk_widget_show_all(p.window);
  guiReport("progress open caption=" + title);
  // percent starts at -1, so this first call differs from it and writes "0 %" on the bar.
  onProgressPos(user, dialog, 0);
  guiProcessPending(true);
}

void GtkUiBackend::onProgressRange(void* user, QevDialog* dialog, int32_t low, int32_t high) {
  auto* self = static_cast<GtkUiBackend*>(user);
  auto it = self->progress_.find(dialog);
  if (it == self->progress_.end()) return;
  it->second.low = low;
  it->second.high = high;
  // The same position means another fraction in the new range, so it is fetched and shown again.
  onProgressPos(user, dialog, qev_progress_get_pos(dialog));
}

void GtkUiBackend::onProgressPos(void* user, QevDialog* dialog, int32_t position) {
  auto* self = static_cast<GtkUiBackend*>(user);
  auto it = self->progress_.find(dialog);
  if (it == self->progress_.end()) return;
  ProgressWindow& p = it->second;
  // 64 bits, because a range from -2000000000 to 2000000000 spans more than 32 bits hold. An empty
  // or reversed range counts as 0 and leaves the bar empty.
  const int64_t span = p.high > p.low ? int64_t{p.high} - p.low : 0;
  double fraction = span > 0 ? static_cast<double>(int64_t{position} - p.low) / static_cast<double>(span) : 0.0;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // Cut off, not rounded: position 99 of 0 to 250 is 39.6 and shows as 39 %.
  const int32_t percent = static_cast<int32_t>(fraction * 100);
  // Frequent small steps cost nothing until the whole percent changes; only then is the bar
  // redrawn and GTK served.
  if (percent == p.percent) return;
  p.percent = percent;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(p.bar), fraction);
  const std::string text = std::to_string(percent) + " %";
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(p.bar), text.c_str());
  // Must stay last: the user may close the dialog in here, which erases the entry behind p.
  guiProcessPending(false);
}

void GtkUiBackend::onProgressClose(void* user, QevDialog* dialog) {
  auto* self = static_cast<GtkUiBackend*>(user);
  auto it = self->progress_.find(dialog);
  if (it == self->progress_.end()) return;
  // Window and percent are copied out because erase invalidates the iterator. The entry goes
  // before the window, so calls arriving during the destruction no longer find it.
  GtkWidget* window = it->second.window;
  const int32_t percent = it->second.percent;
  self->progress_.erase(it);
  gtk_widget_destroy(window);
  guiReport("progress close percent=" + std::to_string(percent));
  guiProcessPending(false);
}

// The close box: the dialog goes away for the plug-in as well (it notices at
// its next step); the window itself is destroyed by onProgressClose.
gboolean GtkUiBackend::onProgressDelete(GtkWidget* window, GdkEvent*, gpointer) {
  auto* dialog = static_cast<QevDialog*>(g_object_get_data(G_OBJECT(window), "qev-dialog"));
  guiReport("progress closed-by-user");
  qev_progress_destroy(dialog);
  // TRUE keeps GTK from destroying the window by itself.
  return TRUE;
}

// The type flags are ignored: the box has only an OK button, and closing it any other way also
// returns QEV_IDOK.
int32_t GtkUiBackend::onMessageBox(void* user, const char* text, const char* caption, uint32_t) {
  auto* self = static_cast<GtkUiBackend*>(user);
  guiMessageBox(self->parent_, GTK_MESSAGE_INFO, fromCodePage(caption), fromCodePage(text));
  return QEV_IDOK;
}

void GtkUiBackend::onCursor(void* user, int32_t cursor) { static_cast<GtkUiBackend*>(user)->showCursor(cursor); }

void GtkUiBackend::showCursor(int32_t cursor) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  // Any cursor but the wait cursor becomes null, which makes GDK use the parent window's cursor
  // again.
  GdkCursor* shape = cursor == QEV_CURSOR_WAIT ? gdk_cursor_new_from_name(display, "wait") : nullptr;
  for (GtkWidget* widget : cursorWidgets_) {
    // A widget not yet realized has no window and is skipped.
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window != nullptr) gdk_window_set_cursor(window, shape);
  }
  if (shape != nullptr) g_object_unref(shape);
  // Sends the change now, as the plug-in may work for a while before the main loop runs again.
  gdk_display_flush(display);
}

}  // namespace qevstore
