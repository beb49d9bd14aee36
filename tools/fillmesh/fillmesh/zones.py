"""Choosing each hexahedron's zone (1 to 20) from what a mesh file carries:
cell data, element sets, Gmsh physical groups, Exodus element blocks, with
their names; and mapping the values found onto zones. ``meshkit import`` and
``fillmesh.from_meshio`` both choose here, so that the same file gives the
same zones and names either way.

A meshio mesh does not hold all a file says of its zones: meshio leaves out
Exodus block ids and names, Abaqus solid sections and the order the sets are
defined in, and gives a Gmsh 4.1 volume in several physical groups the first
one only. ``findings(path, file_format, mesh)`` reads those from the file;
the choice takes them where given.

Nothing here imports meshio or the compiled module: a mesh is anything with
meshio's ``cells``, ``cell_data``, ``cell_sets`` and ``field_data``.
"""
from __future__ import annotations

import re
from dataclasses import dataclass, field

import numpy as np

ZONES = 20
UNMATCHED = 11  # the zone fill gives target elements that no box matches
# Cell data that a format's reader gives its own region numbers in.
FORMAT_ZONES = {"medit": "medit:ref", "nastran": "nastran:ref"}


class ZoneError(ValueError):
    """Zones that cannot be chosen as asked: the message says why."""


@dataclass(frozen=True)
class Spelling:
    """How messages name the options that choose zones."""
    zones: str        # the option naming the cell data
    zones_named: str  # ... with its value
    sets: str         # the option naming the sets
    renumber: str
    map: str          # the option mapping values, as a message about it begins
    map_items: str    # ... with its items


COMMAND_LINE = Spelling("--zones", "--zones NAME", "--sets", "--renumber", "--map", "--map VALUE:ZONE,...")
PYTHON = Spelling("zones=", "zones=NAME", "sets=[...]", "renumber=True", "map", "map={VALUE: ZONE, ...}")


@dataclass
class ZoneSource:
    """Where the zones came from, and one value per hexahedron before mapping."""
    description: str
    values: np.ndarray               # int64, one per hexahedron
    names: dict[int, str]            # a label for some values (set or group names)
    # Hexahedra that carry more values than the one in `values` (a Gmsh volume
    # in several physical groups): their positions and each other value.
    also: list[tuple[np.ndarray, int]] = field(default_factory=list)
    carried: bool = True             # False: the file carries no zones (all zone 1)
    cell_data: str | None = None     # the cell data the values are (None: they come from elsewhere)


def zone_number(name: str) -> int:
    """n for a set or block named ZONE<n> (n from 1 to 20), else 0."""
    match = re.fullmatch(r"ZONE([1-9]\d?)", name.strip(), re.IGNORECASE)
    return int(match.group(1)) if match and int(match.group(1)) <= ZONES else 0


def hexahedron_blocks(mesh) -> list[int]:
    """The places of the mesh's blocks of hexahedra."""
    return [i for i, block in enumerate(mesh.cells) if block.type == "hexahedron"]


def from_cell_data(mesh, name: str, blocks: list[int], description: str) -> ZoneSource:
    arrays = [np.asarray(mesh.cell_data[name][i]) for i in blocks]
    # A legacy VTK file's SCALARS give one column per component, one column too.
    arrays = [a[:, 0] if a.ndim == 2 and a.shape[1] == 1 else a for a in arrays]
    values = np.concatenate(arrays) if arrays else np.zeros(0)
    if values.ndim != 1:
        raise ZoneError(f"cell data '{name}' has more than one component per cell")
    if values.dtype.kind == "f":
        if not np.isfinite(values).all() or (values != np.round(values)).any():
            raise ZoneError(f"cell data '{name}' holds values that are not whole numbers")
        if len(values) and np.abs(values).max() >= 2.0 ** 62:
            # Whole but beyond 64-bit integers: kept as they are, in order.
            return ZoneSource(description, values.astype(np.float64), {}, cell_data=name)
    elif values.dtype.kind not in "iub":
        raise ZoneError(f"cell data '{name}' does not hold numbers")
    return ZoneSource(description, values.astype(np.int64), {}, cell_data=name)


