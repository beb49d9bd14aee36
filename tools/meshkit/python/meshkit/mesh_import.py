"""meshkit import: any mesh file meshio reads that holds hexahedra, as BASE.xyz
and BASE.lam."""
from __future__ import annotations

import argparse
import os
import re

import meshio
import numpy as np
from fillmesh import zones

from . import formats, names_file, progress_line, record_files, repeats
from .failures import Parser, ToolError
from .formats import reading
from .volumes import VolumesInput, program_volumes_later

HELP = """Writes BASE.xyz and BASE.lam from a mesh file that meshio reads (the format
is chosen by the extension: .msh, .inp, .e/.exo, .vtu, .vtk, .mesh, .bdf, .xdmf
and more). Hexahedra become the elements, in the program's local node order;
quadrilaterals become surface elements; points and lines are left out.

Zones: the cell data named by --zones; without it Gmsh physical groups, cell
data 'zone', Abaqus element sets (ZONE<n> is zone n, other sets in file order,
the first is zone 1), Exodus element block ids, Medit references or Nastran
property numbers; else all zone 1. Zones must be 1 to 20, at most 20 of them,
unless --renumber or --map says how to map them; --map takes values or the
names of sets, blocks and groups (--map inner:3,outer:7).

Zone names (of groups, blocks, sets, or given to --map) are kept in
BASE.names, which export uses. Cells of other types, cell and point data that
are not zones, and nodes no element uses are named in one line; elements
listed twice in one zone are written once, in two zones refused (a Gmsh volume
in two physical groups); nodes at one place are warned about.

Inverted, flat and twisted elements (the Jacobian determinant is not positive
all over the element) are refused unless --keep-inverted. Zone 11, which fill
gives unmatched target elements, and a base name that fill cannot use as it
stands are warned about. The files are written whole and then put in place
together.

Formats read (name for --format, extensions, zones):
"""

IGNORED = {"vertex", "line", "line3"}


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
        if not 1 <= zone <= zones.ZONES:
            raise ValueError(f"zone {zone} is outside 1 to {zones.ZONES}")
        if key in mapping and mapping[key] != zone:
            raise ValueError(f"{key} is mapped twice")
        mapping[key] = zone
    return mapping
SHOWN_FIRST = 5


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit import", description=HELP + formats.listing(export=False),
               usage="meshkit import FILE BASE [--zones NAME] [options]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("file", metavar="FILE", help="the mesh file to read")
    p.add_argument("base", metavar="BASE", help="base name of the files to write")
    p.add_argument("--zones", metavar="NAME", help="cell data that holds the zones")
    p.add_argument("--sets", metavar="SET,SET,...",
                   help="element sets that are zones 1, 2, ... in this order")
    p.add_argument("--renumber", action="store_true",
                   help="number the zone values present 1, 2, ... in ascending order")
    p.add_argument("--map", metavar="KEY:ZONE,...",
                   help="the zone (1 to 20) of values or names (of a set, block or group); others keep their number")
    p.add_argument("--skip-other", action="store_true",
                   help="leave out cells that are neither hexahedra nor quadrilaterals")
    p.add_argument("--keep-inverted", action="store_true",
                   help="write inverted, flat and twisted elements instead of refusing them")
    p.add_argument("--format", metavar="NAME", help="meshio's name of the file format (default: by extension)")
    return p


def read_mesh(path: str, candidates: list[str]) -> tuple[meshio.Mesh, str, dict]:
    """The mesh, the format it was read as, and what was read beside it
    (reading.read)."""
    if not os.path.isfile(path):
        raise ToolError(f"{path}: cannot read: No such file" if not os.path.exists(path)
                        else f"{path}: cannot read: not a file")
    reasons = []
    for fmt in candidates:
        try:
            mesh, extra = reading.read(path, fmt)
            return mesh, fmt, extra
        except reading.ReadFailure as failure:
            reasons.append(f"as {fmt}: {failure}")
    raise ToolError(f"{path}: cannot read " + "; ".join(reasons).replace("\n", " "))


FILL_NAME = 20  # fill keeps this many characters of a typed name


def fill_names(typed: str) -> tuple[str, str] | None:
    """The XYZ and LAM files fill opens when given `typed` as a base name: the
    extension is written over the name at its first dot, or at its first blank,
    within the first 20 characters; None when there is neither."""
    name = typed[:FILL_NAME].ljust(FILL_NAME)
    cut = name.find(".")
    if cut < 0:
        cut = name.find(" ")
    if cut < 0:
        return None
    return tuple((name[:cut] + ext + name[cut + len(ext):])[:FILL_NAME].strip(" ") for ext in (".xyz ", ".lam "))


