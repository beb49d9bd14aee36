#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "transfer/centroids.h"
#include "transfer/zone_transfer_detail.h"

namespace {

// One slightly distorted brick as a mesher writes it, coordinates with three
// decimals, nodes in the program's local order. On every axis the eight
// singles add up exactly in double, and that sum is not a single: rounding it
// once gives the centroid below, while a running sum kept in single rounds
// seven times and ends one or two units in the last place away.
Mesh DistortedBrick(int16_t zone) {
  Mesh m;
  m.nz = 8;
  m.x = {85.935f, 85.934f, 86.255f, 86.215f, 85.92f, 86.204f, 86.196f, 85.882f};
  m.y = {67.125f, 69.992f, 70.007f, 67.066f, 67.095f, 67.074f, 69.963f, 69.976f};
  m.z = {-98.937f, -98.98f, -98.98f, -98.959f, -96.557f, -96.579f, -96.527f, -96.53f};
  m.kel = 1;
  m.elemNodes = {1, 2, 3, 4, 5, 6, 7, 8};
  m.zone = {zone};
  return m;
}

// The centroids: the sum in double rounded to single, then times 0.125.
constexpr float kX = 0x1.584540p+6f;   // 86.067627; a sum in single gives 0x1.58453ep+6
constexpr float kY = 0x1.122624p+6f;   // 68.5372467; in single 0x1.122626p+6
constexpr float kZ = -0x1.870646p+6f;  // -97.7561264; in single -0x1.870644p+6

TEST(Centroids, SummedInDoubleAndRoundedOnce) {
  Mesh m = DistortedBrick(1);
  ComputeCentroids(m);
  ASSERT_EQ(m.xc.size(), 1u);
  EXPECT_EQ(std::bit_cast<uint32_t>(m.xc[0]), std::bit_cast<uint32_t>(kX)) << m.xc[0];
  EXPECT_EQ(std::bit_cast<uint32_t>(m.yc[0]), std::bit_cast<uint32_t>(kY)) << m.yc[0];
  EXPECT_EQ(std::bit_cast<uint32_t>(m.zc[0]), std::bit_cast<uint32_t>(kZ)) << m.zc[0];
}

// What the last place of a centroid changes: each limit of this box lies
// where a sum kept in single would put the brick's centroid, so the brick is
// inside the box only with the centroid rounded once. Prototype and target
// are the same brick, and the prototype's code reaches the target.
TEST(Centroids, LastPlaceDecidesWhetherTheBrickIsInABox) {
  Mesh prototype = DistortedBrick(5);
  Mesh target = DistortedBrick(1);
  ComputeCentroids(prototype);
  ComputeCentroids(target);
  const ZoneBox box = {0x1.58453ep+6f, 100.0f, 0.0f, 0x1.122626p+6f, -200.0f, -0x1.870644p+6f,
                       0.0f,           0.0f,   0.0f};
  for (TransferSearch search : {TransferSearch::Exhaustive, TransferSearch::Indexed}) {
    TransferCounts counts;
    TransferWork work;
    StartTransfer(target, counts, work);
    EXPECT_EQ(TransferBox(box, prototype, target, counts, work, search), 1) << "kzz";
    EXPECT_EQ(target.zone, std::vector<int16_t>{5});
    EXPECT_EQ(counts.replaceCount, 1);
    EXPECT_EQ(counts.notDefinedCount, 0);
  }
}

// The same from the files of a whole run: the brick is read from its XYZ
// file, the box limits from "a.txt" (each the decimal of a single where a sum
// kept in single would put the centroid), and the prototype's code (5, stored
// as 4) is written to the target LAM file only with the centroid rounded once.
TEST(Centroids, LastPlaceDecidesTheZonesARunWrites) {
  const Mesh brick = DistortedBrick(1);
  MeshFixture mesh;
  mesh.x.assign(brick.x.begin(), brick.x.end());
  mesh.y.assign(brick.y.begin(), brick.y.end());
  mesh.z.assign(brick.z.begin(), brick.z.end());
  mesh.elemNodes = {0, 1, 2, 3, 4, 5, 6, 7};
  mesh.zones = {4};
  TempDir dir;
  WriteMeshFixture(dir.path, "proto", mesh);
  WriteFileBytes(dir.File("target.xyz"), XyzBytes(mesh));
  WriteFileBytes(dir.File("a.txt"),
                 "&MESH KZON=1 XMIN=86.0676193 XMAX=100 YMIN=0 YMAX=68.5372543\n"
                 " ZMIN=-200 ZMAX=-97.7561188 DX=0 DY=0 DZ=0 /\n");
  const ChildResult r = RunProgram({FILL_BINARY}, dir.path, "proto\ntarget\n\n");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("\r\n kzz1=          1\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(dir.File("target.lam")), TargetLamBytes({4}, mesh.zoneValues));
}

}  // namespace
