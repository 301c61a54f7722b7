// A sample's lab record: what a lab keeps of a sample beside its number,
// name, bar code and state. Its type, volume with unit, owner or project,
// the dates it was collected, frozen and expires, how often it was frozen
// and thawed, a free comment and fields of the lab's own (key = value).
//
// The fields are listed once, in recordFields(): the import file's columns,
// `sample put`'s options, `sample show` and its JSON, the export and the
// desktop program's details all take them from there, in that order.
//
// In the store a record is a row of sample_detail (one per sample, made by
// the first put or import that gives a field) and the user fields rows of
// sample_field, both keyed by the sample's number; a sample without a
// record has no row there. Texts are in the store's encoding.
#ifndef QEV_HOST_STORE_SAMPLE_RECORD_H
#define QEV_HOST_STORE_SAMPLE_RECORD_H

#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace qevstore {

struct SampleRecord {
  std::string type;        // "serum", "DNA"
  std::string volume;      // a decimal number as given: "1.5"
  std::string unit;        // the volume's unit: one of volumeUnits()
  std::string owner;       // owner or project
  std::string collected;   // dates as YYYY-MM-DD
  std::string frozen;
  std::string expires;
  std::string freezeThaw;  // the freeze-thaw count in decimal, "" when not kept
  std::string comment;
  std::vector<std::pair<std::string, std::string>> userFields;  // in the order given, keys unique

  // True when no field is given.
  bool empty() const;
};

// One field of the record: its name (the import file's column, the JSON
// member and, with dashes for underscores, the option of `sample put`), a
// label for people, the column of sample_detail and the record's member.
struct RecordField {
  enum Kind { kText, kVolume, kUnit, kDate, kCount };
  const char* name;
  const char* label;
  const char* column;
  Kind kind;
  std::string SampleRecord::*member;
};
const std::vector<RecordField>& recordFields();

// The units a volume is given in ("µl" may be typed "ul").
const std::vector<std::string>& volumeUnits();

// The import file's column of a user field is "field:KEY".
constexpr const char* kUserFieldPrefix = "field:";

// Checks and sets field to value: a date as YYYY-MM-DD of a real day, a
// volume as a decimal number with an optional unit after it ("1.5 ml",
// which sets the unit as well), a unit of volumeUnits(), a count from 0 to
// 9999, a text of at most 255 bytes without a line end. "" clears it. false
// with why the value does not fit (without the field's name).
bool setRecordField(SampleRecord* record, const RecordField& field, const std::string& value, std::string* why);
// A user field "key=value" or key and value: a key of letters, digits, '_',
// '-' and '.' (at most 32), a value of at most 255 bytes without a line
// end. A key given twice keeps the last value. false with why.
bool setUserField(SampleRecord* record, const std::string& key, const std::string& value, std::string* why);

// The record of sample; an empty record without one. false with the
// driver's message.
bool readSampleRecord(qev::db::Connection& store, int sample, SampleRecord* record, std::string* error);
// Sets the fields of record that are given (not "") for sample, and its
// user fields, in the caller's transaction; fields not given keep what the
// store holds. false with the driver's message.
bool writeSampleRecord(qev::db::Connection& store, int sample, const SampleRecord& record, std::string* error);

// A volume or unit typed in UTF-8 with "µl" or "μl" as the store keeps it
// ("ul"): the units are ASCII so that every store encoding holds them.
std::string asciiUnitText(std::string text);

// The volume as people read it: "1.5 ml", "" without one.
std::string volumeText(const SampleRecord& record);

// The condition for the samples whose name, bar code or record has text
// in it (a part of any text field, without regard to ASCII case), for a
// query on sample_info aliased s; binds text into params.
std::string sampleTextCondition(const std::string& text, qev::db::Params* params);

}  // namespace qevstore

#endif
