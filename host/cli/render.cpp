// qevstore render: draws one view of a node with qev_show into a window of
// its own and writes the window's picture as a PNG file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "host/store/host_context.h"
#include "host/cli/render.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// The host's main window during a drawing: it receives the progress
// percentages (message 1025) and shows them on the terminal.
intptr_t showProgress(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void*) {
  if (message != QEV_WM_USER + 1) return 0;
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

// Sets [SYSTEM] ShowRackBoxBarcode of the system settings for the lifetime
// of the object and puts the previous value (or its absence) back.
class BarcodeSetting {
 public:
  BarcodeSetting(const std::string& home, bool on) : path_(home + "/etc/qevstore.ini") {
    char value[64] = {0};
    qev_profile_get_string("SYSTEM", "ShowRackBoxBarcode", "\x01", value, sizeof value, path_.c_str());
    hadValue_ = std::strcmp(value, "\x01") != 0;
    previous_ = value;
    qev_profile_write_string("SYSTEM", "ShowRackBoxBarcode", on ? "1" : "0", path_.c_str());
  }
  ~BarcodeSetting() {
    qev_profile_write_string("SYSTEM", "ShowRackBoxBarcode", hadValue_ ? previous_.c_str() : nullptr, path_.c_str());
  }
  BarcodeSetting(const BarcodeSetting&) = delete;
  BarcodeSetting& operator=(const BarcodeSetting&) = delete;

 private:
  std::string path_;
  std::string previous_;
  bool hadValue_ = false;
};

}  // namespace

bool renderView(Session& session, const RenderRequest& request, std::string* error) {
  if (request.width <= 0 || request.height <= 0) {
    *error = "the size must be positive";
    return false;
  }
  QevWindow* window = qev_window_create(request.width, request.height);
  context().mainWindow = progressWindow();

  bool ok = true;
  {
    BarcodeSetting barcodes(session.home(), request.barcodes);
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

// The child of parent with the lowest number among those that have children
// of their own, else its lowest child; 0 without children.
int firstFilledChild(Session& session, int parent) {
  char sql[512];
  std::snprintf(sql, sizeof sql,
                "select min(n.num_node) from container_node n where n.num_fnode = %d and exists"
                " (select 1 from container_node c where c.num_fnode = n.num_node)",
                parent);
  const auto found = session.store().queryInt(sql);
  if (found && *found > 0) return static_cast<int>(*found);
  std::snprintf(sql, sizeof sql, "select min(num_node) from container_node where num_fnode = %d", parent);
  const auto any = session.store().queryInt(sql);
  return any ? static_cast<int>(*any) : 0;
}

}  // namespace

bool placeDemoSamples(Session& session, int tankNode, std::string* error) {
  if (session.store().queryInt("select count(*) from sample_info").value_or(0) > 0) return true;
  const int rack = firstFilledChild(session, tankNode);
  const int box = rack > 0 ? firstFilledChild(session, rack) : 0;
  if (box <= 0) return true;
  std::vector<std::vector<std::optional<std::string>>> tubes;
  if (!session.store().query("select num_node from container_node where num_fnode = " + std::to_string(box) +
                                 " order by num_posinfnode",
                             &tubes, error))
    return false;
  uint32_t seed = 20261222;
  int id = 0;
  if (!session.store().exec("begin", error)) return false;
  for (const auto& row : tubes) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t draw = (seed >> 16) % 100;
    if (draw >= 55 || !row.at(0)) continue;
    ++id;
    const std::string state = draw < 6 ? "2" : "1";
    if (!session.store().exec("insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state)"
                              " values(" + std::to_string(id) + ", " + *row[0] + ", 'demo sample " +
                                  std::to_string(id) + "', 'S" + std::to_string(100000 + id) + "', 0, " + state + ")",
                              error)) {
      session.store().exec("rollback");
      return false;
    }
  }
  if (!session.store().exec("commit", error)) return false;
  std::printf("  %d demo samples in box %d\n", id, box);
  return true;
}

bool renderDemoViews(Session& session, int tankNode, const std::string& dir, std::string* error) {
  const int rack = firstFilledChild(session, tankNode);
  const int box = rack > 0 ? firstFilledChild(session, rack) : 0;
  const struct {
    int node;
    int view;
    const char* file;
  } views[] = {{tankNode, 0, "tank.png"}, {rack, 1, "rack.png"}, {box, 2, "box.png"}};
  for (const auto& v : views) {
    if (v.node <= 0) {
      *error = std::string("no node to show for ") + v.file;
      return false;
    }
    RenderRequest request;
    request.node = v.node;
    request.view = v.view;
    request.output = dir + "/" + v.file;
    if (!renderView(session, request, error)) return false;
    std::printf("  view %d of node %d: %s\n", v.view, v.node, request.output.c_str());
  }
  return true;
}

namespace {

bool parseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find('x');
  return x != std::string::npos && parseInt(text.substr(0, x), width) && parseInt(text.substr(x + 1), height) &&
         *width > 0 && *height > 0;
}

int runRender(const Args& input);

const Command kRender = {"render", "--node N --view V [--size WxH] [--mode 0|1] [--barcodes] -o FILE.png",
                         "Draws view V (0 tank, 1 rack, 2 box) of node N and writes it as a PNG file.", runRender};

int runRender(const Args& input) {
  Args args = input;
  CommonOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  RenderRequest request;
  std::string value;
  if (!takeOption(args, "--node", &value) || !parseInt(value, &request.node))
    return usageError(kRender, "--node takes a node number");
  if (!takeOption(args, "--view", &value) || !parseInt(value, &request.view))
    return usageError(kRender, "--view takes 0, 1 or 2");
  if (takeOption(args, "--size", &value) && !parseSize(value, &request.width, &request.height))
    return usageError(kRender, "--size takes WIDTHxHEIGHT, for example 1280x960");
  if (takeOption(args, "--mode", &value) && !parseInt(value, &request.mode))
    return usageError(kRender, "--mode takes 0 (full) or 1 (redraw)");
  request.barcodes = takeFlag(args, "--barcodes");
  if (!takeOption(args, "-o", &request.output) && !takeOption(args, "--output", &request.output))
    return usageError(kRender, "-o FILE.png is required");
  if (!args.empty()) return usageError(kRender, "unexpected argument: " + args[0]);

  Session session;
  if (!session.start(options, &error)) return fail(error);
  if (!renderView(session, request, &error)) return fail(error);
  std::printf("%s\n", request.output.c_str());
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(render, kRender.name, kRender.usage, kRender.summary, runRender);

}  // namespace qevstore
