// qevstore plan and evacuate: where boxes or a rack would fit, and emptying
// a tank into the free places of others.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/terminal.h"
#include "host/store/container_move.h"
#include "host/store/evacuation_report.h"
#include "host/store/paths.h"
#include "host/store/plan.h"
#include "host/store/sample_command.h"
#include "host/store/samples.h"

namespace qevstore {
namespace {


// Answers where boxes or a rack would fit in the store, and empties one tank into free places
// elsewhere. Both commands start a session, turn tank names into node numbers, and read the user's
// place rights so that only places they may fill are planned into. Planning only reads and prints
// a ranked list. Evacuating shows its plan, asks, then moves everything under one command id,
// planning again when the places were taken in between. Its report is looked up by that id, so a
// later run given the same id can still write it.
std::string pathText(Paths& paths, int node) {
  std::string path, error;
  if (!paths.pathOf(node, &path, nullptr, &error)) return "node " + std::to_string(node);
  return toTerminal(path);
}

// The top-level container that text names (a number or a name); 0 after
// printing why not.
int tankNamed(Paths& paths, const std::string& text) {
  std::string typed, error;
  int node = 0, depth = 0;
  if (!fromTerminal(text, &typed) || !paths.resolve(typed, &node, &depth, &error)) {
    // Only resolve is given error, so when fromTerminal refuses the text there is no message yet
    // and the text itself is echoed.
    fail(error.empty() ? "no tank " + text : toTerminal(error));
    return 0;
  }
  if (depth != 0) {
    fail(text + " is a " + depthName(depth) + " position, not a tank");
    return 0;
  }
  return node;
}

// Splits the list at commas and appends each tank in the order typed; empty items are skipped, so
// "3,,5" gives 3 and 5. It stops at the first name that is no tank, which tankNamed has already
// reported, so the caller prints nothing more and must not use the partly filled vector.
bool tanksNamed(Paths& paths, const std::string& list, std::vector<int>* tanks) {
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    const int tank = tankNamed(paths, item);
    if (tank == 0) return false;
    tanks->push_back(tank);
  }
  return true;
}

// Accepts exactly 32 hexadecimal digits in lower case; capitals are refused.
bool isCommandId(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The path of a free place from what its row gave: the path of its parent
// (read once per parent) and its label there.
std::string placePath(Paths& paths, const FreePlace& p, bool racks) {
  // A free rack position hangs directly under its tank, a free box under its rack. If either
  // lookup below fails, pathText is the fallback, which in turn falls back to the bare node
  // number.
  const int parent = racks ? p.tank : p.rack;
  std::string path, label, error;
  if (!paths.pathOf(parent, &path, nullptr, &error)) return pathText(paths, p.node);
  NodeRow row;
  row.node = p.node;
  row.parent = parent;
  row.position = p.position;
  if (!paths.labelOf(row, &label, &error)) return pathText(paths, p.node);
  return toTerminal(path + "/" + label);
}

// Prints the places in the order given, without sorting. In JSON the comma goes before every
// element but the first, so the caller can close the array straight after, and an empty list stays
// valid.
void printPlaces(Paths& paths, const std::vector<FreePlace>& places, int near, bool json, bool racks) {
  for (size_t i = 0; i < places.size(); ++i) {
    const FreePlace& p = places[i];
    const std::string path = placePath(paths, p, racks);
    const char* kind = p.empty ? "empty rack position" : racks ? "free rack" : "free box";
    if (json)
      std::printf("%s\n    {\"path\": %s, \"node\": %d, \"tank\": %d, \"distance\": %ld, \"kind\": %s, \"type\": %s}",
                  i ? "," : "", jsonQuoted(path).c_str(), p.node, p.tank, tankDistance(p.tank, near),
                  jsonQuoted(kind).c_str(), p.type.empty() ? "null" : jsonQuoted(p.type).c_str());
    else
      std::printf("  %s  node %d  %s%s%s  (tank %d, distance %ld)\n", path.c_str(), p.node, kind,
                  p.type.empty() ? "" : " of type ", p.type.c_str(), p.tank, tankDistance(p.tank, near));
  }
}

}  // namespace

// Reads all free places, drops those the user may not fill, ranks the rest, then prints. The
// rights must be applied before ranking, or the fit and the counts would include places that are
// closed to the user.
int runPlan(const Invocation& invocation) {
  const bool boxes = invocation.has("boxes"), rack = invocation.has("rack");
  // The two flags are equal when both or neither was given, and both cases are refused.
  if (boxes == rack) return invocation.usageError("plan takes --boxes N or --rack TYPE");
  if (rack && invocation.has("type")) return invocation.usageError("--type goes with --boxes");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  int near = 0;
  // Without --near the value stays 0, which stands for ranking by tank number. A 0 from tankNamed
  // means its message is already out, so only the status is returned.
  if (invocation.has("near") && (near = tankNamed(paths, invocation.text("near"))) == 0) return kExitFailure;
  const bool json = invocation.has("json");
  std::vector<FreePlace> places;
  const std::string type = rack ? invocation.text("rack") : invocation.text("type");
  if (rack ? !freeRacks(session.store(), type, &places, &error) : !freeBoxes(session.store(), type, &places, &error))
    return fail(error);
  // Only the places the user may fill count: a plan into others would be
  // refused when carried out.
  PlaceRights rights;
  if (!rights.read(session.store(), session.user(), &error)) return fail(error);
  rights.keepAllowed(&places);
  // A rack goes to one place: every place is a tank of its own, ranked
  // by distance alone.
  const size_t count = rack ? places.size() : static_cast<size_t>(invocation.number("boxes", 1));
  // For a rack just one place is asked for, so fits tells whether there is any at all; the sorted
  // full list then replaces the ranked choice.
  FitPlan plan = rankPlaces(places, rack ? 1 : count, near);
  if (rack && plan.fits) {
    plan.places = places;
    std::stable_sort(plan.places.begin(), plan.places.end(), [near](const FreePlace& a, const FreePlace& b) {
      const long da = tankDistance(a.tank, near), db = tankDistance(b.tank, near);
      // Equal distances go to the lower tank number: if tanks 3 and 7 are equally far, 3 comes
      // first. Places in the same tank compare equal, and the stable sort keeps them in the order
      // freeRacks gave.
      return da != db ? da < db : a.tank < b.tank;
    });
  }
  const std::string what = rack ? "a rack of type " + type : std::to_string(count) + " box" + (count == 1 ? "" : "es") +
                                                                (type.empty() ? "" : " of type " + type);
  if (json) {
    std::printf("{\"fits\": %s, \"tanks\": %d, \"free\": %zu, \"near\": %d, \"places\": [",
                plan.fits ? "true" : "false", plan.tanks, plan.free, near);
    printPlaces(paths, plan.places, near, true, rack);
    std::printf("\n]}\n");
    // A plan that does not fit still prints a complete object, with "fits" false, and is told
    // apart by the exit status as well.
    return plan.fits ? kExitOk : kExitFailure;
  }
  if (!plan.fits)
    return fail(what + " do not fit: there " + (plan.free == 1 ? "is " : "are ") + std::to_string(plan.free) +
                (rack ? " place" : " free box") + (plan.free == 1 ? "" : "es") + " in the store");
  if (rack)
    std::printf("%s fits in %zu place%s, nearest first:\n", what.c_str(), plan.places.size(),
                plan.places.size() == 1 ? "" : "s");
  else
    std::printf("%s fit in %d tank%s:\n", what.c_str(), plan.tanks, plan.tanks == 1 ? "" : "s");
  printPlaces(paths, plan.places, near, false, rack);
  return kExitOk;
}

// Which of these options may be combined is decided in runPlan, not here.
std::vector<Option> planOptions() {
  return {
      number("boxes", "N", "where N boxes would fit: free boxes, none of their tubes holding a sample or held", 1,
             1000000),
      text("type", "TYPE", "only boxes laid out with node type TYPE (with --boxes)"),
      text("rack", "TYPE", "where a rack of node type TYPE would fit: free racks of that type, empty rack positions"),
      text("near", "TANK", "rank the tanks by how far their numbers lie from TANK's (default: by number)"),
      jsonOption(),
  };
}

namespace {

// The question goes to stderr, so redirected output holds only the plan. Only the first character
// counts, and an empty line or the end of input means no.
bool confirmed() {
  std::fprintf(stderr, "move them? [y/N] ");
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// A refusal that a plan made again may get around: places that another
// command filled meanwhile.
bool filledMeanwhile(const std::string& error) {
  // The decision rests on the wording of the error, so rewording one of these messages stops the
  // replanning. The search is case-sensitive, and database engines spell "unique" differently,
  // hence both forms.
  return error.find("in the way") != std::string::npos || error.find("another command") != std::string::npos ||
         error.find("unique") != std::string::npos || error.find("UNIQUE") != std::string::npos;
}

}  // namespace

// Checks names and rights first, then loops over plan, question and move until the move is done or
// cannot be helped by a new plan, and last writes the report.
int runEvacuate(const Invocation& invocation) {
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  const int tank = tankNamed(paths, invocation.operands()[0]);
  if (tank == 0) return kExitFailure;
  std::vector<int> allowed;
  if (invocation.has("to") && !tanksNamed(paths, invocation.text("to"), &allowed)) return kExitFailure;
  for (int t : allowed)
    if (t == tank) return invocation.usageError("--to names the tank that is emptied");
  // Emptying the tank changes samples throughout it; the places planned
  // into are those the user may fill.
  std::string tankPath;
  if (!paths.pathOf(tank, &tankPath, nullptr, &error) ||
      !session.require(tank, "empty tank " + tankPath + " (node " + std::to_string(tank) + ")", &error))
    return fail(toTerminal(error));
  PlaceRights rights;
  if (!rights.read(session.store(), session.user(), &error)) return fail(error);
  const bool earlierRun = invocation.has("command");
  // The id is chosen once, before the loop, so every round runs under the same one, and it is the
  // id quoted to the user if the outcome stays unknown.
  const std::string command = earlierRun ? invocation.text("command") : newCommandId();
  char stamp[32];
  const time_t now = std::time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  // The time stamp keeps default names apart: tank 7 gives evacuate-7-YYYYMMDD-HHMMSS.csv.
  const std::string report = invocation.text("report", "evacuate-" + std::to_string(tank) + "-" + stamp + ".csv");

  CommandOutcome outcome;
  // An earlier run's id found in the history: that run is done, and only
  // its report is written. Not found: the evacuation is planned and run now.
  bool doneBefore = false;
  if (earlierRun) {
    int rows = 0;
    if (!session.retrying([&](std::string* e) { return commandRows(session.store(), command, &rows, e); }, &error))
      return fail(error);
    doneBefore = rows > 0;
    // The loop is skipped for a run found in the history, so done must be set here or the check
    // after the loop would report a failure.
    outcome.done = outcome.doneBefore = doneBefore;
  }
  // Three rounds at most: the first plan and two made again.
  constexpr int kPlans = 3;
  for (int round = 1; !doneBefore; ++round) {
    EvacuationPlan plan;
    {
      if (!session.retrying(
              [&](std::string* e) { return planEvacuation(session.store(), tank, allowed, &plan, e, &rights); },
              &error))
        return fail(toTerminal(error));
      // All or nothing: one box without a place stops the run before anything moves. At most
      // kNamedRefusals boxes are named and the rest counted; were the limit 10, 13 boxes would end
      // in "... and 3 more".
      if (!plan.unplaced.empty()) {
        std::string boxes;
        for (size_t i = 0; i < plan.unplaced.size() && i < kNamedRefusals; ++i)
          boxes += "\n  " + pathText(paths, plan.unplaced[i]);
        if (plan.unplaced.size() > kNamedRefusals)
          boxes += "\n  ... and " + std::to_string(plan.unplaced.size() - kNamedRefusals) + " more";
        return fail("nothing moved: " + std::to_string(plan.unplaced.size()) + " box" +
                    (plan.unplaced.size() == 1 ? "" : "es") + " with samples find no free box of their type" +
                    boxes);
      }
      // Nothing to move counts as success, and no report is written.
      if (plan.steps.empty()) {
        std::printf("tank %s holds no samples: nothing to move\n", pathText(paths, tank).c_str());
        return kExitOk;
      }
      std::printf("plan%s:\n", round > 1 ? " made again" : "");
      for (const EvacuationStep& s : plan.steps)
        std::printf("  %s %s -> %s\n", s.depth == 1 ? "rack" : "box ", pathText(paths, s.from).c_str(),
                    pathText(paths, s.to).c_str());
      // Flushed so that the plan is visible before the question, which goes to another stream. A
      // plan made again is shown and asked about anew, unless --yes was given.
      std::fflush(stdout);
      if (!invocation.has("yes") && !confirmed()) return fail("nothing moved");
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const EvacuationStep& s : plan.steps) pairs.push_back({std::to_string(s.from), std::to_string(s.to)});
    ContainerMover mover(session.store(), session.home(), session.user(), command);
    std::vector<ContainerMovePlan> plans;
    outcome = runSampleCommand(
        session, command, [&](std::string* e) { return mover.moveAll(pairs, false, &plans, e); }, &error,
        earlierRun);
    // An unconfirmed outcome must not be planned again, since the moves may already be in the
    // store. Errors other than filled places would only come back with a new plan.
    if (outcome.done || round == kPlans || outcome.unconfirmed || !filledMeanwhile(error)) break;
    std::fprintf(stderr, "qevstore: the plan no longer holds (%s); planning again\n", toTerminal(error).c_str());
  }
  if (!outcome.done) {
    std::string text = toTerminal(error);
    if (outcome.unconfirmed)
      text += "\nrun the command again with --command " + command +
              " to find out: if it was made, that run says so and does nothing more";
    return fail(text);
  }
  int rows = 0;
  // The report is asked for by command id, not from the plan, so it works the same for an earlier
  // run. The moves are committed by now: a failure here changes the exit status, not where the
  // samples are.
  if (!session.retrying(
          [&](std::string* e) {
            return writeEvacuationReport(session.store(), command, report, invocation.text("pdf"),
                                         pathText(paths, tank), [](const std::string& t) { return toTerminal(t); },
                                         &rows, e);
          },
          &error))
    return fail(error);
  std::printf("moved %d sample%s out of tank %s%s (command %s); old and new paths in %s\n", rows, rows == 1 ? "" : "s",
              pathText(paths, tank).c_str(),
              outcome.doneBefore ? (earlierRun ? ", committed by an earlier run" : ", committed before the store's "
                                                                                    "connection was lost")
                                 : "",
              command.c_str(), report.c_str());
  return kExitOk;
}

// An id of the right form that the history does not know is no error: runEvacuate then plans and
// moves under that id.
std::vector<Option> evacuateOptions() {
  return {
      text("to", "TANK,...", "the tanks to move into (default: any other tank with room), nearest first"),
      flag("yes", "move without asking"),
      text("report", "FILE.csv", "where the old and new path of every sample go (default: evacuate-TANK-TIME.csv)"),
      text("pdf", "FILE.pdf", "the same rows as a printed table as well (\"-\": standard output)"),
      pattern("command", "ID",
              "the id of an earlier run whose outcome is not known: the history is asked for it first", isCommandId),
  };
}

}  // namespace qevstore
