// Drawing view 0 with qev_show at 1920 x 1080 and 3840 x 2160, in full mode
// (0) and in redraw mode (1), against a baseline measured in the same run:
// the same primitives drawn straight with Cairo and Pango into an image of
// the same size (background decoded and scaled once), then copied to a
// second image as the window's picture.
//
// Tanks: the standard tank of 24 rack positions with a rack at every one; a
// tank of 256 positions with a rack at every one; and the same tank whose
// children have no layout of their own (every redraw tries to load them).
//
// The baseline, the full drawing and the redraw take turns, one drawing
// each, so that a slow phase of the machine hits all three alike. Prints the
// median of kRuns drawings of each per case and the ratios to the baseline.
//
// bench_show TANK MODE COUNT [SIZE] draws one case COUNT times and nothing
// else, for a profiler: TANK 0, 1 or 2 as in the table, MODE 0 (full), 1
// (redraw) or -1 (the baseline), SIZE 0 (1920 x 1080) or 1 (3840 x 2160).
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/store/home.h"
#include "host/store/pictures.h"
#include "nodetype/node_record.h"
#include "nodetype/node_table.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qevstore::NodeTypeElement;
using qevstore::NodeTypeFile;

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};
constexpr int kRuns = 41;
constexpr int kWarmUp = 3;

double msOf(const std::function<void()>& draw) {
  const auto start = std::chrono::steady_clock::now();
  draw();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double medianMs(const std::function<void()>& draw) {
  for (int i = 0; i < kWarmUp; ++i) draw();
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) ms.push_back(msOf(draw));
  return median(ms);
}

// The medians of several drawings measured in turns, one of each per round.
std::vector<double> alternatingMedians(const std::vector<std::function<void()>>& draws) {
  for (int i = 0; i < kWarmUp; ++i)
    for (const auto& draw : draws) draw();
  std::vector<std::vector<double>> ms(draws.size());
  for (int i = 0; i < kRuns; ++i)
    for (size_t d = 0; d < draws.size(); ++d) ms[d].push_back(msOf(draws[d]));
  std::vector<double> medians;
  for (const auto& series : ms) medians.push_back(median(series));
  return medians;
}

// The host's state service of this run: a sample at every seventh node, one
// waiting to go out at every eleventh.
int32_t stateOf(int32_t node) { return node % 11 == 0 ? 2 : node % 7 == 0 ? 1 : 0; }
QevColour colourOf(int32_t node) { return node % 3 == 0 ? 0xF0D8B0 : 0xE0F0E0; }

struct Tank {
  const char* title;
  int32_t node;
  const char* type;
  bool childLayout;
  std::vector<NodeTypeElement>* elements = nullptr;
};

// ---- the baseline ------------------------------------------------------

struct Baseline {
  int width, height;
  cairo_surface_t* frame = nullptr;
  cairo_surface_t* window = nullptr;
  cairo_surface_t* background = nullptr;  // scaled to the frame once
  cairo_surface_t* icons[2] = {nullptr, nullptr};
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;

