// Reading a rack scanner's export and laying it onto its box.
#include "host/store/rack_scan.h"

#include <climits>
#include <cstdlib>
#include <map>

#include "host/store/samples.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

// Turns the CSV text of one box's scan into tubes at positions, and those into rows for a sample
// import. parseRackScan works on the text alone: until the first position line it looks for the
// box and the column order, and from there on each record becomes a tube or a problem.
// planRackScan takes that result to the store, finds the box's node and type, and gives each
// placed code a sample number. In both, a line that cannot be used goes to problems and reading
// goes on, while *error with false ends the whole scan.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A position as scanners write them: one or two letters, then a number.
bool looksLikePosition(const std::string& text) {
  size_t letters = 0;
  while (letters < text.size() && ((text[letters] >= 'A' && text[letters] <= 'Z') ||
                                   (text[letters] >= 'a' && text[letters] <= 'z')))
    ++letters;
  const size_t digits = text.size() - letters;
  // digits counts whatever follows the letters, so the last test is what makes it a number: "A1B"
  // counts one letter and two more characters, and still fails on the B.
  return letters >= 1 && letters <= 2 && digits >= 1 && digits <= 3 &&
         text.find_first_not_of("0123456789", letters) == std::string::npos;
}

enum class ColumnName { kNone, kPosition, kTube, kRack };

// What a header's field names.
ColumnName columnNamed(const std::string& field) {
  const std::string name = asciiLower(field);
  // The order of the tests decides names that match twice: "Tube Position" must be a position
  // before "tube" is looked for, and "Rack Barcode" a rack before "barcode" is.
  if (name == "pos" || name == "pos." || has(name, "position") || has(name, "well") || has(name, "location"))
    return ColumnName::kPosition;
  if (has(name, "rack") || has(name, "box")) return ColumnName::kRack;
  if (has(name, "tube") || has(name, "barcode") || name == "code") return ColumnName::kTube;
  return ColumnName::kNone;
}

// The key of a line "Rack,CODE" or "Rack ID: CODE" that names the box.
bool namesTheBox(const std::string& key) {
  std::string name = asciiLower(trimmedField(key));
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  // The exclusions keep lines about the rack, such as "Rack type,..." or "Rack count,...", from
  // being taken for the box's code.
  return (has(name, "rack") || has(name, "box")) && !has(name, "position") && !has(name, "count") &&
         !has(name, "type");
}

bool noTube(const std::string& code) {
  // The whole field is compared, so a code that merely contains "empty" stays a code.
  const std::string c = asciiLower(code);
  return c.empty() || c == "no tube" || c == "notube" || c == "empty" || c == "no_tube";
}

bool noRead(const std::string& code) {
  const std::string c = asciiLower(code);
  return c == "no read" || c == "noread" || c == "no_read" || c == "error" || c == "read error";
}

}  // namespace

