// qevstore sample: putting samples into tube positions, taking them out,
// moving them one by one or a box at a time, filling from a CSV file, and
// showing a sample with its history. Each action is one transaction.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/sign_off.h"
#include "host/cli/json.h"
#include "host/cli/terminal.h"
#include "host/store/audit.h"
#include "host/store/csv_reader.h"
#include "host/store/query_planning.h"
#include "host/store/rack_scan.h"
#include "host/store/sample_command.h"
#include "host/store/samples.h"

namespace qevstore {
namespace {

// The operand or option as the store keeps texts; false after printing why not.
bool storeText(const std::string& typed, const char* what, std::string* out) {
  // On failure the message quotes the text as it was typed, since there is no converted form to
  // show. Callers only have to return kExitFailure.
  if (fromTerminal(typed, out)) return true;
  fail(std::string(what) + " '" + typed + "' has a character the store's code page (GBK) lacks");
  return false;
}

// Any state besides the two named ones prints as "other". The text output puts the number next to
// this word, so such a state can still be told apart.
const char* stateName(int state) {
  return state == kSampleStored ? "stored" : state == kSampleLeaving ? "waiting to go out" : "other";
}

// The option of a record field: its name with dashes ("freeze-thaw").
std::string optionName(const RecordField& field) {
  // A field named freeze_thaw becomes the option freeze-thaw. sampleOptions declares the options
  // through this same function and recordOptions and runSample look them up through it, so the
  // spellings cannot drift apart.
  std::string name = field.name;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

// The record fields given as options, checked, into *record; false after
// printing why not (a usage error's exit code in *rc).
bool recordOptions(const Invocation& invocation, SampleRecord* record, int* rc) {
  for (const RecordField& field : recordFields()) {
    const std::string option = optionName(field);
    // An option that was not given leaves its field in *record as it was, so the caller's defaults
    // stand.
    if (!invocation.has(option)) continue;
    std::string value, why;
    if (!storeText(asciiUnitText(invocation.text(option)), ("--" + option).c_str(), &value)) {
      *rc = kExitFailure;
      return false;
    }
    // A value that converts but is refused by setRecordField is a usage error, while a character
    // the store lacks is a plain failure; the two give *rc different exit codes. The reason comes
    // back in the store's encoding and is converted for printing.
    if (!setRecordField(record, field, value, &why)) {
      *rc = invocation.usageError("--" + option + ": " + toTerminal(why));
      return false;
    }
  }
  // --field may be repeated, so this walks everything that was given instead of asking for one
  // value by name. The fields are set in the order in which given() lists them.
  for (const auto& [name, given] : invocation.given()) {
    if (name != "field") continue;
    // The split is at the first equals sign, so "note=a=b" gives the key "note" and the value
    // "a=b". Text without an equals sign is refused, but "note=" passes on an empty value.
    const size_t equals = given.find('=');
    if (equals == std::string::npos) {
      *rc = invocation.usageError("--field takes KEY=VALUE, not '" + given + "'");
      return false;
    }
    std::string value, why;
    if (!storeText(given.substr(equals + 1), "the --field value", &value)) {
      *rc = kExitFailure;
      return false;
    }
    if (!setUserField(record, given.substr(0, equals), value, &why)) {
      *rc = invocation.usageError("--field: " + toTerminal(why));
      return false;
    }
  }
  return true;
}

// A put has only a destination and a take only a source. Any other action is written with both
// ends, so a new kind of event that lacks one of them needs a branch of its own here.
std::string eventLine(const SampleEvent& e) {
  std::string where;
  if (e.action == "put") where = "into " + e.toPath + " (node " + std::to_string(e.to) + ")";
  else if (e.action == "take") where = "from " + e.fromPath + " (node " + std::to_string(e.from) + ")";
  else
    where = "from " + e.fromPath + " (node " + std::to_string(e.from) + ") to " + e.toPath + " (node " +
            std::to_string(e.to) + ")";
  return e.when + "  user " + std::to_string(e.user) + "  " + e.action + " " + where;
}

// Finds one sample by id, bar code or position, in that order of preference, so --id wins when
// several are given. Each branch either fills sample or returns, which is why the code after the
// chain can use it without a test. The right to see it is checked only then, because the node to
// check is known only from the sample.
int showSample(Session& session, const Invocation& invocation, const std::vector<std::string>& operands) {
  std::string error;
  std::optional<Sample> sample;
  Paths paths(session.store(), session.home());
  if (invocation.has("id")) {
    const int id = invocation.number("id", 0);
    // A failed lookup and a lookup that finds nothing are different results: the first returns
    // false with an error, the second returns true and leaves sample empty. Both have to be tested
    // before sample is used.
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
      // The result is not checked because a message is printed either way; the node number in it
      // still names the position when the path cannot be read.
      paths.pathOf(node, &path, nullptr, &error);
      return fail(toTerminal(path) + " (node " + std::to_string(node) + ") holds no sample");
    }
  } else {
    return invocation.usageError("sample show takes a POSITION, --id ID or --code BARCODE");
  }
  // A sample's details and history are what the right to see its position shows.
  if (!session.require(sample->node, "see sample " + std::to_string(sample->id) + " (at node " +
                                         std::to_string(sample->node) + ")",
                       &error))
    return fail(toTerminal(error));
  std::vector<SampleEvent> history;
  if (!sampleHistory(session.store(), sample->id, &history, &error)) return fail(error);
  SampleRecord record;
  if (!readSampleRecord(session.store(), sample->id, &record, &error)) return fail(error);
  std::string path;
  // A path that cannot be read does not stop the output. It is emptied, so JSON shows null and the
  // text form still gives the node number.
  if (!paths.pathOf(sample->node, &path, nullptr, &error)) path.clear();
  path = toTerminal(path);
  const std::string name = toTerminal(sample->name), code = toTerminal(sample->code);

  if (invocation.has("json")) {
    // The strings from jsonQuoted are temporaries that live until the end of the whole printf
    // call, so their c_str() pointers may be passed here but must not be stored in a variable
    // first. Empty texts are written as null, not as empty strings.
    std::printf("{\"id\": %d, \"name\": %s, \"code\": %s, \"state\": %d, \"present\": %s, \"node\": %d, \"path\": %s,",
                sample->id, name.empty() ? "null" : jsonQuoted(name).c_str(),
                code.empty() ? "null" : jsonQuoted(code).c_str(), sample->state, sample->present ? "true" : "false",
                sample->node, path.empty() ? "null" : jsonQuoted(path).c_str());
    // Every field ends with a comma, which is valid only because the "fields" object follows even
    // when it is empty.
    for (const RecordField& field : recordFields()) {
      const std::string value = toTerminal(record.*field.member);
      // Counts are printed bare and other kinds quoted: a count of "3" becomes 3, a volume of
      // "1.5" becomes "1.5" in quotes, and an empty value of either kind becomes null.
      const std::string shown = value.empty() ? "null" : field.kind == RecordField::kCount ? value : jsonQuoted(value);
      std::printf(" \"%s\": %s,", field.name, shown.c_str());
    }
    std::printf(" \"fields\": {");
    // The separator goes before each element but the first, so an empty list leaves nothing
    // between the braces. The history loop below works the same way.
    for (size_t i = 0; i < record.userFields.size(); ++i)
      std::printf("%s%s: %s", i ? ", " : "", jsonQuoted(toTerminal(record.userFields[i].first)).c_str(),
                  jsonQuoted(toTerminal(record.userFields[i].second)).c_str());
    std::printf("}, \"history\": [");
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
  for (const RecordField& field : recordFields()) {
    // The unit gets no line of its own: the volume line goes through volumeText, which is handed
    // the whole record and not just one member. JSON, in contrast, lists both fields separately.
    if (field.kind == RecordField::kUnit || (record.*field.member).empty()) continue;
    const std::string value = field.kind == RecordField::kVolume ? volumeText(record) : record.*field.member;
    std::printf("  %s: %s\n", field.label, toTerminal(value).c_str());
  }
  for (const auto& [key, value] : record.userFields)
    std::printf("  %s = %s\n", toTerminal(key).c_str(), toTerminal(value).c_str());
  // The node of a sample that was taken out is still filled in, and then means the position it
  // left. present has to be tested before the node is read as the place where the sample is.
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
  // Only an unconfirmed outcome gets the advice to run again with the id. Any other failure is
  // returned unchanged.
  if (!outcome.unconfirmed) return error;
  return error + "\nrun the command again with --command " + command +
         " to find out: if it was made, that run says so and does nothing more";
}

// A command id given with --command: the 32 hexadecimal digits that
// newCommandId makes.
bool isCommandId(const std::string& text) {
  // Exactly 32 characters and lower case only. An id retyped in capitals is refused at the option;
  // if it were let through and not found in the history, the command would be carried out again.
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads and parses the file once, then runs the import as one command that may be attempted
// several times. The outcome is sorted out in a fixed order: found in the history, failed without
// a row to blame, failed with bad rows, imported.
int importFile(Session& session, SampleDesk& desk, const std::string& command, bool earlierRun,
               const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file);
  std::stringstream content;
  content << in.rdbuf();
  // Field by field into the store's encoding, so that a character it lacks
  // is named with its line.
  std::vector<ImportRow> rows;
  // Kept apart from problems and left unchanged after parsing, so that each attempt can start from
  // the same list.
  std::vector<std::string> unread;
  parseImportCsv(content.str(), &rows, &unread, fromTerminal);
  // The rows that read are tried even when others did not, so that every
  // bad row is named at once; any problem rolls the whole file back. A lost
  // connection tries the file again, unless its commit was made.
  std::vector<std::string> problems;
  int imported = 0;
  std::string error;
  const CommandOutcome outcome = runSampleCommand(
      session, command,
      [&](std::string* e) {
        // The list is reset at the start of each attempt. Without this, a second attempt after a
        // lost connection would report the store's refusals twice: 2 unreadable rows and 1 refused
        // row would show as 4 problems instead of 3.
        problems = unread;
        return desk.import(rows, &imported, &problems, e);
      },
      &error, earlierRun);
  // The count comes from the history rows because the import may not have run at all in this
  // process, in which case imported is still 0.
  if (outcome.doneBefore) {
    std::printf("imported %d sample%s from %s (committed %s: command %s is in the history)\n", outcome.historyRows,
                outcome.historyRows == 1 ? "" : "s", file.c_str(), committedBefore(earlierRun), command.c_str());
    return kExitOk;
  }
  // With no bad rows to list, the cause is in error, for instance a lost connection. When there
  // are problems, they are the explanation and are printed below instead.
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

// Problems "line N: ..." in line order on stderr, at most 20 of them, under
// a heading.
void printProblems(std::vector<std::string> problems, const std::string& heading) {
  // The list is taken by value, so sorting it leaves the caller's vector alone. The number is read
  // from the sixth character on, after "line ", so a problem text must keep that prefix to be
  // sorted and, in importRackScan, matched to its row.
  std::stable_sort(problems.begin(), problems.end(), [](const std::string& a, const std::string& b) {
    return std::atoi(a.c_str() + 5) < std::atoi(b.c_str() + 5);  // "line N: ..."
  });
  std::fprintf(stderr, "qevstore: %s\n", heading.c_str());
  constexpr size_t kShown = 20;
  for (size_t i = 0; i < problems.size() && i < kShown; ++i)
    std::fprintf(stderr, "  %s\n", toTerminal(problems[i]).c_str());
  if (problems.size() > kShown) std::fprintf(stderr, "  ... and %zu more\n", problems.size() - kShown);
}

// The line a problem "line N: ..." names.
int problemLine(const std::string& problem) { return std::atoi(problem.c_str() + 5); }

// sample import --rack-scan: the tubes a scanner read in one box, each a
// sample at its position. All or none; with partial, the positions that
// fit, and a report of the others.
int importRackScan(Session& session, SampleDesk& desk, const std::string& command, bool earlierRun,
                   const std::string& file, bool partial) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file);
  std::stringstream content;
  content << in.rdbuf();
  std::string text, error, box;
  if (!storeText(content.str(), "the scan", &text)) return kExitFailure;
  RackScan scan;
  std::vector<std::string> misfits;
  // Parsing and planning both add to misfits the positions they set aside. A false return from
  // either means that the scan as a whole cannot be used, and ends the import before any command
  // is run.
  if (!parseRackScan(text, &scan, &misfits, &error)) return fail(file + ": " + toTerminal(error));
  std::vector<ImportRow> rows;
  if (!planRackScan(session.store(), desk.paths(), scan, &rows, &misfits, &box, &error))
    return fail(file + ": " + toTerminal(error));
  long long tubes = 0;
  // A tube counts when its code was read or when it was seen but not read; an empty position does
  // not. A scan of 96 positions with 90 codes and 2 unread tubes prints 96 positions and 92 tubes.
  for (const ScannedTube& t : scan.tubes) tubes += !t.code.empty() || t.unread;
  std::printf("rack scan %s: box %s: %s read, %s\n", file.c_str(), toTerminal(box).c_str(),
              counted(static_cast<long long>(scan.tubes.size()), "position").c_str(), counted(tubes, "tube").c_str());
  // All or none: the store's refusals join the file's. With --partial the
  // rows the store refuses are left out and the rest tried again, until
  // they go in; each refusal is reported.
  std::vector<std::string> problems, refused;
  int imported = 0;
  const CommandOutcome outcome = runSampleCommand(
      session, command,
      [&](std::string* e) {
        // The lambda may be run again after a lost connection, so refused is emptied and tried is
        // copied afresh from rows. Otherwise rows dropped in the earlier attempt would stay out
        // and their refusals be listed twice.
        refused.clear();
        std::vector<ImportRow> tried = rows;
        for (int round = 0;; ++round) {
          // Without partial, the misfits of the file are put in first so that they are reported
          // together with the store's refusals. With partial they must stay out, because problems
          // then decides which rows to drop, and the misfits are reported separately at the end.
          problems = partial ? std::vector<std::string>{} : misfits;
          imported = 0;
          // When every row has been refused there is nothing left to write. That counts as done
          // with 0 imported, so the refusals are reported as positions left out and not as a
          // failed command.
          if (tried.empty() && partial) return true;
          if (desk.import(tried, &imported, &problems, e)) return true;
          // An empty problem list means that the failure is not about a row, so dropping rows
          // would not help and the error goes back to runSampleCommand. The round limit allows
          // nine tries, rounds 0 to 8, and ends the loop even if the refusals name no line in
          // tried.
          if (!partial || problems.empty() || round >= 8) return false;
          std::set<int> lines;
          for (const std::string& p : problems) lines.insert(problemLine(p));
          std::vector<ImportRow> rest;
          for (const ImportRow& row : tried)
            if (!lines.count(row.line)) rest.push_back(row);
          // This has to happen before the next round, which replaces problems with an empty list.
          refused.insert(refused.end(), problems.begin(), problems.end());
          tried.swap(rest);
        }
      },
      &error, earlierRun);
  if (outcome.doneBefore) {
    std::printf("imported %s from the scan %s (committed %s: command %s is in the history)\n",
                counted(outcome.historyRows, "sample").c_str(), file.c_str(), committedBefore(earlierRun),
                command.c_str());
    return kExitOk;
  }
  if (!outcome.done && problems.empty()) return fail(notDone(error, outcome, command));
  if (!outcome.done) {
    printProblems(problems, file + ": " + counted(static_cast<long long>(problems.size()), "position") +
                                (problems.size() == 1 ? " does" : " do") +
                                " not fit, nothing imported (--partial imports the others):");
    return kExitFailure;
  }
  // Misfits from the file and refusals from the store are joined here; printProblems puts them
  // into line order.
  std::vector<std::string> report = misfits;
  report.insert(report.end(), refused.begin(), refused.end());
  if (!report.empty())
    printProblems(report, file + ": " + counted(static_cast<long long>(report.size()), "position") +
                              (report.size() == 1 ? " does" : " do") + " not fit, left out:");
  std::string ignored;
  refreshStatistics(session.store(), "sample_info", imported, &ignored);
  std::printf("imported %s from the scan into %s%s\n", counted(imported, "sample").c_str(), toTerminal(box).c_str(),
              report.empty() ? "" : ("; " + counted(static_cast<long long>(report.size()), "position") + " left out")
                                        .c_str());
  return kExitOk;
}

}  // namespace

// Checks the combination of action and options first, then settles the reason, and only then opens
// the session, so a mistyped command never reaches the store. The order afterwards matters too:
// show leaves before a command id is made, and the sign-off comes before the desk exists.
int runSample(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  // The action is the first operand and is read without a test, so the invocation must carry at
  // least one operand.
  const std::string& action = operands[0];
  const bool rackScan = invocation.has("rack-scan");
  // The counts include the action itself: move needs 3 for the action, FROM and TO. 0 means that
  // the number is not checked here, since showSample accepts a position or an option. A rack scan
  // needs only 1 because its file comes with the option.
  const size_t wanted = action == "move" ? 3 : action == "show" ? 0 : action == "import" && rackScan ? 1 : 2;
  if (action != "put" && action != "take" && action != "move" && action != "show" && action != "import")
    return invocation.usageError("ACTION is put, take, move, show or import, not '" + action + "'");
  if (wanted != 0 && operands.size() != wanted)
    return invocation.usageError("sample " + action + " takes " +
                                 (action == "move" ? "FROM and TO" : action == "import" ? "FILE.csv" : "POSITION"));
  if (action == "put" && !invocation.has("id")) return invocation.usageError("sample put needs --id ID");
  if (invocation.has("box") && action != "move") return invocation.usageError("--box goes with sample move");
  if (rackScan && action != "import") return invocation.usageError("--rack-scan goes with sample import");
  if (invocation.has("partial") && !rackScan) return invocation.usageError("--partial goes with --rack-scan");
  if (invocation.has("json") && action != "show") return invocation.usageError("--json goes with sample show");
  // The options are found through recordFields, so a field added there is refused for the other
  // actions without a change here.
  if (action != "put") {
    for (const RecordField& field : recordFields())
      if (invocation.has(optionName(field))) return invocation.usageError("--" + optionName(field) + " goes with sample put");
    if (invocation.has("field")) return invocation.usageError("--field goes with sample put");
  }
  if (invocation.has("command") && action == "show")
    return invocation.usageError("--command goes with put, take, move and import");

  // Taking a sample out is asked for its reason at a terminal, and refused
  // without one where the store's settings want one.
  SessionOptions options = invocation.session;
  // The question is asked only when standard input is a terminal, so a script with piped input
  // does not hang on it or lose a line to it. It goes to stderr to keep stdout for the result.
  if (action == "take" && options.reason.empty() && ::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "reason for taking the sample out (Enter for none): ");
    std::string line;
    if (std::getline(std::cin, line)) options.reason = line;
  }
  // Tested after the question, so pressing Enter at it is refused as well where the store requires
  // a reason.
  if (action == "take" && options.reason.empty() && reasonRequired(options.home))
    return invocation.usageError("this store wants a reason for taking a sample out: give --reason TEXT");