def from_cell_sets(cell_sets: dict, order: list[str], blocks: list[int], counts: list[int], kind: str,
                   numbered: bool = True, say: Spelling = COMMAND_LINE) -> ZoneSource:
    """Zone k for the k-th named set; an element in two sets, or in none, is an error."""
    offsets = np.concatenate([[0], np.cumsum(counts)])
    values = np.zeros(int(offsets[-1]), dtype=np.int64)
    owner: dict[int, str] = {}
    for number, name in enumerate(order, start=1):
        lists = cell_sets[name]
        for position, block in enumerate(blocks):
            # A set defined before a later block of cells has no list for it.
            members = np.asarray(lists[block] if block < len(lists) else [], dtype=np.int64)
            if len(members) == 0:
                continue
            index = np.unique(members) + offsets[position]
            taken = index[(values[index] != 0) & (values[index] != number)]
            if len(taken):
                other = owner[int(values[taken[0]])]
                raise ZoneError(f"element {taken[0] + 1} is in both {kind}s '{other}' and '{name}'; "
                                f"name the {kind}s that are zones with {say.sets}")
            values[index] = number
        owner[number] = name
    missing = np.flatnonzero(values == 0)
    if len(missing):
        raise ZoneError(f"{len(missing)} hexahedra are in none of the {kind}s "
                        f"{', '.join(order)} (first: element {missing[0] + 1}); "
                        f"name the sets with {say.sets} or the zones with {say.zones}")
    numbers = [zone_number(name) for name in order]
    if numbered and all(numbers) and len(set(numbers)) == len(numbers):
        # Sets named ZONE<n> (as meshkit export writes them) are zone n.
        values = np.asarray([0] + numbers, dtype=np.int64)[values]
        return ZoneSource(f"{kind}s ZONE<n>", values, dict(zip(numbers, order)))
    return ZoneSource(f"{kind}s in file order", values, {i: n for i, n in enumerate(order, start=1)})


# What a file says of its zones beyond the meshio mesh.

def merged_sets(cell_sets: dict) -> dict[str, list]:
    """Element sets whose names differ only in case merged into the first
    (Abaqus names do not depend on case, so ZONE1 and Zone1 are one set)."""
    merged: dict[str, str] = {}
    sets: dict[str, list] = {}
    for name, lists in cell_sets.items():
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
    return sets


_SET = re.compile(r",\s*ELSET\s*=\s*([^,\s]+)", re.IGNORECASE)
_MATERIAL = re.compile(r",\s*MATERIAL\s*=\s*([^,\s]+)", re.IGNORECASE)


def abaqus_findings(path: str, cell_sets: dict) -> dict:
    """{"sets": the element sets merged where their names differ only in
    case, "set order": their names in the order the file defines them,
    "sections": {set name: material} of the solid sections}."""
    sets = merged_sets(cell_sets)
    merged = {name.upper(): name for name in sets}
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
    return {"sets": sets, "set order": order, "sections": sections}


def exodus_findings(path: str) -> dict:
    """{"blocks": (ids, names)} of the element blocks, in the order meshio
    gives the blocks (ids as in the file)."""
    import netCDF4
    with netCDF4.Dataset(path) as nc:
        # meshio gives the blocks in the order of their connect<k> variables.
        order = [int(key[7:]) - 1 for key in nc.variables if key.startswith("connect")]
        ids = np.asarray(nc.variables["eb_prop1"][:]).astype(np.int64) if "eb_prop1" in nc.variables \
            else np.arange(1, len(order) + 1)
        names = [""] * len(ids)
        if "eb_names" in nc.variables:
            raw = nc.variables["eb_names"]
            raw.set_auto_mask(False)
            names = [b"".join(row).decode("utf-8", "replace").strip("\0 ") for row in raw[:]]
    return {"blocks": ([int(ids[k]) for k in order], [names[k] for k in order])}


