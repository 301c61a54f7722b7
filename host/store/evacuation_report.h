// The report of an evacuation: the old and new path of every sample that
// one command moved, read back from that command's history rows, as CSV
// (sample,old_path,new_path,old_node,new_node) and, when asked, as a
// printed table for the people relabelling at the tank.
#ifndef QEV_HOST_STORE_EVACUATION_REPORT_H
#define QEV_HOST_STORE_EVACUATION_REPORT_H

#include <functional>
#include <string>

#include "db/connection.h"

namespace qevstore {

// Writes the CSV to csvFile (unless it is "") and, unless pdfFile is "", the table to
// pdfFile; tank names the tank in the sheet's title. text turns the
// store's texts (paths) into those of the reader. *rows: the samples.
// false with a message.
bool writeEvacuationReport(qev::db::Connection& store, const std::string& command, const std::string& csvFile,
                           const std::string& pdfFile, const std::string& tank,
                           const std::function<std::string(const std::string&)>& text, int* rows,
                           std::string* error);

}  // namespace qevstore

#endif
