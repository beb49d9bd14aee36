// The truth locator of meshkit audit, transfer and tune: the inversion of an
// element's trilinear map, one point at a time and in vector lanes; the
// element that holds a point (lowest-numbered on shared faces) by the grid of
// tests/reference against a search of every element, and by the search
// element by element against that grid; and the nearest centroid against a
// scan of all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/work_threads.h"
#include "files/box_mesh.h"
#include "geometry/centroids.h"
#include "geometry/hex_inverse.h"
#include "geometry/hex_quadrature.h"
#include "grid_locator.h"
#include "truth/element_boxes.h"
#include "truth/nearest_centroid.h"
#include "truth/point_buckets.h"
#include "truth/truth_locator.h"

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

// Eight elements of every kind the inversion meets, as single-precision
// nodes in lanes (x[m][l]: local node m of element l): a cube, two bent and
// jittered ones, a mirrored one, a flat one, a twisted one, one collapsed to
// a point and one of subnormal size.
struct ElementLanes {
  float x[8][kMapLanes], y[8][kMapLanes], z[8][kMapLanes];
  HexNodes nodes[kMapLanes];
};

ElementLanes AssortedElements(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  ElementLanes lanes{};
  for (int l = 0; l < kMapLanes; ++l) {
    HexNodes& nodes = lanes.nodes[l];
    UnitCube(nodes);
    for (auto& node : nodes) {
      for (double& v : node) {
        if (l == 1 || l == 2) v += jitter(random);
        if (l == 7) v *= 1e-39;
      }
    }
    if (l == 3) {
      for (int c = 0; c < 3; ++c) {
        std::swap(nodes[1][c], nodes[3][c]);
        std::swap(nodes[5][c], nodes[7][c]);
      }
    }
    if (l == 4) {
      for (auto& node : nodes) node[2] = 0.0;
    }
    if (l == 5) {
      for (int m = 4; m < 8; ++m) {
        nodes[m][0] = 1.0 - nodes[m][0];
        nodes[m][1] = 1.0 - nodes[m][1];
      }
    }
    if (l == 6) {
      for (auto& node : nodes) node[0] = node[1] = node[2] = 0.25;
    }
    for (int m = 0; m < 8; ++m) {
      for (int c = 0; c < 3; ++c) nodes[m][c] = static_cast<float>(nodes[m][c]);
      lanes.x[m][l] = static_cast<float>(nodes[m][0]);
      lanes.y[m][l] = static_cast<float>(nodes[m][1]);
      lanes.z[m][l] = static_cast<float>(nodes[m][2]);
    }
  }
  return lanes;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The maps made lane by lane are PrepareHexMap's, bit for bit; and every
// point the batches decide, against one element or across eight, gets
// HexHolds' answer: points inside, outside, on nodes and faces, far away and
// not numbers.
TEST(HexInverse, BatchesAnswerAsOnePointAtATime) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  int decided = 0, undecided = 0, heldDecided = 0;
  for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
    const ElementLanes lanes = AssortedElements(seed);
    HexMapLanes maps;
    PrepareHexMaps(lanes.x, lanes.y, lanes.z, maps);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> coordinate(-0.2, 1.2);
    std::vector<std::array<double, 3>> points = {{nan, 0.5, 0.5}, {0.5, inf, 0.5}, {1e300, -1e300, 0.0},
                                                 {0.0, 0.0, 0.0}, {1.0, 0.5, 0.5}, {0.25, 0.25, 0.25}};
    for (int i = 0; i < 90; ++i)
      points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    for (int l = 0; l < kMapLanes; ++l) {
      HexMap alone, ofLane;
      PrepareHexMap(lanes.nodes[l], alone);
      HexMapOfLane(maps, l, ofLane);
      for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(SameBits(alone.a[k][c], ofLane.a[k][c])) << l << " " << k;
      }
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(SameBits(alone.adjugate[r][c], ofLane.adjugate[r][c])) << l;
      }
      ASSERT_TRUE(SameBits(alone.enough, ofLane.enough)) << l;
      ASSERT_TRUE(SameBits(alone.inverseDet, ofLane.inverseDet)) << l;
      ASSERT_EQ(alone.affineInvertible, ofLane.affineInvertible) << l;
    }
    for (size_t first = 0; first + kPointLanes <= points.size(); first += kPointLanes) {
      PointBatch batch;
      for (int i = 0; i < kPointLanes; ++i) {
        batch.x[i] = points[first + i][0];
        batch.y[i] = points[first + i][1];
        batch.z[i] = points[first + i][2];
      }
      signed char across[kMapLanes];
      DecideAcross(maps, batch, across);
      for (int l = 0; l < kMapLanes; ++l) {
        const double p[3] = {batch.x[l], batch.y[l], batch.z[l]};
        const bool held = HexHolds(lanes.nodes[l], p);
        if (across[l] != kUndecided) {
          EXPECT_EQ(across[l] == kHeld, held) << "across, lane " << l;
        }
        decided += across[l] != kUndecided ? 1 : 0;
        heldDecided += across[l] == kHeld ? 1 : 0;
        undecided += across[l] == kUndecided ? 1 : 0;
        HexMap map;
        HexMapOfLane(maps, l, map);
        EXPECT_EQ(HexHolds(map, &lanes.x[0][l], &lanes.y[0][l], &lanes.z[0][l], kMapLanes, p), held) << l;
        signed char one[kPointLanes];
        DecideBatch(map, batch, 5, one);  // five points: the second vector has a lane to spare
        for (int i = 0; i < 5; ++i) {
          const double q[3] = {batch.x[i], batch.y[i], batch.z[i]};
          if (one[i] != kUndecided) {
            EXPECT_EQ(one[i] == kHeld, HexHolds(lanes.nodes[l], q)) << "batch, " << l;
          }
        }
      }
    }
  }
  // Both answers decided in the lanes, and work left to HexHolds.
  EXPECT_GT(heldDecided, 20);
  EXPECT_GT(decided - heldDecided, 20);
  EXPECT_GT(undecided, 20);
}