def gmsh_findings(path: str) -> dict:
    """{"volume groups": {volume tag: [group tags]}} for the volumes of a
    Gmsh 4.1 file in more than one physical group, read from its $Entities
    by meshio's own reader of that section."""
    from meshio.gmsh import _gmsh41
    from meshio.gmsh.common import _fast_forward_over_blank_lines, _fast_forward_to_end_block
    from meshio.gmsh.main import _read_header, _readers
    physical = None
    with open(path, "rb") as f:
        line = f.readline().decode().strip()
        while line == "$Comments":
            _fast_forward_to_end_block(f, "Comments")
            line = f.readline().decode().strip()
        if line == "$MeshFormat":
            version, data_size, is_ascii = _read_header(f)
            if (_readers.get(version) or _readers.get(version.split(".")[0])) is _gmsh41:
                while True:
                    line, ended = _fast_forward_over_blank_lines(f)
                    if ended:
                        break
                    section = line[1:].strip()
                    if section == "Entities":
                        physical, _ = _gmsh41._read_entities(f, is_ascii, data_size)
                        break
                    _fast_forward_to_end_block(f, section)
    several = {}
    if physical is not None and len(physical) > 3:
        several = {int(tag): [int(g) for g in groups] for tag, groups in physical[3].items() if len(groups) > 1}
    return {"volume groups": several}


def findings(path: str, file_format: str | None, mesh) -> dict:
    """What the file at `path`, read by meshio as `mesh`, says of its zones
    beyond the mesh (meshio's name of the format): {} for formats whose
    meshio mesh holds it all."""
    if file_format == "gmsh":
        return gmsh_findings(path)
    if file_format == "abaqus":
        return abaqus_findings(path, mesh.cell_sets)
    if file_format == "exodus":
        return exodus_findings(path)
    return {}


# How each carrier gives the zones.

def physical_groups(mesh, blocks: list[int], found: dict) -> ZoneSource:
    """Zones from the Gmsh physical groups, named by $PhysicalNames; the
    hexahedra of a volume in several groups carry each group (map_zones
    refuses them unless they all go to one zone)."""
    source = from_cell_data(mesh, "gmsh:physical", blocks, "Gmsh physical groups")
    source.names = {int(v[0]): name for name, v in mesh.field_data.items() if len(v) > 1 and int(v[1]) == 3}
    volume_groups = found.get("volume groups", {})
    if volume_groups and "gmsh:geometrical" in mesh.cell_data:
        volume = np.concatenate([np.asarray(mesh.cell_data["gmsh:geometrical"][i]) for i in blocks])
        for tag, groups in volume_groups.items():
            members = np.flatnonzero(volume == tag)
            if len(members):
                source.also += [(members, group) for group in groups[1:]]
    return source


def element_blocks(found: dict, blocks: list[int], counts: list[int]) -> ZoneSource:
    """The Exodus element blocks' ids (the zones, as meshkit export writes
    them) and names, of the hexahedron blocks (meshio's places). Ids that are
    not distinct and positive (meshio numbers blocks from 0), or not known,
    give way to the blocks' places in the file, 1, 2, ..."""
    ids, names = found.get("blocks", (None, None))
    file_ids = [int(ids[i]) for i in blocks] if ids is not None else []
    file_names = [names[i] for i in blocks] if names is not None else [""] * len(blocks)
    if ids is not None and len(set(file_ids)) == len(file_ids) and min(file_ids) > 0:
        description = "element block ids"
    else:
        file_ids = list(range(1, len(blocks) + 1))
        description = "element blocks in file order"
    values = np.repeat(np.asarray(file_ids, dtype=np.int64), counts)
    return ZoneSource(description, values, {k: n for k, n in zip(file_ids, file_names) if n})


def element_sets(cell_sets: dict, found: dict, blocks: list[int], counts: list[int],
                 say: Spelling) -> ZoneSource | None:
    """Zones from the solid sections of materials ZONE<n>, named by their
    sets; else from the element sets (from_cell_sets) in the order the file
    defines them; None where no set holds hexahedra."""
    sections = found.get("sections", {})
    chosen = {name: zone_number(material) for name, material in sections.items() if name in cell_sets}
    if chosen and all(chosen.values()) and len(set(chosen.values())) == len(chosen):
        source = from_cell_sets(cell_sets, list(chosen), blocks, counts, "solid section set", numbered=False,
                                say=say)
        numbers = np.asarray([0] + list(chosen.values()), dtype=np.int64)
        source.values = numbers[source.values]
        source.description = "solid sections of materials ZONE<n>"
        source.names = {n: name for name, n in chosen.items() if zone_number(name) != n}
        return source
    defined = found["set order"] if "set order" in found else [n for n in cell_sets if not n.startswith("gmsh:")]
    order = [name for name in defined if name in cell_sets
             and any(len(cell_sets[name][i]) for i in blocks if i < len(cell_sets[name]))]
    return from_cell_sets(cell_sets, order, blocks, counts, "element set", say=say) if order else None