  std::string error;
  // show only reads; the other actions write, and whatever they read on
  // the way comes from the store connection that takes their writes.
  options.readsOnly = action == "show";
  Session session;
  if (!session.start(options, &error)) return fail(error);
  if (action == "show") return showSample(session, invocation, operands);
  // The command's id, made before its first attempt: after a lost
  // connection its history rows tell whether that attempt was committed.
  // An earlier run's id, given back, asks the history first.
  const bool earlierRun = invocation.has("command");
  const std::string command = earlierRun ? invocation.text("command") : newCommandId();
  // Taking a sample out, or a box's contents away, may need a sign-off.
  if ((action == "take" || (action == "move" && invocation.has("box"))) &&
      !signOff(session, invocation, action == "take" ? "take a sample from " + operands[1]
                                                     : "move the contents of " + operands[1],
               &error))
    return fail(toTerminal(error));
  // The desk and runSampleCommand must be given the same command id, since the history rows under
  // that id are what shows later whether the command was committed.
  SampleDesk desk(session.store(), session.home(), session.user(), command);
  // Has to be set before the desk does any work; the import branches below use this same desk.
  if (session.identity().actingFor != 0) desk.setActingAdmin(session.identity().user);
  if (action == "import" && rackScan)
    return importRackScan(session, desk, command, earlierRun, invocation.text("rack-scan"), invocation.has("partial"));
  if (action == "import") return importFile(session, desk, command, earlierRun, operands[1]);