def check_base(base: str) -> list[str]:
    """Refuses a base name that cannot be written; gives warnings for one that
    fill cannot use as it stands."""
    if not base or base != base.strip(" ") or len(base) + 4 > 259:
        raise ToolError(f"{base!r}: the base name must be 1 to 255 characters without blanks at either end")
    if base.endswith("/") or os.path.isdir(base):
        raise ToolError(f"{base}: the base name is a folder; name the mesh inside it (say {base.rstrip('/')}/mesh)")
    opened = fill_names(base)
    if opened == (base + ".xyz", base + ".lam"):
        return []
    if opened is None:
        would = "fill stops without opening any file"
    else:
        would = f"fill would open {opened[0]} and {opened[1]}"
    return [f"warning: fill cannot use the base name {base} as it stands "
            f"(a name of at most {FILL_NAME - 4} characters without blanks or dots fits): given it, {would}"]


def check_single(points: np.ndarray, x: np.ndarray, y: np.ndarray, z: np.ndarray, numbers) -> None:
    """Refuses coordinates that do not fit single precision, or two distinct
    nodes that would become one; x, y and z are `points` as singles.
    `numbers()` gives the nodes' places in the file."""
    with np.errstate(over="ignore", invalid="ignore"):
        if all((c == points[:, a]).all() and np.isfinite(c).all() for a, c in enumerate((x, y, z))):
            # Every coordinate is a finite single already: none is refused, and
            # rounding merges no nodes.
            return
    single = np.column_stack((x, y, z))
    biggest = float(np.finfo(np.float32).max)
    with np.errstate(over="ignore", invalid="ignore"):
        bad = ~np.isfinite(points).all(axis=1) | (np.abs(points) > biggest).any(axis=1)
    bad |= ~np.isfinite(single).all(axis=1)
    if bad.any():
        numbers = numbers()
        node = int(np.flatnonzero(bad)[0])
        raise ToolError(f"{int(bad.sum())} nodes have coordinates that are not finite or do not fit "
                        "single precision "
                        f"(first: node {numbers[node] + 1} at {tuple(float(v) for v in points[node])})")
    order = np.lexsort((single[:, 2], single[:, 1], single[:, 0]))
    s32, s64 = single[order], points[order]
    merged = (s32[1:] == s32[:-1]).all(axis=1) & (s64[1:] != s64[:-1]).any(axis=1)
    if merged.any():
        numbers = numbers()
        pairs = np.flatnonzero(merged)
        a, b = sorted((int(order[pairs[0]]), int(order[pairs[0] + 1])))
        raise ToolError(f"{len(pairs)} nodes lose their distinctness in single precision "
                        f"(first: nodes {numbers[a] + 1} and {numbers[b] + 1} at {tuple(float(v) for v in points[a])} and "
                        f"{tuple(float(v) for v in points[b])})")


def cells_of(mesh: meshio.Mesh, path: str, skip_other: bool) -> tuple[np.ndarray, np.ndarray, list[str]]:
    """The hexahedra and quadrilaterals of the file (VTK order), and the lines
    that say what was read."""
    counts: dict[str, int] = {}
    for block in mesh.cells:
        counts[block.type] = counts.get(block.type, 0) + len(block.data)
    other = {t: n for t, n in counts.items() if t not in IGNORED | {"hexahedron", "quad"} and n}
    if other and not skip_other:
        raise ToolError(f"{path}: holds cells that are not hexahedra: "
                        + ", ".join(f"{n} {t}" for t, n in other.items())
                        + " (--skip-other leaves them out)")
    hexahedra = [b.data for b in mesh.cells if b.type == "hexahedron"]
    quads = [b.data for b in mesh.cells if b.type == "quad"]
    if not hexahedra or sum(len(h) for h in hexahedra) == 0:
        raise ToolError(f"{path}: holds no hexahedra")
    cells = np.concatenate(hexahedra) if len(hexahedra) > 1 else hexahedra[0]
    faces = np.concatenate(quads) if quads else np.zeros((0, 4), dtype=np.int64)
    lines = [f"{len(mesh.points)} nodes; cells: " + ", ".join(f"{n} {t}" for t, n in counts.items())]
    return cells, faces, lines


# Cell data that says nothing lost when left out: the program forms each
# element's volume from its nodes, and Gmsh's volume tags are where the
# elements were meshed.
NOT_DATA = {"volume", "gmsh:geometrical"}