bool parseRackScan(const std::string& text, RackScan* scan, std::vector<std::string>* problems, std::string* error) {
  *scan = RackScan{};
  // Without a header the position comes first and the tube second; a header line replaces both,
  // and only a header sets rackColumn.
  size_t positionColumn = 0, tubeColumn = 1;
  std::optional<size_t> rackColumn;
  bool started = false;
  for (const CsvRecord& record : csvRecords(text)) {
    std::vector<std::string> fields;
    bool blank = true;
    for (const std::string& f : record.fields) {
      fields.push_back(trimmedField(f));
      blank = blank && fields.back().empty();
    }
    // A record without fields counts as blank too, so fields[0] exists from here on.
    if (blank) continue;
    const std::string at = "line " + std::to_string(record.line) + ": ";
    // A record with an open quote is dropped whole, even before the positions, so it can name
    // neither the box nor the columns.
    if (!record.closed) {
      problems->push_back(at + "a quote is not closed");
      continue;
    }
    if (!started) {
      // What comes before the positions: the box, the columns, or notes.
      std::string key = fields[0], value = fields.size() > 1 ? fields[1] : "";
      // "Rack ID: BX02" arrives as one field and is split at its first colon into key "Rack ID"
      // and value "BX02"; fields itself stays unsplit for the tests below.
      if (fields.size() == 1 && key.find(':') != std::string::npos) {
        value = trimmedField(key.substr(key.find(':') + 1));
        key = key.substr(0, key.find(':'));
      }
      size_t named[4] = {0, 0, 0, 0};
      for (const std::string& f : fields) ++named[static_cast<int>(columnNamed(f))];
      // A header needs both a position and a tube name. "Rack,CODE" counts one rack and one tube
      // but no position, so it goes on to be read as a line that names the box.
      if (named[static_cast<int>(ColumnName::kPosition)] > 0 && named[static_cast<int>(ColumnName::kTube)] > 0) {
        // Where two fields name the same column, the later one wins.
        for (size_t i = 0; i < fields.size(); ++i) {
          const ColumnName c = columnNamed(fields[i]);
          if (c == ColumnName::kPosition) positionColumn = i;
          if (c == ColumnName::kTube) tubeColumn = i;
          if (c == ColumnName::kRack) rackColumn = i;
        }
        continue;
      }
      if (!value.empty() && namesTheBox(key)) {
        scan->box = value;
        scan->boxLine = record.line;
        continue;
      }
      // A first line of one field is the box's code, whatever it looks like
      // (BX03 could be a position): a position's line has its code after it.
      if (fields.size() == 1 && fields[0].find(':') == std::string::npos && scan->box.empty()) {
        // The colon test keeps a lone note such as "Date: 2027-01-03" from becoming the box, and a
        // box named earlier is not replaced by a later line of one field.
        scan->box = fields[0];
        scan->boxLine = record.line;
        continue;
      }
      if (positionColumn >= fields.size() || !looksLikePosition(fields[positionColumn])) continue;
      // There is no continue here: this record is itself the first position and is read as a tube
      // below. started is not reset, so a header further down is reported as no position.
      started = true;
    }
    if (positionColumn >= fields.size() || !looksLikePosition(fields[positionColumn])) {
      problems->push_back(at + "'" + (positionColumn < fields.size() ? fields[positionColumn] : std::string()) +
                          "' is no position (such as A01)");
      continue;
    }
    // An empty rack field is accepted and leaves the box as it is. A filled one must equal the box
    // exactly, also when the box came from a line before the positions.
    if (rackColumn && *rackColumn < fields.size() && !fields[*rackColumn].empty()) {
      const std::string& rack = fields[*rackColumn];
      if (scan->box.empty()) {
        scan->box = rack;
        scan->boxLine = record.line;
      } else if (rack != scan->box) {
        *error = at + "the file names two boxes, " + scan->box + " (line " + std::to_string(scan->boxLine) +
                 ") and " + rack + "; a scan is of one box";
        // On this return scan still holds the tubes read so far, so its contents count only when
        // the result is true.
        return false;
      }
    }
    ScannedTube tube;
    tube.line = record.line;
    tube.position = fields[positionColumn];
    // A line that ends before the tube column reads as an empty code, which is a position without
    // a tube.
    const std::string code = tubeColumn < fields.size() ? fields[tubeColumn] : "";
    // An unread tube and an empty position both keep an empty code; only the unread flag tells
    // them apart, so whoever reads a tube must test the flag first.
    if (noRead(code)) {
      tube.unread = true;
    } else if (!noTube(code)) {
      tube.code = code;
    }
    scan->tubes.push_back(tube);
  }
  // This can only be asked after the last record, because a rack column names the box on the
  // position lines themselves.
  if (scan->box.empty()) {
    *error = "the file names no box (a line such as \"Rack,CODE\" before the positions)";
    return false;
  }
  if (scan->tubes.empty()) {
    *error = "the file has no positions (lines such as \"A01,CODE\")";
    return false;
  }
  return true;
}

