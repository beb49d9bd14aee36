#include "truth/element_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/kernel_targets.h"
#include "truth/stretches.h"

namespace {

// v rounded to single precision downwards (Below) or upwards (Above): the
// nearest float, or the float next to it by its bits where the nearest lies on
// the wrong side of v (next to zero: the least subnormal of the wanted sign).
uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
float Below(double v) {
  const float f = static_cast<float>(v);
  const uint32_t bits = BitsOf(f);
  const uint32_t down = f == 0.0f ? 0x80000001u : f > 0.0f ? bits - 1 : bits + 1;
  const uint32_t result = static_cast<double>(f) > v ? down : bits;
  float out;
  std::memcpy(&out, &result, sizeof out);
  return out;
}
float Above(double v) {
  const float f = static_cast<float>(v);
  const uint32_t bits = BitsOf(f);
  const uint32_t up = f == 0.0f ? 0x00000001u : f > 0.0f ? bits + 1 : bits - 1;
  const uint32_t result = static_cast<double>(f) < v ? up : bits;
  float out;
  std::memcpy(&out, &result, sizeof out);
  return out;
}

}  // namespace

void GatherBoxBatch(const Mesh& mesh, int32_t first, int32_t count, BoxBatch& b) {
  const float* xs = mesh.x.data();
  const float* ys = mesh.y.data();
  const float* zs = mesh.z.data();
  for (int l = 0; l < kBoxLanes; ++l) {
    if (l < count) {
      const int32_t* nodes = &mesh.elemNodes[static_cast<size_t>(first + l) * kNodesPerElement];
      for (int m = 0; m < kNodesPerElement; ++m) {
        const size_t n = static_cast<size_t>(nodes[m] - 1);
        b.x[m][l] = xs[n];
        b.y[m][l] = ys[n];
        b.z[m][l] = zs[n];
      }
    } else {
      for (int m = 0; m < kNodesPerElement; ++m) b.x[m][l] = b.y[m][l] = b.z[m][l] = 0.0f;
    }
  }
}

// The nodes' coordinates are finite floats: their least and greatest are
// exact in single precision.
namespace {

// Compiled for each instruction set, and picked at start-up: the clones are
// kept to this file, as clang resolves them only where they are defined.
FILL_KERNEL_TARGETS
void BoxKernelClones(const BoxBatch& b, float (&box)[6][kBoxLanes]) {
  float lo[3][kBoxLanes], hi[3][kBoxLanes];
  for (int l = 0; l < kBoxLanes; ++l) {
    lo[0][l] = hi[0][l] = b.x[0][l];
    lo[1][l] = hi[1][l] = b.y[0][l];
    lo[2][l] = hi[2][l] = b.z[0][l];
  }
  for (int m = 1; m < kNodesPerElement; ++m) {
    for (int l = 0; l < kBoxLanes; ++l) {
      const float x = b.x[m][l], y = b.y[m][l], z = b.z[m][l];
      lo[0][l] = x < lo[0][l] ? x : lo[0][l];
      hi[0][l] = x > hi[0][l] ? x : hi[0][l];
      lo[1][l] = y < lo[1][l] ? y : lo[1][l];
      hi[1][l] = y > hi[1][l] ? y : hi[1][l];
      lo[2][l] = z < lo[2][l] ? z : lo[2][l];
      hi[2][l] = z > hi[2][l] ? z : hi[2][l];
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int l = 0; l < kBoxLanes; ++l) {
      const double pad = (static_cast<double>(hi[c][l]) - static_cast<double>(lo[c][l])) * kWidenBounds;
      box[c][l] = Below(static_cast<double>(lo[c][l]) - pad);
      box[c + 3][l] = Above(static_cast<double>(hi[c][l]) + pad);
    }
  }
}

}  // namespace

void BoxKernel(const BoxBatch& b, float (&box)[6][kBoxLanes]) { BoxKernelClones(b, box); }

