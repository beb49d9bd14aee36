// One pass over a mesh's elements that yields everything the run needs of
// each: the volume in both determinant groupings and the centroid. The pass
// gathers an element's eight nodes once, computes one Jacobian per Gauss point
// for both groupings, and works on several elements at a time in the vector
// registers the processor offers (chosen when the program starts). Every
// operation is the one the element-by-element code performs, in the same
// grouping, so every result has the same bits.
//
// The pass runs with the floating-point traps masked (see work_threads.h); the
// stretches that raised an exception are marked, and their elements' results
// are computed again by the element-by-element code, with the traps on, at the
// point of the run where that code has always run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "base/work_threads.h"
#include "geometry/element_volume.h"
#include "geometry/hex_quadrature.h"
#include "mesh/mesh.h"

struct ElementPass {
  HugePageVector<double> zoneVolume;    // V in the grouping of ZoneVolumes, element e at e - 1
  HugePageVector<float> elementVolume;  // single(V) in the grouping of ElementVolume
  std::vector<unsigned char> raised;    // per stretch of kStretch elements
  // The element at index i (from 0) lies in a marked stretch.
  bool RaisedAtIndex(int32_t i) const { return raised[static_cast<std::size_t>(i / kStretch)] != 0; }
};

// What a pass is asked for.
enum class PassParts { VolumesAndCentroids, ZoneVolumesAndCentroids };

// Runs the pass over elements 1..kel: fills `pass` and the mesh's xc, yc, zc
// (which in a marked stretch are not yet valid: see RecomputeMarkedCentroids in
// geometry/centroids.h). Node numbers must be from 1 and in range.
void RunElementPass(Mesh& mesh, ElementPass& pass, PassParts parts);

// The volume of element e (from 1) in each grouping: from the pass, or, in a
// marked stretch, from the element-by-element code with the traps on.
double PassZoneVolume(const Mesh& mesh, const ElementPass& pass, int32_t e);
float PassElementVolume(const Mesh& mesh, const ElementPass& pass, int32_t e);

// The sums of ZoneVolumes (element_volume.h) over the volumes of the pass.
VolumeSummary ZoneVolumes(const Mesh& mesh, const ElementPass& pass, ZoneVolumeTable& table);

// A mesh read in place where another program laid it out: node n (from 0) at
// x[n], y[n], z[n] (singles) or, where x is null, at points[3n], points[3n + 1],
// points[3n + 2] (doubles); local node m (from 0) of element i (from 0) is node
// nodes[8i + order[m]] (from 0). Node numbers must be in range.
struct MeshView {
  const float* x = nullptr;
  const float* y = nullptr;
  const float* z = nullptr;
  const double* points = nullptr;
  const int32_t* nodes = nullptr;
  int order[kHexNodes] = {0, 1, 2, 3, 4, 5, 6, 7};

  // Hands take(l, m, x, y, z) the coordinates, widened to double, of each
  // local node m of element first + l for l below count; the layout is told
  // apart once, not at every node.
  template <typename Take>
  void ForEachNode(std::size_t first, int count, const Take& take) const {
    const int32_t* element = nodes + kHexNodes * first;
    if (x != nullptr) {
      for (int l = 0; l < count; ++l, element += kHexNodes) {
        for (int m = 0; m < kHexNodes; ++m) {
          const auto n = static_cast<std::size_t>(element[order[m]]);
          take(l, m, static_cast<double>(x[n]), static_cast<double>(y[n]), static_cast<double>(z[n]));
        }
      }
    } else {
      for (int l = 0; l < count; ++l, element += kHexNodes) {
        for (int m = 0; m < kHexNodes; ++m) {
          const double* at = points + 3 * static_cast<std::size_t>(element[order[m]]);
          take(l, m, at[0], at[1], at[2]);
        }
      }
    }
  }
};

// The volumes of ElementVolume (rounded to single) of the view's elements
// [first, last) (from 0) into elementVolume[0 .. last - first), by the pass's
// kernel: the same bits. No flag is cleared or tested here.
void ViewElementVolumes(const MeshView& view, int32_t first, int32_t last, float* elementVolume);

// The vectorised kernel over elements [first, last) (from 0), for the pass and
// for tests that hold it against the element-by-element code. Any output may
// be null. No flag is cleared or tested here.
void ElementKernel(const Mesh& mesh, int32_t first, int32_t last, double* zoneVolume, float* elementVolume,
                   float* xc, float* yc, float* zc);
