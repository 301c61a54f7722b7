// What a user may see below a container whose own right has been checked:
// the user's rights rows on nodes below it decide, the nearest above each
// position, instead of the container's. Read once per container (the
// user's rows, usually none below it), then asked per position by path,
// without a query, for listings that cover many positions at once (the
// inventory sheet, the labels of a box's tubes).
#ifndef QEV_HOST_STORE_RIGHTS_BELOW_H
#define QEV_HOST_STORE_RIGHTS_BELOW_H

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/paths.h"

namespace qevstore {

class RightsBelow {
 public:
  // Reads the rows of user on nodes below the container at path base.
  // false with the driver's message.
  bool read(qev::db::Connection& store, Paths& paths, int user, const std::string& base, std::string* error);

  // No row below the container: everything below it is as visible as it.
  bool empty() const { return rows_.empty(); }
  // Whether the user may see (kRightSee) the position at path, a path
  // below the container.
  bool visible(const std::string& path) const;
  // Whether a row stands strictly inside the position at path, so that
  // part of what is below it may be hidden.
  bool restrictsInside(const std::string& path) const;

 private:
  struct Row {
    std::string path;
    int level = 0;
  };
  std::vector<Row> rows_;
};

}  // namespace qevstore

#endif
