// Free boxes and racks, ranked, and the plan of an evacuation.
#include "host/store/plan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "host/store/rights.h"
#include "host/store/row_values.h"
#include "host/store/store_writes.h"

namespace qevstore {
namespace {

// The containers at depth (1 racks, 2 boxes) that a present sample or a
// hold in force lies below, by the tubes' ancestor columns.
std::string busy(const char* column) {
  return std::string("select c.") + column + " from sample_info s join container_node c on c.num_node = s.num_node"
         " where s.num_deleted = 0 and c." + column + " is not null"
         " union select c." + column + " from position_hold h join container_node c on c.num_node = h.num_node"
         " where (h.dat_until is null or h.dat_until > " + nowLiteral() + ") and c." + column + " is not null";
}

void readPlaces(const qev::db::Rows& rows, std::vector<FreePlace>* places) {
  places->clear();
  for (const qev::db::Row& r : rows) {
    FreePlace p;
    p.tank = number(r[0]);
    p.rack = number(r[1]);
    p.rackPosition = number(r[2]);
    p.node = number(r[3]);
    p.position = number(r[4]);
    p.type = blankToEmpty(r[5]);
    p.empty = number(r[6]) != 0;
    places->push_back(p);
  }
}

}  // namespace

bool freeBoxes(qev::db::Connection& store, const std::string& type, std::vector<FreePlace>* boxes,
               std::string* error) {
  // From the tanks down by the index of children, so that only the boxes'
  // rows are read, not the tubes'. Whether a box is busy is a column, and
  // its type is compared here: a condition on the boxes' rows makes
  // PostgreSQL's planner scan every row of the store for them instead.
  qev::db::Rows rows;
  const std::string sql =
      "select t.num_node, r.num_node, r.num_posinfnode, b.num_node, b.num_posinfnode, b.chr_otherattr,"
      " case when b.num_node in (" + busy("num_fnode2") + ") then 1 else 0 end"
      " from container_node t join container_node r on r.num_fnode = t.num_node"
      " join container_node b on b.num_fnode = r.num_node"
      " where t.num_fnode = 0 order by t.num_node, r.num_posinfnode, b.num_posinfnode";
  if (!store.query(sql, &rows, error)) return false;
  std::vector<FreePlace> all;
  readPlaces(rows, &all);
  boxes->clear();
  for (FreePlace& p : all) {
    const bool taken = p.empty;  // the busy column
    p.empty = false;
    if (!taken && !p.type.empty() && (type.empty() || p.type == type)) boxes->push_back(std::move(p));
  }
  return true;
}

bool freeRacks(qev::db::Connection& store, const std::string& type, std::vector<FreePlace>* racks,
               std::string* error) {
  qev::db::Rows rows;
  const std::string sql =
      "select t.num_node, r.num_node, r.num_posinfnode, r.num_node, r.num_posinfnode, r.chr_otherattr,"
      " case when r.chr_otherattr = ? then 0 else 1 end"
      " from container_node t join container_node r on r.num_fnode = t.num_node"
      " where t.num_fnode = 0 and ((r.chr_otherattr = ? and r.num_node not in (" + busy("num_fnode1") + "))"
      " or ((r.chr_otherattr is null or r.chr_otherattr = ' ' or r.chr_otherattr = '')"
      " and not exists (select 1 from container_node c where c.num_fnode = r.num_node)))"
      " order by t.num_node, r.num_posinfnode";
  if (!store.query(sql, {type, type}, &rows, error)) return false;
  readPlaces(rows, racks);
  return true;
}

bool PlaceRights::read(qev::db::Connection& store, int user, std::string* error) {
  levels_.clear();
  lowestIn_.clear();
  if (user == 0) return true;
  // Each row with the rack and the box it lies in (for a row on a tube or
  // a box), so that a place's rows below it are known without a query per
  // place.
  qev::db::Rows rows;
  if (!store.query("select r.num_node, r.num_level, c.num_fnode1, c.num_fnode2 from org_right r"
                   " left join container_node c on c.num_node = r.num_node where r.num_userid = ?",
                   {user}, &rows, error))
    return false;
  for (const qev::db::Row& r : rows) {
    const int node = number(r[0]), level = number(r[1]);
    levels_[node] = level;
    for (const auto& inside : {r[2], r[3]}) {
      const int container = number(inside);
      if (!inside || container == 0 || container == node) continue;
      const auto known = lowestIn_.find(container);
      if (known == lowestIn_.end() || known->second > level) lowestIn_[container] = level;
    }
  }
  return true;
}

int PlaceRights::levelAt(std::initializer_list<int> nodeAndAncestors) const {
  for (int node : nodeAndAncestors)
    if (const auto row = levels_.find(node); row != levels_.end()) return row->second;
  const auto store = levels_.find(0);
  return store == levels_.end() ? -1 : store->second;
}

bool PlaceRights::allows(const FreePlace& place) const {
  if (place.empty) return levelAt({place.node, place.tank}) >= kRightStructure;
  const int own = place.node == place.rack ? levelAt({place.rack, place.tank})
                                           : levelAt({place.node, place.rack, place.tank});
  if (own < kRightSamples) return false;
  // A row below the place (on a tube of a box; on a box or a tube of a
  // rack) with less keeps the whole place out.
  const auto below = lowestIn_.find(place.node);
  return below == lowestIn_.end() || below->second >= kRightSamples;
}

void PlaceRights::keepAllowed(std::vector<FreePlace>* places) const {
  places->erase(std::remove_if(places->begin(), places->end(), [this](const FreePlace& p) { return !allows(p); }),
                places->end());
}

long tankDistance(int tank, int near) { return near == 0 ? tank : std::labs(static_cast<long>(tank) - near); }

FitPlan rankPlaces(const std::vector<FreePlace>& places, size_t count, int near, const std::vector<int>& allowed) {
  FitPlan plan;
  std::map<int, std::vector<const FreePlace*>> byTank;
  for (const FreePlace& p : places)
    if (allowed.empty() || std::find(allowed.begin(), allowed.end(), p.tank) != allowed.end())
      byTank[p.tank].push_back(&p);
  std::vector<std::pair<int, size_t>> tanks;  // tank, free places
  for (const auto& [tank, list] : byTank) {
    tanks.push_back({tank, list.size()});
    plan.free += list.size();
  }
  if (count == 0 || plan.free < count) return plan;
  // The fewest tanks: the largest ones first until there is room.
  std::vector<size_t> sizes;
  for (const auto& t : tanks) sizes.push_back(t.second);
  std::sort(sizes.rbegin(), sizes.rend());
  size_t fewest = 0, room = 0;
  while (room < count) room += sizes[fewest++];
  // Of the sets of that many tanks with room, the least distance in all:
  // best[j][c] for j tanks with c places (c capped at count), over the
  // tanks nearest first, so that ties keep the nearer ones.
  std::sort(tanks.begin(), tanks.end(), [near](const auto& a, const auto& b) {
    const long da = tankDistance(a.first, near), db = tankDistance(b.first, near);
    return da != db ? da < db : a.first < b.first;
  });
  const long kNone = LONG_MAX;
  const size_t n = tanks.size();
  // best[i][j][c]: over the first i tanks.
  std::vector<std::vector<std::vector<long>>> best(
      n + 1, std::vector<std::vector<long>>(fewest + 1, std::vector<long>(count + 1, kNone)));
  best[0][0][0] = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= fewest; ++j)
      for (size_t c = 0; c <= count; ++c) {
        if (best[i][j][c] == kNone) continue;
        best[i + 1][j][c] = std::min(best[i + 1][j][c], best[i][j][c]);
        if (j < fewest) {
          const size_t to = std::min(count, c + tanks[i].second);
          best[i + 1][j + 1][to] =
              std::min(best[i + 1][j + 1][to], best[i][j][c] + tankDistance(tanks[i].first, near));
        }
      }
  // Back from the end: a tank is taken when leaving it out does not reach
  // the same sum, so that the nearer of two equal choices stays.
  std::vector<int> chosen;
  size_t j = fewest, c = count;
  for (size_t i = n; i > 0; --i) {
    if (best[i - 1][j][c] == best[i][j][c]) continue;
    // Taken: find the c before it.
    const long d = tankDistance(tanks[i - 1].first, near);
    for (size_t before = 0; before <= count; ++before)
      if (best[i - 1][j - 1][before] != kNone && std::min(count, before + tanks[i - 1].second) == c &&
          best[i - 1][j - 1][before] + d == best[i][j][c]) {
        chosen.push_back(tanks[i - 1].first);
        --j;
        c = before;
        break;
      }
  }
  std::sort(chosen.begin(), chosen.end(), [near](int a, int b) {
    const long da = tankDistance(a, near), db = tankDistance(b, near);
    return da != db ? da < db : a < b;
  });
  for (int tank : chosen)
    for (const FreePlace* p : byTank[tank])
      if (plan.places.size() < count) plan.places.push_back(*p);
  plan.fits = true;
  plan.tanks = static_cast<int>(chosen.size());
  return plan;
}