namespace {

constexpr int32_t kSideGroups = 8;

// Eight lanes of floats and their comparison masks, in GCC's vector types.
constexpr int kSideLanes = 8;
using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
using Bytes = uint8_t __attribute__((vector_size(8)));

// The least and greatest coordinates of nodes first .. last - 1 on each axis,
// eight nodes at a time (the last few repeat the first).
FILL_KERNEL_TARGETS
void NodeExtent(const float* const (&axes)[3], int32_t first, int32_t last, float (&least)[3],
                float (&most)[3]) {
  for (int c = 0; c < 3; ++c) {
    const float* v = axes[c];
    Floats l = Floats{} + v[first], h = l;
    for (int32_t n = first; n < last; n += kSideLanes) {
      Floats f;
      if (n + kSideLanes <= last) {
        std::memcpy(&f, v + n, sizeof f);
      } else {
        f = Floats{} + v[first];
        for (int32_t k = n; k < last; ++k) f[k - n] = v[k];
      }
      l = f < l ? f : l;
      h = f > h ? f : h;
    }
    float lo = l[0], hi = h[0];
    for (int k = 1; k < kSideLanes; ++k) {
      lo = l[k] < lo ? l[k] : lo;
      hi = h[k] > hi ? h[k] : hi;
    }
    least[c] = lo;
    most[c] = hi;
  }
}

// The sides of nodes first .. last - 1, eight at a time.
FILL_KERNEL_TARGETS
void NodeSides(const float* const (&axes)[3], int32_t first, int32_t last, const float (&below)[3],
               const float (&above)[3], uint8_t* sides) {
  for (int32_t n = first; n < last; n += kSideLanes) {
    const int32_t count = std::min(kSideLanes, last - n);
    Ints code = {};
    for (int c = 0; c < 3; ++c) {
      Floats f = {};
      if (count == kSideLanes) {
        std::memcpy(&f, axes[c] + n, sizeof f);
      } else {
        for (int32_t k = 0; k < count; ++k) f[k] = axes[c][n + k];
      }
      code |= (f < below[c]) & (1 << (2 * c));
      code |= (f > above[c]) & (2 << (2 * c));
    }
    const Bytes bytes = __builtin_convertvector(code, Bytes);
    std::memcpy(sides + n, &bytes, static_cast<size_t>(count));
  }
}

}  // namespace

NodeBox BoxOfNodes(const Mesh& mesh) {
  NodeBox box;
  const int32_t nz = std::max(mesh.nz, 0);
  if (nz == 0) return box;
  const float* const axes[3] = {mesh.x.data(), mesh.y.data(), mesh.z.data()};
  float least[kSideGroups][3], most[kSideGroups][3];
  ForParts(kSideGroups, [&](int32_t g) {
    const PartRange r = PartOf(nz, kSideGroups, g);
    if (r.first < r.last) NodeExtent(axes, r.first, r.last, least[g], most[g]);
  });
  box.empty = false;
  for (int c = 0; c < 3; ++c) {
    bool first = true;
    for (int32_t g = 0; g < kSideGroups; ++g) {
      const PartRange r = PartOf(nz, kSideGroups, g);
      if (r.first == r.last) continue;
      box.lo[c] = first ? least[g][c] : std::min(box.lo[c], least[g][c]);
      box.hi[c] = first ? most[g][c] : std::max(box.hi[c], most[g][c]);
      first = false;
    }
    // The extent of all the nodes bounds every element's.
    box.widening[c] = (static_cast<double>(box.hi[c]) - static_cast<double>(box.lo[c])) * kWidenBounds;
  }
  return box;
}

namespace {

// Twice the widening of the widest element, and room for rounding a box
// outwards to single precision near lo and hi.
double Margin(const NodeBox& nodes, int c, float lo, float hi) {
  return 2.0 * nodes.widening[c] +
         (std::fabs(static_cast<double>(lo)) + std::fabs(static_cast<double>(hi))) * 1e-6 +
         static_cast<double>(std::numeric_limits<float>::min());
}

}  // namespace

void ReachOfElements(const NodeBox& nodes, float (&lo)[3], float (&hi)[3]) {
  for (int c = 0; c < 3; ++c) {
    const double margin = Margin(nodes, c, nodes.lo[c], nodes.hi[c]);
    lo[c] = Below(static_cast<double>(nodes.lo[c]) - margin);
    hi[c] = Above(static_cast<double>(nodes.hi[c]) + margin);
  }
}

HugePageVector<uint8_t> FarSides(const Mesh& mesh, const NodeBox& nodes, const float lo[3],
                                 const float hi[3]) {
  const int32_t nz = std::max(mesh.nz, 0);
  const float* const axes[3] = {mesh.x.data(), mesh.y.data(), mesh.z.data()};
  HugePageVector<uint8_t> sides;
  ResizeOnHugePages(sides, static_cast<size_t>(nz));
  float below[3], above[3];
  for (int c = 0; c < 3; ++c) {
    // The limits are rounded outwards too.
    const double margin = Margin(nodes, c, lo[c], hi[c]);
    below[c] = Below(static_cast<double>(lo[c]) - margin);
    above[c] = Above(static_cast<double>(hi[c]) + margin);
  }
  ForParts(kSideGroups, [&](int32_t g) {
    const PartRange r = PartOf(nz, kSideGroups, g);
    NodeSides(axes, r.first, r.last, below, above, sides.data());
  });
  return sides;
}
