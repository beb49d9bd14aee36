#include "truth/truth_locator.h"

#include <algorithm>
#include <atomic>

#include "geometry/hex_inverse.h"
#include "truth/element_boxes.h"
#include "truth/point_buckets.h"
#include "truth/stretches.h"

namespace {

// Holders are compared as unsigned numbers: kOutsidePrototype, which each
// centroid holds until an element is found, then lies above every element.
static_assert(kOutsidePrototype == -1, "no holder ranks above every element");
uint32_t Rank(int32_t holder) { return static_cast<uint32_t>(holder); }

// Lowers holder to e unless it already holds a lower number. The least of the
// holders found is the same whichever thread finds which first.
void LowerTo(int32_t& holder, int32_t e) {
  std::atomic_ref<int32_t> ref(holder);
  int32_t now = ref.load(std::memory_order_relaxed);
  while (Rank(e) < Rank(now) && !ref.compare_exchange_weak(now, e, std::memory_order_relaxed)) {
  }
}

static_assert(kMapLanes == kBoxLanes && kSpanLanes == kBoxLanes,
              "a batch of element maps is a batch of boxes");

// The points a batch of elements must be tested against. The points of an
// element go into a batch of its own (Candidates), tested against its map
// alone; but where an element has one point only, the point goes into its
// lane of a batch across the elements, tested against all their maps at
// once. The maps are made at the first test.
struct BatchSweep {
  BatchSweep(const BoxBatch& b, int32_t e) : batch(b), first(e) {}

  const BoxBatch& batch;
  int32_t first;
  bool ready = false;
  HexMapLanes maps;
  PointBatch across;
  int32_t* acrossHolder[kMapLanes] = {};

  void MakeMaps() {
    if (ready) return;
    PrepareHexMaps(batch.x, batch.y, batch.z, maps);
    ready = true;
  }

  bool Holds(const HexMap& map, int lane, double x, double y, double z) const {
    const double point[3] = {x, y, z};
    return HexHolds(map, &batch.x[0][lane], &batch.y[0][lane], &batch.z[0][lane], kBoxLanes, point);
  }

  void Finish() {
    bool any = false;
    for (int l = 0; l < kMapLanes; ++l) {
      any = any || acrossHolder[l] != nullptr;
      if (acrossHolder[l] == nullptr) across.x[l] = across.y[l] = across.z[l] = 0.0;
    }
    if (!any) return;
    MakeMaps();
    signed char answer[kMapLanes];
    DecideAcross(maps, across, answer);
    for (int l = 0; l < kMapLanes; ++l) {
      if (acrossHolder[l] == nullptr) continue;
      bool held = answer[l] == kHeld;
      if (answer[l] == kUndecided) {
        HexMap map;
        HexMapOfLane(maps, l, map);
        held = Holds(map, l, across.x[l], across.y[l], across.z[l]);
      }
      if (held) LowerTo(*acrossHolder[l], first + l);
    }
  }
};

// An element's points, tested eight at a time against its map.
struct Candidates {
  Candidates(BatchSweep& s, int l) : sweep(s), lane(l) {}

  BatchSweep& sweep;
  int lane;
  bool ready = false;
  HexMap map;
  PointBatch points;
  int32_t* holderOf[kPointLanes];
  int count = 0;

  void Add(float x, float y, float z, int32_t* holder) {
    points.x[count] = x;
    points.y[count] = y;
    points.z[count] = z;
    holderOf[count] = holder;
    if (++count == kPointLanes) Test();
  }

  // The last points: one point alone, where the element has no others, goes
  // into the batch across the elements.
  void Finish() {
    if (count == 1 && !ready) {
      sweep.across.x[lane] = points.x[0];
      sweep.across.y[lane] = points.y[0];
      sweep.across.z[lane] = points.z[0];
      sweep.acrossHolder[lane] = holderOf[0];
      return;
    }
    Test();
  }

