/*
 * Asks the store for max(num_id), deleted rows included, and adds one: a largest of 41 gives 42.
 */
#include "host/store/sample_numbers.h"

#include <optional>

namespace qevstore {

bool nextSampleId(qev::db::Connection& store, int* id, std::string* error) {
  std::optional<int64_t> largest;
  if (!store.queryInt("select max(num_id) from sample_info", {}, &largest, error)) return false;
  *id = static_cast<int>(largest.value_or(0) + 1);
  return true;
}

}  // namespace qevstore
