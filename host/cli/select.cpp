// qevstore select: draws one view of a node into a headless window, plays a
// script of clicks, drags and keys on it through the plug-in's mouse and key
// entry points, and reports the selection the plug-in hands back.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/render.h"
#include "host/cli/terminal.h"
#include "host/store/host_context.h"
#include "host/store/plugin_codes.h"
#include "host/store/rights.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

struct Action {
  enum Kind { kClick, kDrag, kKey } kind = kClick;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // click: (x1, y1); drag: from (x1, y1) to (x2, y2)
  int keyCode = 0;
  std::string text;  // as written on the command line
};

bool parsePoint(const std::string& text, int* x, int* y) {
  const size_t comma = text.find(',');
  return comma != std::string::npos && parseInt(text.substr(0, comma), x) && parseInt(text.substr(comma + 1), y);
}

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

bool isDrag(const std::string& text) {
  Action action;
  return parseDrag(text, &action);
}

// The names --keys takes; any other item is a virtual key code in decimal.
const struct {
  const char* name;
  int code;
  const char* meaning;
} kKeyNames[] = {{"left", QEV_KEY_LEFT, "the left arrow"},
                 {"up", QEV_KEY_UP, "the up arrow"},
                 {"right", QEV_KEY_RIGHT, "the right arrow"},
                 {"down", QEV_KEY_DOWN, "the down arrow"}};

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

// Removes a file when it goes out of scope, unless it was kept.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::vector<OptionValue> keyNames() {
  std::vector<OptionValue> names;
  for (const auto& k : kKeyNames) names.push_back({k.name, k.meaning});
  return names;
}

}  // namespace

