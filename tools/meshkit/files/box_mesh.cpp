/*
 * Builds a box of hexahedra on a regular grid, with optional random shifts of its inner nodes, a
 * zone for each cell and the quadrilaterals of its six sides. The node numbers are computed from
 * the grid position rather than looked up, so the loop that stores coordinates must run in the
 * order the numbering formula implies. Cell counts must be at least 1, since they are divisors,
 * and the node, element and face totals must fit in int32_t.
 */
#include "files/box_mesh.h"

#include <algorithm>

namespace {

// splitmix64: a small generator whose sequence is the same on every platform,
// so that a seed always gives the same mesh.
struct Random {
  uint64_t state;
  // The sums and products are meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1).
  double Symmetric() {
    // The top 53 bits fit a double exactly, so unit lies in [0, 1) without rounding up to 1: 0
    // maps to -1, 2^52 to 0.
    const double unit = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    return unit * 2.0 - 1.0;
  }
};

// Coordinate of grid line i of n on [low, high]; both ends exact.
double GridLine(double low, double high, int64_t i, int64_t n) {
  // The formula below could miss high by a rounding error; at i = 0 it gives low by itself.
  if (i == n) return high;
  return low + (high - low) * (static_cast<double>(i) / static_cast<double>(n));
}

int16_t ZoneOf(const BoxSpec& spec, const int64_t cell[3]) {
  int axis = 0;
  switch (spec.rule) {
    case ZoneRule::One: return 1;
    // Cells that share a face differ by one in this sum, so they get different zones: (0,0,0) gets
    // 1, (1,0,0) gets 2.
    case ZoneRule::Checker: return static_cast<int16_t>((cell[0] + cell[1] + cell[2]) % 2 + 1);
    case ZoneRule::SlabX: axis = 0; break;
    case ZoneRule::SlabY: axis = 1; break;
    case ZoneRule::SlabZ: axis = 2; break;
  }
  const int64_t n = spec.cells[axis];
  // Without a slab count each layer gets its own zone, up to kZoneCount zones.
  const int64_t slabs = spec.slabs > 0 ? spec.slabs : std::min<int64_t>(n, kZoneCount);
  // Multiplying before dividing spreads the layers evenly: 10 layers in 3 slabs put cells 0 to 3
  // in zone 1, 4 to 6 in zone 2, 7 to 9 in zone 3.
  return static_cast<int16_t>(cell[axis] * slabs / n + 1);
}

}  // namespace

