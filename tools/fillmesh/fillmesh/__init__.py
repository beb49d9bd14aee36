"""fill's exact geometry, box rule, location and audit, in process, on numpy
arrays and meshio meshes.

A mesh is three arrays and the names of its zones:

* ``points``: (n, 3) node coordinates, float32 as fill holds them (float64 is
  taken too; where fill's own single-precision values are needed it is rounded
  to single once, as writing it to BASE.xyz would);
* ``hexes``: (m, 8) node numbers from 0, in the program's node order
  (``NODE_ORDER``: the corners (xi, eta, zeta) of local nodes 1 to 8 are
  (-,-,-) (-,+,-) (+,+,-) (+,-,-) (-,-,+) (+,-,+) (+,+,+) (-,+,+); meshio and
  VTK list nodes 2 and 4 the other way round, which ``from_meshio`` and
  ``to_meshio`` exchange);
* ``zones``: (m,) zone codes 1 to 20 (11: not defined), or None;
* ``names``: the zones' names ({zone: name}) where known, or None.

Functions take arrays of any layout (non-contiguous, read-only); they are
read in place where their type and layout allow and copied otherwise. A wrong
shape or type is a ValueError that says what was expected; a fault fill itself
reports is a FillError carrying fill's failure number. The C++ work runs
without the interpreter lock, on the program's own threads (results never
depend on their number), with the floating-point traps off.
"""
from __future__ import annotations

from dataclasses import dataclass
import os

import numpy as np

from . import _core
from ._core import FillError

__all__ = ["Mesh", "FillError", "NODE_ORDER", "MESHIO_FROM_LOCAL", "read_mesh", "write_mesh", "volumes",
           "twisted", "export_arrays", "centroids", "read_boxes", "box_rule", "locate", "transfer", "audit", "from_meshio",
           "to_meshio", "set_threads"]

FillError.__doc__ = ("A fault of fill's own code: .code is fill's failure number (6501, 6530, ...; 0 for a "
                     "fault found before fill's code ran, such as a missing file), str() the one-line message.")

#: The local node order of ``hexes``: the reference corners of nodes 1 to 8.
NODE_ORDER = ((-1, -1, -1), (-1, 1, -1), (1, 1, -1), (1, -1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1),
              (-1, 1, 1))
#: meshio/VTK point v of a hexahedron is the program's local node MESHIO_FROM_LOCAL[v] (from 0);
#: the map is its own inverse. The table is the C++ one, which fill and meshkit use.
MESHIO_FROM_LOCAL = np.array(_core.VTK_HEX_NODE_ORDER)


@dataclass
class Mesh:
    """A mesh of 8-node hexahedra as fill holds it; ``zone_values`` is the
    zone value table of a LAM file (20 singles) or None; ``names`` the
    zones' names ({zone: name}, as ``meshkit import`` keeps them in
    BASE.names) or None."""
    points: np.ndarray
    hexes: np.ndarray
    zones: np.ndarray | None = None
    zone_values: np.ndarray | None = None
    names: dict[int, str] | None = None


def read_mesh(base: str) -> Mesh:
    """BASE.xyz and, where it exists, BASE.lam, read by fill's own readers
    (FillError with fill's number for a faulty file)."""
    with_zones = os.path.exists(base + ".lam")
    points, hexes, zones, values = _core.read_mesh(os.fspath(base), with_zones)
    return Mesh(points, hexes, zones, values)


def write_mesh(base: str, mesh: Mesh) -> None:
    """Writes BASE.xyz and BASE.lam as fill writes a target's (codes, then the
    zone value table twice; without zones every element is zone 1, without
    zone_values the table is zeros), both put in place
    together by the program's one whole-file writer: all or none, never half
    written, an existing file replaced keeping its owner and permissions. The
    zones' names are not written (BASE.names is meshkit import's)."""
    _core.write_mesh(os.fspath(base), mesh.points, mesh.hexes, mesh.zones, mesh.zone_values)


def volumes(points: np.ndarray, hexes: np.ndarray) -> np.ndarray:
    """fill's element volumes (2 x 2 x 2 Gauss rule, rounded to single), the
    same bits as fill's for the same coordinates; (m,) float32."""
    return _core.volumes(points, hexes)


def twisted(points: np.ndarray, hexes: np.ndarray) -> np.ndarray:
    """True for each element whose Jacobian determinant is not positive all
    over it (negative or zero somewhere, or within rounding of zero): twisted
    or pinched, though its volume, corners and Gauss points can look sound.
    Decided exactly over the whole element, as ``meshkit import`` decides it;
    (m,) bool."""
    return _core.twisted(points, hexes)


def export_arrays(xyz: str | os.PathLike | bytes | memoryview) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """What ``meshkit export`` writes of a mesh file BASE.xyz (its path, or its
    bytes): the points as float64 (n, 3), fill's volumes as float64 (m,) and
    the hexahedra in meshio's (VTK's) node order, int32 (m, 8). A file that
    export refuses is a ValueError naming the fault."""
    if isinstance(xyz, (str, os.PathLike)):
        with open(xyz, "rb") as file:
            return export_arrays(file.read())
    return _core.export_arrays(xyz)


def centroids(points: np.ndarray, hexes: np.ndarray) -> np.ndarray:
    """fill's element centroids (summed in double, rounded to single, times
    1/8) from the coordinates in single; (m, 3) float32."""
    return _core.centroids(points, hexes)


