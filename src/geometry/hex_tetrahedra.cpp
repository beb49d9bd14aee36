#include "geometry/hex_tetrahedra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {
constexpr int kCentre = 14;
}  // namespace

// The local nodes sit at the reference corners
//   1 (-,-,-)  2 (-,+,-)  3 (+,+,-)  4 (+,-,-)  5 (-,-,+)  6 (+,-,+)  7 (+,+,+)  8 (-,+,+)
// and the faces are zeta = -1, zeta = +1, xi = -1, xi = +1, eta = -1, eta = +1.
const int8_t kFormFace[kHexFaces][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 4, 7, 1},
                                        {3, 2, 6, 5}, {0, 3, 5, 4}, {1, 7, 6, 2}};

// Face k's tetrahedron i joins the face centre, nodes i + 1 and i of the
// face's cycle (in that order, which turns the triangle's outward normal
// inwards) and the element centre.
const int8_t kFormTetrahedron[kFormTetrahedra][4] = {
    {8, 1, 0, 14},  {8, 2, 1, 14},  {8, 3, 2, 14},  {8, 0, 3, 14},   // face 0
    {9, 5, 4, 14},  {9, 6, 5, 14},  {9, 7, 6, 14},  {9, 4, 7, 14},   // face 1
    {10, 4, 0, 14}, {10, 7, 4, 14}, {10, 1, 7, 14}, {10, 0, 1, 14},  // face 2
    {11, 2, 3, 14}, {11, 6, 2, 14}, {11, 5, 6, 14}, {11, 3, 5, 14},  // face 3
    {12, 3, 0, 14}, {12, 5, 3, 14}, {12, 4, 5, 14}, {12, 0, 4, 14},  // face 4
    {13, 7, 1, 14}, {13, 6, 7, 14}, {13, 2, 6, 14}, {13, 1, 2, 14},  // face 5
};

void FormOfElement(const Mesh& mesh, int32_t e, HexForm& form) {
  const int32_t* nodes = mesh.elemNodes.data() + static_cast<size_t>(e - 1) * kNodesPerElement;
  for (int m = 0; m < kNodesPerElement; ++m) {
    const size_t n = static_cast<size_t>(nodes[m] - 1);
    form.point[m][0] = static_cast<double>(mesh.x[n]);
    form.point[m][1] = static_cast<double>(mesh.y[n]);
    form.point[m][2] = static_cast<double>(mesh.z[n]);
  }
  // A centre is summed over its nodes in ascending node number, whichever
  // element it is made for; equal numbers are the same point, so their order
  // among themselves does not matter.
  for (int k = 0; k < kHexFaces; ++k) {
    int order[4] = {kFormFace[k][0], kFormFace[k][1], kFormFace[k][2], kFormFace[k][3]};
    std::sort(order, order + 4, [&](int a, int b) { return nodes[a] < nodes[b]; });
    for (int c = 0; c < 3; ++c) {
      const double low = form.point[order[0]][c] + form.point[order[1]][c];
      const double high = form.point[order[2]][c] + form.point[order[3]][c];
      form.point[8 + k][c] = (low + high) * 0.25;
    }
  }
  int order[kNodesPerElement] = {0, 1, 2, 3, 4, 5, 6, 7};
  std::sort(order, order + kNodesPerElement, [&](int a, int b) { return nodes[a] < nodes[b]; });
  for (int c = 0; c < 3; ++c) {
    double sum = form.point[order[0]][c];
    for (int m = 1; m < kNodesPerElement; ++m) sum += form.point[order[m]][c];
    form.point[kCentre][c] = sum * 0.125;
  }
}

double TetrahedronVolume(const double (&a)[3], const double (&b)[3], const double (&c)[3],
                         const double (&d)[3]) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  const double cross0 = v[1] * w[2] - v[2] * w[1];
  const double cross1 = v[2] * w[0] - v[0] * w[2];
  const double cross2 = v[0] * w[1] - v[1] * w[0];
  const double det = (u[0] * cross0 + u[1] * cross1) + u[2] * cross2;
  return det / 6.0;
}

double FormTetrahedronVolume(const HexForm& form, int t) {
  const int8_t* p = kFormTetrahedron[t];
  return TetrahedronVolume(form.point[p[0]], form.point[p[1]], form.point[p[2]], form.point[p[3]]);
}

FormMeasure MeasureForm(const HexForm& form) {
  double extent = 0.0;
  for (int c = 0; c < 3; ++c) {
    double lo = form.point[0][c], hi = lo;
    for (int m = 1; m < kNodesPerElement; ++m) {
      lo = std::min(lo, form.point[m][c]);
      hi = std::max(hi, form.point[m][c]);
    }
    extent = std::max(extent, hi - lo);
  }
  const double flat = kFlatTetrahedron * (extent * extent * extent);
  FormMeasure measure;
  int positive = 0, negative = 0;
  for (int t = 0; t < kFormTetrahedra; ++t) {
    const double v = FormTetrahedronVolume(form, t);
    measure.volume += v;
    measure.body += std::fabs(v);
    if (v > flat) ++positive;
    if (v < -flat) ++negative;
  }
  if (positive == kFormTetrahedra) {
    measure.shape = FormShape::Sound;
  } else if (negative == kFormTetrahedra) {
    measure.shape = FormShape::Inverted;
  } else if (positive == 0 && negative == 0) {
    measure.shape = FormShape::Flat;
  } else {
    measure.shape = FormShape::Twisted;
  }
  return measure;
}
