#include "geometry/element_pass.h"

#include <algorithm>
#include <cstddef>

#include "base/huge_pages.h"
#include "base/kernel_targets.h"
#include "base/work_threads.h"
#include "geometry/element_volume.h"
#include "geometry/volume_sums.h"

namespace {

// Elements side by side in the vector registers: 8 doubles fill two AVX
// registers or one AVX-512 register.
constexpr int kLanes = 8;
// The volumes of a view alone go four at a time: the nine sums of a Jacobian
// then stay in sixteen AVX registers rather than going to memory and back.
constexpr int kViewLanes = 4;

// Node coordinates of L elements, widened to double; lanes past the last
// element hold zeros, which raise no exception anywhere below.
template <int L>
struct Batch {
  double x[kHexNodes][L];
  double y[kHexNodes][L];
  double z[kHexNodes][L];
};

template <int L>
struct BatchOut {
  double zoneVolume[L];
  double elementVolume[L];
  float xc[L], yc[L], zc[L];
};

// The element-by-element code of HexVolume and of the centroids, lane by lane:
// the same operations on the same operands in the same order; with kAll false,
// the volume in ElementVolume's grouping alone. Inlined into the kernels below,
// which are compiled for several instruction sets (kernel_targets.h).
// -ffp-contract=off holds here too: no multiply-add is ever fused.
template <int L, bool kAll>
[[gnu::always_inline]] inline void KernelBody(const HexQuadrature& q, const Batch<L>& b, BatchOut<L>& out) {
  double vz[L], ve[L];
  for (int l = 0; l < L; ++l) vz[l] = ve[l] = 0.0;
  for (int32_t p = 0; p < q.pointCount; ++p) {
    const double* dXi = q.dShapeDXi[p];
    const double* dEta = q.dShapeDEta[p];
    const double* dZeta = q.dShapeDZeta[p];
    double j11[L], j12[L], j13[L];
    double j21[L], j22[L], j23[L];
    double j31[L], j32[L], j33[L];
    for (int l = 0; l < L; ++l) {
      j11[l] = j12[l] = j13[l] = j21[l] = j22[l] = j23[l] = j31[l] = j32[l] = j33[l] = 0.0;
    }
    for (int m = 0; m < kHexNodes; ++m) {
      const double a = dXi[m], e = dEta[m], c = dZeta[m];
      for (int l = 0; l < L; ++l) {
        j11[l] = j11[l] + b.x[m][l] * a;
        j12[l] = j12[l] + b.y[m][l] * a;
        j13[l] = j13[l] + b.z[m][l] * a;
        j21[l] = j21[l] + b.x[m][l] * e;
        j22[l] = j22[l] + b.y[m][l] * e;
        j23[l] = j23[l] + b.z[m][l] * e;
        j31[l] = j31[l] + b.x[m][l] * c;
        j32[l] = j32[l] + b.y[m][l] * c;
        j33[l] = j33[l] + b.z[m][l] * c;
      }
    }
    const double w = q.weight[p];
    for (int l = 0; l < L; ++l) {
      const double c11 = j33[l] * j22[l] - j23[l] * j32[l];
      const double c12 = j21[l] * j33[l] - j23[l] * j31[l];
      const double c13 = j21[l] * j32[l] - j22[l] * j31[l];
      const double t11 = c11 * j11[l];
      const double t12 = c12 * j12[l];
      const double t13 = c13 * j13[l];
      if constexpr (kAll) {
        const double detZ = (t13 - t12) + t11;
        vz[l] = vz[l] + w * detZ;
      }
      const double detE = (t11 - t12) + t13;
      ve[l] = ve[l] + w * detE;
    }
  }
  if constexpr (!kAll) {
    for (int l = 0; l < L; ++l) out.elementVolume[l] = ve[l];
  } else {
    for (int l = 0; l < L; ++l) {
      double sx = 0.0, sy = 0.0, sz = 0.0;
      for (int m = 0; m < kHexNodes; ++m) {
        sx = sx + b.x[m][l];
        sy = sy + b.y[m][l];
        sz = sz + b.z[m][l];
      }
      out.zoneVolume[l] = vz[l];
      out.elementVolume[l] = ve[l];
      out.xc[l] = static_cast<float>(sx) * 0.125f;
      out.yc[l] = static_cast<float>(sy) * 0.125f;
      out.zc[l] = static_cast<float>(sz) * 0.125f;
    }
  }
}

FILL_KERNEL_TARGETS
void BatchKernel(const HexQuadrature& q, const Batch<kLanes>& b, BatchOut<kLanes>& out) {
  KernelBody<kLanes, true>(q, b, out);
}

FILL_KERNEL_TARGETS
void ViewBatchKernel(const HexQuadrature& q, const Batch<kViewLanes>& b, BatchOut<kViewLanes>& out) {
  KernelBody<kViewLanes, false>(q, b, out);
}

void Gather(const Mesh& mesh, int32_t first, int32_t count, Batch<kLanes>& b) {
  const float* x = mesh.x.data();
  const float* y = mesh.y.data();
  const float* z = mesh.z.data();
  for (int l = 0; l < kLanes; ++l) {
    if (l < count) {
      const int32_t* nodes = mesh.elemNodes.data() + static_cast<std::size_t>(first + l) * kNodesPerElement;
      for (int m = 0; m < kHexNodes; ++m) {
        const std::size_t n = static_cast<std::size_t>(nodes[m] - 1);
        b.x[m][l] = static_cast<double>(x[n]);
        b.y[m][l] = static_cast<double>(y[n]);
        b.z[m][l] = static_cast<double>(z[n]);
      }
    } else {
      for (int m = 0; m < kHexNodes; ++m) b.x[m][l] = b.y[m][l] = b.z[m][l] = 0.0;
    }
  }
}

void GatherView(const MeshView& view, int32_t first, int32_t count, Batch<kViewLanes>& b) {
  view.ForEachNode(static_cast<std::size_t>(first), count, [&](int l, int m, double x, double y, double z) {
    b.x[m][l] = x;
    b.y[m][l] = y;
    b.z[m][l] = z;
  });
  for (int l = count; l < kViewLanes; ++l) {
    for (int m = 0; m < kHexNodes; ++m) b.x[m][l] = b.y[m][l] = b.z[m][l] = 0.0;
  }
}

// `kernel` over elements [first, last), L at a time, each batch's nodes
// gathered by `gather(e, count, batch)`; element e's results go to index
// e - outFirst of each output, and any output may be null.
template <int L, typename GatherBatch>
void KernelOver(int32_t first, int32_t last, int32_t outFirst, const GatherBatch& gather,
                void (*kernel)(const HexQuadrature&, const Batch<L>&, BatchOut<L>&), double* zoneVolume,
                float* elementVolume, float* xc, float* yc, float* zc) {
  const HexQuadrature& q = OrderTwoRule();
  Batch<L> b;
  BatchOut<L> out;
  for (int32_t e = first; e < last; e += L) {
    const int32_t count = std::min<int32_t>(L, last - e);
    gather(e, count, b);
    kernel(q, b, out);
    for (int32_t l = 0; l < count; ++l) {
      const auto i = static_cast<std::size_t>(e - outFirst) + static_cast<std::size_t>(l);
      if (zoneVolume != nullptr) zoneVolume[i] = out.zoneVolume[l];
      // Rounded to single here, as ElementVolume rounds its result.
      if (elementVolume != nullptr) elementVolume[i] = static_cast<float>(out.elementVolume[l]);
      if (xc != nullptr) {
        xc[i] = out.xc[l];
        yc[i] = out.yc[l];
        zc[i] = out.zc[l];
      }
    }
  }
}

}  // namespace

