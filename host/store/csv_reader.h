// Reading the sample import file: CSV text of LF or CR LF lines, fields
// separated by ',' and quoted with '"' where they need it (a quote inside a
// quoted field written twice), blanks around a field dropped, blank lines
// skipped. An optional first line "path,id,name,code" names the columns;
// every other line is one sample to put: the tube position's path or node
// number, the sample's id, and its name and bar code when given.
#ifndef QEV_HOST_STORE_CSV_READER_H
#define QEV_HOST_STORE_CSV_READER_H

#include <string>
#include <vector>

namespace qevstore {

struct ImportRow {
  int line = 0;  // from 1
  std::string path;
  int id = 0;
  std::string name, code;  // "" for none
};

// The rows of text that read, in their order. A row that does not is added
// to problems as "line N: why" (a quote left open, other than 2 to 4
// fields, an id that is no number from 1 to 999999999).
void parseImportCsv(const std::string& text, std::vector<ImportRow>* rows, std::vector<std::string>* problems);

}  // namespace qevstore

#endif
