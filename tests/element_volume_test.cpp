#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/fp_traps.h"
#include "driver/run_report.h"
#include "geometry/element_volume.h"
#include "mesh/mesh.h"
#include "support/child_run.h"

namespace {

using Corners = std::array<std::array<float, 3>, 8>;

// Node m of the element in the local order of the hexahedron.
Corners Box(float dx, float dy, float dz) {
  // The two faces run in opposite senses: the bottom goes along y first, the top along x first. So
  // node 6 lies above node 4 and node 8 above node 2, while 5 and 7 lie above 1 and 3.
  return {
      {{0, 0, 0}, {0, dy, 0}, {dx, dy, 0}, {dx, 0, 0}, {0, 0, dz}, {dx, 0, dz}, {dx, dy, dz}, {0, dy, dz}}};
}

const Corners kUnitCube = Box(1, 1, 1);
// Nodes 2 and 4, 6 and 8 exchanged: the mirror sense of the local order.
const Corners kMirroredCube = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}};
// Nodes 5..8 straight above 1..4: the top face twisted against the bottom.
const Corners kLayersSwapped = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};

// The zone counts from 1, so an element in zone 20 adds to table.sum[19].
struct Element {
  Corners corners;
  int16_t zone = 1;
};

// Every element gets eight nodes of its own, numbered in element order.
Mesh MakeMesh(const std::vector<Element>& elements) {
  Mesh mesh;
  for (const Element& element : elements) {
    for (const auto& c : element.corners) {
      mesh.x.push_back(c[0]);
      mesh.y.push_back(c[1]);
      mesh.z.push_back(c[2]);
      // Taken after the push, so node numbers start at 1: the first element gets 1 to 8, the
      // second 9 to 16.
      mesh.elemNodes.push_back(static_cast<int32_t>(mesh.x.size()));
    }
    mesh.zone.push_back(element.zone);
  }
  mesh.nz = static_cast<int32_t>(mesh.x.size());
  mesh.kel = static_cast<int32_t>(elements.size());
  return mesh;
}

// The volume by each of the three operations, for a mesh of this one element.
void ExpectVolume(const Corners& corners, float expected, const char* name) {
  const Mesh mesh = MakeMesh({{corners, 4}});
  ZoneVolumeTable table;
  const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
  // With a single element the total, the sum of zone 4 and the element's own volume must all be
  // the same number. EXPECT_EQ compares floats exactly but takes 0.0f and -0.0f as equal, so the
  // sign of a zero volume is not checked.
  EXPECT_EQ(s.Vsumm, expected) << name;
  EXPECT_EQ(table.sum[3], expected) << name;
  EXPECT_EQ(ElementVolume(mesh, kNodesPerElement, 1), expected) << name;
  EXPECT_EQ(ElementVolumes(mesh, kNodesPerElement), std::vector<float>{expected}) << name;
}

TEST(ElementVolume, ExactVolumesOfBoxesInEitherSense) {
  ExpectVolume(kUnitCube, 1.0f, "unit cube");
  ExpectVolume(Box(2, 3, 5), 30.0f, "2 x 3 x 5 box");
  ExpectVolume(kMirroredCube, -1.0f, "mirrored cube");
  ExpectVolume(kLayersSwapped, 0.0f, "layers swapped");
}

// An element found by search, flat enough that the order in which the three
// cofactor terms are combined shows in the single-precision volume.
const Corners kGroupingSensitive = {{
    {0x0p+0f, 0x0p+0f, -0x0p+0f},
    {0x1.1cp-1f, 0x1.59p-1f, -0x1.88p-2f},
    {0x1.8bp-2f, 0x1.03p+0f, -0x1.57p+0f},
    {-0x1.5cp-3f, 0x1.5ap-2f, -0x1.eap-1f},
    {-0x1.0cp-2f, 0x1.6p-7f, -0x1.1e8p-1f},
    {-0x1.bap-2f, 0x1.65p-2f, -0x1.844p+0f},
    {0x1.f8p-4f, 0x1.05cp+0f, -0x1.e64p+0f},
    {0x1.2cp-2f, 0x1.5e8p-1f, -0x1.e28p-1f},
}};

