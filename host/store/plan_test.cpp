// The ranking of free places against a search of every set of tanks.
#include "host/store/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>

namespace qevstore {
namespace {

// The fewest tanks with room for count places and, of those sets, the least
// sum of distances: every subset of the tanks tried.
std::pair<int, long> bruteForce(const std::map<int, size_t>& room, size_t count, int near) {
  std::vector<std::pair<int, size_t>> tanks(room.begin(), room.end());
  int bestSize = INT_MAX;
  long bestSum = LONG_MAX;
  for (unsigned mask = 1; mask < (1u << tanks.size()); ++mask) {
    size_t total = 0;
    long sum = 0;
    int size = 0;
    for (size_t i = 0; i < tanks.size(); ++i)
      if (mask & (1u << i)) {
        total += tanks[i].second;
        sum += tankDistance(tanks[i].first, near);
        ++size;
      }
    if (total < count) continue;
    if (size < bestSize || (size == bestSize && sum < bestSum)) {
      bestSize = size;
      bestSum = sum;
    }
  }
  return {bestSize, bestSum};
}

TEST(RankPlaces, TakesTheFewestTanksThenTheNearestAsAFullSearchDoes) {
  std::mt19937 random(23);
  int fitted = 0;
  for (int round = 0; round < 400; ++round) {
    const int tanks = 1 + static_cast<int>(random() % 8);
    std::vector<FreePlace> places;
    std::map<int, size_t> room;
    int node = 1000;
    for (int t = 0; t < tanks; ++t) {
      const int tank = 1 + static_cast<int>(random() % 40);
      if (room.count(tank)) continue;
      const size_t free = random() % 7;
      if (free > 0) room[tank] = free;
      for (size_t b = 0; b < free; ++b) places.push_back({tank, 0, 1, ++node, static_cast<int>(b + 1), "g4", false});
    }
    const size_t count = 1 + random() % 12;
    const int near = random() % 3 == 0 ? 0 : 1 + static_cast<int>(random() % 40);
    SCOPED_TRACE("round " + std::to_string(round));
    const FitPlan plan = rankPlaces(places, count, near);
    size_t total = 0;
    for (const auto& r : room) total += r.second;
    EXPECT_EQ(plan.free, total);
    ASSERT_EQ(plan.fits, total >= count);
    if (!plan.fits) {
      EXPECT_TRUE(plan.places.empty());
      continue;
    }
    ++fitted;
    const auto [size, sum] = bruteForce(room, count, near);
    ASSERT_EQ(plan.places.size(), count);
    std::set<int> used;
    std::set<int> nodes;
    for (const FreePlace& p : plan.places) {
      used.insert(p.tank);
      nodes.insert(p.node);
    }
    EXPECT_EQ(nodes.size(), count) << "a place taken twice";
    EXPECT_EQ(static_cast<int>(used.size()), size);
    EXPECT_EQ(plan.tanks, size);
    long planSum = 0;
    for (int t : used) planSum += tankDistance(t, near);
    EXPECT_EQ(planSum, sum);
    // Filled nearest first: a farther tank's place never comes before a nearer one's.
    for (size_t i = 1; i < plan.places.size(); ++i)
      EXPECT_LE(tankDistance(plan.places[i - 1].tank, near), tankDistance(plan.places[i].tank, near));
  }
  EXPECT_GT(fitted, 100);
}

TEST(RankPlaces, NearestIsByTheTanksNumbers) {
  // Tanks 2, 5 and 9 with room for 3, 3 and 6: four places near 8 take tank
  // 9 alone; near 4, tank 9 too (fewest tanks before distance); three near 4 take tank 5.
  std::vector<FreePlace> places;
  int node = 0;
  for (const auto& [tank, free] : std::vector<std::pair<int, int>>{{2, 3}, {5, 3}, {9, 6}})
    for (int b = 1; b <= free; ++b) places.push_back({tank, 0, 1, ++node, b, "g4", false});
  const struct {
    size_t count;
    int near;
    std::vector<int> tanks;  // of the places, in order
  } cases[] = {
      {4, 8, {9, 9, 9, 9}}, {4, 4, {9, 9, 9, 9}}, {3, 4, {5, 5, 5}},     {3, 0, {2, 2, 2}},
      {7, 5, {5, 5, 5, 9, 9, 9, 9}},                  {12, 1, {2, 2, 2, 5, 5, 5, 9, 9, 9, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    const FitPlan plan = rankPlaces(places, c.count, c.near);
    std::vector<int> tanks;
    for (const FreePlace& p : plan.places) tanks.push_back(p.tank);
    EXPECT_EQ(tanks, c.tanks) << c.count << " near " << c.near;
  }
  EXPECT_FALSE(rankPlaces(places, 13, 0).fits);
  // Tanks left out of the allowed ones do not count.
  EXPECT_EQ(rankPlaces(places, 3, 9, {2, 5}).places.front().tank, 5);
}

}  // namespace
}  // namespace qevstore
