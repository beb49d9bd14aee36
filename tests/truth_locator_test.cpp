// The truth locator of meshkit audit, transfer and tune: the inversion of an
// element's trilinear map, the element that holds a point (lowest-numbered on
// shared faces) against a search of every element, and the nearest centroid
// against a scan of all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/work_threads.h"
#include "box_mesh.h"
#include "geometry/centroids.h"
#include "geometry/hex_quadrature.h"
#include "hex_inverse.h"
#include "nearest_centroid.h"
#include "truth_locator.h"

namespace {

// The unit cube [0,1]^3 in the program's local node order.
void UnitCube(HexNodes& nodes) {
  for (int m = 0; m < kHexNodes; ++m) {
    for (int c = 0; c < 3; ++c) nodes[m][c] = 0.5 * (HexLocalNodes[m][c] + 1.0);
  }
}

// x(xi) of the trilinear map, from the shape functions.
void MapPoint(const HexNodes& nodes, const double xi[3], double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = 0.0;
  for (int m = 0; m < kHexNodes; ++m) {
    const double n = (1.0 + HexLocalNodes[m][0] * xi[0]) * (1.0 + HexLocalNodes[m][1] * xi[1]) *
                     (1.0 + HexLocalNodes[m][2] * xi[2]) / 8.0;
    for (int c = 0; c < 3; ++c) out[c] += n * nodes[m][c];
  }
}

TEST(HexInverse, UnitCubeAndItsMirrorHoldTheSamePoints) {
  HexNodes cube;
  UnitCube(cube);
  HexNodes mirror;  // nodes 2 and 4, 6 and 8 exchanged: volume -1
  UnitCube(mirror);
  for (int c = 0; c < 3; ++c) {
    std::swap(mirror[1][c], mirror[3][c]);
    std::swap(mirror[5][c], mirror[7][c]);
  }
  const double outside = 1.0 + 1e-6;
  const struct {
    double p[3];
    bool held;
  } kCases[] = {
      {{0.5, 0.5, 0.5}, true},        {{0.01, 0.99, 0.3}, true}, {{1.0, 0.5, 0.5}, true},
      {{0.0, 0.0, 0.0}, true},        {{1.0, 1.0, 1.0}, true},   {{outside, 0.5, 0.5}, false},
      {{0.5, -1e-6, 0.5}, false},     {{3.0, 0.5, 0.5}, false},  {{-40.0, 80.0, 1e6}, false},
      {{0.5, 0.5, 1.0 + 4e-8}, true},  // within the face tolerance (1e-7 of the reference cube is 5e-8 here)
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HexHolds(cube, c.p), c.held) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    EXPECT_EQ(HexHolds(mirror, c.p), c.held) << "mirrored, " << c.p[0] << " " << c.p[1] << " " << c.p[2];
    // The six tetrahedra of the fall-back tile a cube exactly.
    EXPECT_EQ(InsideTetrahedra(cube, c.p), c.held)
        << "tetrahedra, " << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
}

TEST(HexInverse, NewtonFindsTheReferencePointOfACurvedElement) {
  HexNodes nodes;
  UnitCube(nodes);
  // Bend the element: move the top face's corners unevenly, and one bottom corner.
  nodes[6][0] += 0.3;
  nodes[6][2] += 0.25;
  nodes[4][1] -= 0.2;
  nodes[2][2] -= 0.15;
  const double points[][3] = {{0.3, -0.9, 0.99}, {-1.0, 1.0, 0.0}, {0.999, 0.999, -0.999}, {0.0, 0.0, 0.0}};
  for (const auto& xi : points) {
    double p[3];
    MapPoint(nodes, xi, p);
    const ReferencePoint r = InvertTrilinear(nodes, p);
    ASSERT_TRUE(r.converged);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.xi[c], xi[c], 1e-10);
    EXPECT_TRUE(HexHolds(nodes, p));
  }
}

TEST(HexInverse, FlatTwistedAndNotANumberGiveAnAnswer) {
  HexNodes flat;  // all nodes in the plane z = 0
  UnitCube(flat);
  for (auto& node : flat) node[2] = 0.0;
  HexNodes twisted;  // the top face turned half a turn: the map folds
  UnitCube(twisted);
  for (int m = 4; m < 8; ++m) {
    twisted[m][0] = 1.0 - twisted[m][0];
    twisted[m][1] = 1.0 - twisted[m][1];
  }
  HexNodes collapsed = {};  // every node at the origin
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double points[][3] = {{0.5, 0.5, 0.0},
                              {0.5, 0.5, 0.5},
                              {0.1, 0.2, 0.9},
                              {nan, 0.5, 0.5},
                              {2.0, 2.0, 2.0}};
  for (const auto& p : points) {
    EXPECT_FALSE(HexHolds(collapsed, p));
    (void)HexHolds(twisted, p);  // any answer, but an answer
    if (std::isnan(p[0])) {
      EXPECT_FALSE(HexHolds(flat, p));
      EXPECT_FALSE(HexHolds(twisted, p));
    }
  }
  // The middle of the twisted element lies on its axis, inside it.
  const double middle[3] = {0.5, 0.5, 0.5};
  EXPECT_TRUE(HexHolds(twisted, middle));
  EXPECT_FALSE(InvertTrilinear(flat, middle).converged);
}

