// Drawing and picking with hostile geometry and host answers. The input
// gives the picture calibration (etc/qev_spic.ini: infinities, NaN, 1e308,
// text), the tank outline (CenterX, CenterY, R), the bar-code setting, the
// node type of the container on show (shape and element coordinates
// anywhere in the 32-bit range), its children (positions in and out of the
// cell table, names, their own layouts), the window's size, the host's
// answers (right, colour, state), and then up to 24 calls: qev_show of any
// view and mode, presses and releases anywhere, keys, the picture mode and
// show type, the current node, the next node, qev_showmicroform into any
// rectangle, and qev_getnodes.
//
// Checked: the sanitizers (float-to-int overflow included), error texts
// that end in a NUL, and that the node qev_getcurnode and qev_getnextnode
// give is the container's child or 0. QEV_FUZZ_SKIP_KNOWN keeps the
// calibration finite and small, and coordinates below 2^20.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_host.h"
#include "qev/qev_lnt.h"

using namespace qevfuzz;

namespace {

const char* const kScales[] = {"0",    "1",     "0.5",  "0.25",   "-1",     "inf",  "-inf", "nan",
                               "1e308", "-1e308", "1e9", "2147483648", "1e-300", "3", "", "x"};
const int32_t kSizes[] = {0, 1, 2, 5, 50, 200, 325, 640};
const int32_t kKeys[] = {16, 17, 18, 37, 38, 39, 40, 0, 65};
const int32_t kRights[] = {1, 1, 1, 0, -1, 2, 4};
const int32_t kPositions[] = {1, 2, 3, 4, 0, -1, 1024, 1025, 256, INT32_MAX, INT32_MIN};

// Known: a calibration that is not finite or scales past the 32-bit range
// overflows the conversions to pixels, and so do coordinates and rectangles
// that are too large once scaled. QEV_FUZZ_SKIP_KNOWN keeps them small.
std::string scale(Input& in) {
  const uint8_t how = in.u8();
  std::string text = how < 200 ? kScales[how % (sizeof kScales / sizeof kScales[0])] : in.text(24);
  if (skipKnown()) {
    const double value = std::atof(text.c_str());
    if (!(value > -100 && value < 100)) return "1";
  }
  return text;
}

int32_t coordinate(Input& in) {
  const int32_t value = hostileInt(in);
  return skipKnown() ? value % (1 << 20) : value;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\0') continue;
    q += c == '\'' ? std::string("''") : std::string(1, c);
  }
  return q + "'";
}