  // done receives the desk's message in the store's encoding, so it is converted before it is
  // printed.
  std::string first, second, done;
  if (!storeText(operands[1], "the position", &first)) return kExitFailure;
  // second stays empty for put and take, which have only one position.
  if (operands.size() > 2 && !storeText(operands[2], "the position", &second)) return kExitFailure;
  SampleDesk::NewSample sample;
  if (action == "put") {
    // The default of 0 is not reached: a put without --id was refused above.
    sample.id = invocation.number("id", 0);
    sample.state = invocation.number("state", kSampleStored);
    if (!storeText(invocation.text("name"), "the name", &sample.name) ||
        !storeText(invocation.text("code"), "the bar code", &sample.code))
      return kExitFailure;
    // Texts, numbers and fields are all checked before runSampleCommand is called, so bad input
    // ends the run without starting a transaction.
    if (int rc = kExitOk; !recordOptions(invocation, &sample.record, &rc)) return rc;
  }
  const bool box = invocation.has("box");
  const CommandOutcome outcome = runSampleCommand(
      session, command,
      [&](std::string* e) {
        if (action == "put") return desk.put(first, sample, &done, e);
        if (action == "take") return desk.take(first, &done, e);
        // box can only be set for a move here, because --box was refused for the other actions
        // above.
        if (box) return desk.moveBox(first, second, &done, e);
        return desk.move(first, second, &done, e);
      },
      &error, earlierRun);
  // done is tested before doneBefore, so a command found in the history must come back with done
  // set as well. The import functions test doneBefore first and do not depend on that.
  if (!outcome.done) return fail(notDone(toTerminal(error), outcome, command));
  // The desk may not have run in this case and its message may be empty, so the line is built from
  // the action and the number of history rows.
  if (outcome.doneBefore) {
    std::printf("sample %s: committed %s (command %s: %d history row%s)\n", action.c_str(),
                committedBefore(earlierRun), command.c_str(), outcome.historyRows,
                outcome.historyRows == 1 ? "" : "s");
    return kExitOk;
  }
  std::printf("%s\n", toTerminal(done).c_str());
  return kExitOk;
}

