"""A hexahedron's node order in the program and in VTK (which Gmsh, meshio and
the formats meshio reads share once read).

The program lists the nodes at these reference corners (xi, eta, zeta):
  1 (-,-,-)  2 (-,+,-)  3 (+,+,-)  4 (+,-,-)  5 (-,-,+)  6 (+,-,+)  7 (+,+,+)  8 (-,+,+)
VTK lists the same trilinear cell's points at
  0 (-,-,-)  1 (+,-,-)  2 (+,+,-)  3 (-,+,-)  4 (-,-,+)  5 (+,-,+)  6 (+,+,+)  7 (-,+,+)
Matching the corners keeps the cell and its orientation: VTK point v is the
program's local node VTK_FROM_LOCAL[v] + 1. The map exchanges two positions, so
it is its own inverse: positions 1 and 3 trade places.
"""
from __future__ import annotations

import numpy as np

VTK_FROM_LOCAL = np.array([0, 3, 2, 1, 4, 5, 6, 7])
LOCAL_FROM_VTK = VTK_FROM_LOCAL

# The program's local corners, node 1 first.
LOCAL_CORNERS = np.array([
    [-1.0, -1.0, -1.0], [-1.0, +1.0, -1.0], [+1.0, +1.0, -1.0], [+1.0, -1.0, -1.0],
    [-1.0, -1.0, +1.0], [+1.0, -1.0, +1.0], [+1.0, +1.0, +1.0], [-1.0, +1.0, +1.0],
])


def _exchanged(cells: np.ndarray, dtype=None, out: np.ndarray | None = None) -> np.ndarray:
    """The cells with the two positions the orders differ in exchanged: a copy
    (of the type asked for, or into `out`) and two column moves, faster than
    gathering every column."""
    if out is None:
        out = np.array(cells, dtype=dtype, order="C", copy=True)
    else:
        np.copyto(out, cells, casting="unsafe")
    out[:, 1] = cells[:, 3]
    out[:, 3] = cells[:, 1]
    return out


def local_from_vtk(cells: np.ndarray, dtype=None, out: np.ndarray | None = None) -> np.ndarray:
    """Hexahedra in VTK's point order (n x 8) in the program's local order
    (as `dtype` when given, or into `out`)."""
    return _exchanged(cells, dtype, out)


def vtk_from_local(elements: np.ndarray) -> np.ndarray:
    """Elements in the program's local order (n x 8) in VTK's point order."""
    return _exchanged(elements)