// A point 2e-6 outside a face in reference coordinates is not held, and one
// 4e-8 outside (within kFaceTolerance) is, on every path: one point at a time
// with the nodes in double or in single precision, and in the lanes, a batch
// against one element and one point per element across eight. The lanes
// decide every point of a parallelepiped (its map is affine: the first Newton
// step lands on the point); a bent cube's go on to the one-point path.
TEST(HexInverse, FaceToleranceOnEveryPath) {
  HexNodes parallelepiped;
  UnitCube(parallelepiped);
  for (auto& node : parallelepiped) {
    node[0] += 0.5 * node[1];
    node[1] += 0.25 * node[2];
  }
  HexNodes bent;
  UnitCube(bent);
  bent[6][0] += 0.25;
  bent[6][2] += 0.125;
  bent[4][1] -= 0.25;
  const struct {
    double xi[3];
    bool held;
  } kPoints[] = {
      {{1.0 + 2e-6, 0.3, -0.2}, false}, {{-0.4, -1.0 - 2e-6, 0.5}, false}, {{0.1, 0.6, 1.0 + 2e-6}, false},
      {{1.0 + 4e-8, 0.3, -0.2}, true},  {{-0.4, -1.0 - 4e-8, 0.5}, true},  {{0.1, 0.6, 1.0 + 4e-8}, true},
  };
  for (const bool affine : {true, false}) {
    const HexNodes& nodes = affine ? parallelepiped : bent;
    const char* name = affine ? "parallelepiped" : "bent cube";
    float x[8][kMapLanes], y[8][kMapLanes], z[8][kMapLanes];
    for (int m = 0; m < 8; ++m) {
      for (int l = 0; l < kMapLanes; ++l) {
        x[m][l] = static_cast<float>(nodes[m][0]);
        y[m][l] = static_cast<float>(nodes[m][1]);
        z[m][l] = static_cast<float>(nodes[m][2]);
      }
    }
    HexMapLanes maps;
    PrepareHexMaps(x, y, z, maps);
    HexMap map;
    PrepareHexMap(nodes, map);
    for (const auto& point : kPoints) {
      double p[3];
      MapPoint(nodes, point.xi, p);
      const std::string what = std::string(name) + ", xi " + std::to_string(point.xi[0]) + " " +
                               std::to_string(point.xi[1]) + " " + std::to_string(point.xi[2]);
      EXPECT_EQ(HexHolds(nodes, p), point.held) << what;
      EXPECT_EQ(HexHolds(map, &x[0][0], &y[0][0], &z[0][0], kMapLanes, p), point.held) << what << ", single";
      PointBatch batch;
      for (int l = 0; l < kPointLanes; ++l) {
        batch.x[l] = p[0];
        batch.y[l] = p[1];
        batch.z[l] = p[2];
      }
      signed char one[kPointLanes], across[kMapLanes];
      DecideBatch(map, batch, kPointLanes, one);
      DecideAcross(maps, batch, across);
      for (int l = 0; l < kPointLanes; ++l) {
        if (affine) {
          EXPECT_NE(one[l], kUndecided) << what << ", lane " << l;
          EXPECT_NE(across[l], kUndecided) << what << ", lane " << l;
        }
        if (one[l] != kUndecided) {
          EXPECT_EQ(one[l] == kHeld, point.held) << what << ", batch lane " << l;
        }
        if (across[l] != kUndecided) {
          EXPECT_EQ(across[l] == kHeld, point.held) << what << ", across lane " << l;
        }
      }
    }
  }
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
  const HugePageVector<int32_t> one = LocateCentroids(locator, target);
  SetWorkThreads(2);
  const HugePageVector<int32_t> two = LocateCentroids(locator, target);
  SetWorkThreads(0);
  EXPECT_EQ(one, two);
  ASSERT_EQ(one.size(), static_cast<size_t>(target.kel));
  for (const int32_t holder : one) EXPECT_GE(holder, 0);  // the same body: every centroid is held
}