Mesh JitteredBox(int n, double jitter, uint64_t seed) {
  BoxSpec spec;
  spec.cells[0] = n;
  spec.cells[1] = n + 1;
  spec.cells[2] = n - 1;
  spec.rule = ZoneRule::Checker;
  spec.jitter = jitter;
  spec.seed = seed;
  Mesh mesh = BuildBoxMesh(spec);
  ComputeCentroids(mesh);
  return mesh;
}

int32_t HolderByScan(const Mesh& mesh, const double p[3]) {
  for (int32_t e = 0; e < mesh.kel; ++e) {
    HexNodes nodes;
    for (int m = 0; m < kNodesPerElement; ++m) {
      const size_t n = static_cast<size_t>(mesh.elemNodes[static_cast<size_t>(e) * 8 + m] - 1);
      nodes[m][0] = mesh.x[n];
      nodes[m][1] = mesh.y[n];
      nodes[m][2] = mesh.z[n];
    }
    if (HexHolds(nodes, p)) return e;
  }
  return kOutsidePrototype;
}

TEST(TruthLocator, GivesTheLowestHolderOfAScanOfEveryElement) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    const Mesh mesh = JitteredBox(7, 0.3, seed);
    const TruthLocator locator = BuildTruthLocator(mesh);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> coordinate(-0.1, 1.1);
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < 1500; ++i)
      points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Nodes and face centres lie on faces shared by several elements.
    for (int32_t n = 0; n < mesh.nz; n += 3) {
      points.push_back(
          {mesh.x[static_cast<size_t>(n)], mesh.y[static_cast<size_t>(n)], mesh.z[static_cast<size_t>(n)]});
    }
    for (int32_t e = 0; e < mesh.kel; e += 2) {
      std::array<double, 3> centre = {0.0, 0.0, 0.0};
      for (int m = 0; m < 4; ++m) {  // local nodes 1 to 4: the face zeta = -1
        const size_t n = static_cast<size_t>(mesh.elemNodes[static_cast<size_t>(e) * 8 + m] - 1);
        centre[0] += 0.25 * mesh.x[n];
        centre[1] += 0.25 * mesh.y[n];
        centre[2] += 0.25 * mesh.z[n];
      }
      points.push_back(centre);
    }
    int held = 0;
    for (const auto& p : points) {
      const int32_t expected = HolderByScan(mesh, p.data());
      ASSERT_EQ(LocateHolder(locator, p[0], p[1], p[2]), expected) << p[0] << " " << p[1] << " " << p[2];
      held += expected >= 0 ? 1 : 0;
    }
    EXPECT_GT(held, 900);
  }
}

TEST(TruthLocator, ResultsDoNotDependOnTheThreadCount) {
  const Mesh prototype = JitteredBox(20, 0.3, 7);
  Mesh target = JitteredBox(24, 0.2, 8);
  const TruthLocator locator = BuildTruthLocator(prototype);
  SetWorkThreads(1);
  const BulkVector<int32_t> one = LocateCentroids(locator, target);
  SetWorkThreads(2);
  const BulkVector<int32_t> two = LocateCentroids(locator, target);
  SetWorkThreads(0);
  EXPECT_EQ(one, two);
  ASSERT_EQ(one.size(), static_cast<size_t>(target.kel));
  for (const int32_t holder : one) EXPECT_GE(holder, 0);  // the same body: every centroid is held
}

// A locator built for the box of a target's centroids leaves out the
// prototype elements whose boxes miss it, and must still find every holder:
// targets inside, across the edge of and beyond the prototype, and one whose
// centroids lie on the prototype's faces and nodes at the box's very edge.
TEST(TruthLocator, TargetsBoxGivesTheHoldersOfTheWholeGrid) {
  BoxSpec faces;
  for (int c = 0; c < 3; ++c) {
    faces.cells[c] = 5;
    faces.low[c] = 0.05;
    faces.high[c] = 0.55;
  }
  BoxSpec inside = faces, across = faces, beyond = faces;
  for (int c = 0; c < 3; ++c) {
    inside.cells[c] = 9 + c;
    inside.low[c] = 0.13;
    inside.high[c] = 0.47;
    across.cells[c] = 7;
    across.low[c] = c == 0 ? 0.6 : 0.2;
    across.high[c] = c == 0 ? 1.4 : 0.9;
    beyond.low[c] = 1.5;
    beyond.high[c] = 2.0;
  }
  inside.jitter = 0.3;
  BoxSpec regular;
  for (int32_t& n : regular.cells) n = 10;
  const Mesh prototypes[2] = {JitteredBox(12, 0.3, 5), BuildBoxMesh(regular)};
  for (const Mesh& prototype : prototypes) {
    const TruthLocator whole = BuildTruthLocator(prototype);
    for (const BoxSpec& spec : {faces, inside, across, beyond}) {
      Mesh target = BuildBoxMesh(spec);
      ComputeCentroids(target);
      EXPECT_EQ(LocateTargetCentroids(prototype, target), LocateCentroids(whole, target))
          << spec.low[0] << " " << spec.high[0];
    }
  }
}

