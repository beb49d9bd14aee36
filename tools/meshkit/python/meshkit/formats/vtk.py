"""VTK files, XML (.vtu) and legacy (.vtk): zones in and out as the cell data
'zone'. meshio leaves out voxels (VTK's axis-aligned hexahedron, what image
data thresholded gives); read here, they are hexahedra in VTK's hexahedron
order. A .vtu file is written binary and uncompressed (compressing takes most
of the time of an export and saves only disk space), a .vtk file legacy 4.2
binary."""
from __future__ import annotations

import contextlib

import numpy as np

from . import Format, register
from .writing import zone_and_volume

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


for name, options in (("vtu", (("binary", True), ("compression", None))), ("vtk", (("fmt_version", "4.2"), ("binary", True)))):
    register(Format(name, (f".{name}",), name, True, zones_in="cell data 'zone' (voxels read as hexahedra)",
                    zones_out="cell data 'zone'", read=lambda path, name=name: read(path, name),
                    write=zone_and_volume, options=options, volumes=True, ascii=name == "vtk"))
