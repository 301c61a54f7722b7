// Reading the sample import file: CSV text whose records end in LF, CR LF
// or CR alone, fields separated by ',' and quoted with '"' where they need
// it (a quote inside a quoted field written twice; a line end inside one is
// part of the field), blanks around a field dropped, blank lines skipped, a
// UTF-8 byte-order mark at the start passed over.
//
// The first line may name the columns, in any order: path (the tube
// position's path, or its node number), node (the position's node number,
// used where there is no path), id (or sample_id), name, code, state (1 or
// 2), the lab record's fields (sample_record.h: type, volume, unit, owner,
// collected, frozen, expires, freeze_thaw, comment) and user fields as
// "field:KEY". A column of another name is refused by name, and so the whole
// file. Without that line the columns are path,id,name,code, of which the
// last two may be left out. So the file that `qevstore export` writes reads
// back: its free positions (a path and node without a sample) are passed
// over.
#ifndef QEV_HOST_STORE_CSV_READER_H
#define QEV_HOST_STORE_CSV_READER_H

#include <functional>
#include <string>
#include <vector>

#include "host/store/sample_record.h"

namespace qevstore {

struct ImportRow {
  int line = 0;  // from 1: where the row begins
  std::string path;
  int id = 0;
  std::string name, code;  // "" for none
  int state = 1;           // kSampleStored unless the file says 2
  SampleRecord record{};
};

// One record of a CSV text as it stands: where it begins, its fields (not
// trimmed), and whether its last quote was closed.
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
  bool closed = true;
};
// The records of text by the rules above (blank ones included).
std::vector<CsvRecord> csvRecords(const std::string& text);

// A field without its leading and trailing blanks and tabs.
std::string trimmedField(const std::string& field);
// The field with its ASCII letters in lower case (how column names and
// codes are compared).
std::string asciiLower(std::string field);

// How a field's text becomes the store's: true with the converted text,
// false when the text has a character the store's encoding lacks.
using FieldConverter = std::function<bool(const std::string& text, std::string* out)>;

// The rows of text that read, in their order. A row that does not is added
// to problems as "line N: why" (a quote left open, more fields than
// columns, an id that is no number from 1 to 2147483647, a field with a NUL
// byte or a character convert refuses, a record field that does not fit);
// a header with an unknown or doubled column, or without id and path or
// node, adds "line N: ..." and no row. Each field goes through convert
// (none: kept as it is).
void parseImportCsv(const std::string& text, std::vector<ImportRow>* rows, std::vector<std::string>* problems,
                    const FieldConverter& convert = nullptr);

// The columns an import file may name, for messages and help:
// "path, node, id, name, code, state, type, ..., field:KEY".
std::string importColumnNames();

}  // namespace qevstore

#endif
