#include "geometry/hex_quadrature.h"
#include <cstdlib>
const double HexLocalNodes[kHexNodes][3] = {};
void GaussPoints1D(int32_t&, double*, double*) { std::abort(); }
HexQuadrature BuildHexQuadrature(int32_t, int32_t&) { std::abort(); }
