// qevstore select: draws one view of a node into a headless window, plays a
// script of clicks, drags and keys on it through the plug-in's mouse and key
// entry points, and reports the selection the plug-in hands back.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/render.h"
#include "host/cli/terminal.h"
#include "host/store/host_context.h"
#include "host/store/node_list.h"
#include "host/store/plugin_codes.h"
#include "host/store/rights.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// One step of the script. The kind decides which fields count: a click uses the first point, a
// drag both points, and a key just its code.
struct Action {
  enum Kind { kClick, kDrag, kKey } kind = kClick;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // click: (x1, y1); drag: from (x1, y1) to (x2, y2)
  int keyCode = 0;
  std::string text;  // as written on the command line
};

// Splits at the first comma and needs both halves to be numbers: "300,310" gives 300 and 310. The
// first output may already be written when the second half fails, so the outputs count only when
// the result is true.
bool parsePoint(const std::string& text, int* x, int* y) {
  const size_t comma = text.find(',');
  return comma != std::string::npos && parseInt(text.substr(0, comma), x) && parseInt(text.substr(comma + 1), y);
}

// Checks a --click value for the option table with the same parser that later reads it, so what is
// accepted here is sure to parse in actionsOf.
bool isPoint(const std::string& text) {
  int x = 0, y = 0;
  return parsePoint(text, &x, &y);
}

// X1,Y1:X2,Y2
bool parseDrag(const std::string& text, Action* action) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && parsePoint(text.substr(0, colon), &action->x1, &action->y1) &&
         parsePoint(text.substr(colon + 1), &action->x2, &action->y2);
}

// The --drag counterpart of isPoint; the scratch action is thrown away.
bool isDrag(const std::string& text) {
  Action action;
  return parseDrag(text, &action);
}

// The names --keys takes; any other item is a virtual key code in decimal.
const struct {
  // This table serves both the lookup in keyCode and the option's list of names built by keyNames,
  // so a key added here appears in both.
  const char* name;
  int code;
  const char* meaning;
} kKeyNames[] = {{"left", QEV_KEY_LEFT, "the left arrow"},
                 {"up", QEV_KEY_UP, "the up arrow"},
                 {"right", QEV_KEY_RIGHT, "the right arrow"},
                 {"down", QEV_KEY_DOWN, "the down arrow"}};

// Names are tried before numbers. The result of parseInt is not looked at, because the option's
// declaration turns away a bad item such as "sideways" before the command runs.
int keyCode(const std::string& name) {
  for (const auto& k : kKeyNames)
    if (name == k.name) return k.code;
  int code = 0;
  parseInt(name, &code);
  return code;
}

// The scripted actions, in the order they were written on the command line.
std::vector<Action> actionsOf(const Invocation& invocation) {
  std::vector<Action> actions;
  // Walks the options in command-line order, since a script such as --click, --keys, --click
  // depends on it. Options other than these three add no step.
  for (const auto& [name, value] : invocation.given()) {
    Action action;
    action.text = value;
    if (name == "click") {
      parsePoint(value, &action.x1, &action.y1);
      actions.push_back(action);
    } else if (name == "drag") {
      action.kind = Action::kDrag;
      parseDrag(value, &action);
      actions.push_back(action);
    } else if (name == "keys") {
      size_t start = 0;
      // For "up,37" the items start at 0 and 3; after the second, start becomes 6, past the size
      // of 5, and the loop ends. Because the test is <=, an empty item after a trailing comma is
      // still visited.
      while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        Action key;
        key.kind = Action::kKey;
        key.text = value.substr(start, end - start);
        key.keyCode = keyCode(key.text);
        actions.push_back(key);
        start = end + 1;
      }
    }
  }
  return actions;
}

std::vector<OptionValue> keyNames() {
  std::vector<OptionValue> names;
  for (const auto& k : kKeyNames) names.push_back({k.name, k.meaning});
  return names;
}

// What select is asked to do, as its command line says it.
struct SelectRequest {
  int node = 0;
  int view = 0;
  int width = kDefaultWindowWidth, height = kDefaultWindowHeight;
  std::string outPath, pngPath;  // "" when not given
  bool ctrl = false;
  bool json = false;
  std::vector<Action> actions;
};

SelectRequest selectRequest(const Invocation& invocation) {
  SelectRequest request;
  request.node = invocation.number("node", 0);
  request.view = invocation.number("view", 0);
  invocation.size("size", &request.width, &request.height);
  request.outPath = invocation.text("out");
  request.pngPath = invocation.text("png");
  request.ctrl = invocation.has("ctrl");
  request.json = invocation.has("json");
  request.actions = actionsOf(invocation);
  return request;
}

// The steps told on stdout as they are taken. With --json they are not
// told; one document follows at the end instead.
struct Narration {
  bool on = true;
  void say(const std::string& line) const {
    if (on) std::printf("%s\n", line.c_str());
  }
};

