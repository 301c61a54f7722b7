// qevstore demo: the main job on the embedded default store.
#include <cstdio>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/cli/demo.h"
#include "host/store/home.h"
#include "host/store/pictures.h"

namespace qevstore {
namespace {

// Puts a few samples into the demo tank (node 1, laid out above) and
// renders its three views into HOME/views.
int renderDemoTank(Session& session, const std::string& home) {
  constexpr int kDemoTank = 1;
  const std::string dir = home + "/views";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string error;
  if (!placeDemoSamples(session, kDemoTank, &error)) return fail(error);
  std::printf("rendering the views of demo tank %d into %s\n", kDemoTank, dir.c_str());
  if (!renderDemoViews(session, kDemoTank, dir, &error)) return fail(error);
  return 0;
}

int runDemo(const Args& input) {
  Args args = input;
  if (!args.empty() && args[0].rfind("--", 0) != 0) args.insert(args.begin(), "--home");
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  if (!args.empty()) return fail("unexpected argument: " + args[0]);
  if (!std::filesystem::exists(options.home + "/etc")) {
    if (!initHome(options.home, options.connect, &error)) return fail(error);
    std::printf("made home directory %s with an empty store\n", options.home.c_str());
  }
  Session session;
  if (!session.start(options, &error)) return fail(error);
  std::printf("loaded the plug-in and opened it on %s (%s)\n",
              options.connect.empty() ? storePath(options.home).c_str() : "the --connect data source",
              session.store().engine().c_str());
  std::printf("log: %s/log/qev_lnt.log\n", options.home.c_str());
  if (const int rc = layOutDemoTank(session); rc != 0) return rc;
  // The demo tank's views have detailed pictures of their own.
  if (!writeDemoPictures(options.home, &error)) return fail(error);
  if (const int rc = renderDemoTank(session, options.home); rc != 0) return rc;
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(demo, "demo", "[HOME]", "Builds a demo tank in HOME (made when missing) and renders its views.",
                 runDemo);

}  // namespace qevstore
