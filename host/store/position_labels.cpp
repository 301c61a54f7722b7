// The host's position strings. The attribute files are read by
// readNodeType (host/store/node_types.h), which keeps the plug-in's rules,
// since `qevstore tree` must print what qev_getnostrbypos answers; the type
// name is cut to 31 bytes as the plug-in keeps it.
#include "host/store/position_labels.h"

#include "host/store/node_types.h"

namespace qevstore {
namespace {

constexpr size_t kTypeNameBytes = 31;

}  // namespace

const std::optional<std::vector<std::string>>& PositionLabels::elements(const std::string& type) {
  auto known = types_.find(type);
  if (known != types_.end()) return known->second;
  std::optional<std::vector<std::string>> names;
  NodeType read;
  std::string ignored;
  if (readNodeType(home_, type, &read, &ignored)) {
    names.emplace();
    for (const NodeTypeElement& e : read.elements) names->push_back(e.name);
  }
  return types_.emplace(type, std::move(names)).first->second;
}

std::string PositionLabels::label(const std::optional<std::string>& parentType, int position) {
  if (position <= 0 || !parentType) return "";
  const std::string type = parentType->substr(0, std::min(parentType->size(), kTypeNameBytes));
  const auto& names = elements(type);
  if (!names) return "";
  if (static_cast<size_t>(position) <= names->size()) return (*names)[position - 1];
  return std::to_string(position);
}

}  // namespace qevstore
