// The sample import file's reader.
#include "host/store/csv_reader.h"

#include <climits>
#include <cstdlib>
#include <map>

namespace qevstore {
namespace {

using Record = CsvRecord;

}  // namespace

// Fields split at commas outside quotes, records at LF, CR LF or CR outside quotes.
std::vector<CsvRecord> csvRecords(const std::string& text) {
  // Quotes are resolved here and trimming is left to the readers, so ` "a"` arrives as a blank
  // followed by a.
  std::vector<Record> records;
  size_t i = 0;
  // A byte-order mark is no part of the first field.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  int line = 1;
  while (i < text.size()) {
    Record record;
    record.line = line;
    record.fields.assign(1, "");
    bool quoted = false;
    // A record ends with i just past its line end, or at the end of the text; a final line end
    // therefore adds no empty record.
    for (; i < text.size(); ++i) {
      const char c = text[i];
      const bool lineEnd = c == '\n' || c == '\r';
      if (lineEnd) {
        // CR LF is one line end. Inside quotes the CR is kept here and the LF, now at i, is added
        // below; a lone CR or LF is added below by itself.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
          if (quoted) record.fields.back() += c;
          ++i;
        }
        ++line;
        if (!quoted) {
          ++i;
          break;
        }
        record.fields.back() += text[i];
        continue;
      }
      if (quoted) {
        // The doubled quote must be tested before the closing one, or "a ""b""" would close at its
        // first inner quote. After a closing quote, text up to the next comma still joins the same
        // field.
        if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          record.fields.back() += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          record.fields.back() += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        record.fields.push_back("");
      } else {
        record.fields.back() += c;
      }
    }
    // A quote still open has run to the end of the text, so only the last record can be unclosed.
    record.closed = !quoted;
    records.push_back(std::move(record));
  }
  return records;
}