void ElementKernel(const Mesh& mesh, int32_t first, int32_t last, double* zoneVolume, float* elementVolume,
                   float* xc, float* yc, float* zc) {
  KernelOver<kLanes>(
      first, last, 0, [&](int32_t e, int32_t count, Batch<kLanes>& b) { Gather(mesh, e, count, b); },
      BatchKernel, zoneVolume, elementVolume, xc, yc, zc);
}

void ViewElementVolumes(const MeshView& view, int32_t first, int32_t last, float* elementVolume) {
  KernelOver<kViewLanes>(
      first, last, first,
      [&](int32_t e, int32_t count, Batch<kViewLanes>& b) { GatherView(view, e, count, b); }, ViewBatchKernel,
      nullptr, elementVolume, nullptr, nullptr, nullptr);
}

void RunElementPass(Mesh& mesh, ElementPass& pass, PassParts parts) {
  const int32_t kel = std::max<int32_t>(mesh.kel, 0);
  const std::size_t count = static_cast<std::size_t>(kel);
  ResizeOnHugePages(mesh.xc, count);
  ResizeOnHugePages(mesh.yc, count);
  ResizeOnHugePages(mesh.zc, count);
  ResizeOnHugePages(pass.zoneVolume, count);
  const bool both = parts == PassParts::VolumesAndCentroids;
  if (both) {
    ResizeOnHugePages(pass.elementVolume, count);
  } else {
    pass.elementVolume.clear();
  }
  const int32_t stretches = StretchCount(kel);
  pass.raised.assign(static_cast<std::size_t>(stretches), 0);
  ShareJobsMarkingRaised(
      stretches,
      [&](int32_t s) {
        const int32_t first = s * kStretch;
        const int32_t last = std::min(kel, first + kStretch);
        ElementKernel(mesh, first, last, pass.zoneVolume.data(), both ? pass.elementVolume.data() : nullptr,
                      mesh.xc.data(), mesh.yc.data(), mesh.zc.data());
        return false;
      },
      pass.raised.data());
}

double PassZoneVolume(const Mesh& mesh, const ElementPass& pass, int32_t e) {
  if (pass.RaisedAtIndex(e - 1)) return VolumeForZoneSums(mesh, e);
  return pass.zoneVolume[static_cast<std::size_t>(e - 1)];
}

float PassElementVolume(const Mesh& mesh, const ElementPass& pass, int32_t e) {
  if (pass.RaisedAtIndex(e - 1) || pass.elementVolume.empty())
    return ElementVolume(mesh, kNodesPerElement, e);
  return pass.elementVolume[static_cast<std::size_t>(e - 1)];
}

VolumeSummary ZoneVolumes(const Mesh& mesh, const ElementPass& pass, ZoneVolumeTable& table) {
  return SumVolumes(mesh, table, [&](int32_t e) { return PassZoneVolume(mesh, pass, e); });
}
