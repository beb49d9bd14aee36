// Small meshes and their files for tests, encoded independently of the
// program's record layer: a file is the marker 0x4B, each record cut into
// segments of at most 128 bytes framed by length bytes, and the mark 0x82.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The bytes of a segmented record file holding `records`.
std::string SegmentedFile(const std::vector<std::string>& records, bool endMark = true);

// The little-endian bytes of a list of numbers.
template <typename T>
std::string Bytes(const std::vector<T>& values) {
  std::string s(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(s.data(), values.data(), s.size());
  return s;
}

// A mesh as stored in files: node numbers and zone codes from 0.
struct MeshFixture {
  std::vector<float> x, y, z;
  std::vector<int32_t> elemNodes;  // from 0
  std::vector<int32_t> surfNodes;  // from 0
  std::vector<int16_t> zones;      // from 0, one per element
  std::vector<float> zoneValues = std::vector<float>(20, 0.0f);
  int32_t nz() const { return static_cast<int32_t>(x.size()); }
  int32_t kel() const { return static_cast<int32_t>(elemNodes.size() / 8); }
  int32_t kels() const { return static_cast<int32_t>(surfNodes.size() / 4); }
};

// A structured mesh of nx x ny x nz cells over [x0,x1] x [y0,y1] x [z0,z1],
// elements in the program's local node order, zone codes (from 0) by the
// element's layer in z: layer l gets code l % 20.
MeshFixture BoxMeshFixture(int nx, int ny, int nz, float x0, float x1, float y0, float y1, float z0,
                           float z1);

// The configuration of the small whole-run tests: two boxes along x, CR LF
// line ends.
inline const std::string kTwoBoxes =
    "&MESH KZON=2\r\n"
    " XMIN=0,1 XMAX=1.9,4 YMIN=2*-1 YMAX=2*2 ZMIN=2*-1 ZMAX=2*2\r\n"
    " DX=0.3,1.0 DY=2*1 DZ=2*1 /\r\n";

std::string XyzBytes(const MeshFixture& mesh);
std::string LamBytes(const MeshFixture& mesh);  // two records: codes, values

// Writes base.xyz and base.lam into dir.
void WriteMeshFixture(const std::string& dir, const std::string& base, const MeshFixture& mesh);

// The three records a run writes to a target LAM file.
std::string TargetLamBytes(const std::vector<int16_t>& codes, const std::vector<float>& values);

// Elements apart from one another, each the axis-aligned block x0 x1 y0 y1 z0
// z1, all in zone code 0: volumes and centroids chosen one by one.
MeshFixture Blocks(const std::vector<std::array<float, 6>>& blocks);

// The zone value table 1, 2, ..., 20.
std::vector<float> OneToTwenty();
