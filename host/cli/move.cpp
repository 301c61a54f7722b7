// qevstore move, reserve and release: a container's samples moved as one,
// a rack lifted into another tank, and holds on free positions.
#include <cstdio>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/terminal.h"
#include "host/store/container_move.h"
#include "host/store/reservations.h"
#include "host/store/rights.h"
#include "host/store/sample_command.h"
#include "host/store/samples.h"
#include "host/store/store_writes.h"

namespace qevstore {
namespace {

// On failure this prints the message itself through fail() and drops the exit code that fail()
// returns. Callers must therefore return kExitFailure without reporting again. The argument what
// only names the operand in that message.
bool storeText(const std::string& typed, const char* what, std::string* out) {
  if (fromTerminal(typed, out)) return true;
  fail(std::string(what) + " '" + typed + "' has a character the store's code page lacks");
  return false;
}

// The positions of a comma-separated list, as the store keeps texts.
bool positionList(const std::string& typed, std::vector<std::string>* positions) {
  // The whole list is converted before it is split, so a character the code page lacks leaves
  // positions untouched and the message quotes the full list as typed.
  std::string text;
  if (!storeText(typed, "the position", &text)) return false;
  size_t start = 0;
  // Each round takes the text up to the next comma, or to the end. Empty pieces are skipped:
  // "A1,,B2," gives A1 and B2. After the last piece start is size + 1, which ends the loop. A list
  // of nothing but commas yields no positions and still returns true.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) positions->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// Accepts exactly 32 lowercase hex digits, so an id typed in capitals is refused while the options
// are parsed.
bool isCommandId(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string where(int node, const std::string& path) { return path + " (node " + std::to_string(node) + ")"; }

// The message of a command that is not done; one whose outcome is not known
// names its id, with which a later run finds out.
std::string notDone(const std::string& error, const CommandOutcome& outcome, const std::string& command) {
  if (!outcome.unconfirmed) return error;
  return error + "\nrun the command again with --command " + command +
         " to find out: if it was made, that run says so and does nothing more";
}

// The mover gets an empty command id because only plan() is called on it. Refusals arrive in two
// ways: plan() returns false with an error, or it succeeds with refusalCount above zero. Both must
// be checked before the moves are listed as possible.
int dryRun(Session& session, const std::string& source, const std::string& target, bool inOrder) {
  ContainerMover mover(session.store(), session.home(), session.user(), "");
  ContainerMovePlan plan;
  std::string error;
  if (!mover.plan(source, target, inOrder, &plan, &error)) return fail(toTerminal(error));
  if (plan.refusalCount > 0) return fail(toTerminal(plan.refusalText()));
  for (const TubeMove& m : plan.moves)
    std::printf("%s -> %s  sample %d\n", toTerminal(m.fromPath).c_str(), toTerminal(m.toPath).c_str(), m.sample);
  std::printf("would move %zu sample%s from %s to %s\n", plan.moves.size(), plan.moves.size() == 1 ? "" : "s",
              toTerminal(where(plan.source, plan.sourcePath)).c_str(),
              toTerminal(where(plan.target, plan.targetPath)).c_str());
  return kExitOk;
}

}  // namespace

// Option conflicts and operand conversion are settled before the session starts, so a mistyped
// command never opens the store. Both operands are read without a count here; the caller has to
// have ensured there are two.
int runMove(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  const bool structure = invocation.has("structure");
  if (structure && (invocation.has("map") || invocation.has("dry-run")))
    return invocation.usageError("--structure moves a rack as it is: no --map, no --dry-run");
  std::string source, target;
  if (!storeText(operands[0], "the position", &source) || !storeText(operands[1], "the position", &target))
    return kExitFailure;
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  // The dry run leaves before a command id is chosen or the structure lock is taken.
  if (invocation.has("dry-run")) return dryRun(session, source, target, invocation.has("map"));

  const bool earlierRun = invocation.has("command");
  // Reusing the given id is what lets the history be asked whether that run was committed; a fresh
  // id would match nothing there.
  const std::string command = earlierRun ? invocation.text("command") : newCommandId();
  ContainerMover mover(session.store(), session.home(), session.user(), command);
  std::string done;
  ContainerMovePlan plan;
  // Only --structure takes the exclusive lock, and it does so before the command starts. Every
  // path after this point must reach the unlock below, so add no return between the two.
  if (structure && !session.lockStructure(StructureLock::Mode::kExclusive, "move --structure", &error))
    return fail(toTerminal(error));
  // The callback does the work and leaves its report in done, which is filled only on success. If
  // the command turns out to have been made before, the report comes from outcome instead.
  const CommandOutcome outcome = runSampleCommand(
      session, command,
      [&](std::string* e) {
        if (structure) return mover.moveRack(source, target, &done, e);
        if (!mover.move(source, target, invocation.has("map"), &plan, e)) return false;
        done = "moved " + std::to_string(plan.moves.size()) + " sample" + (plan.moves.size() == 1 ? "" : "s") +
               " from " + where(plan.source, plan.sourcePath) + " to " + where(plan.target, plan.targetPath);
        return true;
      },
      &error, earlierRun);
  if (structure) session.unlockStructure();
  if (!outcome.done) return fail(notDone(toTerminal(error), outcome, command));
  // Without --command this means that the run's own commit went through although the connection
  // dropped. The count is of history rows, not samples: a rack move of 3 samples has 4 rows, one
  // per sample and one for the move.
  if (outcome.doneBefore) {
    std::printf("move: committed %s (command %s: %d history row%s)\n",
                earlierRun ? "by an earlier run" : "before the store's connection was lost", command.c_str(),
                outcome.historyRows, outcome.historyRows == 1 ? "" : "s");
    return kExitOk;
  }
  std::printf("%s\n", toTerminal(done).c_str());
  return kExitOk;
}

std::vector<Option> moveOptions() {
  return {
      flag("map", "between boxes of different types: the positions of SRC in order into those of DST in order"),
      flag("dry-run", "print what would move where, or why it cannot, and change nothing"),
      flag("structure", "move the rack SRC itself, with its boxes and tubes, into the empty rack position DST"),
      pattern("command", "ID",
              "the id of an earlier run whose outcome is not known: the history is asked for it first", isCommandId),
  };
}

// PATH with --for and --list are two separate uses, told apart here before the session starts. An
// until left empty means that the hold lasts until it is released.
int runReserve(const Invocation& invocation) {
  const bool listing = invocation.has("list");
  const std::vector<std::string>& operands = invocation.operands();
  if (listing && !operands.empty()) return invocation.usageError("--list takes no PATH");
  if (!listing && operands.empty()) return invocation.usageError("give PATH,... and --for TEXT, or --list");
  if (!listing && !invocation.has("for")) return invocation.usageError("reserve needs --for TEXT");
  std::string until;
  if (invocation.has("until") && !untilLiteral(invocation.text("until"), &until))
    return invocation.usageError("--until is YYYY-MM-DD [HH:MM[:SS]], not '" + invocation.text("until") + "'");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  HoldDesk desk(session.store(), session.home(), session.user(), newCommandId());
  if (listing) {
    // The list names positions all over the store.
    if (!session.require(kRightSee, 0, "list the holds (they lie all over the store, node 0)", &error))
      return fail(toTerminal(error));
    std::vector<Hold> holds;
    if (!desk.list(&holds, &error)) return fail(error);
    if (invocation.has("json")) {
      // The separator goes before each entry except the first, so no trailing comma appears and an
      // empty list is still valid JSON. A hold without an end gets a bare null, not a quoted text.
      std::printf("[");
      for (size_t i = 0; i < holds.size(); ++i)
        std::printf("%s\n  {\"path\": %s, \"node\": %d, \"user\": %d, \"for\": %s, \"until\": %s}", i ? "," : "",
                    jsonQuoted(toTerminal(holds[i].path)).c_str(), holds[i].node, holds[i].user,
                    jsonQuoted(toTerminal(holds[i].forText)).c_str(),
                    holds[i].until.empty() ? "null" : jsonQuoted(holds[i].until).c_str());
      std::printf("\n]\n");
      return kExitOk;
    }
    // holdText() is worded for refusals, "is held by user 1 ...", and substr(3) cuts the leading
    // "is ". Changing that wording would break this column.
    for (const Hold& h : holds)
      std::printf("%s  node %d  %s\n", toTerminal(h.path).c_str(), h.node, toTerminal(holdText(h).substr(3)).c_str());
    return kExitOk;
  }
  std::vector<std::string> positions;
  if (!positionList(operands[0], &positions)) return kExitFailure;
  std::string forText;
  if (!storeText(invocation.text("for"), "the text", &forText)) return kExitFailure;
  int held = 0;
  // held counts single tube positions, not the paths typed: one path to a 2 x 2 box holds 4.
  if (!session.retrying([&](std::string* e) { return desk.reserve(positions, forText, until, &held, e); }, &error))
    return fail(toTerminal(error));
  // The --for text is printed as typed, since it is already in the terminal's encoding. until is a
  // quoted literal, so its first and last characters are cut off for display.
  std::printf("held %d position%s for %s%s\n", held, held == 1 ? "" : "s", invocation.text("for").c_str(),
              until.empty() ? " until released" : (" until " + until.substr(1, until.size() - 2)).c_str());
  return kExitOk;
}

// Nothing here makes --for mandatory, because --list goes without it; runReserve checks that
// itself.
std::vector<Option> reserveOptions() {
  return {
      text("for", "TEXT", "what the positions are held for (a shipment, a study)"),
      text("until", "TIME", "when the hold ends by itself: YYYY-MM-DD [HH:MM[:SS]] (default: when released)"),
      flag("list", "list the holds in force"),
      jsonOption(),
  };
}

// A path to a box covers the tubes in it, and a position named twice counts once. With A1 of a
// held 2 x 2 box already filled, releasing the box together with its B1 reports 3.
int runRelease(const Invocation& invocation) {
  std::vector<std::string> positions;
  if (!positionList(invocation.operands()[0], &positions)) return kExitFailure;
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  HoldDesk desk(session.store(), session.home(), session.user(), newCommandId());
  int released = 0;
  if (!session.retrying([&](std::string* e) { return desk.release(positions, &released, e); }, &error))
    return fail(toTerminal(error));
  std::printf("released %d position%s\n", released, released == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace qevstore
