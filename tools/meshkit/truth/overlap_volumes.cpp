#include "truth/overlap_volumes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "truth/point_buckets.h"
#include "truth/stretches.h"
#include "truth/truth_locator.h"

namespace {

using Point = double[3];

struct Tetrahedron {
  double p[4][3];
};

// The points q with n . (q - o) >= 0.
struct HalfSpace {
  double n[3];
  double o[3];
};

double Distance(const HalfSpace& h, const double (&q)[3]) {
  const double d0 = q[0] - h.o[0];
  const double d1 = q[1] - h.o[1];
  const double d2 = q[2] - h.o[2];
  return (h.n[0] * d0 + h.n[1] * d1) + h.n[2] * d2;
}

void Copy(const double (&from)[3], double (&to)[3]) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// The half-space bounded by the plane through a, b and c that holds `inside`.
HalfSpace HalfSpaceToward(const Point& a, const Point& b, const Point& c, const Point& inside) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  HalfSpace h;
  h.n[0] = u[1] * v[2] - u[2] * v[1];
  h.n[1] = u[2] * v[0] - u[0] * v[2];
  h.n[2] = u[0] * v[1] - u[1] * v[0];
  Copy(a, h.o);
  if (Distance(h, inside) < 0.0) {
    for (double& n : h.n) n = -n;
  }
  return h;
}

// The point where the edge from p (distance dp >= 0) to q (distance dq < 0)
// meets the plane; p itself when it lies on the plane.
void Cut(const Point& p, double dp, const Point& q, double dq, double (&out)[3]) {
  const double t = dp / (dp - dq);
  for (int c = 0; c < 3; ++c) out[c] = p[c] + t * (q[c] - p[c]);
}

void Push(std::vector<Tetrahedron>& out, const Point& a, const Point& b, const Point& c, const Point& d) {
  Tetrahedron& t = out.emplace_back();
  Copy(a, t.p[0]);
  Copy(b, t.p[1]);
  Copy(c, t.p[2]);
  Copy(d, t.p[3]);
}

// The part of q in the half-space, as up to three tetrahedra appended to
// out. A point on the plane counts as inside, so a face on the plane is kept
// whole and makes no new point.
void ClipTetrahedron(const Tetrahedron& q, const HalfSpace& h, std::vector<Tetrahedron>& out) {
  double d[4];
  int in[4], out4[4];
  int ins = 0, outs = 0;
  for (int i = 0; i < 4; ++i) {
    d[i] = Distance(h, q.p[i]);
    if (d[i] >= 0.0) {
      in[ins++] = i;
    } else {
      out4[outs++] = i;
    }
  }
  if (ins == 4) {
    out.push_back(q);
    return;
  }
  if (ins == 0) return;
  if (ins == 1) {
    const int a = in[0];
    double x[3][3];
    for (int j = 0; j < 3; ++j) Cut(q.p[a], d[a], q.p[out4[j]], d[out4[j]], x[j]);
    Push(out, q.p[a], x[0], x[1], x[2]);
    return;
  }
  if (ins == 3) {
    // The prism between the inside face a b c and its cut x_a x_b x_c.
    const int o = out4[0];
    const Point& a = q.p[in[0]];
    const Point& b = q.p[in[1]];
    const Point& c = q.p[in[2]];
    double xa[3], xb[3], xc[3];
    Cut(a, d[in[0]], q.p[o], d[o], xa);
    Cut(b, d[in[1]], q.p[o], d[o], xb);
    Cut(c, d[in[2]], q.p[o], d[o], xc);
    Push(out, a, b, c, xa);
    Push(out, b, c, xa, xb);
    Push(out, c, xa, xb, xc);
    return;
  }
  // Two inside (a, b), two outside (c, d): the prism between the triangles
  // a x_ac x_ad and b x_bc x_bd.
  const Point& a = q.p[in[0]];
  const Point& b = q.p[in[1]];
  const int c = out4[0], e = out4[1];
  double xac[3], xad[3], xbc[3], xbd[3];
  Cut(a, d[in[0]], q.p[c], d[c], xac);
  Cut(a, d[in[0]], q.p[e], d[e], xad);
  Cut(b, d[in[1]], q.p[c], d[c], xbc);
  Cut(b, d[in[1]], q.p[e], d[e], xbd);
  Push(out, a, xac, xad, b);
  Push(out, xac, xad, b, xbc);
  Push(out, xad, b, xbc, xbd);
}

