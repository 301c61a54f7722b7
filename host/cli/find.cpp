// qevstore find, free, stats and export: where things are and how full the
// store is, from the host's reading of the store (no plug-in call per node).
#include <climits>
#include <cstdio>
#include <fstream>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/terminal.h"
#include "host/store/export.h"
#include "host/store/occupancy.h"
#include "host/store/paths.h"
#include "host/store/rights.h"
#include "host/store/samples.h"

namespace qevstore {
namespace {

// Takes text as the store keeps it and converts it here, so callers pass it unconverted. An empty
// string becomes a bare null: a sample without a name prints "name": null, not "name": "". Where a
// field has to stay a string, jsonQuoted is used directly instead.
std::string jsonText(const std::string& text) { return text.empty() ? "null" : jsonQuoted(toTerminal(text)); }

// The node that a NODE operand names: a number or a path.
bool nodeOperand(Paths& paths, const std::string& typed, int* node, std::string* error) {
  std::string position;
  // Paths works on text in the store's code page, so the operand is converted before it is looked
  // up. The message on failure quotes the operand as typed, which is already terminal text.
  if (!fromTerminal(typed, &position)) {
    *error = "'" + typed + "' has a character the store's code page (GBK) lacks";
    return false;
  }
  // The resolver's message is in the store's encoding and is converted in place. On each failure
  // path error therefore holds terminal text, and callers pass it to fail as it is; a second
  // toTerminal would treat terminal text as store text.
  if (!paths.resolvePosition(position, node, error)) {
    *error = toTerminal(*error);
    return false;
  }
  return true;
}

// The container that a NODE operand names, with its path and depth.
bool containerOperand(Paths& paths, const std::string& typed, int* node, std::string* path, int* depth,
                      std::string* error) {
  if (!nodeOperand(paths, typed, node, error)) return false;
  // The path is handed back in the store's encoding, so callers convert it when they print it. The
  // depth is only reported, not checked: a tube position passes too, and runStats turns it away
  // itself.
  if (paths.pathOf(*node, path, depth, error)) return true;
  *error = toTerminal(*error);
  return false;
}

// What a node is and holds, as find prints it.
int printNode(Session& session, Paths& paths, int node, bool json) {
  // Every lookup that can fail comes before the first printf, so a failure leaves no partial line
  // or half a JSON object on stdout.
  std::string path, error;
  int depth = 0;
  if (!paths.pathOf(node, &path, &depth, &error)) return fail(toTerminal(error));
  NodeRow row;
  if (!paths.row(node, &row, &error)) return fail(toTerminal(error));
  Occupancy occupancy;
  if (!nodeOccupancy(session.store(), node, depth, &occupancy, &error)) return fail(error);
  std::optional<Sample> sample;
  // Only a node at tube depth is asked for a sample. An empty optional there means a free
  // position; at other depths it stays empty and is not printed.
  if (depth == kTubeDepth && !sampleAt(session.store(), node, &sample, &error)) return fail(error);
  const std::string kind = depth == 0 ? "top-level container" : std::string(depthName(depth)) + " position";
  if (json) {
    std::printf("{\"path\": %s, \"node\": %d, \"depth\": %d, \"kind\": %s, \"type\": %s, \"positions\": %d,"
                " \"tubes\": %d, \"occupied\": %d",
                jsonText(path).c_str(), node, depth, jsonQuoted(kind).c_str(), jsonText(row.type).c_str(),
                occupancy.children, occupancy.positions, occupancy.occupied);
    // The "sample" key appears only for tube positions, as an object or as null when the position
    // is free. For a container the key is absent, so a reader can tell "free" from "cannot hold a
    // sample".
    if (depth == kTubeDepth) {
      if (sample)
        std::printf(", \"sample\": {\"id\": %d, \"name\": %s, \"code\": %s, \"state\": %d}", sample->id,
                    jsonText(sample->name).c_str(), jsonText(sample->code).c_str(), sample->state);
      else
        std::printf(", \"sample\": null");
    }
    std::printf("}\n");
    return kExitOk;
  }
  std::printf("%s  node %d  %s\n", toTerminal(path).c_str(), node, kind.c_str());
  if (depth == kTubeDepth) {
    if (sample)
      std::printf("  holds sample %d%s%s%s%s, state %d\n", sample->id, sample->name.empty() ? "" : "  name ",
                  toTerminal(sample->name).c_str(), sample->code.empty() ? "" : "  code ",
                  toTerminal(sample->code).c_str(), sample->state);
    else
      std::printf("  free\n");
  } else if (row.type.empty()) {
    std::printf("  nothing laid out in it\n");
  } else {
    // children counts the positions of the node itself, while positions and occupied count tube
    // positions below it. Free is their difference: 100 tube positions with 37 holding samples
    // print as 63 free.
    std::printf("  node type %s: %d positions; %d tube positions below, %d holding samples, %d free\n",
                toTerminal(row.type).c_str(), occupancy.children, occupancy.positions, occupancy.occupied,
                occupancy.positions - occupancy.occupied);
  }
  return kExitOk;
}

// Builds the whole array as one string, one object a line. Each row has the same keys, with nulls
// for a position without a sample, so free positions are listed too. No rows give "[]" on a single
// line.
std::string jsonContents(const std::vector<ContentRow>& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const ContentRow& row = rows[i];
    // The separator goes before each object, so there is no trailing comma, which JSON does not
    // allow.
    out += i == 0 ? "\n  " : ",\n  ";
    out += "{\"path\": " + jsonQuoted(toTerminal(row.path)) + ", \"node\": " + std::to_string(row.node);
    if (row.sample)
      out += ", \"sample_id\": " + std::to_string(row.sample->id) + ", \"name\": " + jsonText(row.sample->name) +
             ", \"code\": " + jsonText(row.sample->code) + ", \"state\": " + std::to_string(row.sample->state) + "}";
    else
      out += ", \"sample_id\": null, \"name\": null, \"code\": null, \"state\": null}";
  }
  return out + (rows.empty() ? "]\n" : "\n]\n");
}

// The samples that find --text names: one line each (or a JSON array),
// where each is or was last; exit 1 when none has the text.
int printSamplesWithText(Session& session, Paths& paths, const std::string& typed, int limit, bool json) {
  std::string part, error;
  if (!fromTerminal(typed, &part)) return fail("the text has a character the store's code page (GBK) lacks");
  if (part.empty()) return fail("find --text needs a text to look for");
  std::vector<Sample> found;
  // More than asked for: the samples where the user may not see are left
  // out, and one more than asked for tells whether the list was cut.
  const int read = limit > INT_MAX / 10 - 1 ? INT_MAX : 10 * (limit + 1);
  if (!samplesWithText(session.store(), part, read, &found, &error)) return fail(error);
  std::vector<Sample> samples;
  int hidden = 0;
  for (const Sample& sample : found) {
    Right right;
    // Rights are looked up per sample, by the node it is or was last at. One failed lookup ends
    // the command before anything is listed, rather than showing a sample whose right is unknown.
    if (!rightOf(session.store(), session.user(), sample.node, &right, &error)) return fail(error);
    if (right.level < kRightSee) {
      ++hidden;
      continue;
    }
    samples.push_back(sample);
  }
  // There are two signs of a cut list: more visible samples than the limit, or a read that came
  // back full, in which case the store may hold further matches that were never looked at. This
  // has to be worked out before the resize below drops the extra samples.
  const bool cut = static_cast<int>(samples.size()) > limit || static_cast<int>(found.size()) == read;
  if (static_cast<int>(samples.size()) > limit) samples.resize(limit);
  // The note goes to stderr, so JSON on stdout stays parseable.
  if (hidden > 0 && !samples.empty())
    std::fprintf(stderr, "qevstore: %d %s with '%s' left out: they are where user %d may not see\n", hidden,
                 hidden == 1 ? "sample" : "samples", typed.c_str(), session.user());
  // Matches that are all hidden are reported as a missing right, not as "no sample", and this
  // holds with --json too. It must come before the next test, which would otherwise claim that
  // nothing matched.
  if (samples.empty() && hidden > 0)
    return fail("user " + std::to_string(session.user()) + " may not see where the " + std::to_string(hidden) +
                (hidden == 1 ? " sample" : " samples") + " with '" + typed + "' " + (hidden == 1 ? "is" : "are") +
                ": that needs right level " + std::to_string(kRightSee) + " there");
  // With --json this case falls through, and the loop below then leaves an empty array to print.
  if (samples.empty() && !json) return fail("no sample has '" + typed + "' in its name, bar code or record");
  JsonWriter out;
  out.beginArray();
  for (const Sample& sample : samples) {
    std::string path;
    // A path that cannot be worked out does not end the listing: the sample is shown at "node
    // 1234", say, in place of the path.
    if (!paths.pathOf(sample.node, &path, nullptr, &error)) path = "node " + std::to_string(sample.node);
    if (json) {
      out.beginObject().key("sample").value(sample.id).key("name").textOrNull(toTerminal(sample.name));
      out.key("code").textOrNull(toTerminal(sample.code)).key("present").boolean(sample.present);
      out.key("path").value(toTerminal(path)).key("node").value(sample.node).endObject();
      continue;
    }
    std::printf("sample %d%s%s%s%s  %s %s (node %d)\n", sample.id, sample.name.empty() ? "" : "  name ",
                toTerminal(sample.name).c_str(), sample.code.empty() ? "" : "  code ", toTerminal(sample.code).c_str(),
                sample.present ? "at" : "taken out of", toTerminal(path).c_str(), sample.node);
  }
  // The JSON is collected in the writer and printed once, after the last sample. Without --json
  // the lines are already out and only the note about a cut list remains.
  if (json) {
    std::printf("%s\n", out.endArray().text().c_str());
  } else if (cut) {
    std::printf("(the first %d; --count N lists more)\n", limit);
  }
  return kExitOk;
}

}  // namespace