// Two box meshes as one: b's elements numbered after a's, overlapping them.
Mesh Joined(const Mesh& a, const Mesh& b) {
  Mesh mesh = a;
  for (size_t i = 0; i < b.x.size(); ++i) {
    mesh.x.push_back(b.x[i]);
    mesh.y.push_back(b.y[i]);
    mesh.z.push_back(b.z[i]);
  }
  for (const int32_t n : b.elemNodes) mesh.elemNodes.push_back(n + a.nz);
  mesh.nz = a.nz + b.nz;
  mesh.kel = a.kel + b.kel;
  return mesh;
}

// The centroids searched element by element give the holders that the grid
// of elements gives centroid by centroid: targets inside, across the edge of
// and beyond the prototype, one whose centroids lie on the prototype's faces
// and nodes at the box's very edge, one with a centroid in each prototype
// element, and centroids that are not numbers; prototypes jittered, regular,
// and two meshes overlapping (the lower number must win); one thread or two.
TEST(TruthLocator, SearchByElementsGivesTheHoldersOfTheGrid) {
  BoxSpec faces;
  for (int c = 0; c < 3; ++c) {
    faces.cells[c] = 5;
    faces.low[c] = 0.05;
    faces.high[c] = 0.55;
  }
  BoxSpec inside = faces, across = faces, beyond = faces, each;
  for (int c = 0; c < 3; ++c) {
    inside.cells[c] = 9 + c;
    inside.low[c] = 0.13;
    inside.high[c] = 0.47;
    across.cells[c] = 7;
    across.low[c] = c == 0 ? 0.6 : 0.2;
    across.high[c] = c == 0 ? 1.4 : 0.9;
    beyond.low[c] = 1.5;
    beyond.high[c] = 2.0;
    each.cells[c] = 10;
  }
  inside.jitter = 0.3;
  BoxSpec regular;
  for (int32_t& n : regular.cells) n = 10;
  BoxSpec shifted = regular;
  for (int c = 0; c < 3; ++c) {
    shifted.cells[c] = 6;
    shifted.low[c] = 0.33;
    shifted.high[c] = 0.9;
  }
  const Mesh prototypes[3] = {JitteredBox(12, 0.3, 5), BuildBoxMesh(regular),
                              Joined(BuildBoxMesh(shifted), BuildBoxMesh(regular))};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Mesh& prototype : prototypes) {
    const TruthLocator whole = BuildTruthLocator(prototype);
    for (const BoxSpec& spec : {faces, inside, across, beyond, each}) {
      Mesh target = BuildBoxMesh(spec);
      ComputeCentroids(target);
      target.xc[3] = nan;
      target.zc[static_cast<size_t>(target.kel - 1)] = std::numeric_limits<float>::infinity();
      const HugePageVector<int32_t> expected = LocateCentroids(whole, target);
      for (const int threads : {1, 2}) {
        SetWorkThreads(threads);
        EXPECT_EQ(LocateTargetCentroids(prototype, target), expected)
            << spec.low[0] << " " << spec.high[0] << ", " << threads << " thread(s)";
      }
      SetWorkThreads(0);
      EXPECT_EQ(expected[3], kOutsidePrototype);
    }
  }
}

