// A twisted (bow-tie) hexahedron keeps a positive volume while part of it is
// turned inside out; only the determinant's sign inside the element shows it.
// The corners catch a face folded over, the Gauss points the element's inside.
//
// Only the sign counts, so the Jacobian is taken from the element's edges:
// along direction d it is, up to a positive factor, the sum over the four
// edges along d of (1 + s t)(1 + u v) times the edge vector, (s, u) being the
// point's other two reference coordinates and (t, v) the edge's. At a corner
// that is the corner's own three edges; at the Gauss points (s, u = +-g) it is
// (A + s B) + u (C + s D) with A, B, C, D sums of the four edges.
#include "element_shape.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "geometry/hex_quadrature.h"

namespace {

using Vector = std::array<double, 3>;

double Triple(const Vector& a, const Vector& b, const Vector& c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// An edge along direction d: its low and high local node (from 0) and its
// other two reference coordinates, in the order of the directions.
struct Edge {
  int low = 0, high = 0;
  double t = 0.0, v = 0.0;
};

struct EdgeTable {
  Edge edges[3][4];
  int edgeAt[kHexNodes][3] = {};  // the edge along d that starts or ends at a corner
};

EdgeTable BuildEdges() {
  EdgeTable table;
  for (int d = 0; d < 3; ++d) {
    const int a = d == 0 ? 1 : 0, b = d == 2 ? 1 : 2;
    int count = 0;
    for (int low = 0; low < kHexNodes; ++low) {
      if (HexLocalNodes[low][d] > 0.0) continue;
      for (int high = 0; high < kHexNodes; ++high) {
        const bool across = HexLocalNodes[high][d] > 0.0 && HexLocalNodes[high][a] == HexLocalNodes[low][a] &&
                            HexLocalNodes[high][b] == HexLocalNodes[low][b];
        if (!across) continue;
        table.edges[d][count] = {low, high, HexLocalNodes[low][a], HexLocalNodes[low][b]};
        table.edgeAt[low][d] = table.edgeAt[high][d] = count;
        ++count;
      }
    }
  }
  return table;
}

}  // namespace

bool ElementTwisted(const Mesh& mesh, int32_t e) {
  static const EdgeTable table = BuildEdges();
  static const double g = 1.0 / std::sqrt(3.0);
  Vector node[kHexNodes];
  for (int m = 0; m < kHexNodes; ++m) {
    // Node numbers run from 1.
    const size_t n =
        static_cast<size_t>(mesh.elemNodes[8 * static_cast<size_t>(e - 1) + static_cast<size_t>(m)] - 1);
    node[m] = {static_cast<double>(mesh.x[n]), static_cast<double>(mesh.y[n]),
               static_cast<double>(mesh.z[n])};
  }
  Vector edge[3][4];
  for (int d = 0; d < 3; ++d) {
    for (int k = 0; k < 4; ++k) {
      const Edge& ed = table.edges[d][k];
      for (int axis = 0; axis < 3; ++axis) edge[d][k][axis] = node[ed.high][axis] - node[ed.low][axis];
    }
  }
  bool positive = false, negative = false;
  auto note = [&](double det) {
    positive = positive || det > 0.0;
    negative = negative || det < 0.0;
  };
  for (int corner = 0; corner < kHexNodes; ++corner) {
    note(Triple(edge[0][table.edgeAt[corner][0]], edge[1][table.edgeAt[corner][1]],
                edge[2][table.edgeAt[corner][2]]));
  }
  // rows[d][i][j]: the derivative along d at s = +-g (i), u = +-g (j).
  Vector rows[3][2][2];
  for (int d = 0; d < 3; ++d) {
    for (int axis = 0; axis < 3; ++axis) {
      double a = 0.0, b = 0.0, c = 0.0, dd = 0.0;
      for (int k = 0; k < 4; ++k) {
        const Edge& ed = table.edges[d][k];
        const double value = edge[d][k][axis];
        a += value;
        b += ed.t * value;
        c += ed.v * value;
        dd += ed.t * ed.v * value;
      }
      for (int i = 0; i < 2; ++i) {
        const double s = i == 0 ? -g : g;
        for (int j = 0; j < 2; ++j) {
          const double u = j == 0 ? -g : g;
          rows[d][i][j][axis] = (a + s * b) + u * (c + s * dd);
        }
      }
    }
  }
  // Gauss point (xi, eta, zeta): along xi the others are (eta, zeta), along
  // eta (xi, zeta), along zeta (xi, eta).
  for (int zeta = 0; zeta < 2; ++zeta) {
    for (int eta = 0; eta < 2; ++eta) {
      for (int xi = 0; xi < 2; ++xi) note(Triple(rows[0][eta][zeta], rows[1][xi][zeta], rows[2][xi][eta]));
    }
  }
  return positive && negative;
}
