// The application of qevstore gui: its lifetime, the drawing of the views,
// the selection read back after each input, and the command `qevstore gui`.
#include "host/gui/application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "host/gui/keys.h"
#include "host/store/data_source.h"
#include "host/store/host_context.h"
#include "host/store/identity.h"
#include "host/store/node_list.h"
#include "host/store/plugin_codes.h"
#include "host/store/rights.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

// The plug-in writes the position labels in the platform's system font,
// whose size does not follow the view: in a small view the labels of
// neighbouring sectors would run into each other ("R01R24"). The font
// follows the picture's shorter side instead, from 9 to 14 pixels.
void fitLabelFont(const GuiView& view) {
  static int current = 0;
  const int pixels = std::clamp(std::min(view.pictureWidth(), view.pictureHeight()) / 24, 10, 18);
  if (pixels == current) return;
  current = pixels;
  qev_platform_set_system_font(nullptr, pixels);
  guiReport("labels pixels=" + std::to_string(pixels));
}

}  // namespace

GuiApp::GuiApp(Session& session, const GuiOptions& options)
    : session_(session),
      plugin_(session.plugin()),
      options_(options),
      calls_(callHandlers()),
      types_(session.home()) {
  // The host's main window receives the drawing progress. The plug-in keeps
  // the handle it is given, so it is set before the first drawing.
  mainWindow_ = qev_window_create(1, 1);
  qev_window_set_handler(mainWindow_, &GuiApp::onMainWindowMessage, this);
  context().mainWindow = mainWindow_;
  session_.onReconnecting([](int attempt) { guiReport("store reconnecting attempt=" + std::to_string(attempt)); });
  // The reads of the search, details, tooltips and watch go to the read
  // connection when one is set; without it (or while it does not answer)
  // to the session's own.
  hasReadConnection_ = !readConnection(options_.common.home, options_.common.readConnect).empty();
  if (!options_.startReadOnly && hasReadConnection_) {
    SessionOptions readOptions = options_.common;
    readOptions.readsOnly = true;
    std::string why;
    if (!connectStore(readOptions, &reads_, &why)) guiReport("read connection unused reason=" + why);
  }

  std::string pattern = session_.home() + "/temp/gui_nodes_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    ::close(fd);
    listFile_ = name.data();
  }
  // One instance per store and user is not enforced: several windows on one
  // store are how other users' changes show up.
  app_ = gtk_application_new("org.qevstore.Gui", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer user) {
                     static_cast<GuiApp*>(user)->activate();
                   }),
                   this);
}

// What the views need from the bookkeeping of calls: the input once no call
// runs, a repaint after each call, the resizes that waited, and the end.
EntryCalls::Handlers GuiApp::callHandlers() {
  EntryCalls::Handlers handlers;
  handlers.handle = [this](const ViewInput& event) { handle(event); };
  handlers.callEnded = [this] {
    if (!window_) return;
    for (const auto& view : window_->views()) view->refresh();
  };
  handlers.resizePending = [this] {
    if (!window_) return false;
    for (const auto& view : window_->views())
      if (view->needsResize()) return true;
    return false;
  };
  handlers.resize = [this] {
    if (!window_) return;
    for (const auto& view : window_->views())
      if (view->needsResize()) resized(*view);
  };
  handlers.quit = [this] { g_application_quit(G_APPLICATION(app_)); };
  return handlers;
}

GuiApp::~GuiApp() {
  if (watchSource_ != 0) g_source_remove(watchSource_);
  if (searchSource_ != 0) g_source_remove(searchSource_);
  if (primarySource_ != 0) g_source_remove(primarySource_);
  ui_.reset();
  window_.reset();
  if (actions_ != nullptr) g_object_unref(actions_);
  if (menu_ != nullptr) g_object_unref(menu_);
  g_object_unref(app_);
  context().mainWindow = nullptr;
  session_.onReconnecting(nullptr);
  qev_window_destroy(mainWindow_);
  if (!listFile_.empty()) ::unlink(listFile_.c_str());
}

int GuiApp::run() {
  static char program[] = "qevstore";
  char* argv[] = {program, nullptr};
  return g_application_run(G_APPLICATION(app_), 1, argv);
}

