// A hexahedron can keep a positive volume, and a positive Jacobian
// determinant at its corners and Gauss points, while part of it is turned
// inside out or pinched to nothing (a top face turned half a turn makes the
// determinant zero on the whole mid-plane). Sampling cannot show that the
// determinant is positive everywhere; its Bernstein form can.
//
// The derivative of the trilinear map along direction d is bilinear in the
// other two reference coordinates, with the four edge vectors along d as its
// Bernstein coefficients (up to a positive factor). The determinant, the
// triple product of the three derivatives, is then of degree two in each
// coordinate: 27 Bernstein coefficients, each a weighted sum of triple
// products of edges. The determinant lies between its smallest and largest
// coefficient, and equals the coefficients at the corners of the box they
// belong to. So: every coefficient positive, the element is sound; a corner
// coefficient zero or negative, the determinant is zero or negative there;
// otherwise the box is split in eight (de Casteljau) and each part judged
// the same way, to a depth beyond which an element is taken as unsound (its
// determinant comes within rounding of zero).
#include "geometry/element_shape.h"

#include <array>
#include <cstddef>

#include "geometry/hex_quadrature.h"

namespace {

using Vector = std::array<double, 3>;
using Coefficients = std::array<double, 27>;  // index (i * 3 + j) * 3 + k for xi, eta, zeta

constexpr int kDeepest = 6;  // splits of the reference cube before an element is taken as unsound

int At(int i, int j, int k) { return (i * 3 + j) * 3 + k; }

// edges[d][a][b]: the edge along direction d at the lower (0) or upper (1)
// end of the other two directions, in increasing order of direction.
struct EdgeNodes {
  int low[3][2][2] = {}, high[3][2][2] = {};
};

EdgeNodes BuildEdges() {
  EdgeNodes table;
  for (int d = 0; d < 3; ++d) {
    const int a = d == 0 ? 1 : 0, b = d == 2 ? 1 : 2;
    for (int low = 0; low < kHexNodes; ++low) {
      if (HexLocalNodes[low][d] > 0.0) continue;
      for (int high = 0; high < kHexNodes; ++high) {
        const bool across = HexLocalNodes[high][d] > 0.0 && HexLocalNodes[high][a] == HexLocalNodes[low][a] &&
                            HexLocalNodes[high][b] == HexLocalNodes[low][b];
        if (!across) continue;
        const int ia = HexLocalNodes[low][a] > 0.0 ? 1 : 0, ib = HexLocalNodes[low][b] > 0.0 ? 1 : 0;
        table.low[d][ia][ib] = low;
        table.high[d][ia][ib] = high;
      }
    }
  }
  return table;
}

const EdgeNodes& Edges() {
  static const EdgeNodes table = BuildEdges();
  return table;
}

Vector Cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The Bernstein coefficients of the determinant over the whole element.
Coefficients DeterminantCoefficients(const Vector (&node)[kHexNodes]) {
  const EdgeNodes& table = Edges();
  Vector edge[3][2][2];
  for (int d = 0; d < 3; ++d) {
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        for (int axis = 0; axis < 3; ++axis)
          edge[d][a][b][axis] = node[table.high[d][a][b]][axis] - node[table.low[d][a][b]][axis];
      }
    }
  }
  // The xi derivative depends on (eta, zeta), the eta one on (xi, zeta), the
  // zeta one on (xi, eta); a product of degree-one Bernstein polynomials of
  // indices p and q is the degree-two one of index p + q, weighted 1/2 when
  // p + q is 1.
  static constexpr double kWeight[3] = {1.0, 0.5, 1.0};
  Coefficients c{};
  for (int i2 = 0; i2 < 2; ++i2) {
    for (int k2 = 0; k2 < 2; ++k2) {
      for (int i3 = 0; i3 < 2; ++i3) {
        for (int j3 = 0; j3 < 2; ++j3) {
          const Vector across = Cross(edge[1][i2][k2], edge[2][i3][j3]);
          for (int j1 = 0; j1 < 2; ++j1) {
            for (int k1 = 0; k1 < 2; ++k1) {
              const int i = i2 + i3, j = j1 + j3, k = k1 + k2;
              c[static_cast<size_t>(At(i, j, k))] +=
                  kWeight[i] * kWeight[j] * kWeight[k] * Dot(edge[0][j1][k1], across);
            }
          }
        }
      }
    }
  }
  return c;
}

// The coefficients over half the box along one direction (lower or upper),
// by de Casteljau's rule.
Coefficients Half(const Coefficients& c, int direction, bool upper) {
  Coefficients out{};
  for (int p = 0; p < 3; ++p) {
    for (int q = 0; q < 3; ++q) {
      const auto index = [&](int m) {
        return static_cast<size_t>(direction == 0 ? At(m, p, q) : direction == 1 ? At(p, m, q) : At(p, q, m));
      };
      const double c0 = c[index(0)], c1 = c[index(1)], c2 = c[index(2)];
      const double a = 0.5 * (c0 + c1), b = 0.5 * (c1 + c2), mid = 0.5 * (a + b);
      if (upper) {
        out[index(0)] = mid, out[index(1)] = b, out[index(2)] = c2;
      } else {
        out[index(0)] = c0, out[index(1)] = a, out[index(2)] = mid;
      }
    }
  }
  return out;
}

// True when the determinant is positive all over the box of these coefficients.
bool PositiveOver(const Coefficients& c, int depth) {
  bool allPositive = true;
  for (const double value : c) allPositive = allPositive && value > 0.0;
  if (allPositive) return true;
  for (int i = 0; i < 3; i += 2) {
    for (int j = 0; j < 3; j += 2) {
      for (int k = 0; k < 3; k += 2) {
        // Also false for a NaN.
        if (!(c[static_cast<size_t>(At(i, j, k))] > 0.0)) return false;
      }
    }
  }
  if (depth == kDeepest) return false;
  for (int part = 0; part < 8; ++part) {
    const Coefficients piece =
        Half(Half(Half(c, 0, (part & 1) != 0), 1, (part & 2) != 0), 2, (part & 4) != 0);
    if (!PositiveOver(piece, depth + 1)) return false;
  }
  return true;
}

bool Unsound(const Vector (&node)[kHexNodes]) { return !PositiveOver(DeterminantCoefficients(node), 0); }

}  // namespace

void ElementsTwisted(const MeshView& view, int32_t first, int32_t last, char* twisted) {
  Vector node[kHexNodes];
  for (int32_t e = first; e < last; ++e) {
    view.ForEachNode(static_cast<size_t>(e), 1, [&](int, int m, double x, double y, double z) {
      node[m] = {x, y, z};
    });
    twisted[e - first] = Unsound(node) ? 1 : 0;
  }
}

bool ElementTwisted(const Mesh& mesh, int32_t e) {
  Vector node[kHexNodes];
  for (int m = 0; m < kHexNodes; ++m) {
    // Node numbers run from 1.
    const size_t n =
        static_cast<size_t>(mesh.elemNodes[8 * static_cast<size_t>(e - 1) + static_cast<size_t>(m)] - 1);
    node[m] = {static_cast<double>(mesh.x[n]), static_cast<double>(mesh.y[n]),
               static_cast<double>(mesh.z[n])};
  }
  return Unsound(node);
}