std::string trimmedField(const std::string& field) {
  const size_t first = field.find_first_not_of(" \t");
  // A field of blanks alone has no first position, and substr would throw on npos.
  if (first == std::string::npos) return "";
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

std::string asciiLower(std::string field) {
  // Changes A to Z only, whatever the locale, so the bytes of UTF-8 characters stay as they are.
  for (char& c : field)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return field;
}

namespace {

// What a column of the file holds.
struct Column {
  // The order carries no meaning, but readHeader uses the numbers of the fixed kinds to find
  // doubled columns, so they must stay distinct.
  enum Kind { kPath, kNode, kId, kName, kCode, kState, kRecord, kUserField } kind;
  const RecordField* field = nullptr;  // kRecord
  std::string key;                     // kUserField
  std::string name;                    // as the header names it
};

// The column a header names, or false.
bool columnNamed(const std::string& header, Column* column) {
  const std::string name = asciiLower(header);
  column->name = header;
  static const std::map<std::string, Column::Kind> kFixed = {
      {"path", Column::kPath}, {"node", Column::kNode}, {"id", Column::kId},       {"sample_id", Column::kId},
      {"name", Column::kName}, {"code", Column::kCode}, {"state", Column::kState},
  };
  if (auto fixed = kFixed.find(name); fixed != kFixed.end()) {
    column->kind = fixed->second;
    return true;
  }
  for (const RecordField& f : recordFields()) {
    // Both spellings are accepted: freeze-thaw finds the field freeze_thaw.
    std::string dashed = f.name;
    for (char& c : dashed)
      if (c == '_') c = '-';
    if (name == f.name || name == dashed) {
      column->kind = Column::kRecord;
      column->field = &f;
      return true;
    }
  }
  const std::string prefix = kUserFieldPrefix;
  // The prefix matches in any case, but the key is cut from the header as written and keeps its
  // case. A prefix with nothing after it names no column.
  if (name.compare(0, prefix.size(), prefix) == 0 && header.size() > prefix.size()) {
    column->kind = Column::kUserField;
    column->key = trimmedField(header.substr(prefix.size()));
    return true;
  }
  return false;
}

// The columns of a file without a header line.
std::vector<Column> defaultColumns() {
  // The order is the file format: readRow pairs the i-th field with the i-th column. The names
  // serve its messages.
  return {{Column::kPath, nullptr, "", "path"},
          {Column::kId, nullptr, "", "id"},
          {Column::kName, nullptr, "", "name"},
          {Column::kCode, nullptr, "", "code"}};
}

bool sampleId(const std::string& text, int* id);

// A header: the first line when a field of it names a column and its
// second field is no sample id (as every line of a file without a header
// has there), so that "tube,id" is refused for its first column rather
// than read as a sample.
bool isHeader(const Record& record) {
  int id = 0;
  // In "1/A1,7" the 7 settles it as a sample line. In "tube,id" the second field is no number and
  // id is a known name, so it goes to readHeader, which refuses tube.
  if (record.fields.size() > 1 && sampleId(trimmedField(record.fields[1]), &id)) return false;
  Column ignored;
  for (const std::string& field : record.fields)
    if (columnNamed(trimmedField(field), &ignored)) return true;
  return false;
}

// The header's columns; false with what is wrong with it.
bool readHeader(const Record& record, std::vector<Column>* columns, std::string* why) {
  columns->clear();
  std::map<std::string, std::string> seen;  // what a column sets -> its name
  for (const std::string& raw : record.fields) {
    const std::string name = trimmedField(raw);
    Column column;
    if (!columnNamed(name, &column)) {
      *why = "unknown column '" + name + "' (the columns are " + importColumnNames() + ")";
      return false;
    }
    if (column.kind == Column::kUserField) {
      // Tries the key with an empty value on a throwaway record, so that a key setUserField
      // refuses stops the file at its header instead of failing row by row.
      std::string check;
      SampleRecord probe;
      if (!setUserField(&probe, column.key, "", &check)) {
        *why = "column '" + name + "': " + check;
        return false;
      }
    }
    // Two columns clash when this text is equal: id and sample_id both give "2", the number of
    // kId, and both spellings of freeze_thaw give the field's name. User fields clash only when
    // their keys match in case too.
    const std::string sets = column.kind == Column::kRecord    ? std::string(column.field->name)
                             : column.kind == Column::kUserField ? kUserFieldPrefix + column.key
                                                                 : std::to_string(column.kind);
    if (auto before = seen.find(sets); before != seen.end()) {
      *why = "columns '" + before->second + "' and '" + name + "' name the same thing";
      return false;
    }
    seen[sets] = name;
    columns->push_back(column);
  }
  bool id = false, place = false;
  for (const Column& c : *columns) {
    id = id || c.kind == Column::kId;
    place = place || c.kind == Column::kPath || c.kind == Column::kNode;
  }
  // Path and node may both be there; readRow then chooses between them for each row.
  if (!id || !place) {
    *why = "the header names no " + std::string(!id ? "id" : "path or node") + " column";
    return false;
  }
  return true;
}

// A sample id of the store: 1 to INT_MAX.
bool sampleId(const std::string& text, int* id) {
  // Ten digits are the length of 2147483647, so atoll cannot overflow: its largest input here is
  // 9999999999. A sign or an inner blank fails the digit test; leading zeros pass within the ten.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long long value = std::atoll(text.c_str());
  if (value <= 0 || value > INT_MAX) return false;
  *id = static_cast<int>(value);
  return true;
}

// One record as a row against the columns; false with why not. *free for
// a line of an export that names a position without a sample.
bool readRow(const Record& record, const std::vector<Column>& columns, bool header, const FieldConverter& convert,
             ImportRow* row, bool* free, std::string* why) {
  *free = false;
  const std::vector<std::string>& fields = record.fields;
  if (!header && (fields.size() < 2 || fields.size() > 4)) {
    *why = "expected path,id,name,code, found " + std::to_string(fields.size()) + " fields";
    return false;
  }
  // Keeps columns[i] in range below. Fewer fields than columns are fine under a header: the
  // missing ones count as empty.
  if (fields.size() > columns.size()) {
    *why = "found " + std::to_string(fields.size()) + " fields for the " + std::to_string(columns.size()) +
           " columns of the header";
    return false;
  }
  row->line = record.line;
  std::string id, node, state;
  bool anySample = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Column& column = columns[i];
    std::string value = trimmedField(fields[i]);
    if (value.find('\0') != std::string::npos) {
      *why = "the " + column.name + " holds a NUL byte";
      return false;
    }
    // Must come before convert: a micro sign in a volume or unit becomes ASCII here, so "1.5 µl"
    // passes even where the store's encoding lacks that character.
    if (column.kind == Column::kRecord && (column.field->kind == RecordField::kVolume ||
                                           column.field->kind == RecordField::kUnit))
      value = asciiUnitText(value);
    if (convert) {
      std::string converted;
      if (!convert(value, &converted)) {
        // The value is not in the store's encoding, the other messages' one.
        *why = "the " + column.name + " has a character that the store's encoding lacks";
        return false;
      }
      value = converted;
    }
    switch (column.kind) {
      case Column::kPath: row->path = value; break;
      case Column::kNode: node = value; break;
      case Column::kId: id = value; break;
      case Column::kName: row->name = value; break;
      case Column::kCode: row->code = value; break;
      case Column::kState: state = value; break;
      case Column::kRecord:
        // The reason from setRecordField starts with the value, so the column's name goes in
        // front: "the volume 'lots' is no volume ...".
        if (!setRecordField(&row->record, *column.field, value, why)) {
          *why = "the " + column.name + " " + *why;
          return false;
        }
        break;
      case Column::kUserField:
        // An empty cell sets no user field, rather than one with an empty value.
        if (!value.empty() && !setUserField(&row->record, column.key, value, why)) return false;
        break;
    }
    // A name, code or any other value without an id keeps the line from passing as a free
    // position; it then fails at the id.
    if (column.kind != Column::kPath && column.kind != Column::kNode && !value.empty()) anySample = true;
  }
  // The path wins when both are given. A node number is handed on as text in row->path.
  if (row->path.empty()) row->path = node;
  // Only a file with a header can list free positions: "1/A1,1033,,,," under the export's columns
  // is passed over, while "1/A1," without a header is refused for its empty id.
  if (header && !anySample) {
    *free = true;
    return true;
  }
  if (!sampleId(id, &row->id)) {
    *why = "the sample id '" + id + "' is no number from 1 to 2147483647";
    return false;
  }
  if (row->path.empty()) {
    *why = "no path or node for sample " + id;
    return false;
  }
  // An empty state leaves the row's default, 1.
  if (!state.empty()) {
    if (state != "1" && state != "2") {
      *why = "the state '" + state + "' is neither 1 (stored) nor 2 (waiting to go out)";
      return false;
    }
    row->state = state == "1" ? 1 : 2;
  }
  return true;
}

}  // namespace

