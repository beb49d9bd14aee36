"""Gmsh's .msh files, 2.2 and 4.1: zones in from physical groups (their names
from $PhysicalNames), out as physical groups with tag n, named by the zone's
name or ZONE<n>.

A Gmsh volume may belong to several physical groups. A 2.2 file then lists
each of its elements once per group (the copies are found as elements on the
same nodes); a 4.1 file lists them once, under the volume, and meshio gives
them the first group only: the volume's groups are read here, beside meshio."""
from __future__ import annotations

import numpy as np

import interrupt
from node_order import vtk_from_local
from zone_sources import from_cell_data


def read(path: str):
    """The mesh meshio reads, and {"volume groups": {volume tag: [group tags]}}
    for the volumes of a 4.1 file in more than one physical group."""
    import meshio
    from meshio.gmsh import _gmsh41
    seen = []
    read_entities = _gmsh41._read_entities

    def kept(*args, **kwargs):
        physical, bounding = read_entities(*args, **kwargs)
        seen.append(physical)
        return physical, bounding
    _gmsh41._read_entities = kept
    try:
        mesh = meshio.gmsh.read(path)
    finally:
        _gmsh41._read_entities = read_entities
    several = {}
    if seen and seen[0] is not None and len(seen[0]) > 3:
        several = {int(tag): [int(g) for g in groups] for tag, groups in seen[0][3].items() if len(groups) > 1}
    return mesh, {"volume groups": several}


def zone_source(mesh, blocks: list[int], extra: dict):
    """Zones from the physical groups, named; the hexahedra of a volume in
    several groups carry each group (zones.map_zones refuses them unless
    they all go to one zone)."""
    source = from_cell_data(mesh, "gmsh:physical", blocks, "Gmsh physical groups")
    source.names = {int(v[0]): name for name, v in mesh.field_data.items() if len(v) > 1 and int(v[1]) == 3}
    volume_groups = extra.get("volume groups", {})
    if volume_groups and "gmsh:geometrical" in mesh.cell_data:
        volume = np.concatenate([np.asarray(mesh.cell_data["gmsh:geometrical"][i]) for i in blocks])
        for tag, groups in volume_groups.items():
            members = np.flatnonzero(volume == tag)
            if len(members):
                source.also += [(members, group) for group in groups[1:]]
    return source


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
    from zone_names import distinct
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
    with interrupt.held():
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
