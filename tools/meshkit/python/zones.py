"""Choosing each hexahedron's zone (1 to 20) from what a mesh file carries."""
from __future__ import annotations

import re
from dataclasses import dataclass

import meshio
import numpy as np

from errors import ToolError

ZONES = 20


@dataclass
class ZoneSource:
    """Where the zones came from, and one value per hexahedron before mapping."""
    description: str
    values: np.ndarray               # int64, one per hexahedron
    names: dict[int, str]            # a label for some values (set or group names)


def parse_map(text: str) -> dict[int, int]:
    """--map V:Z[,V:Z...]"""
    mapping: dict[int, int] = {}
    for item in text.split(","):
        match = re.fullmatch(r"\s*(-?\d+)\s*:\s*(\d+)\s*", item)
        if not match:
            raise ValueError(f"'{item}' is not VALUE:ZONE")
        value, zone = int(match.group(1)), int(match.group(2))
        if not 1 <= zone <= ZONES:
            raise ValueError(f"zone {zone} is outside 1 to {ZONES}")
        if value in mapping and mapping[value] != zone:
            raise ValueError(f"value {value} is mapped twice")
        mapping[value] = zone
    return mapping


def _hex_blocks(mesh: meshio.Mesh) -> list[int]:
    return [i for i, block in enumerate(mesh.cells) if block.type == "hexahedron"]


def _from_cell_data(mesh: meshio.Mesh, name: str, blocks: list[int], description: str) -> ZoneSource:
    arrays = [np.asarray(mesh.cell_data[name][i]) for i in blocks]
    values = np.concatenate(arrays) if arrays else np.zeros(0)
    if values.ndim != 1:
        raise ToolError(f"cell data '{name}' has more than one component per cell")
    if not np.isfinite(values).all() or (values != np.round(values)).any():
        raise ToolError(f"cell data '{name}' holds values that are not whole numbers")
    return ZoneSource(description, values.astype(np.int64), {})


def _from_cell_sets(mesh: meshio.Mesh, order: list[str], blocks: list[int], counts: list[int],
                    kind: str) -> ZoneSource:
    """Zone k for the k-th named set; an element in two sets, or in none, is an error."""
    offsets = np.concatenate([[0], np.cumsum(counts)])
    values = np.zeros(int(offsets[-1]), dtype=np.int64)
    owner: dict[int, str] = {}
    for number, name in enumerate(order, start=1):
        lists = mesh.cell_sets[name]
        for position, block in enumerate(blocks):
            # A set defined before a later block of cells has no list for it.
            members = np.asarray(lists[block] if block < len(lists) else [], dtype=np.int64)
            if len(members) == 0:
                continue
            index = np.unique(members) + offsets[position]
            taken = index[(values[index] != 0) & (values[index] != number)]
            if len(taken):
                other = owner[int(values[taken[0]])]
                raise ToolError(f"element {taken[0] + 1} is in both {kind}s '{other}' and '{name}'; "
                                f"name the {kind}s that are zones with --sets")
            values[index] = number
        owner[number] = name
    missing = np.flatnonzero(values == 0)
    if len(missing):
        raise ToolError(f"{len(missing)} hexahedra are in none of the {kind}s "
                        f"{', '.join(order)} (first: element {missing[0] + 1}); "
                        "name the sets with --sets or the zones with --zones")
    return ZoneSource(f"{kind}s in file order", values, {i: n for i, n in enumerate(order, start=1)})


def abaqus_set_order(path: str) -> list[str]:
    """Element set names in the order an Abaqus input file defines them."""
    order: list[str] = []
    with open(path, errors="replace") as text:
        for line in text:
            if not line.startswith("*") or line.startswith("**"):
                continue
            keyword = line.partition(",")[0].strip().lstrip("*").upper()
            if keyword not in ("ELSET", "ELEMENT"):
                continue
            match = re.search(r",\s*ELSET\s*=\s*([^,\s]+)", line, re.IGNORECASE)
            if match and match.group(1) not in order:
                order.append(match.group(1))
    return order