// An element whose nodes share a far side has a box that misses the box
// the sides were found for, however large the element and wherever the box
// lies against the nodes (on them, a hair beside them, around zero).
TEST(ElementBoxes, FarSidesMarkOnlyElementsWhoseBoxesMissTheBox) {
  Mesh mesh = JitteredBox(8, 0.45, 3);
  // A few huge elements: their boxes are widened far beyond the others'.
  for (int32_t e = 0; e < mesh.kel; e += 37) {
    const size_t n = static_cast<size_t>(mesh.elemNodes[static_cast<size_t>(e) * 8 + 6] - 1);
    mesh.x[n] += 3e4f;
  }
  const ElementGrid grid = BuildElementGrid(mesh);
  std::mt19937_64 random(9);
  std::uniform_int_distribution<size_t> node(0, mesh.x.size() - 1);
  int far = 0, near = 0;
  for (int trial = 0; trial < 60; ++trial) {
    float lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      const float* axis = c == 0 ? mesh.x.data() : c == 1 ? mesh.y.data() : mesh.z.data();
      float a = axis[node(random)], b = axis[node(random)];
      if (a > b) std::swap(a, b);
      // On nodes, or one float beside them.
      lo[c] = trial % 3 == 1 ? std::nextafter(a, 2.0f * a + 1.0f) : a;
      hi[c] = trial % 3 == 2 ? std::nextafter(b, -2.0f * b - 1.0f) : b;
      if (trial % 5 == 4) lo[c] = hi[c] = 0.0f;
    }
    const HugePageVector<uint8_t> sides = FarSides(mesh, BoxOfNodes(mesh), lo, hi);
    for (int32_t e = 0; e < mesh.kel; ++e) {
      unsigned shared = 0xff;
      for (int m = 0; m < 8; ++m)
        shared &= sides[static_cast<size_t>(mesh.elemNodes[static_cast<size_t>(e) * 8 + m] - 1)];
      const float* b = &grid.bounds[static_cast<size_t>(e) * 6];
      bool misses = false;
      for (int c = 0; c < 3; ++c) misses = misses || b[c + 3] < lo[c] || b[c] > hi[c];
      if (shared != 0) {
        EXPECT_TRUE(misses) << "element " << e << ", trial " << trial;
      }
      far += shared != 0 ? 1 : 0;
      near += shared == 0 ? 1 : 0;
    }
  }
  EXPECT_GT(far, 1000);
  EXPECT_GT(near, 1000);
}