// Fits the screen: nine tenths of the monitor's work area.
MainWindow::Size GuiApp::defaultWindowSize() const {
  MainWindow::Size size{1280, 800};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return size;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width > 0 && area.height > 0) size = {area.width * 9 / 10, area.height * 9 / 10};
  return size;
}

void GuiApp::activate() {
  if (window_) {
    gtk_window_present(window_->gtk());
    return;
  }
  MainWindow::Handlers handlers;
  handlers.view.press = [this](GuiView& v, int x, int y, int clicks) {
    ViewInput in;
    in.kind = ViewInput::kPress;
    in.view = &v;
    in.x = x;
    in.y = y;
    in.clicks = clicks;
    calls_.input(in);
  };
  handlers.view.release = [this](GuiView& v, int x, int y) {
    ViewInput in;
    in.kind = ViewInput::kRelease;
    in.view = &v;
    in.x = x;
    in.y = y;
    calls_.input(in);
  };
  handlers.view.resized = [this](GuiView& v) { resized(v); };
  handlers.view.tooltip = [this](GuiView& v, int x, int y, std::string* text) { return tooltipAt(v, x, y, text); };
  handlers.view.band = [](GuiView& v, bool shown, int x1, int y1, int x2, int y2) {
    if (!shown) {
      guiReport("band view=" + std::to_string(v.view()) + " cleared");
      return;
    }
    guiReport("band view=" + std::to_string(v.view()) + " x1=" + std::to_string(x1) + " y1=" + std::to_string(y1) +
              " x2=" + std::to_string(x2) + " y2=" + std::to_string(y2));
  };
  handlers.view.menu = [this](GuiView& v, int x, int y, GdkEventButton* event) { openPositionMenu(v, x, y, event); };
  handlers.view.carryStart = [this](GuiView& v, int x, int y) { return carryStart(v, x, y); };
  handlers.view.carryOver = [this](GuiView& v, int x, int y) { return carryOver(v, x, y); };
  handlers.view.carryDrop = [this](GuiView& v, int, int, int x, int y) {
    // The drop waits for the click that the plug-in gets first.
    struct Drop {
      GuiApp* app;
      GuiView* view;
      int x, y;
    };
    g_idle_add(+[](gpointer data) -> gboolean {
      auto* drop = static_cast<Drop*>(data);
      if (drop->app->calls_.running()) return G_SOURCE_CONTINUE;
      drop->app->carryDrop(*drop->view, drop->x, drop->y);
      delete drop;
      return G_SOURCE_REMOVE;
    }, new Drop{this, &v, x, y});
  };
  handlers.key = [this](GdkEventKey* event) { return key(event); };
  handlers.focusOut = [this] { focusLost(); };
  handlers.search = [this](const std::string& text) {
    if (scanning_)
      scanned(text);
    else
      search(text);
  };
  actions_ = makeActions();
  menu_ = makeMenu();
  setAccelerators();
  MainWindow::Size view = options_.view;
  MainWindow::Size window = options_.window;
  if (view.width <= 0 || view.height <= 0) {
    view = {240, 180};
    if (window.width <= 0 || window.height <= 0) window = defaultWindowSize();
  }
  window_ = std::make_unique<MainWindow>(app_, "qevstore gui: " + session_.home(), actions_, menu_, view, window,
                                         handlers);
  ui_ = std::make_unique<GtkUiBackend>(window_->gtk());
  ui_->setCursorWidgets(window_->cursorWidgets());
  updateAspects();
  updateLegend();

  GuiView& tank = window_->view(0);
  int node = options_.node;
  std::string error;
  if (node == 0 && !firstTopLevelNode(session_.store(), &node, &error)) fail(error);
  showNode(window_->view(1), 0);
  showNode(window_->view(2), 0);
  if (node == 0) {
    tank.setCaption(caption(tank));
    tank.setHint(error.empty() ? "The store holds no container yet.\nLay out a demo tank with: qevstore demo"
                               : "The store cannot be read:\n" + error);
  } else {
    showNode(tank, node);
  }
  updateDetails(node);
  updateStatus();
  window_->show();
  startWatch();
  if (options_.startReadOnly) enterReadOnly();
  if (hasReadConnection_) startPrimaryTimer();
}

