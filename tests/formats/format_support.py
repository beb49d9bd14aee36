"""What the tests of meshkit's formats share: tiny meshes made here, an
export by the format's writer and an import's choice of zones, both in
process, as meshkit export and import do them.

Run by CTest: /usr/bin/python3 -m pytest tests/formats/FORMAT_test.py with
PYTHONPATH the build's python folder and meshkit's package folder, FILL_BIN
the build's bin folder.
"""
import os

import numpy as np

from fillmesh import zones as choosing
from meshkit import formats, mesh_export, mesh_import, record_files
from meshkit.formats import reading
from meshkit.node_order import local_from_vtk
from meshkit.volumes import program_volumes

# meshkit's package writes through the build's file writer.
os.environ.setdefault("MESHKIT_FILES_LIBRARY",
                      os.path.join(os.path.dirname(os.environ["FILL_BIN"]), "lib", "libmeshkitfiles.so"))


def row(count: int = 4) -> tuple[np.ndarray, np.ndarray]:
    """`count` unit cubes in a row along x: the points, and the cells in
    VTK's order (the first at the origin)."""
    points = np.array([[i, j, k] for k in range(2) for j in range(2) for i in range(count + 1)], dtype=np.float64)
    at = lambda i, j, k: (k * 2 + j) * (count + 1) + i  # noqa: E731
    cells = np.array([[at(i, 0, 0), at(i + 1, 0, 0), at(i + 1, 1, 0), at(i, 1, 0),
                       at(i, 0, 1), at(i + 1, 0, 1), at(i + 1, 1, 1), at(i, 1, 1)] for i in range(count)])
    return points, cells


def program_mesh(zones) -> record_files.Mesh:
    """A row of cubes, one per zone given, as the program's files hold it."""
    points, cells = row(len(zones))
    single = points.astype(np.float32)
    return record_files.Mesh(single[:, 0].copy(), single[:, 1].copy(), single[:, 2].copy(),
                             local_from_vtk(cells, np.int32), np.zeros((0, 4), dtype=np.int32),
                             np.asarray(zones, dtype=np.int16))


def export(path, mesh: record_files.Mesh, names: dict | None = None, fmt: str | None = None,
           ascii: bool = False) -> str:
    """The mesh written as meshkit export writes it (the format by the
    extension, or `fmt`); how the zones went."""
    return mesh_export.write(mesh, os.fspath(path), formats.for_export(os.fspath(path), fmt), program_volumes,
                             names=names or {}, ascii=ascii)


def imported(path, fmt: str | None = None, zones: str | None = None, sets: list | None = None,
             renumber: bool = False, mapping: dict | None = None) -> tuple[np.ndarray, dict, str]:
    """The zones import gives the file's hexahedra (in the file's order), the
    names BASE.names would keep and where the zones came from."""
    path = os.fspath(path)
    fmt = fmt or formats.candidates(path, None)[0]
    mesh, found = reading.read(path, fmt)
    source = choosing.choose_source(mesh, path, fmt, zones, sets, found)
    codes, _, named = choosing.map_zones(source, renumber, mapping)
    return codes, choosing.joined_names(named), source.description


def left_out(path, zones: str | None = None) -> str | None:
    """The import's line naming what the file holds and BASE does not."""
    path = os.fspath(path)
    fmt = formats.candidates(path, None)[0]
    mesh, found = reading.read(path, fmt)
    source = choosing.choose_source(mesh, path, fmt, zones, None, found)
    return mesh_import.left_out(mesh, mesh_import.zone_data_used(mesh, zones, source), found.get("said", ""), 0)


def by_position(path, fmt: str | None = None, **options) -> list[int]:
    """The zones import gives, ordered by the x of each hexahedron's first
    corner: the same order for the same row of cubes however a format
    orders its elements."""
    path = os.fspath(path)
    codes = imported(path, fmt, **options)[0]
    mesh, _ = reading.read(path, fmt or formats.candidates(path, None)[0])
    cells = np.concatenate([b.data for b in mesh.cells if b.type == "hexahedron"])
    x = np.asarray(mesh.points)[cells].mean(axis=1)[:, 0]
    return [int(z) for z in codes[np.argsort(x, kind="stable")]]