// Every element's box lies within the reach of the elements; a centroid
// beyond it is left out of the cells, so that one far away does not stretch
// them over empty space, and is outside.
TEST(ElementBoxes, ReachHoldsEveryBoxAndFarCentroidsAreLeftOut) {
  Mesh mesh = JitteredBox(8, 0.45, 3);
  for (size_t n = 0; n < mesh.x.size(); n += 50) mesh.z[n] *= -3e5f;  // some elements reach far
  const ElementGrid grid = BuildElementGrid(mesh);
  float lo[3], hi[3];
  ReachOfElements(BoxOfNodes(mesh), lo, hi);
  for (int32_t e = 0; e < mesh.kel; ++e) {
    const float* b = &grid.bounds[static_cast<size_t>(e) * 6];
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(b[c] >= lo[c] && b[c + 3] <= hi[c]) << "element " << e << ", axis " << c;
  }
  Mesh target = JitteredBox(10, 0.2, 4);
  const size_t far = 17;
  target.xc[far] = 1e30f;
  const double width[3] = {0.05, 0.05, 0.05};
  const float unitLo[3] = {0.0f, 0.0f, 0.0f}, unitHi[3] = {1.0f, 1.0f, 1.0f};
  const PointBuckets points =
      BucketPoints(target.xc.data(), target.yc.data(), target.zc.data(), target.kel, width, unitLo, unitHi);
  EXPECT_EQ(points.number.size(), static_cast<size_t>(target.kel - 1));
  // Cells over the centroids kept, not stretched out to the far one.
  EXPECT_LE(points.hi[0], 1.0f);
  for (int c = 0; c < 3; ++c) EXPECT_GE(points.cells[c], 5) << c;
  EXPECT_EQ(LocateTargetCentroids(BuildBoxMesh(BoxSpec{}), target)[far], kOutsidePrototype);
}

// A target element near -1e38 on every axis, whose centroid overflows to
// -infinity in single precision, is outside the prototype; the centroids
// left out of the cells (that one, and one beyond the elements' reach) lower
// neither the cells' box nor anyone's answer.
TEST(TruthLocator, CentroidOverflowingToInfinityIsOutside) {
  BoxSpec far;
  for (int c = 0; c < 3; ++c) {
    far.low[c] = -1e38;
    far.high[c] = -9e37;
  }
  BoxSpec near;
  for (int32_t& n : near.cells) n = 3;
  Mesh target = Joined(BuildBoxMesh(near), BuildBoxMesh(far));
  ComputeCentroids(target);
  const size_t last = static_cast<size_t>(target.kel - 1);
  ASSERT_EQ(target.xc[last], -std::numeric_limits<float>::infinity());
  target.yc[0] = -5.0f;  // beyond the reach of the prototype's elements
  const double width[3] = {0.25, 0.25, 0.25};
  const float unitLo[3] = {0.0f, 0.0f, 0.0f}, unitHi[3] = {1.0f, 1.0f, 1.0f};
  const PointBuckets points =
      BucketPoints(target.xc.data(), target.yc.data(), target.zc.data(), target.kel, width, unitLo, unitHi);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(points.lo[c] >= 0.0f && points.hi[c] <= 1.0f) << c;
  const Mesh prototype = JitteredBox(4, 0.3, 2);
  const HugePageVector<int32_t> holders = LocateTargetCentroids(prototype, target);
  EXPECT_EQ(holders, LocateCentroids(BuildTruthLocator(prototype), target));
  EXPECT_EQ(holders[0], kOutsidePrototype);
  EXPECT_EQ(holders[last], kOutsidePrototype);
  EXPECT_GE(holders[1], 0);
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
