// qevstore print and labels: paper for where no computer is, the inventory
// sheet of a tank, a rack or a box, and bar-code labels for boxes and
// tubes, as PDF files.
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/terminal.h"
#include "host/store/inventory_sheet.h"
#include "host/store/labels.h"
#include "host/store/paths.h"
#include "host/store/rights.h"

namespace qevstore {
namespace {

// The node that a PATH operand names, with its path and depth; a message
// in the terminal's text when it names none.
bool positionOperand(Paths& paths, const std::string& typed, int* node, std::string* path, int* depth,
                     std::string* error) {
  std::string position;
  // Paths is given the position in the store's code page, so the typed text is converted first.
  // The message below quotes the text as typed, so it needs no conversion back.
  if (!fromTerminal(typed, &position)) {
    *error = "'" + typed + "' has a character the store's code page (GBK) lacks";
    return false;
  }
  // pathOf needs the node that resolvePosition sets, so it runs second and is skipped when the
  // first fails. The message of either is converted here, so callers hand it to fail() as it is.
  if (!paths.resolvePosition(position, node, error) || !paths.pathOf(*node, path, depth, error)) {
    *error = toTerminal(*error);
    return false;
  }
  return true;
}

// "wrote FILE" on stderr, unless the PDF went to standard output.
void wrote(const std::string& output, const std::string& what) {
  if (output != "-") std::fprintf(stderr, "wrote %s to %s\n", what.c_str(), output.c_str());
}

}  // namespace

// The kind is checked before the session starts, so a wrong word ends as a usage error without the
// store being opened.
int runPrint(const Invocation& invocation) {
  const std::string kind = invocation.operands()[0];
  int wanted = -1;
  // Depths count down from the tank at 0: for "box" the loop leaves wanted at 2. It stops before
  // kTubeDepth, so "tube" is refused like an unknown word.
  for (int depth = 0; depth < kTubeDepth; ++depth)
    if (kind == depthName(depth)) wanted = depth;
  if (wanted < 0) return invocation.usageError("print what: box, rack or tank, not '" + kind + "'");
  PaperSize paper;
  paperNamed(invocation.text("paper", "a4"), &paper);

  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  int node = 0, depth = 0;
  std::string path;
  if (!positionOperand(paths, invocation.operands()[1], &node, &path, &depth, &error)) return fail(error);
  // For "print rack 1/R01/B01", wanted is 1 and depth is 2, so the message suggests "print box
  // 1/R01/B01". A tube position gets no such hint, as there is no sheet for a tube.
  if (depth != wanted)
    return fail(toTerminal(path) + " (node " + std::to_string(node) + ") is " +
                (depth == 0 ? std::string("a tank") : "a " + std::string(depthName(depth)) + " position") + ", not a " +
                kind +
                (depth < kTubeDepth ? "; print " + std::string(depthName(depth)) + " " + toTerminal(path) + " prints it"
                                    : std::string()));
  const std::string output = invocation.text("output");
  // The user is passed along because this function makes no rights check of its own.
  if (!printInventorySheet(session.store(), session.home(), session.user(), node, paper, output, &error))
    return fail(toTerminal(error));
  wrote(output, "the sheet of " + toTerminal(path));
  return kExitOk;
}

// The labels of all operands are gathered before anything is written, so one bad PATH ends the
// command with no PDF.
int runLabels(const Invocation& invocation) {
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  LabelLayout layout;
  if (!labelLayoutOf(session.home(), &layout, &error)) return fail(error);
  // This must follow labelLayoutOf, which fills the whole layout: the option replaces just the
  // symbology and keeps the measures from the settings.
  if (invocation.has("symbology")) symbologyNamed(invocation.text("symbology"), &layout.symbology);
  Paths paths(session.store(), session.home());
  const bool tubes = invocation.has("tubes");
  std::vector<Label> labels;
  for (const std::string& typed : invocation.operands()) {
    int node = 0, depth = 0;
    std::string path;
    if (!positionOperand(paths, typed, &node, &path, &depth, &error)) return fail(error);
    // labelOfNode takes no user, so the right to see the named node has to be settled here.
    // tubeLabelsBelow does get the user, for the samples further down.
    if (!requireRight(session.store(), session.user(), node, kRightSee,
                      "see " + path + " (node " + std::to_string(node) + ")", &error))
      return fail(toTerminal(error));
    if (tubes) {
      // labels grows across operands, so an empty result shows only by comparison: if the first
      // PATH gave 2 labels and the second none, before and the new size are both 2 and the command
      // fails.
      const size_t before = labels.size();
      std::vector<std::string> skipped;
      if (!tubeLabelsBelow(session.store(), paths, session.user(), node, &labels, &skipped, &error))
        return fail(toTerminal(error));
      for (const std::string& sample : skipped) std::fprintf(stderr, "%s has no bar code: no label\n", sample.c_str());
      if (labels.size() == before)
        return fail("no sample with a bar code below " + toTerminal(path) + " (node " + std::to_string(node) + ")");
      continue;
    }
    Label label;
    if (!labelOfNode(session.store(), paths, node, &label, &error)) return fail(toTerminal(error));
    labels.push_back(std::move(label));
  }
  const int skip = invocation.number("skip", 0), perPage = layout.columns * layout.rows;
  // With 3 columns and 8 rows perPage is 24: skipping 23 leaves one place, skipping 24 is refused.
  if (skip >= perPage)
    return fail("--skip " + std::to_string(skip) + " leaves no place on a page of " + std::to_string(perPage) +
                " labels ([LABELS] Columns x Rows)");
  const std::string output = invocation.text("output");
  if (!printLabels(labels, layout, skip, output, &error)) return fail(error);
  wrote(output, std::to_string(labels.size()) + (labels.size() == 1 ? " label" : " labels"));
  return kExitOk;
}

// The a4 default is applied in runPrint, so the help text here must change along with it.
std::vector<Option> printOptions() {
  return {
      text("output", "FILE.pdf", "the PDF to write; - for standard output").alias('o').mandatory(),
      choice("paper", "the page size (default a4)", {{"a4", "210 x 297 mm"}, {"letter", "8.5 x 11 inches"}}),
  };
}

// The upper bound of skip is just an outer limit, since the real one depends on the layout and is
// checked in runLabels.
std::vector<Option> labelsOptions() {
  return {
      text("output", "FILE.pdf", "the PDF to write; - for standard output").alias('o').mandatory(),
      choice("symbology", "the bar code (default: [LABELS] Symbology of the settings, else code128)",
             {{"code128", "Code 128, a line of bars"}, {"datamatrix", "DataMatrix, a square of dots"}}),
      number("skip", "N", "leave the first N labels of the first page empty (a sheet used in part)", 0, 9999),
      flag("tubes", "the labels of the samples below each PATH (those with a bar code), not of PATH itself"),
  };
}

}  // namespace qevstore
