// qevstore gui: the three drill-down views of a tank in a GTK window. The
// left button and the keys of a view go to the plug-in; the position the
// user picks in one view is shown in the next (tank -> rack -> box). A
// toolbar lays out and removes the structure of the selected containers.
//
// Every event that a driving program may want to check is written as a line
// on stdout (see guiReport): the geometry of the views and buttons, "ready",
// each node shown, each change of a view's selection, dialogs and errors.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/gui/ui_backend.h"
#include "host/gui/view.h"
#include "host/store/host_context.h"

namespace qevstore {
namespace {

constexpr int32_t kKeyCtrl = 17;
constexpr int32_t kMaxDepth = 16;

struct GuiOptions {
  SessionOptions common;
  int node = 0;  // 0: the first top-level node of the store
  int width = 400, height = 300;
};

bool parseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find('x');
  return x != std::string::npos && parseInt(text.substr(0, x), width) && parseInt(text.substr(x + 1), height) &&
         *width >= 50 && *height >= 50 && *width <= 4096 && *height <= 4096;
}

// The virtual key code the plug-in knows for a GDK key, or 0.
int32_t virtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return kKeyCtrl;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return 37;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return 38;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return 39;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return 40;
    default: return 0;
  }
}

struct NodeType {
  int attr = 0;  // ATTRn
  std::string name;
};

// The containers a structure command works on.
struct Targets {
  std::vector<int> nodes;
  int depth = 0;
  std::string what;  // for the dialogs: "box B02 (node 1050)", "3 selected box positions"
};

class GuiApp {
 public:
  GuiApp(Session& session, const GuiOptions& options);
  ~GuiApp();
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;
  int run();