def choose_source(mesh: meshio.Mesh, path: str, file_format: str, zones_name: str | None,
                  sets: list[str] | None) -> ZoneSource:
    blocks = _hex_blocks(mesh)
    counts = [len(mesh.cells[i].data) for i in blocks]
    total = sum(counts)
    if zones_name is not None:
        if zones_name not in mesh.cell_data:
            present = ", ".join(sorted(mesh.cell_data)) or "none"
            raise ToolError(f"{path} has no cell data '{zones_name}' (cell data present: {present})")
        return _from_cell_data(mesh, zones_name, blocks, f"cell data '{zones_name}'")
    if sets is not None:
        unknown = [name for name in sets if name not in mesh.cell_sets]
        if unknown:
            present = ", ".join(mesh.cell_sets) or "none"
            raise ToolError(f"{path} has no element set '{unknown[0]}' (sets present: {present})")
        return _from_cell_sets(mesh, sets, blocks, counts, "element set")
    if "gmsh:physical" in mesh.cell_data:
        source = _from_cell_data(mesh, "gmsh:physical", blocks, "Gmsh physical groups")
        names = {int(tag): name for name, (tag, dim) in
                 ((n, (int(v[0]), int(v[1]))) for n, v in mesh.field_data.items()) if dim == 3}
        source.names = names
        return source
    if "zone" in mesh.cell_data:
        return _from_cell_data(mesh, "zone", blocks, "cell data 'zone'")
    if file_format == "abaqus":
        order = [name for name in abaqus_set_order(path) if name in mesh.cell_sets
                 and any(len(mesh.cell_sets[name][i]) for i in blocks if i < len(mesh.cell_sets[name]))]
        if order:
            return _from_cell_sets(mesh, order, blocks, counts, "element set")
    if file_format == "exodus" and len(blocks) > 1:
        values = np.concatenate([np.full(n, k, dtype=np.int64) for k, n in enumerate(counts, start=1)])
        return ZoneSource("element blocks in file order", values, {})
    hint = list(mesh.cell_data)
    description = "none in the file: all zone 1"
    if hint:
        description += f" (cell data {', '.join(hint)} could be zones: --zones NAME)"
    return ZoneSource(description, np.ones(total, dtype=np.int64), {})


def map_zones(source: ZoneSource, renumber: bool, mapping: dict[int, int] | None) -> tuple[np.ndarray, list[str]]:
    """Zones 1 to 20 and the lines that say how they were chosen."""
    present, counts = np.unique(source.values, return_counts=True)
    if mapping is not None:
        unmapped = [int(v) for v in present if int(v) not in mapping]
        if unmapped:
            raise ToolError(f"--map does not say where {', '.join(map(str, unmapped[:10]))} go")
        table = {int(v): mapping[int(v)] for v in present}
    elif renumber:
        if len(present) > ZONES:
            raise ToolError(f"{len(present)} zones in {source.description}; at most {ZONES} fit "
                            "(--map VALUE:ZONE,... can merge them)")
        table = {int(v): k for k, v in enumerate(present, start=1)}
    else:
        if len(present) > ZONES:
            raise ToolError(f"{len(present)} zones in {source.description}; at most {ZONES} fit "
                            "(--map VALUE:ZONE,... can merge them)")
        outside = [int(v) for v in present if not 1 <= v <= ZONES]
        if outside:
            raise ToolError(f"zone numbers outside 1 to {ZONES} in {source.description}: "
                            f"{', '.join(map(str, outside[:10]))} (--renumber numbers them 1, 2, ... "
                            "in ascending order; --map VALUE:ZONE,... maps them)")
        table = {int(v): int(v) for v in present}
    lines = [f"zones from {source.description}:"]
    for value, count in zip(present, counts):
        label = f" ({source.names[int(value)]})" if int(value) in source.names else ""
        lines.append(f"  {int(value)}{label} -> zone {table[int(value)]}: {count} elements")
    lookup_keys = np.array(sorted(table), dtype=np.int64)
    lookup_zones = np.array([table[k] for k in lookup_keys], dtype=np.int16)
    zones = lookup_zones[np.searchsorted(lookup_keys, source.values)] if len(source.values) else \
        np.zeros(0, dtype=np.int16)
    return zones, lines
