// Listing and writing out the contents of a container.
#include "host/store/export.h"

#include <cstdlib>

#include "host/store/row_values.h"

namespace qevstore {
// The tubes are reached by one self-join per level between node and the tube depth, in a single
// query. A node below the tube depth gives an empty list and true, not an error.
bool contentsOf(qev::db::Connection& store, Paths& paths, int node, std::vector<ContentRow>* rows,
                std::string* error) {
  rows->clear();
  std::string base;
  int depth = 0;
  if (!paths.pathOf(node, &base, &depth, error)) return false;
  if (depth > kTubeDepth) return true;
  // For a container two levels above the tubes this is 2, and n0, n1 and n2 are the container, its
  // children and the tubes. For a tube it is 0: no join, no order, and one row whose path is base.
  const int levels = kTubeDepth - depth;
  // One row per tube position: the position and the container's type at
  // every level on the way down, so that the paths come from the types
  // without a query per position.
  std::string select = "select n" + std::to_string(levels) + ".num_node, s.num_id, s.chr_name, s.chr_code,"
                       " s.num_state";
  std::string from = "container_node n0";
  std::string order;
  for (int k = 1; k <= levels; ++k) {
    const std::string n = "n" + std::to_string(k), up = "n" + std::to_string(k - 1);
    // Each level adds two columns after the five fixed ones: the child's position and its parent's
    // type. The reading loop relies on this, so level 2 is found in columns 7 and 8; another fixed
    // column would shift both indexes.
    select += ", " + n + ".num_posinfnode, " + up + ".chr_otherattr";
    from += " join container_node " + n + " on " + n + ".num_fnode = " + up + ".num_node";
    // The node number breaks ties, so that the rows of two containers with the same position do
    // not mix.
    order += (k > 1 ? ", " : "") + n + ".num_posinfnode, " + n + ".num_node";
  }
  const std::string tubes = "n" + std::to_string(levels);
  // The num_deleted test belongs to the join and not to the where clause, where it would drop the
  // free positions along with the deleted samples.
  const std::string sql = select + " from " + from + " left join sample_info s on s.num_node = " + tubes +
                          ".num_node and s.num_deleted = 0 where n0.num_node = ?" +
                          (order.empty() ? "" : " order by " + order);
  qev::db::Rows found;
  if (!store.query(sql, {node}, &found, error)) return false;
  for (const qev::db::Row& r : found) {
    ContentRow row;
    row.node = number(r[0]);
    row.path = base;
    for (int k = 1; k <= levels; ++k) {
      const int position = number(r[5 + 2 * (k - 1)]);
      const std::string typeName = blankToEmpty(r[6 + 2 * (k - 1)]);
      std::string ignored;
      // A type that is blank or cannot be loaded does not stop the listing; that step of the path
      // then shows the bare position number.
      const NodeType* type = typeName.empty() ? nullptr : paths.types().get(typeName, &ignored);
      row.path += "/" + (type != nullptr ? positionLabel(*type, position) : std::to_string(position));
    }
    // A null num_id comes from the left join finding no sample, and leaves the position free.
    if (r[1]) row.sample = Sample{number(r[1]), r[2].value_or(""), r[3].value_or(""), number(r[4]), true, row.node};
    rows->push_back(std::move(row));
  }
  return true;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string contentsCsv(const std::vector<ContentRow>& rows,
                        const std::function<std::string(const std::string&)>& convert) {
  std::string out = "path,node,sample_id,name,code,state\n";
  for (const ContentRow& row : rows) {
    out += csvField(convert(row.path)) + "," + std::to_string(row.node) + ",";
    // A free position still gets all six fields: the comma after the node and the three below
    // leave the last four empty.
    if (row.sample)
      out += std::to_string(row.sample->id) + "," + csvField(convert(row.sample->name)) + "," +
             csvField(convert(row.sample->code)) + "," + std::to_string(row.sample->state);
    else
      out += ",,,";
    out += "\n";
  }
  return out;
}

}  // namespace qevstore