def left_out(mesh: meshio.Mesh, zone_data: list[str], said: str, unused: int) -> str | None:
    """One line that names what the file holds and BASE does not: cells of
    other types, cells the reader could not read, cell data other than the
    zones, point data, nodes no element uses."""
    items = []
    counts: dict[str, int] = {}
    for block in mesh.cells:
        if block.type not in ("hexahedron", "quad"):
            counts[block.type] = counts.get(block.type, 0) + len(block.data)
    items += [f"{n} {t}" for t, n in counts.items() if n]
    items += [f"cells of VTK type {t}" for t in dict.fromkeys(re.findall(r"cannot handle \(type (\d+)\)", said))]
    items += [f"cell data {name}" for name in mesh.cell_data if name not in zone_data and name not in NOT_DATA]
    items += [f"point data {name}" for name in mesh.point_data if not name.startswith("gmsh:")]
    if unused:
        items.append(f"{unused} {'node' if unused == 1 else 'nodes'} that no element uses")
    return "left out: " + ", ".join(items) if items else None


def nodes_of(mesh: meshio.Mesh, path: str, cells: np.ndarray, faces: np.ndarray) -> tuple:
    """The nodes the hexahedra and quadrilaterals use, in file order, as
    singles, and both connectivities renumbered onto them: the coordinates
    and the elements (in the program's local order) laid out for the volumes
    (a VolumesInput), the surface elements, the check of the coordinates
    (check_single, to call) and the nodes' places in the file (a call)."""
    points = np.asarray(mesh.points, dtype=np.float64)
    if points.ndim != 2 or points.shape[1] != 3:
        raise ToolError(f"{path}: has {points.shape[-1]}-dimensional points; 3 are needed")
    for name, nodes in (("hexahedra", cells), ("quadrilaterals", faces)):
        if len(nodes) and (nodes.min() < 0 or nodes.max() >= len(points)):
            raise ToolError(f"{path}: {name} name nodes outside the {len(points)} nodes of the file")
    used = np.zeros(len(points), dtype=bool)
    used[cells.ravel()] = True
    used[faces.ravel()] = True
    if used.all():
        numbers = lambda: np.arange(len(points))  # noqa: E731
        given = VolumesInput(points, cells)
        surfaces = faces.astype(np.int32)
    else:
        numbers = lambda: np.flatnonzero(used)  # noqa: E731
        renumbered = (np.cumsum(used) - 1).astype(np.int32)
        points = points[used]
        given = VolumesInput(points, renumbered[cells])
        surfaces = renumbered[faces]
    return given, surfaces, lambda: check_single(points, given.x, given.y, given.z, numbers), numbers


def check_shapes(path: str, shapes_later, keep_inverted: bool) -> list[str]:
    """Refuses elements that are inverted, flat or twisted (the Jacobian
    determinant not positive throughout), unless --keep-inverted; gives warnings.
    The volumes and twist flags come from program_volumes_later."""
    volume, bent = shapes_later()
    bad = ~(volume > 0)
    bad_twisted = bent & ~bad
    found = []
    for what, mask in (("a negative or zero volume in the program's node order", bad),
                       ("a Jacobian determinant that is not positive throughout (twisted)", bad_twisted)):
        numbers = np.flatnonzero(mask)
        if len(numbers):
            first = ", ".join(str(e + 1) for e in numbers[:SHOWN_FIRST])
            found.append(f"{len(numbers)} elements have {what} (first: {first})")
    if found and not keep_inverted:
        raise ToolError(f"{path}: " + "; ".join(found) + "; --keep-inverted writes them all the same")
    return ["warning: " + message for message in found]


def in_file(path: str, error: Exception) -> ToolError:
    """The error with the file named first, as every import error is."""
    text = str(error)
    return ToolError(text if text.startswith(path) else f"{path}: {text}")


def zone_data_used(mesh: meshio.Mesh, named: str | None, source: zones.ZoneSource) -> list[str]:
    """The cell data that the zones came from, or that holds them again (the
    'zone' array of a file meshkit wrote)."""
    used = [name for name in (named, source.cell_data) if name]
    hexahedra = [i for i, block in enumerate(mesh.cells) if block.type == "hexahedron"]
    for name in ("zone", "gmsh:physical"):
        if name in mesh.cell_data and name not in used:
            data = [np.asarray(mesh.cell_data[name][i]) for i in hexahedra]
            if all(d.ndim == 1 for d in data) and np.array_equal(np.concatenate(data), source.values):
                used.append(name)
    return used


def repeated_elements(path: str, pairs: tuple[np.ndarray, np.ndarray], zone: np.ndarray,
                      source: zones.ZoneSource) -> np.ndarray:
    """The elements that repeat an earlier one (the same nodes) in the same
    zone, to leave out; refuses copies in another zone (a Gmsh 2.2 file lists
    the elements of a volume in two physical groups twice). `pairs` are the
    places of the (first, later) elements on the same nodes
    (repeats.repeated_elements)."""
    first, later = pairs
    clash = zone[first] != zone[later]
    if clash.any():
        a, b = int(first[clash][0]), int(later[clash][0])
        raise ToolError(f"{path}: {int(clash.sum())} hexahedra are listed twice with different zones (first: "
                        f"elements {a + 1} and {b + 1}, from {source.description} "
                        f"{zones.value_label(source, source.values[a])} and "
                        f"{zones.value_label(source, source.values[b])}, "
                        f"zones {zone[a]} and {zone[b]}); an element takes one zone (--map both to one zone)")
    return np.unique(later)


