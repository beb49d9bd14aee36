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
#include "mesh/mesh.h"

struct ElementPass {
  BulkVector<double> zoneVolume;      // V in the grouping of ZoneVolumes, element e at e - 1
  BulkVector<float> elementVolume;    // single(V) in the grouping of ElementVolume
  std::vector<unsigned char> raised;  // per stretch of kStretch elements
  // The element at index i (from 0) lies in a marked stretch.
  bool RaisedAtIndex(int32_t i) const { return raised[static_cast<std::size_t>(i / kStretch)] != 0; }
};

// What a pass is asked for.
enum class PassParts { VolumesAndCentroids, ZoneVolumesAndCentroids };

// Runs the pass over elements 1..kel: fills `pass` and the mesh's xc, yc, zc
// (which in a marked stretch are not yet valid: see SettleCentroids in
// geometry/centroids.h). Node numbers must be from 1 and in range.
void RunElementPass(Mesh& mesh, ElementPass& pass, PassParts parts);

// The volume of element e (from 1) in each grouping: from the pass, or, in a
// marked stretch, from the element-by-element code with the traps on.
double PassZoneVolume(const Mesh& mesh, const ElementPass& pass, int32_t e);
float PassElementVolume(const Mesh& mesh, const ElementPass& pass, int32_t e);

// The sums of ZoneVolumes (element_volume.h) over the volumes of the pass.
VolumeSummary ZoneVolumes(const Mesh& mesh, const ElementPass& pass, ZoneVolumeTable& table);

// The vectorised kernel over elements [first, last) (from 0), for the pass and
// for tests that hold it against the element-by-element code. Any output may
// be null. No flag is cleared or tested here.
void ElementKernel(const Mesh& mesh, int32_t first, int32_t last, double* zoneVolume, float* elementVolume,
                   float* xc, float* yc, float* zc);
