"""meshkit import: any mesh file meshio reads that holds hexahedra, as BASE.xyz
and BASE.lam."""
from __future__ import annotations

import argparse
import contextlib
import io
import os

import meshio
import numpy as np

import formats
import records
import zones
from errors import Parser, ToolError
from node_order import local_from_vtk
from volumes import element_volumes

HELP = """Writes BASE.xyz and BASE.lam from a mesh file that meshio reads (the format
is chosen by the extension: .msh, .inp, .e/.exo, .vtu, .vtk, .mesh, .bdf, .xdmf
and more). Hexahedra become the elements, in the program's local node order;
quadrilaterals become surface elements; points and lines are left out.

Zones: the cell data named by --zones; without it Gmsh physical groups, cell
data 'zone', Abaqus element sets or Exodus element blocks in file order (the
first is zone 1); else all zone 1. Zones must be 1 to 20, at most 20 of them,
unless --renumber or --map says how to map them."""

IGNORED = {"vertex", "line", "line3"}
SHOWN_FIRST = 5


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit import", description=HELP,
               usage="meshkit import FILE BASE [--zones NAME] [options]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("file", metavar="FILE", help="the mesh file to read")
    p.add_argument("base", metavar="BASE", help="base name of the files to write")
    p.add_argument("--zones", metavar="NAME", help="cell data that holds the zones")
    p.add_argument("--sets", metavar="SET,SET,...",
                   help="element sets that are zones 1, 2, ... in this order")
    p.add_argument("--renumber", action="store_true",
                   help="number the zone values present 1, 2, ... in ascending order")
    p.add_argument("--map", metavar="VALUE:ZONE,...", help="the zone (1 to 20) of each value present")
    p.add_argument("--skip-other", action="store_true",
                   help="leave out cells that are neither hexahedra nor quadrilaterals")
    p.add_argument("--keep-inverted", action="store_true",
                   help="write elements with a negative or zero volume instead of refusing them")
    p.add_argument("--format", metavar="NAME", help="meshio's name of the file format (default: by extension)")
    return p


def read_mesh(path: str, candidates: list[str]) -> tuple[meshio.Mesh, str]:
    if not os.path.isfile(path):
        raise ToolError(f"cannot read {path}: No such file" if not os.path.exists(path)
                        else f"cannot read {path}: not a file")
    reasons = []
    for fmt in candidates:
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                return meshio.read(path, file_format=fmt), fmt
        except Exception as error:
            reasons.append(f"as {fmt}: {error or type(error).__name__}")
    raise ToolError(f"cannot read {path} " + "; ".join(reasons))


def check_base(base: str) -> None:
    if not base or base != base.strip(" ") or len(base) + 4 > 259:
        raise ToolError("the base name must be 1 to 255 characters without blanks at either end")


