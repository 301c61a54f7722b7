/*
 * Reads one command's history rows once and renders the same rows twice, as CSV first and then as
 * a printed sheet, each skipped when its file name is empty. Both forms pick their values by
 * column index, so the select list and the two writers have to change together. Paths pass through
 * text before they are quoted or laid out, while sample and node numbers are written as the store
 * gives them. A failure ends the work with false, and a CSV finished before the sheet fails stays
 * on disk.
 */
#include "host/store/evacuation_report.h"

#include <fstream>
#include <vector>

#include "host/store/print_sheet.h"

namespace qevstore {

namespace {

// Quotes inside a quoted field are doubled, so a,"b" is written as "a,""b""".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

bool writeCsv(const qev::db::Rows& history, const std::string& csvFile,
              const std::function<std::string(const std::string&)>& text, std::string* error) {
  std::ofstream out(csvFile, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write " + csvFile;
    return false;
  }
  out << "sample,old_path,new_path,old_node,new_node\n";
  for (const qev::db::Row& r : history)
    out << r[0].value_or("") << "," << csvField(text(r[1].value_or(""))) << "," << csvField(text(r[2].value_or("")))
        << "," << r[3].value_or("") << "," << r[4].value_or("") << "\n";
  // Output is buffered, so a full disk may show only here; without the flush a cut-off file would
  // be reported as written.
  if (!out.flush()) {
    *error = "cannot write " + csvFile;
    return false;
  }
  return true;
}

}  // namespace

bool writeEvacuationReport(qev::db::Connection& store, const std::string& command, const std::string& csvFile,
                           const std::string& pdfFile, const std::string& tank,
                           const std::function<std::string(const std::string&)>& text, int* rows,
                           std::string* error) {
  qev::db::Rows history;
  // Rows with sample 0 stand for a command as a whole, so leaving them out keeps the count and the
  // table to the samples' own rows.
  if (!store.query("select num_sample, chr_from, chr_to, num_from, num_to from sample_history"
                   " where chr_command = ? and num_sample <> 0 order by chr_from",
                   {command}, &history, error))
    return false;
  *rows = static_cast<int>(history.size());
  if (!csvFile.empty() && !writeCsv(history, csvFile, text, error)) return false;
  if (pdfFile.empty()) return true;
  std::vector<std::vector<std::string>> table;
  for (const qev::db::Row& r : history)
    table.push_back({r[0].value_or(""), text(r[1].value_or("")), text(r[2].value_or(""))});
  const SheetHeader header{"Tank " + tank + " evacuated",
                           {std::to_string(history.size()) + " samples moved, command " + command}};
  return writeSheet(pdfFile, PaperSize{}, header, SheetDrawing{},
                    {{"sample", 1, true}, {"old path", 3, false}, {"new path", 3, false}}, table, error);
}

}  // namespace qevstore