std::string importColumnNames() {
  std::string names = "path, node, id, name, code, state";
  // Takes the fields from the same table columnNamed searches, so the message and the accepted
  // names cannot drift apart.
  for (const RecordField& f : recordFields()) names += std::string(", ") + f.name;
  return names + ", " + kUserFieldPrefix + "KEY";
}

void parseImportCsv(const std::string& content, std::vector<ImportRow>* rows, std::vector<std::string>* problems,
                    const FieldConverter& convert) {
  // The rows are replaced, but problems is only added to; what the caller already has there stays.
  rows->clear();
  std::vector<Column> columns = defaultColumns();
  bool first = true, header = false;
  for (const Record& record : csvRecords(content)) {
    bool blank = true;
    // A line such as ",," is blank too. Blank lines are skipped before the header test, so the
    // header may follow them.
    for (const std::string& f : record.fields) blank = blank && trimmedField(f).empty();
    if (blank) continue;
    const std::string at = "line " + std::to_string(record.line) + ": ";
    if (first) {
      first = false;
      if (isHeader(record)) {
        std::string why;
        if (!readHeader(record, &columns, &why)) {
          problems->push_back(at + why);
          // Ends with no rows: without sound columns no later line can be read.
          return;
        }
        header = true;
        continue;
      }
    }
    if (!record.closed) {
      problems->push_back(at + "a quote is not closed");
      continue;
    }
    ImportRow row;
    bool free = false;
    std::string why;
    // A refused row costs only itself. It gives one problem, the first readRow meets, and reading
    // goes on with the next record.
    if (!readRow(record, columns, header, convert, &row, &free, &why)) {
      problems->push_back(at + why);
      continue;
    }
    if (!free) rows->push_back(std::move(row));
  }
}

}  // namespace qevstore
