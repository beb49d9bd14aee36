#include "geometry/element_volume.h"

#include <algorithm>
#include <cstddef>

#include "geometry/hex_quadrature.h"
#include "geometry/volume_sums.h"

// The order-2 rule never changes; it is built once, on first use, and shared
// by every volume call. Building it afresh each time would give the same bits.
const HexQuadrature& OrderTwoRule() {
  static const HexQuadrature rule = [] {
    int32_t order = 2;
    return BuildHexQuadrature(kHexNodes, order);
  }();
  return rule;
}

namespace {

// Node coordinates of one element, widened exactly from single to double,
// local node m at index m - 1.
struct ElementBlock {
  double x[kHexNodes];
  double y[kHexNodes];
  double z[kHexNodes];
};

// The nodes of an element that carry a shape function: npe in every use (8),
// never more than the eight rows of the tables.
int32_t ShapeNodes(int32_t npe) { return std::clamp<int32_t>(npe, 0, kHexNodes); }

// Element e's connectivity starts at index (e - 1) * npe. The node numbers
// were range-checked when the mesh was loaded, so they index x, y, z directly.
void GatherElement(const Mesh& mesh, int32_t npe, int32_t nodes, int32_t e, ElementBlock& block) {
  const int32_t* elementNodes = mesh.elemNodes.data() + static_cast<std::size_t>(e - 1) * npe;
  for (int32_t m = 0; m < nodes; ++m) {
    const std::size_t n = static_cast<std::size_t>(elementNodes[m] - 1);
    block.x[m] = static_cast<double>(mesh.x[n]);
    block.y[m] = static_cast<double>(mesh.y[n]);
    block.z[m] = static_cast<double>(mesh.z[n]);
  }
}

// The two operations combine the first-row cofactor terms in different orders,
// which can change the last bit of a volume; each keeps its own.
enum class DetOrder {
  ZoneVolumes,    // (C13 J13 - C12 J12) + C11 J11
  ElementVolume,  // (C11 J11 - C12 J12) + C13 J13
};

// Sum over the points of weight * det J, in double, every operation rounded in
// the grouping written here. The determinant keeps its sign: a mirrored element
// has a negative volume. Nothing is tested: an overflow or a NaN reaches the
// caller's rounding and comparisons, where the floating-point traps end the run.
template <DetOrder kOrder>
double HexVolume(const HexQuadrature& q, const ElementBlock& b, int32_t nodes) {
  double v = 0.0;
  for (int32_t p = 0; p < q.pointCount; ++p) {
    const double* dXi = q.dShapeDXi[p];
    const double* dEta = q.dShapeDEta[p];
    const double* dZeta = q.dShapeDZeta[p];
    // Row r of J is the local direction (xi, eta, zeta), column c the global
    // axis (x, y, z); each entry sums coordinate * derivative over nodes 1..8.
    double j11 = 0.0, j12 = 0.0, j13 = 0.0;
    double j21 = 0.0, j22 = 0.0, j23 = 0.0;
    double j31 = 0.0, j32 = 0.0, j33 = 0.0;
    for (int32_t m = 0; m < nodes; ++m) {
      j11 = j11 + b.x[m] * dXi[m];
      j12 = j12 + b.y[m] * dXi[m];
      j13 = j13 + b.z[m] * dXi[m];
      j21 = j21 + b.x[m] * dEta[m];
      j22 = j22 + b.y[m] * dEta[m];
      j23 = j23 + b.z[m] * dEta[m];
      j31 = j31 + b.x[m] * dZeta[m];
      j32 = j32 + b.y[m] * dZeta[m];
      j33 = j33 + b.z[m] * dZeta[m];
    }

    const double c11a = j33 * j22;
    const double c11b = j23 * j32;
    const double c11 = c11a - c11b;
    const double c12a = j21 * j33;
    const double c12b = j23 * j31;
    const double c12 = c12a - c12b;
    const double c13a = j21 * j32;
    const double c13b = j22 * j31;
    const double c13 = c13a - c13b;

    const double t11 = c11 * j11;
    const double t12 = c12 * j12;
    const double t13 = c13 * j13;
    double det;
    if constexpr (kOrder == DetOrder::ZoneVolumes) {
      const double first = t13 - t12;
      det = first + t11;
    } else {
      const double first = t11 - t12;
      det = first + t13;
    }

    const double weighted = q.weight[p] * det;
    v = v + weighted;
  }
  return v;
}

}  // namespace

VolumeSummary ZoneVolumes(const Mesh& mesh, int32_t npe, ZoneVolumeTable& table) {
  const HexQuadrature& q = OrderTwoRule();
  const int32_t nodes = ShapeNodes(npe);
  ElementBlock block;
  return SumVolumes(mesh, table, [&](int32_t e) {
    GatherElement(mesh, npe, nodes, e, block);
    return HexVolume<DetOrder::ZoneVolumes>(q, block, nodes);
  });
}

double VolumeForZoneSums(const Mesh& mesh, int32_t e) {
  ElementBlock block;
  GatherElement(mesh, kHexNodes, kHexNodes, e, block);
  return HexVolume<DetOrder::ZoneVolumes>(OrderTwoRule(), block, kHexNodes);
}

float ElementVolume(const Mesh& mesh, int32_t npe, int32_t e) {
  const int32_t nodes = ShapeNodes(npe);
  ElementBlock block;
  GatherElement(mesh, npe, nodes, e, block);
  return static_cast<float>(HexVolume<DetOrder::ElementVolume>(OrderTwoRule(), block, nodes));
}

std::vector<float> ElementVolumes(const Mesh& mesh, int32_t npe) {
  const HexQuadrature& q = OrderTwoRule();
  const int32_t nodes = ShapeNodes(npe);
  std::vector<float> volumes(static_cast<std::size_t>(std::max<int32_t>(mesh.kel, 0)));
  ElementBlock block;
  for (int32_t e = 1; e <= mesh.kel; ++e) {
    GatherElement(mesh, npe, nodes, e, block);
    volumes[static_cast<std::size_t>(e - 1)] =
        static_cast<float>(HexVolume<DetOrder::ElementVolume>(q, block, nodes));
  }
  return volumes;
}