  // Decodes a picture file and scales it to w x h once.
  static cairo_surface_t* load(const std::string& path, int w, int h) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (pixbuf == nullptr) return nullptr;
    const int pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    cairo_surface_t* decoded = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    unsigned char* data = cairo_image_surface_get_data(decoded);
    const int stride = cairo_image_surface_get_stride(decoded);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const guchar* p = pixels + y * rowstride + x * channels;
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      }
    cairo_surface_mark_dirty(decoded);
    g_object_unref(pixbuf);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(image);
    cairo_scale(cr, double(w) / pw, double(h) / ph);
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    return image;
  }

  Baseline(const std::string& home, Size size) : width(size.width), height(size.height) {
    frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    background = load(home + "/pic/qev_v0.bmp", width, height);
    icons[0] = load(home + "/pic/webs16.bmp", 16, 16);
    icons[1] = load(home + "/pic/webs16_jc.bmp", 16, 16);
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    layout = pango_layout_new(context);
    g_object_unref(context);
    font = pango_font_description_from_string("DejaVu Sans Mono");
    pango_font_description_set_absolute_size(font, 14 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
  }
  ~Baseline() {
    pango_font_description_free(font);
    g_object_unref(layout);
    for (cairo_surface_t* s : {frame, window, background, icons[0], icons[1]})
      if (s) cairo_surface_destroy(s);
  }

  void text(cairo_t* cr, const std::string& s, double x, double y, bool centred) {
    pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
    pango_cairo_update_layout(cr, layout);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, centred ? x - w / 2 : x, y);
    pango_cairo_show_layout(cr, layout);
  }

  // One frame of a tank of sectors: background, white view, outline, each
  // sector filled, outlined and labelled with its icon, title, overlay, copy.
  void draw(const std::vector<NodeTypeElement>& elements, int32_t firstChild) {
    const double scale = std::min(width, height) * 0.003076923076923077;
    auto X = [&](int v) { return std::trunc(v * scale); };
    cairo_t* cr = cairo_create(frame);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (background) {
      cairo_set_source_surface(cr, background, 0, 0);
      cairo_paint(cr);
    }
    const double r = std::trunc(150 * scale);
    cairo_arc(cr, X(162) + 0.5, X(166) + 0.5, r, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    for (size_t i = 0; i < elements.size(); ++i) {
      const NodeTypeElement& e = elements[i];
      const int32_t child = firstChild + static_cast<int32_t>(i);
      const double ax = X(e.x0) + 0.5, ay = X(e.y0) + 0.5, bx = X(e.x1) + 0.5, by = X(e.y1) + 0.5;
      const double cx = X(e.x2) + 0.5, cy = X(e.y2) + 0.5;
      const double radius = std::trunc(std::hypot(ax - bx, ay - by));
      const double from = std::atan2(ay - by, ax - bx), to = std::atan2(cy - by, cx - bx);
      const QevColour c = colourOf(child);
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, ax, ay);
      cairo_arc_negative(cr, bx, by, radius, from, to);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_arc_negative(cr, bx, by, radius, from, to);
      cairo_new_sub_path(cr);
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, ax, ay);
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, cx, cy);
      cairo_stroke(cr);
      const int state = stateOf(child);
      if (state >= 1 && icons[state == 1 ? 0 : 1]) {
        const int mx = (int(cx) + int(ax)) / 2, my = (int(cy) + int(ay)) / 2;
        cairo_set_source_surface(cr, icons[state == 1 ? 0 : 1], mx + 13 - 5 - 16, my + 13 - 5 - 16);
        cairo_paint(cr);
      }
      const int gx = (int(cx) + int(bx) + int(ax)) / 3, gy = (int(cy) + int(by) + int(ay)) / 3;
      cairo_set_source_rgb(cr, 0, 0, 0);
      text(cr, "R" + std::to_string(i + 1) + "-" + e.name, gx, gy, true);
    }
    cairo_set_source_rgb(cr, 0, 0, 1);
    text(cr, "Rack", 0, 0, false);
    if (background) {
      cairo_set_source_surface(cr, background, 0, 0);
      cairo_paint_with_alpha(cr, 100 / 255.0);
    }
    cairo_destroy(cr);
    cairo_t* out = cairo_create(window);
    cairo_set_source_surface(out, frame, 0, 0);
    cairo_paint(out);
    cairo_destroy(out);
  }
};

// ---- the module ------------------------------------------------------------

struct OpenModule {
  qev::testing::TempHome home;
  std::unique_ptr<qev::testing::FreshStore> store;
  std::vector<unsigned char> plugins;
  QevWindow* windows[2] = {nullptr, nullptr};  // one of each size
  QevWindow* mainWindow = nullptr;

  OpenModule() {
    qev::testing::resetHost();
    qev::testing::host().homeDir = home.path();
    qev::testing::host().state = stateOf;
    qev::testing::host().colour = [](int32_t node, int32_t) -> int32_t { return static_cast<int32_t>(colourOf(node)); };
    std::string error;
    if (!qevstore::writeNodeTypes(home.path(), &error) || !qevstore::writeHomePictures(home.path(), &error)) {
      std::fprintf(stderr, "bench_show: %s\n", error.c_str());
      std::exit(1);
    }
    store = std::make_unique<qev::testing::FreshStore>(home.file("data/store.db"));
    plugins.assign(QEV_PLUGIN_TABLE_SIZE, 0);
    qev_plugin_table_set(plugins.data(), 0, "qev_lnt", qev_showmicroform);
    char err[128] = {0};
    if (qev_open(store->handle(), plugins.data(), err, sizeof err) != 0) {
      std::fprintf(stderr, "bench_show: qev_open: %s\n", err);
      std::exit(1);
    }
    for (int i = 0; i < 2; ++i) windows[i] = qev_window_create(kSizes[i].width, kSizes[i].height);
    mainWindow = qev_window_create(1, 1);
    qev_window_set_handler(mainWindow, [](QevWindow*, uint32_t, intptr_t, intptr_t, void*) -> intptr_t { return 0; },
                           nullptr);
    qev::testing::host().mainWindow = mainWindow;
  }
  ~OpenModule() {
    qev_close(0, 0);
    for (QevWindow* window : windows) qev_window_destroy(window);
    qev_window_destroy(mainWindow);
  }

