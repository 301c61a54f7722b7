// A cache hit of the node loader with a full NodeTable (2048 records of
// about 14.5 KB), against the plain scan from slot 0 that the table's index
// replaces, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "nodetype/node_table.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

namespace {

// Opens the module once on a fresh store and fills the node table with ids counting up from 5000,
// 5000 to 7047 for 2048 slots. The benchmarks share this one instance through module() and only
// read the table in their timed loops.
struct OpenModule {
  qev::testing::TempHome home;
  std::unique_ptr<qev::testing::FreshStore> store;
  OpenModule() {
    qev::testing::resetHost();
    qev::testing::host().homeDir = home.path();
    store = std::make_unique<qev::testing::FreshStore>(home.file("data/store.db"));
    char err[128];
    qev_open(store->handle(), nullptr, err, sizeof err);
    NodeRecord record{};
    record.elementCount = record.rows = 24;
    record.cols = 1;
    // Only nodeId differs between the records, so a lookup can tell them apart by nothing else.
    for (int32_t i = 0; i < kNodeTableSize; ++i) {
      record.nodeId = 5000 + i;
      gModule().nodes().store(record);
    }
  }
  // Runs before the members are destroyed, so the store's connection still exists while the module
  // closes; home, declared first, goes last.
  ~OpenModule() { qev_close(0, 0); }
};

OpenModule& module() {
  // Built on the first call, which each benchmark makes before its loop, so the filling is never
  // timed.
  static OpenModule instance;
  return instance;
}

// The lookup as a scan of every slot from the first.
const NodeRecord* scanFor(int32_t nodeId) {
  // The result points into the table itself, so the caller has to copy the record.
  const NodeRecord* records = gModule().nodes().records();
  for (int32_t slot = 0; slot < kNodeTableSize; ++slot)
    if (records[slot].nodeId == nodeId) return &records[slot];
  return nullptr;
}

void BM_BaselineScanAndCopy_LastSlot(benchmark::State& state) {
  module();
  NodeRecord out;
  for (auto _ : state) {
    const NodeRecord* found = scanFor(5000 + kNodeTableSize - 1);
    // Copies the whole record so that the scan also ends with a filled out, as the load does.
    std::memcpy(&out, found, sizeof out);
    benchmark::DoNotOptimize(out.nodeId);
  }
}

void BM_LoadNodeRecord_Hit_LastSlot(benchmark::State& state) {
  module();
  NodeTable& table = gModule().nodes();
  const ModuleContext& ctx = gModule().context();
  NodeRecord out;
  char err[128];
  for (auto _ : state) {
    table.load(ctx, &out, 5000 + kNodeTableSize - 1, err, sizeof err);
    benchmark::DoNotOptimize(out.nodeId);
  }
}

void BM_LoadNodeRecord_Hit_FirstSlot(benchmark::State& state) {
  module();
  NodeTable& table = gModule().nodes();
  const ModuleContext& ctx = gModule().context();
  NodeRecord out;
  char err[128];
  for (auto _ : state) {
    // The id stored first; set against the last id, it shows whether a hit's cost depends on
    // position.
    table.load(ctx, &out, 5000, err, sizeof err);
    benchmark::DoNotOptimize(out.nodeId);
  }
}

void BM_CopyOnly(benchmark::State& state) {
  module();
  const NodeRecord* records = gModule().nodes().records();
  NodeRecord out;
  for (auto _ : state) {
    // Indexes the slot directly, without a search: what the other timings add to this is the
    // lookup.
    std::memcpy(&out, &records[kNodeTableSize - 1], sizeof out);
    benchmark::DoNotOptimize(out.nodeId);
  }
}

BENCHMARK(BM_BaselineScanAndCopy_LastSlot);
BENCHMARK(BM_LoadNodeRecord_Hit_LastSlot);
BENCHMARK(BM_LoadNodeRecord_Hit_FirstSlot);
BENCHMARK(BM_CopyOnly);

}  // namespace

BENCHMARK_MAIN();
