// qevstore type: node types with their coordinates worked out (a grid of
// tubes, a rack of boxes, a tank of racks), registered as permanent types
// of the home, and the list of them.
#include <climits>
#include <cstdio>
#include <filesystem>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/store/rights.h"
#include "host/cli/terminal.h"
#include "host/store/home.h"
#include "host/store/node_types.h"
#include "host/store/plugin_settings.h"

namespace qevstore {
namespace {

// Lists the permanent node types of a home and makes new ones from a few counts. runType is the
// entry: it checks the operands, hands "list" to listTypes, and otherwise builds a grid, rack or
// tank type, registers it and records it in the audit. Listing reads the home alone, while making
// a type first starts a session that demands the grant right. Names are held in the store's code
// page and pass through toTerminal before they are printed.
int listTypes(const std::string& home, bool asJson) {
  std::vector<PermanentType> types;
  std::string unread;
  if (!permanentTypes(home, &types, &unread)) return fail(toTerminal(unread));
  JsonWriter json;
  json.beginArray();
  // With --json an empty list falls through the loop and still prints an empty array, so a script
  // always gets JSON to parse.
  if (types.empty() && !asJson) {
    std::printf("no permanent node types in %s\n", pluginSettingsPath(home).c_str());
    return kExitOk;
  }
  for (const PermanentType& t : types) {
    NodeType type;
    std::string error;
    const std::string name = toTerminal(t.name);
    // A type that cannot be read does not end the listing: its row carries the error in place of
    // the shape and positions, and the exit status stays kExitOk.
    const bool read = readNodeType(home, t.name, &type, &error);
    if (asJson) {
      json.beginObject().key("attr").value(t.attr).key("name").value(name);
      if (read) {
        json.key("shape").value(type.shape == 1 ? "rectangles" : "sectors");
        json.key("positions").value(static_cast<long long>(type.elements.size())).key("first");
        // front() and back() on an empty vector are undefined, so a type without elements gives
        // null for both first and last.
        if (type.elements.empty()) json.null(); else json.value(toTerminal(type.elements.front().name));
        json.key("last");
        if (type.elements.empty()) json.null(); else json.value(toTerminal(type.elements.back().name));
      } else {
        json.key("error").value(toTerminal(error));
      }
      json.endObject();
      continue;
    }
    if (!read) {
      std::printf("ATTR%-3d %-12s (cannot be read: %s)\n", t.attr, name.c_str(), toTerminal(error).c_str());
      continue;
    }
    std::printf("ATTR%-3d %-12s %-10s %3zu positions", t.attr, name.c_str(), type.shape == 1 ? "rectangles" : "sectors",
                type.elements.size());
    if (!type.elements.empty())
      std::printf("  %s ... %s", toTerminal(type.elements.front().name).c_str(),
                  toTerminal(type.elements.back().name).c_str());
    std::printf("\n");
  }
  if (asJson) std::printf("%s\n", json.endArray().text().c_str());
  return kExitOk;
}

}  // namespace

// Checks run from cheap to costly: the home, the kind and the operands are settled before a
// session is started, and the type is registered only once its counts have passed.
int runType(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  const std::string& kind = operands[0];
  const std::string home = invocation.session.home;
  // Holds for list as well, since it comes before the kind is looked at.
  if (!std::filesystem::is_directory(home + "/etc"))
    return fail("no home directory at " + home + " (make one with: qevstore init " + home + ")");
  if (kind == "list") {
    if (operands.size() != 1) return invocation.usageError("type list takes no NAME");
    return listTypes(home, invocation.has("json"));
  }
  if (kind != "grid" && kind != "rack" && kind != "tank")
    return invocation.usageError("KIND is grid, rack, tank or list, not '" + kind + "'");
  if (invocation.has("json")) return invocation.usageError("--json goes with type list");
  if (operands.size() != 2) return invocation.usageError("type " + kind + " needs a NAME");
  std::string name;
  // From here name is the GBK form that goes into the type, while operands[1] stays as typed for
  // messages and the file path.
  if (!fromTerminal(operands[1], &name)) return fail("the name has a character the code page (GBK) lacks");
  if (const std::string problem = typeNameProblem(name); !problem.empty()) return invocation.usageError(problem);
  // A permanent type is the whole store's: its administrator's to make.
  SessionOptions options = invocation.session;
  options.need = RightNeeded{kRightGrant, true};
  std::string error;
  Session session;
  if (!session.start(options, &error)) return fail(toTerminal(error));

  NodeTypeFile type;
  std::string problem;
  if (kind == "grid") {
    // Presence is tested first, so the fallback 0 passed to number() never stands in for a missing
    // count.
    if (!invocation.has("rows") || !invocation.has("cols")) return invocation.usageError("a grid needs --rows and --cols");
    const int rows = invocation.number("rows", 0), cols = invocation.number("cols", 0);
    const GridLabels labels = invocation.text("labels", "A1") == "1" ? GridLabels::kNumber : GridLabels::kLetterNumber;
    // The type is built only when the counts raise no problem; otherwise it stays empty and the
    // shared check after the branches returns before anything is registered.
    problem = gridTypeProblem(rows, cols, labels);
    if (problem.empty()) type = gridType(name, rows, cols, labels);
  } else if (kind == "rack") {
    if (!invocation.has("slots")) return invocation.usageError("a rack needs --slots");
    const int slots = invocation.number("slots", 0);
    problem = countTypeProblem(slots, "slots");
    if (problem.empty()) type = rackType(name, slots);
  } else {
    if (!invocation.has("racks")) return invocation.usageError("a tank needs --racks");
    const int racks = invocation.number("racks", 0);
    problem = countTypeProblem(racks, "racks");
    int cx = 0, cy = 0, r = 0;
    tankOutline(home, &cx, &cy, &r);
    if (problem.empty()) type = tankType(name, racks, cx, cy, r);
  }
  if (!problem.empty()) return invocation.usageError(problem);
  int attr = 0;
  // addPermanentType hands back the ATTR number through attr, which the audit row and both
  // messages below then quote.
  if (!addPermanentType(home, type, &attr, &error)) return fail(toTerminal(error));
  // Written only after the type is registered, so a refused type leaves no audit row. A type of 96
  // positions under number 12 reads "ATTR12 NAME: 96 positions".
  recordInAudit(session.store(), {AuditChange{"type", 0, "", "", "ATTR" + std::to_string(attr) + " " + name + ": " +
                                                               std::to_string(type.elements.size()) + " positions"}});
  std::printf("made node type %s as ATTR%d: %zu positions %s ... %s (%s)\n", operands[1].c_str(), attr,
              type.elements.size(), toTerminal(type.elements.front().name).c_str(),
              toTerminal(type.elements.back().name).c_str(),
              (home + "/etc/qev_lnt_" + operands[1] + ".txt").c_str());
  std::printf("lay containers out with it: qevstore create LIST --attr %d --level L\n", attr);
  return kExitOk;
}

// The options of all kinds stand in one list, none marked as required; runType asks for the ones
// its kind needs.
std::vector<Option> typeOptions() {
  return {
      number("rows", "R", "a grid's rows", 1, 256),
      number("cols", "C", "a grid's columns", 1, 256),
      choice("labels", "how a grid's positions are named (default A1)",
             {{"A1", "a row letter and a column number: A1, A2, ..., B1, ..."},
              {"1", "numbers row by row: 1, 2, ..."}}),
      number("slots", "N", "a rack's box positions", 1, 256),
      number("racks", "N", "a tank's rack positions", 1, 256),
      jsonOption(),
  };
}

}  // namespace qevstore