double AbsoluteVolume(const Tetrahedron& t) {
  return std::fabs(TetrahedronVolume(t.p[0], t.p[1], t.p[2], t.p[3]));
}

struct ClipScratch {
  std::vector<Tetrahedron> pieces, next;
  std::vector<int> straddled;
};

// The volume of t inside every one of the half-spaces.
double VolumeInside(const Tetrahedron& t, const HalfSpace* halfSpaces, int count, ClipScratch& s) {
  s.straddled.clear();
  for (int k = 0; k < count; ++k) {
    int ins = 0;
    for (int i = 0; i < 4; ++i) ins += Distance(halfSpaces[k], t.p[i]) >= 0.0 ? 1 : 0;
    if (ins == 0) return 0.0;
    if (ins < 4) s.straddled.push_back(k);
  }
  if (s.straddled.empty()) return AbsoluteVolume(t);
  s.pieces.assign(1, t);
  for (const int k : s.straddled) {
    s.next.clear();
    for (const Tetrahedron& piece : s.pieces) ClipTetrahedron(piece, halfSpaces[k], s.next);
    std::swap(s.pieces, s.next);
    if (s.pieces.empty()) return 0.0;
  }
  double volume = 0.0;
  for (const Tetrahedron& piece : s.pieces) volume += AbsoluteVolume(piece);
  return volume;
}

struct Box {
  double lo[3], hi[3];
};

// Boxes that share volume, not only a face, edge or corner.
bool Overlap(const Box& a, const Box& b) {
  return a.lo[0] < b.hi[0] && b.lo[0] < a.hi[0] && a.lo[1] < b.hi[1] && b.lo[1] < a.hi[1] &&
         a.lo[2] < b.hi[2] && b.lo[2] < a.hi[2];
}

Box BoxOf(const double (*p)[3], int count) {
  Box box;
  for (int c = 0; c < 3; ++c) {
    box.lo[c] = box.hi[c] = p[0][c];
    for (int i = 1; i < count; ++i) {
      box.lo[c] = std::min(box.lo[c], p[i][c]);
      box.hi[c] = std::max(box.hi[c], p[i][c]);
    }
  }
  return box;
}

// A form cut into its tetrahedra, each with its box, as the side that is clipped.
struct ClippedForm {
  Tetrahedron tet[kFormTetrahedra];
  Box tetBox[kFormTetrahedra];
};

void PrepareClipped(const HexForm& form, ClippedForm& out) {
  for (int t = 0; t < kFormTetrahedra; ++t) {
    for (int i = 0; i < 4; ++i) Copy(form.point[kFormTetrahedron[t][i]], out.tet[t].p[i]);
    out.tetBox[t] = BoxOf(out.tet[t].p, 4);
  }
}

// A form as the side that clips: its box, its tetrahedra as four half-spaces
// each (a flat one, which holds no volume and whose sides rounding may not
// tell, is left out), and where the form is convex the 24 half-spaces of its
// faces' triangles, whose common part is the form.
struct ClippingForm {
  Box box;
  bool convex = false;
  HalfSpace face[kFormTetrahedra];
  int faces = 0;  // the half-spaces of face in use: one for four coplanar triangles
  int used = 0;   // tetrahedra kept
  HalfSpace tetSpaces[kFormTetrahedra][4];
  Box tetBox[kFormTetrahedra];
};

// A point within this share of the form's extent beyond a face triangle's
// plane still counts as on the inner side when the form is judged convex.
constexpr double kConvexSlack = 1e-13;