def repeated_nodes(points: np.ndarray, numbers) -> list[str]:
    """A warning for nodes at the same place as another node, which fill
    takes as distinct nodes."""
    first, later = repeats.repeated_nodes(points)
    if len(first) == 0:
        return []
    place = numbers()
    return [f"warning: {len(first)} nodes lie where another node lies (first: nodes {place[first[0]] + 1} and "
            f"{place[later[0]] + 1} at {tuple(float(v) for v in points[first[0]])}); the elements on them are "
            "not joined"]


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    try:
        return import_file(args)
    except MemoryError:
        raise ToolError(f"{args.file}: not enough memory to import it") from None


def import_file(args: argparse.Namespace) -> int:
    args.base = record_files.mesh_base(args.base)
    warnings = check_base(args.base)
    mapping = None
    if args.map is not None:
        try:
            mapping = parse_map(args.map)
        except ValueError as error:
            parser().error(f"--map: {error}")
    sets = [name for name in args.sets.split(",") if name] if args.sets is not None else None
    candidates = formats.candidates(args.file, args.format)
    progress_line.start(f"import {args.file}")
    progress_line.stage("reading", 0.0)
    mesh, fmt, extra = read_mesh(args.file, candidates)
    progress_line.stage("checking", 0.6)
    cells, faces, lines = cells_of(mesh, args.file, args.skip_other)
    given, surfaces, check_coordinates, numbers = nodes_of(mesh, args.file, cells, faces)
    # The shapes are checked on a thread of their own while the coordinates
    # are checked and the zones chosen.
    shapes_later = program_volumes_later(given.x, given.y, given.z, given.elements, with_twisted=True)
    try:
        check_coordinates()
        try:
            source = zones.choose_source(mesh, args.file, fmt, args.zones, sets, extra)
            # The zones' counts leave out the copies, which are written once
            # (or refused, being in two zones).
            pairs = repeats.repeated_elements(cells)
            zone, zone_lines, zone_names = zones.map_zones(source, args.renumber, mapping,
                                                           copies=np.unique(pairs[1]))
        except zones.ZoneError as error:
            raise in_file(args.file, error) from None
        copies = repeated_elements(args.file, pairs, zone, source)
    except BaseException:
        shapes_later.stop()
        raise
    if len(copies):
        # The copies left out, and the shapes checked again without them.
        shapes_later.stop()
        keep = np.ones(len(cells), dtype=bool)
        keep[copies] = False
        cells, zone = cells[keep], zone[keep]
        given, surfaces, _, numbers = nodes_of(mesh, args.file, cells, faces)
        shapes_later = program_volumes_later(given.x, given.y, given.z, given.elements, with_twisted=True)
    x, y, z, elements = given.x, given.y, given.z, given.elements
    unused = len(mesh.points) - len(x)
    omitted = left_out(mesh, zone_data_used(mesh, args.zones, source), extra.get("said", ""), unused)
    if omitted:
        lines.append(omitted)
    if len(copies):
        lines.append(f"{len(copies)} hexahedra that repeat another in the same zone (the same nodes) are "
                     "written once")
    warnings += repeated_nodes(np.column_stack((x, y, z)), numbers)
    del mesh, cells, faces
    if (zone == zones.UNMATCHED).any():
        warnings.append(f"warning: {int((zone == zones.UNMATCHED).sum())} elements are in zone "
                        f"{zones.UNMATCHED}, which fill gives the target elements that no box matches; "
                        "in a prototype they cannot be told apart after a run")
    progress_line.stage("writing", 0.8)
    # The files are written while the shapes are checked, and put in place
    # only when the check refuses nothing.
    out = record_files.Mesh(x, y, z, elements, surfaces, zone)
    names = zones.joined_names(zone_names)
    try:
        record_files.write_mesh(args.base, out, lambda: warnings.extend(
            check_shapes(args.file, shapes_later, args.keep_inverted)),
            beside=[(names_file.path_of(args.base), names_file.file_records(names))])
    except OSError as error:
        raise ToolError(f"{error.filename or args.base}: cannot write: {error.strerror}") from None
    progress_line.done()
    print(f"read {args.file} ({fmt}): " + "\n".join(lines))
    print("\n".join(zone_lines))
    if warnings:
        print("\n".join(warnings))
    print(f"wrote {args.base}.xyz and {args.base}.lam: {out.nz} nodes, {out.kel} elements, "
          f"{len(surfaces)} surface elements" + (f"; zone names in {args.base}.names" if names else ""))
    return 0
