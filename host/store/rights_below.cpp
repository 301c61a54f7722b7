// The user's rights below a container, by path.
#include "host/store/rights_below.h"

#include "host/store/rights.h"

namespace qevstore {
namespace {

// path is prefix itself or lies below it.
bool within(const std::string& path, const std::string& prefix) {
  return path == prefix || path.compare(0, prefix.size() + 1, prefix + "/") == 0;
}

}  // namespace

bool RightsBelow::read(qev::db::Connection& store, Paths& paths, int user, const std::string& base,
                       std::string* error) {
  rows_.clear();
  std::vector<std::pair<int, int>> rows;
  if (!rightsOf(store, user, &rows, error)) return false;
  for (const auto& [node, level] : rows) {
    std::string path, ignored;
    // A row on a node that is gone names nothing to hide.
    if (node == 0 || !paths.pathOf(node, &path, nullptr, &ignored)) continue;
    if (path != base && within(path, base)) rows_.push_back({path, level});
  }
  return true;
}

bool RightsBelow::visible(const std::string& path) const {
  const Row* nearest = nullptr;
  for (const Row& r : rows_)
    if (within(path, r.path) && (nearest == nullptr || r.path.size() > nearest->path.size())) nearest = &r;
  return nearest == nullptr || nearest->level >= kRightSee;
}

bool RightsBelow::restrictsInside(const std::string& path) const {
  for (const Row& r : rows_)
    if (r.path != path && within(r.path, path)) return true;
  return false;
}

}  // namespace qevstore