void PrepareClipping(const HexForm& form, ClippingForm& out) {
  out.box = BoxOf(form.point, kNodesPerElement);
  const FormMeasure measure = MeasureForm(form);
  double extent = 0.0;
  for (int c = 0; c < 3; ++c) extent = std::max(extent, out.box.hi[c] - out.box.lo[c]);
  const double flat = kFlatTetrahedron * (extent * extent * extent);
  out.used = 0;
  for (int t = 0; t < kFormTetrahedra; ++t) {
    const int8_t* v = kFormTetrahedron[t];
    const Point* p[4] = {&form.point[v[0]], &form.point[v[1]], &form.point[v[2]], &form.point[v[3]]};
    // The triangle on the element's face is the side opposite the centre (v[3]).
    out.face[t] = HalfSpaceToward(*p[0], *p[1], *p[2], *p[3]);
    if (!(std::fabs(FormTetrahedronVolume(form, t)) > flat)) continue;
    HalfSpace* h = out.tetSpaces[out.used];
    h[0] = out.face[t];
    h[1] = HalfSpaceToward(*p[1], *p[2], *p[3], *p[0]);
    h[2] = HalfSpaceToward(*p[0], *p[2], *p[3], *p[1]);
    h[3] = HalfSpaceToward(*p[0], *p[1], *p[3], *p[2]);
    const double corners[4][3] = {{(*p[0])[0], (*p[0])[1], (*p[0])[2]},
                                  {(*p[1])[0], (*p[1])[1], (*p[1])[2]},
                                  {(*p[2])[0], (*p[2])[1], (*p[2])[2]},
                                  {(*p[3])[0], (*p[3])[1], (*p[3])[2]}};
    out.tetBox[out.used] = BoxOf(corners, 4);
    ++out.used;
  }
  out.convex = measure.shape == FormShape::Sound || measure.shape == FormShape::Inverted;
  for (int t = 0; t < kFormTetrahedra && out.convex; ++t) {
    const HalfSpace& h = out.face[t];
    const double slack =
        -kConvexSlack * extent * ((std::fabs(h.n[0]) + std::fabs(h.n[1])) + std::fabs(h.n[2]));
    for (int m = 0; m < kFormPoints && out.convex; ++m) out.convex = Distance(h, form.point[m]) >= slack;
  }
  // A face whose four triangles lie exactly in one plane (every face of an
  // upright box) bounds the form by one half-space: clipping by the same
  // plane again would only cut slivers of rounding.
  out.faces = 0;
  for (int k = 0; k < kHexFaces && out.convex; ++k) {
    const HalfSpace& first = out.face[static_cast<size_t>(4 * k)];
    bool coplanar = true;
    for (int i = 0; i < 4; ++i) coplanar = coplanar && Distance(first, form.point[kFormFace[k][i]]) == 0.0;
    for (int i = 1; i < 4 && coplanar; ++i) {
      const double* n = out.face[4 * k + i].n;
      coplanar = n[1] * first.n[2] == n[2] * first.n[1] && n[2] * first.n[0] == n[0] * first.n[2] &&
                 n[0] * first.n[1] == n[1] * first.n[0];
    }
    for (int i = 0; i < (coplanar ? 1 : 4); ++i) out.face[out.faces++] = out.face[4 * k + i];
  }
}

double Overlap(const ClippedForm& a, const ClippingForm& b, ClipScratch& s) {
  double volume = 0.0;
  for (int t = 0; t < kFormTetrahedra; ++t) {
    if (!Overlap(a.tetBox[t], b.box)) continue;
    if (b.convex) {
      volume += VolumeInside(a.tet[t], b.face, b.faces, s);
      continue;
    }
    for (int u = 0; u < b.used; ++u) {
      if (Overlap(a.tetBox[t], b.tetBox[u])) volume += VolumeInside(a.tet[t], b.tetSpaces[u], 4, s);
    }
  }
  return volume;
}

// Element boxes from the nodes, exactly (single precision widened).
HugePageVector<float> ElementBoxes(const Mesh& mesh) {
  const int32_t kel = std::max(mesh.kel, 0);
  HugePageVector<float> boxes;
  ResizeOnHugePages(boxes, static_cast<size_t>(kel) * 6);
  ForStretches(kel, [&](int32_t first, int32_t last) {
    const float* axes[3] = {mesh.x.data(), mesh.y.data(), mesh.z.data()};
    for (int32_t e = first; e < last; ++e) {
      const int32_t* nodes = &mesh.elemNodes[static_cast<size_t>(e) * kNodesPerElement];
      float* box = &boxes[static_cast<size_t>(e) * 6];
      for (int c = 0; c < 3; ++c) {
        float lo = axes[c][nodes[0] - 1], hi = lo;
        for (int m = 1; m < kNodesPerElement; ++m) {
          lo = std::min(lo, axes[c][nodes[m] - 1]);
          hi = std::max(hi, axes[c][nodes[m] - 1]);
        }
        box[c] = lo;
        box[c + 3] = hi;
      }
    }
  });
  return boxes;
}