// The window that select draws into and the plug-in that draws it, with
// the message of the plug-in's last call.
struct Scene {
  Plugin& plugin;
  QevWindow* window;
  int node;  // the node whose view is shown
  char err[256] = {0};

  // false, with "CALL failed (RESULT): the plug-in's message" in error.
  bool failed(const std::string& call, int32_t result, std::string* error) const {
    *error = call + " failed (" + std::to_string(result) + "): " + err;
    return false;
  }
};

bool drawView(Scene& scene, int view, std::string* error) {
  int32_t r;
  {
    DrawingScope drawing;
    r = scene.plugin.qev_show(scene.window, view, scene.node, 0, scene.err, sizeof scene.err);
  }
  return r >= 0 || scene.failed("qev_show", r, error);
}

// The left button pressed at (x1, y1) and released at (x2, y2).
bool pressAndRelease(Scene& scene, int x1, int y1, int x2, int y2, std::string* error) {
  int32_t r = scene.plugin.qev_lmousedown(scene.window, scene.node, x1, y1, scene.err, sizeof scene.err);
  if (r < 0) return scene.failed("qev_lmousedown", r, error);
  r = scene.plugin.qev_lmouseup(scene.window, scene.node, x2, y2, scene.err, sizeof scene.err);
  return r >= 0 || scene.failed("qev_lmouseup", r, error);
}

// One action, told before it is played.
bool playAction(Scene& scene, const Action& a, bool ctrl, const Narration& narration, std::string* error) {
  const std::string withCtrl = ctrl ? " with Ctrl" : "";
  switch (a.kind) {
    case Action::kClick:
      narration.say("click " + std::to_string(a.x1) + "," + std::to_string(a.y1) + withCtrl);
      return pressAndRelease(scene, a.x1, a.y1, a.x1, a.y1, error);
    case Action::kDrag:
      narration.say("drag " + std::to_string(a.x1) + "," + std::to_string(a.y1) + " to " + std::to_string(a.x2) +
                    "," + std::to_string(a.y2) + withCtrl);
      return pressAndRelease(scene, a.x1, a.y1, a.x2, a.y2, error);
    case Action::kKey: {
      narration.say("key " + a.text);
      const int32_t r = scene.plugin.qev_key(a.keyCode, 1, scene.err, sizeof scene.err);
      if (r < 0) return scene.failed("qev_key", r, error);
      scene.plugin.qev_key(a.keyCode, 0, scene.err, sizeof scene.err);
      return true;
    }
  }
  return true;
}

// The actions in the order given, with Ctrl held down around them all for
// --ctrl.
bool playActions(Scene& scene, const SelectRequest& request, const Narration& narration, std::string* error) {
  if (request.ctrl) scene.plugin.qev_key(QEV_KEY_CTRL, 1, scene.err, sizeof scene.err);
  for (const Action& a : request.actions)
    if (!playAction(scene, a, request.ctrl, narration, error)) return false;
  if (request.ctrl) scene.plugin.qev_key(QEV_KEY_CTRL, 0, scene.err, sizeof scene.err);
  return true;
}

