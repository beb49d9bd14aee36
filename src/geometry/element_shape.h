// The shape of one hexahedron beyond its volume: the sign of its Jacobian
// determinant across the element.
#pragma once

#include <cstdint>

#include "geometry/element_pass.h"
#include "mesh/mesh.h"

// True when the Jacobian determinant of element e (from 1, 8 nodes) is
// positive somewhere in the element but not everywhere (negative or zero
// somewhere, or within rounding of zero): a twisted or pinched element, whose
// volume, corners and Gauss points can all look sound. Decided over the
// whole element, not at sample points.
bool ElementTwisted(const Mesh& mesh, int32_t e);

// ElementTwisted of the view's elements [first, last) (from 0) into
// twisted[0..last-first) (1 where twisted).
void ElementsTwisted(const MeshView& view, int32_t first, int32_t last, char* twisted);
