#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_meshes.h"
#include "geometry/element_pass.h"
#include "geometry/element_volume.h"
#include "mesh/xyz_file.h"
#include "recio/open_unit.h"
#include "transfer/zone_transfer.h"

namespace {

// A refined target in the middle of a coarser prototype: both n^3 elements,
// the target over [0.25, 0.75]^3, the prototype over [0, 1]^3.
struct TransferCase {
  Mesh prototype;
  Mesh target;
  BoxTable boxes;
  explicit TransferCase(int n, bool wholeBody = false)
      : prototype(CubeMesh(n, 0.0f, 1.0f)),
        target(CubeMesh(n, 0.25f, 0.75f)),
        boxes(wholeBody ? WholeBodyBoxes(1.0f / static_cast<float>(n))
                        : SlabBoxes(1.0f / static_cast<float>(n))) {}
};

void RunTransfer(benchmark::State& state, TransferSearch search) {
  const int n = static_cast<int>(std::lround(std::cbrt(static_cast<double>(state.range(0)))));
  TransferCase c(n, state.range(1) != 0);
  const std::vector<ZoneBox> boxes = BoxesInUse(c.boxes);
  for (auto _ : state) {
    const TransferResult result = Transfer(boxes, c.prototype, c.target, search);
    benchmark::DoNotOptimize(result.counts.replaceCount);
  }
  state.counters["elements"] = static_cast<double>(c.target.kel);
}

void BM_TransferExhaustive(benchmark::State& state) { RunTransfer(state, TransferSearch::Exhaustive); }
void BM_TransferIndexed(benchmark::State& state) { RunTransfer(state, TransferSearch::Indexed); }

// Arguments: elements of each mesh; box table (0: 20 slabs along x, 1: 20
// boxes that each hold the whole body).
BENCHMARK(BM_TransferExhaustive)
    ->Args({10648, 0})
    ->Args({10648, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TransferIndexed)
    ->Args({10648, 0})
    ->Args({10648, 1})
    ->Args({103823, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

// The transfer as the run does it: with a pass over the target, box membership
// from the masks and the searches ahead spread over the threads.
void BM_TransferFromPasses(benchmark::State& state) {
  const int n = static_cast<int>(std::lround(std::cbrt(static_cast<double>(state.range(0)))));
  TransferCase c(n, state.range(1) != 0);
  ElementPass pass;
  RunElementPass(c.target, pass, PassParts::VolumesAndCentroids);
  const std::vector<ZoneBox> boxes = BoxesInUse(c.boxes);
  for (auto _ : state) {
    const TransferResult result = Transfer(boxes, c.prototype, c.target, TransferSearch::Indexed, &pass);
    benchmark::DoNotOptimize(result.counts.replaceCount);
  }
  state.counters["elements"] = static_cast<double>(c.target.kel);
}
BENCHMARK(BM_TransferFromPasses)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The transfer as the run does it, on meshes of 10^6, 10^7 and 10^8 elements
// given by their centroids alone: a jittered prototype over [0, 1]^3, a target
// over [0.25, 0.75]^3 numbered in space order (argument 1: 0) or at random
// (1), 20 slab boxes. Per element, the time should not grow with the size,
// though at 10^8 the arrays are far larger than the caches. The 10^8 pair
// (4 GB) runs only with FILL_BENCH_1E8=1 in the environment.
void BM_TransferAtScale(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Mesh prototype = CentroidGrid(n, 0.0f, 1.0f, 0.3f, false);
  Mesh target = CentroidGrid(n, 0.25f, 0.75f, 0.0f, state.range(1) != 0);
  const std::vector<ZoneBox> boxes = BoxesInUse(SlabBoxes(1.0f / static_cast<float>(n)));
  ElementPass pass;
  pass.elementVolume.assign(static_cast<size_t>(target.kel), 0.125f / static_cast<float>(target.kel));
  pass.raised.assign(static_cast<size_t>(StretchCount(target.kel)), 0);
  for (auto _ : state) {
    const TransferResult result = Transfer(boxes, prototype, target, TransferSearch::Indexed, &pass);
    benchmark::DoNotOptimize(result.counts.replaceCount);
  }
  state.counters["ns/element"] =
      benchmark::Counter(static_cast<double>(target.kel),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void ScaleArguments(benchmark::internal::Benchmark* b) {
  for (const int n : {100, 216, 464}) {
    if (n == 464 && std::getenv("FILL_BENCH_1E8") == nullptr) continue;
    b->Args({n, 0});
  }
  b->Args({216, 1});
}
BENCHMARK(BM_TransferAtScale)->Apply(ScaleArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scratch folder with the meshes of one size, written once per process.
std::string ScratchFolder(int n) {
  const std::string dir = "/tmp/fill-bench-" + std::to_string(getpid()) + "-" + std::to_string(n);
  if (mkdir(dir.c_str(), 0755) == 0) {
    TransferCase c(n);
    WriteMeshFiles(dir + "/proto", c.prototype);
    WriteMeshFiles(dir + "/target", c.target);
    std::ofstream(dir + "/a.txt") << MeshGroupText(c.boxes);
    std::ofstream(dir + "/answers") << "proto\ntarget\n\n";
  }
  return dir;
}

void BM_ReadXyz(benchmark::State& state) {
  const std::string dir = ScratchFolder(100);
  for (auto _ : state) {
    Mesh mesh;
    OpenUnit(9, dir + "/proto.xyz", "unformatted", false);
    ReadXyzHeader(9, mesh);
    ReadXyzBody(9, mesh);
    CloseAllUnits();
    benchmark::DoNotOptimize(mesh.x.data());
  }
}
BENCHMARK(BM_ReadXyz)->Unit(benchmark::kMillisecond);

void BM_ElementVolumes(benchmark::State& state) {
  const Mesh mesh = CubeMesh(100, 0.0f, 1.0f);
  for (auto _ : state) {
    std::vector<float> volumes = ElementVolumes(mesh, kNodesPerElement);
    benchmark::DoNotOptimize(volumes.data());
  }
}
BENCHMARK(BM_ElementVolumes)->Unit(benchmark::kMillisecond);

// The one pass over a mesh that yields both volumes and the centroids, with as
// many threads as the process has CPUs.
void BM_ElementPass(benchmark::State& state) {
  Mesh mesh = CubeMesh(100, 0.0f, 1.0f);
  for (auto _ : state) {
    ElementPass pass;
    RunElementPass(mesh, pass, PassParts::VolumesAndCentroids);
    benchmark::DoNotOptimize(pass.zoneVolume.data());
  }
}
BENCHMARK(BM_ElementPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the vectorised volume kernel alone on one thread, 10^6 elements,
// into storage already touched.
void BM_FloorVolumeKernel(benchmark::State& state) {
  const Mesh mesh = CubeMesh(100, 0.0f, 1.0f);
  const size_t n = static_cast<size_t>(mesh.kel);
  std::vector<double> zoneVolume(n);
  std::vector<float> elementVolume(n);
  for (auto _ : state) {
    ElementKernel(mesh, 0, mesh.kel, zoneVolume.data(), elementVolume.data(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(zoneVolume.data());
  }
}
BENCHMARK(BM_FloorVolumeKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the bytes of the three input files of a whole run (10^6 x 10^6),
// read from the page cache in 2 MiB blocks into one buffer.
void BM_FloorReadInput(benchmark::State& state) {
  const std::string dir = ScratchFolder(100);
  std::vector<char> buffer(size_t{2} << 20);
  for (auto _ : state) {
    int64_t total = 0;
    for (const char* name : {"/proto.xyz", "/proto.lam", "/target.xyz"}) {
      const int fd = open((dir + name).c_str(), O_RDONLY);
      ssize_t n;
      while ((n = read(fd, buffer.data(), buffer.size())) > 0) total += n;
      close(fd);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_FloorReadInput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program on 10^6 x 10^6 elements and 20 boxes, as a user runs it.
void BM_WholeRun(benchmark::State& state) {
  const std::string dir = ScratchFolder(100);
  const std::string command =
      "cd " + dir + " && cp proto.lam proto.lam.keep && " + FILL_BINARY + " < answers > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("fill failed");
  }
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
