// qevstore attr and label: the node-type and position-string entry points.
#include <cstdio>

#include "host/cli/commands.h"

namespace qevstore {
namespace {

// qevstore attr N: makes a temporary node type from permanent type N.
int runAttr(const Args& input) {
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  int index = 0;
  if (args.size() != 1 || !parseInt(args[0], &index)) return fail("usage: qevstore attr N (a permanent type number)");
  Session session;
  if (!session.start(options, &error)) return fail(error);
  const int temporary = session.plugin().qev_attr(0, index, 0, 0);
  if (temporary < 0)
    return fail("qev_attr made no temporary node type (see " + session.home() + "/log/qev_lnt.log for the reason)");
  std::printf("%d\n", temporary);
  return 0;
}

// qevstore label NODE: the position string of a node within its parent.
int runLabel(const Args& input) {
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  int node = 0;
  if (args.size() != 1 || !parseInt(args[0], &node)) return fail("usage: qevstore label NODE");
  Session session;
  if (!session.start(options, &error)) return fail(error);
  char text[128] = {0};
  char err[256] = {0};
  const int rc = session.plugin().qev_getnostrbypos(node, 0, text, sizeof text, err, sizeof err);
  if (rc < 0) return fail(std::string("qev_getnostrbypos: ") + err);
  std::printf("%s\n", text);
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(attr, "attr", "N",
                 "Makes a temporary node type from permanent node type N (section ATTRn) and prints its number.",
                 runAttr);
QEVSTORE_COMMAND(label, "label", "NODE", "Prints the position string of NODE within its parent.", runLabel);

}  // namespace qevstore