// problems is added to, not cleared, so those of the parse can stay in it. rows counts only when
// the result is true, since a failure in the last loop leaves part of them there.
bool planRackScan(qev::db::Connection& store, Paths& paths, const RackScan& scan, std::vector<ImportRow>* rows,
                  std::vector<std::string>* problems, std::string* box, std::string* error) {
  rows->clear();
  // The box: by its bar code, else by its path or number.
  int node = 0, depth = 0;
  // A node still 0 after a successful call means that no container has this code, and the text is
  // then tried as a path or number.
  if (!containerWithCode(store, scan.box, &node, error)) return false;
  std::string unresolved, path;
  if (node == 0 && !paths.resolvePosition(scan.box, &node, &unresolved)) {
    *error = "no box has the bar code " + scan.box + ", and it is no path either (" + unresolved + ")";
    return false;
  }
  if (!paths.pathOf(node, &path, &depth, error)) return false;
  // Boxes stand one level above the tubes; any other depth is refused with the path and level that
  // the text led to.
  if (depth != kTubeDepth - 1) {
    *error = scan.box + " is " + path + " (node " + std::to_string(node) + "), " +
             (depth == 0 ? std::string("a top-level container") : std::string("a ") + depthName(depth) + " position") +
             ", not a box";
    return false;
  }
  NodeRow row;
  if (!paths.row(node, &row, error)) return false;
  const NodeType* type = row.type.empty() ? nullptr : paths.types().get(row.type, error);
  if (type == nullptr || type->elements.empty()) {
    *error = path + " (node " + std::to_string(node) + ") has no tube positions" +
             (row.type.empty() ? ": nothing is laid out in it" : ": " + *error);
    return false;
  }
  *box = path + " (node " + std::to_string(node) + ", node type " + row.type + ": " +
         std::to_string(type->elements.size()) + " positions)";
  const std::string range = "its positions are " + type->elements.front().name + " to " + type->elements.back().name;

  // Each tube at its position, once, with a code read once.
  std::map<int, const ScannedTube*> byPosition;
  // Both maps and placed point into scan.tubes, which must stay unchanged while they are in use.
  std::map<std::string, const ScannedTube*> byCode;
  std::vector<std::pair<const ScannedTube*, int>> placed;
  for (const ScannedTube& tube : scan.tubes) {
    const std::string at = "line " + std::to_string(tube.line) + ": " + tube.position + ": ";
    const int position = positionNamed(*type, tube.position);
    // Positions count from 1, and 0 stands for a name the type does not know.
    if (position == 0 || position > static_cast<int>(type->elements.size())) {
      problems->push_back(at + "the box's type " + row.type + " has no position " + tube.position + " (" + range +
                          ")");
      continue;
    }
    const std::string label = positionLabel(*type, position);
    if (auto before = byPosition.find(position); before != byPosition.end()) {
      problems->push_back(at + "position " + label + " is on line " + std::to_string(before->second->line) +
                          " already");
      continue;
    }
    // The position is taken before the unread and empty tests, so a second line for it is reported
    // even when the first had no code.
    byPosition[position] = &tube;
    if (tube.unread) {
      problems->push_back(at + "the scanner read no code there");
      continue;
    }
    if (tube.code.empty()) continue;
    // The first reading of a code keeps its place and the later one is left out: T1 at A01 and
    // again at A05 gives a row for A01 and a problem for A05.
    if (auto before = byCode.find(tube.code); before != byCode.end()) {
      problems->push_back(at + "code " + tube.code + " is read at " + before->second->position + " (line " +
                          std::to_string(before->second->line) + ") as well");
      continue;
    }
    byCode[tube.code] = &tube;
    placed.emplace_back(&tube, position);
  }

  // The samples: those the codes name, and new numbers above the largest.
  std::optional<int64_t> largest;
  if (!store.queryInt("select max(num_id) from sample_info", {}, &largest, error)) return false;
  // An empty table gives null, so numbering starts at 1. The count is 64 bits wide so that one
  // above INT_MAX can be held and refused below instead of overflowing.
  int64_t next = largest.value_or(0) + 1;
  // Only new codes use up a number: with 41 the largest, a new code, a code of sample 7 and
  // another new code get 42, 7 and 43.
  for (const auto& [tube, position] : placed) {
    std::optional<Sample> known;
    if (!sampleByCode(store, tube->code, &known, error)) return false;
    ImportRow import;
    import.line = tube->line;
    import.path = path + "/" + positionLabel(*type, position);
    import.code = tube->code;
    if (known) {
      import.id = known->id;
    } else {
      if (next > INT_MAX) {
        *error = "no sample number is free above " + std::to_string(largest.value_or(0));
        return false;
      }
      import.id = static_cast<int>(next++);
    }
    rows->push_back(std::move(import));
  }
  return true;
}

}  // namespace qevstore
