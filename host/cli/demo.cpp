// qevstore demo: the main job on the embedded default store.
#include <cstdio>
#include <filesystem>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/demo.h"
#include "host/cli/terminal.h"
#include "host/store/data_source.h"
#include "host/store/home.h"
#include "host/store/demo_pictures.h"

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
  // Both can be done again after a lost connection: the samples go in one
  // transaction and only into a store without any.
  if (!session.retrying([&](std::string* e) { return placeDemoSamples(session, kDemoTank, e); }, &error))
    return fail(error);
  std::printf("rendering the views of demo tank %d into %s\n", kDemoTank, dir.c_str());
  if (!session.retrying([&](std::string* e) { return renderDemoViews(session, kDemoTank, dir, e); }, &error))
    return fail(error);
  return 0;
}

}  // namespace

int runDemo(const Invocation& invocation) {
  SessionOptions options = invocation.session;
  if (!invocation.operands().empty()) {
    if (invocation.has("home")) return invocation.usageError("give HOME or --home DIR, not both");
    options.home = absoluteHome(invocation.operands()[0]);
  }
  setProgressMode(invocation.text("progress"));
  std::string error;
  const bool listDone = invocation.has("list-done");
  if (!std::filesystem::exists(options.home + "/etc")) {
    if (!initHomeOnSource(options.home, options.connect, options.passwordFile, &error)) return fail(error);
    std::printf("made home directory %s with an empty store\n", options.home.c_str());
  }
  Session session;
  if (!session.start(options, &error)) return fail(error);
  std::printf("loaded the plug-in and opened it on %s (%s)\n",
              storeConnection(options.home, options.connect).empty() ? storePath(options.home).c_str()
                                                                     : "the home's data source",
              session.store().engine().c_str());
  std::printf("log: %s/log/qev_lnt.log\n", options.home.c_str());
  if (const int rc = layOutDemoTank(session, listDone); rc != 0) return rc;
  // The demo tank's views have detailed pictures of their own.
  if (!writeDemoPictures(options.home, &error)) return fail(error);
  if (const int rc = renderDemoTank(session, options.home); rc != 0) return rc;
  return 0;
}

std::vector<Option> demoOptions() {
  return {flag("list-done", "print each container once it is laid out"), progressOption()};
}

}  // namespace qevstore
