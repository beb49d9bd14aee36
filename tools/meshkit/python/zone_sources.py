"""What a format's module builds the zones of a mesh from: one value per
hexahedron from cell data or element sets, and the source it makes of them.
The formats' modules and the choosing of zones (zones.py) both stand on it."""
from __future__ import annotations

import re
from dataclasses import dataclass, field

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
    # Hexahedra that carry more values than the one in `values` (a Gmsh volume
    # in several physical groups): their positions and each other value.
    also: list[tuple[np.ndarray, int]] = field(default_factory=list)


def from_cell_data(mesh: meshio.Mesh, name: str, blocks: list[int], description: str) -> ZoneSource:
    arrays = [np.asarray(mesh.cell_data[name][i]) for i in blocks]
    values = np.concatenate(arrays) if arrays else np.zeros(0)
    if values.ndim != 1:
        raise ToolError(f"cell data '{name}' has more than one component per cell")
    if values.dtype.kind == "f":
        if not np.isfinite(values).all() or (values != np.round(values)).any():
            raise ToolError(f"cell data '{name}' holds values that are not whole numbers")
        if len(values) and np.abs(values).max() >= 2.0 ** 62:
            # Whole but beyond 64-bit integers: kept as they are, in order.
            return ZoneSource(description, values.astype(np.float64), {})
    elif values.dtype.kind not in "iub":
        raise ToolError(f"cell data '{name}' does not hold numbers")
    return ZoneSource(description, values.astype(np.int64), {})


def from_cell_sets(mesh: meshio.Mesh, order: list[str], blocks: list[int], counts: list[int],
                    kind: str, numbered: bool = True) -> ZoneSource:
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
    numbers = [zone_number(name) for name in order]
    if numbered and all(numbers) and len(set(numbers)) == len(numbers):
        # Sets named ZONE<n> (as meshkit export writes them) are zone n.
        values = np.asarray([0] + numbers, dtype=np.int64)[values]
        return ZoneSource(f"{kind}s ZONE<n>", values, dict(zip(numbers, order)))
    return ZoneSource(f"{kind}s in file order", values, {i: n for i, n in enumerate(order, start=1)})


def zone_number(name: str) -> int:
    """n for a set or block named ZONE<n> (n from 1 to 20), else 0."""
    match = re.fullmatch(r"ZONE([1-9]\d?)", name.strip(), re.IGNORECASE)
    return int(match.group(1)) if match and int(match.group(1)) <= ZONES else 0
