// The main window: its GObject class, whose widget tree is the template
// window.ui compiled in as a resource, the container that places the views
// and the panes, the C++ wrapper that finds the template's widgets and
// connects their signals, and the report of the window's geometry.
#include "host/gui/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/gui/ui_backend.h"

// The resource bundle that glib-compile-resources makes of gui.gresource.xml.
extern "C" void qev_gui_register_resource(void);

// The room of the views and the panes: a GtkFixed whose children the main
// window places itself. It asks its owner for its least size and hands each
// allocation to it; without an owner (while the template is built) it is a
// plain GtkFixed.
G_DECLARE_FINAL_TYPE(QevArrangement, qev_arrangement, QEV, ARRANGEMENT, GtkFixed)

struct _QevArrangement {
  GtkFixed parent;
  void (*measure)(gpointer owner, int* width, int* height);
  void (*allocate)(gpointer owner, const GtkAllocation* allocation);
  gpointer owner;
};

G_DEFINE_TYPE(QevArrangement, qev_arrangement, GTK_TYPE_FIXED)

static void qev_arrangement_init(QevArrangement*) {}

static void qev_arrangement_measure(GtkWidget* widget, int* width, int* height) {
  QevArrangement* self = QEV_ARRANGEMENT(widget);
  *width = *height = 0;
  if (self->owner != nullptr) self->measure(self->owner, width, height);
}

static void qev_arrangement_get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  int width = 0, height = 0;
  qev_arrangement_measure(widget, &width, &height);
  *minimum = *natural = width;
}

static void qev_arrangement_get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  int width = 0, height = 0;
  qev_arrangement_measure(widget, &width, &height);
  *minimum = *natural = height;
}

static void qev_arrangement_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  QevArrangement* self = QEV_ARRANGEMENT(widget);
  if (self->owner == nullptr) {
    GTK_WIDGET_CLASS(qev_arrangement_parent_class)->size_allocate(widget, allocation);
    return;
  }
  gtk_widget_set_allocation(widget, allocation);
  self->allocate(self->owner, allocation);
}

static void qev_arrangement_class_init(QevArrangementClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = qev_arrangement_get_preferred_width;
  widget->get_preferred_height = qev_arrangement_get_preferred_height;
  widget->size_allocate = qev_arrangement_size_allocate;
}

// The main window's class: a GtkApplicationWindow built from the template,
// holding the widgets of it that the code uses.
G_DECLARE_FINAL_TYPE(QevMainWindow, qev_main_window, QEV, MAIN_WINDOW, GtkApplicationWindow)

struct _QevMainWindow {
  GtkApplicationWindow parent;
  GtkWidget* menubar;
  GtkWidget* layout;
  GtkWidget* remove;
  GtkWidget* attributes;
  GtkWidget* redraw;
  GtkWidget* search;
  GtkWidget* arrangement;
  GtkWidget* panes;
  GtkWidget* legend_frame;
  GtkWidget* legend_title;
  GtkWidget* legend_rows;
  GtkWidget* details_frame;
  GtkWidget* details;
  GtkWidget* details_fill;
  GtkWidget* scan;
  GtkWidget* status;
  GtkWidget* drawing;
};

G_DEFINE_TYPE(QevMainWindow, qev_main_window, GTK_TYPE_APPLICATION_WINDOW)

static void qev_main_window_init(QevMainWindow* window) { gtk_widget_init_template(GTK_WIDGET(window)); }

static void qev_main_window_class_init(QevMainWindowClass* klass) {
  // The bundle is registered by hand: nothing else would pull its object
  // out of the static library.
  qev_gui_register_resource();
  g_type_ensure(qev_arrangement_get_type());
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget, "/org/qevstore/Gui/window.ui");
  gtk_widget_class_bind_template_child(widget, QevMainWindow, menubar);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, layout);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, remove);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, attributes);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, redraw);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, search);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, arrangement);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, panes);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, legend_frame);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, legend_title);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, legend_rows);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, details_frame);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, details);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, details_fill);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, scan);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, status);
  gtk_widget_class_bind_template_child(widget, QevMainWindow, drawing);
}