def choose_source(mesh, where: str, file_format: str | None, zones_name: str | None, sets: list[str] | None,
                  found: dict | None = None, say: Spelling = COMMAND_LINE) -> ZoneSource:
    """Where each hexahedron's zone comes from: the cell data `zones_name`,
    or the element sets `sets` in order, where named; else Gmsh physical
    groups, Exodus element block ids, the cell data 'zone', Abaqus solid
    sections or element sets, Medit references or Nastran property numbers;
    else all zone 1. `where` names the mesh in messages; `file_format` is
    meshio's name of the format (None: not known, and any of these may
    hold the zones but the Exodus blocks); `found` is what the file says
    beyond the mesh (findings)."""
    found = found or {}
    blocks = hexahedron_blocks(mesh)
    counts = [len(mesh.cells[i].data) for i in blocks]
    total = sum(counts)
    cell_sets = found["sets"] if "sets" in found else \
        merged_sets(mesh.cell_sets) if file_format is None else mesh.cell_sets
    if zones_name is not None:
        if zones_name not in mesh.cell_data:
            present = ", ".join(sorted(mesh.cell_data)) or "none"
            raise ZoneError(f"{where} has no cell data '{zones_name}' (cell data present: {present})")
        return from_cell_data(mesh, zones_name, blocks, f"cell data '{zones_name}'")
    if sets is not None:
        unknown = [name for name in sets if name not in cell_sets]
        if unknown:
            present = ", ".join(name for name in cell_sets if not name.startswith("gmsh:")) or "none"
            raise ZoneError(f"{where} has no element set '{unknown[0]}' (sets present: {present})")
        return from_cell_sets(cell_sets, sets, blocks, counts, "element set", numbered=False, say=say)
    if "gmsh:physical" in mesh.cell_data:
        return physical_groups(mesh, blocks, found)
    if "blocks" in found or file_format == "exodus":
        source = element_blocks(found, blocks, counts)
        if source.description == "element block ids" or "zone" not in mesh.cell_data:
            return source
    if "zone" in mesh.cell_data:
        return from_cell_data(mesh, "zone", blocks, "cell data 'zone'")
    if file_format in ("abaqus", None):
        source = element_sets(cell_sets, found, blocks, counts, say)
        if source is not None:
            return source
    for fmt, name in FORMAT_ZONES.items():
        if file_format in (fmt, None) and name in mesh.cell_data:
            return from_cell_data(mesh, name, blocks, f"cell data '{name}'")
    hint = list(mesh.cell_data)
    description = "none in the file: all zone 1"
    if hint:
        description += f" (cell data {', '.join(hint)} could be zones: {say.zones_named})"
    return ZoneSource(description, np.ones(total, dtype=np.int64), {}, carried=False)


# Mapping the values found onto zones.

def value_label(source: ZoneSource, value) -> str:
    """A value as the import's lines show it: "3 (inner)", or "3" without a name."""
    name = source.names.get(int(value))
    return f"{int(value)} ({name})" if name else f"{int(value)}"


