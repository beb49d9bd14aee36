"""Choosing each hexahedron's zone (1 to 20) from what a mesh file carries."""
from __future__ import annotations

import re

import meshio
import numpy as np

from errors import ToolError
from zone_sources import ZONES, ZoneSource, from_cell_data, from_cell_sets, zone_number  # noqa: F401

UNMATCHED = 11  # the zone fill gives target elements that no box matches
# Cell data that a format's reader gives its own region numbers in.
FORMAT_ZONES = {"medit": "medit:ref", "nastran": "nastran:ref"}


def parse_map(text: str) -> dict[int | str, int]:
    """--map KEY:ZONE[,KEY:ZONE...], a key being a value or a name (of a set,
    a block or a physical group)."""
    mapping: dict[int | str, int] = {}
    for item in text.split(","):
        match = re.fullmatch(r"\s*(.*?)\s*:\s*(\d+)\s*", item)
        if not match or not match.group(1):
            raise ValueError(f"'{item}' is not VALUE:ZONE or NAME:ZONE")
        key: int | str = match.group(1)
        if re.fullmatch(r"-?\d+", key):
            key = int(key)
        zone = int(match.group(2))
        if not 1 <= zone <= ZONES:
            raise ValueError(f"zone {zone} is outside 1 to {ZONES}")
        if key in mapping and mapping[key] != zone:
            raise ValueError(f"{key} is mapped twice")
        mapping[key] = zone
    return mapping


def _hex_blocks(mesh: meshio.Mesh) -> list[int]:
    return [i for i, block in enumerate(mesh.cells) if block.type == "hexahedron"]


def choose_source(mesh: meshio.Mesh, path: str, file_format: str, zones_name: str | None,
                  sets: list[str] | None, extra: dict | None = None) -> ZoneSource:
    """Where each hexahedron's zone comes from; `extra` is what the format's
    own module read beside meshio (formats.read)."""
    extra = extra or {}
    blocks = _hex_blocks(mesh)
    counts = [len(mesh.cells[i].data) for i in blocks]
    total = sum(counts)
    if zones_name is not None:
        if zones_name not in mesh.cell_data:
            present = ", ".join(sorted(mesh.cell_data)) or "none"
            raise ToolError(f"{path} has no cell data '{zones_name}' (cell data present: {present})")
        return from_cell_data(mesh, zones_name, blocks, f"cell data '{zones_name}'")
    if sets is not None:
        unknown = [name for name in sets if name not in mesh.cell_sets]
        if unknown:
            present = ", ".join(name for name in mesh.cell_sets if not name.startswith("gmsh:")) or "none"
            raise ToolError(f"{path} has no element set '{unknown[0]}' (sets present: {present})")
        return from_cell_sets(mesh, sets, blocks, counts, "element set", numbered=False)
    # How a format's own module finds the zones (format_*.zone_source).
    import format_abaqus
    import format_exodus
    import format_gmsh
    if "gmsh:physical" in mesh.cell_data:
        return format_gmsh.zone_source(mesh, blocks, extra)
    if file_format == "exodus" and "blocks" in extra:
        source = format_exodus.zone_source(extra, blocks, counts)
        if source.description == "element block ids" or "zone" not in mesh.cell_data:
            return source
    if "zone" in mesh.cell_data:
        return from_cell_data(mesh, "zone", blocks, "cell data 'zone'")
    if file_format == "abaqus":
        source = format_abaqus.zone_source(mesh, extra, blocks, counts)
        if source is not None:
            return source
    if FORMAT_ZONES.get(file_format) in mesh.cell_data:
        name = FORMAT_ZONES[file_format]
        return from_cell_data(mesh, name, blocks, f"cell data '{name}'")
    hint = list(mesh.cell_data)
    description = "none in the file: all zone 1"
    if hint:
        description += f" (cell data {', '.join(hint)} could be zones: --zones NAME)"
    return ZoneSource(description, np.ones(total, dtype=np.int64), {})


def value_label(source: ZoneSource, value) -> str:
    """A value as the import's lines show it: "3 (inner)", or "3" without a name."""
    name = source.names.get(int(value))
    return f"{int(value)} ({name})" if name else f"{int(value)}"


