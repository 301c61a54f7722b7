// Holds on free positions.
#include "host/store/reservations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/store/rights.h"
#include "host/store/row_values.h"
#include "host/store/store_writes.h"

namespace qevstore {
namespace {

// Makes, ends and lists holds on tube positions, kept as rows of position_hold. reserve and
// release share one path: begin a write transaction, turn the operands into sorted distinct tubes
// with tubesToChange, read the holds in force with holdsOn, refuse everything if one position is
// in the way, then write and commit. The sorted order matters beyond that step, because both look
// up a node's path by binary search. Node lists are cut into chunks so that no statement grows
// with the size of the request.
std::string where(int node, const std::string& path) { return path + " (node " + std::to_string(node) + ")"; }

// A hold in force: without an end, or with one still to come.
std::string inForce() { return "(dat_until is null or dat_until > " + nowLiteral() + ")"; }

// The range is half open: of nodes 5, 8, 9, 12 the range from 2 to 4 gives "9,12". The values are
// ints, so they can stand in the statement's text without parameters.
std::string numberList(const std::vector<int>& nodes, size_t begin, size_t end) {
  std::string list;
  for (size_t i = begin; i < end; ++i) list += (i == begin ? "" : ",") + std::to_string(nodes[i]);
  return list;
}

// The store gives a timestamp back with fractions on some engines.
std::string timeText(const std::optional<std::string>& value) {
  // The first 19 characters are the date and the time to the second: "2027-01-05 12:00:00.000"
  // becomes "2027-01-05 12:00:00". Null, a hold without an end, becomes "".
  if (!value) return "";
  return value->substr(0, 19);
}

}  // namespace

// The text starts with the verb, so callers put the position before it.
std::string holdText(const Hold& hold) {
  return "is held by user " + std::to_string(hold.user) + (hold.forText.empty() ? "" : " for " + hold.forText) +
         (hold.until.empty() ? " until released" : " until " + hold.until);
}

// Holds that have run out are left out, so a node missing from the result may still have a row in
// the table. path stays empty here; list fills it.
bool holdsOn(qev::db::Connection& store, const std::vector<int>& nodes, std::vector<Hold>* holds,
             std::string* error) {
  holds->clear();
  return inChunks(nodes.size(), kRowsPerStatement * 5, [&](size_t begin, size_t end) {
    qev::db::Rows rows;
    if (!store.query("select num_node, num_userid, chr_for, dat_until from position_hold where num_node in (" +
                         numberList(nodes, begin, end) + ") and " + inForce() + " order by num_node",
                     &rows, error))
      return false;
    for (const qev::db::Row& r : rows)
      holds->push_back({number(r[0]), number(r[1]), r[2].value_or(""), timeText(r[3]), ""});
    return true;
  });
}

bool untilLiteral(const std::string& text, std::string* literal) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = ' ';
  int consumed = 0;
  const char* t = text.c_str();
  // %n stores how many characters were read and does not count in the result, so 3 means that
  // year, month and day were all there.
  if (std::sscanf(t, "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3) return false;
  // A date alone keeps the zeros set above: "2027-01-05" becomes '2027-01-05 00:00:00', the start
  // of that day.
  if (t[consumed] != '\0') {
    int more = 0;
    const int got = std::sscanf(t + consumed, "%c%2d:%2d%n", &sep, &h, &mi, &more);
    if (got != 3 || (sep != ' ' && sep != 'T')) return false;
    // more counts from where this scan began, not from the start of the text, so it is added to
    // consumed.
    consumed += more;
    if (t[consumed] == ':') {
      if (std::sscanf(t + consumed, ":%2d%n", &s, &more) != 1) return false;
      consumed += more;
    }
    // Anything left after the time makes the whole text invalid, so "2027-01-05 12:00 noon" is
    // refused rather than cut short.
    if (t[consumed] != '\0') return false;
  }
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  char value[64];
  // The literal is written from the numbers read, quotes included, so none of the operand's own
  // text reaches the statement reserve puts it into. "2027-01-05T12:00" gives '2027-01-05
  // 12:00:00'.
  std::snprintf(value, sizeof value, "'%04d-%02d-%02d %02d:%02d:%02d'", y, mo, d, h, mi, s);
  *literal = value;
  return true;
}

// Tubes are added to what is already in the list, so that tubesToChange can gather several
// operands in one.
bool HoldDesk::tubesOf(const std::string& text, std::vector<std::pair<int, std::string>>* tubes,
                       std::string* error) {
  int node = 0, depth = 0;
  std::string path;
  if (!paths_.resolvePosition(text, &node, error) || !paths_.pathOf(node, &path, &depth, error)) return false;
  if (depth == kTubeDepth) {
    tubes->push_back({node, path});
    return true;
  }
  if (depth != kTubeDepth - 1) {
    *error = where(node, path) + " is a " + depthName(depth) + ": a hold takes tube positions or a box's tubes";
    return false;
  }
  qev::db::Rows rows;
  // A box's tubes are its child nodes; a box without any adds nothing and is no error.
  if (!store_.query("select num_node from container_node where num_fnode = ? order by num_posinfnode", {node}, &rows,
                    error))
    return false;
  for (const qev::db::Row& r : rows) {
    std::string tube;
    if (!paths_.pathOf(number(r[0]), &tube, nullptr, error)) return false;
    tubes->push_back({number(r[0]), tube});
  }
  return true;
}

bool HoldDesk::tubesToChange(const std::vector<std::string>& positions, const char* verb,
                             std::vector<std::pair<int, std::string>>* tubes, std::vector<int>* nodes,
                             std::string* error) {
  for (const std::string& p : positions)
    if (!tubesOf(p, tubes, error)) return false;
  // A tube named twice, or by itself and through its box, must count once, and unique only drops
  // neighbours. Sorting by node also sets up the binary searches in reserve and release.
  std::sort(tubes->begin(), tubes->end());
  tubes->erase(std::unique(tubes->begin(), tubes->end()), tubes->end());
  for (const auto& t : *tubes) {
    // The right is checked tube by tube, as it may differ within a box; the first refusal ends the
    // whole request before anything is written.
    if (!requireRight(store_, user_, t.first, kRightSamples, verb + (" " + where(t.first, t.second)), error))
      return false;
    nodes->push_back(t.first);
  }
  return true;
}

// until goes into the statement as it is, so it must be empty or a literal made by untilLiteral.
// *held stays 0 unless the commit succeeds.
bool HoldDesk::reserve(const std::vector<std::string>& positions, const std::string& forText,
                       const std::string& until, int* held, std::string* error) {
  *held = 0;
  std::optional<qev::db::Transaction> transaction;
  // The transaction begins before the first read, so the checks and the writes they allow belong
  // together.
  if (!beginWrite(&transaction, store_.handle(), error)) return false;
  std::vector<std::pair<int, std::string>> tubes;
  std::vector<int> nodes;
  if (!tubesToChange(positions, "hold", &tubes, &nodes, error)) return false;
  // A position that holds a sample, or that someone holds, is refused.
  std::vector<std::string> refusals;
  std::vector<Hold> holds;
  if (!holdsOn(store_, nodes, &holds, error)) return false;
  std::vector<int> mine;
  for (const Hold& h : holds) {
    // An empty string sorts before every path, so the search for (node, "") lands on that node's
    // own pair. It is there because the query asked only for these nodes.
    const auto t = std::lower_bound(tubes.begin(), tubes.end(), std::make_pair(h.node, std::string()));
    if (h.user != user_) refusals.push_back(t->second + " " + holdText(h));
    else mine.push_back(h.node);
  }
  // Samples marked deleted do not block a position; one that is present does, whoever holds the
  // position.
  if (!inChunks(nodes.size(), kRowsPerStatement * 5, [&](size_t begin, size_t end) {
        qev::db::Rows rows;
        if (!store_.query("select num_node, num_id from sample_info where num_deleted = 0 and num_node in (" +
                              numberList(nodes, begin, end) + ")",
                          &rows, error))
          return false;
        for (const qev::db::Row& r : rows) {
          const auto t = std::lower_bound(tubes.begin(), tubes.end(), std::make_pair(number(r[0]), std::string()));
          refusals.push_back(where(t->first, t->second) + " holds sample " + std::to_string(number(r[1])));
        }
        return true;
      }))
    return false;
  if (!refusals.empty()) {
    // Sorting makes the position named in the message independent of the order in which the two
    // checks found them. Three refusals name the first and add "and 2 more".
    std::sort(refusals.begin(), refusals.end());
    *error = "nothing held: " + refusals[0];
    if (refusals.size() > 1) *error += " (and " + std::to_string(refusals.size() - 1) + " more positions in the way)";
    return false;
  }
  // The rows of holds that have run out, and the user's own on these
  // positions, make way for the new ones; the key refuses a position that
  // another writer took meanwhile.
  if (!inChunks(nodes.size(), kRowsPerStatement * 5, [&](size_t begin, size_t end) {
        // Deleting the user's own rows lets a second reserve renew a hold: its purpose and end
        // replace the old ones instead of clashing with the key.
        return store_.exec("delete from position_hold where num_node in (" + numberList(nodes, begin, end) +
                               ") and (num_userid = ? or not " + inForce() + ")",
                           {user_}, error);
      }))
    return false;
  const std::string untilValue = until.empty() ? "null" : until;
  std::string failure;
  if (!inChunks(nodes.size(), kRowsPerStatement, [&](size_t begin, size_t end) {
        std::string sql = "insert into position_hold(num_node, num_userid, chr_for, dat_until, dat_made, chr_command)"
                          " values ";
        qev::db::Params params;
        for (size_t i = begin; i < end; ++i) {
          // Each row binds two parameters, the purpose and the command, and they must be pushed in
          // that order. Nodes 5 and 8 make two rows and four parameters.
          sql += std::string(i == begin ? "" : ", ") + "(" + std::to_string(nodes[i]) + ", " + std::to_string(user_) +
                 ", ?, " + untilValue + ", " + nowLiteral() + ", ?)";
          params.push_back(forText);
          params.push_back(command_);
        }
        return store_.exec(sql, params, &failure);
      })) {
    // With the connection gone the holder cannot be looked up, so the driver's message is given as
    // it is.
    if (store_.lostConnection()) {
      *error = failure;
      return false;
    }
    // Another writer's hold came first: name it, read in a statement of
    // its own.
    std::vector<Hold> now;
    std::string unread;
    // If this read fails too, its message is dropped and the insert's own failure is reported
    // below.
    if (holdsOn(store_, nodes, &now, &unread))
      for (const Hold& h : now)
        if (h.user != user_) {
          const auto t = std::lower_bound(tubes.begin(), tubes.end(), std::make_pair(h.node, std::string()));
          *error = "nothing held: " + t->second + " " + holdText(h) + " (a moment ago)";
          return false;
        }
    *error = "nothing held: " + failure;
    return false;
  }
  if (!commitWrite(*transaction, error)) return false;
  *held = static_cast<int>(nodes.size());
  return true;
}

bool HoldDesk::release(const std::vector<std::string>& positions, int* released, std::string* error) {
  *released = 0;
  std::optional<qev::db::Transaction> transaction;
  if (!beginWrite(&transaction, store_.handle(), error)) return false;
  std::vector<std::pair<int, std::string>> tubes;
  std::vector<int> nodes;
  if (!tubesToChange(positions, "release", &tubes, &nodes, error)) return false;
  std::vector<Hold> holds;
  if (!holdsOn(store_, nodes, &holds, error)) return false;
  // One position held by someone else stops the whole release, while positions without a hold
  // pass.
  for (const Hold& h : holds)
    if (h.user != user_) {
      const auto t = std::lower_bound(tubes.begin(), tubes.end(), std::make_pair(h.node, std::string()));
      *error = "nothing released: " + t->second + " " + holdText(h);
      return false;
    }
  // Rows deleted are counted, not positions named: releasing a box of 81 positions with 5 of them
  // held by the user gives 5.
  int64_t total = 0;
  if (!inChunks(nodes.size(), kRowsPerStatement * 5, [&](size_t begin, size_t end) {
        int64_t changed = 0;
        if (!store_.exec("delete from position_hold where num_node in (" + numberList(nodes, begin, end) +
                             ") and num_userid = ?",
                         {user_}, error, &changed))
          return false;
        total += changed;
        return true;
      }))
    return false;
  if (!commitWrite(*transaction, error)) return false;
  *released = static_cast<int>(total);
  return true;
}

bool HoldDesk::list(std::vector<Hold>* holds, std::string* error) {
  qev::db::Rows rows;
  if (!store_.query("select num_node, num_userid, chr_for, dat_until from position_hold where " + inForce() +
                        " order by num_node",
                    &rows, error))
    return false;
  holds->clear();
  for (const qev::db::Row& r : rows) {
    Hold h{number(r[0]), number(r[1]), r[2].value_or(""), timeText(r[3]), ""};
    // A hold whose path cannot be found is still listed, under its node number, instead of failing
    // the list.
    if (!paths_.pathOf(h.node, &h.path, nullptr, error)) h.path = "node " + std::to_string(h.node);
    holds->push_back(h);
  }
  // Paths are compared as text, so a position A10 comes before A2 of the same box.
  std::sort(holds->begin(), holds->end(), [](const Hold& a, const Hold& b) { return a.path < b.path; });
  return true;
}

}  // namespace qevstore