// Exactly one way of naming the target is accepted, and usage is checked before a session is
// started. --text and PATH are handed to their own printers; --sample and --code each look up one
// sample and share the code that follows.
int runFind(const Invocation& invocation) {
  const bool bySample = invocation.has("sample"), byCode = invocation.has("code"), byText = invocation.has("text");
  // Each test counts as 0 or 1, so the sum must be 1. PATH together with --sample gives 2, no
  // operand and no option gives 0, and both are usage errors. This also guarantees that
  // operands()[0] exists when none of the three options is given.
  if (static_cast<int>(bySample) + static_cast<int>(byCode) + static_cast<int>(byText) +
          static_cast<int>(!invocation.operands().empty()) !=
      1)
    return invocation.usageError("give one of PATH, --sample ID, --code BARCODE and --text TEXT");
  if (invocation.has("count") && !byText) return invocation.usageError("--count goes with --text");
  std::string error;
  // The invocation is const, so the session options are copied before the command marks itself as
  // one that only reads.
  SessionOptions options = invocation.session;
  options.readsOnly = true;
  Session session;
  if (!session.start(options, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  if (byText)
    return printSamplesWithText(session, paths, invocation.text("text"), invocation.number("count", 50),
                                invocation.has("json"));
  if (!bySample && !byCode) {
    int node = 0;
    // nodeOperand has already converted its message; the one from require below has not been,
    // hence the different calls to fail.
    if (!nodeOperand(paths, invocation.operands()[0], &node, &error)) return fail(error);
    if (!session.require(node, "see node " + std::to_string(node), &error)) return fail(toTerminal(error));
    return printNode(session, paths, node, invocation.has("json"));
  }
  std::optional<Sample> sample;
  if (bySample) {
    // The default of 0 is not used here, as this branch runs only when --sample was given.
    if (!sampleById(session.store(), invocation.number("sample", 0), &sample, &error)) return fail(error);
    if (!sample) return fail("no sample " + invocation.text("sample") + " in the store");
  } else {
    std::string code;
    if (!fromTerminal(invocation.text("code"), &code)) return fail("the bar code has a character GBK lacks");
    if (!sampleByCode(session.store(), code, &sample, &error)) return fail(error);
    if (!sample) return fail("no sample has the bar code " + invocation.text("code"));
  }
  // Where a sample is, is what the right to see its position shows.
  if (!session.require(sample->node, "see where sample " + std::to_string(sample->id) + " is (node " +
                                         std::to_string(sample->node) + ")",
                       &error))
    return fail(toTerminal(error));
  std::string path;
  // The path only serves the output, so failing to build it is not fatal: the node number stands
  // in for it.
  if (!paths.pathOf(sample->node, &path, nullptr, &error)) path = "node " + std::to_string(sample->node);
  // Checked after the right, because this message also gives away the sample's last position. Only
  // samples still in the store get past it, so the JSON below has no "present" key, unlike that of
  // --text.
  if (!sample->present)
    return fail("sample " + std::to_string(sample->id) + " is not in the store: it was taken out of " +
                toTerminal(path) + " (node " + std::to_string(sample->node) + ")");
  if (invocation.has("json")) {
    std::printf("{\"sample\": %d, \"code\": %s, \"path\": %s, \"node\": %d}\n", sample->id,
                jsonText(sample->code).c_str(), jsonText(path).c_str(), sample->node);
  } else {
    std::printf("sample %d is at %s (node %d)\n", sample->id, toTerminal(path).c_str(), sample->node);
  }
  return kExitOk;
}

// Lists free tube positions below one container, up to --count of them. Finding none is a failure,
// with --json as well, so a script can go by the exit code and never gets an empty "free" array.
int runFree(const Invocation& invocation) {
  std::string error;
  SessionOptions options = invocation.session;
  options.readsOnly = true;
  Session session;
  if (!session.start(options, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  int node = 0, depth = 0;
  std::string path;
  if (!containerOperand(paths, invocation.operands()[0], &node, &path, &depth, &error)) return fail(error);
  // The message contains the path in the store's encoding, so the whole of it is converted when it
  // is printed.
  if (!session.require(node, "see " + path + " (node " + std::to_string(node) + ")", &error))
    return fail(toTerminal(error));
  std::vector<int> tubes;
  if (!freeTubes(session.store(), node, depth, invocation.number("count", 1), &tubes, &error)) return fail(error);
  if (tubes.empty())
    return fail("no free tube position below " + toTerminal(path) + " (node " + std::to_string(node) + ")");
  JsonWriter json;
  json.beginObject().key("path").value(toTerminal(path)).key("node").value(node).key("free").beginArray();
  for (int tube : tubes) {
    std::string tubePath;
    // Text lines go out as each path is resolved, while JSON is held back until the loop ends. A
    // path that fails part-way therefore leaves no broken JSON on stdout.
    if (!paths.pathOf(tube, &tubePath, nullptr, &error)) return fail(toTerminal(error));
    if (invocation.has("json"))
      json.beginObject().key("path").value(toTerminal(tubePath)).key("node").value(tube).endObject();
    else
      std::printf("%s  %d\n", toTerminal(tubePath).c_str(), tube);
  }
  if (invocation.has("json")) std::printf("%s\n", json.endArray().endObject().text().c_str());
  return kExitOk;
}

// Prints one row for each level that levelStats returns for the container, with free worked out as
// positions minus occupied in both output forms.
int runStats(const Invocation& invocation) {
  std::string error;
  SessionOptions options = invocation.session;
  options.readsOnly = true;
  Session session;
  if (!session.start(options, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  int node = 0, depth = 0;
  std::string path;
  if (!containerOperand(paths, invocation.operands()[0], &node, &path, &depth, &error)) return fail(error);
  if (!session.require(node, "see " + path + " (node " + std::to_string(node) + ")", &error))
    return fail(toTerminal(error));
  // A tube position has no levels below it; an empty table would read as
  // a container with nothing laid out.
  if (depth >= kTubeDepth)
    return fail(toTerminal(path) + " (node " + std::to_string(node) + ") is a tube position, not a container: "
                "qevstore find " + toTerminal(path) + " shows what it holds");
  std::vector<LevelStats> levels;
  if (!levelStats(session.store(), node, depth, &levels, &error)) return fail(error);
  if (invocation.has("json")) {
    std::printf("{\"path\": %s, \"node\": %d, \"depth\": %d, \"levels\": [", jsonText(path).c_str(), node, depth);
    // The comma is printed before every level but the first. With no levels at all the output is
    // still valid JSON, an empty array.
    for (size_t i = 0; i < levels.size(); ++i)
      std::printf("%s\n  {\"depth\": %d, \"kind\": %s, \"positions\": %d, \"occupied\": %d, \"free\": %d}",
                  i ? "," : "", levels[i].depth, jsonQuoted(depthName(levels[i].depth)).c_str(), levels[i].positions,
                  levels[i].occupied, levels[i].positions - levels[i].occupied);
    std::printf("\n]}\n");
    return kExitOk;
  }
  std::printf("%s (node %d)\n", toTerminal(path).c_str(), node);
  std::printf("  %-5s %-10s %9s %9s %9s\n", "depth", "positions", "count", "occupied", "free");
  for (const LevelStats& l : levels)
    std::printf("  %-5d %-10s %9d %9d %9d\n", l.depth, depthName(l.depth), l.positions, l.occupied,
                l.positions - l.occupied);
  std::printf("  (occupied: a tube position holding a sample; a rack or box position laid out)\n");
  return kExitOk;
}

// Reads all the contents, formats them into one string and only then opens the output. A node that
// cannot be resolved, seen or read thus leaves an existing output file untouched.
int runExport(const Invocation& invocation) {
  std::string error;
  SessionOptions options = invocation.session;
  options.readsOnly = true;
  Session session;
  if (!session.start(options, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  int node = 0;
  if (!nodeOperand(paths, invocation.operands()[0], &node, &error)) return fail(error);
  if (!session.require(node, "export node " + std::to_string(node), &error)) return fail(toTerminal(error));
  std::vector<ContentRow> rows;
  if (!contentsOf(session.store(), paths, node, &rows, &error)) return fail(toTerminal(error));
  // Both formats come out in the terminal's encoding: jsonContents converts field by field, and
  // contentsCsv is given toTerminal to do the same job.
  const std::string text = invocation.text("format", "csv") == "json" ? jsonContents(rows)
                                                                       : contentsCsv(rows, toTerminal);
  const std::string output = invocation.text("output");
  if (output.empty() || output == "-") {
    // Written by length, not as a format string, so a percent sign in a name is output as it
    // stands.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  // Binary mode keeps line ends exactly as they were formatted, where Windows would otherwise turn
  // each "\n" into "\r\n". An existing file is replaced.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the test because buffered data may not reach the disk until now. A full disk can
  // show up only here, and close then sets the fail state that the next line checks.
  out.close();
  if (!out) return fail("cannot write " + output);
  // Goes to stderr like the other notes. The number is the count of rows, so the CSV header line
  // is not included.
  std::fprintf(stderr, "wrote %zu positions to %s\n", rows.size(), output.c_str());
  return kExitOk;
}

std::vector<Option> findOptions() {
  // The range declared for --count matters to printSamplesWithText: it sizes its read from the
  // limit and guards against overflow because values up to INT_MAX are allowed. The default of 50
  // in the help text is set separately in runFind, so the two must be changed together.
  return {
      number("sample", "ID", "the sample to find", 1, INT_MAX),
      text("code", "BARCODE", "the bar code of the sample to find"),
      text("text", "TEXT",
           "the samples with TEXT in their name, bar code or any text of their record (type, owner, comment, user "
           "fields), without regard to case"),
      number("count", "N", "how many samples --text lists at most (default 50)", 1, INT_MAX),
      jsonOption(),
  };
}

std::vector<Option> freeOptions() {
  // The default named here is the fallback that runFree passes when it reads --count; keep both
  // the same.
  return {number("count", "N", "how many to list (default 1)", 1, INT_MAX), jsonOption()};
}

std::vector<Option> statsOptions() { return {jsonOption()}; }

std::vector<Option> exportOptions() {
  // The csv default and the use of stdout are applied in runExport, which also takes "-" as a name
  // for stdout.
  return {
      choice("format", "the file's format (default csv)",
             {{"csv", "a header line and one line a position"}, {"json", "an array of objects"}}),
      text("output", "FILE", "the file to write (default: stdout)").alias('o'),
  };
}

}  // namespace qevstore