 private:
  // Marks the time an entry point runs. GTK may handle events meanwhile (the
  // progress dialog, message boxes); input and size changes then wait until
  // the call has returned.
  class Busy {
   public:
    explicit Busy(GuiApp& app) : app_(app) { ++app_.busy_; }
    ~Busy() { app_.leaveBusy(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    GuiApp& app_;
  };

  void buildWindow();
  GtkWidget* addButton(GtkWidget* bar, const char* label, const char* name, const char* tip,
                       void (GuiApp::*action)());
  void leaveBusy();
  bool needsCatchUp() const;
  void scheduleCatchUp();
  void catchUp();
  void requestQuit();

  // true for a negative result, after showing the entry point's message.
  bool failed(const char* entry, int32_t result);
  bool showNode(GuiView& view, int node);
  void redraw(GuiView& view);
  void redrawAll();
  void followSelection(GuiView& view);
  void updateStatus();
  std::string positionLabel(int node);
  std::string caption(const GuiView& view);

  // A press, release or key of a view, in the order GTK delivered them.
  struct Input {
    enum Kind { kPress, kRelease, kKey } kind = kPress;
    GuiView* view = nullptr;
    int x = 0, y = 0, clicks = 1;
    int32_t code = 0;
    bool down = false;
  };
  void input(const Input& event);
  void handle(const Input& event);
  void press(GuiView& view, int x, int y, int clicks);
  void release(GuiView& view, int x, int y);
  void forwardKey(int32_t code, bool down);
  void resized(GuiView& view);
  void catchUpSize(GuiView& view);
  gboolean key(GdkEventKey* event);
  void showDrawingProgress(int percent);

  void layOut();
  void removeStructure();
  void attributes();

  Targets targets();
  std::vector<NodeType> permanentTypes();
  std::string suggestedType(int node);
  int depthOf(int node);
  int childCount(int node);
  bool writeNodeList(const std::vector<int>& nodes);
  void reportLayout();
  void letViewsShrink();
  void fail(const std::string& text);

  static intptr_t onMainWindowMessage(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void* user);

  Session& session_;
  Plugin& plugin_;
  GuiOptions options_;
  std::string listFile_;
  QevWindow* mainWindow_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* toolbar_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* drawing_ = nullptr;
  std::vector<std::pair<std::string, GtkWidget*>> reported_;  // widgets whose geometry goes to the event log
  std::vector<std::string> reportedGeometry_;
  std::unique_ptr<GtkUiBackend> ui_;
  std::vector<std::unique_ptr<GuiView>> views_;
  GuiView* active_ = nullptr;  // the view last pressed: the keys and the toolbar act on it
  int busy_ = 0;
  guint catchUpSource_ = 0;
  bool quitRequested_ = false;
  bool ctrlDown_ = false;  // as the plug-in was told
  std::deque<Input> pendingInput_;
  bool mapped_ = false;
  bool ready_ = false;
  guint layoutSource_ = 0;
  int drawingPercent_ = -1;
  char err_[512] = {0};
};

GuiApp::GuiApp(Session& session, const GuiOptions& options)
    : session_(session), plugin_(session.plugin()), options_(options) {
  // The host's main window receives the drawing progress. The plug-in keeps
  // the handle it is given, so it is set before the first drawing.
  mainWindow_ = qev_window_create(1, 1);
  qev_window_set_handler(mainWindow_, &GuiApp::onMainWindowMessage, this);
  context().mainWindow = mainWindow_;

  std::string pattern = session_.home() + "/temp/gui_nodes_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    ::close(fd);
    listFile_ = name.data();
  }
  buildWindow();
}

GuiApp::~GuiApp() {
  if (layoutSource_ != 0) g_source_remove(layoutSource_);
  if (catchUpSource_ != 0) g_source_remove(catchUpSource_);
  ui_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  views_.clear();
  context().mainWindow = nullptr;
  qev_window_destroy(mainWindow_);
  if (!listFile_.empty()) ::unlink(listFile_.c_str());
}

void GuiApp::buildWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), ("qevstore gui: " + session_.home()).c_str());
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer app) -> gboolean {
                     static_cast<GuiApp*>(app)->requestQuit();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer app) {
                     return static_cast<GuiApp*>(app)->key(e);
                   }),
                   this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer app) {
                     return static_cast<GuiApp*>(app)->key(e);
                   }),
                   this);
  // A Ctrl held when the window loses the keyboard would stay down for the
  // plug-in: its release never arrives here.
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                     auto* app = static_cast<GuiApp*>(user);
                     bool down = app->ctrlDown_;
                     for (const Input& pending : app->pendingInput_)
                       if (pending.kind == Input::kKey && pending.code == kKeyCtrl) down = pending.down;
                     if (down) {
                       Input up;
                       up.kind = Input::kKey;
                       up.code = kKeyCtrl;
                       up.down = false;
                       app->input(up);
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                     auto* app = static_cast<GuiApp*>(user);
                     if (!app->mapped_) app->letViewsShrink();
                     app->mapped_ = true;
                     app->reportLayout();
                     return FALSE;
                   }),
                   this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer user) {
                           static_cast<GuiApp*>(user)->reportLayout();
                         }),
                         this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(column), 6);
  gtk_container_add(GTK_CONTAINER(window_), column);

  toolbar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  addButton(toolbar_, "Lay out…", "layout", "Gives the selected containers the inner structure of a node type",
            &GuiApp::layOut);
  addButton(toolbar_, "Remove structure", "remove", "Removes the positions of the selected containers",
            &GuiApp::removeStructure);
  addButton(toolbar_, "Attributes", "attributes", "Node-type attributes of this kind of container",
            &GuiApp::attributes);
  addButton(toolbar_, "Redraw", "redraw", "Reads the views again from the store", &GuiApp::redrawAll);
  gtk_box_pack_start(GTK_BOX(column), toolbar_, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
  GuiView::Handlers handlers;
  handlers.press = [this](GuiView& v, int x, int y, int clicks) {
    Input in;
    in.kind = Input::kPress;
    in.view = &v;
    in.x = x;
    in.y = y;
    in.clicks = clicks;
    input(in);
  };
  handlers.release = [this](GuiView& v, int x, int y) {
    Input in;
    in.kind = Input::kRelease;
    in.view = &v;
    in.x = x;
    in.y = y;
    input(in);
  };
  handlers.resized = [this](GuiView& v) { resized(v); };
  std::vector<GtkWidget*> cursorWidgets{window_};
  for (int v = 0; v < 3; ++v) {
    views_.push_back(std::make_unique<GuiView>(v, options_.width, options_.height, handlers));
    gtk_box_pack_start(GTK_BOX(row), views_.back()->widget(), TRUE, TRUE, 0);
    reported_.emplace_back("view" + std::to_string(v), views_.back()->area());
    cursorWidgets.push_back(views_.back()->area());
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

  ui_ = std::make_unique<GtkUiBackend>(GTK_WINDOW(window_));
  ui_->setCursorWidgets(cursorWidgets);
}

GtkWidget* GuiApp::addButton(GtkWidget* bar, const char* label, const char* name, const char* tip,
                             void (GuiApp::*action)()) {
  struct Binding {
    GuiApp* app;
    void (GuiApp::*action)();
  };
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_tooltip_text(button, tip);
  auto* binding = new Binding{this, action};
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        if (b->app->busy_ == 0) (b->app->*(b->action))();
      }),
      binding, +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
  gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
  reported_.emplace_back(name, button);
  return button;
}

