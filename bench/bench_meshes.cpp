/*
 * Builds synthetic meshes and box tables, and writes them out as input files. Both mesh builders
 * walk a grid with i fastest, then j, then k, and give 20 zone codes by layer in k; one stores
 * real nodes, the other centroids alone. The box tables take the cell size h, so their tolerances
 * scale with the grid. The last two functions turn a table into text and a mesh into a pair of
 * files.
 */
#include "bench_meshes.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "geometry/centroids.h"
#include "mesh/lam_file.h"
#include "mesh/xyz_file.h"
#include "recio/open_unit.h"

Mesh CubeMesh(int n, float lo, float hi) {
  Mesh m;
  const int p = n + 1;
  m.nz = p * p * p;
  m.kel = n * n * n;
  const float step = (hi - lo) / static_cast<float>(n);
  for (int k = 0; k < p; ++k) {
    for (int j = 0; j < p; ++j) {
      for (int i = 0; i < p; ++i) {
        m.x.push_back(lo + step * static_cast<float>(i));
        m.y.push_back(lo + step * static_cast<float>(j));
        m.z.push_back(lo + step * static_cast<float>(k));
      }
    }
  }
  // Must match the push order above, plus one: with n = 2, p = 3, node(1, 0, 1) is 11, stored at
  // index 10.
  auto node = [&](int i, int j, int k) { return (k * p + j) * p + i + 1; };
  m.elemNodes.reserve(static_cast<size_t>(m.kel) * 8);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        // The lower face runs through j first, the upper through i first, so the sixth node lies
        // above the fourth and the eighth above the second.
        const int32_t nodes[8] = {
            node(i, j, k),     node(i, j + 1, k),     node(i + 1, j + 1, k),     node(i + 1, j, k),
            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
        m.elemNodes.insert(m.elemNodes.end(), nodes, nodes + 8);
        // Integer division gives codes 1 to 20: with n = 100, layers 0 to 4 get 1 and layer 99
        // gets 20. Below n = 20 some codes are skipped.
        m.zone.push_back(static_cast<int16_t>(1 + (k * 20) / n));
      }
    }
  }
  ComputeCentroids(m);
  return m;
}

Mesh CentroidGrid(int n, float lo, float hi, float jitter, bool shuffled) {
  Mesh m;
  // The product is an int, so n may be at most 1290.
  m.kel = n * n * n;
  const size_t count = static_cast<size_t>(m.kel);
  m.xc.resize(count);
  m.yc.resize(count);
  m.zc.resize(count);
  m.zone.resize(count);
  std::vector<int32_t> place(count);
  std::iota(place.begin(), place.end(), 0);
  // The fixed seed makes repeated runs build the same mesh.
  std::mt19937 random(20240601);
  if (shuffled) std::shuffle(place.begin(), place.end(), random);
  std::uniform_real_distribution<float> move(-jitter, jitter);
  const float step = (hi - lo) / static_cast<float>(n);
  size_t cell = 0;
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i, ++cell) {
        // place is a permutation, so each element is filled exactly once, shuffled or not.
        const size_t e = static_cast<size_t>(place[cell]);
        m.xc[e] = lo + step * (static_cast<float>(i) + 0.5f + move(random));
        m.yc[e] = lo + step * (static_cast<float>(j) + 0.5f + move(random));
        m.zc[e] = lo + step * (static_cast<float>(k) + 0.5f + move(random));
        m.zone[e] = static_cast<int16_t>(1 + (k * 20) / n);
      }
    }
  }
  return m;
}

BoxTable SlabBoxes(float h) {
  BoxTable t;
  t.KZON = kMaxBoxes;
  for (int k = 0; k < kMaxBoxes; ++k) {
    // Box 0 spans -0.01 to 0.06 and box 1 spans 0.04 to 0.11, sharing 0.02.
    t.XMIN[k] = static_cast<float>(k) / 20.0f - 0.01f;
    t.XMAX[k] = static_cast<float>(k + 1) / 20.0f + 0.01f;
    t.YMIN[k] = t.ZMIN[k] = -0.5f;
    t.YMAX[k] = t.ZMAX[k] = 1.5f;
    t.DX[k] = t.DY[k] = t.DZ[k] = 0.5f * h;
  }
  return t;
}

BoxTable WholeBodyBoxes(float h) {
  BoxTable t;
  t.KZON = kMaxBoxes;
  for (int k = 0; k < kMaxBoxes; ++k) {
    t.XMIN[k] = t.YMIN[k] = t.ZMIN[k] = -0.5f;
    t.XMAX[k] = t.YMAX[k] = t.ZMAX[k] = 1.5f;
    t.DX[k] = t.DY[k] = t.DZ[k] = (0.1f + 0.02f * static_cast<float>(k)) * h;
  }
  return t;
}

std::string MeshGroupText(const BoxTable& t) {
  std::string s = "&MESH KZON=" + std::to_string(t.KZON) + "\n";
  const struct {
    const char* name;
    const float* values;
  } arrays[] = {{"XMIN", t.XMIN}, {"XMAX", t.XMAX}, {"YMIN", t.YMIN}, {"YMAX", t.YMAX}, {"ZMIN", t.ZMIN},
                {"ZMAX", t.ZMAX}, {"DX", t.DX},     {"DY", t.DY},     {"DZ", t.DZ}};
  for (const auto& a : arrays) {
    s += std::string(" ") + a.name + "=";
    for (int k = 0; k < kMaxBoxes; ++k) {
      char text[32];
      // Nine significant digits bring a float back exactly when read.
      std::snprintf(text, sizeof text, "%.9g,", static_cast<double>(a.values[k]));
      s += text;
    }
    s += "\n";
  }
  return s + " /\n";
}

void WriteMeshFiles(const std::string& base, const Mesh& mesh) {
  ZoneValues values;
  for (int z = 0; z < kZoneCount; ++z) values.values[z] = static_cast<float>(z);
  OpenUnit(9, base + ".xyz", "unformatted", false);
  OpenUnit(10, base + ".lam", "unformatted", false);
  WriteXyz(9, mesh);
  WriteLam(10, mesh, values);
  CloseAllUnits();
}