namespace qevstore {
namespace {

// A swatch of the legend: a small square of one colour (0x00BBGGRR) with a frame.
GtkWidget* swatch(uint32_t colour) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 22, 16);
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  // The colour is stored in the pointer value itself, so there is nothing to free and the draw
  // handler, which captures nothing, can read it back from the widget.
  g_object_set_data(G_OBJECT(area), "qev-colour", GUINT_TO_POINTER(colour));
  g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer) -> gboolean {
                     const auto c = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "qev-colour"));
                     const int w = gtk_widget_get_allocated_width(widget);
                     const int h = gtk_widget_get_allocated_height(widget);
                     // The half-pixel inset puts the one-pixel outline on pixel centres, so it is
                     // sharp and stays inside the allocation.
                     cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
                     // Red is the lowest byte: 0x003C9CF0 gives red 240, green 156 and blue 60, an
                     // orange.
                     const double red = (c & 0xFF) / 255.0;
                     const double green = ((c >> 8) & 0xFF) / 255.0;
                     const double blue = ((c >> 16) & 0xFF) / 255.0;
                     cairo_set_source_rgb(cr, red, green, blue);
                     // The path is kept after the fill because the stroke below draws the frame
                     // along it.
                     cairo_fill_preserve(cr);
                     cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
                     cairo_set_line_width(cr, 1);
                     cairo_stroke(cr);
                     return TRUE;
                   }),
                   nullptr);
  return area;
}

// Makes text fit for a label's markup, where a bare "&" or "<" would make GTK reject the whole
// string. GLib allocates the result, so it is copied and freed here.
std::string escaped(const std::string& text) {
  gchar* e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const std::string& title, GActionGroup* actions, GMenuModel* menu,
                       Size view, Size window, Handlers handlers)
    : actions_(actions), handlers_(std::move(handlers)) {
  QevMainWindow* tree = QEV_MAIN_WINDOW(g_object_new(qev_main_window_get_type(), "application", app, nullptr));
  window_ = GTK_WIDGET(tree);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  if (window.width > 0 && window.height > 0)
    gtk_window_set_default_size(GTK_WINDOW(window_), window.width, window.height);
  // The group takes the place of the window's own "win" actions.
  gtk_widget_insert_action_group(window_, "win", actions_);
  gtk_menu_shell_bind_model(GTK_MENU_SHELL(tree->menubar), menu, nullptr, FALSE);
  search_ = tree->search;
  arrangement_ = tree->arrangement;
  panes_ = tree->panes;
  legendFrame_ = tree->legend_frame;
  legendTitle_ = tree->legend_title;
  legendRows_ = tree->legend_rows;
  details_ = tree->details;
  fill_ = tree->details_fill;
  status_ = tree->status;
  drawing_ = tree->drawing;

  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::onDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&MainWindow::onKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(&MainWindow::onKey), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&MainWindow::onFocusOut), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&MainWindow::onMap), this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(&MainWindow::onSizeAllocate), this);
  g_signal_connect(search_, "activate", G_CALLBACK(&MainWindow::onSearch), this);

  for (int v = 0; v < 3; ++v) {
    views_.push_back(std::make_unique<GuiView>(v, view.width, view.height, handlers_.view));
    gtk_container_add(GTK_CONTAINER(arrangement_), views_.back()->widget());
  }
  QevArrangement* room = QEV_ARRANGEMENT(arrangement_);
  room->measure = +[](gpointer self, int* width, int* height) { static_cast<MainWindow*>(self)->measure(width, height); };
  room->allocate = +[](gpointer self, const GtkAllocation* allocation) {
    static_cast<MainWindow*>(self)->allocate(*allocation);
  };
  room->owner = this;
  reported_ = {{"layout", tree->layout},
               {"remove", tree->remove},
               {"attributes", tree->attributes},
               {"redraw", tree->redraw},
               {"scan", tree->scan},
               {"search", search_},
               {"view0", views_[0]->area()},
               {"view1", views_[1]->area()},
               {"view2", views_[2]->area()},
               {"legend", tree->legend_frame},
               {"details", tree->details_frame}};
}

MainWindow::~MainWindow() {
  if (layoutSource_ != 0) g_source_remove(layoutSource_);
  QEV_ARRANGEMENT(arrangement_)->owner = nullptr;
  // Nothing the window does while it goes reaches the application.
  g_signal_handlers_disconnect_by_data(search_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  views_.clear();
}

// The close box quits, as the menu's Quit does.
gboolean MainWindow::onDelete(GtkWidget*, GdkEvent*, gpointer user) {
  g_action_group_activate_action(static_cast<MainWindow*>(user)->actions_, "quit", nullptr);
  return TRUE;
}

gboolean MainWindow::onKey(GtkWidget*, GdkEventKey* event, gpointer user) {
  auto* self = static_cast<MainWindow*>(user);
  return self->handlers_.key ? self->handlers_.key(event) : FALSE;
}

gboolean MainWindow::onFocusOut(GtkWidget*, GdkEvent*, gpointer user) {
  auto* self = static_cast<MainWindow*>(user);
  if (self->handlers_.focusOut) self->handlers_.focusOut();
  return FALSE;
}

gboolean MainWindow::onMap(GtkWidget*, GdkEvent*, gpointer user) {
  auto* self = static_cast<MainWindow*>(user);
  if (!self->mapped_) self->letViewsShrink();
  self->mapped_ = true;
  self->reportLayout();
  gtk_widget_grab_focus(self->views_.front()->area());
  return FALSE;
}

void MainWindow::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer user) {
  static_cast<MainWindow*>(user)->reportLayout();
}