qev::db::Connection& GuiApp::reads() { return reads_.handle() != SQL_NULL_HDBC ? reads_ : session_.store(); }

namespace {
constexpr const char* kReadOnlyReason = "read only: the store's primary cannot be reached";
}

void GuiApp::enterReadOnly() {
  readOnly_ = true;
  guiReport(std::string("store ") + kReadOnlyReason);
  updateStatus();
  startPrimaryTimer();
}

void GuiApp::startPrimaryTimer() {
  if (primarySource_ != 0) return;
  primarySource_ = g_timeout_add(2000, +[](gpointer user) -> gboolean {
    auto* self = static_cast<GuiApp*>(user);
    if (self->readOnly_)
      self->tryPrimary();
    else
      self->checkPrimary();
    if (self->readOnly_ || self->hasReadConnection_) return G_SOURCE_CONTINUE;
    self->primarySource_ = 0;
    return G_SOURCE_REMOVE;
  }, this);
}

bool GuiApp::primaryLost() {
  qev::db::Connection& store = session_.store();
  if (!store.probe()) return true;
  if (isPostgres(store)) return false;
  // An open SQLite file keeps working after its path is gone (a share
  // unmounted, its folder moved), but no other program reaches it there:
  // its changes would be lost to everyone else.
  qev::db::Rows rows;
  std::string ignored;
  if (!store.query("select file from pragma_database_list where name = 'main'", &rows, &ignored) || rows.empty() ||
      !rows[0][0] || rows[0][0]->empty())
    return false;
  struct stat st {};
  return ::stat(rows[0][0]->c_str(), &st) != 0;
}

void GuiApp::checkPrimary() {
  if (readOnly_ || calls_.running() || dialogs_ != 0 || !primaryLost()) return;
  guiReport("store primary lost");
  SessionOptions standby = options_.common;
  standby.readsOnly = true;
  std::string why;
  if (!session_.moveTo(standby, &why)) {
    // Neither answers: the next check tries the read connection again.
    guiReport("store read connection unreachable reason=" + why);
    return;
  }
  enterReadOnly();
  redrawAll();
  if (detailsNode_ > 0) updateDetails(detailsNode_);
}

bool GuiApp::refuseWhileReadOnly(const char* what) {
  if (!readOnly_) return false;
  guiReport(std::string("refused ") + what + " reason=" + kReadOnlyReason);
  guiMessageBox(window_->gtk(), GTK_MESSAGE_WARNING, what, std::string("The store cannot be changed now: ") +
                                                                kReadOnlyReason + ".");
  return true;
}

void GuiApp::tryPrimary() {
  if (!readOnly_ || calls_.running() || dialogs_ != 0) return;
  std::string why;
  if (!storeReachable(options_.common, &why)) return;
  if (!session_.moveTo(options_.common, &why)) {
    // Still on no primary: the standby again, and the next try later.
    SessionOptions standby = options_.common;
    standby.readsOnly = true;
    std::string ignored;
    session_.moveTo(standby, &ignored);
    return;
  }
  readOnly_ = false;
  std::string ignored;
  SessionOptions readOptions = options_.common;
  readOptions.readsOnly = true;
  if (!readConnection(options_.common.home, options_.common.readConnect).empty())
    connectStore(readOptions, &reads_, &ignored);
  guiReport("store primary back");
  redrawAll();
  updateStatus();
}

bool GuiApp::failed(const char* entry, int32_t result, const std::string& extra) {
  if (result >= 0) return false;
  const std::string text = fromCodePage(err_);
  guiReport(std::string("error entry=") + entry + " result=" + std::to_string(result) + " text=" + text);
  // The box speaks to the user: what went wrong, not which call said so.
  const std::string said = text.empty() ? "The store could not do it." : text;
  guiMessageBox(window_->gtk(), GTK_MESSAGE_ERROR, "qevstore", extra.empty() ? said : extra);
  return true;
}