namespace {

// The argument and help of a record field's option.
Option recordOption(const RecordField& field) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added. Text fields break out to the general wording at the end.
  switch (field.kind) {
    case RecordField::kDate:
      return text(optionName(field), "YYYY-MM-DD",
                  field.member == &SampleRecord::expires ? std::string("the day the sample expires (put)")
                                                         : std::string("the day the sample was ") + field.label +
                                                               " (put)");
    case RecordField::kVolume:
      return text(optionName(field), "AMOUNT", "the sample's volume, with its unit after it or in --unit: 1.5 ml (put)");
    case RecordField::kUnit: {
      // Only the descriptions are kept here; the units offered come from volumeUnits(). A unit
      // missing from this map is still offered, with an empty description, which is why count is
      // asked before at, which would throw.
      static const std::map<std::string, std::string> kMeaning = {
          {"nl", "nanolitres"}, {"ul", "microlitres (µl)"}, {"ml", "millilitres"}, {"l", "litres"},
          {"ug", "micrograms"}, {"mg", "milligrams"},       {"g", "grams"}};
      std::vector<OptionValue> units;
      for (const std::string& u : volumeUnits())
        units.push_back({u, kMeaning.count(u) ? kMeaning.at(u) : std::string()});
      return choice(optionName(field), "the volume's unit (put)", units);
    }
    case RecordField::kCount:
      // Sets the accepted range for the count, 0 to 9999, at the option itself.
      return number(optionName(field), "N", "how often the sample was frozen and thawed (put)", 0, 9999);
    case RecordField::kText:
      break;
  }
  return text(optionName(field), "TEXT", std::string("the sample's ") + field.label + " (put)");
}

}  // namespace