def read_boxes(path: str) -> np.ndarray:
    """The boxes of a configuration file's group MESH, read by fill's reader:
    (KZON, 9) float32, columns xmin, xmax, ymin, ymax, zmin, zmax, dx, dy, dz."""
    return _core.read_boxes(os.fspath(path))


def _need_zones(mesh: Mesh, what: str) -> np.ndarray:
    if mesh.zones is None:
        raise ValueError(f"the {what} needs zones")
    return mesh.zones


def box_rule(proto: Mesh, target: Mesh, boxes: np.ndarray) -> dict:
    """fill's box rule: the target's zones as a run of fill gives them and the
    counts it prints: {"zones", "replace", "not_defined", "vunds", "kzz"}."""
    return _core.box_rule(proto.points, proto.hexes, _need_zones(proto, "prototype"), target.points,
                          target.hexes, boxes)


def locate(proto: Mesh, points: np.ndarray) -> np.ndarray:
    """The prototype element (from 0) that holds each point (in single), the
    lowest-numbered where several do; -1 outside (and for a point that is not
    a finite number). (k,) int32."""
    return _core.locate(proto.points, proto.hexes, points)


def transfer(proto: Mesh, target: Mesh, rule: str = "contain", outside: str = "undefined") -> dict:
    """Zones carried by `rule` as ``meshkit transfer`` carries them: 'contain'
    (the zone of the prototype element holding the target centroid; outside,
    zone 11 or with outside='nearest' the nearest centroid's zone) or
    'nearest' (the nearest prototype centroid's). {"zones", "replace",
    "not_defined"}."""
    return _core.transfer(proto.points, proto.hexes, _need_zones(proto, "prototype"), target.points,
                          target.hexes, rule, outside)


def audit(proto: Mesh, target: Mesh, by: str = "centroid") -> dict:
    """``meshkit audit --json``'s figures for the target's zones against the
    truth, without the two file names: by "centroid" the zone of the
    prototype element holding each target centroid, by "overlap" the volume
    each target element shares with each prototype zone (``meshkit audit
    --by overlap``)."""
    return _core.audit(proto.points, proto.hexes, _need_zones(proto, "prototype"), target.points,
                       target.hexes, _need_zones(target, "target"), by)


def set_threads(threads: int) -> None:
    """The program's thread count for the rest of the process (1 to 4; 0: the
    CPUs this process may use, at most 4). Results never depend on it."""
    _core.set_threads(threads)


def _format_of(path: str | os.PathLike) -> str | None:
    """meshio's name of the format a file name's extension means (.msh:
    Gmsh's before ANSYS's, as meshkit import tries them)."""
    import meshio
    known = meshio.extension_to_filetypes.get(os.path.splitext(os.fspath(path))[1].lower(), [])
    return "gmsh" if "gmsh" in known else (known[0] if known else None)


def from_meshio(mesh, zones: str | None = None, *, sets: list[str] | None = None, renumber: bool = False,
                map: dict | None = None, path: str | os.PathLike | None = None,
                file_format: str | None = None) -> Mesh:
    """A Mesh from a meshio.Mesh's hexahedra (in file order; other cells are
    left out), its zones and their names chosen as ``meshkit import`` chooses
    them: from the cell data `zones` names, or the element sets `sets` (zone
    1, 2, ... in that order); else from Gmsh physical groups (named by their
    physical names), Exodus element blocks (their ids and names), the cell
    data 'zone', Abaqus solid sections of materials ZONE<n> or element sets
    (ZONE<n> is zone n, other sets in file order, named by the sets), Medit
    references or Nastran property numbers; zones None where the mesh holds
    none (write_mesh then writes zone 1, as import does).

    `path` is the file the mesh was read from: what meshio leaves out of it
    (Exodus block ids and names, Abaqus solid sections and the order of the
    sets, Gmsh volumes in several physical groups) is read from it too, so
    that the zones and names are those ``meshkit import`` gives for it.
    `file_format` is meshio's name of its format, by default what the
    extension of `path` means; without either, Exodus blocks are not taken
    as zones. Values must be zones 1 to 20 unless `renumber` (the values
    present numbered 1, 2, ... in ascending order) or `map` ({value or name:
    zone}; other values keep their number) says how; a choice that cannot be
    made is a ValueError that says why."""
    from . import zones as choosing
    blocks = choosing.hexahedron_blocks(mesh)
    if not blocks:
        raise ValueError("the mesh holds no hexahedra")
    hexes = np.concatenate([mesh.cells[i].data for i in blocks])[:, MESHIO_FROM_LOCAL].astype(np.int32)
    if file_format is None and path is not None:
        file_format = _format_of(path)
    found = choosing.findings(os.fspath(path), file_format, mesh) if path is not None else {}
    where = os.fspath(path) if path is not None else "the mesh"
    say = choosing.PYTHON
    source = choosing.choose_source(mesh, where, file_format, zones, sets, found, say)
    codes, names = None, None
    if source.carried or renumber or map is not None:
        codes, _, named = choosing.map_zones(source, renumber, map, say)
        names = choosing.joined_names(named)
    return Mesh(np.asarray(mesh.points, dtype=np.float32)[:, :3].copy(), hexes, codes, None, names)


def to_meshio(mesh: Mesh):
    """A meshio.Mesh of one hexahedron block, zones as the cell data "zone"."""
    import meshio
    cell_data = {} if mesh.zones is None else {"zone": [np.asarray(mesh.zones)]}
    return meshio.Mesh(np.asarray(mesh.points), [("hexahedron", np.asarray(mesh.hexes)[:, MESHIO_FROM_LOCAL])],
                       cell_data=cell_data)