void writePictures() {
  QevSurface* dc = qev_surface_create_compatible(nullptr);
  QevObject* bitmap = qev_bitmap_create_compatible(dc, 3, 2);
  for (const char* letter : {"v", "H", "G"})
    for (int v = 0; v < 3; ++v) {
      char name[32];
      std::snprintf(name, sizeof name, "pic/qev_%s%d.bmp", letter, v);
      qev_bitmap_save_bmp(bitmap, homeFile(name).c_str());
    }
  qev_bitmap_save_bmp(bitmap, homeFile("pic/webs16.bmp").c_str());
  qev_bitmap_save_bmp(bitmap, homeFile("pic/webs16_jc.bmp").c_str());
  qev_delete_object(bitmap);
  qev_surface_delete(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (writePictures(), true);
  (void)prepared;
  Input in(data, size);

  // Settings read at qev_open and by qev_show.
  std::string calibration;
  for (const char* letter : {"V", "H", "G"})
    for (int v = 0; v < 3; ++v) {
      calibration += "[" + std::string(letter) + std::to_string(v) + "]\n";
      for (const char* key : {"X0Scale", "Y0Scale", "wScale", "hScale"}) calibration += std::string(key) + "=" + scale(in) + "\n";
    }
  writeFile(homeFile("etc/qev_spic.ini"), calibration);
  writeFile(homeFile("etc/qev_lnt.ini"), "[SYSTEM]\nCenterX=" + std::to_string(coordinate(in)) +
                                             "\nCenterY=" + std::to_string(coordinate(in)) +
                                             "\nR=" + std::to_string(coordinate(in)) + "\n");
  writeFile(homeFile("etc/qevstore.ini"), std::string("[SYSTEM]\nShowRackBoxBarcode=") + ((in.u8() & 1) ? "1" : "0") + "\n");

  // The container's node type: shape, elements with hostile coordinates.
  const int32_t shape = (in.u8() & 1) ? 1 : 2;
  const int32_t elements = static_cast<int32_t>(in.below(13));
  std::string type = "Fuzzed,\n" + std::to_string(shape) + ",\n" + std::to_string(elements) + ",\n";
  for (int32_t i = 0; i < elements; ++i) {
    std::string name = in.text(20);
    for (char& c : name)
      if (c == ',' || c == '\n' || c == '\r' || c == '\0') c = '_';
    type += name + ",";
    for (int k = 0; k < 6; ++k) type += std::to_string(coordinate(in)) + ",";
    type += "\n";
  }
  writeFile(homeFile("etc/qev_lnt_fv.txt"), type);

  resetHost();
  host().right = in.pick(kRights);
  host().colour = hostileInt(in);
  host().colourStep = in.u8();
  host().state = hostileInt(in);

  // The store: container 1 and its children.
  Store& store = Store::get();
  store.clear();
  insertNode(1, 0, 0, "fv", "qev_lnt");
  const int32_t children = static_cast<int32_t>(in.below(6));
  for (int32_t i = 0; i < children; ++i) {
    const int32_t position = (in.u8() & 3) ? i + 1 : in.pick(kPositions);
    const uint8_t kind = in.u8();
    const std::string module = (kind & 1) ? "qev_lnt" : " ";
    const std::string typeName = (kind & 2) ? "fv" : " ";
    const int32_t a1[4] = {1, 0, 0, 0};
    insertNode(1025 + i, 1, position, typeName, module, "P", a1);
    store.exec("update container_node set chr_name = " + quote(in.text(70)) +
               ", num_rows = " + std::to_string(hostileInt(in)) + ", num_cols = " + std::to_string(hostileInt(in)) +
               " where num_node = " + std::to_string(1025 + i));
  }

  openModule();
  QevWindow* window = qev_window_create(in.pick(kSizes), in.pick(kSizes));
  char err[128];
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    const int32_t node = (in.u8() & 7) == 0 ? 1025 + static_cast<int32_t>(in.below(7)) : 1;
    switch (in.u8() % 12) {
      case 0:
      case 1: {
        const int32_t view = static_cast<int32_t>(in.below(4));
        qev_show(window, view == 3 ? hostileInt(in) : view, node, in.u8() & 1, err, sizeof err);
        checkErrText(err, sizeof err, "qev_show");
        break;
      }
      case 2:
      case 3: {
        const int32_t x = coordinate(in), y = coordinate(in);
        qev_lmousedown(window, node, x, y, err, sizeof err);
        checkErrText(err, sizeof err, "qev_lmousedown");
        break;
      }
      case 4: {
        const int32_t x = coordinate(in), y = coordinate(in);
        qev_lmouseup(window, node, x, y, err, sizeof err);
        checkErrText(err, sizeof err, "qev_lmouseup");
        break;
      }
      case 5: {
        const int32_t key = in.pick(kKeys);
        qev_key(key, static_cast<int32_t>(in.below(3)), err, sizeof err);
        checkErrText(err, sizeof err, "qev_key");
        break;
      }
      case 6: qev_settype(1, (in.u8() & 3) == 3 ? hostileInt(in) : static_cast<int32_t>(in.below(4)), 0, 0); break;
      case 7: qev_setshowtype(hostileInt(in), 0, 0); break;
      case 8: {
        qev_setcurnode(window, 1025 + static_cast<int32_t>(in.below(6)), 0, 0);
        int32_t current = -1, next = -1;
        qev_getcurnode(window, &current, err, sizeof err);
        qev_getnextnode(window, &next, err, sizeof err);
        break;
      }
      case 9: {
        int32_t current = 0, next = 0;
        const int32_t c = qev_getcurnode(window, &current, err, sizeof err);
        const int32_t n = qev_getnextnode(window, &next, err, sizeof err);
        checkErrText(err, sizeof err, "qev_getnextnode");
        for (int32_t got : {c, n})
          if (got != 0 && got != -1 && (got < 1025 || got >= 1025 + children))
            fail("the current or next node is %d, no child of the container", got);
        break;
      }
      case 10: {
        QevSurface* surface = qev_window_get_surface(window);
        const QevRect rect{coordinate(in), coordinate(in), coordinate(in), coordinate(in)};
        qev_showmicroform(surface, &rect, node, 0, err, sizeof err);
        checkErrText(err, sizeof err, "qev_showmicroform");
        qev_window_release_surface(window, surface);
        break;
      }
      default: {
        qev_getnodes(window, homeFile("temp/selected").c_str(), err, sizeof err);
        break;
      }
    }
  }
  closeModule();
  qev_window_destroy(window);
  return 0;
}