// Declares the options that the functions above look up by name, so a name changed here has to be
// changed there too. The record fields are added from recordFields, which also drives their
// parsing, refusal and display.
std::vector<Option> sampleOptions() {
  std::vector<Option> options = {
      number("id", "ID", "the sample's number (put, show)", 1, INT_MAX),
      text("name", "TEXT", "the sample's name (put)"),
      text("code", "BARCODE", "the sample's bar code (put, show)"),
  };
  for (const RecordField& field : recordFields()) options.push_back(recordOption(field));
  options.push_back(text("field", "KEY=VALUE", "a field of the lab's own; may be given more than once (put)"));
  // The states are offered as the digits 1 and 2 because runSample reads --state as a number,
  // falling back to kSampleStored.
  std::vector<Option> rest = {
      choice("state", "the state the sample is put in (default 1)", {{"1", "stored"}, {"2", "waiting to go out"}}),
      flag("box", "move the contents of box FROM to box TO, position by position"),
      text("rack-scan", "FILE",
           "import a rack scanner's export of one box (the box's bar code or path, then A01,CODE lines) instead of "
           "FILE.csv: a sample for each tube, a new number for a code the store does not know"),
      flag("partial", "with --rack-scan: import the positions that fit and report the others"),
      pattern("command", "ID",
              "the id of an earlier run whose outcome is not known (as its failure named it): the history is "
              "asked for it first, and the command is done only if it is not there (put, take, move, import)",
              isCommandId),
      jsonOption(),
  };
  options.insert(options.end(), rest.begin(), rest.end());
  return options;
}

}  // namespace qevstore