TEST(ElementVolume, EachOperationKeepsItsOwnDeterminantGrouping) {
  const Mesh mesh = MakeMesh({{kGroupingSensitive, 1}, {kUnitCube, 2}});
  ZoneVolumeTable table;
  const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
  // The two expected values are neighbouring singles, 2^-29 apart, so a tolerance would hide a
  // changed grouping. The unit cube sits in zone 2 to keep sum[0] to the sensitive element alone,
  // and its larger volume leaves Vmin to that element.
  EXPECT_EQ(table.sum[0], 0x1.c1ba36p-6f);  // (C13 J13 - C12 J12) + C11 J11
  EXPECT_EQ(s.Vmin, 0x1.c1ba36p-6f);
  EXPECT_EQ(ElementVolume(mesh, kNodesPerElement, 1), 0x1.c1ba38p-6f);  // (C11 J11 - C12 J12) + C13 J13
  EXPECT_EQ(ElementVolumes(mesh, kNodesPerElement), (std::vector<float>{0x1.c1ba38p-6f, 1.0f}));
}

// Two elements whose volumes, each rounded to single and then added, give
// 0x1.7aed3p+1; the double volumes added to the single running sum give this.
const std::vector<Element> kDoubleSumMesh = {
    {{{{-0x1.cp-5f, 0x1.ap-4f, -0x1.fp-4f},
       {0x1.1p-4f, 0x1.cap-1f, 0x1.cp-4f},
       {0x1.dep-1f, 0x1.fp-1f, -0x1.9p-4f},
       {0x1.0dp+0f, 0x1.ep-5f, -0x1.2p-4f},
       {-0x1.4p-6f, -0x1p-6f, 0x1.c8p-1f},
       {0x1.ecp-1f, -0x1.cp-4f, 0x1.c8p-1f},
       {0x1.c2p-1f, 0x1.dcp-1f, 0x1.f6p-1f},
       {0x1.2p-5f, 0x1.1cp+0f, 0x1.fp-1f}}},
     3},
    {{{{-0x1.3p-4f, -0x1.2p-5f, -0x1.cp-6f},
       {-0x1.ep-5f, 0x1.ecp-1f, 0x1.6p-5f},
       {0x1.0f8p+1f, 0x1.1fp+0f, -0x1.ep-5f},
       {0x1.0b8p+1f, -0x1.2p-5f, 0x1.7p-4f},
       {0x1.cp-5f, 0x1.bp-4f, 0x1.cp-1f},
       {0x1.f9p+0f, -0x1.6p-4f, 0x1.1bp+0f},
       {0x1.088p+1f, 0x1.f8p-1f, 0x1.f4p-1f},
       {-0x1.8p-7f, 0x1.12p+0f, 0x1.cp-1f}}},
     3},
};

TEST(ZoneVolumes, SumsAreRoundedFromDoubleVolumes) {
  const Mesh mesh = MakeMesh(kDoubleSumMesh);
  ZoneVolumeTable table;
  const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
  EXPECT_EQ(s.Vmin, 0x1.ca77a4p-1f);
  EXPECT_EQ(s.Vmax, 0x1.084f46p+1f);
  // The rounded volumes add to exactly 0x1.7aed2fp+1, halfway between two singles, and the tie
  // goes to the even one, 0x1.7aed3p+1. The bits that rounding each volume would drop bring the
  // sum below the halfway point, hence 0x1.7aed2ep+1.
  EXPECT_NE(s.Vmin + s.Vmax, 0x1.7aed2ep+1f);
  EXPECT_EQ(s.Vsumm, 0x1.7aed2ep+1f);
  EXPECT_EQ(table.sum[2], 0x1.7aed2ep+1f);
}