def resolve_map(source: ZoneSource, present: np.ndarray, mapping: dict[int | str, int]) -> dict[int, int]:
    """--map as a table from the values present to zones; values it does not
    name keep their number, which must then be a zone. A name or value that is
    not in the file, one mapped twice (by name and by value), or a value left
    that is no zone, is an error that lists those that are."""
    values = [int(v) for v in present] + sorted({int(g) for _, g in source.also} - {int(v) for v in present})
    by_name = {name: value for value, name in source.names.items() if int(value) in set(values)}
    listing = ", ".join(value_label(source, v) for v in values)
    table: dict[int, int] = {}
    for key, zone in mapping.items():
        if isinstance(key, str):
            if key not in by_name:
                raise ToolError(f"--map: no '{key}' in {source.description}; present: {listing}")
            key = int(by_name[key])
        elif key not in values:
            raise ToolError(f"--map: no value {key} in {source.description}; present: {listing}")
        if key in table and table[key] != zone:
            raise ToolError(f"--map: {value_label(source, key)} is mapped twice, to zones {table[key]} and {zone}")
        table[key] = zone
    unmapped = [v for v in values if v not in table and not 1 <= v <= ZONES]
    if unmapped:
        raise ToolError(f"--map does not say where {', '.join(map(str, unmapped[:10]))} go, which are not "
                        f"zones 1 to {ZONES} (present in {source.description}: {listing})")
    for v in values:
        table.setdefault(v, v)
    return table


def _check_also(source: ZoneSource, table: dict[int, int], values: np.ndarray) -> None:
    """Refuses hexahedra that would be in two zones at once (a Gmsh volume in
    two physical groups that go to different zones)."""
    for members, group in source.also:
        own = values[members[0]]
        if table[int(group)] != table[int(own)]:
            raise ToolError(f"{len(members)} hexahedra (first: element {members[0] + 1}) are in both "
                            f"physical groups {value_label(source, own)} and {value_label(source, group)}, which would "
                            f"be zones {table[int(own)]} and {table[int(group)]}; one element takes one zone "
                            "(--map both to one zone, or --sets one group per zone)")


def map_zones(source: ZoneSource, renumber: bool,
              mapping: dict[int | str, int] | None) -> tuple[np.ndarray, list[str], dict[int, list[str]]]:
    """Zones 1 to 20, the lines that say how they were chosen, and the names
    of each zone (of the sets, groups or blocks it came from, or of --map)."""
    values = source.values
    # Integer values within a narrow range are counted and looked up in a
    # table (a sort of a million values takes longer).
    narrow = values.dtype.kind in "iu" and len(values) > 0 and int(values.max()) - int(values.min()) < 1 << 16
    if narrow:
        low = int(values.min())
        shifted = values - low if low != 0 else values
        tally = np.bincount(shifted)
        present = (np.flatnonzero(tally) + low).astype(values.dtype)
        counts = tally[present - low]
    else:
        present, counts = np.unique(values, return_counts=True)
    if mapping is not None:
        table = resolve_map(source, present, mapping)
    elif renumber:
        if len(present) > ZONES:
            raise ToolError(f"{len(present)} zones in {source.description}; at most {ZONES} fit "
                            "(--map VALUE:ZONE,... can merge them)")
        table = {int(v): k for k, v in enumerate(present, start=1)}
        table.update({int(g): table.get(int(g), 0) for _, g in source.also})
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
        table.update({int(g): int(g) for _, g in source.also})
    _check_also(source, table, values)
    lines = [f"zones from {source.description}:"]
    names: dict[int, list[str]] = {}
    for value, count in zip(present, counts):
        lines.append(f"  {value_label(source, value)} -> zone {table[int(value)]}: {count} elements")
        if int(value) in source.names:
            names.setdefault(table[int(value)], []).append(source.names[int(value)])
    if mapping is not None:
        # A name given to --map names its zone.
        for key, zone in reversed(mapping.items()):
            if isinstance(key, str):
                names[zone] = [key] + [n for n in names.get(zone, []) if n != key]
    if narrow:
        lookup = np.zeros(len(tally), dtype=np.int16)
        for value in present:
            lookup[int(value) - low] = table[int(value)]
        return lookup[shifted], lines, names
    # np.unique gives the values present in ascending order.
    lookup_zones = np.array([table[int(k)] for k in present], dtype=np.int16)
    zones = lookup_zones[np.searchsorted(present, values)] if len(values) else \
        np.zeros(0, dtype=np.int16)
    return zones, lines, names