  void Test() {
    if (count == 0) return;
    if (!ready) {
      sweep.MakeMaps();
      HexMapOfLane(sweep.maps, lane, map);
      ready = true;
    }
    signed char answer[kPointLanes];
    if (count > 1) {
      // The lanes up to the next multiple of four repeat the first point.
      for (int l = count; l < kPointLanes; ++l) {
        points.x[l] = points.x[0];
        points.y[l] = points.y[0];
        points.z[l] = points.z[0];
      }
      DecideBatch(map, points, count, answer);
    } else {
      answer[0] = kUndecided;  // one point alone is quicker without the lanes
    }
    const int32_t element = sweep.first + lane;
    for (int l = 0; l < count; ++l) {
      bool held = answer[l] == kHeld;
      if (answer[l] == kUndecided) {
        held = sweep.Holds(map, lane, points.x[l], points.y[l], points.z[l]);
      }
      if (held) LowerTo(*holderOf[l], element);
    }
    count = 0;
  }
};

// Element e, lane l of its batch with box box[.][l] reaching the cells
// [first[c][l], last[c][l]] on axis c: tests the points in its box that no
// lower-numbered element is known to hold against the element.
void SweepElement(const PointBuckets& points, BatchSweep& sweep, const float (&box)[6][kBoxLanes],
                  const int32_t (&firstCell)[3][kBoxLanes], const int32_t (&lastCell)[3][kBoxLanes], int l,
                  HugePageVector<int32_t>& holders) {
  const float b[6] = {box[0][l], box[1][l], box[2][l], box[3][l], box[4][l], box[5][l]};
  const int32_t first[3] = {firstCell[0][l], firstCell[1][l], firstCell[2][l]};
  const int32_t last[3] = {lastCell[0][l], lastCell[1][l], lastCell[2][l]};
  const int32_t e = sweep.first + l;
  Candidates candidates(sweep, l);
  const int32_t nx = points.cells[0], ny = points.cells[1];
  for (int32_t k = first[2]; k <= last[2]; ++k) {
    for (int32_t j = first[1]; j <= last[1]; ++j) {
      const int64_t row = (int64_t{k} * ny + j) * nx;
      const int32_t end = points.cellStart[static_cast<size_t>(row + last[0] + 1)];
      for (int32_t i = points.cellStart[static_cast<size_t>(row + first[0])]; i < end; ++i) {
        const size_t s = static_cast<size_t>(i);
        const float x = points.x[s], y = points.y[s], z = points.z[s];
        if (!(x >= b[0] && x <= b[3] && y >= b[1] && y <= b[4] && z >= b[2] && z <= b[5])) continue;
        int32_t& holder = holders[static_cast<size_t>(points.number[s])];
        if (Rank(std::atomic_ref<int32_t>(holder).load(std::memory_order_relaxed)) < Rank(e)) continue;
        candidates.Add(x, y, z, &holder);
      }
    }
  }
  candidates.Finish();
}

// The points' cells are about this share of an element wide: an element's
// box then reaches few points beyond its own, in few rows of cells.
constexpr double kCellsPerElement = 0.7;

// The mean width of the prototype's element boxes on each axis, from a
// sample of about kSample elements spread evenly over the numbers (0 where
// there are none).
void MeanElementWidth(const Mesh& mesh, double (&width)[3]) {
  constexpr int32_t kSample = 4096;
  const int32_t kel = std::max(mesh.kel, 0);
  const int32_t step = std::max<int32_t>(1, kel / kSample);
  const float* axes[3] = {mesh.x.data(), mesh.y.data(), mesh.z.data()};
  double sum[3] = {0.0, 0.0, 0.0};
  int32_t taken = 0;
  for (int32_t e = 0; e < kel; e += step) {
    const int32_t* nodes = &mesh.elemNodes[static_cast<size_t>(e) * kNodesPerElement];
    for (int c = 0; c < 3; ++c) {
      float lo = axes[c][nodes[0] - 1], hi = lo;
      for (int m = 1; m < kNodesPerElement; ++m) {
        const float v = axes[c][nodes[m] - 1];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      sum[c] += static_cast<double>(hi) - static_cast<double>(lo);
    }
    ++taken;
  }
  for (int c = 0; c < 3; ++c) width[c] = taken > 0 ? sum[c] / taken : 0.0;
}

// True when each of elements first .. first + count - 1 has all its nodes
// beyond the points' box on one side.
bool AllFar(const Mesh& mesh, const HugePageVector<uint8_t>& sides, int32_t first, int32_t count) {
  const int32_t* nodes = &mesh.elemNodes[static_cast<size_t>(first) * kNodesPerElement];
  for (int32_t i = 0; i < count * kNodesPerElement; i += kNodesPerElement) {
    unsigned shared = 0xff;
    for (int m = 0; m < kNodesPerElement; ++m) shared &= sides[static_cast<size_t>(nodes[i + m] - 1)];
    if (shared == 0) return false;
  }
  return true;
}

}  // namespace

// Element by element: each prototype element tests the target centroids in
// its box, so that its map is made ready once for all of them, and each
// centroid keeps the lowest-numbered element that holds it: every element
// whose box holds a centroid is tried, so the answer is the first holder of
// a search point by point over those elements in ascending order.
HugePageVector<int32_t> LocateTargetCentroids(const Mesh& prototype, const Mesh& target) {
  const int32_t kel = std::max(target.kel, 0);
  double width[3];
  MeanElementWidth(prototype, width);
  for (double& w : width) w *= kCellsPerElement;
  // A centroid beyond every element's box is outside, and left out of the
  // cells: one far away would otherwise stretch them over empty space.
  const NodeBox nodes = BoxOfNodes(prototype);
  float reachLo[3] = {}, reachHi[3] = {};
  if (!nodes.empty) ReachOfElements(nodes, reachLo, reachHi);
  const PointBuckets points = BucketPoints(target.xc.data(), target.yc.data(), target.zc.data(),
                                           nodes.empty ? 0 : kel, width, reachLo, reachHi);
  HugePageVector<int32_t> holders;
  ResizeOnHugePages(holders, static_cast<size_t>(kel));
  ForStretches(kel, [&](int32_t first, int32_t last) {
    std::fill(holders.begin() + first, holders.begin() + last, kOutsidePrototype);
  });
  if (points.number.empty()) return holders;
  const HugePageVector<uint8_t> sides = FarSides(prototype, nodes, points.lo, points.hi);
  ForStretches(std::max(prototype.kel, 0), [&](int32_t first, int32_t last) {
    BoxBatch batch;
    float box[6][kBoxLanes];
    for (int32_t e = first; e < last; e += kBoxLanes) {
      const int32_t count = std::min(kBoxLanes, last - e);
      if (AllFar(prototype, sides, e, count)) continue;
      GatherBoxBatch(prototype, e, count, batch);
      BoxKernel(batch, box);
      int32_t firstCell[3][kBoxLanes], lastCell[3][kBoxLanes], meets[kBoxLanes];
      CellSpans(points, box, firstCell, lastCell, meets);
      BatchSweep sweep(batch, e);
      for (int l = 0; l < count; ++l) {
        if (meets[l] != 0) SweepElement(points, sweep, box, firstCell, lastCell, l, holders);
      }
      sweep.Finish();
    }
  });
  return holders;
}
