// Samples' lab records: the fields, their checks, and their rows in the store.
#include "host/store/sample_record.h"

#include <cstdlib>

namespace qevstore {
namespace {

// An empty text is no number here, which is what makes validVolume refuse "5." and a lone point.
// Signs and blanks fail too.
bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Checks the shape first, then the calendar: atoi only sees parts already known to be digits.
bool validDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!isDigits(text.substr(0, 4)) || !isDigits(text.substr(5, 2)) || !isDigits(text.substr(8, 2))) return false;
  const int year = std::atoi(text.substr(0, 4).c_str()), month = std::atoi(text.substr(5, 2).c_str()),
            day = std::atoi(text.substr(8, 2).c_str());
  // The month has to be in range before it indexes kDays below.
  if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 passes, as 2024 divides by 4 and February gets 28 + 1 days; 1900-02-29 fails, as
  // 1900 divides by 100 but not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A decimal number of at most 12 characters: digits with one optional point.
bool validVolume(const std::string& text) {
  if (text.empty() || text.size() > 12) return false;
  const size_t point = text.find('.');
  if (point == std::string::npos) return isDigits(text);
  // ".5" passes because nothing is needed before the point, "5." fails because digits must follow
  // it, and "1.2.3" fails on its second point.
  return text.find('.', point + 1) == std::string::npos && (point == 0 || isDigits(text.substr(0, point))) &&
         isDigits(text.substr(point + 1));
}

bool knownUnit(const std::string& unit) {
  for (const std::string& u : volumeUnits())
    if (u == unit) return true;
  return false;
}

bool plainText(const std::string& value, std::string* why) {
  // The limit counts bytes, so a text with multi-byte characters reaches it with fewer than 255
  // characters.
  if (value.size() > 255) {
    *why = "is longer than 255 bytes";
    return false;
  }
  // The length 3 is given because a string built from the bare literal would end before the NUL
  // and never look for it.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    *why = "holds a line end or a NUL byte";
    return false;
  }
  return true;
}

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

// A LIKE pattern for a part of a text, with '!' escaping the wildcards.
std::string containsPattern(const std::string& part) {
  // The letters a to z are raised here because the query compares with upper(column). A part
  // "a_1%" becomes "%A!_1!%%": the escaped signs match themselves, and the outer two match
  // whatever surrounds the part.
  std::string pattern = "%";
  for (char c : part) {
    if (c == '%' || c == '_' || c == '!') pattern += '!';
    pattern += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return pattern + "%";
}

}  // namespace

bool SampleRecord::empty() const {
  for (const RecordField& f : recordFields())
    if (!(this->*f.member).empty()) return false;
  return userFields.empty();
}

// Each entry ties a name and a column to a member of SampleRecord through a member pointer.
// Reading, writing and empty() loop over this list, so a field added here reaches them all, and
// its column must exist in sample_detail.
const std::vector<RecordField>& recordFields() {
  static const std::vector<RecordField> fields = {
      {"type", "type", "chr_type", RecordField::kText, &SampleRecord::type},
      {"volume", "volume", "chr_volume", RecordField::kVolume, &SampleRecord::volume},
      {"unit", "unit", "chr_unit", RecordField::kUnit, &SampleRecord::unit},
      {"owner", "owner or project", "chr_owner", RecordField::kText, &SampleRecord::owner},
      {"collected", "collected", "chr_collected", RecordField::kDate, &SampleRecord::collected},
      {"frozen", "frozen", "chr_frozen", RecordField::kDate, &SampleRecord::frozen},
      {"expires", "expires", "chr_expires", RecordField::kDate, &SampleRecord::expires},
      {"freeze_thaw", "freeze-thaw cycles", "num_freeze_thaw", RecordField::kCount, &SampleRecord::freezeThaw},
      {"comment", "comment", "chr_comment", RecordField::kText, &SampleRecord::comment},
  };
  return fields;
}

const std::vector<std::string>& volumeUnits() {
  // ASCII only, so that every store encoding keeps them: "ul" is µl.
  static const std::vector<std::string> units = {"nl", "ul", "ml", "l", "ug", "mg", "g"};
  return units;
}

