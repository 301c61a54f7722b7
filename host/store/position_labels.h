// Position strings in the host: the label of a position within its parent,
// read from the parent's node type the way the plug-in reads it, without a
// query per node. Each node type's attribute file is read once.
#ifndef QEV_HOST_STORE_POSITION_LABELS_H
#define QEV_HOST_STORE_POSITION_LABELS_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qevstore {

class PositionLabels {
 public:
  explicit PositionLabels(std::string home) : home_(std::move(home)) {}

  // The position string of the child at position (num_posinfnode) of a
  // parent whose node type (chr_otherattr) is parentType; nullopt for a
  // child without a parent row. As qev_getnostrbypos gives it: the name of
  // element position - 1 of HOME/etc/qev_lnt_<type>.txt, the position in
  // decimal where the type has no such element, "" for a position below 1,
  // a parent without a row, or a type whose file is missing or malformed.
  std::string label(const std::optional<std::string>& parentType, int position);

 private:
  // The element names of a type; nullopt when its file does not load.
  const std::optional<std::vector<std::string>>& elements(const std::string& type);

  std::string home_;
  std::map<std::string, std::optional<std::vector<std::string>>> types_;
};

}  // namespace qevstore

#endif