void MainWindow::onSearch(GtkEntry* entry, gpointer user) {
  auto* self = static_cast<MainWindow*>(user);
  if (self->handlers_.search) self->handlers_.search(gtk_entry_get_text(entry));
}

// The window comes first, then the areas of views 0 to 2. The pointers are borrowed and end with
// this object.
std::vector<GtkWidget*> MainWindow::cursorWidgets() const {
  std::vector<GtkWidget*> widgets{window_};
  for (const auto& view : views_) widgets.push_back(view->area());
  return widgets;
}

// The status line is one line: a message of several lines (a refusal that
// lists the positions in the way) is joined with "; " so that it never makes
// the status row taller, which would take height from the views and move
// them under the pointer. The whole message stays readable in its tooltip.
void MainWindow::setStatus(const std::string& text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n')) ++i;
    if (i + 1 < text.size()) line += "; ";
  }
  gtk_label_set_text(GTK_LABEL(status_), line.c_str());
  gtk_widget_set_tooltip_text(status_, line == text ? nullptr : text.c_str());
}

void MainWindow::showDrawingProgress(int percent) {
  // Repeats cost nothing, not even the event processing at the end. drawingPercent_ starts at -1,
  // so a first call with 0 still goes through.
  if (percent == drawingPercent_) return;
  drawingPercent_ = percent;
  if (percent <= 0) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(drawing_), 0.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(drawing_), "");
  } else {
    // 40 gives a fraction of 0.4; above 100 the bar stays full, since a fraction ends at 1.0.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(drawing_), percent > 100 ? 1.0 : percent / 100.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(drawing_), ("drawing " + std::to_string(percent) + " %").c_str());
  }
  guiProcessPending(false);
}

void MainWindow::setLegend(const std::string& title, const std::vector<std::pair<uint32_t, std::string>>& entries) {
  gtk_label_set_markup(GTK_LABEL(legendTitle_), ("<b>Colours: " + escaped(title) + "</b>").c_str());
  GList* children = gtk_container_get_children(GTK_CONTAINER(legendRows_));
  // The list is a separate copy of the box's children, so destroying them while walking it is
  // fine; afterwards only the list remains to be freed.
  for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  for (const auto& entry : entries) {
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(line), swatch(entry.first), FALSE, FALSE, 0);
    // This label takes plain text, so the entry needs no escaping, unlike the title above.
    GtkWidget* text = gtk_label_new(entry.second.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    gtk_box_pack_start(GTK_BOX(line), text, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(legendRows_), line, FALSE, FALSE, 0);
  }
  // New widgets start hidden, and the show_all of show() does not reach rows added after it.
  gtk_widget_show_all(legendRows_);
}

void MainWindow::setDetails(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string markup;
  for (const auto& line : lines) {
    if (!markup.empty()) markup += "\n";
    // Label and value are escaped separately so that only the bold tags added here act as markup.
    markup += line.first.empty() ? escaped(line.second) : "<b>" + escaped(line.first) + "</b>  " + escaped(line.second);
  }
  gtk_label_set_markup(GTK_LABEL(details_), markup.c_str());
}

void MainWindow::setFill(int filled, int positions) {
  if (positions <= 0) {
    gtk_widget_hide(fill_);
    return;
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(fill_), static_cast<double>(filled) / positions);
  const std::string text = std::to_string(filled) + " of " + std::to_string(positions) + " tube positions filled";
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(fill_), text.c_str());
  gtk_widget_show(fill_);
}

void MainWindow::setSearchHint(const std::string& text) {
  gtk_entry_set_placeholder_text(GTK_ENTRY(search_), text.c_str());
}

void MainWindow::focusSearch() {
  gtk_widget_grab_focus(search_);
  // Selects the whole text, so that typing replaces the last search.
  gtk_editable_select_region(GTK_EDITABLE(search_), 0, -1);
}

// Changing the text does not emit "activate", so this starts no search.
void MainWindow::setSearchText(const std::string& text) { gtk_entry_set_text(GTK_ENTRY(search_), text.c_str()); }

// A GtkSearchEntry is a GtkEntry too, so the search box counts. With no focus widget the answer is
// false.
bool MainWindow::typing() const {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
  return focus != nullptr && GTK_IS_ENTRY(focus);
}

