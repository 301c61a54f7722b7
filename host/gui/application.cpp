// The application of qevstore gui: its lifetime, the drawing of the views,
// the selection read back after each input, and the command `qevstore gui`.
#include "host/gui/application.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"
#include "host/gui/keys.h"
#include "host/store/host_context.h"
#include "host/store/plugin_codes.h"
#include "host/store/rights.h"
#include "host/store/store_queries.h"

namespace qevstore {

GuiApp::GuiApp(Session& session, const GuiOptions& options)
    : session_(session), plugin_(session.plugin()), options_(options), calls_(callHandlers()) {
  // The host's main window receives the drawing progress. The plug-in keeps
  // the handle it is given, so it is set before the first drawing.
  mainWindow_ = qev_window_create(1, 1);
  qev_window_set_handler(mainWindow_, &GuiApp::onMainWindowMessage, this);
  context().mainWindow = mainWindow_;
  session_.onReconnecting([](int attempt) { guiReport("store reconnecting attempt=" + std::to_string(attempt)); });

  std::string pattern = session_.home() + "/temp/gui_nodes_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    ::close(fd);
    listFile_ = name.data();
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
  handlers.key = [this](GdkEventKey* event) { return key(event); };
  handlers.focusOut = [this] { focusLost(); };
  actions_ = makeActions();
  window_ = std::make_unique<MainWindow>("qevstore gui: " + session_.home(), actions_, options_.width,
                                         options_.height, handlers);
  ui_ = std::make_unique<GtkUiBackend>(window_->gtk());
  ui_->setCursorWidgets(window_->cursorWidgets());
}

// What the views need from the bookkeeping of calls: the input once no call
// runs, a repaint after each call, and the resizes that waited.
EntryCalls::Handlers GuiApp::callHandlers() {
  EntryCalls::Handlers handlers;
  handlers.handle = [this](const ViewInput& event) { handle(event); };
  handlers.callEnded = [this] {
    for (const auto& view : window_->views()) view->refresh();
  };
  handlers.resizePending = [this] {
    for (const auto& view : window_->views())
      if (view->needsResize()) return true;
    return false;
  };
  handlers.resize = [this] {
    for (const auto& view : window_->views())
      if (view->needsResize()) resized(*view);
  };
  return handlers;
}

GuiApp::~GuiApp() {
  ui_.reset();
  window_.reset();
  g_object_unref(actions_);
  context().mainWindow = nullptr;
  session_.onReconnecting(nullptr);
  qev_window_destroy(mainWindow_);
  if (!listFile_.empty()) ::unlink(listFile_.c_str());
}

int GuiApp::run() {
  GuiView& tank = window_->view(0);
  int node = options_.node;
  if (node == 0) node = firstTopLevelNode(session_.store());
  showNode(window_->view(1), 0);
  showNode(window_->view(2), 0);
  if (node == 0) {
    tank.setCaption(caption(tank));
    tank.setHint("The store holds no container yet.\nLay out a demo tank with: qevstore demo");
  } else {
    showNode(tank, node);
  }
  updateStatus();
  window_->show();
  gtk_main();
  return 0;
}

bool GuiApp::failed(const char* entry, int32_t result) {
  if (result >= 0) return false;
  const std::string text = fromCodePage(err_);
  guiReport(std::string("error entry=") + entry + " result=" + std::to_string(result) + " text=" + text);
  guiMessageBox(window_->gtk(), GTK_MESSAGE_ERROR, "qevstore",
                std::string(entry) + " failed (" + std::to_string(result) + ")" + (text.empty() ? "" : ": " + text));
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
  if (childCount(session_.store(), node) == 0) {
    const std::string name = label.empty() ? "Node " + std::to_string(node) : label;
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
  view.resizeWindow();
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
  guiReport("shown view=" + std::to_string(view.view()) + " node=" + std::to_string(node) + " label=" + label);
  return true;
}

// Paints a view again from what the plug-in holds for it (selection, colours).
void GuiApp::redraw(GuiView& view) {
  view.resizeWindow();
  if (view.node() == 0 || !view.drawn) return;
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_show(view.window(), view.view(), view.node(), 1, err_, sizeof err_);
  }
  failed("qev_show", result);
}

void GuiApp::redrawAll() {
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
  if (current != view.reportedNode || count != view.reportedCount) {
    view.reportedNode = current;
    view.reportedCount = count;
    guiReport("selected view=" + std::to_string(view.view()) + " node=" + std::to_string(current) +
              " label=" + positionLabel(current) + " count=" + std::to_string(count));
  }
  const int next = view.view() + 1;
  if (next < 3 && current > 0 && window_->view(next).node() != current) {
    showNode(window_->view(next), current);
    for (int later = next + 1; later < 3; ++later) showNode(window_->view(later), 0);
  }
  updateStatus();
}

// "Selected: R05 › B03 › A7 (node 12345)", from the current positions of
// the views up to the view last pressed.
void GuiApp::updateStatus() {
  std::string path;
  int last = 0;
  for (const auto& view : window_->views()) {
    if (!view->drawn || view->reportedNode <= 0) break;
    const std::string label = positionLabel(view->reportedNode);
    path += (path.empty() ? "" : " › ") + (label.empty() ? std::to_string(view->reportedNode) : label);
    last = view->reportedNode;
    if (view.get() == active_) break;
  }
  std::string text;
  if (last == 0) {
    text = window_->view(0).node() == 0 ? "No container on show" : "Click a position to select it";
  } else {
    text = "Selected: " + path + " (node " + std::to_string(last) + ")";
    if (active_ != nullptr && active_->reportedCount > 1)
      text += ", " + std::to_string(active_->reportedCount) + " positions selected";
  }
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
    EntryCalls::Scope call(calls_);
    plugin_.qev_ldoubleclick(0, 0, 0, 0);
    return;
  }
  active_ = &view;
  view.pressed = true;
  catchUpSize(view);
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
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
    EntryCalls::Scope call(calls_);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_lmouseup(view.window(), view.node(), x, y, err_, sizeof err_);
  }
  if (failed("qev_lmouseup", result)) return;
  followSelection(view);
}

gboolean GuiApp::key(GdkEventKey* event) {
  const bool down = event->type == GDK_KEY_PRESS;
  if (down && (event->state & GDK_CONTROL_MASK) != 0 && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    g_action_group_activate_action(actions_, "quit", nullptr);
    return TRUE;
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
  if (message == kQevDrawingProgressMessage)
    static_cast<GuiApp*>(user)->window_->showDrawingProgress(static_cast<int>(wParam));
  return 0;
}

namespace {

int runGui(const Invocation& invocation) {
  GuiOptions options;
  options.common = invocation.session;
  options.node = invocation.number("node", 0);
  invocation.size("size", &options.width, &options.height);
  std::string error;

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

QEVSTORE_COMMAND(gui, "gui", "",
                 "Shows the tank, rack and box views of a tank in a window; clicks and keys pick positions. "
                 "Each event is printed as a line on stdout.",
                 {
                     number("node", "N", "the tank to show (default: the first top-level node)", 1, INT_MAX),
                     size("size", "the size of each view (default 400x300)", 50, 4096),
                 },
                 true, runGui);

}  // namespace qevstore
