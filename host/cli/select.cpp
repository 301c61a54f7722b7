// qevstore select: draws one view of a node into a headless window, plays a
// script of clicks, drags and keys on it through the plug-in's mouse and key
// entry points, and reports the selection the plug-in hands back.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/render.h"
#include "host/store/plugin_codes.h"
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

// Arrow names or a virtual key code in decimal.
bool parseKey(const std::string& name, int* code) {
  static const struct {
    const char* name;
    int code;
  } kNames[] = {{"left", QEV_KEY_LEFT}, {"up", QEV_KEY_UP}, {"right", QEV_KEY_RIGHT}, {"down", QEV_KEY_DOWN}};
  for (const auto& k : kNames)
    if (name == k.name) {
      *code = k.code;
      return true;
    }
  return parseInt(name, code);
}

// Takes the scripted actions out of args, in the order they were written.
bool takeActions(Args& args, std::vector<Action>* actions, std::string* error) {
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--click" && a != "--drag" && a != "--keys") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = a + " takes a value";
      return false;
    }
    const std::string value = args[++i];
    Action action;
    action.text = value;
    if (a == "--click") {
      if (!parsePoint(value, &action.x1, &action.y1)) {
        *error = "--click takes X,Y";
        return false;
      }
      actions->push_back(action);
    } else if (a == "--drag") {
      action.kind = Action::kDrag;
      const size_t colon = value.find(':');
      if (colon == std::string::npos || !parsePoint(value.substr(0, colon), &action.x1, &action.y1) ||
          !parsePoint(value.substr(colon + 1), &action.x2, &action.y2)) {
        *error = "--drag takes X1,Y1:X2,Y2";
        return false;
      }
      actions->push_back(action);
    } else {
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        Action key;
        key.kind = Action::kKey;
        key.text = value.substr(start, end - start);
        if (!parseKey(key.text, &key.keyCode)) {
          *error = "unknown key '" + key.text + "' (left, up, right, down or a key code)";
          return false;
        }
        actions->push_back(key);
        start = end + 1;
      }
    }
  }
  args = rest;
  return true;
}

// Removes a file when it goes out of scope, unless it was kept.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

int runSelect(const Args& input) {
  Args args = input;
  SessionOptions options;
  std::string error, value;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);

  int node = 0, view = 0, width = kDefaultWindowWidth, height = kDefaultWindowHeight;
  if (!takeOption(args, "--node", &value) || !parseInt(value, &node)) return fail("--node N is required");
  if (takeOption(args, "--view", &value) && (!parseInt(value, &view) || view < 0 || view > 2))
    return fail("--view takes 0, 1 or 2");
  if (takeOption(args, "--size", &value) && !parseSize(value, 1, kMaxWindowSide, &width, &height))
    return fail("--size takes WxH");
  std::string outPath, pngPath;
  takeOption(args, "--out", &outPath);
  takeOption(args, "--png", &pngPath);
  const bool ctrl = takeFlag(args, "--ctrl");
  std::vector<Action> actions;
  if (!takeActions(args, &actions, &error)) return fail(error);
  if (!args.empty()) return fail("unexpected argument: " + args[0]);

  Session session;
  if (!session.start(options, &error)) return fail(error);
  // Where the user may not look the plug-in draws nothing and picks nothing.
  if (!maySee(node, &error)) return fail(error);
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
  int32_t r = p.qev_show(window, view, node, 0, err, sizeof err);
  if (r < 0) return failed("qev_show", r);
  std::printf("view %d of node %d in a window of %d x %d\n", view, node, width, height);

  if (ctrl) p.qev_key(QEV_KEY_CTRL, 1, err, sizeof err);
  for (const Action& a : actions) {
    switch (a.kind) {
      case Action::kClick:
        std::printf("click %d,%d%s\n", a.x1, a.y1, ctrl ? " with Ctrl" : "");
        if ((r = p.qev_lmousedown(window, node, a.x1, a.y1, err, sizeof err)) < 0) return failed("qev_lmousedown", r);
        if ((r = p.qev_lmouseup(window, node, a.x1, a.y1, err, sizeof err)) < 0) return failed("qev_lmouseup", r);
        break;
      case Action::kDrag:
        std::printf("drag %d,%d to %d,%d%s\n", a.x1, a.y1, a.x2, a.y2, ctrl ? " with Ctrl" : "");
        if ((r = p.qev_lmousedown(window, node, a.x1, a.y1, err, sizeof err)) < 0) return failed("qev_lmousedown", r);
        if ((r = p.qev_lmouseup(window, node, a.x2, a.y2, err, sizeof err)) < 0) return failed("qev_lmouseup", r);
        break;
      case Action::kKey:
        std::printf("key %s\n", a.text.c_str());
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

  auto positionOf = [&](int32_t n) -> std::string {
    if (n == 0) return "(no child)";
    char text[128] = {0}, positionErr[128] = {0};
    if (p.qev_getnostrbypos(n, 0, text, sizeof text, positionErr, sizeof positionErr) < 0)
      return std::string("(") + positionErr + ")";
    return text;
  };
  std::printf("selected %d position%s:\n", count, count == 1 ? "" : "s");
  std::ifstream list(listPath);
  std::string line;
  while (std::getline(list, line)) {
    int n = 0;
    if (!parseInt(line, &n)) continue;
    std::printf("  %-8d %s\n", n, positionOf(n).c_str());
  }
  int32_t current = 0;
  r = p.qev_getcurnode(window, &current, err, sizeof err);
  if (r < 0) return failed("qev_getcurnode", r);
  if (current != 0)
    std::printf("current node %d (%s)\n", current, positionOf(current).c_str());
  else
    std::printf("current node: none (the current position is not selected)\n");
  if (!outPath.empty()) std::printf("wrote %s\n", outPath.c_str());
  if (!pngPath.empty()) {
    if (qev_window_save_png(window, pngPath.c_str()) == 0) return fail("cannot write " + pngPath);
    std::printf("picture %s\n", pngPath.c_str());
  }
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(select, "select",
                 "--node N [--view V] [--size WxH] [--click X,Y] [--drag X1,Y1:X2,Y2] [--keys left,down,...] "
                 "[--ctrl] [--out LIST] [--png FILE]",
                 "Draws a view headless, plays clicks, drags and keys (in the order given) on it and prints the "
                 "selection.",
                 runSelect);

}  // namespace qevstore