// The views open at the size asked for; from then on the window may make
// them smaller as well as larger.
void MainWindow::letViewsShrink() {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  for (auto& view : views_) gtk_widget_set_size_request(view->area(), 120, 90);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

// What the views and the panes need: each view's area its size request
// (the caption above it), the panes their least size, the details at
// least a readable width beside the legend.
ArrangementNeeds MainWindow::needs() const {
  ArrangementNeeds needs;
  needs.gap = kGap;
  for (int v = 0; v < 3; ++v) {
    const GuiView& view = *views_[static_cast<size_t>(v)];
    int areaWidth = 0, areaHeight = 0, frameWidth = 0, frameHeight = 0;
    gtk_widget_get_size_request(view.area(), &areaWidth, &areaHeight);
    gtk_widget_get_preferred_width(view.widget(), &frameWidth, nullptr);
    gtk_widget_get_preferred_height(view.widget(), &frameHeight, nullptr);
    needs.minWidth[v] = std::max({1, areaWidth, frameWidth});
    needs.minHeight[v] = std::max(1, areaHeight);
    needs.chrome = std::max(needs.chrome, frameHeight - std::max(0, areaHeight));
    needs.aspectWidth[v] = view.aspectWidth();
    needs.aspectHeight[v] = view.aspectHeight();
  }
  int legendWidth = 0;
  gtk_widget_get_preferred_width(legendFrame_, &legendWidth, nullptr);
  gtk_widget_get_preferred_width(panes_, &needs.panesWidth, nullptr);
  gtk_widget_get_preferred_height(panes_, &needs.panesHeight, nullptr);
  needs.panesWidth = std::max(needs.panesWidth, legendWidth + kGap + kDetailsWidth);
  needs.smallWidth = kSmallViewWidth;
  needs.smallHeight = kSmallViewHeight;
  return needs;
}

// The least room: the views in a row at their least, the panes under them.
void MainWindow::measure(int* width, int* height) const {
  const ArrangementNeeds n = needs();
  const int viewWidth = *std::max_element(n.minWidth, n.minWidth + 3);
  const int viewHeight = *std::max_element(n.minHeight, n.minHeight + 3);
  *width = std::max(3 * viewWidth + 2 * n.gap, n.panesWidth);
  *height = n.chrome + viewHeight + n.gap + n.panesHeight;
}

// Places the views and the panes. The arrangement is chosen again when the
// room's size changes (or the one in force no longer fits); at the same
// size it stays, so the views keep the size they opened with until the
// window is resized.
void MainWindow::allocate(const GtkAllocation& room) {
  const ArrangementNeeds n = needs();
  if (room.width != arrangedWidth_ || room.height != arrangedHeight_ ||
      !arrange(kind_, room.width, room.height, n).fits) {
    kind_ = bestArrangement(room.width, room.height, n).kind;
    arrangedWidth_ = room.width;
    arrangedHeight_ = room.height;
  }
  const Arrangement a = arrange(kind_, room.width, room.height, n);
  auto put = [&room](GtkWidget* widget, const Rect& r) {
    GtkAllocation child{room.x + r.x, room.y + r.y, std::max(1, r.width), std::max(1, r.height)};
    gtk_widget_size_allocate(widget, &child);
  };
  for (int v = 0; v < 3; ++v) put(views_[static_cast<size_t>(v)]->widget(), a.views[v]);
  put(panes_, a.panes);
}

// Writes "widget name=N x=X y=Y width=W height=H" (relative to the main
// window) for every reported widget whose geometry changed, once GTK has
// finished laying out; after the first, complete report, "ready". A view's
// geometry is its picture's.
void MainWindow::reportLayout() {
  if (layoutSource_ != 0) return;
  layoutSource_ = g_idle_add(
      +[](gpointer user) -> gboolean {
        auto* self = static_cast<MainWindow*>(user);
        self->layoutSource_ = 0;
        if (!self->mapped_) return G_SOURCE_REMOVE;
        const std::string arrangement = std::string("arrangement name=") + arrangementName(self->kind_);
        if (arrangement != self->reportedArrangement_) {
          self->reportedArrangement_ = arrangement;
          guiReport(arrangement);
        }
        self->reportedGeometry_.resize(self->reported_.size());
        for (size_t i = 0; i < self->reported_.size(); ++i) {
          GtkWidget* widget = self->reported_[i].second;
          int x = 0, y = 0;
          if (!gtk_widget_translate_coordinates(widget, self->window_, 0, 0, &x, &y)) continue;
          int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
          for (const auto& view : self->views_) {
            if (view->area() != widget) continue;
            x += view->pictureX();
            y += view->pictureY();
            width = view->pictureWidth();
            height = view->pictureHeight();
          }
          const std::string line = "widget name=" + self->reported_[i].first + " x=" + std::to_string(x) +
                                   " y=" + std::to_string(y) + " width=" + std::to_string(width) +
                                   " height=" + std::to_string(height);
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
