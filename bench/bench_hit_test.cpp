// The hit test of a press on the largest tank (256 sector-shaped rack
// positions), against a scan of 256 rectangles measured in the same run. A
// press inside the tank but near its end passes the radius test of every
// sector before it and computes their angles (the sector answers that lies
// within the tolerance of the two before it); a press outside the tank
// stops at the radius test of each sector.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "display/geometry.h"
#include "interaction/hit_testing.h"
#include "testing/test_host.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCount = 256;

// The tank256 layout: centre (162, 166), radius 145, counter-clockwise from twelve o'clock.
NodeRecord sectors() {
  NodeRecord r;
  std::memset(&r, 0, sizeof r);
  r.shapeKind = 2;
  r.elementCount = r.rows = kCount;
  r.cols = 1;
  for (int i = 0; i < kCount; ++i) {
    const double a = kPi / 2 + 2 * kPi * i / kCount, c = kPi / 2 + 2 * kPi * (i + 1) / kCount;
    r.elements[i] = ElementDef{static_cast<int32_t>(std::lround(162 + 145 * std::cos(a))),
                               static_cast<int32_t>(std::lround(166 - 145 * std::sin(a))),
                               162,
                               166,
                               static_cast<int32_t>(std::lround(162 + 145 * std::cos(c))),
                               static_cast<int32_t>(std::lround(166 - 145 * std::sin(c))),
                               {0}};
  }
  return r;
}

// 256 rectangles of a 16 x 16 grid.
NodeRecord rectangles() {
  NodeRecord r;
  std::memset(&r, 0, sizeof r);
  r.shapeKind = 1;
  r.elementCount = r.rows = kCount;
  r.cols = 1;
  for (int i = 0; i < kCount; ++i) {
    const int x = 2 + 20 * (i % 16), y = 2 + 20 * (i / 16);
    r.elements[i] = ElementDef{x, y, x + 18, y + 18, 0, 0, {0}};
  }
  return r;
}

ViewTransform useScale() {
  // The module's objects refer to the host services; the test host supplies them.
  qev::testing::resetHost();
  return ViewTransform{960 * kViewScaleFactor, 0, 0};  // a window of 1280 x 960
}

void BM_Baseline_Rectangles_Miss(benchmark::State& state) {
  const NodeRecord record = rectangles();
  const ViewTransform t = useScale();
  for (auto _ : state) benchmark::DoNotOptimize(gHitTestElement(t, record, 1270, 950));
}

void BM_Sectors_HitNearTheEnd(benchmark::State& state) {
  const NodeRecord record = sectors();
  const ViewTransform t = useScale();
  // Sector 253: the last sectors lie next to sector 0's first ray, within
  // whose tolerance sector 0 would answer.
  const double middle = kPi / 2 + 2 * kPi * (kCount - 2.5) / kCount;
  const int32_t x = gPicToClientX(t, static_cast<int32_t>(162 + 100 * std::cos(middle)));
  const int32_t y = gPicToClientY(t, static_cast<int32_t>(166 - 100 * std::sin(middle)));
  for (auto _ : state) benchmark::DoNotOptimize(gHitTestElement(t, record, x, y));
}

void BM_Sectors_Miss(benchmark::State& state) {
  const NodeRecord record = sectors();
  const ViewTransform t = useScale();
  for (auto _ : state) benchmark::DoNotOptimize(gHitTestElement(t, record, 1270, 950));
}

BENCHMARK(BM_Baseline_Rectangles_Miss);
BENCHMARK(BM_Sectors_HitNearTheEnd);
BENCHMARK(BM_Sectors_Miss);

}  // namespace

BENCHMARK_MAIN();
