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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "base/kernel_targets.h"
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

const EdgeTable& Edges() {
  static const EdgeTable table = BuildEdges();
  return table;
}

// ElementTwisted lane by lane, for the vectoriser: the same operations on
// the same operands in the same order, so every lane's determinants are
// those of the element-by-element code. The signs are taken in a plain loop
// (GCC keeps comparisons that may trap out of vector registers).
constexpr int kLanes = 8;
constexpr int kSignPoints = 16;  // eight corners, eight Gauss points

FILL_KERNEL_TARGETS
void TwistDeterminants(const EdgeTable& table, double g, const double (&node)[kHexNodes][3][kLanes],
                       double (&det)[kSignPoints][kLanes]) {
  double edge[3][4][3][kLanes];
  for (int d = 0; d < 3; ++d) {
    for (int k = 0; k < 4; ++k) {
      const Edge& ed = table.edges[d][k];
      for (int axis = 0; axis < 3; ++axis) {
        for (int l = 0; l < kLanes; ++l) edge[d][k][axis][l] = node[ed.high][axis][l] - node[ed.low][axis][l];
      }
    }
  }
  const auto triple = [](const double(&a)[3][kLanes], const double(&b)[3][kLanes],
                         const double(&c)[3][kLanes], double(&out)[kLanes]) {
    for (int l = 0; l < kLanes; ++l) {
      out[l] = a[0][l] * (b[1][l] * c[2][l] - b[2][l] * c[1][l]) -
               a[1][l] * (b[0][l] * c[2][l] - b[2][l] * c[0][l]) +
               a[2][l] * (b[0][l] * c[1][l] - b[1][l] * c[0][l]);
    }
  };
  for (int corner = 0; corner < kHexNodes; ++corner) {
    triple(edge[0][table.edgeAt[corner][0]], edge[1][table.edgeAt[corner][1]],
           edge[2][table.edgeAt[corner][2]], det[corner]);
  }
  double rows[3][2][2][3][kLanes];
  for (int d = 0; d < 3; ++d) {
    for (int axis = 0; axis < 3; ++axis) {
      double a[kLanes], b[kLanes], c[kLanes], dd[kLanes];
      for (int l = 0; l < kLanes; ++l) a[l] = b[l] = c[l] = dd[l] = 0.0;
      for (int k = 0; k < 4; ++k) {
        const Edge& ed = table.edges[d][k];
        const double t = ed.t, v = ed.v, tv = ed.t * ed.v;
        for (int l = 0; l < kLanes; ++l) {
          const double value = edge[d][k][axis][l];
          a[l] += value;
          b[l] += t * value;
          c[l] += v * value;
          dd[l] += tv * value;
        }
      }
      for (int i = 0; i < 2; ++i) {
        const double s = i == 0 ? -g : g;
        for (int j = 0; j < 2; ++j) {
          const double u = j == 0 ? -g : g;
          for (int l = 0; l < kLanes; ++l)
            rows[d][i][j][axis][l] = (a[l] + s * b[l]) + u * (c[l] + s * dd[l]);
        }
      }
    }
  }
  int point = kHexNodes;
  for (int zeta = 0; zeta < 2; ++zeta) {
    for (int eta = 0; eta < 2; ++eta) {
      for (int xi = 0; xi < 2; ++xi)
        triple(rows[0][eta][zeta], rows[1][xi][zeta], rows[2][xi][eta], det[point++]);
    }
  }
}

}  // namespace

void ElementsTwisted(const MeshView& view, int32_t first, int32_t last, char* twisted) {
  static const double g = 1.0 / std::sqrt(3.0);
  const EdgeTable& table = Edges();
  for (int32_t start = first; start < last; start += kLanes) {
    // Lanes past the last element repeat it.
    double node[kHexNodes][3][kLanes];
    const int count = std::min(kLanes, last - start);
    view.ForEachNode(static_cast<size_t>(start), count, [&](int l, int m, double x, double y, double z) {
      node[m][0][l] = x;
      node[m][1][l] = y;
      node[m][2][l] = z;
    });
    for (int l = count; l < kLanes; ++l) {
      for (int m = 0; m < kHexNodes; ++m) {
        for (int axis = 0; axis < 3; ++axis) node[m][axis][l] = node[m][axis][count - 1];
      }
    }
    double det[kSignPoints][kLanes];
    TwistDeterminants(table, g, node, det);
    for (int l = 0; l < kLanes && start + l < last; ++l) {
      bool positive = false, negative = false;
      for (const auto& at : det) {
        positive = positive || at[l] > 0.0;
        negative = negative || at[l] < 0.0;
      }
      twisted[start + l - first] = positive && negative ? 1 : 0;
    }
  }
}

bool ElementTwisted(const Mesh& mesh, int32_t e) {
  const EdgeTable& table = Edges();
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