void GuiApp::fail(const std::string& text) {
  guiReport("error text=" + text);
  guiMessageBox(window_->gtk(), GTK_MESSAGE_ERROR, "qevstore", text);
}

std::string GuiApp::positionLabel(int node) {
  if (node <= 0) return std::string();
  char text[128] = {0};
  char err[128] = {0};
  EntryCalls::Scope call(calls_);
  if (plugin_.qev_getnostrbypos(node, 0, text, sizeof text, err, sizeof err) < 0) return std::string();
  return fromCodePage(text);
}

std::string GuiApp::caption(const GuiView& view) {
  std::string text = viewName(view.view());
  if (view.node() == 0) return text;
  return text + " " + positionPath(view.node()) + " · node " + std::to_string(view.node());
}

// Draws a node afresh in a view (full mode: the children are read again).
// Node 0 empties the view; a container without positions is named, not drawn.
bool GuiApp::showNode(GuiView& view, int node) {
  static const char* const kHints[] = {"", "Click a rack position in the tank view",
                                       "Click a box position in the rack view"};
  // The plug-in keeps the selection of a node drawn again in its view; a
  // new node starts without one.
  if (node != view.node()) {
    view.reportedNode = view.reportedCount = -1;
    view.selected.clear();
  }
  view.setNode(node);
  view.drawn = false;
  view.setCaption(caption(view));
  shownChildren_.erase(view.view());
  if (node == 0) {
    view.setHint(kHints[view.view()]);
    return true;
  }
  const std::string label = positionLabel(node);
  std::vector<ChildPosition> children;
  std::string error;
  childPositions(session_.store(), node, &children, &error);
  if (children.empty()) {
    const std::string name = positionPath(node);
    view.setHint(name + " has no positions yet.\n" +
                 (view.view() == 0 ? "Lay it out with “Lay out…”."
                                   : "With it selected, “Lay out…” gives it some."));
    guiReport("empty view=" + std::to_string(view.view()) + " node=" + std::to_string(node) + " label=" + label);
    return true;
  }
  // The plug-in draws nothing for a node the user may not see; say why.
  std::string refusal;
  if (!requireRight(session_.store(), session_.user(), node, kRightShow, "see node " + std::to_string(node),
                    &refusal)) {
    view.setHint(fromCodePage(refusal.c_str()));
    guiReport("refused view=" + std::to_string(view.view()) + " node=" + std::to_string(node) + ": " +
              fromCodePage(refusal.c_str()));
    return false;
  }
  shownChildren_[view.view()] = std::move(children);
  view.resizeWindow();
  fitLabelFont(view);
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    DrawingScope drawing;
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
  updateOverlays(view);
  guiReport("shown view=" + std::to_string(view.view()) + " node=" + std::to_string(node) + " label=" + label);
  return true;
}

// Paints a view again from what the plug-in holds for it (selection, colours).
void GuiApp::redraw(GuiView& view) {
  view.resizeWindow();
  if (view.node() == 0 || !view.drawn) return;
  fitLabelFont(view);
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_show(view.window(), view.view(), view.node(), 1, err_, sizeof err_);
  }
  if (!failed("qev_show", result)) updateOverlays(view);
}

// Reads every view again from the store (full mode); the selections stay.
// The store's stamp is taken before the drawing: a change made while it
// draws is then still new to the next check, not absorbed by this one.
void GuiApp::redrawAll() {
  rememberStamp();
  types_ = NodeTypeCache(session_.home());
  for (const auto& view : window_->views())
    if (view->node() != 0) showNode(*view, view->node());
  for (const auto& view : window_->views()) followSelection(*view);
}

// The plug-in measures the view from its window: input that arrives before
// the redraw of a size change must meet the new size.
void GuiApp::catchUpSize(GuiView& view) {
  if (view.needsResize()) redraw(view);
}

void GuiApp::resized(GuiView& view) {
  if (calls_.running()) return;  // the catch-up after the call comes back to it
  redraw(view);
}