int GuiApp::run() {
  GuiView& tank = *views_[0];
  int node = options_.node;
  if (node == 0) {
    node = static_cast<int>(
        session_.store().queryInt("select min(num_node) from container_node where num_fnode = 0").value_or(0));
  }
  showNode(*views_[1], 0);
  showNode(*views_[2], 0);
  if (node == 0) {
    tank.setCaption(caption(tank));
    tank.setHint("The store holds no container yet.\nLay out a demo tank with: qevstore demo");
  } else {
    showNode(tank, node);
  }
  updateStatus();
  gtk_widget_show_all(window_);
  gtk_main();
  return 0;
}

void GuiApp::requestQuit() {
  quitRequested_ = true;
  if (busy_ == 0)
    gtk_main_quit();
  else
    scheduleCatchUp();
}

void GuiApp::leaveBusy() {
  --busy_;
  for (auto& view : views_) view->refresh();
  if (busy_ == 0) scheduleCatchUp();
}

bool GuiApp::needsCatchUp() const {
  if (!pendingInput_.empty() || quitRequested_) return true;
  for (const auto& view : views_)
    if (view->needsResize()) return true;
  return false;
}

void GuiApp::scheduleCatchUp() {
  if (catchUpSource_ != 0 || !needsCatchUp()) return;
  catchUpSource_ = g_idle_add(
      +[](gpointer user) -> gboolean {
        auto* app = static_cast<GuiApp*>(user);
        app->catchUpSource_ = 0;
        // Still inside an entry point (its dialog handles events): the end of
        // that call schedules again.
        if (app->busy_ == 0) app->catchUp();
        return G_SOURCE_REMOVE;
      },
      this);
}

// What was put off while an entry point ran: input, size changes, the end
// of the program.
void GuiApp::catchUp() {
  while (!pendingInput_.empty() && busy_ == 0) {
    const Input event = pendingInput_.front();
    pendingInput_.pop_front();
    handle(event);
  }
  for (auto& view : views_)
    if (view->needsResize()) resized(*view);
  if (quitRequested_) gtk_main_quit();
}

bool GuiApp::failed(const char* entry, int32_t result) {
  if (result >= 0) return false;
  const std::string text = fromCodePage(err_);
  guiReport(std::string("error entry=") + entry + " result=" + std::to_string(result) + " text=" + text);
  guiMessageBox(GTK_WINDOW(window_), GTK_MESSAGE_ERROR, "qevstore",
                std::string(entry) + " failed (" + std::to_string(result) + ")" + (text.empty() ? "" : ": " + text));
  return true;
}

