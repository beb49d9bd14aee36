// The polyhedral form of a hexahedron and the overlap volumes of meshkit
// transfer --rule overlap: the form against the Gauss volume, its faces
// shared bit for bit; overlaps against exact answers (boxes, whose overlap
// is a product of interval overlaps; cubes cut by a plane; rotated cubes);
// conservation per element and per zone on jittered and curved meshes; the
// skip of elements far from zone boundaries against clipping every pair; the
// shapes (inverted, flat, twisted) and the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/work_threads.h"
#include "files/box_mesh.h"
#include "geometry/centroids.h"
#include "geometry/element_volume.h"
#include "geometry/hex_tetrahedra.h"
#include "truth/overlap_volumes.h"

namespace {

using Corners = std::array<std::array<double, 3>, kNodesPerElement>;

// One element with the given corners (local order), node numbers `numbers`.
Mesh OneElement(const Corners& corners, const std::array<int32_t, 8>& numbers = {1, 2, 3, 4, 5, 6, 7, 8}) {
  Mesh mesh;
  mesh.nz = 8;
  mesh.kel = 1;
  mesh.x.resize(8);
  mesh.y.resize(8);
  mesh.z.resize(8);
  for (int m = 0; m < 8; ++m) {
    const size_t n = static_cast<size_t>(numbers[static_cast<size_t>(m)] - 1);
    mesh.x[n] = static_cast<float>(corners[static_cast<size_t>(m)][0]);
    mesh.y[n] = static_cast<float>(corners[static_cast<size_t>(m)][1]);
    mesh.z[n] = static_cast<float>(corners[static_cast<size_t>(m)][2]);
  }
  mesh.elemNodes.assign(numbers.begin(), numbers.end());
  mesh.zone = {1};
  ComputeCentroids(mesh);
  return mesh;
}

// The box [lo, hi] in the program's local order.
Corners BoxCorners(const double (&lo)[3], const double (&hi)[3]) {
  static constexpr int kCorner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  Corners c;
  for (int m = 0; m < 8; ++m) {
    for (int a = 0; a < 3; ++a)
      c[static_cast<size_t>(m)][static_cast<size_t>(a)] = kCorner[m][a] ? hi[a] : lo[a];
  }
  return c;
}

HexForm FormOf(const Mesh& mesh, int32_t e = 1) {
  HexForm form;
  FormOfElement(mesh, e, form);
  return form;
}

Mesh Box(int nx, int ny, int nz, const double (&lo)[3], const double (&hi)[3],
         ZoneRule rule = ZoneRule::SlabZ, double jitter = 0.0, int slabs = 0) {
  BoxSpec spec;
  spec.cells[0] = nx;
  spec.cells[1] = ny;
  spec.cells[2] = nz;
  for (int a = 0; a < 3; ++a) {
    spec.low[a] = lo[a];
    spec.high[a] = hi[a];
  }
  spec.rule = rule;
  spec.jitter = jitter;
  spec.slabs = slabs;
  Mesh mesh = BuildBoxMesh(spec);
  ComputeCentroids(mesh);
  return mesh;
}

double IntervalOverlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// The box of element e (from 0) of an undisturbed box mesh, from its nodes 1 and 7.
void ElementBox(const Mesh& mesh, int32_t e, double (&lo)[3], double (&hi)[3]) {
  const int32_t* n = &mesh.elemNodes[static_cast<size_t>(e) * 8];
  const size_t a = static_cast<size_t>(n[0] - 1), b = static_cast<size_t>(n[6] - 1);
  lo[0] = mesh.x[a], lo[1] = mesh.y[a], lo[2] = mesh.z[a];
  hi[0] = mesh.x[b], hi[1] = mesh.y[b], hi[2] = mesh.z[b];
}

double BoxOverlap(const Mesh& a, int32_t ea, const Mesh& b, int32_t eb) {
  double alo[3], ahi[3], blo[3], bhi[3];
  ElementBox(a, ea, alo, ahi);
  ElementBox(b, eb, blo, bhi);
  double v = 1.0;
  for (int c = 0; c < 3; ++c) v *= IntervalOverlap(alo[c], ahi[c], blo[c], bhi[c]);
  return v;
}

double Relative(double value, double expected) {
  return std::fabs(value - expected) / std::max(std::fabs(expected), 1e-300);
}

// The trilinear volume, the integral of the Jacobian determinant, by 2 x 2 x 2
// Gauss points in double (exact: the determinant is of degree 2 in each
// reference coordinate).
double TrilinearVolume(const Corners& c) {
  static constexpr int kSign[8][3] = {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const double g = 1.0 / std::sqrt(3.0);
  double volume = 0.0;
  for (int p = 0; p < 8; ++p) {
    const double xi[3] = {p & 1 ? g : -g, p & 2 ? g : -g, p & 4 ? g : -g};
    double j[3][3] = {};
    for (int m = 0; m < 8; ++m) {
      for (int a = 0; a < 3; ++a) {
        double d = kSign[m][a] / 8.0;
        for (int b = 0; b < 3; ++b) d *= b == a ? 1.0 : 1.0 + kSign[m][b] * xi[b];
        for (int r = 0; r < 3; ++r)
          j[r][a] +=
              static_cast<double>(static_cast<float>(c[static_cast<size_t>(m)][static_cast<size_t>(r)])) * d;
      }
    }
    volume += j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
              j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
              j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
  }
  return volume;
}

TEST(HexForm, VolumeIsTheTrilinearVolumeWarpedOrNot) {
  // A unit cube, a sheared and stretched one, a frustum (plane faces, not
  // affine), and elements whose faces are warped: one corner lifted, every
  // corner moved. A bilinear face and its four triangles through the mean of
  // its corners enclose the same volume with any point, so the form's
  // volume is the trilinear one even where their bodies differ.
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  const Corners cube = BoxCorners(lo, hi);
  Corners sheared = cube, frustum = cube, lifted = cube, moved = cube;
  for (auto& p : sheared) p = {2.0 * p[0] + 0.5 * p[2], 0.7 * p[1] + 0.25 * p[0], 1.5 * p[2] + 0.1};
  for (auto& p : frustum) {
    const double s = 1.0 - 0.5 * p[2];
    p = {s * p[0], s * p[1], p[2]};
  }
  lifted[6][2] += 0.25;
  for (size_t m = 0; m < 8; ++m) {
    for (size_t a = 0; a < 3; ++a)
      moved[m][a] += 0.15 * std::sin(3.0 * static_cast<double>(m) + static_cast<double>(a));
  }
  for (const Corners& c : {cube, sheared, frustum, lifted, moved}) {
    const Mesh mesh = OneElement(c);
    const FormMeasure m = MeasureForm(FormOf(mesh));
    EXPECT_EQ(m.shape, FormShape::Sound);
    EXPECT_LT(Relative(m.volume, TrilinearVolume(c)), 1e-14);
    EXPECT_EQ(m.volume, m.body);
    // fill's Gauss volume keeps its rule's constants in single precision.
    EXPECT_LT(Relative(m.volume, VolumeForZoneSums(mesh, 1)), 1e-7);
  }
  // Every tetrahedron of the cube is 1/24 of it.
  const HexForm form = FormOf(OneElement(cube));
  for (int t = 0; t < kFormTetrahedra; ++t) EXPECT_DOUBLE_EQ(FormTetrahedronVolume(form, t), 1.0 / 24.0);
}

TEST(HexForm, SharedFaceCentreIsTheSameWhateverTheElement) {
  // Two elements sharing the face x = 1, which each lists from another of
  // its nodes: the centre of that face comes out bit for bit the same.
  Mesh warped = Box(2, 1, 1, {0, 0, 0}, {2, 1, 1}, ZoneRule::One, 0.0);
  // Nodes 2 (1, 0, 0), 5 (1, 1, 0), 8 (1, 0, 1) and 11 (1, 1, 1) of the shared
  // face, moved to values so far apart that the order of a sum changes it.
  warped.y[1] = 0.7f;
  warped.y[4] = 1.0e9f;
  warped.y[7] = 3.3e-8f;
  warped.y[10] = -1.0e9f;
  const HexForm a = FormOf(warped, 1), b = FormOf(warped, 2);
  // Face x = 1 is face 3 (xi = +1) of element 1; find it among element 2's centres.
  bool found = false;
  for (int k = 8; k < 14; ++k) {
    found = found || (b.point[k][0] == a.point[11][0] && b.point[k][1] == a.point[11][1] &&
                      b.point[k][2] == a.point[11][2]);
  }
  EXPECT_TRUE(found);
}

TEST(HexForm, ShapesOfInvertedFlatAndTwistedElements) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  const Corners cube = BoxCorners(lo, hi);
  Corners mirrored = cube;
  for (auto& p : mirrored) p[0] = -p[0];
  Corners flat = cube;
  for (auto& p : flat) p[2] = 0.0;
  Corners twisted = cube;
  std::swap(twisted[4], twisted[6]);  // top face turned half round: folded
  struct Case {
    const char* name;
    Corners corners;
    FormShape shape;
  };
  for (const Case& c :
       {Case{"sound", cube, FormShape::Sound}, Case{"mirrored", mirrored, FormShape::Inverted},
        Case{"flat", flat, FormShape::Flat}, Case{"twisted", twisted, FormShape::Twisted}}) {
    const FormMeasure m = MeasureForm(FormOf(OneElement(c.corners)));
    EXPECT_EQ(m.shape, c.shape) << c.name;
  }
  // A mirrored element is its body: it overlaps the cube it mirrors by the same volume.
  EXPECT_NEAR(MeasureForm(FormOf(OneElement(mirrored))).volume, -1.0, 1e-15);
  Corners shifted = mirrored;
  for (auto& p : shifted) p[0] += 1.5;  // the mirror of [0.5, 1.5]
  EXPECT_NEAR(FormOverlap(FormOf(OneElement(shifted)), FormOf(OneElement(cube))), 0.5, 1e-14);
  EXPECT_NEAR(FormOverlap(FormOf(OneElement(cube)), FormOf(OneElement(shifted))), 0.5, 1e-14);
  // A flat element holds nothing and takes nothing.
  EXPECT_EQ(FormOverlap(FormOf(OneElement(flat)), FormOf(OneElement(cube))), 0.0);
  EXPECT_EQ(FormOverlap(FormOf(OneElement(cube)), FormOf(OneElement(flat))), 0.0);
}

TEST(OverlapVolumes, BoxesOfDifferentSpacingAndOffsetOverlapByIntervals) {
  struct Case {
    int cells[3];
    double lo[3], hi[3];
  };
  const Mesh prototype = Box(4, 3, 5, {0, 0, 0}, {1, 1, 1}, ZoneRule::SlabZ);
  for (const Case& c : {Case{{3, 3, 3}, {0.1, 0.05, -0.2}, {0.9, 1.3, 0.7}},  // across the boundary
                        Case{{8, 6, 10}, {0, 0, 0}, {1, 1, 1}},               // faces that coincide
                        Case{{2, 2, 2}, {-0.5, -0.5, -0.5}, {1.5, 1.5, 1.5}},
                        Case{{5, 4, 7}, {0.25, 0.25, 0.0}, {0.75, 0.75, 1.0}}}) {
    const Mesh target = Box(c.cells[0], c.cells[1], c.cells[2], c.lo, c.hi);
    const OverlapTable table = OverlapZoneVolumes(prototype, target);
    for (int32_t e = 0; e < target.kel; ++e) {
      double expected[kTrueZones] = {};
      double inside = 0.0;
      for (int32_t p = 0; p < prototype.kel; ++p) {
        const double v = BoxOverlap(target, e, prototype, p);
        expected[prototype.zone[static_cast<size_t>(p)]] += v;
        inside += v;
      }
      const double body = table.body[static_cast<size_t>(e)];
      expected[0] = body - inside;
      for (int z = 0; z < kTrueZones; ++z) {
        EXPECT_NEAR(table.zoneVolume[static_cast<size_t>(e) * kTrueZones + z], expected[z], 1e-13 * body)
            << "element " << e + 1 << " zone " << z;
      }
      // Pair by pair as well.
      for (const auto& [p, v] : ElementOverlaps(prototype, target, e)) {
        EXPECT_NEAR(v, BoxOverlap(target, e, prototype, p), 1e-13 * body);
      }
    }
  }
}

TEST(OverlapVolumes, CubeCutByAPlane) {
  // The unit cube as two elements split by the plane z = 0.3 + 0.2 x, zones 1
  // below and 2 above; the target 2 x 1 x 4 cells, of which the two in
  // 0.25 < z < 0.5 hold the plane: 0.05 and 0.1 of them lie below it.
  Mesh prototype = Box(1, 1, 2, {0, 0, 0}, {1, 1, 1});
  for (size_t n = 0; n < static_cast<size_t>(prototype.nz); ++n) {
    if (prototype.z[n] == 0.5f) prototype.z[n] = static_cast<float>(0.3 + 0.2 * prototype.x[n]);
  }
  ComputeCentroids(prototype);
  const Mesh target = Box(2, 1, 4, {0, 0, 0}, {1, 1, 1});
  const OverlapTable table = OverlapZoneVolumes(prototype, target);
  // Cells by x fastest, then z: below, then the plane's, then above it. The
  // plane's height at x = 0 is 0.3 in single precision: h0 + (0.5 - h0) x.
  const double h0 = static_cast<double>(0.3f), slope = 0.5 - h0;
  const double below[8] = {
      0.125, 0.125, 0.5 * (h0 - 0.25) + 0.125 * slope, 0.5 * (h0 - 0.25) + 0.375 * slope, 0.0, 0.0, 0.0, 0.0};
  for (int32_t e = 0; e < 8; ++e) {
    const double* row = &table.zoneVolume[static_cast<size_t>(e) * kTrueZones];
    EXPECT_NEAR(row[1], below[e], 1e-15) << e;
    EXPECT_NEAR(row[2], 0.125 - below[e], 1e-15) << e;
    EXPECT_NEAR(row[0], 0.0, 1e-15);
  }
}

TEST(OverlapVolumes, RotatedCubes) {
  // A unit cube turned by 45 degrees about its vertical axis meets the
  // upright one in an octagonal prism, 2 (sqrt 2 - 1); turned by 90 degrees
  // it is the same cube.
  const double lo[3] = {-0.5, -0.5, 0}, hi[3] = {0.5, 0.5, 1};
  const Mesh upright = OneElement(BoxCorners(lo, hi));
  for (const auto& [angle, expected] :
       {std::pair{M_PI / 4, 2.0 * (std::sqrt(2.0) - 1.0)}, std::pair{M_PI / 2, 1.0}}) {
    Corners c = BoxCorners(lo, hi);
    for (auto& p : c)
      p = {std::cos(angle) * p[0] - std::sin(angle) * p[1], std::sin(angle) * p[0] + std::cos(angle) * p[1],
           p[2]};
    const Mesh turned = OneElement(c);
    EXPECT_NEAR(FormOverlap(FormOf(turned), FormOf(upright)), expected, 1e-7);
    EXPECT_NEAR(FormOverlap(FormOf(upright), FormOf(turned)), expected, 1e-7);
  }
}

// Per element: the zones add up to the body where the prototype covers it;
// per zone: the target takes the prototype zone's whole volume when it covers
// the prototype.
void ExpectConserved(const Mesh& prototype, const Mesh& target) {
  const OverlapTable table = OverlapZoneVolumes(prototype, target);
  double zoneSum[kTrueZones] = {};
  for (int32_t e = 0; e < target.kel; ++e) {
    const double* row = &table.zoneVolume[static_cast<size_t>(e) * kTrueZones];
    double inside = 0.0;
    for (int z = 1; z < kTrueZones; ++z) {
      inside += row[z];
      zoneSum[z] += row[z];
    }
    EXPECT_LT(Relative(inside + row[0], table.body[static_cast<size_t>(e)]), 1e-12) << "element " << e + 1;
  }
  double prototypeZone[kTrueZones] = {};
  for (int32_t p = 0; p < prototype.kel; ++p) {
    prototypeZone[prototype.zone[static_cast<size_t>(p)]] += MeasureForm(FormOf(prototype, p + 1)).body;
  }
  for (int z = 1; z < kTrueZones; ++z)
    EXPECT_LT(Relative(zoneSum[z], prototypeZone[z]), 1e-9) << "zone " << z;
}

// The box mesh bent into a quarter of a thick ring: curved elements, warped faces.
Mesh Bent(Mesh mesh) {
  for (size_t n = 0; n < static_cast<size_t>(mesh.nz); ++n) {
    const double r = 1.0 + mesh.x[n], angle = 0.5 * M_PI * mesh.y[n];
    mesh.x[n] = static_cast<float>(r * std::cos(angle));
    mesh.y[n] = static_cast<float>(r * std::sin(angle));
    mesh.z[n] = static_cast<float>(mesh.z[n] + 0.1 * std::sin(3.0 * mesh.x[n]));
  }
  ComputeCentroids(mesh);
  return mesh;
}

TEST(OverlapVolumes, ConservedOnJitteredAndCurvedMeshes) {
  // Each prototype lies inside its target's body.
  const Mesh jittered = Box(6, 5, 7, {0, 0, 0}, {1, 1, 1}, ZoneRule::Checker, 0.3);
  ExpectConserved(jittered, Box(7, 6, 5, {-0.01, -0.02, -0.03}, {1.02, 1.01, 1.04}, ZoneRule::One, 0.0));
  ExpectConserved(Box(5, 5, 5, {0.1, 0.1, 0.1}, {0.9, 0.9, 0.9}, ZoneRule::SlabX, 0.25),
                  Box(6, 7, 4, {0, 0, 0}, {1, 1, 1}, ZoneRule::One, 0.3));
  const Mesh ring = Bent(Box(4, 9, 5, {0.05, 0.05, 0.05}, {0.95, 0.95, 0.95}, ZoneRule::Checker, 0.2));
  ExpectConserved(ring, Bent(Box(3, 7, 4, {0, 0, 0}, {1, 1, 1}, ZoneRule::One, 0.3)));
}

TEST(OverlapVolumes, SkippingFarElementsAgreesWithClippingEveryPair) {
  const Mesh prototype = Box(6, 6, 6, {0, 0, 0}, {1, 1, 1}, ZoneRule::SlabZ, 0.2, 3);
  const Mesh target = Bent(Box(9, 8, 7, {0.1, -0.1, 0.05}, {0.8, 0.7, 1.1}, ZoneRule::One, 0.2));
  const OverlapTable table = OverlapZoneVolumes(prototype, target);
  EXPECT_GT(table.clipped, 0);
  EXPECT_LT(table.clipped, target.kel);
  for (int32_t e = 0; e < target.kel; ++e) {
    double expected[kTrueZones] = {};
    for (const auto& [p, v] : ElementOverlaps(prototype, target, e))
      expected[prototype.zone[static_cast<size_t>(p)]] += v;
    const double body = table.body[static_cast<size_t>(e)];
    for (int z = 1; z < kTrueZones; ++z) {
      EXPECT_NEAR(table.zoneVolume[static_cast<size_t>(e) * kTrueZones + z], expected[z], 1e-12 * body)
          << "element " << e + 1 << " zone " << z;
    }
  }
}

TEST(OverlapVolumes, ResultsDoNotDependOnTheThreadCount) {
  const Mesh prototype = Box(20, 20, 20, {0, 0, 0}, {1, 1, 1}, ZoneRule::Checker, 0.3);
  const Mesh target = Box(23, 19, 21, {0.013, -0.02, 0.01}, {0.97, 1.01, 1.02}, ZoneRule::One, 0.2);
  std::vector<double> first;
  for (const int threads : {1, 2, 4}) {
    SetWorkThreads(threads);
    const OverlapTable table = OverlapZoneVolumes(prototype, target);
    const std::vector<double> now(table.zoneVolume.begin(), table.zoneVolume.end());
    if (first.empty()) {
      first = now;
    } else {
      EXPECT_TRUE(now == first) << threads << " threads";
    }
  }
  SetWorkThreads(0);
}

}  // namespace