Mesh BuildBoxMesh(const BoxSpec& spec) {
  const int64_t nx = spec.cells[0], ny = spec.cells[1], nz = spec.cells[2];
  // Numbers run from 1, i fastest, then j, then k: with 2 cells each way, node(1, 1, 1) is (1 * 3
  // + 1) * 3 + 1 + 1 = 14.
  auto node = [&](int64_t i, int64_t j, int64_t k) {
    return static_cast<int32_t>((k * (ny + 1) + j) * (nx + 1) + i + 1);
  };
  Mesh mesh;
  mesh.nz = static_cast<int32_t>((nx + 1) * (ny + 1) * (nz + 1));
  mesh.kel = static_cast<int32_t>(nx * ny * nz);
  // Each pair of opposite sides counts twice: 2 by 3 by 4 cells give 2 * (6 + 12 + 8) = 52 faces.
  mesh.kels = static_cast<int32_t>(2 * (nx * ny + ny * nz + nz * nx));
  mesh.x.resize(static_cast<size_t>(mesh.nz));
  mesh.y.resize(static_cast<size_t>(mesh.nz));
  mesh.z.resize(static_cast<size_t>(mesh.nz));

  Random random{spec.seed};
  // The cell size along each axis makes jitter a fraction of a cell: 0.1 with cells 2 wide shifts
  // a node by at most 0.2.
  const double step[3] = {(spec.high[0] - spec.low[0]) / static_cast<double>(nx),
                          (spec.high[1] - spec.low[1]) / static_cast<double>(ny),
                          (spec.high[2] - spec.low[2]) / static_cast<double>(nz)};
  size_t n = 0;
  // This nesting matches node(), so the entry at n belongs to node n + 1.
  for (int64_t k = 0; k <= nz; ++k) {
    for (int64_t j = 0; j <= ny; ++j) {
      for (int64_t i = 0; i <= nx; ++i, ++n) {
        double p[3] = {GridLine(spec.low[0], spec.high[0], i, nx), GridLine(spec.low[1], spec.high[1], j, ny),
                       GridLine(spec.low[2], spec.high[2], k, nz)};
        // Only inner nodes move, so the box keeps its faces.
        const bool inner = i > 0 && i < nx && j > 0 && j < ny && k > 0 && k < nz;
        // Numbers are drawn for inner nodes only, three each in the order x, y, z; another loop or
        // draw order would give another mesh for the same seed.
        if (inner && spec.jitter > 0.0) {
          for (int a = 0; a < 3; ++a) p[a] += random.Symmetric() * spec.jitter * step[a];
        }
        mesh.x[n] = static_cast<float>(p[0]);
        mesh.y[n] = static_cast<float>(p[1]);
        mesh.z[n] = static_cast<float>(p[2]);
      }
    }
  }

  mesh.elemNodes.reserve(static_cast<size_t>(mesh.kel) * kNodesPerElement);
  mesh.zone.reserve(static_cast<size_t>(mesh.kel));
  for (int64_t k = 0; k < nz; ++k) {
    for (int64_t j = 0; j < ny; ++j) {
      for (int64_t i = 0; i < nx; ++i) {
        // Local order: the bottom face (x,y) = (0,0) (0,1) (1,1) (1,0), then the
        // top face (0,0) (1,0) (1,1) (0,1); each lies above its counterpart, so
        // that both faces run counter-clockwise seen from outside.
        const int32_t nodes[kNodesPerElement] = {
            node(i, j, k),     node(i, j + 1, k),     node(i + 1, j + 1, k),     node(i + 1, j, k),
            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
        mesh.elemNodes.insert(mesh.elemNodes.end(), nodes, nodes + kNodesPerElement);
        const int64_t cell[3] = {i, j, k};
        // Pushed in step with the eight nodes above, so entry e of zone belongs to the nodes from
        // 8 * e on.
        mesh.zone.push_back(ZoneOf(spec, cell));
      }
    }
  }

  // Boundary faces, each listed counter-clockwise seen from outside the box.
  mesh.surfNodes.reserve(static_cast<size_t>(mesh.kels) * kNodesPerSurface);
  // Stores the corners as they come, so each caller below must give them in the outward order;
  // opposite sides therefore run in opposite senses.
  auto face = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    mesh.surfNodes.insert(mesh.surfNodes.end(), {a, b, c, d});
  };
  for (int64_t j = 0; j < ny; ++j) {
    for (int64_t i = 0; i < nx; ++i) {
      face(node(i, j, 0), node(i, j + 1, 0), node(i + 1, j + 1, 0), node(i + 1, j, 0));
      face(node(i, j, nz), node(i + 1, j, nz), node(i + 1, j + 1, nz), node(i, j + 1, nz));
    }
  }
  for (int64_t k = 0; k < nz; ++k) {
    for (int64_t j = 0; j < ny; ++j) {
      face(node(0, j, k), node(0, j, k + 1), node(0, j + 1, k + 1), node(0, j + 1, k));
      face(node(nx, j, k), node(nx, j + 1, k), node(nx, j + 1, k + 1), node(nx, j, k + 1));
    }
    for (int64_t i = 0; i < nx; ++i) {
      face(node(i, 0, k), node(i + 1, 0, k), node(i + 1, 0, k + 1), node(i, 0, k + 1));
      face(node(i, ny, k), node(i, ny, k + 1), node(i + 1, ny, k + 1), node(i + 1, ny, k));
    }
  }
  return mesh;
}

ZoneValues BoxZoneValues() {
  ZoneValues values;
  // Index z stands for zone z + 1 and gets that number as its value, matching the numbers from
  // ZoneOf.
  for (int z = 0; z < kZoneCount; ++z) values.values[z] = static_cast<float>(z + 1);
  return values;
}