void GuiApp::fail(const std::string& text) {
  guiReport("error text=" + text);
  guiMessageBox(GTK_WINDOW(window_), GTK_MESSAGE_ERROR, "qevstore", text);
}

std::string GuiApp::positionLabel(int node) {
  if (node <= 0) return std::string();
  char text[128] = {0};
  char err[128] = {0};
  Busy busy(*this);
  if (plugin_.qev_getnostrbypos(node, 0, text, sizeof text, err, sizeof err) < 0) return std::string();
  return fromCodePage(text);
}

std::string GuiApp::caption(const GuiView& view) {
  static const char* const kNames[] = {"Tank", "Rack", "Box"};
  std::string text = kNames[view.view()];
  if (view.node() == 0) return text;
  const std::string label = view.view() == 0 ? std::string() : positionLabel(view.node());
  if (!label.empty()) text += " " + label;
  return text + " · node " + std::to_string(view.node());
}

// Draws a node afresh in a view (full mode: the children are read again).
// Node 0 empties the view; a container without positions is named, not drawn.
bool GuiApp::showNode(GuiView& view, int node) {
  static const char* const kHints[] = {"", "Click a rack position in the tank view",
                                       "Click a box position in the rack view"};
  view.setNode(node);
  view.drawn = false;
  view.reportedNode = view.reportedCount = -1;
  view.setCaption(caption(view));
  if (node == 0) {
    view.setHint(kHints[view.view()]);
    return true;
  }
  const std::string label = positionLabel(node);
  if (childCount(node) == 0) {
    const std::string name = label.empty() ? "Node " + std::to_string(node) : label;
    view.setHint(name + " has no positions yet.\n" +
                 (view.view() == 0 ? "Lay it out with “Lay out…”."
                                   : "With it selected, “Lay out…” gives it some."));
    guiReport("empty view=" + std::to_string(view.view()) + " node=" + std::to_string(node) + " label=" + label);
    return true;
  }
  view.resizeWindow();
  int32_t result;
  {
    Busy busy(*this);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_show(view.window(), view.view(), node, 0, err_, sizeof err_);
  }
  if (result < 0) {
    view.setHint("Node " + std::to_string(node) + " cannot be shown:\n" + fromCodePage(err_));
    failed("qev_show", result);
    return false;
  }
  view.drawn = true;
  view.setHint("");
  guiReport("shown view=" + std::to_string(view.view()) + " node=" + std::to_string(node) + " label=" + label);
  return true;
}

int GuiApp::childCount(int node) {
  return static_cast<int>(
      session_.store().queryInt("select count(*) from container_node where num_fnode = " + std::to_string(node))
          .value_or(0));
}

// Paints a view again from what the plug-in holds for it (selection, colours).
void GuiApp::redraw(GuiView& view) {
  view.resizeWindow();
  if (view.node() == 0 || !view.drawn) return;
  int32_t result;
  {
    Busy busy(*this);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_show(view.window(), view.view(), view.node(), 1, err_, sizeof err_);
  }
  failed("qev_show", result);
}

void GuiApp::redrawAll() {
  for (auto& view : views_)
    if (view->node() != 0) showNode(*view, view->node());
  for (auto& view : views_) followSelection(*view);
}

// The plug-in measures the view from its window: input that arrives before
// the redraw of a size change must meet the new size.
void GuiApp::catchUpSize(GuiView& view) {
  if (view.needsResize()) redraw(view);
}

void GuiApp::resized(GuiView& view) {
  if (busy_ != 0) return;  // catchUp comes back to it
  redraw(view);
}

