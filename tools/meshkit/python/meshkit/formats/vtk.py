"""VTK files, XML (.vtu) and legacy (.vtk): zones in and out as the cell data
'zone'. meshio leaves out voxels (VTK's axis-aligned hexahedron, what image
data thresholded gives); read here, they are hexahedra in VTK's hexahedron
order."""
from __future__ import annotations

import contextlib

import numpy as np

VOXEL = 11
# A voxel lists its corners x fastest, then y, then z; a hexahedron goes
# round the bottom face, then the top one.
HEXAHEDRON_FROM_VOXEL = np.array([0, 1, 3, 2, 4, 5, 7, 6])


@contextlib.contextmanager
def _voxels_kept():
    """meshio's VTK readers give voxels as cells of type 'voxel' meanwhile."""
    from meshio import _common, _mesh, _vtk_common
    from meshio.vtk import _vtk_42
    known = VOXEL in _vtk_common.vtk_to_meshio_type
    _vtk_common.vtk_to_meshio_type[VOXEL] = "voxel"
    _common.num_nodes_per_cell["voxel"] = 8
    _mesh.topological_dimension["voxel"] = 3
    # The legacy 4.2 reader counts each type's nodes in a table of its own.
    legacy_count = int(_vtk_42.vtk_type_to_numnodes[VOXEL])
    _vtk_42.vtk_type_to_numnodes[VOXEL] = 8
    try:
        yield
    finally:
        _vtk_42.vtk_type_to_numnodes[VOXEL] = legacy_count
        if not known:
            del _vtk_common.vtk_to_meshio_type[VOXEL]


def read(path: str, fmt: str):
    """The mesh meshio reads, its voxels as hexahedra."""
    import importlib
    from meshio import CellBlock
    with _voxels_kept():
        mesh = importlib.import_module("meshio." + fmt).read(path)
    mesh.cells = [CellBlock("hexahedron", np.asarray(block.data)[:, HEXAHEDRON_FROM_VOXEL])
                  if block.type == "voxel" else block for block in mesh.cells]
    return mesh