// Each element's box in the grid is the box of its nodes widened by
// kWidenBounds of its size and rounded outwards to the nearest floats: below
// and above zero, across it, for subnormal coordinates and flat elements, and
// for counts that do not fill the last batch of elements.
TEST(ElementGrid, BoxesAreTheNodesBoxesWidenedAndRoundedOutwards) {
  const struct {
    const char* name;
    float scale[3], shift[3];
  } kCases[] = {
      {"across zero", {1.0f, -1.0f, 3.0f}, {-0.5f, 0.25f, -1.5f}},
      {"subnormal", {1e-41f, -1e-41f, 1e-40f}, {0.0f, 0.0f, 0.0f}},
      {"flat at zero", {1.0f, 1e5f, 0.0f}, {0.0f, -3e4f, 0.0f}},
  };
  for (const auto& k : kCases) {
    Mesh mesh = JitteredBox(6, 0.3, 5);  // 210 elements
    for (size_t i = 0; i < mesh.x.size(); ++i) {
      mesh.x[i] = mesh.x[i] * k.scale[0] + k.shift[0];
      mesh.y[i] = mesh.y[i] * k.scale[1] + k.shift[1];
      mesh.z[i] = mesh.z[i] * k.scale[2] + k.shift[2];
    }
    const ElementGrid grid = BuildElementGrid(mesh);
    const float* axes[3] = {mesh.x.data(), mesh.y.data(), mesh.z.data()};
    for (int32_t e = 0; e < mesh.kel; ++e) {
      for (int c = 0; c < 3; ++c) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (int m = 0; m < kNodesPerElement; ++m) {
          const float v = axes[c][mesh.elemNodes[static_cast<size_t>(e) * 8 + m] - 1];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        const double pad = (static_cast<double>(hi) - static_cast<double>(lo)) * kWidenBounds;
        const double low = static_cast<double>(lo) - pad, high = static_cast<double>(hi) + pad;
        const float below = grid.bounds[static_cast<size_t>(e) * 6 + c];
        const float above = grid.bounds[static_cast<size_t>(e) * 6 + c + 3];
        const float inf = std::numeric_limits<float>::infinity();
        EXPECT_TRUE(below <= low && std::nextafter(below, inf) > low)
            << k.name << ", element " << e << ", axis " << c;
        EXPECT_TRUE(above >= high && std::nextafter(above, -inf) < high)
            << k.name << ", element " << e << ", axis " << c;
      }
    }
  }
}

TEST(TruthLocator, EmptyPrototypeHoldsNothing) {
  const Mesh empty;
  const TruthLocator locator = BuildTruthLocator(empty);
  EXPECT_EQ(LocateHolder(locator, 0.5, 0.5, 0.5), kOutsidePrototype);
  const CentroidGrid grid = BuildCentroidGrid(empty);
  EXPECT_EQ(NearestCentroid(grid, empty, 0.5, 0.5, 0.5), -1);
}

TEST(NearestCentroid, MatchesAScanWithTiesToTheLowestNumber) {
  Mesh mesh = JitteredBox(9, 0.4, 11);
  // Two elements sharing one centroid: the lower number must win.
  mesh.xc[40] = mesh.xc[7];
  mesh.yc[40] = mesh.yc[7];
  mesh.zc[40] = mesh.zc[7];
  const CentroidGrid grid = BuildCentroidGrid(mesh);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> coordinate(-3.0, 4.0);
  std::vector<std::array<double, 3>> points = {{mesh.xc[7], mesh.yc[7], mesh.zc[7]}, {1e6, -1e6, 0.5}};
  for (int i = 0; i < 2000; ++i)
    points.push_back({coordinate(random), coordinate(random), coordinate(random)});
  for (const auto& p : points) {
    int32_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int32_t e = 0; e < mesh.kel; ++e) {
      const double dx = static_cast<double>(mesh.xc[static_cast<size_t>(e)]) - p[0];
      const double dy = static_cast<double>(mesh.yc[static_cast<size_t>(e)]) - p[1];
      const double dz = static_cast<double>(mesh.zc[static_cast<size_t>(e)]) - p[2];
      const double d = dx * dx + dy * dy + dz * dz;
      if (d < bestDistance) {
        bestDistance = d;
        best = e;
      }
    }
    ASSERT_EQ(NearestCentroid(grid, mesh, p[0], p[1], p[2]), best) << p[0] << " " << p[1] << " " << p[2];
  }
  EXPECT_EQ(NearestCentroid(grid, mesh, mesh.xc[7], mesh.yc[7], mesh.zc[7]), 7);
}

}  // namespace