TEST(ZoneVolumes, SumsByZoneWithTotalSmallestAndLargest) {
  const Mesh mesh = MakeMesh({{Box(2, 3, 5), 20}, {kUnitCube, 1}, {Box(1, 1, 2), 20}, {kUnitCube, 7}});
  ZoneVolumeTable table;
  // A value already in the table must be added to, not overwritten: zone 7 ends at 0.5 + 1 = 1.5.
  // The total ignores it: 30 + 1 + 2 + 1 = 34.
  table.sum[6] = 0.5f;
  const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
  EXPECT_EQ(s.Vsumm, 34.0f);
  EXPECT_EQ(s.Vmin, 1.0f);
  EXPECT_EQ(s.Vmax, 30.0f);
  ZoneVolumeTable expected;
  expected.sum[0] = 1.0f;
  expected.sum[6] = 1.5f;
  expected.sum[19] = 32.0f;
  // Comparing all zones also catches a volume added to the wrong one.
  for (int z = 0; z < kZoneCount; ++z) EXPECT_EQ(table.sum[z], expected.sum[z]) << "zone " << z + 1;
  EXPECT_EQ(ElementVolumes(mesh, kNodesPerElement), (std::vector<float>{30.0f, 1.0f, 2.0f, 1.0f}));
}

// Vmax starts at 0 and moves only for a larger volume, so with volumes of -1 it reports 0, which
// no element has.
TEST(ZoneVolumes, MirroredElementsAreNegativeAndLeaveVmaxAtZero) {
  const Mesh mesh = MakeMesh({{kMirroredCube, 5}, {kMirroredCube, 5}});
  ZoneVolumeTable table;
  const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
  EXPECT_EQ(s.Vsumm, -2.0f);
  EXPECT_EQ(s.Vmin, -1.0f);
  EXPECT_EQ(s.Vmax, 0.0f);
  EXPECT_EQ(table.sum[4], -2.0f);
}

TEST(ZoneVolumes, NoElementsGiveTheStartingFiguresAndLeaveTheTable) {
  // A negative count must act as an empty mesh; converted to an unsigned size, -1 would become
  // enormous.
  for (int32_t kel : {0, -1}) {
    Mesh mesh = MakeMesh({});
    mesh.kel = kel;
    ZoneVolumeTable table;
    // A different value in each zone makes a cleared or shifted table show up.
    for (int z = 0; z < kZoneCount; ++z) table.sum[z] = static_cast<float>(z);
    const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
    EXPECT_EQ(s.Vsumm, 0.0f);
    EXPECT_EQ(s.Vmin, 1.0e9f);
    EXPECT_EQ(s.Vmax, 0.0f);
    for (int z = 0; z < kZoneCount; ++z) EXPECT_EQ(table.sum[z], static_cast<float>(z));
    EXPECT_TRUE(ElementVolumes(mesh, kNodesPerElement).empty());
  }
}

TEST(ZoneVolumes, VminStaysAtItsStartWhenNoVolumeIsBelowIt) {
  // 2^30 and 2^31, exactly: powers of two scale the unit cube without rounding.
  const Mesh mesh = MakeMesh({{Box(1024, 1024, 1024), 1}, {Box(2048, 1024, 1024), 1}});
  ZoneVolumeTable table;
  const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
  // 2^30 is 1073741824, just above the starting 1.0e9, so neither element lowers Vmin.
  EXPECT_EQ(s.Vmin, 1.0e9f);
  EXPECT_EQ(s.Vmax, 0x1p31f);
  EXPECT_EQ(s.Vsumm, 0x1.8p31f);
}

