"""What an export hands a format's writer: the mesh's arrays, each formed
once, when the writer asks for it, and meshio's writer of the format with
meshkit's options."""
from __future__ import annotations

import importlib

import numpy as np

from .. import progress_line
from ..failures import quiet_meshio
from ..node_order import vtk_from_local
from . import FORMATS


class Export:
    """The mesh to write (record_files.Mesh), or `ready`, the points, cells
    and volumes fill's C++ formed already from the file (export_arrays_of_file);
    the zones, the zones' names, the text form asked for, and
    `volume_later(x, y, z, elements)` forming the element volumes."""

    def __init__(self, fmt: str, mesh, zones: np.ndarray, names: dict[int, str], ready: tuple | None,
                 volume_later, ascii: bool):
        self.fmt = FORMATS[fmt]
        self.mesh = mesh
        self.zones = zones
        self.names = names
        self.ready = ready
        self.volume_later = volume_later
        self.ascii = ascii

    def points(self) -> np.ndarray:
        """The nodes, n x 3 doubles."""
        return self.ready[0] if self.ready is not None else self.mesh.points()

    def cells(self) -> np.ndarray:
        """The hexahedra in VTK's point order, nodes from 0."""
        return self.ready[1] if self.ready is not None else vtk_from_local(self.mesh.elements)

    def codes(self) -> np.ndarray:
        """The zones as 32-bit integers, as the formats' cell data holds them."""
        return self.zones.astype(np.int32)

    def volume(self) -> np.ndarray:
        """The program's element volumes as doubles."""
        if self.ready is not None:
            return np.asarray(self.ready[2], dtype=np.float64)
        mesh = self.mesh
        return np.asarray(self.volume_later(mesh.x, mesh.y, mesh.z, mesh.elements), dtype=np.float64)

    def write_meshio(self, path: str, out) -> None:
        """`out`, a meshio mesh, written by meshio's writer of the format with
        meshkit's options (as text where asked and the format has a text form);
        meshio's own notes held back."""
        progress_line.stage("writing")
        options = dict(self.fmt.options)
        if self.ascii and "binary" in options:
            options["binary"] = False
        with quiet_meshio():
            importlib.import_module("meshio." + self.fmt.meshio_name).write(path, out, **options)


def zone_and_volume(path: str, given: Export) -> str:
    """The hexahedra with the cell data 'zone' and 'volume', as the VTK and
    XDMF files meshkit writes hold the zones."""
    import meshio
    out = meshio.Mesh(given.points(), [("hexahedron", given.cells())],
                      cell_data={"zone": [given.codes()], "volume": [given.volume()]})
    given.write_meshio(path, out)
    return "cell data 'zone'"
