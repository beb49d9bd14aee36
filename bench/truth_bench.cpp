// The truth of meshkit audit, transfer and tune: the grid over the prototype's
// elements and the search for the element holding each target centroid, on
// 10^6 x 10^6 elements: the pair of the side-by-side table (the target over
// the middle half), and the target over the whole prototype (at other points
// than its element centres), where every prototype element is in the grid.
// The CPU time is the process's, all threads.
#include <benchmark/benchmark.h>

#include "bench_meshes.h"
#include "truth/truth_locator.h"

namespace {

void BM_TruthLocate(benchmark::State& state, float lo, float hi) {
  const Mesh prototype = CubeMesh(100, 0.0f, 1.0f);
  const Mesh target = CubeMesh(100, lo, hi);
  for (auto _ : state) {
    const HugePageVector<int32_t> holders = LocateTargetCentroids(prototype, target);
    benchmark::DoNotOptimize(holders.data());
  }
}
BENCHMARK_CAPTURE(BM_TruthLocate, MiddleHalf, 0.25f, 0.75f)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TruthLocate, WholeOverlap, 0.0013f, 0.9987f)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
