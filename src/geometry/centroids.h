// Element centroids: the mean of an element's eight node coordinates.
#pragma once

#include "geometry/element_pass.h"
#include "mesh/mesh.h"

// Fills xc, yc and zc of elements 1..kel. Node numbers must be from 1 and in range.
void ComputeCentroids(Mesh& mesh);

// After RunElementPass: the centroids of the stretches the pass marked,
// computed again element by element with the traps on, in element order, so
// that a trap fires at the element and the point of the run where it always did.
void RecomputeMarkedCentroids(Mesh& mesh, const ElementPass& pass);
