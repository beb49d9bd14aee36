// The shape of one hexahedron beyond its volume: the sign of its Jacobian
// determinant across the element.
#pragma once

#include <cstdint>

#include "geometry/element_pass.h"
#include "mesh/mesh.h"

// True when the Jacobian determinant of element e (from 1, 8 nodes), taken at
// its eight corners and its eight Gauss points, is positive at some and
// negative at others: a twisted element, whose volume can look sound.
bool ElementTwisted(const Mesh& mesh, int32_t e);

// ElementTwisted of the view's elements [first, last) (from 0) into
// twisted[0..last-first) (1 where twisted), the same flags, several elements
// at a time.
void ElementsTwisted(const MeshView& view, int32_t first, int32_t last, char* twisted);