Box BoxAt(const HugePageVector<float>& boxes, int64_t i) {
  const float* b = &boxes[static_cast<size_t>(i) * 6];
  return {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
}

// How far an element's box reaches beyond its centroid, at most, on each axis.
void CentroidReach(const Mesh& mesh, const HugePageVector<float>& boxes, double (&reach)[3]) {
  const float* centre[3] = {mesh.xc.data(), mesh.yc.data(), mesh.zc.data()};
  for (double& r : reach) r = 0.0;
  for (int32_t e = 0; e < std::max(mesh.kel, 0); ++e) {
    const Box b = BoxAt(boxes, e);
    for (int c = 0; c < 3; ++c) {
      const double at = centre[c][e];
      reach[c] = std::max(reach[c], std::max(b.hi[c] - at, at - b.lo[c]));
    }
  }
}

// The centroids of a mesh in cells about as wide as its elements.
PointBuckets CentroidBuckets(const Mesh& mesh, const HugePageVector<float>& boxes) {
  const int32_t kel = std::max(mesh.kel, 0);
  double width[3] = {0.0, 0.0, 0.0};
  const int32_t step = std::max<int32_t>(1, kel / 4096);
  int32_t taken = 0;
  for (int32_t e = 0; e < kel; e += step, ++taken) {
    const Box b = BoxAt(boxes, e);
    for (int c = 0; c < 3; ++c) width[c] += b.hi[c] - b.lo[c];
  }
  for (double& w : width) w = taken > 0 ? w / taken : 0.0;
  constexpr float kHuge = std::numeric_limits<float>::max();
  const float keepLo[3] = {-kHuge, -kHuge, -kHuge}, keepHi[3] = {kHuge, kHuge, kHuge};
  return BucketPoints(mesh.xc.data(), mesh.yc.data(), mesh.zc.data(), kel, width, keepLo, keepHi);
}

// Single precision at or beyond v in the given direction.
float Outward(double v, bool up) {
  constexpr double kHuge = std::numeric_limits<float>::max();
  const float f = static_cast<float>(std::clamp(v, -kHuge, kHuge));
  if (up) return static_cast<double>(f) >= v ? f : std::nextafter(f, std::numeric_limits<float>::infinity());
  return static_cast<double>(f) <= v ? f : std::nextafter(f, -std::numeric_limits<float>::infinity());
}

// Calls visit(lane, number) for every bucketed point within the boxes
// box[lane] (count lanes) widened by reach.
template <typename Visit>
void PointsNear(const PointBuckets& points, const Box* boxes, int count, const double (&reach)[3],
                Visit visit) {
  float span[6][kSpanLanes];
  for (int l = 0; l < kSpanLanes; ++l) {
    const Box& b = boxes[std::min(l, count - 1)];
    for (int c = 0; c < 3; ++c) {
      span[c][l] = Outward(b.lo[c] - reach[c], false);
      span[c + 3][l] = Outward(b.hi[c] + reach[c], true);
    }
  }
  int32_t first[3][kSpanLanes], last[3][kSpanLanes], meets[kSpanLanes];
  CellSpans(points, span, first, last, meets);
  const int32_t nx = points.cells[0], ny = points.cells[1];
  for (int l = 0; l < count; ++l) {
    if (meets[l] == 0) continue;
    for (int32_t k = first[2][l]; k <= last[2][l]; ++k) {
      for (int32_t j = first[1][l]; j <= last[1][l]; ++j) {
        const int64_t row = (int64_t{k} * ny + j) * nx;
        const int32_t end = points.cellStart[static_cast<size_t>(row + last[0][l] + 1)];
        for (int32_t i = points.cellStart[static_cast<size_t>(row + first[0][l])]; i < end; ++i) {
          visit(l, points.number[static_cast<size_t>(i)]);
        }
      }
    }
  }
}

// The boxes of the prototype's faces that bound a zone: faces of elements of
// different zones, faces of one element only (the boundary), and faces that
// more than two elements share. A face is its four node numbers; faces are
// gathered by their lowest node number, then matched within each gathering.
std::vector<Box> ZoneBoundaryFaces(const Mesh& prototype) {
  const int32_t kel = std::max(prototype.kel, 0);
  const int64_t faces = int64_t{kel} * kHexFaces;
  const size_t nodes = static_cast<size_t>(std::max(prototype.nz, 0));
  auto keyOf = [&](int64_t f, int32_t(&key)[4]) {
    const int32_t* n = &prototype.elemNodes[static_cast<size_t>(f / kHexFaces) * kNodesPerElement];
    const int8_t* cycle = kFormFace[f % kHexFaces];
    for (int i = 0; i < 4; ++i) key[i] = n[cycle[i]];
    std::sort(key, key + 4);
  };
  std::vector<int64_t> start(nodes + 2, 0);
  for (int64_t f = 0; f < faces; ++f) {
    int32_t key[4];
    keyOf(f, key);
    ++start[static_cast<size_t>(key[0]) + 1];
  }
  for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
  HugePageVector<int64_t> gathered;
  ResizeOnHugePages(gathered, static_cast<size_t>(faces));
  {
    std::vector<int64_t> next(start.begin(), start.end() - 1);
    for (int64_t f = 0; f < faces; ++f) {
      int32_t key[4];
      keyOf(f, key);
      gathered[static_cast<size_t>(next[static_cast<size_t>(key[0])]++)] = f;
    }
  }
  HugePageVector<unsigned char> bounding;
  ResizeOnHugePages(bounding, static_cast<size_t>(faces));
  const int32_t nodeCount = static_cast<int32_t>(nodes) + 1;
  ForStretches(nodeCount, [&](int32_t firstNode, int32_t lastNode) {
    struct Keyed {
      int32_t key[4];
      int64_t face;
    };
    std::vector<Keyed> group;
    for (int32_t n = firstNode; n < lastNode; ++n) {
      const int64_t begin = start[static_cast<size_t>(n)], end = start[static_cast<size_t>(n) + 1];
      group.clear();
      for (int64_t i = begin; i < end; ++i) {
        Keyed k;
        k.face = gathered[static_cast<size_t>(i)];
        keyOf(k.face, k.key);
        group.push_back(k);
      }
      std::sort(group.begin(), group.end(), [](const Keyed& a, const Keyed& b) {
        return std::lexicographical_compare(a.key, a.key + 4, b.key, b.key + 4) ||
               (std::equal(a.key, a.key + 4, b.key) && a.face < b.face);
      });
      for (size_t i = 0; i < group.size();) {
        size_t j = i + 1;
        while (j < group.size() && std::equal(group[i].key, group[i].key + 4, group[j].key)) ++j;
        const bool inner =
            j - i == 2 && prototype.zone[static_cast<size_t>(group[i].face / kHexFaces)] ==
                              prototype.zone[static_cast<size_t>(group[i + 1].face / kHexFaces)];
        for (size_t k = i; k < j; ++k) bounding[static_cast<size_t>(group[k].face)] = inner ? 0 : 1;
        i = j;
      }
    }
  });
  std::vector<Box> boxes;
  const float* axes[3] = {prototype.x.data(), prototype.y.data(), prototype.z.data()};
  for (int64_t f = 0; f < faces; ++f) {
    if (bounding[static_cast<size_t>(f)] == 0) continue;
    const int32_t* n = &prototype.elemNodes[static_cast<size_t>(f / kHexFaces) * kNodesPerElement];
    const int8_t* cycle = kFormFace[f % kHexFaces];
    Box& b = boxes.emplace_back();
    for (int c = 0; c < 3; ++c) {
      b.lo[c] = b.hi[c] = axes[c][n[cycle[0]] - 1];
      for (int i = 1; i < 4; ++i) {
        b.lo[c] = std::min(b.lo[c], static_cast<double>(axes[c][n[cycle[i]] - 1]));
        b.hi[c] = std::max(b.hi[c], static_cast<double>(axes[c][n[cycle[i]] - 1]));
      }
    }
  }
  return boxes;
}

// Marks the target elements whose box has room inside it for some of a face:
// the face's box meets the inside of the element's box.
HugePageVector<unsigned char> NearFaces(const Mesh& target, const HugePageVector<float>& targetBoxes,
                                        const std::vector<Box>& faces) {
  const int32_t kel = std::max(target.kel, 0);
  HugePageVector<unsigned char> near;
  ResizeOnHugePages(near, static_cast<size_t>(kel));
  ForStretches(kel,
               [&](int32_t first, int32_t last) { std::fill(near.begin() + first, near.begin() + last, 0); });
  if (faces.empty() || kel == 0) return near;
  const PointBuckets points = CentroidBuckets(target, targetBoxes);
  double reach[3];
  CentroidReach(target, targetBoxes, reach);
  const int32_t count = static_cast<int32_t>(faces.size());
  ForStretches(count, [&](int32_t first, int32_t last) {
    for (int32_t f = first; f < last; f += kSpanLanes) {
      const int lanes = std::min(kSpanLanes, last - f);
      PointsNear(points, &faces[static_cast<size_t>(f)], lanes, reach, [&](int lane, int32_t e) {
        const Box face = faces[static_cast<size_t>(f) + static_cast<size_t>(lane)];
        const Box element = BoxAt(targetBoxes, e);
        bool meets = true;
        for (int c = 0; c < 3; ++c) meets = meets && face.lo[c] < element.hi[c] && face.hi[c] > element.lo[c];
        if (meets)
          std::atomic_ref<unsigned char>(near[static_cast<size_t>(e)]).store(1, std::memory_order_relaxed);
      });
    }
  });
  return near;
}

void CountShape(FormShape shape, int32_t e, ShapeCount& count) {
  auto note = [&](int64_t& n, int32_t& first) {
    if (n++ == 0) first = e + 1;
  };
  if (shape == FormShape::Inverted) note(count.inverted, count.firstInverted);
  if (shape == FormShape::Flat) note(count.flat, count.firstFlat);
  if (shape == FormShape::Twisted) note(count.twisted, count.firstTwisted);
}

}  // namespace