def resolve_map(source: ZoneSource, present: np.ndarray, mapping: dict[int | str, int],
                say: Spelling = COMMAND_LINE) -> dict[int, int]:
    """The mapping (values or names to zones) as a table from the values
    present to zones; values it does not name keep their number, which must
    then be a zone. A name or value that is not in the file, one mapped twice
    (by name and by value), or a value left that is no zone, is an error that
    lists those that are."""
    values = [int(v) for v in present] + sorted({int(g) for _, g in source.also} - {int(v) for v in present})
    by_name = {name: value for value, name in source.names.items() if int(value) in set(values)}
    listing = ", ".join(value_label(source, v) for v in values)
    table: dict[int, int] = {}
    for key, zone in mapping.items():
        if isinstance(key, str):
            if key not in by_name:
                raise ZoneError(f"{say.map}: no '{key}' in {source.description}; present: {listing}")
            key = int(by_name[key])
        elif key not in values:
            raise ZoneError(f"{say.map}: no value {key} in {source.description}; present: {listing}")
        if key in table and table[key] != zone:
            raise ZoneError(f"{say.map}: {value_label(source, key)} is mapped twice, to zones {table[key]} "
                            f"and {zone}")
        table[key] = zone
    unmapped = [v for v in values if v not in table and not 1 <= v <= ZONES]
    if unmapped:
        raise ZoneError(f"{say.map} does not say where {', '.join(map(str, unmapped[:10]))} go, which are not "
                        f"zones 1 to {ZONES} (present in {source.description}: {listing})")
    for v in values:
        table.setdefault(v, v)
    return table


def _check_also(source: ZoneSource, table: dict[int, int], values: np.ndarray, say: Spelling) -> None:
    """Refuses hexahedra that would be in two zones at once (a Gmsh volume in
    two physical groups that go to different zones)."""
    for members, group in source.also:
        own = values[members[0]]
        if table[int(group)] != table[int(own)]:
            raise ZoneError(f"{len(members)} hexahedra (first: element {members[0] + 1}) are in both "
                            f"physical groups {value_label(source, own)} and {value_label(source, group)}, which "
                            f"would be zones {table[int(own)]} and {table[int(group)]}; one element takes one "
                            f"zone ({say.map} both to one zone, or {say.sets} one group per zone)")


def map_zones(source: ZoneSource, renumber: bool, mapping: dict[int | str, int] | None,
              say: Spelling = COMMAND_LINE, copies: np.ndarray | None = None
              ) -> tuple[np.ndarray, list[str], dict[int, list[str]]]:
    """Zones 1 to 20, the lines that say how they were chosen, and the names
    of each zone (of the sets, groups or blocks it came from, or of the
    mapping's names). `copies` are the places of hexahedra left out as
    copies of others, which the lines do not count."""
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
    if copies is not None and len(copies):
        counts = counts - np.bincount(np.searchsorted(present, values[copies]), minlength=len(present))
    if mapping is not None:
        table = resolve_map(source, present, mapping, say)
    elif renumber:
        if len(present) > ZONES:
            raise ZoneError(f"{len(present)} zones in {source.description}; at most {ZONES} fit "
                            f"({say.map_items} can merge them)")
        table = {int(v): k for k, v in enumerate(present, start=1)}
        table.update({int(g): table.get(int(g), 0) for _, g in source.also})
    else:
        if len(present) > ZONES:
            raise ZoneError(f"{len(present)} zones in {source.description}; at most {ZONES} fit "
                            f"({say.map_items} can merge them)")
        outside = [int(v) for v in present if not 1 <= v <= ZONES]
        if outside:
            raise ZoneError(f"zone numbers outside 1 to {ZONES} in {source.description}: "
                            f"{', '.join(map(str, outside[:10]))} ({say.renumber} numbers them 1, 2, ... "
                            f"in ascending order; {say.map_items} maps them)")
        table = {int(v): int(v) for v in present}
        table.update({int(g): int(g) for _, g in source.also})
    _check_also(source, table, values, say)
    lines = [f"zones from {source.description}:"]
    names: dict[int, list[str]] = {}
    for value, count in zip(present, counts):
        lines.append(f"  {value_label(source, value)} -> zone {table[int(value)]}: {count} elements")
        if int(value) in source.names:
            names.setdefault(table[int(value)], []).append(source.names[int(value)])
    if mapping is not None:
        # A name given to the mapping names its zone.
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


def joined_names(names: dict[int, list[str]]) -> dict[int, str]:
    """One name per zone (those of its sources joined by '+'), where it says
    more than ZONE<n>: what BASE.names keeps."""
    return {k: "+".join(v) for k, v in names.items() if "+".join(v).upper() != f"ZONE{k}"}
