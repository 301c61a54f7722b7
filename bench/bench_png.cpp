// Writing a drawn view as a PNG file, at 1920 x 1080 and 3840 x 2160, with
// each writer against a baseline measured in the same run: libpng's fastest
// settings (zlib level 1, the sub filter on every row, one thread).
//
//   cairo          qev_window_save_png: Cairo's writer (libpng's defaults,
//                  the smallest file; the GUI's export)
//   libpng 1 sub   the baseline
//   libpng 1 up    the same with the up filter, to tell the filter's part
//   fast 1         qev_window_save_png_level at level 1 (what render writes)
//   fast 6         the same at zlib's default level
//
// The pictures are the module's own drawings on the demo tank's artwork:
// view 0 of a tank of 24 racks and view 2 of a box of 100 tubes. The writers
// take turns, one file each, so that a slow phase of the machine hits all
// alike; each prints the median of kRuns files, its size, and both as
// ratios to the baseline's.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/store/demo_pictures.h"
#include "host/store/home.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};
constexpr int kRuns = 21;
constexpr int kWarmUp = 2;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_png: %s\n", message.c_str());
  std::exit(1);
}

double msOf(const std::function<void()>& write) {
  const auto start = std::chrono::steady_clock::now();
  write();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The window's picture through libpng with the given filter at zlib level 1,
// rows converted from Cairo's RGB24 to RGB as Cairo's writer does.
bool writeWithLibpng(QevWindow* window, const std::string& path, int filter) {
  const uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  if (!qev_window_get_picture(window, &pixels, &width, &height, &stride)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* p = pixels + static_cast<size_t>(y) * (stride / 4);
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<png_byte>(p[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// A home with the demo tank's artwork and a store holding a tank of 24
// racks (node 1, racks 2 to 25) and a rack whose first box (node 100) has
// its 100 tubes; the module open on them.
struct DrawnViews {
  qev::testing::TempHome home;
  std::unique_ptr<qev::testing::FreshStore> store;
  std::vector<unsigned char> plugins;

  DrawnViews() {
    qev::testing::resetHost();
    qev::testing::host().homeDir = home.path();
    qev::testing::host().state = [](int32_t node) -> int32_t { return node % 11 == 0 ? 2 : node % 7 == 0 ? 1 : 0; };
    qev::testing::host().colour = [](int32_t node, int32_t) -> int32_t { return node % 3 == 0 ? 0xF0D8B0 : 0xE0F0E0; };
    std::string error;
    if (!qevstore::writeNodeTypes(home.path(), &error) || !qevstore::writeDemoPictures(home.path(), &error))
      die(error);
    store = std::make_unique<qev::testing::FreshStore>(home.file("data/store.db"));
    exec("begin");
    insert(1, 0, 1, "tank24");
    for (int pos = 1; pos <= 24; ++pos) insert(1 + pos, 1, pos, "rack13");
    insert(100, 2, 1, "box100");
    for (int pos = 1; pos <= 100; ++pos) insert(100 + pos, 100, pos, " ");
    exec("commit");
    plugins.assign(QEV_PLUGIN_TABLE_SIZE, 0);
    qev_plugin_table_set(plugins.data(), 0, "qev_lnt", qev_showmicroform);
    char err[128] = {0};
    if (qev_open(store->handle(), plugins.data(), err, sizeof err) != 0) die(std::string("qev_open: ") + err);
  }
  ~DrawnViews() { qev_close(0, 0); }

  void exec(const std::string& sql) {
    std::string error;
    if (!store->db().exec(sql, &error)) die(sql + ": " + error);
  }
  void insert(int32_t node, int32_t parent, int32_t pos, const std::string& type) {
    const std::string module = type == " " ? " " : "qev_lnt";
    exec("insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
         " chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3,"
         " chr_posinfnode) values(" +
         std::to_string(node) + ", ' ', " + std::to_string(parent) + ", 0, " + std::to_string(pos) + ", 0, '" +
         module + "', 0, 0, '" + type + "', 0, 0, 0, 0, ' ')");
  }
  // A window of the size with the view of the node drawn into it.
  QevWindow* draw(int32_t view, int32_t node, Size size) {
    QevWindow* window = qev_window_create(size.width, size.height);
    char err[128] = {0};
    if (window == nullptr || qev_show(window, view, node, 0, err, sizeof err) != 0)
      die(std::string("qev_show: ") + err);
    return window;
  }
};

struct Writer {
  const char* name;
  std::function<bool(QevWindow*, const std::string&)> write;
};

}  // namespace

int main() {
  DrawnViews views;
  const std::string out = views.home.file("temp/bench.png");
  const std::vector<Writer> writers = {
      {"cairo", [](QevWindow* w, const std::string& p) { return qev_window_save_png(w, p.c_str()) != 0; }},
      {"libpng 1 sub", [](QevWindow* w, const std::string& p) { return writeWithLibpng(w, p, PNG_FILTER_SUB); }},
      {"libpng 1 up", [](QevWindow* w, const std::string& p) { return writeWithLibpng(w, p, PNG_FILTER_UP); }},
      {"fast 1", [](QevWindow* w, const std::string& p) { return qev_window_save_png_level(w, p.c_str(), 1) != 0; }},
      {"fast 6", [](QevWindow* w, const std::string& p) { return qev_window_save_png_level(w, p.c_str(), 6) != 0; }},
  };
  const size_t baseline = 1;
  const struct {
    const char* title;
    int32_t view, node;
  } pictures[] = {{"view 0, tank of 24 racks", 0, 1}, {"view 2, box of 100 tubes", 2, 100}};

  std::printf("PNG files of drawn views, median of %d files each, the writers in turns; ratios to %s\n\n", kRuns,
              writers[baseline].name);
  std::printf("%-11s %-26s %-14s %9s %10s %8s %8s\n", "size", "picture", "writer", "ms", "bytes", "time", "size");
  for (const Size& size : kSizes) {
    for (const auto& picture : pictures) {
      QevWindow* window = views.draw(picture.view, picture.node, size);
      std::vector<std::vector<double>> ms(writers.size());
      std::vector<long> bytes(writers.size(), 0);
      for (int run = -kWarmUp; run < kRuns; ++run) {
        for (size_t i = 0; i < writers.size(); ++i) {
          bool ok = false;
          const double t = msOf([&] { ok = writers[i].write(window, out); });
          if (!ok) die(std::string("cannot write with ") + writers[i].name);
          if (run < 0) continue;
          ms[i].push_back(t);
          bytes[i] = fileSize(out);
        }
      }
      const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
      const double baseMs = median(ms[baseline]);
      for (size_t i = 0; i < writers.size(); ++i) {
        const double t = median(ms[i]);
        std::printf("%-11s %-26s %-14s %9.2f %10ld %7.2fx %7.2fx\n", dimensions.c_str(), picture.title,
                    writers[i].name, t, bytes[i], t / baseMs, double(bytes[i]) / double(bytes[baseline]));
      }
      std::printf("\n");
      qev_window_destroy(window);
    }
  }
  return 0;
}
