// The demo tank of the main job: a whole tank laid out through the plug-in,
// the way a host builds one, level by level: a temporary node type made with
// qev_attr, then qev_create on the node-list file that the previous level left.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/cli/structure_jobs.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

constexpr int kDemoTank = 1;

// The permanent node type (ATTRn) named name, or -1.
int permanentType(const std::string& home, const std::string& name) {
  const std::string ini = home + "/etc/qev_lnt.ini";
  for (int n = 1; n <= 64; ++n) {
    const std::string section = "ATTR" + std::to_string(n);
    char value[128] = {0};
    qev_profile_get_string(section.c_str(), "NAME", "", value, sizeof value, ini.c_str());
    if (name == value) return n;
  }
  return -1;
}

}  // namespace

int layOutDemoTank(Session& session) {
  const auto existing = session.store().queryInt("select count(*) from container_node where num_fnode = " +
                                                 std::to_string(kDemoTank));
  if (existing.value_or(0) > 0) {
    const auto rows = session.store().queryInt("select count(*) from container_node");
    std::printf("demo tank %d is laid out already (%lld rows in container_node); see: qevstore tree %d --depth 1\n",
                kDemoTank, static_cast<long long>(rows.value_or(0)), kDemoTank);
    return 0;
  }
  const char* levels[] = {"tank24", "rack13", "box100"};
  const char* what[] = {"rack positions", "box positions", "tube positions"};
  const std::string listFile = session.home() + "/temp/demo_nodes.txt";
  {
    std::ofstream list(listFile, std::ios::trunc);
    list << kDemoTank << "\n";
    if (!list) return fail("cannot write " + listFile);
  }
  std::printf("laying out demo tank %d level by level\n", kDemoTank);
  int containers = 0, positions = 0;
  double seconds = 0;
  for (int level = 0; level < 3; ++level) {
    const int permanent = permanentType(session.home(), levels[level]);
    if (permanent < 0)
      return fail(std::string("no permanent node type ") + levels[level] + " in " + session.home() +
                  "/etc/qev_lnt.ini (made by qevstore init)");
    const int temporary = session.plugin().qev_attr(0, permanent, 0, 0);
    CreateResult result;
    std::string error;
    if (!createLevel(session, listFile, temporary, level, false, 0, &result, &error)) return fail(error);
    std::printf("  depth %d: %d container%s with type %s (ATTR%d as TempAttr%d): %d %s in %.3f s\n", level,
                result.containers, result.containers == 1 ? "" : "s", levels[level], permanent, temporary,
                result.positions, what[level], result.seconds);
    containers += result.containers;
    positions += result.positions;
    seconds += result.seconds;
  }
  const auto rows = session.store().queryInt("select count(*) from container_node");
  std::printf("demo tank %d: %d containers laid out, %d new positions (%lld rows in container_node) in %.3f s, "
              "%.0f rows/s\n",
              kDemoTank, containers, positions, static_cast<long long>(rows.value_or(0)), seconds,
              seconds > 0 ? positions / seconds : 0.0);
  std::printf("see it with: qevstore tree %d --depth 2\n", kDemoTank);
  return 0;
}

}  // namespace qevstore
