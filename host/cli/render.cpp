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

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/render.h"
#include "host/cli/terminal.h"
#include "host/store/home.h"
#include "host/store/host_context.h"
#include "host/store/colour_schemes.h"
#include "host/store/legend.h"
#include "host/store/paths.h"
#include "host/store/plugin_codes.h"
#include "host/store/rights.h"
#include "host/store/store_queries.h"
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
    if (!progressShown()) return static_cast<QevWindow*>(nullptr);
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

bool renderView(Session& session, const RenderRequest& request, std::string* error) {
  if (request.width <= 0 || request.height <= 0 || request.width > kMaxWindowSide ||
      request.height > kMaxWindowSide) {
    *error = "the size must be from 1 to " + std::to_string(kMaxWindowSide) + " a side";
    return false;
  }
  // The plug-in draws nothing for a node the user may not see and calls
  // that success; the host says so instead.
  if (!requireRight(session.store(), session.user(), request.node, kRightShow,
                    "see node " + std::to_string(request.node), error))
    return false;
  QevWindow* window = qev_window_create(request.width, request.height);
  if (window == nullptr) {
    *error = "cannot make a window of " + std::to_string(request.width) + " x " + std::to_string(request.height);
    return false;
  }
  context().mainWindow = progressWindow();
  session.plugin().qev_setshowtype(request.showType, 0, 0);

  bool ok = true;
  {
    char err[256] = {0};
    // A redraw paints from the element table that a full drawing fills, so
    // a redraw asked for in a fresh process follows a full drawing.
    int rc;
    {
      DrawingScope drawing;
      rc = session.plugin().qev_show(window, request.view, request.node, 0, err, sizeof err);
    }
    if (rc == 0 && request.mode != 0)
      rc = session.plugin().qev_show(window, request.view, request.node, request.mode, err, sizeof err);
    if (rc == 0 && request.legend) {
      // Tubes are coloured by their samples, containers by how full they are.
      int depth = 0;
      if (!depthOf(session.store(), request.node, &depth, error)) {
        qev_window_destroy(window);
        return false;
      }
      const bool tubes = depth + 1 >= kTubeDepth;
      QevSurface* surface = qev_window_get_surface(window);
      drawLegend(surface, request.width, request.height, legendOf(request.showType, tubes));
      qev_window_release_surface(window, surface);
    }
    if (rc != 0) {
      *error = "qev_show returned " + std::to_string(rc) + (err[0] ? std::string(": ") + err : std::string());
      ok = false;
    } else if (!qev_window_save_png_level(window, request.output.c_str(), kRenderPngLevel)) {
      *error = "cannot write " + request.output;
      ok = false;
    }
  }
  qev_window_destroy(window);
  return ok;
}

int runRender(const Invocation& invocation) {
  RenderRequest request;
  request.node = invocation.number("node", 0);
  request.view = invocation.number("view", 0);
  invocation.size("size", &request.width, &request.height);
  request.mode = invocation.number("mode", 0);
  request.barcodes = invocation.has("barcodes");
  request.showType = invocation.number("show-type", kShowOccupancy);
  request.legend = invocation.has("legend");
  request.output = invocation.text("output");
  setProgressMode(invocation.text("progress"));

  std::string error;
  // The bar-code setting of this drawing alone: a home of its own when it
  // differs from the home's.
  SessionOptions options = invocation.session;
  options.readsOnly = true;
  BarcodeHome barcodeHome;
  const bool homeBarcodes =
      qev_profile_get_int("SYSTEM", "ShowRackBoxBarcode", 0, systemSettingsPath(options.home).c_str()) == 1;
  if (request.barcodes != homeBarcodes) {
    if (!barcodeHome.make(options.home, request.barcodes, &error)) return fail(error);
    options.pluginHome = barcodeHome.path();
  }
  Session session;
  if (!session.start(options, &error)) return fail(error);
  if (request.output != "-") {
    if (!renderView(session, request, &error)) return fail(toTerminal(error));
    std::printf("%s\n", request.output.c_str());
    return 0;
  }
  // "-" is stdout, as for export: the platform writes PNG files only, so
  // the picture goes through a file of its own that is copied out.
  const char* base = std::getenv("TMPDIR");
  std::string scratch = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qevstore_png_XXXXXX";
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) return fail("cannot make a file for the picture: " + scratch + ": " + std::strerror(errno));
  ::close(fd);
  request.output = scratch;
  const bool drawn = renderView(session, request, &error);
  bool copied = false;
  if (drawn) {
    if (std::FILE* in = std::fopen(scratch.c_str(), "rb")) {
      char buffer[65536];
      size_t n;
      copied = true;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, n, stdout) != n) copied = false;
      std::fclose(in);
      copied = std::fflush(stdout) == 0 && copied;
    }
  }
  ::unlink(scratch.c_str());
  if (!drawn) return fail(toTerminal(error));
  if (!copied) return fail("cannot write the picture to stdout");
  return 0;
}

std::vector<Option> renderOptions() {
  return {
      number("node", "N", "the node to draw", INT_MIN, INT_MAX).mandatory(),
      choice("view", "the view", {{"0", "the tank"}, {"1", "a rack"}, {"2", "a box"}}).mandatory(),
      text("output", "FILE.png", "the picture to write; - writes it to stdout").alias('o').mandatory(),
      size("size", "the window's size (default 1280x960)", 1, kMaxWindowSide),
      choice("mode", "how to draw",
             {{"0", "a full drawing (the default)"},
              {"1", "a full drawing, then a redraw from the element table"}}),
      flag("barcodes", "draw the bar-code texts (ShowRackBoxBarcode=1 for this drawing)"),
      choice("show-type", "how the positions are coloured",
             {{"0", "by how full they are, tubes by their sample's state (the default)"},
              {"1", "what holds samples, what is laid out and what is not"},
              {"2", "what expires within 30 days and what has expired"}}),
      flag("legend", "draw what the colours mean in the lower left corner"),
      progressOption(),
  };
}

}  // namespace qevstore
