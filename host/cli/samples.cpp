// qevstore sample: putting samples into tube positions, taking them out,
// moving them one by one or a box at a time, filling from a CSV file, and
// showing a sample with its history. Each action is one transaction.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/terminal.h"
#include "host/store/csv_reader.h"
#include "host/store/query_planning.h"
#include "host/store/sample_command.h"
#include "host/store/samples.h"

namespace qevstore {
namespace {

// The operand or option as the store keeps texts; false after printing why not.
bool storeText(const std::string& typed, const char* what, std::string* out) {
  if (fromTerminal(typed, out)) return true;
  fail(std::string(what) + " '" + typed + "' has a character the store's code page (GBK) lacks");
  return false;
}

const char* stateName(int state) {
  return state == kSampleStored ? "stored" : state == kSampleLeaving ? "waiting to go out" : "other";
}

std::string eventLine(const SampleEvent& e) {
  std::string where;
  if (e.action == "put") where = "into " + e.toPath + " (node " + std::to_string(e.to) + ")";
  else if (e.action == "take") where = "from " + e.fromPath + " (node " + std::to_string(e.from) + ")";
  else
    where = "from " + e.fromPath + " (node " + std::to_string(e.from) + ") to " + e.toPath + " (node " +
            std::to_string(e.to) + ")";
  return e.when + "  user " + std::to_string(e.user) + "  " + e.action + " " + where;
}

int showSample(Session& session, const Invocation& invocation, const std::vector<std::string>& operands) {
  std::string error;
  std::optional<Sample> sample;
  Paths paths(session.store(), session.home());
  if (invocation.has("id")) {
    const int id = invocation.number("id", 0);
    if (!sampleById(session.store(), id, &sample, &error)) return fail(error);
    if (!sample) return fail("no sample " + std::to_string(id) + " in the store");
  } else if (invocation.has("code")) {
    std::string code;
    if (!storeText(invocation.text("code"), "the bar code", &code)) return kExitFailure;
    if (!sampleByCode(session.store(), code, &sample, &error)) return fail(error);
    if (!sample) return fail("no sample has the bar code " + invocation.text("code"));
  } else if (operands.size() == 2) {
    std::string position;
    int node = 0;
    if (!storeText(operands[1], "the position", &position)) return kExitFailure;
    if (!paths.resolvePosition(position, &node, &error)) return fail(toTerminal(error));
    if (!sampleAt(session.store(), node, &sample, &error)) return fail(error);
    std::string path;
    if (!sample) {
      paths.pathOf(node, &path, nullptr, &error);
      return fail(toTerminal(path) + " (node " + std::to_string(node) + ") holds no sample");
    }
  } else {
    return invocation.usageError("sample show takes a POSITION, --id ID or --code BARCODE");
  }
  std::vector<SampleEvent> history;
  if (!sampleHistory(session.store(), sample->id, &history, &error)) return fail(error);
  std::string path;
  if (!paths.pathOf(sample->node, &path, nullptr, &error)) path.clear();
  path = toTerminal(path);
  const std::string name = toTerminal(sample->name), code = toTerminal(sample->code);

  if (invocation.has("json")) {
    std::printf("{\"id\": %d, \"name\": %s, \"code\": %s, \"state\": %d, \"present\": %s, \"node\": %d, \"path\": %s,"
                " \"history\": [",
                sample->id, name.empty() ? "null" : jsonQuoted(name).c_str(),
                code.empty() ? "null" : jsonQuoted(code).c_str(), sample->state, sample->present ? "true" : "false",
                sample->node, path.empty() ? "null" : jsonQuoted(path).c_str());
    for (size_t i = 0; i < history.size(); ++i) {
      const SampleEvent& e = history[i];
      std::printf("%s\n  {\"when\": %s, \"user\": %d, \"action\": %s, \"from\": %d, \"from_path\": %s, \"to\": %d,"
                  " \"to_path\": %s, \"command\": %s}",
                  i ? "," : "", jsonQuoted(e.when).c_str(), e.user, jsonQuoted(e.action).c_str(), e.from,
                  jsonQuoted(toTerminal(e.fromPath)).c_str(), e.to, jsonQuoted(toTerminal(e.toPath)).c_str(),
                  jsonQuoted(e.command).c_str());
    }
    std::printf("\n]}\n");
    return kExitOk;
  }
  std::printf("sample %d%s%s%s%s, state %d (%s)\n", sample->id, name.empty() ? "" : "  name ", name.c_str(),
              code.empty() ? "" : "  code ", code.c_str(), sample->state, stateName(sample->state));
  if (sample->present)
    std::printf("at %s (node %d)\n", path.c_str(), sample->node);
  else
    std::printf("not in the store: taken out of %s (node %d)\n", path.c_str(), sample->node);
  std::printf("history:\n");
  for (const SampleEvent& e : history) std::printf("  %s\n", toTerminal(eventLine(e)).c_str());
  return kExitOk;
}

// How a command found done by its history rows was committed.
const char* committedBefore(bool earlierRun) {
  return earlierRun ? "by an earlier run" : "before the store's connection was lost";
}

// The message of a command that is not done; one whose outcome is not known
// names its id, with which a later run finds out.
std::string notDone(const std::string& error, const CommandOutcome& outcome, const std::string& command) {
  if (!outcome.unconfirmed) return error;
  return error + "\nrun the command again with --command " + command +
         " to find out: if it was made, that run says so and does nothing more";
}

// A command id given with --command: the 32 hexadecimal digits that
// newCommandId makes.
bool isCommandId(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

int importFile(Session& session, SampleDesk& desk, const std::string& command, bool earlierRun,
               const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file);
  std::stringstream content;
  content << in.rdbuf();
  std::string text;
  if (!storeText(content.str(), "the file", &text)) return kExitFailure;
  std::vector<ImportRow> rows;
  std::vector<std::string> unread;
  parseImportCsv(text, &rows, &unread);
  // The rows that read are tried even when others did not, so that every
  // bad row is named at once; any problem rolls the whole file back. A lost
  // connection tries the file again, unless its commit was made.
  std::vector<std::string> problems;
  int imported = 0;
  std::string error;
  const CommandOutcome outcome = runSampleCommand(
      session, command,
      [&](std::string* e) {
        problems = unread;
        return desk.import(rows, &imported, &problems, e);
      },
      &error, earlierRun);
  if (outcome.doneBefore) {
    std::printf("imported %d sample%s from %s (committed %s: command %s is in the history)\n", outcome.historyRows,
                outcome.historyRows == 1 ? "" : "s", file.c_str(), committedBefore(earlierRun), command.c_str());
    return kExitOk;
  }
  if (!outcome.done && problems.empty()) return fail(notDone(error, outcome, command));
  if (!problems.empty()) {
    std::stable_sort(problems.begin(), problems.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + 5) < std::atoi(b.c_str() + 5);  // "line N: ..."
    });
    std::fprintf(stderr, "qevstore: %s: %zu bad row%s, nothing imported:\n", file.c_str(), problems.size(),
                 problems.size() == 1 ? "" : "s");
    constexpr size_t kShown = 20;
    for (size_t i = 0; i < problems.size() && i < kShown; ++i)
      std::fprintf(stderr, "  %s\n", toTerminal(problems[i]).c_str());
    if (problems.size() > kShown) std::fprintf(stderr, "  ... and %zu more\n", problems.size() - kShown);
    return kExitFailure;
  }
  // The drawings after a large import are planned from statistics that
  // have seen its samples; the samples are in whatever the refresh says.
  std::string ignored;
  refreshStatistics(session.store(), "sample_info", imported, &ignored);
  std::printf("imported %d sample%s from %s\n", imported, imported == 1 ? "" : "s", file.c_str());
  return kExitOk;
}

}  // namespace