  void exec(const std::string& sql) {
    std::string error;
    if (!store->db().exec(sql, &error)) {
      std::fprintf(stderr, "bench_show: %s: %s\n", sql.c_str(), error.c_str());
      std::exit(1);
    }
  }
  void insert(int32_t node, int32_t parent, int32_t pos, const std::string& name, const std::string& type,
              const std::string& module) {
    exec("insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
         " chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3,"
         " chr_posinfnode) values(" +
         std::to_string(node) + ", '" + name + "', " + std::to_string(parent) + ", 0, " + std::to_string(pos) +
         ", 0, '" + module + "', 0, 0, '" + type + "', 0, 0, 0, 0, ' ')");
  }
  // A tank and a child at each of its positions (from node + 1).
  void addTank(const Tank& tank) {
    exec("begin");
    insert(tank.node, 0, 1, tank.title, tank.type, "qev_lnt");
    for (size_t i = 0; i < tank.elements->size(); ++i) {
      const int32_t pos = static_cast<int32_t>(i) + 1;
      insert(tank.node + pos, tank.node, pos, "R" + std::to_string(pos), tank.childLayout ? "rack13" : " ",
             tank.childLayout ? "qev_lnt" : " ");
    }
    exec("commit");
  }
  int32_t show(const Tank& tank, int32_t mode, int size) {
    char err[128] = {0};
    const int32_t rc = qev_show(windows[size], 0, tank.node, mode, err, sizeof err);
    if (rc != 0) {
      std::fprintf(stderr, "bench_show: qev_show: %d %s\n", rc, err);
      std::exit(1);
    }
    return rc;
  }
};

}  // namespace

// bench_show [TANK MODE COUNT [SIZE]]: with arguments, only draws tank TANK
// (0, 1, 2 in the order of the table) COUNT times in MODE at size SIZE (0
// 1920 x 1080, 1 3840 x 2160), for a profiler.
int main(int argc, char** argv) {
  std::vector<NodeTypeElement> tank24, tank256;
  for (const NodeTypeFile& type : qevstore::standardNodeTypes()) {
    if (type.name == "tank24") tank24 = type.elements;
    if (type.name == "tank256") tank256 = type.elements;
  }
  OpenModule module;
  const Tank tanks[] = {
      {"demo tank, 24 sectors", 1, "tank24", true, &tank24},
      {"256 sectors, a rack at each", 1000, "tank256", true, &tank256},
      {"256 sectors, children without layout", 5000, "tank256", false, &tank256},
  };
  for (const Tank& tank : tanks) module.addTank(tank);
  if (argc == 4 || argc == 5) {
    const Tank& tank = tanks[std::atoi(argv[1]) % 3];
    const int mode = std::atoi(argv[2]);
    const int size = argc == 5 ? std::atoi(argv[4]) % 2 : 0;
    if (mode < 0) {
      Baseline baseline(module.home.path(), kSizes[size]);
      for (int i = std::atoi(argv[3]); i > 0; --i) baseline.draw(*tank.elements, tank.node + 1);
      return 0;
    }
    module.show(tank, 0, size);
    for (int i = std::atoi(argv[3]); i > 0; --i) module.show(tank, mode, size);
    return 0;
  }

  std::printf("qev_show of view 0, median of %d drawings each, baseline, full drawing and redraw in turns (ms)\n\n",
              kRuns);
  std::printf("%-11s %-38s %9s %9s %9s %11s %11s\n", "size", "tank", "baseline", "full", "redraw", "full/base",
              "redraw/base");
  for (int size = 0; size < 2; ++size) {
    Baseline baseline(module.home.path(), kSizes[size]);
    for (const Tank& tank : tanks) {
      module.show(tank, 0, size);
      const std::vector<double> ms = alternatingMedians({
          [&] { baseline.draw(*tank.elements, tank.node + 1); },
          [&] { module.show(tank, 0, size); },
          [&] { module.show(tank, 1, size); },
      });
      const std::string dimensions = std::to_string(kSizes[size].width) + "x" + std::to_string(kSizes[size].height);
      std::printf("%-11s %-38s %9.2f %9.2f %9.2f %10.2fx %10.2fx\n", dimensions.c_str(), tank.title, ms[0], ms[1],
                  ms[2], ms[1] / ms[0], ms[2] / ms[0]);
    }
  }
  std::printf("\ngoals for 256 sectors with a rack at each: at 1920x1080 full at most 1.2x, redraw at most 0.5x;"
              " at 3840x2160 full at most 1.1x, redraw at most 0.8x\n");

  // Parts of a drawing, for scale: emptying the node table (a full drawing
  // does it once), and the 256 failing loads of children without a layout,
  // with their rows kept beside the table (every redraw) and read from the
  // database (the first drawing after a clear).
  const Tank& bare = tanks[2];
  NodeTable& nodes = gModule().nodes();
  const ModuleContext& ctx = gModule().context();
  const double clear = medianMs([&] { nodes.clear(); });
  auto failingLoads = [&] {
    NodeRecord record;
    char err[128];
    for (size_t i = 1; i <= bare.elements->size(); ++i)
      nodes.load(ctx, &record, bare.node + static_cast<int32_t>(i), err, sizeof err);
  };
  const double kept = medianMs(failingLoads);
  const double asked = medianMs([&] {
    nodes.clear();
    failingLoads();
  });
  std::printf("\nparts (ms): empty the node table %.2f; 256 failing loads, rows kept %.2f, rows from the database %.2f\n",
              clear, kept, asked - clear);
  return 0;
}