// Reads back what the last press, release or key did to the view's
// selection, reports a change and shows the current child in the next view.
void GuiApp::followSelection(GuiView& view) {
  if (!view.drawn) return;
  int32_t current = 0;
  int32_t count = 0;
  {
    EntryCalls::Scope call(calls_);
    std::memset(err_, 0, sizeof err_);
    const int32_t result = plugin_.qev_getcurnode(view.window(), &current, err_, sizeof err_);
    if (failed("qev_getcurnode", result)) return;
    if (result == 0) current = 0;
    if (!listFile_.empty()) {
      count = plugin_.qev_getnodes(view.window(), listFile_.c_str(), err_, sizeof err_);
      if (failed("qev_getnodes", count)) return;
    }
  }
  std::vector<int> selected;
  std::string unread;
  if (count > 0 && readNodeList(listFile_, &selected, &unread))
    selected.erase(std::remove(selected.begin(), selected.end(), 0), selected.end());
  if (selected != view.selected) {
    view.selected = std::move(selected);
    updateOverlays(view);
  }
  if (current != view.reportedNode || count != view.reportedCount) {
    view.reportedNode = current;
    view.reportedCount = count;
    guiReport("selected view=" + std::to_string(view.view()) + " node=" + std::to_string(current) +
              " label=" + positionLabel(current) + " count=" + std::to_string(count));
    if (&view == active_ || active_ == nullptr) updateDetails(current > 0 ? current : view.node());
  }
  const int next = view.view() + 1;
  if (next < 3 && current > 0 && window_->view(next).node() != current) {
    showNode(window_->view(next), current);
    for (int later = next + 1; later < 3; ++later) showNode(window_->view(later), 0);
  }
  updateStatus();
}

// "Selected: 1/R05/B03/A7 (node 12345)", the current position of the view
// last pressed (or of the deepest view with one).
void GuiApp::updateStatus() {
  int last = 0;
  for (const auto& view : window_->views()) {
    if (!view->drawn || view->reportedNode <= 0) break;
    last = view->reportedNode;
    if (view.get() == active_) break;
  }
  std::string text;
  if (last == 0) {
    text = window_->view(0).node() == 0 ? "No container on show" : "Click a position to select it";
  } else {
    text = "Selected: " + positionPath(last) + " (node " + std::to_string(last) + ")";
    if (active_ != nullptr && active_->reportedCount > 1)
      text += ", " + std::to_string(active_->reportedCount) + " positions selected";
  }
  if (readOnly_) text = std::string(kReadOnlyReason) + " · " + text;
  window_->setStatus(text);
}

void GuiApp::handle(const ViewInput& event) {
  switch (event.kind) {
    case ViewInput::kPress: press(*event.view, event.x, event.y, event.clicks); break;
    case ViewInput::kRelease: release(*event.view, event.x, event.y); break;
    case ViewInput::kKey: forwardKey(event.code, event.down); break;
  }
}

void GuiApp::press(GuiView& view, int x, int y, int clicks) {
  if (!view.drawn) return;
  if (clicks == 2) {
    {
      EntryCalls::Scope call(calls_);
      plugin_.qev_ldoubleclick(0, 0, 0, 0);
    }
    // The first press showed the position's child in the next view (the
    // plug-in's keys stay with the view pressed).
    const int next = view.view() + 1;
    if (next < 3 && view.reportedNode > 0) {
      GuiView& opened = window_->view(next);
      if (opened.node() != view.reportedNode) showNode(opened, view.reportedNode);
      guiReport("opened view=" + std::to_string(next) + " node=" + std::to_string(opened.node()));
    }
    return;
  }
  active_ = &view;
  view.pressed = true;
  mouseEntry(view, "qev_lmousedown", plugin_.qev_lmousedown, x, y);
}

void GuiApp::release(GuiView& view, int x, int y) {
  if (!view.pressed) return;
  view.pressed = false;
  if (!view.drawn) return;
  mouseEntry(view, "qev_lmouseup", plugin_.qev_lmouseup, x, y);
}

void GuiApp::mouseEntry(GuiView& view, const char* name, MouseEntry entry, int x, int y) {
  catchUpSize(view);
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    std::memset(err_, 0, sizeof err_);
    result = entry(view.window(), view.node(), x, y, err_, sizeof err_);
  }
  if (failed(name, result)) return;
  followSelection(view);
}

