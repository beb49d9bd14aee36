"""Abaqus input files (.inp): zones in from element sets, out as one element
set per zone with a *SOLID SECTION each.

A zone goes out as the set named by the zone's name (ZONE<n> without one),
its section's material ZONE<n>; in, a file whose solid sections give
materials ZONE<n> takes zone n from the section and the name from its set.
Otherwise sets named ZONE<n> are zone n, and other sets are zones 1, 2, ... in
the order the file defines them. Abaqus names do not depend on case, so
ZONE1 and Zone1 are one set. meshio reads neither the sections nor the order
of the sets: fillmesh.zones reads them from the file."""
from __future__ import annotations

import re

import numpy as np

from ..names_file import distinct
from . import Format, register


def build(points: np.ndarray, cells: np.ndarray, zone: np.ndarray, names: dict[int, str]) -> tuple:
    """The meshio mesh: one element set per zone (set_names); finish() then
    adds the sections. And how the zones go."""
    import meshio
    present = np.unique(zone)
    labels = set_names(present, names)
    sets = {labels[int(k)]: [np.flatnonzero(zone == k)] for k in present}
    return meshio.Mesh(points, [("hexahedron", cells)], cell_sets=sets), \
        "element sets " + ", ".join(sets) + " with a solid section each"


def set_name(zone: int, names: dict[int, str]) -> str:
    """The element set of a zone: its name made an Abaqus name (a letter
    first, letters, digits and underscores), else ZONE<n>."""
    name = re.sub(r"[^A-Za-z0-9_]", "_", names.get(zone, ""))[:80]
    if not name or not name[0].isalpha() or name.upper() in (f"ZONE{k}" for k in range(1, 21) if k != zone):
        return f"ZONE{zone}"
    return name


def set_names(present, names: dict[int, str]) -> dict[int, str]:
    """The element set of each zone present (set_name), each set its own."""
    made = {int(k): set_name(int(k), names) for k in present}
    kept = distinct(present, made)
    return {int(k): kept.get(int(k), f"ZONE{int(k)}") for k in present}


def finish(path: str, zones: np.ndarray, names: dict[int, str]) -> None:
    """A solid section for each zone's set, of a material ZONE<n> (defined,
    without properties, for the solver's input to be whole)."""
    lines = []
    sets = set_names(np.unique(zones), names)
    for zone in np.unique(zones):
        lines.append(f"*SOLID SECTION, ELSET={sets[int(zone)]}, MATERIAL=ZONE{int(zone)}\n")
    for zone in np.unique(zones):
        lines.append(f"*MATERIAL, NAME=ZONE{int(zone)}\n")
    with open(path, "a") as out:
        out.write("".join(lines))


def write(path: str, given) -> str:
    """An export's file: meshio's, then the sections."""
    out, how = build(given.points(), given.cells(), given.codes(), given.names)
    given.write_meshio(path, out)
    finish(path, given.zones, given.names)
    return how


register(Format("abaqus", (".inp",), "abaqus", True,
                zones_in="element sets (solid sections of materials ZONE<n>; sets ZONE<n>; else in file order)",
                zones_out="element sets, named, a solid section each", write=write))
