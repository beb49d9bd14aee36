// Sums and counts of meshes beyond the capacity the single-precision running
// sums were designed for (10,000 elements, 20,000 nodes): accurate there, and
// bit for bit as before within it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geometry/element_volume.h"
#include "mesh/mesh.h"
#include "textio/console_output.h"
#include "transfer/zone_transfer.h"
#include "transfer/zone_transfer_detail.h"

namespace {

// A structured mesh of n[0] x n[1] x n[2] cells over [0,size]^3, elements in
// the local node order, zone of a cell = its layer in z modulo 20 (from 1).
// Inner nodes move at random in x and y only, so every layer still fills its
// slab and the exact volume of a zone is 100-fold its layers' thicknesses.
Mesh LayeredMesh(const int n[3], float size, double jitter, uint64_t seed) {
  Mesh m;
  const int nodes[3] = {n[0] + 1, n[1] + 1, n[2] + 1};
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> move(-jitter, jitter);
  for (int k = 0; k < nodes[2]; ++k) {
    for (int j = 0; j < nodes[1]; ++j) {
      for (int i = 0; i < nodes[0]; ++i) {
        const bool inner = i > 0 && i < n[0] && j > 0 && j < n[1];
        const double dx = inner ? move(random) : 0.0;
        const double dy = inner ? move(random) : 0.0;
        m.x.push_back(static_cast<float>((i + dx) * size / n[0]));
        m.y.push_back(static_cast<float>((j + dy) * size / n[1]));
        m.z.push_back(static_cast<float>(static_cast<double>(k) * size / n[2]));
      }
    }
  }
  auto node = [&](int i, int j, int k) { return 1 + i + nodes[0] * (j + nodes[1] * k); };
  for (int k = 0; k < n[2]; ++k) {
    for (int j = 0; j < n[1]; ++j) {
      for (int i = 0; i < n[0]; ++i) {
        const int local[8] = {
            node(i, j, k),     node(i, j + 1, k),     node(i + 1, j + 1, k),     node(i + 1, j, k),
            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
        m.elemNodes.insert(m.elemNodes.end(), local, local + 8);
        m.zone.push_back(static_cast<int16_t>(k % kZoneCount + 1));
      }
    }
  }
  m.nz = static_cast<int32_t>(m.x.size());
  m.kel = static_cast<int32_t>(m.zone.size());
  return m;
}

// The exact volume of each zone of a LayeredMesh, from its float layer limits.
std::vector<long double> ExactZoneVolumes(const Mesh& m, const int n[3], float size) {
  std::vector<long double> exact(kZoneCount, 0.0L);
  const size_t layerNodes = static_cast<size_t>((n[0] + 1) * (n[1] + 1));
  const long double face = static_cast<long double>(size) * static_cast<long double>(size);
  for (int k = 0; k < n[2]; ++k) {
    const long double thick = static_cast<long double>(m.z[layerNodes * static_cast<size_t>(k + 1)]) -
                              static_cast<long double>(m.z[layerNodes * static_cast<size_t>(k)]);
    exact[static_cast<size_t>(k % kZoneCount)] += face * thick;
  }
  return exact;
}

// Distance in units in the last place of single precision, at the exact value.
double UlpsFrom(float printed, long double exact) {
  const float near = static_cast<float>(exact);
  const float ulp = std::nextafter(std::fabs(near), std::numeric_limits<float>::infinity()) - std::fabs(near);
  return static_cast<double>(std::fabs(static_cast<long double>(printed) - exact) / ulp);
}

// The transfer of `mesh` onto itself with every centroid moved outside
// `boxCount` boxes that hold nothing: each box leaves every element unmatched.
TransferCounts TransferThroughEmptyBoxes(const Mesh& mesh, int32_t boxCount) {
  Mesh target = mesh;
  target.xc.assign(static_cast<size_t>(target.kel), -1.0f);
  target.yc = target.xc;
  target.zc = target.xc;
  BoxTable boxes;
  boxes.KZON = boxCount;
  return Transfer(BoxesInUse(boxes), target, target).counts;
}

struct KnownVolume {
  const char* name;
  int cells[3];
  float size;
  double jitter;
};

TEST(CapacitySums, BeyondTheCapacityEverySumIsWithinOneUlp) {
  const KnownVolume cases[] = {
      {"10,001 elements", {41, 61, 4}, 10.0f, 0.0},
      {"20,004 nodes, 5,000 elements", {5000, 1, 1}, 10.0f, 0.0},
      {"jittered, 64,000 elements", {40, 40, 40}, 10.0f, 0.3},
      {"one third steps, 27,000 elements", {30, 30, 30}, 3.0f, 0.25},
      {"150,000 elements in 60 layers", {50, 50, 60}, 1000.0f, 0.4},
  };
  for (const KnownVolume& c : cases) {
    const Mesh mesh = LayeredMesh(c.cells, c.size, c.jitter, 7);
    ASSERT_TRUE(BeyondCapacity(mesh)) << c.name;
    const std::vector<long double> exact = ExactZoneVolumes(mesh, c.cells, c.size);
    long double exactTotal = 0.0L;
    for (long double v : exact) exactTotal += v;

    ZoneVolumeTable table;
    const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
    EXPECT_LE(UlpsFrom(s.Vsumm, exactTotal), 1.0) << c.name << " Vsumm " << s.Vsumm;
    for (int z = 0; z < kZoneCount; ++z) {
      if (exact[static_cast<size_t>(z)] == 0.0L) {
        EXPECT_EQ(table.sum[z], 0.0f) << c.name << " zone " << z + 1;
      } else {
        EXPECT_LE(UlpsFrom(table.sum[z], exact[static_cast<size_t>(z)]), 1.0)
            << c.name << " zone " << z + 1 << " sum " << table.sum[z];
      }
    }

    // Two boxes that hold no centroid leave every element unmatched twice.
    const TransferCounts counts = TransferThroughEmptyBoxes(mesh, 2);
    EXPECT_EQ(counts.notDefinedCount, 2 * static_cast<int64_t>(mesh.kel)) << c.name;
    EXPECT_LE(UlpsFrom(counts.Vunds, 2 * exactTotal), 1.0) << c.name << " Vunds " << counts.Vunds;
  }
}

// Every element is the same 3 x 1 x 0.1f box, volume 3 * 0.1f exactly in
// double. A single running sum of such volumes drifts, and must drift exactly
// as it always did up to the capacity; one element more and the sum is exact.
TEST(CapacitySums, WithinTheCapacitySumsStayTheSingleRunningSums) {
  const float dz = 0.1f;
  const double v = 3.0 * static_cast<double>(dz);
  auto sameElements = [&](int32_t kel) {
    Mesh m;
    m.x = {0, 0, 3, 3, 0, 3, 3, 0};
    m.y = {0, 1, 1, 0, 0, 0, 1, 1};
    m.z = {0, 0, 0, 0, dz, dz, dz, dz};
    m.nz = 8;
    m.kel = kel;
    for (int32_t e = 0; e < kel; ++e) {
      for (int32_t n = 1; n <= 8; ++n) m.elemNodes.push_back(n);
      m.zone.push_back(5);
    }
    return m;
  };
  float running = 0.0f;
  for (int32_t e = 0; e < kElementCapacity; ++e) {
    running = static_cast<float>(static_cast<double>(running) + v);
  }
  const float exact = static_cast<float>(kElementCapacity * v);
  ASSERT_NE(running, exact);  // the drift the old sums have, kept

  struct Case {
    int32_t kel;
    float expected;
  };
  for (const Case& c : {Case{kElementCapacity, running},
                        Case{kElementCapacity + 1, static_cast<float>((kElementCapacity + 1) * v)}}) {
    const Mesh mesh = sameElements(c.kel);
    ZoneVolumeTable table;
    const VolumeSummary s = ZoneVolumes(mesh, kNodesPerElement, table);
    EXPECT_EQ(s.Vsumm, c.expected) << c.kel;
    EXPECT_EQ(table.sum[4], c.expected) << c.kel;

    // Vunds of the same mesh as a target: single additions of the single
    // volume within the capacity, one rounding of the double sum beyond it.
    const TransferCounts counts = TransferThroughEmptyBoxes(mesh, 1);
    float single = 0.0f;
    for (int32_t e = 0; e < c.kel; ++e) single = single + static_cast<float>(v);
    const float wide = static_cast<float>(c.kel * static_cast<double>(static_cast<float>(v)));
    EXPECT_EQ(counts.Vunds, c.kel > kElementCapacity ? wide : single) << c.kel;
  }
}

TEST(CapacitySums, NodeCountAloneDecides) {
  Mesh m;
  m.kel = kElementCapacity;
  m.nz = kNodeCapacity;
  EXPECT_FALSE(BeyondCapacity(m));
  m.nz = kNodeCapacity + 1;
  EXPECT_TRUE(BeyondCapacity(m));
  m.nz = 8;
  m.kel = kElementCapacity + 1;
  EXPECT_TRUE(BeyondCapacity(m));
}

// The counts of 20 boxes over 10^8 elements pass 2^31: they are kept in 64
// bits, keep counting past 2^31 and print every digit.
TEST(CapacitySums, CountsPastTwoToTheThirtyFirst) {
  Mesh target;
  target.nz = 8;
  target.x = {0, 0, 1, 1, 0, 1, 1, 0};
  target.y = {0, 1, 1, 0, 0, 0, 1, 1};
  target.z = {0, 0, 0, 0, 1, 1, 1, 1};
  target.kel = 3;
  for (int e = 0; e < 3; ++e) {
    for (int32_t n = 1; n <= 8; ++n) target.elemNodes.push_back(n);
  }
  target.xc = target.yc = target.zc = {0.5f, 0.5f, 0.5f};
  TransferCounts counts;
  TransferWork work;
  StartTransfer(target, counts, work);
  counts.notDefinedCount = std::numeric_limits<int32_t>::max() - 1;
  counts.replaceCount = std::numeric_limits<int32_t>::max();
  const ZoneBox nowhere = {5, 6, 5, 6, 5, 6, 1, 1, 1};
  TransferBox(nowhere, target, target, counts, work, TransferSearch::Indexed);
  EXPECT_EQ(counts.notDefinedCount, int64_t{2147483649});

  struct Printed {
    int64_t value;
    const char* record;
  };
  for (const Printed& p :
       {Printed{2147483649, "  Not defined= 2147483649"}, Printed{42949672940, "  Not defined=42949672940"},
        Printed{123456789012, "  Not defined=123456789012"}}) {
    EXPECT_EQ(FreeFormRecords({TextItem(" Not defined="), IntegerItem(p.value)}),
              std::vector<std::string>{p.record});
  }
  // A wide number still leaves its separator blank before the next number.
  EXPECT_EQ(FreeFormRecords({IntegerItem(123456789012), IntegerItem(1)}),
            std::vector<std::string>{" 123456789012           1"});
}

}  // namespace