bool planEvacuation(qev::db::Connection& store, int tank, const std::vector<int>& allowed, EvacuationPlan* plan,
                    std::string* error, const PlaceRights* rights) {
  *plan = EvacuationPlan{};
  // The tank's racks and boxes that hold samples, with their types.
  qev::db::Rows rows;
  if (!store.query("select r.num_node, r.chr_otherattr, b.num_node, b.chr_otherattr from container_node r"
                   " join container_node b on b.num_fnode = r.num_node"
                   " where r.num_fnode = ? and b.num_node in (select c.num_fnode2 from sample_info s join"
                   " container_node c on c.num_node = s.num_node where s.num_deleted = 0 and c.num_fnode0 = ?)"
                   " order by r.num_posinfnode, b.num_posinfnode",
                   {tank, tank}, &rows, error))
    return false;
  std::vector<int> racks;
  std::map<int, std::string> rackType;
  std::map<int, std::vector<std::pair<int, std::string>>> boxesOf;
  for (const qev::db::Row& r : rows) {
    const int rack = number(r[0]);
    if (boxesOf.find(rack) == boxesOf.end()) racks.push_back(rack);
    rackType[rack] = blankToEmpty(r[1]);
    boxesOf[rack].push_back({number(r[2]), blankToEmpty(r[3])});
  }
  std::vector<int> targets = allowed;
  std::set<int> taken;
  std::map<std::string, std::vector<FreePlace>> freeRacksOf, freeBoxesOf;
  const auto others = [&](std::vector<FreePlace>* places) {
    if (rights != nullptr) rights->keepAllowed(places);
    places->erase(std::remove_if(places->begin(), places->end(),
                                 [&](const FreePlace& p) {
                                   return p.tank == tank || p.empty ||
                                          (!targets.empty() &&
                                           std::find(targets.begin(), targets.end(), p.tank) == targets.end());
                                 }),
                  places->end());
    std::stable_sort(places->begin(), places->end(), [tank](const FreePlace& a, const FreePlace& b) {
      const long da = tankDistance(a.tank, tank), db = tankDistance(b.tank, tank);
      return da != db ? da < db : a.tank < b.tank;
    });
  };
  // A rack's layout below it: its box positions with their types. A rack
  // moves whole only into a rack of the same.
  std::map<int, std::string> layouts;
  const auto layoutOf = [&](int rack, std::string* layout) {
    if (const auto known = layouts.find(rack); known != layouts.end()) {
      *layout = known->second;
      return true;
    }
    qev::db::Rows boxes;
    if (!store.query("select num_posinfnode, chr_otherattr from container_node where num_fnode = ?"
                     " order by num_posinfnode",
                     {rack}, &boxes, error))
      return false;
    std::string text;
    for (const qev::db::Row& b : boxes) text += std::to_string(number(b[0])) + ":" + blankToEmpty(b[1]) + ";";
    *layout = layouts[rack] = text;
    return true;
  };
  std::set<int> partly;  // racks that some boxes are planned into
  for (int rack : racks) {
    const std::string& type = rackType[rack];
    if (freeRacksOf.find(type) == freeRacksOf.end()) {
      if (!freeRacks(store, type, &freeRacksOf[type], error)) return false;
      others(&freeRacksOf[type]);
    }
    std::string own;
    if (!layoutOf(rack, &own)) return false;
    bool placed = false;
    for (const FreePlace& p : freeRacksOf[type]) {
      if (taken.count(p.node) || partly.count(p.node)) continue;
      std::string theirs;
      if (!layoutOf(p.node, &theirs)) return false;
      if (theirs != own) continue;
      taken.insert(p.node);
      plan->steps.push_back({rack, p.node, 1});
      placed = true;
      break;
    }
    if (placed) continue;
    // No rack for it: its boxes one by one, each into a box of its type,
    // the racks of the other tanks' free boxes taken nearest first.
    for (const auto& [box, boxType] : boxesOf[rack]) {
      if (freeBoxesOf.find(boxType) == freeBoxesOf.end()) {
        if (!freeBoxes(store, boxType, &freeBoxesOf[boxType], error)) return false;
        others(&freeBoxesOf[boxType]);
      }
      bool boxPlaced = false;
      for (const FreePlace& p : freeBoxesOf[boxType])
        if (!taken.count(p.rack) && taken.insert(p.node).second) {
          partly.insert(p.rack);
          plan->steps.push_back({box, p.node, 2});
          boxPlaced = true;
          break;
        }
      if (!boxPlaced) plan->unplaced.push_back(box);
    }
  }
  return true;
}

}  // namespace qevstore
