/*
 * Builds small hexahedral meshes in memory and encodes them as the bytes of segmented record
 * files. The mesh builders fill a MeshFixture with coordinates and zero-based node numbers, eight
 * to an element. XyzBytes and LamBytes turn those arrays into records, SegmentedFile frames the
 * records, and WriteMeshFixture stores both results under one base name.
 */
#include "support/mesh_fixture.h"

#include "support/child_run.h"

std::string SegmentedFile(const std::vector<std::string>& records, bool endMark) {
  std::string file(1, '\x4B');
  for (const std::string& record : records) {
    size_t at = 0;
    // Strictly greater: a record of exactly 128 bytes skips the loop and is framed by its own
    // length, so 0x81 marks only segments that have more after them. A record of 300 bytes becomes
    // segments of 128, 128 and 44.
    while (record.size() - at > 128) {
      file += '\x81';
      file += record.substr(at, 128);
      file += '\x81';
      at += 128;
    }
    // From 0 to 128 here; an empty record still gets its two length bytes, both zero.
    const char last = static_cast<char>(record.size() - at);
    file += last;
    file += record.substr(at);
    file += last;
  }
  if (endMark) file += '\x82';
  return file;
}

MeshFixture BoxMeshFixture(int nx, int ny, int nz, float x0, float x1, float y0, float y1, float z0,
                           float z1) {
  MeshFixture m;
  // Must number the nodes in the order the loops below push them, x fastest and z slowest. With
  // nx=2 and ny=1, node (1,1,1) is (1*2+1)*3+1 = 10.
  auto node = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
  for (int k = 0; k <= nz; ++k) {
    for (int j = 0; j <= ny; ++j) {
      for (int i = 0; i <= nx; ++i) {
        m.x.push_back(x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(nx));
        m.y.push_back(y0 + (y1 - y0) * static_cast<float>(j) / static_cast<float>(ny));
        m.z.push_back(z0 + (z1 - z0) * static_cast<float>(k) / static_cast<float>(nz));
      }
    }
  }
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        // Local order: bottom face (0,0) (0,1) (1,1) (1,0) in (x,y), then the
        // top face (0,0) (1,0) (1,1) (0,1).
        const int32_t nodes[8] = {
            node(i, j, k),     node(i, j + 1, k),     node(i + 1, j + 1, k),     node(i + 1, j, k),
            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
        m.elemNodes.insert(m.elemNodes.end(), nodes, nodes + 8);
        // The remainder keeps the code an index into the 20 zoneValues.
        m.zones.push_back(static_cast<int16_t>(k % 20));
      }
    }
  }
  return m;
}

std::string XyzBytes(const MeshFixture& m) {
  // The counts come from the array sizes. The builders here leave surfNodes empty, so kels is 0
  // and the last record is empty but still present.
  const std::vector<int32_t> header = {m.nz(), m.kel(), m.kels(), 0, 0, 0, 0, 0, 0, 0};
  return SegmentedFile(
      {Bytes(header), Bytes(m.x), Bytes(m.y), Bytes(m.z), Bytes(m.elemNodes), Bytes(m.surfNodes)});
}

std::string LamBytes(const MeshFixture& m) { return SegmentedFile({Bytes(m.zones), Bytes(m.zoneValues)}); }

void WriteMeshFixture(const std::string& dir, const std::string& base, const MeshFixture& mesh) {
  WriteFileBytes(dir + "/" + base + ".xyz", XyzBytes(mesh));
  WriteFileBytes(dir + "/" + base + ".lam", LamBytes(mesh));
}

std::string TargetLamBytes(const std::vector<int16_t>& codes, const std::vector<float>& values) {
  return SegmentedFile({Bytes(codes), Bytes(values), Bytes(values)});
}

MeshFixture Blocks(const std::vector<std::array<float, 6>>& blocks) {
  MeshFixture m;
  for (const auto& b : blocks) {
    // Taken before this block's nodes are pushed: blocks share no nodes, so the second one starts
    // at 8.
    const int32_t first = m.nz();
    // Local order: bottom face (x0,y0) (x0,y1) (x1,y1) (x1,y0), then the top
    // face (x0,y0) (x1,y0) (x1,y1) (x0,y1).
    const float corners[8][3] = {{b[0], b[2], b[4]}, {b[0], b[3], b[4]}, {b[1], b[3], b[4]},
                                 {b[1], b[2], b[4]}, {b[0], b[2], b[5]}, {b[1], b[2], b[5]},
                                 {b[1], b[3], b[5]}, {b[0], b[3], b[5]}};
    for (int m8 = 0; m8 < 8; ++m8) {
      m.x.push_back(corners[m8][0]);
      m.y.push_back(corners[m8][1]);
      m.z.push_back(corners[m8][2]);
      m.elemNodes.push_back(first + m8);
    }
    m.zones.push_back(0);
  }
  return m;
}

std::vector<float> OneToTwenty() {
  std::vector<float> v;
  for (int i = 1; i <= 20; ++i) v.push_back(static_cast<float>(i));
  return v;
}