// The member is assigned only after the checks have passed, so a refused value leaves the record
// as it was.
bool setRecordField(SampleRecord* record, const RecordField& field, const std::string& given, std::string* why) {
  std::string value = given;
  std::string& into = record->*field.member;
  // Clearing touches this one member: clearing the volume leaves the unit standing.
  if (value.empty()) {
    into.clear();
    return true;
  }
  switch (field.kind) {
    case RecordField::kText:
      if (!plainText(value, why)) return false;
      break;
    case RecordField::kDate:
      if (!validDate(value)) {
        *why = "'" + value + "' is no date as YYYY-MM-DD";
        return false;
      }
      break;
    case RecordField::kCount:
      // The length limit keeps atoi within range. The count is then stored without leading zeros:
      // "007" becomes "7", while "00001" is refused for its five characters.
      if (!isDigits(value) || value.size() > 4) {
        *why = "'" + value + "' is no count from 0 to 9999";
        return false;
      }
      value = std::to_string(std::atoi(value.c_str()));
      break;
    case RecordField::kUnit:
      if (!knownUnit(value)) {
        std::string units;
        for (const std::string& u : volumeUnits()) units += (units.empty() ? "" : ", ") + u;
        *why = "'" + value + "' is no unit of volume (" + units + ")";
        return false;
      }
      break;
    case RecordField::kVolume: {
      // "1.5 ml" or "1.5ml": the number, then its unit.
      const size_t end = value.find_first_not_of("0123456789.");
      // For "1.5 ml" end is 3, so number is "1.5" and the rest " ml" loses its blank. For "1.5 "
      // the rest is all blanks and is erased whole, which counts as no unit given.
      std::string number = value.substr(0, end), unit;
      if (end != std::string::npos) {
        unit = value.substr(end);
        unit.erase(0, unit.find_first_not_of(' '));
      }
      if (!validVolume(number)) {
        *why = "'" + value + "' is no volume (a number with an optional unit: 1.5 ml)";
        return false;
      }
      if (!unit.empty()) {
        // The unit goes through this same function as the kUnit field, before the volume is
        // stored: "1.5 xx" is refused with both members unchanged. A volume without a unit keeps
        // the unit set earlier.
        for (const RecordField& f : recordFields())
          if (f.kind == RecordField::kUnit && !setRecordField(record, f, unit, why)) return false;
      }
      value = number;
      break;
    }
  }
  into = value;
  return true;
}

bool setUserField(SampleRecord* record, const std::string& key, const std::string& value, std::string* why) {
  if (key.empty() || key.size() > 32 ||
      key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") != std::string::npos) {
    *why = "'" + key + "' is no field name (letters, digits, _, - and ., at most 32)";
    return false;
  }
  // plainText's reasons begin with a verb, so that the key put in front makes a sentence.
  if (!plainText(value, why)) {
    *why = "the value of " + key + " " + *why;
    return false;
  }
  // Replacing in place keeps keys unique and in their first order. Keys compare by exact case, and
  // an empty value is kept as a value, not taken as a removal.
  for (auto& field : record->userFields)
    if (field.first == key) {
      field.second = value;
      return true;
    }
  record->userFields.emplace_back(key, value);
  return true;
}

std::string asciiUnitText(std::string text) {
  // UTF-8 has two such letters, the micro sign and the Greek mu, each two bytes long, hence the 2
  // in replace. "5 µl" becomes "5 ul" with either.
  for (const char* mu : {"\xC2\xB5", "\xCE\xBC"})
    for (size_t at = text.find(mu); at != std::string::npos; at = text.find(mu)) text.replace(at, 2, "u");
  return text;
}

std::string volumeText(const SampleRecord& record) {
  if (record.volume.empty()) return "";
  return record.unit.empty() ? record.volume : record.volume + " " + record.unit;
}

