"""Abaqus input files (.inp): zones in from element sets, out as one element
set per zone with a *SOLID SECTION each.

A zone goes out as the set named by the zone's name (ZONE<n> without one),
its section's material ZONE<n>; in, a file whose solid sections give
materials ZONE<n> takes zone n from the section and the name from its set.
Otherwise sets named ZONE<n> are zone n, and other sets are zones 1, 2, ... in
the order the file defines them. Abaqus names do not depend on case, so
ZONE1 and Zone1 are one set."""
from __future__ import annotations

import re

import numpy as np

from zone_sources import from_cell_sets, zone_number

_SET = re.compile(r",\s*ELSET\s*=\s*([^,\s]+)", re.IGNORECASE)
_MATERIAL = re.compile(r",\s*MATERIAL\s*=\s*([^,\s]+)", re.IGNORECASE)


def read(path: str):
    """The mesh meshio reads, its element sets merged where their names differ
    only in case, and {"set order": names in the order the file defines them,
    "sections": {set name: material} of the solid sections}."""
    import meshio
    mesh = meshio.abaqus.read(path)
    merged: dict[str, str] = {}
    sets: dict[str, list] = {}
    for name, lists in mesh.cell_sets.items():
        key = name.upper()
        if key not in merged:
            merged[key] = name
            sets[name] = [np.asarray(part, dtype=np.int64) for part in lists]
        else:
            first = sets[merged[key]]
            for k, part in enumerate(lists):
                if k < len(first):
                    first[k] = np.union1d(first[k], np.asarray(part, dtype=np.int64))
                else:
                    first.append(np.asarray(part, dtype=np.int64))
    mesh.cell_sets = sets
    order: list[str] = []
    sections: dict[str, str] = {}
    with open(path, errors="replace") as text:
        for line in text:
            if not line.startswith("*") or line.startswith("**"):
                continue
            keyword = line.partition(",")[0].strip().lstrip("*").upper()
            match = _SET.search(line)
            if keyword in ("ELSET", "ELEMENT") and match:
                name = merged.get(match.group(1).upper(), match.group(1))
                if name not in order:
                    order.append(name)
            elif keyword == "SOLID SECTION" and match:
                material = _MATERIAL.search(line)
                if material:
                    sections[merged.get(match.group(1).upper(), match.group(1))] = material.group(1)
    return mesh, {"set order": order, "sections": sections}


def zone_source(mesh, extra: dict, blocks: list[int], counts: list[int]):
    """Zones from the solid sections of materials ZONE<n>, named by their
    sets; else from the element sets (zones.from_cell_sets); None where the
    file has no set of hexahedra."""
    sections = extra.get("sections", {})
    chosen = {name: zone_number(material) for name, material in sections.items() if name in mesh.cell_sets}
    if chosen and all(chosen.values()) and len(set(chosen.values())) == len(chosen):
        source = from_cell_sets(mesh, list(chosen), blocks, counts, "solid section set", numbered=False)
        numbers = np.asarray([0] + list(chosen.values()), dtype=np.int64)
        source.values = numbers[source.values]
        source.description = "solid sections of materials ZONE<n>"
        source.names = {n: name for name, n in chosen.items() if zone_number(name) != n}
        return source
    order = [name for name in extra.get("set order", []) if name in mesh.cell_sets
             and any(len(mesh.cell_sets[name][i]) for i in blocks if i < len(mesh.cell_sets[name]))]
    return from_cell_sets(mesh, order, blocks, counts, "element set") if order else None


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
    from zone_names import distinct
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
