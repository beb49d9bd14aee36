#include "element_boxes.h"

#include <cstring>

#include "base/kernel_targets.h"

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
FILL_KERNEL_TARGETS
void BoxKernel(const BoxBatch& b, float (&box)[6][kBoxLanes]) {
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