bool readSampleRecord(qev::db::Connection& store, int sample, SampleRecord* record, std::string* error) {
  *record = SampleRecord{};
  std::string columns;
  // The columns are selected in recordFields() order, so that column i of the row belongs to
  // member i below.
  for (const RecordField& f : recordFields()) columns += (columns.empty() ? "" : ", ") + std::string(f.column);
  qev::db::Rows rows;
  if (!store.query("select " + columns + " from sample_detail where num_sample = ?", {sample}, &rows, error))
    return false;
  if (!rows.empty())
    for (size_t i = 0; i < recordFields().size(); ++i) record->*recordFields()[i].member = text(rows[0][i]);
  // User fields are read even when sample_detail has no row, since a record may consist of them
  // alone. They come back sorted by key, not in the order they were given.
  if (!store.query("select chr_key, chr_value from sample_field where num_sample = ? order by chr_key", {sample},
                   &rows, error))
    return false;
  for (const qev::db::Row& r : rows) record->userFields.emplace_back(text(r[0]), text(r[1]));
  return true;
}

bool writeSampleRecord(qev::db::Connection& store, int sample, const SampleRecord& record, std::string* error) {
  std::string assignments, columns, values;
  qev::db::Params given;
  // Builds the update's and the insert's texts side by side, with given in the same order. Volume
  // and unit make "chr_volume = ?, chr_unit = ?" for the one, ", chr_volume, chr_unit" and ", ?,
  // ?" for the other; the leading commas follow num_sample.
  for (const RecordField& f : recordFields()) {
    const std::string& value = record.*f.member;
    if (value.empty()) continue;
    assignments += (assignments.empty() ? "" : ", ") + std::string(f.column) + " = ?";
    columns += std::string(", ") + f.column;
    values += ", ?";
    if (f.kind == RecordField::kCount)
      given.push_back(std::atoi(value.c_str()));
    else
      given.push_back(value);
  }
  // A record with user fields only makes no row in sample_detail.
  if (!given.empty()) {
    std::optional<int64_t> exists;
    if (!store.queryInt("select count(*) from sample_detail where num_sample = ?", {sample}, &exists, error))
      return false;
    if (exists && *exists > 0) {
      qev::db::Params params = given;
      // The sample's number is bound last here, for the where clause, but first in the insert,
      // where num_sample leads the columns.
      params.push_back(sample);
      if (!store.exec("update sample_detail set " + assignments + " where num_sample = ?", params, error)) return false;
    } else {
      qev::db::Params params{sample};
      params.insert(params.end(), given.begin(), given.end());
      if (!store.exec("insert into sample_detail(num_sample" + columns + ") values(?" + values + ")", params, error))
        return false;
    }
  }
  for (const auto& [key, value] : record.userFields) {
    // Deleting first lets one path serve new and known keys; keys the record does not name stay.
    // If the insert fails the old value is already deleted, so the caller must roll back.
    if (!store.exec("delete from sample_field where num_sample = ? and chr_key = ?", {sample, key}, error) ||
        !store.exec("insert into sample_field(num_sample, chr_key, chr_value) values(?, ?, ?)", {sample, key, value},
                    error))
      return false;
  }
  return true;
}

std::string sampleTextCondition(const std::string& part, qev::db::Params* params) {
  // Each placeholder gets its pattern in the order the text is built.
  const std::string pattern = containsPattern(part);
  // Adds one parameter for each placeholder it writes. With three text fields in recordFields()
  // the condition holds seven: name, code, type, owner, comment, and a user field's key and value.
  const auto like = [&](const std::string& column) {
    params->push_back(pattern);
    return "upper(" + column + ") like ? escape '!'";
  };
  std::string condition = "(" + like("s.chr_name");
  condition += " or " + like("s.chr_code");
  // With exists instead of a join, a sample with several matching user fields comes back once, and
  // one without a record can still match by name or code.
  condition += " or exists (select 1 from sample_detail d where d.num_sample = s.num_id and (";
  bool first = true;
  for (const RecordField& f : recordFields()) {
    if (f.kind != RecordField::kText) continue;
    condition += (first ? "" : " or ") + like(std::string("d.") + f.column);
    first = false;
  }
  condition += ")) or exists (select 1 from sample_field f where f.num_sample = s.num_id and (";
  condition += like("f.chr_key");
  condition += " or " + like("f.chr_value");
  return condition + ")))";
}

}  // namespace qevstore
