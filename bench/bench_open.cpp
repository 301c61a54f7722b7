// The memory that the module's work areas take: the process's resident set
// (VmRSS) before and after qev_open, after full drawings of a tank of 256
// positions with a rack at each, after qev_close, and after a second open,
// which finds the memory of the first one free.
//
// Goal: a first open raises the resident set by less than 25 MB.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/store/home.h"
#include "host/store/pictures.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

namespace {

// The resident set of this process in MB.
double residentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

void orExit(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "bench_open: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  qev::testing::TempHome home;
  qev::testing::resetHost();
  qev::testing::host().homeDir = home.path();
  std::string error;
  orExit(qevstore::writeNodeTypes(home.path(), &error) && qevstore::writeHomePictures(home.path(), &error), error);
  qev::testing::FreshStore store(home.file("data/store.db"));
  const int32_t tank = 1000;
  auto insert = [&](int32_t node, int32_t parent, int32_t pos, const std::string& type) {
    const std::string sql =
        "insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
        " chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3,"
        " chr_posinfnode) values(" +
        std::to_string(node) + ", 'R" + std::to_string(pos) + "', " + std::to_string(parent) + ", 0, " +
        std::to_string(pos) + ", 0, 'qev_lnt', 0, 0, '" + type + "', 0, 0, 0, 0, ' ')";
    orExit(store.db().exec(sql, &error), error);
  };
  orExit(store.db().exec("begin", &error), error);
  insert(tank, 0, 1, "tank256");
  for (int32_t p = 1; p <= 256; ++p) insert(tank + p, tank, p, "rack13");
  orExit(store.db().exec("commit", &error), error);
  std::vector<unsigned char> plugins(QEV_PLUGIN_TABLE_SIZE, 0);
  qev_plugin_table_set(plugins.data(), 0, "qev_lnt", qev_showmicroform);
  QevWindow* window = qev_window_create(1920, 1080);
  char err[128] = {0};

  std::printf("resident set (MB)                         total    change\n");
  double last = residentMb();
  auto report = [&](const char* what) {
    const double now = residentMb();
    std::printf("%-40s %7.1f %+9.1f\n", what, now, now - last);
    last = now;
  };
  report("before qev_open");
  orExit(qev_open(store.handle(), plugins.data(), err, sizeof err) == 0, std::string("qev_open: ") + err);
  const double beforeOpen = last;
  report("after qev_open");
  const double afterOpen = last;
  for (int i = 0; i < 3; ++i) orExit(qev_show(window, 0, tank, 0, err, sizeof err) == 0, std::string("qev_show: ") + err);
  report("after 3 full drawings of 256 positions");
  qev_close(0, 0);
  report("after qev_close");
  orExit(qev_open(store.handle(), plugins.data(), err, sizeof err) == 0, std::string("qev_open: ") + err);
  report("after a second qev_open");
  qev_close(0, 0);
  qev_window_destroy(window);
  std::printf("\nfirst qev_open: %+.1f MB (goal: under 25 MB)\n", afterOpen - beforeOpen);
  return 0;
}