gboolean GuiApp::key(GdkEventKey* event) {
  const bool down = event->type == GDK_KEY_PRESS;
  // The list of a text search's samples, or of the tanks a rack may go to,
  // while it is open, takes the keys as GTK gives them: arrows, Enter and Esc.
  for (GtkWidget* list : {hits_, places_})
    if (list != nullptr && gtk_widget_get_visible(list)) return FALSE;
  // The search box gets its keys first; what it leaves goes on to the
  // window's shortcuts (Esc, F5, Ctrl+Q ...), not to the plug-in.
  if (window_->typing()) {
    if (gtk_window_propagate_key_event(window_->gtk(), event)) return TRUE;
    const int32_t code = pluginKeyCode(event->keyval);
    return code != 0 && code != QEV_KEY_CTRL ? TRUE : FALSE;
  }
  const int32_t code = pluginKeyCode(event->keyval);
  if (code == 0) return FALSE;
  ViewInput in;
  in.kind = ViewInput::kKey;
  in.code = code;
  in.down = down;
  calls_.input(in);
  // Ctrl also serves the window's own shortcuts, so it goes on to GTK.
  return code == QEV_KEY_CTRL ? FALSE : TRUE;
}

// A Ctrl held when the window loses the keyboard would stay down for the
// plug-in: its release never arrives here.
void GuiApp::focusLost() {
  bool down = ctrlDown_;
  for (const ViewInput& pending : calls_.pending())
    if (pending.kind == ViewInput::kKey && pending.code == QEV_KEY_CTRL) down = pending.down;
  if (!down) return;
  ViewInput up;
  up.kind = ViewInput::kKey;
  up.code = QEV_KEY_CTRL;
  up.down = false;
  calls_.input(up);
}

void GuiApp::forwardKey(int32_t code, bool down) {
  if (code == QEV_KEY_CTRL) {
    ctrlDown_ = down;
    EntryCalls::Scope call(calls_);
    plugin_.qev_key(QEV_KEY_CTRL, down ? 1 : 0, err_, sizeof err_);
    return;
  }
  // The arrows move the current position of the view last pressed; before
  // any press there is none.
  if (active_ == nullptr || !active_->drawn) return;
  catchUpSize(*active_);
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_key(code, down ? 1 : 0, err_, sizeof err_);
  }
  if (failed("qev_key", result)) return;
  if (down) followSelection(*active_);
}

intptr_t GuiApp::onMainWindowMessage(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void* user) {
  auto* self = static_cast<GuiApp*>(user);
  if (message == kQevDrawingProgressMessage && self->window_)
    self->window_->showDrawingProgress(static_cast<int>(wParam));
  return 0;
}

int runGui(const GuiOptions& options, std::string* error) {
  static char program[] = "qevstore";
  static char* argvStorage[] = {program, nullptr};
  int argc = 1;
  char** argv = argvStorage;
  // The locale of the environment, or C.UTF-8 without a word where the
  // system lacks it (a Chinese locale that is not installed still chooses
  // the catalogue's language, which reads the environment itself).
  gtk_disable_setlocale();
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  // With a read connection to fall back on, a primary that cannot be
  // reached now costs no wait: the store is shown from there, read only.
  GuiOptions started = options;
  std::string why;
  if (!readConnection(options.common.home, options.common.readConnect).empty() &&
      !storeReachable(options.common, &why)) {
    started.common.readsOnly = true;
    started.startReadOnly = true;
  }
  Session session;
  if (!session.start(started.common, error)) return -1;
  started.common.readsOnly = false;
  // A node asked for that is not there is an error, not an empty tank.
  if (options.node > 0) {
    std::optional<PositionRow> row;
    if (!positionRow(session.store(), options.node, &row, error)) return -1;
    if (!row) {
      *error = "node " + std::to_string(options.node) + " is not in the store";
      return -1;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    *error = "cannot open the display (is DISPLAY set?)";
    return -1;
  }
  // A program reading the event log through a pipe gets each line at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  GuiApp app(session, started);
  return app.run();
}

}  // namespace qevstore
