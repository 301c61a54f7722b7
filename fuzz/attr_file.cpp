// The attribute-file reader: the input (after two bytes of choices) is the
// node type's file etc/qev_lnt_fz.txt, made temporary type 1 in the module's
// settings. qev_create lays out a top-level container with it (which reads
// the file and writes a child per element), then qev_show draws the
// container (which reads it again for the geometry) and qev_getnostrbypos
// names a child's position from it. Some inputs also make a temporary type
// with qev_attr from a TempNum of the input.
//
// Checked: the sanitizers, error texts that end in a NUL, and that a
// layout that succeeded gave the container one child per position 1..n.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_host.h"
#include "qev/qev_lnt.h"

using namespace qevfuzz;

namespace {

const std::string kSettings =
    "[SYSTEM]\nTempNum=1\n[ATTR1]\nNAME=fz\n[TempAttr1]\nNAME=fz\nNodeTypeName=qev_lnt\n";

const int32_t kTempNums[] = {0, 1, 2, 1000, 65535, INT32_MAX - 1, INT32_MAX, -1, INT32_MIN};

QevWindow* window() {
  static QevWindow* w = qev_window_create(240, 180);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t choices = in.u8();
  const uint8_t tempNum = in.u8();
  writeFile(homeFile("etc/qev_lnt.ini"), kSettings);
  writeFile(homeFile("etc/qev_lnt_fz.txt"), in.rest());

  resetHost();
  Store& store = Store::get();
  store.clear();
  keepModuleOpen();

  char err[128];
  const std::string list = homeFile("temp/list");
  writeFile(list, "1\n");
  const int32_t created = qev_create(list.c_str(), 1, 0, 0, (choices & 1) ? 1 : 0, err, sizeof err);
  checkErrText(err, sizeof err, "qev_create");
  if (created == 0) {
    const auto rows = store.ints("select num_posinfnode from container_node where num_fnode = 1 order by num_posinfnode");
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i][0] != static_cast<int64_t>(i) + 1)
        fail("child %zu of the laid-out container has position %lld", i + 1, static_cast<long long>(rows[i][0]));
  } else {
    // The reader refused the file: draw a container that names the type anyway.
    store.exec("delete from container_node");
    insertNode(1, 0, 0, "fz", "qev_lnt");
  }

  const int32_t view = (choices >> 1) % 3;
  if (qev_show(window(), view, 1, 0, err, sizeof err) == 0) qev_show(window(), view, 1, 1, err, sizeof err);
  checkErrText(err, sizeof err, "qev_show");

  const int64_t child = store.one("select min(num_node) from container_node where num_fnode = 1", 0);
  if (child > 0) {
    char position[32];
    qev_getnostrbypos(static_cast<int32_t>(child), 0, position, (choices & 8) ? 4 : sizeof position, err, sizeof err);
    checkErrText(position, (choices & 8) ? 4 : sizeof position, "qev_getnostrbypos");
  }

  if (choices & 16) {
    char text[64];
    int32_t count = kTempNums[tempNum % (sizeof kTempNums / sizeof kTempNums[0])];
    // Known: a TempNum at its limit overflows when it is counted up.
    if (skipKnown() && count == INT32_MAX) count = 2;
    std::snprintf(text, sizeof text, "%d", count);
    qev_profile_write_string("SYSTEM", "TempNum", text, homeFile("etc/qev_lnt.ini").c_str());
    qev_attr(0, 1, 0, 0);
  }
  return 0;
}
