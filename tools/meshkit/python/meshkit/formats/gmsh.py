"""Gmsh's .msh files, 2.2 and 4.1: zones in from physical groups (their names
from $PhysicalNames), out as physical groups with tag n, named by the zone's
name or ZONE<n>. An export to .msh writes 2.2 (meshio's writer, with the cell
data 'zone' and 'volume' besides) unless --format gmsh asks for 4.1 (Gmsh's
own writer).

A Gmsh volume may belong to several physical groups. A 2.2 file then lists
each of its elements once per group (import finds the copies as elements on
the same nodes); a 4.1 file lists them once, under the volume, and meshio
gives them the first group only: fillmesh.zones reads the volume's groups
from the file's entities."""
from __future__ import annotations

import numpy as np

from .. import interruption, progress_line
from ..names_file import distinct
from ..node_order import vtk_from_local
from . import Format, register


def build22(points: np.ndarray, cells: np.ndarray, zone: np.ndarray, volume: np.ndarray,
            names: dict[int, str]) -> tuple:
    """The meshio mesh of a 2.2 file: physical and elementary tags n, named in
    $PhysicalNames, and the cell data 'zone' and 'volume'; and how the zones go."""
    import meshio
    cell_data = {"gmsh:physical": [zone], "gmsh:geometrical": [zone], "zone": [zone], "volume": [volume]}
    return (meshio.Mesh(points, [("hexahedron", cells)], cell_data=cell_data,
                        field_data=physical_names(zone, names)),
            "Gmsh physical groups, named, and cell data 'zone'")


def physical_names(zones: np.ndarray, names: dict[int, str]) -> dict:
    """meshio's field data for $PhysicalNames: each zone present, named (a
    name two zones share gives way to ZONE<n>)."""
    present = np.unique(zones)
    names = distinct(present, names)
    return {names.get(int(k), f"ZONE{int(k)}"): np.array([int(k), 3]) for k in present}


def write41(path: str, points: np.ndarray, elements: np.ndarray, zones: np.ndarray, names: dict[int, str],
            binary: bool = True) -> None:
    """Gmsh 4.1 written by Gmsh's own library: one volume entity and one
    physical group per zone (tag n, named); meshio writes 4.1 files without
    the entities Gmsh needs to open them. `elements` in the program's local
    order."""
    # Importing Gmsh sets Ctrl-C to end the process at once: it is imported with
    # Ctrl-C held back, and finalizing puts back the handler it found.
    with interruption.held():
        import gmsh
    zone = zones.astype(np.int64)
    present = np.unique(zone)
    cells = vtk_from_local(elements).astype(np.uint64) + 1
    gmsh.initialize([], False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.model.add("meshkit")
        for k in present:
            gmsh.model.addDiscreteEntity(3, int(k))
        gmsh.model.mesh.addNodes(3, int(present[0]), np.arange(1, len(points) + 1, dtype=np.uint64),
                                 points.ravel())
        for k in present:
            members = np.flatnonzero(zone == k)
            gmsh.model.mesh.addElementsByType(int(k), 5, (members + 1).astype(np.uint64), cells[members].ravel())
            gmsh.model.addPhysicalGroup(3, [int(k)], int(k))
            gmsh.model.setPhysicalName(3, int(k), names.get(int(k), f"ZONE{int(k)}"))
        gmsh.option.setNumber("Mesh.MshFileVersion", 4.1)
        gmsh.option.setNumber("Mesh.Binary", 1 if binary else 0)
        gmsh.option.setNumber("Mesh.SaveAll", 0)
        gmsh.write(path)
    finally:
        gmsh.finalize()


def write_22(path: str, given) -> str:
    """An export's Gmsh 2.2 file (meshio's writer)."""
    out, how = build22(given.points(), given.cells(), given.codes(), given.volume(), given.names)
    given.write_meshio(path, out)
    return how


def write_41(path: str, given) -> str:
    """An export's Gmsh 4.1 file (Gmsh's own writer)."""
    progress_line.stage("writing")
    write41(path, given.mesh.points(), given.mesh.elements, given.zones, given.names, binary=not given.ascii)
    return "Gmsh physical groups, named"


register(Format("gmsh22", (".msh",), "gmsh", True, zones_out="Gmsh 2.2 physical groups, named, and cell data 'zone'",
                write=write_22, options=(("fmt_version", "2.2"), ("binary", True)), volumes=True, ascii=True,
                picked=False))
register(Format("gmsh", (".msh",), "gmsh", True, zones_in="physical groups, named by $PhysicalNames",
                zones_out="Gmsh 4.1 physical groups, named (--format gmsh)", write=write_41, ascii=True,
                written_as="gmsh22"))