def single_precision(points: np.ndarray, numbers: np.ndarray) -> np.ndarray:
    """The coordinates as singles; refused when they do not fit or when two
    distinct nodes would become one. `numbers` are the nodes' places in the file."""
    biggest = float(np.finfo(np.float32).max)
    with np.errstate(over="ignore", invalid="ignore"):
        bad = ~np.isfinite(points).all(axis=1) | (np.abs(points) > biggest).any(axis=1)
        single = points.astype(np.float32)
    bad |= ~np.isfinite(single).all(axis=1)
    if bad.any():
        node = int(np.flatnonzero(bad)[0])
        raise ToolError(f"{int(bad.sum())} nodes have coordinates that are not finite or do not fit "
                        "single precision "
                        f"(first: node {numbers[node] + 1} at {tuple(float(v) for v in points[node])})")
    order = np.lexsort((single[:, 2], single[:, 1], single[:, 0]))
    s32, s64 = single[order], points[order]
    merged = (s32[1:] == s32[:-1]).all(axis=1) & (s64[1:] != s64[:-1]).any(axis=1)
    if merged.any():
        pairs = np.flatnonzero(merged)
        a, b = sorted((int(order[pairs[0]]), int(order[pairs[0] + 1])))
        raise ToolError(f"{len(pairs)} nodes lose their distinctness in single precision "
                        f"(first: nodes {numbers[a] + 1} and {numbers[b] + 1} at {tuple(float(v) for v in points[a])} and "
                        f"{tuple(float(v) for v in points[b])})")
    return single


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    check_base(args.base)
    mapping = None
    if args.map is not None:
        try:
            mapping = zones.parse_map(args.map)
        except ValueError as error:
            parser().error(f"--map: {error}")
    sets = [name for name in args.sets.split(",") if name] if args.sets is not None else None
    mesh, fmt = read_mesh(args.file, formats.candidates(args.file, args.format))

    counts: dict[str, int] = {}
    for block in mesh.cells:
        counts[block.type] = counts.get(block.type, 0) + len(block.data)
    other = {t: n for t, n in counts.items() if t not in IGNORED | {"hexahedron", "quad"} and n}
    if other and not args.skip_other:
        raise ToolError(f"{args.file} holds cells that are not hexahedra: "
                        + ", ".join(f"{n} {t}" for t, n in other.items())
                        + " (--skip-other leaves them out)")
    hexahedra = [b.data for b in mesh.cells if b.type == "hexahedron"]
    quads = [b.data for b in mesh.cells if b.type == "quad"]
    if not hexahedra or sum(len(h) for h in hexahedra) == 0:
        raise ToolError(f"{args.file} holds no hexahedra")
    cells = np.concatenate(hexahedra).astype(np.int64)
    faces = np.concatenate(quads).astype(np.int64) if quads else np.zeros((0, 4), dtype=np.int64)
    print(f"read {args.file} ({fmt}): {len(mesh.points)} nodes; cells: "
          + ", ".join(f"{n} {t}" for t, n in counts.items()))
    if other:
        print("left out: " + ", ".join(f"{n} {t}" for t, n in other.items()))

    # Only the nodes of hexahedra and quadrilaterals are kept, in file order.
    points = np.asarray(mesh.points, dtype=np.float64)
    if points.ndim != 2 or points.shape[1] != 3:
        raise ToolError(f"{args.file} has {points.shape[-1]}-dimensional points; 3 are needed")
    for name, nodes in (("hexahedra", cells), ("quadrilaterals", faces)):
        if len(nodes) and (nodes.min() < 0 or nodes.max() >= len(points)):
            raise ToolError(f"{args.file}: {name} name nodes outside the {len(points)} nodes of the file")
    used = np.zeros(len(points), dtype=bool)
    used[cells.ravel()] = True
    used[faces.ravel()] = True
    renumbered = np.cumsum(used) - 1
    single = single_precision(points[used], np.flatnonzero(used))
    elements = local_from_vtk(renumbered[cells]).astype(np.int32)
    surfaces = renumbered[faces].astype(np.int32)

    source = zones.choose_source(mesh, args.file, fmt, args.zones, sets)
    zone, lines = zones.map_zones(source, args.renumber, mapping)
    print("\n".join(lines))

    x, y, z = (np.ascontiguousarray(single[:, a]) for a in range(3))
    volume = element_volumes(x, y, z, elements)
    inverted = np.flatnonzero(~(volume > 0))
    if len(inverted):
        first = ", ".join(str(e + 1) for e in inverted[:SHOWN_FIRST])
        message = (f"{len(inverted)} elements have a negative or zero volume in the program's node "
                   f"order (first: {first})")
        if not args.keep_inverted:
            raise ToolError(message + "; --keep-inverted writes them all the same")
        print("warning: " + message)

    out = records.Mesh(x, y, z, elements, surfaces, zone)
    try:
        records.write_mesh(args.base, out)
    except OSError as error:
        raise ToolError(f"cannot write {error.filename or args.base}: {error.strerror}") from None
    print(f"wrote {args.base}.xyz and {args.base}.lam: {out.nz} nodes, {out.kel} elements, "
          f"{len(surfaces)} surface elements")
    return 0
