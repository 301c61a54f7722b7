// Building the main window and reporting its geometry.
#include "host/gui/window.h"

#include "host/gui/ui_backend.h"

namespace qevstore {

MainWindow::MainWindow(const std::string& title, GActionGroup* actions, int viewWidth, int viewHeight,
                       Handlers handlers)
    : actions_(actions), handlers_(std::move(handlers)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_widget_insert_action_group(window_, "win", actions_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                     g_action_group_activate_action(static_cast<MainWindow*>(user)->actions_, "quit", nullptr);
                     return TRUE;
                   }),
                   this);
  auto onKey = +[](GtkWidget*, GdkEventKey* e, gpointer user) -> gboolean {
    auto* self = static_cast<MainWindow*>(user);
    return self->handlers_.key ? self->handlers_.key(e) : FALSE;
  };
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                     auto* self = static_cast<MainWindow*>(user);
                     if (self->handlers_.focusOut) self->handlers_.focusOut();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                     auto* self = static_cast<MainWindow*>(user);
                     if (!self->mapped_) self->letViewsShrink();
                     self->mapped_ = true;
                     self->reportLayout();
                     return FALSE;
                   }),
                   this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer user) {
                           static_cast<MainWindow*>(user)->reportLayout();
                         }),
                         this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(column), 6);
  gtk_container_add(GTK_CONTAINER(window_), column);

  GtkWidget* toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  addButton(toolbar, "Lay out…", "layout", "Gives the selected containers the inner structure of a node type");
  addButton(toolbar, "Remove structure", "remove", "Removes the positions of the selected containers");
  addButton(toolbar, "Attributes", "attributes", "Node-type attributes of this kind of container");
  addButton(toolbar, "Redraw", "redraw", "Reads the views again from the store");
  gtk_box_pack_start(GTK_BOX(column), toolbar, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
  for (int v = 0; v < 3; ++v) {
    views_.push_back(std::make_unique<GuiView>(v, viewWidth, viewHeight, handlers_.view));
    gtk_box_pack_start(GTK_BOX(row), views_.back()->widget(), TRUE, TRUE, 0);
    reported_.emplace_back("view" + std::to_string(v), views_.back()->area());
  }
  gtk_box_pack_start(GTK_BOX(column), row, TRUE, TRUE, 0);

  GtkWidget* statusRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  status_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(status_), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
  gtk_label_set_width_chars(GTK_LABEL(status_), 20);
  gtk_label_set_max_width_chars(GTK_LABEL(status_), 20);
  gtk_widget_set_hexpand(status_, TRUE);
  gtk_box_pack_start(GTK_BOX(statusRow), status_, TRUE, TRUE, 0);
  drawing_ = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(drawing_), TRUE);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(drawing_), "");
  gtk_widget_set_size_request(drawing_, 160, -1);
  gtk_widget_set_valign(drawing_, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(statusRow), drawing_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), statusRow, FALSE, FALSE, 0);
}

MainWindow::~MainWindow() {
  if (layoutSource_ != 0) g_source_remove(layoutSource_);
  // Nothing the window does while it goes reaches the application.
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  views_.clear();
}

void MainWindow::addButton(GtkWidget* bar, const char* label, const char* name, const char* tip) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_tooltip_text(button, tip);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), ("win." + std::string(name)).c_str());
  gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
  reported_.emplace_back(name, button);
}

std::vector<GtkWidget*> MainWindow::cursorWidgets() const {
  std::vector<GtkWidget*> widgets{window_};
  for (const auto& view : views_) widgets.push_back(view->area());
  return widgets;
}

void MainWindow::setStatus(const std::string& text) { gtk_label_set_text(GTK_LABEL(status_), text.c_str()); }

void MainWindow::showDrawingProgress(int percent) {
  if (percent == drawingPercent_) return;
  drawingPercent_ = percent;
  if (percent <= 0) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(drawing_), 0.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(drawing_), "");
  } else {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(drawing_), percent > 100 ? 1.0 : percent / 100.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(drawing_), ("drawing " + std::to_string(percent) + " %").c_str());
  }
  guiProcessPending(false);
}

// The views open at the size asked for; from then on the window may make
// them smaller as well as larger.
void MainWindow::letViewsShrink() {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  for (auto& view : views_) gtk_widget_set_size_request(view->area(), 120, 90);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

// Writes "widget name=N x=X y=Y width=W height=H" (relative to the main
// window) for every reported widget whose geometry changed, once GTK has
// finished laying out; after the first, complete report, "ready".
void MainWindow::reportLayout() {
  if (layoutSource_ != 0) return;
  layoutSource_ = g_idle_add(
      +[](gpointer user) -> gboolean {
        auto* self = static_cast<MainWindow*>(user);
        self->layoutSource_ = 0;
        if (!self->mapped_) return G_SOURCE_REMOVE;
        self->reportedGeometry_.resize(self->reported_.size());
        for (size_t i = 0; i < self->reported_.size(); ++i) {
          GtkWidget* widget = self->reported_[i].second;
          int x = 0, y = 0;
          if (!gtk_widget_translate_coordinates(widget, self->window_, 0, 0, &x, &y)) continue;
          const std::string line = "widget name=" + self->reported_[i].first + " x=" + std::to_string(x) +
                                   " y=" + std::to_string(y) + " width=" +
                                   std::to_string(gtk_widget_get_allocated_width(widget)) + " height=" +
                                   std::to_string(gtk_widget_get_allocated_height(widget));
          if (line == self->reportedGeometry_[i]) continue;
          self->reportedGeometry_[i] = line;
          guiReport(line);
        }
        if (!self->ready_) {
          self->ready_ = true;
          guiReport("ready");
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace qevstore