// An empty file of its own in a folder, removed when it goes out of scope;
// path() is "" when none could be made.
class TempFile {
 public:
  explicit TempFile(const std::string& dir) {
    const std::string pattern = dir + "/select_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = name.data();
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What the plug-in hands back after the actions.
struct Selection {
  int32_t count = 0;       // the positions qev_getnodes wrote
  std::vector<int> nodes;  // the node-list file it wrote
  int32_t current = 0;     // qev_getcurnode's node; 0 for none
};

// The selection, through the node-list file of --out, else a temporary
// file in HOME/temp that is removed once read, and the current node.
bool takeSelection(Scene& scene, const std::string& home, const std::string& outPath, Selection* selection,
                   std::string* error) {
  std::optional<TempFile> temporary;
  std::string listPath = outPath;
  if (listPath.empty()) {
    temporary.emplace(home + "/temp");
    if (temporary->path().empty()) {
      *error = "cannot make a temporary file in " + home + "/temp";
      return false;
    }
    listPath = temporary->path();
  }
  selection->count = scene.plugin.qev_getnodes(scene.window, listPath.c_str(), scene.err, sizeof scene.err);
  if (selection->count < 0) return scene.failed("qev_getnodes", selection->count, error);
  if (!readNodeList(listPath, &selection->nodes, error)) return false;
  const int32_t r = scene.plugin.qev_getcurnode(scene.window, &selection->current, scene.err, sizeof scene.err);
  return r >= 0 || scene.failed("qev_getcurnode", r, error);
}

// The position string of a node; nullopt for no node, or with the
// plug-in's message in problem when it cannot name it.
std::optional<std::string> positionOf(Plugin& p, int32_t n, std::string* problem) {
  if (n == 0) return std::nullopt;
  char text[128] = {0}, positionErr[128] = {0};
  if (p.qev_getnostrbypos(n, 0, text, sizeof text, positionErr, sizeof positionErr) < 0) {
    *problem = positionErr;
    return std::nullopt;
  }
  return std::string(text);
}

// A node as the text output shows it: its position string, "(no child)"
// for node 0, or the plug-in's message in brackets.
std::string shown(Plugin& p, int32_t n) {
  std::string problem;
  const auto position = positionOf(p, n, &problem);
  return position ? *position : n == 0 ? "(no child)" : "(" + problem + ")";
}

void printSelection(Plugin& p, const SelectRequest& request, const Selection& selection) {
  std::printf("selected %d position%s\n", selection.count, selection.count == 1 ? ":" : "s:");
  // An entry is cut at 159 bytes, a long message of the plug-in's with it.
  char entry[160];
  for (const int n : selection.nodes) {
    std::snprintf(entry, sizeof entry, "  %-8d %s", n, shown(p, n).c_str());
    std::printf("%s\n", entry);
  }
  if (selection.current != 0)
    std::printf("current node %d (%s)\n", selection.current, shown(p, selection.current).c_str());
  else
    std::printf("current node: none (the current position is not selected)\n");
  if (!request.outPath.empty()) std::printf("wrote %s\n", request.outPath.c_str());
  if (!request.pngPath.empty()) std::printf("picture %s\n", request.pngPath.c_str());
}

// {"node": N, "position": "R03"}; the position null where the plug-in
// names none.
void writeNode(Plugin& p, int32_t n, JsonWriter* json) {
  std::string problem;
  const auto position = positionOf(p, n, &problem);
  json->beginObject().key("node").value(n).key("position");
  if (position)
    json->value(toTerminal(*position));
  else
    json->null();
  json->endObject();
}

void printSelectionJson(Plugin& p, const SelectRequest& request, const Selection& selection) {
  JsonWriter json;
  json.beginObject().key("node").value(request.node).key("view").value(request.view);
  json.key("count").value(selection.count).key("selected").beginArray();
  for (const int n : selection.nodes) writeNode(p, n, &json);
  json.endArray().key("current");
  if (selection.current != 0)
    writeNode(p, selection.current, &json);
  else
    json.null();
  json.endObject();
  std::printf("%s\n", json.text().c_str());
}

}  // namespace

int runSelect(const Invocation& invocation) {
  const SelectRequest request = selectRequest(invocation);
  const Narration narration{!request.json};

  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  // Where the user may not look the plug-in draws nothing and picks nothing.
  if (!requireRight(session.store(), session.user(), request.node, kRightShow,
                    "see node " + std::to_string(request.node), &error))
    return fail(error);
  QevWindow* window = qev_window_create(request.width, request.height);
  if (window == nullptr) return fail("cannot create a window");
  struct WindowGuard {
    QevWindow* w;
    ~WindowGuard() { qev_window_destroy(w); }
  } guard{window};

  Scene scene{session.plugin(), window, request.node};
  if (!drawView(scene, request.view, &error)) return fail(error);
  narration.say("view " + std::to_string(request.view) + " of node " + std::to_string(request.node) +
                " in a window of " + std::to_string(request.width) + " x " + std::to_string(request.height));
  if (!playActions(scene, request, narration, &error)) return fail(error);
  Selection selection;
  if (!takeSelection(scene, session.home(), request.outPath, &selection, &error)) return fail(error);
  if (!request.pngPath.empty() && qev_window_save_png(window, request.pngPath.c_str()) == 0)
    return fail("cannot write " + request.pngPath);
  if (request.json)
    printSelectionJson(scene.plugin, request, selection);
  else
    printSelection(scene.plugin, request, selection);
  return 0;
}

std::vector<Option> selectOptions() {
  return {
      number("node", "N", "the node whose view is drawn", INT_MIN, INT_MAX).mandatory(),
      choice("view", "the view (default 0)", {{"0", "the tank"}, {"1", "a rack"}, {"2", "a box"}}),
      size("size", "the window's size (default 1280x960)", 1, kMaxWindowSide),
      pattern("click", "X,Y", "press and release the left button at a point (repeatable)", isPoint),
      pattern("drag", "X1,Y1:X2,Y2", "press at one point, release at the other (repeatable)", isDrag),
      choiceList("keys", "KEY[,KEY...]",
                 "press and release keys in turn, each an arrow or a virtual key code (repeatable)", keyNames(), true),
      flag("ctrl", "hold Ctrl down during every click, drag and key"),
      text("out", "LIST", "write the selection as a node-list file"),
      text("png", "FILE", "write the view's picture after the last action"),
      jsonOption(),
  };
}

}  // namespace qevstore