// Reads back what the last press, release or key did to the view's
// selection, reports a change and shows the current child in the next view.
void GuiApp::followSelection(GuiView& view) {
  if (!view.drawn) return;
  int32_t current = 0;
  int32_t count = 0;
  {
    Busy busy(*this);
    std::memset(err_, 0, sizeof err_);
    const int32_t result = plugin_.qev_getcurnode(view.window(), &current, err_, sizeof err_);
    if (failed("qev_getcurnode", result)) return;
    if (result == 0) current = 0;
    if (!listFile_.empty()) {
      count = plugin_.qev_getnodes(view.window(), listFile_.c_str(), err_, sizeof err_);
      if (failed("qev_getnodes", count)) return;
    }
  }
  if (current != view.reportedNode || count != view.reportedCount) {
    view.reportedNode = current;
    view.reportedCount = count;
    guiReport("selected view=" + std::to_string(view.view()) + " node=" + std::to_string(current) +
              " label=" + positionLabel(current) + " count=" + std::to_string(count));
  }
  const int next = view.view() + 1;
  if (next < 3 && current > 0 && views_[next]->node() != current) {
    showNode(*views_[next], current);
    for (int later = next + 1; later < 3; ++later) showNode(*views_[later], 0);
  }
  updateStatus();
}

// "Selected: R05 › B03 › A7 (node 12345)", from the current positions of
// the views up to the view last pressed.
void GuiApp::updateStatus() {
  std::string path;
  int last = 0;
  for (auto& view : views_) {
    if (!view->drawn || view->reportedNode <= 0) break;
    const std::string label = positionLabel(view->reportedNode);
    path += (path.empty() ? "" : " › ") + (label.empty() ? std::to_string(view->reportedNode) : label);
    last = view->reportedNode;
    if (view.get() == active_) break;
  }
  std::string text;
  if (last == 0) {
    text = views_[0]->node() == 0 ? "No container on show" : "Click a position to select it";
  } else {
    text = "Selected: " + path + " (node " + std::to_string(last) + ")";
    if (active_ != nullptr && active_->reportedCount > 1)
      text += ", " + std::to_string(active_->reportedCount) + " positions selected";
  }
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

// Input that arrives while an entry point runs (GTK handles events during
// its progress and dialogs) waits in order for the call to end, as input
// waits in a window's message queue.
void GuiApp::input(const Input& event) {
  if (busy_ != 0 || !pendingInput_.empty()) {
    pendingInput_.push_back(event);
    scheduleCatchUp();
    return;
  }
  handle(event);
}

void GuiApp::handle(const Input& event) {
  switch (event.kind) {
    case Input::kPress: press(*event.view, event.x, event.y, event.clicks); break;
    case Input::kRelease: release(*event.view, event.x, event.y); break;
    case Input::kKey: forwardKey(event.code, event.down); break;
  }
}

void GuiApp::press(GuiView& view, int x, int y, int clicks) {
  if (!view.drawn) return;
  if (clicks == 2) {
    Busy busy(*this);
    plugin_.qev_ldoubleclick(0, 0, 0, 0);
    return;
  }
  active_ = &view;
  view.pressed = true;
  catchUpSize(view);
  int32_t result;
  {
    Busy busy(*this);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_lmousedown(view.window(), view.node(), x, y, err_, sizeof err_);
  }
  if (failed("qev_lmousedown", result)) return;
  followSelection(view);
}

void GuiApp::release(GuiView& view, int x, int y) {
  if (!view.pressed) return;
  view.pressed = false;
  if (!view.drawn) return;
  catchUpSize(view);
  int32_t result;
  {
    Busy busy(*this);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_lmouseup(view.window(), view.node(), x, y, err_, sizeof err_);
  }
  if (failed("qev_lmouseup", result)) return;
  followSelection(view);
}

gboolean GuiApp::key(GdkEventKey* event) {
  const bool down = event->type == GDK_KEY_PRESS;
  if (down && (event->state & GDK_CONTROL_MASK) != 0 && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    requestQuit();
    return TRUE;
  }
  const int32_t code = virtualKey(event->keyval);
  if (code == 0) return FALSE;
  Input in;
  in.kind = Input::kKey;
  in.code = code;
  in.down = down;
  input(in);
  // Ctrl also serves the window's own shortcuts, so it goes on to GTK.
  return code == kKeyCtrl ? FALSE : TRUE;
}

void GuiApp::forwardKey(int32_t code, bool down) {
  if (code == kKeyCtrl) {
    ctrlDown_ = down;
    Busy busy(*this);
    plugin_.qev_key(kKeyCtrl, down ? 1 : 0, err_, sizeof err_);
    return;
  }
  // The arrows move the current position of the view last pressed; before
  // any press there is none.
  if (active_ == nullptr || !active_->drawn) return;
  catchUpSize(*active_);
  int32_t result;
  {
    Busy busy(*this);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_key(code, down ? 1 : 0, err_, sizeof err_);
  }
  if (failed("qev_key", result)) return;
  if (down) followSelection(*active_);
}

intptr_t GuiApp::onMainWindowMessage(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void* user) {
  if (message == QEV_WM_USER + 1) static_cast<GuiApp*>(user)->showDrawingProgress(static_cast<int>(wParam));
  return 0;
}

void GuiApp::showDrawingProgress(int percent) {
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

// ---- structure commands ------------------------------------------------------

int GuiApp::depthOf(int node) {
  int depth = 0;
  for (int at = node; depth < kMaxDepth; ++depth) {
    const auto parent = session_.store().queryInt("select num_fnode from container_node where num_node = " +
                                                  std::to_string(at));
    if (!parent || *parent == 0) break;
    at = static_cast<int>(*parent);
  }
  return depth;
}

// The selected positions of the view last pressed; without a selection, the
// tank on show when it has no positions yet.
Targets GuiApp::targets() {
  static const char* const kChildNames[] = {"rack", "box", "tube"};
  Targets t;
  if (active_ != nullptr && active_->drawn && !listFile_.empty()) {
    int32_t count;
    {
      Busy busy(*this);
      count = plugin_.qev_getnodes(active_->window(), listFile_.c_str(), err_, sizeof err_);
    }
    if (failed("qev_getnodes", count)) return t;
    std::ifstream list(listFile_);
    std::string line;
    while (std::getline(list, line)) {
      int node = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (parseInt(line, &node) && node > 0) t.nodes.push_back(node);
    }
    if (!t.nodes.empty()) {
      t.depth = depthOf(t.nodes.front());
      const std::string one = t.nodes.size() == 1 ? kChildNames[active_->view()] + std::string(" ") +
                                                        positionLabel(t.nodes.front())
                                                  : std::string();
      t.what = t.nodes.size() == 1 ? one + " (node " + std::to_string(t.nodes.front()) + ")"
                                   : std::to_string(t.nodes.size()) + " selected " + kChildNames[active_->view()] +
                                         " positions";
      return t;
    }
  }
  const int tank = views_[0]->node();
  if (tank != 0 && childCount(tank) == 0) {
    t.nodes.push_back(tank);
    t.depth = depthOf(tank);
    t.what = "the container on show (node " + std::to_string(tank) + ")";
  }
  return t;
}

std::vector<NodeType> GuiApp::permanentTypes() {
  std::vector<NodeType> types;
  const std::string ini = session_.home() + "/etc/qev_lnt.ini";
  for (int n = 1; n <= 64; ++n) {
    char name[128] = {0};
    qev_profile_get_string(("ATTR" + std::to_string(n)).c_str(), "NAME", "", name, sizeof name, ini.c_str());
    if (name[0] != '\0') types.push_back({n, fromCodePage(name)});
  }
  return types;
}

// The node type of a laid-out sibling of node, "" when none has one.
std::string GuiApp::suggestedType(int node) {
  const auto parent =
      session_.store().queryInt("select num_fnode from container_node where num_node = " + std::to_string(node));
  if (!parent) return std::string();
  std::vector<std::vector<std::optional<std::string>>> rows;
  if (!session_.store().query("select chr_otherattr from container_node where num_fnode = " +
                                  std::to_string(*parent) + " and num_out = 2",
                              &rows))
    return std::string();
  for (const auto& row : rows)
    if (!row.empty() && row[0] && row[0]->find_first_not_of(' ') != std::string::npos)
      return fromCodePage(row[0]->c_str());
  return std::string();
}

bool GuiApp::writeNodeList(const std::vector<int>& nodes) {
  std::ofstream list(listFile_, std::ios::trunc);
  for (int node : nodes) list << node << "\n";
  list.close();
  if (list) return true;
  fail("cannot write the node-list file " + listFile_);
  return false;
}

void GuiApp::layOut() {
  const Targets t = targets();
  if (t.nodes.empty()) {
    guiMessageBox(GTK_WINDOW(window_), GTK_MESSAGE_INFO, "Lay out",
                  "Select the containers to lay out first: click, Ctrl-click or drag over their positions.");
    return;
  }
  const std::vector<NodeType> types = permanentTypes();
  if (types.empty()) {
    fail("no node types in " + session_.home() + "/etc/qev_lnt.ini");
    return;
  }
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Lay out", GTK_WINDOW(window_),
                                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Lay out", GTK_RESPONSE_OK, nullptr);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  GtkWidget* text = gtk_label_new(("Lay out " + t.what + " at depth " + std::to_string(t.depth) +
                                   " with the node type:").c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_box_pack_start(GTK_BOX(content), text, FALSE, FALSE, 0);
  GtkWidget* combo = gtk_combo_box_text_new();
  const std::string suggestion = suggestedType(t.nodes.front());
  int chosen = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo),
                                   (types[i].name + " (ATTR" + std::to_string(types[i].attr) + ")").c_str());
    if (types[i].name == suggestion) chosen = static_cast<int>(i);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), chosen);
  gtk_box_pack_start(GTK_BOX(content), combo, FALSE, FALSE, 0);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  guiReport("dialog name=layout type=" + types[chosen].name);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  const int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  gtk_widget_destroy(dialog);
  guiReport(std::string("dialog closed") + (response == GTK_RESPONSE_OK ? " ok" : " cancel"));
  if (response != GTK_RESPONSE_OK || index < 0) return;
  const NodeType& type = types[index];

  if (!writeNodeList(t.nodes)) return;
  int32_t result;
  {
    Busy busy(*this);
    const int32_t temporary = plugin_.qev_attr(0, type.attr, 0, 0);
    ui_->showCursor(QEV_CURSOR_WAIT);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_create(listFile_.c_str(), temporary, t.depth, 0, 0, err_, sizeof err_);
    ui_->showCursor(QEV_CURSOR_ARROW);
  }
  if (result != 0) {
    failed("qev_create", result < 0 ? result : -1);
    return;
  }
  int positions = 0;
  {
    std::ifstream list(listFile_);
    std::string line;
    while (std::getline(list, line))
      if (!line.empty() && line != "\r") ++positions;
  }
  guiReport("laid out containers=" + std::to_string(t.nodes.size()) + " depth=" + std::to_string(t.depth) +
            " type=" + type.name + " positions=" + std::to_string(positions));
  redrawAll();
}