int runSelect(const Invocation& invocation) {
  const int node = invocation.number("node", 0);
  const int view = invocation.number("view", 0);
  int width = kDefaultWindowWidth, height = kDefaultWindowHeight;
  invocation.size("size", &width, &height);
  const std::string outPath = invocation.text("out"), pngPath = invocation.text("png");
  const bool ctrl = invocation.has("ctrl");
  const std::vector<Action> actions = actionsOf(invocation);
  // With --json the steps are not narrated; one document follows at the end.
  FILE* narration = invocation.has("json") ? nullptr : stdout;
  auto say = [narration](const std::string& line) {
    if (narration != nullptr) std::fprintf(narration, "%s\n", line.c_str());
  };

  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  // Where the user may not look the plug-in draws nothing and picks nothing.
  if (!requireRight(session.store(), session.user(), node, kRightShow, "see node " + std::to_string(node), &error))
    return fail(error);
  Plugin& p = session.plugin();
  QevWindow* window = qev_window_create(width, height);
  if (window == nullptr) return fail("cannot create a window");
  struct WindowGuard {
    QevWindow* w;
    ~WindowGuard() { qev_window_destroy(w); }
  } guard{window};

  char err[256] = {0};
  auto failed = [&](const std::string& what, int32_t result) {
    return fail(what + " failed (" + std::to_string(result) + "): " + err);
  };
  int32_t r;
  {
    DrawingScope drawing;
    r = p.qev_show(window, view, node, 0, err, sizeof err);
  }
  if (r < 0) return failed("qev_show", r);
  say("view " + std::to_string(view) + " of node " + std::to_string(node) + " in a window of " +
      std::to_string(width) + " x " + std::to_string(height));

  if (ctrl) p.qev_key(QEV_KEY_CTRL, 1, err, sizeof err);
  for (const Action& a : actions) {
    switch (a.kind) {
      case Action::kClick:
        say("click " + std::to_string(a.x1) + "," + std::to_string(a.y1) + (ctrl ? " with Ctrl" : ""));
        if ((r = p.qev_lmousedown(window, node, a.x1, a.y1, err, sizeof err)) < 0) return failed("qev_lmousedown", r);
        if ((r = p.qev_lmouseup(window, node, a.x1, a.y1, err, sizeof err)) < 0) return failed("qev_lmouseup", r);
        break;
      case Action::kDrag:
        say("drag " + std::to_string(a.x1) + "," + std::to_string(a.y1) + " to " + std::to_string(a.x2) + "," +
            std::to_string(a.y2) + (ctrl ? " with Ctrl" : ""));
        if ((r = p.qev_lmousedown(window, node, a.x1, a.y1, err, sizeof err)) < 0) return failed("qev_lmousedown", r);
        if ((r = p.qev_lmouseup(window, node, a.x2, a.y2, err, sizeof err)) < 0) return failed("qev_lmouseup", r);
        break;
      case Action::kKey:
        say("key " + a.text);
        if ((r = p.qev_key(a.keyCode, 1, err, sizeof err)) < 0) return failed("qev_key", r);
        p.qev_key(a.keyCode, 0, err, sizeof err);
        break;
    }
  }
  if (ctrl) p.qev_key(QEV_KEY_CTRL, 0, err, sizeof err);

  TempFile temporary;
  std::string listPath = outPath;
  if (listPath.empty()) {
    std::string pattern = session.home() + "/temp/select_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail("cannot make a temporary file in " + session.home() + "/temp");
    ::close(fd);
    listPath = temporary.path = name.data();
  }
  const int32_t count = p.qev_getnodes(window, listPath.c_str(), err, sizeof err);
  if (count < 0) return failed("qev_getnodes", count);

  // The position string of a node; nullopt for no node, or the plug-in's
  // message when it cannot name it.
  auto positionOf = [&](int32_t n, std::string* problem) -> std::optional<std::string> {
    if (n == 0) return std::nullopt;
    char text[128] = {0}, positionErr[128] = {0};
    if (p.qev_getnostrbypos(n, 0, text, sizeof text, positionErr, sizeof positionErr) < 0) {
      *problem = positionErr;
      return std::nullopt;
    }
    return std::string(text);
  };
  auto shown = [&](int32_t n) {
    std::string problem;
    const auto position = positionOf(n, &problem);
    return position ? *position : n == 0 ? "(no child)" : "(" + problem + ")";
  };
  auto json = [&](int32_t n) {
    std::string problem;
    const auto position = positionOf(n, &problem);
    return "{\"node\": " + std::to_string(n) +
           ", \"position\": " + (position ? jsonQuoted(toTerminal(*position)) : std::string("null")) + "}";
  };
  std::vector<int> selected;
  {
    std::ifstream list(listPath);
    std::string line;
    int n = 0;
    while (std::getline(list, line))
      if (parseInt(line, &n)) selected.push_back(n);
  }
  int32_t current = 0;
  r = p.qev_getcurnode(window, &current, err, sizeof err);
  if (r < 0) return failed("qev_getcurnode", r);
  if (!pngPath.empty() && qev_window_save_png(window, pngPath.c_str()) == 0) return fail("cannot write " + pngPath);

  if (narration == nullptr) {
    std::string doc = "{\"node\": " + std::to_string(node) + ", \"view\": " + std::to_string(view) +
                      ", \"count\": " + std::to_string(count) + ", \"selected\": [";
    for (size_t i = 0; i < selected.size(); ++i) doc += (i == 0 ? "" : ", ") + json(selected[i]);
    doc += "], \"current\": " + (current != 0 ? json(current) : std::string("null")) + "}";
    std::printf("%s\n", doc.c_str());
    return 0;
  }
  char entry[160];
  say("selected " + std::to_string(count) + " position" + (count == 1 ? ":" : "s:"));
  for (const int n : selected) {
    std::snprintf(entry, sizeof entry, "  %-8d %s", n, shown(n).c_str());
    say(entry);
  }
  if (current != 0)
    say("current node " + std::to_string(current) + " (" + shown(current) + ")");
  else
    say("current node: none (the current position is not selected)");
  if (!outPath.empty()) say("wrote " + outPath);
  if (!pngPath.empty()) say("picture " + pngPath);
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