double FormOverlap(const HexForm& a, const HexForm& b) {
  ClippedForm clipped;
  ClippingForm clipping;
  ClipScratch scratch;
  PrepareClipped(a, clipped);
  PrepareClipping(b, clipping);
  return Overlap(clipped, clipping, scratch);
}

ShapeCount CountShapes(const HugePageVector<FormShape>& shapes) {
  ShapeCount count;
  for (size_t e = 0; e < shapes.size(); ++e) CountShape(shapes[e], static_cast<int32_t>(e), count);
  return count;
}

std::vector<std::pair<int32_t, double>> ElementOverlaps(const Mesh& prototype, const Mesh& target,
                                                        int32_t e) {
  HexForm form;
  FormOfElement(target, e + 1, form);
  ClippedForm clipped;
  PrepareClipped(form, clipped);
  const Box box = BoxOf(form.point, kNodesPerElement);
  ClipScratch scratch;
  std::vector<std::pair<int32_t, double>> overlaps;
  for (int32_t p = 0; p < prototype.kel; ++p) {
    HexForm other;
    FormOfElement(prototype, p + 1, other);
    ClippingForm clipping;
    PrepareClipping(other, clipping);
    if (!Overlap(box, clipping.box)) continue;
    const double v = Overlap(clipped, clipping, scratch);
    if (v > 0.0) overlaps.emplace_back(p, v);
  }
  return overlaps;
}