void GuiApp::removeStructure() {
  const Targets t = targets();
  if (t.nodes.empty()) {
    guiMessageBox(GTK_WINDOW(window_), GTK_MESSAGE_INFO, "Remove structure",
                  "Select the containers whose structure to remove first: click, Ctrl-click or drag over their "
                  "positions.");
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Remove the positions of %s?",
                                             t.what.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Only empty positions without contents of their own can go.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Remove structure");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Remove", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  guiReport("dialog name=remove");
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  guiReport(std::string("dialog closed") + (response == GTK_RESPONSE_OK ? " ok" : " cancel"));
  if (response != GTK_RESPONSE_OK) return;

  if (!writeNodeList(t.nodes)) return;
  int32_t result;
  {
    Busy busy(*this);
    ui_->showCursor(QEV_CURSOR_WAIT);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_delete(listFile_.c_str(), err_, sizeof err_);
    ui_->showCursor(QEV_CURSOR_ARROW);
  }
  if (result != 0) {
    failed("qev_delete", result < 0 ? result : -1);
    return;
  }
  guiReport("removed containers=" + std::to_string(t.nodes.size()) + " depth=" + std::to_string(t.depth));
  redrawAll();
}

void GuiApp::attributes() {
  int32_t result;
  {
    Busy busy(*this);
    result = plugin_.qev_attrmodify(0, 0, 0);
  }
  guiReport("attributes result=" + std::to_string(result));
}

// The views open at the size asked for; from then on the window may make
// them smaller as well as larger.
void GuiApp::letViewsShrink() {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  for (auto& view : views_) gtk_widget_set_size_request(view->area(), 120, 90);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

// ---- the event log's geometry lines --------------------------------------------

// Writes "widget name=N x=X y=Y width=W height=H" (relative to the main
// window) for every reported widget whose geometry changed, once GTK has
// finished laying out; after the first, complete report, "ready".
void GuiApp::reportLayout() {
  if (layoutSource_ != 0) return;
  layoutSource_ = g_idle_add(
      +[](gpointer user) -> gboolean {
        auto* app = static_cast<GuiApp*>(user);
        app->layoutSource_ = 0;
        if (!app->mapped_) return G_SOURCE_REMOVE;
        app->reportedGeometry_.resize(app->reported_.size());
        for (size_t i = 0; i < app->reported_.size(); ++i) {
          GtkWidget* widget = app->reported_[i].second;
          int x = 0, y = 0;
          if (!gtk_widget_translate_coordinates(widget, app->window_, 0, 0, &x, &y)) continue;
          const std::string line = "widget name=" + app->reported_[i].first + " x=" + std::to_string(x) +
                                   " y=" + std::to_string(y) + " width=" +
                                   std::to_string(gtk_widget_get_allocated_width(widget)) + " height=" +
                                   std::to_string(gtk_widget_get_allocated_height(widget));
          if (line == app->reportedGeometry_[i]) continue;
          app->reportedGeometry_[i] = line;
          guiReport(line);
        }
        if (!app->ready_) {
          app->ready_ = true;
          guiReport("ready");
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

int runGui(const Args& input) {
  Args args = input;
  GuiOptions options;
  std::string error, value;
  if (!takeCommonOptions(args, &options.common, &error)) return fail(error);
  if (takeOption(args, "--node", &value) && (!parseInt(value, &options.node) || options.node <= 0))
    return fail("--node takes a node number");
  if (takeOption(args, "--size", &value) && !parseSize(value, &options.width, &options.height))
    return fail("--size takes WxH, each side 50 to 4096 pixels");
  if (!args.empty()) return fail("unexpected argument: " + args[0]);

  static char program[] = "qevstore";
  static char* argvStorage[] = {program, nullptr};
  int argc = 1;
  char** argv = argvStorage;
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display (is DISPLAY set?)");
  // A program reading the event log through a pipe gets each line at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Session session;
  if (!session.start(options.common, &error)) return fail(error);
  GuiApp app(session, options);
  return app.run();
}

}  // namespace

QEVSTORE_COMMAND(gui, "gui", "[--node N] [--size WxH]",
                 "Shows the tank, rack and box views of a tank in a window; clicks and keys pick positions. "
                 "Each event is printed as a line on stdout.",
                 runGui);

}  // namespace qevstore
