// The truth of meshkit audit, transfer and tune: the grid over the prototype's
// elements and the search for the element holding each target centroid, on the
// pair of the side-by-side table (10^6 x 10^6, the target over the middle half).
#include <benchmark/benchmark.h>

#include "bench_meshes.h"
#include "truth_locator.h"

namespace {

void BM_TruthLocate(benchmark::State& state) {
  const Mesh prototype = CubeMesh(100, 0.0f, 1.0f);
  const Mesh target = CubeMesh(100, 0.25f, 0.75f);
  for (auto _ : state) {
    const TruthLocator locator = BuildTruthLocator(prototype);
    const BulkVector<int32_t> holders = LocateCentroids(locator, target);
    benchmark::DoNotOptimize(holders.data());
  }
}
BENCHMARK(BM_TruthLocate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
