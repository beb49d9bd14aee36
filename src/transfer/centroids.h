// Element centroids: the mean of an element's eight node coordinates.
#pragma once

#include "mesh/mesh.h"

// Fills xc, yc and zc of elements 1..kel. Node numbers must be from 1 and in range.
void ComputeCentroids(Mesh& mesh);