TEST(ZoneVolumes, ASecondPassAddsToTheTableAndStartsItsFiguresAfresh) {
  const Mesh big = MakeMesh({{Box(2, 3, 5), 2}, {kUnitCube, 3}});
  const Mesh small = MakeMesh({{kUnitCube, 2}, {Box(1, 1, 2), 2}});
  ZoneVolumeTable table;
  // This summary is dropped on purpose; only the table carries over. Zone 2 then reaches 30 + 1 +
  // 2 = 33 and zone 3 keeps its 1, while the second summary counts just 1 + 2 = 3.
  ZoneVolumes(big, kNodesPerElement, table);
  const VolumeSummary s = ZoneVolumes(small, kNodesPerElement, table);
  EXPECT_EQ(s.Vsumm, 3.0f);
  EXPECT_EQ(s.Vmin, 1.0f);
  EXPECT_EQ(s.Vmax, 2.0f);
  EXPECT_EQ(table.sum[1], 33.0f);
  EXPECT_EQ(table.sum[2], 1.0f);
}

// Elements of two zones that both hold sums already, in turn and in runs:
// each adds to the sum of its own zone, within the capacity and beyond it.
TEST(ZoneVolumes, ZonesInTurnAddToTheSumsTheyHold) {
  for (bool beyond : {false, true}) {
    Mesh mesh =
        MakeMesh({{kUnitCube, 1}, {Box(1, 1, 2), 2}, {Box(1, 1, 4), 1}, {kUnitCube, 1}, {Box(2, 2, 2), 2}});
    // Nodes no element names: the node count alone puts the mesh beyond.
    while (beyond && mesh.nz <= kNodeCapacity) {
      mesh.x.push_back(0.0f);
      mesh.y.push_back(0.0f);
      mesh.z.push_back(0.0f);
      ++mesh.nz;
    }
    ASSERT_EQ(BeyondCapacity(mesh), beyond);
    ZoneVolumeTable table;
    table.sum[0] = 0.25f;
    table.sum[1] = 0.5f;
    const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
    EXPECT_EQ(s.Vsumm, 16.0f) << beyond;
    EXPECT_EQ(table.sum[0], 6.25f) << beyond;
    EXPECT_EQ(table.sum[1], 10.5f) << beyond;
    EXPECT_EQ(table.sum[2], 0.0f) << beyond;
  }
}

// With the traps on, a volume too large for single precision and a NaN
// coordinate end the run before any figure is printed.
TEST(ZoneVolumes, TrapsEndTheRunBeforeTheLineIsPrinted) {
  // Arithmetic on a quiet NaN raises nothing by itself; an ordered comparison such as < does raise
  // invalid.
  Corners nan = kUnitCube;
  nan[6][0] = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Mesh mesh;
    const char* expected;
  } cases[] = {
      {MakeMesh({{kUnitCube, 1}, {Box(3.0e38f, 3.0e38f, 3.0e38f), 1}}),
       "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
      {MakeMesh({{kUnitCube, 1}, {nan, 1}}),
       "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = RunInChild([&] {
      // The traps must be on before the volumes are computed, or the overflow would pass silently
      // as an infinity. PrintVolumeSummary runs after ZoneVolumes returns, so empty output shows
      // that the run ended during the computation.
      InstallFloatingPointTraps();
      ZoneVolumeTable table;
      PrintVolumeSummary(ZoneVolumes(c.mesh, kNodesPerElement, table));
    });
    EXPECT_EQ(r.exitStatus, 1) << c.expected;
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ElementVolume, AVolumeTooLargeForSingleTraps) {
  const Mesh mesh = MakeMesh({{Box(3.0e38f, 3.0e38f, 3.0e38f), 1}});
  // Each operation needs a child of its own, since the first trap ends the process.
  for (bool all : {false, true}) {
    const ChildResult r = RunInChild([&] {
      InstallFloatingPointTraps();
      if (all) {
        ElementVolumes(mesh, kNodesPerElement);
      } else {
        ElementVolume(mesh, kNodesPerElement, 1);
      }
    });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
