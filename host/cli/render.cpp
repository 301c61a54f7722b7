// qevstore render: draws one view of a node with qev_show into a window of
// its own and writes the window's picture as a PNG file.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/cli/render.h"
#include "host/store/home.h"
#include "host/store/host_context.h"
#include "host/store/plugin_codes.h"
#include "qev/host_services.h"
#include "qev/platform.h"
#include "qev/qev_lnt.h"

namespace qevstore {
namespace {

// The host's main window during a drawing: it receives the progress
// percentages (message 1025) and shows them on the terminal.
intptr_t showProgress(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void*) {
  if (message != kQevDrawingProgressMessage) return 0;
  if (wParam == 0)
    std::fprintf(stderr, "\r               \r");
  else
    std::fprintf(stderr, "\r  drawing %3d%%", static_cast<int>(wParam));
  return 0;
}

// The main window of this process when the terminal can show progress. The
// plug-in keeps the handle it is given for as long as it is loaded, so the
// window is made once and lives until the process ends.
QevWindow* progressWindow() {
  static QevWindow* window = [] {
    if (!::isatty(STDERR_FILENO)) return static_cast<QevWindow*>(nullptr);
    QevWindow* w = qev_window_create(1, 1);
    qev_window_set_handler(w, showProgress, nullptr);
    return w;
  }();
  return window;
}

}  // namespace

BarcodeHome::~BarcodeHome() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // the links, not what they name
}

bool BarcodeHome::make(const std::string& home, bool barcodes, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path from = fs::absolute(home, ec);
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qevstore_render_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a folder for the drawing's settings: " + pattern + ": " + std::strerror(errno);
    return false;
  }
  path_ = pattern;
  const fs::path to = path_;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    const fs::path name = entry.path().filename();
    if (name != "etc") {
      fs::create_symlink(entry.path(), to / name, ec);
    } else {
      fs::create_directory(to / name, ec);
      for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ec)) {
        if (ec) break;
        if (file.path().filename() == "qevstore.ini")
          fs::copy_file(file.path(), to / "etc" / "qevstore.ini", ec);
        else
          fs::create_symlink(file.path(), to / "etc" / file.path().filename(), ec);
        if (ec) break;
      }
    }
    if (ec) break;
  }
  if (ec) {
    *error = "cannot make the drawing's settings in " + path_ + ": " + ec.message();
    return false;
  }
  if (!qev_profile_write_string("SYSTEM", "ShowRackBoxBarcode", barcodes ? "1" : "0",
                                systemSettingsPath(path_).c_str())) {
    *error = "cannot write " + systemSettingsPath(path_);
    return false;
  }
  return true;
}

bool maySee(int node, std::string* error) {
  char err[256] = {0};
  const int32_t right = qev_sysright_checkright(node, QEV_RIGHT_SHOW, err, sizeof err);
  if (right < 0) {
    *error = "cannot check the right to see node " + std::to_string(node) + (err[0] ? std::string(": ") + err : "");
    return false;
  }
  if (right == 0) {
    *error = "user " + std::to_string(context().userId) + " has no right to see node " + std::to_string(node);
    return false;
  }
  return true;
}

bool renderView(Session& session, const RenderRequest& request, std::string* error) {
  if (request.width <= 0 || request.height <= 0 || request.width > kMaxWindowSide ||
      request.height > kMaxWindowSide) {
    *error = "the size must be from 1 to " + std::to_string(kMaxWindowSide) + " a side";
    return false;
  }
  // The plug-in draws nothing where the user may not look, and says nothing.
  if (!maySee(request.node, error)) return false;
  QevWindow* window = qev_window_create(request.width, request.height);
  if (window == nullptr) {
    *error = "cannot make a window of " + std::to_string(request.width) + " x " + std::to_string(request.height);
    return false;
  }
  context().mainWindow = progressWindow();

  bool ok = true;
  {
    char err[256] = {0};
    // A redraw paints from the element table that a full drawing fills, so
    // a redraw asked for in a fresh process follows a full drawing.
    int rc = session.plugin().qev_show(window, request.view, request.node, 0, err, sizeof err);
    if (rc == 0 && request.mode != 0)
      rc = session.plugin().qev_show(window, request.view, request.node, request.mode, err, sizeof err);
    if (rc != 0) {
      *error = "qev_show returned " + std::to_string(rc) + (err[0] ? std::string(": ") + err : std::string());
      ok = false;
    } else if (!qev_window_save_png(window, request.output.c_str())) {
      *error = "cannot write " + request.output;
      ok = false;
    }
  }
  qev_window_destroy(window);
  return ok;
}

namespace {

int runRender(const Args& input);

const Command kRender = {"render", "--node N --view V [--size WxH] [--mode 0|1] [--barcodes] -o FILE.png",
                         "Draws view V (0 tank, 1 rack, 2 box) of node N and writes it as a PNG file.", runRender};

int runRender(const Args& input) {
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  RenderRequest request;
  std::string value;
  if (!takeOption(args, "--node", &value) || !parseInt(value, &request.node))
    return usageError(kRender, "--node takes a node number");
  if (!takeOption(args, "--view", &value) || !parseInt(value, &request.view))
    return usageError(kRender, "--view takes 0, 1 or 2");
  if (takeOption(args, "--size", &value) &&
      !parseSize(value, 1, kMaxWindowSide, &request.width, &request.height))
    return usageError(kRender, "--size takes WIDTHxHEIGHT, at most " + std::to_string(kMaxWindowSide) +
                                   " a side, for example 1280x960");
  if (takeOption(args, "--mode", &value) && !parseInt(value, &request.mode))
    return usageError(kRender, "--mode takes 0 (full) or 1 (redraw)");
  request.barcodes = takeFlag(args, "--barcodes");
  if (!takeOption(args, "-o", &request.output) && !takeOption(args, "--output", &request.output))
    return usageError(kRender, "-o FILE.png is required");
  if (!args.empty()) return usageError(kRender, "unexpected argument: " + args[0]);

  // The bar-code setting of this drawing alone: a home of its own when it
  // differs from the home's.
  BarcodeHome barcodeHome;
  const bool homeBarcodes =
      qev_profile_get_int("SYSTEM", "ShowRackBoxBarcode", 0, systemSettingsPath(options.home).c_str()) == 1;
  if (request.barcodes != homeBarcodes) {
    if (!barcodeHome.make(options.home, request.barcodes, &error)) return fail(error);
    options.pluginHome = barcodeHome.path();
  }
  Session session;
  if (!session.start(options, &error)) return fail(error);
  if (!renderView(session, request, &error)) return fail(error);
  std::printf("%s\n", request.output.c_str());
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(render, kRender.name, kRender.usage, kRender.summary, runRender);

}  // namespace qevstore