int runSample(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  const std::string& action = operands[0];
  const size_t wanted = action == "move" ? 3 : action == "show" ? 0 : 2;
  if (action != "put" && action != "take" && action != "move" && action != "show" && action != "import")
    return invocation.usageError("ACTION is put, take, move, show or import, not '" + action + "'");
  if (wanted != 0 && operands.size() != wanted)
    return invocation.usageError("sample " + action + " takes " +
                                 (action == "move" ? "FROM and TO" : action == "import" ? "FILE.csv" : "POSITION"));
  if (action == "put" && !invocation.has("id")) return invocation.usageError("sample put needs --id ID");
  if (invocation.has("box") && action != "move") return invocation.usageError("--box goes with sample move");
  if (invocation.has("command") && action == "show")
    return invocation.usageError("--command goes with put, take, move and import");

  std::string error;
  // show only reads; the other actions write, and whatever they read on
  // the way comes from the store connection that takes their writes.
  SessionOptions options = invocation.session;
  options.readsOnly = action == "show";
  Session session;
  if (!session.start(options, &error)) return fail(error);
  if (action == "show") return showSample(session, invocation, operands);
  // The command's id, made before its first attempt: after a lost
  // connection its history rows tell whether that attempt was committed.
  // An earlier run's id, given back, asks the history first.
  const bool earlierRun = invocation.has("command");
  const std::string command = earlierRun ? invocation.text("command") : newCommandId();
  SampleDesk desk(session.store(), session.home(), session.user(), command);
  if (action == "import") return importFile(session, desk, command, earlierRun, operands[1]);

  std::string first, second, done;
  if (!storeText(operands[1], "the position", &first)) return kExitFailure;
  if (operands.size() > 2 && !storeText(operands[2], "the position", &second)) return kExitFailure;
  SampleDesk::NewSample sample;
  if (action == "put") {
    sample.id = invocation.number("id", 0);
    sample.state = invocation.number("state", kSampleStored);
    if (!storeText(invocation.text("name"), "the name", &sample.name) ||
        !storeText(invocation.text("code"), "the bar code", &sample.code))
      return kExitFailure;
  }
  const bool box = invocation.has("box");
  const CommandOutcome outcome = runSampleCommand(
      session, command,
      [&](std::string* e) {
        if (action == "put") return desk.put(first, sample, &done, e);
        if (action == "take") return desk.take(first, &done, e);
        if (box) return desk.moveBox(first, second, &done, e);
        return desk.move(first, second, &done, e);
      },
      &error, earlierRun);
  if (!outcome.done) return fail(notDone(toTerminal(error), outcome, command));
  if (outcome.doneBefore) {
    std::printf("sample %s: committed %s (command %s: %d history row%s)\n", action.c_str(),
                committedBefore(earlierRun), command.c_str(), outcome.historyRows,
                outcome.historyRows == 1 ? "" : "s");
    return kExitOk;
  }
  std::printf("%s\n", toTerminal(done).c_str());
  return kExitOk;
}

std::vector<Option> sampleOptions() {
  return {
      number("id", "ID", "the sample's number (put, show)", 1, INT_MAX),
      text("name", "TEXT", "the sample's name (put)"),
      text("code", "BARCODE", "the sample's bar code (put, show)"),
      choice("state", "the state the sample is put in (default 1)", {{"1", "stored"}, {"2", "waiting to go out"}}),
      flag("box", "move the contents of box FROM to box TO, position by position"),
      pattern("command", "ID",
              "the id of an earlier run whose outcome is not known (as its failure named it): the history is "
              "asked for it first, and the command is done only if it is not there (put, take, move, import)",
              isCommandId),
      jsonOption(),
  };
}

}  // namespace qevstore