OverlapTable OverlapZoneVolumes(const Mesh& prototype, const Mesh& target) {
  const int32_t kel = std::max(target.kel, 0);
  const int32_t pkel = std::max(prototype.kel, 0);
  OverlapTable table;
  ResizeOnHugePages(table.body, static_cast<size_t>(kel));
  ResizeOnHugePages(table.targetShape, static_cast<size_t>(kel));
  ResizeOnHugePages(table.prototypeShape, static_cast<size_t>(pkel));
  ResizeOnHugePages(table.zoneVolume, static_cast<size_t>(kel) * kTrueZones);
  ForStretches(kel, [&](int32_t first, int32_t last) {
    for (int32_t e = first; e < last; ++e) {
      HexForm form;
      FormOfElement(target, e + 1, form);
      const FormMeasure m = MeasureForm(form);
      table.body[static_cast<size_t>(e)] = m.body;
      table.targetShape[static_cast<size_t>(e)] = m.shape;
    }
  });
  ForStretches(pkel, [&](int32_t first, int32_t last) {
    for (int32_t e = first; e < last; ++e) {
      HexForm form;
      FormOfElement(prototype, e + 1, form);
      table.prototypeShape[static_cast<size_t>(e)] = MeasureForm(form).shape;
    }
  });

  const HugePageVector<float> targetBoxes = ElementBoxes(target);
  const HugePageVector<unsigned char> near = NearFaces(target, targetBoxes, ZoneBoundaryFaces(prototype));
  const HugePageVector<int32_t> holders = LocateTargetCentroids(prototype, target);
  ForStretches(kel, [&](int32_t first, int32_t last) {
    for (int32_t e = first; e < last; ++e) {
      double* row = &table.zoneVolume[static_cast<size_t>(e) * kTrueZones];
      std::fill(row, row + kTrueZones, 0.0);
      const int32_t holder = holders[static_cast<size_t>(e)];
      const int z = holder >= 0 ? prototype.zone[static_cast<size_t>(holder)] : 0;
      row[z] = table.body[static_cast<size_t>(e)];
    }
  });

  std::vector<int32_t> clipped;
  for (int32_t e = 0; e < kel; ++e) {
    if (near[static_cast<size_t>(e)] != 0) clipped.push_back(e);
  }
  table.clipped = static_cast<int64_t>(clipped.size());
  if (clipped.empty() || pkel == 0) return table;
  const HugePageVector<float> prototypeBoxes = ElementBoxes(prototype);
  const PointBuckets centroids = CentroidBuckets(prototype, prototypeBoxes);
  double reach[3];
  CentroidReach(prototype, prototypeBoxes, reach);
  ForStretches(static_cast<int32_t>(clipped.size()), [&](int32_t first, int32_t last) {
    ClipScratch scratch;
    std::vector<int32_t> candidates;
    for (int32_t i = first; i < last; ++i) {
      const int32_t e = clipped[static_cast<size_t>(i)];
      const Box box = BoxAt(targetBoxes, e);
      candidates.clear();
      PointsNear(centroids, &box, 1, reach, [&](int, int32_t p) {
        if (Overlap(box, BoxAt(prototypeBoxes, p))) candidates.push_back(p);
      });
      std::sort(candidates.begin(), candidates.end());
      HexForm form;
      FormOfElement(target, e + 1, form);
      ClippedForm self;
      PrepareClipped(form, self);
      double* row = &table.zoneVolume[static_cast<size_t>(e) * kTrueZones];
      std::fill(row, row + kTrueZones, 0.0);
      for (const int32_t p : candidates) {
        HexForm other;
        FormOfElement(prototype, p + 1, other);
        ClippingForm clipping;
        PrepareClipping(other, clipping);
        row[prototype.zone[static_cast<size_t>(p)]] += Overlap(self, clipping, scratch);
      }
      double inside = 0.0;
      for (int z = 1; z < kTrueZones; ++z) inside += row[z];
      row[0] = std::max(0.0, table.body[static_cast<size_t>(e)] - inside);
    }
  });
  return table;
}

int LargestShareZone(const OverlapTable& table, size_t e, int preferred) {
  if (table.targetShape[e] == FormShape::Flat) return 0;
  const double* row = &table.zoneVolume[e * kTrueZones];
  const double largest = *std::max_element(row + 1, row + kTrueZones);
  if (!(largest > 0.0)) return 0;
  const double enough = largest - kShareTie * table.body[e];
  if (preferred > 0 && row[preferred] >= enough) return preferred;
  int z = 1;
  while (row[z] < enough) ++z;
  return z;
}
