"""meshkit export: BASE.xyz and BASE.lam in another mesh format, the zones
carried so that an import gives them back."""
from __future__ import annotations

import argparse
import os

import numpy as np

import format_abaqus
import format_exodus
import format_gmsh
import formats
import progress
import records
import whole_files
import zone_names
from errors import Parser, ToolError, quiet_meshio
from node_order import vtk_from_local
from volumes import export_arrays_of_file, program_volumes

HELP = """Writes the mesh BASE (BASE.xyz, BASE.lam) in the format that FILE's extension
names: hexahedra with the cell data 'zone' (1 to 20) and 'volume' (the
program's element volume), the zones carried so that 'meshkit import' gives
them back, named by BASE.names (kept by import) or ZONE<n>: Gmsh physical
groups with tag n, Abaqus element sets with a *SOLID SECTION each (material
ZONE<n>), Exodus element blocks with id n (one per zone, in ascending order,
so the elements are written zone by zone, with the element variables 'zone'
and 'volume'), Medit references, Nastran property numbers. A .msh file is
written as Gmsh 2.2 (--format gmsh for 4.1, written by Gmsh itself); a .vtu
file is binary, uncompressed, a .vtk file legacy 4.2 binary; --ascii writes
Gmsh and legacy VTK files as text. Coordinates that are not finite numbers,
and formats that cannot hold hexahedra or would lose the zones, are refused
and nothing is written.

Formats written (name for --format, extensions, zones):
"""


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit export", description=HELP + formats.listing(export=True),
               usage="meshkit export BASE FILE [--format NAME] [--ascii]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("base", metavar="BASE", help="base name of the mesh files")
    p.add_argument("file", metavar="FILE", help="the file to write")
    p.add_argument("--format", metavar="NAME", help="meshio's name of the file format (default: by extension)")
    p.add_argument("--ascii", action="store_true", help="text rather than binary (Gmsh 2.2 and 4.1, legacy VTK)")
    return p


# The formats whose files carry the element volumes.
WITH_VOLUMES = ("vtu", "vtk", "xdmf", "gmsh22", "exodus")
# The formats that have a text form besides the binary one meshkit writes.
WITH_ASCII = ("gmsh22", "gmsh", "vtk")


def check_finite(path: str, points: np.ndarray) -> None:
    """Refuses coordinates that are not finite numbers, as import and info do."""
    with np.errstate(invalid="ignore"):
        bad = ~np.isfinite(points).all(axis=1)
    if bad.any():
        node = int(np.flatnonzero(bad)[0])
        raise ToolError(f"{path}: {int(bad.sum())} nodes have coordinates that are not finite numbers (first: "
                        f"node {node + 1} at {tuple(float(v) for v in points[node])}); nothing written")


def build(mesh: records.Mesh | None, fmt: str, volume_later, zones: np.ndarray, ready: tuple | None = None,
          names: dict[int, str] | None = None) -> tuple:
    """The meshio mesh for the format, and how it carries the zones.
    `volume_later(x, y, z, elements)` gives the element volumes (program_volumes);
    `ready`, when given, holds the points, cells and volumes formed already
    (export_arrays_of_file), and `mesh` is not needed; `names` are the
    zones' names (zone_names)."""
    names = names or {}
    import meshio  # here: the volumes start before meshio's import
    if ready is not None:
        points, cells, volume = ready
    else:
        points = mesh.points()
        cells = vtk_from_local(mesh.elements)
    zone = zones.astype(np.int32)
    if fmt == "exodus":
        return format_exodus.build(points, cells, zone)
    if fmt == "abaqus":
        return format_abaqus.build(points, cells, zone, names)
    if fmt == "medit":
        return meshio.Mesh(points, [("hexahedron", cells)], cell_data={"medit:ref": [zone]}), \
            "Medit references"
    if fmt == "nastran":
        # Nastran's fields are short: the shortest decimal of each single.
        short = np.column_stack([mesh.x, mesh.y, mesh.z]).astype(str).astype(np.float64)
        return meshio.Mesh(short, [("hexahedron", cells)], cell_data={"nastran:ref": [zone]}), \
            "Nastran property numbers"
    if ready is None:
        volume = volume_later(mesh.x, mesh.y, mesh.z, mesh.elements).astype(np.float64)
    if fmt == "gmsh22":
        return format_gmsh.build22(points, cells, zone, volume, names)
    return meshio.Mesh(points, [("hexahedron", cells)], cell_data={"zone": [zone], "volume": [volume]}), \
        "cell data 'zone'"


def write_inside(inside: str, mesh: records.Mesh | None, fmt: str, volume_later, zones: np.ndarray,
                 ready: tuple | None, names: dict[int, str], ascii: bool) -> str:
    """The file written at `inside` as `write` says, with what the format's
    own module adds after meshio; gives how the zones are carried."""
    if fmt == "gmsh":
        progress.stage("writing")
        format_gmsh.write41(inside, mesh.points(), mesh.elements, zones, names, binary=not ascii)
        return "Gmsh physical groups, named"
    out, how = build(mesh, fmt, volume_later, zones, ready, names)
    progress.stage("writing")
    with quiet_meshio():
        formats.write(inside, out, fmt, ascii)
    if fmt == "exodus":
        volume = ready[2] if ready is not None else volume_later(mesh.x, mesh.y, mesh.z, mesh.elements)
        format_exodus.finish(inside, zones.astype(np.int32), names, np.asarray(volume, dtype=np.float64))
    elif fmt == "abaqus":
        format_abaqus.finish(inside, zones, names)
    return how


def write(mesh: records.Mesh | None, path: str, fmt: str, volume_later=None, zones: np.ndarray | None = None,
          ready: tuple | None = None, names: dict[int, str] | None = None, ascii: bool = False) -> str:
    """Written in a private scratch folder, then put in place with its companion
    files (an XDMF file's HDF5 data) all or none, by the program's one policy
    (whole_files), so that a failure leaves every file as it was. Gives how the
    zones are carried. `zones`, `ready` and `names` as for build (the mesh's
    own zones when not given); `ascii` for text rather than binary where the
    format has both."""
    if zones is None:
        zones = mesh.zones
    folder = os.path.dirname(os.path.abspath(path)) or "."
    if not os.path.isdir(folder):
        raise ToolError(f"{path}: cannot write: No such file or directory")
    if os.path.isdir(path):
        raise ToolError(f"{path}: cannot write: Is a directory")
    try:
        with whole_files.scratch_folder() as scratch:
            inside = os.path.join(scratch, os.path.basename(path))
            try:
                how = write_inside(inside, mesh, fmt, volume_later, zones, ready, names or {}, ascii)
            except (ToolError, KeyboardInterrupt, MemoryError):
                raise
            except OSError as error:
                raise ToolError(f"{path}: cannot write: {error.strerror or error}") from None
            except BaseException as error:
                raise ToolError(f"{path}: cannot write as {fmt}: {error or type(error).__name__}") from None
            whole_files.write_folder(scratch, os.path.dirname(path))
    except OSError as error:
        raise ToolError(f"{error.filename or path}: cannot write: {error.strerror}") from None
    return how


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    try:
        return export_file(args)
    except MemoryError:
        raise ToolError(f"{args.file}: not enough memory to export {args.base} to it") from None


def export_file(args: argparse.Namespace) -> int:
    args.base = records.mesh_base(args.base)
    fmt = formats.for_export(args.file, args.format)
    if args.ascii and fmt not in WITH_ASCII:
        raise ToolError(f"{args.file}: --ascii is for Gmsh (.msh) and legacy VTK (.vtk) files; nothing written")
    progress.start(f"export {args.file}")
    progress.stage("reading")
    try:
        xyz = open(args.base + ".xyz", "rb")
    except OSError:
        xyz = None  # read_mesh names the fault
    mesh = ready = None
    try:
        # For the formats that carry the volumes, fill's C++ (the module
        # fillmesh) reads the file on a thread of its own and hands over the
        # points, cells and volumes as they are written, while meshio is
        # imported here; where it cannot (or refuses the file), and for the
        # other formats, the mesh is read here.
        arrays_later = export_arrays_of_file(xyz) if xyz is not None and fmt in WITH_VOLUMES else None
        if arrays_later is not None:
            import meshio  # noqa: F401  (meanwhile)
            got = arrays_later()
            if got is not None:
                nz, kel, points, volume, cells = got
                zones, _ = records.read_lam(args.base + ".lam", kel)
                ready = (points, cells, volume)
        if ready is None:
            mesh = records.read_mesh(args.base, xyz=xyz)
            nz, kel, zones = mesh.nz, mesh.kel, mesh.zones
    except records.RecordError as error:
        raise ToolError(str(error)) from None
    finally:
        if xyz is not None:
            xyz.close()
    check_finite(args.base + ".xyz", ready[0] if ready is not None else mesh.points())
    names = zone_names.read(args.base)
    how = write(mesh, args.file, fmt, program_volumes, zones, ready, names, args.ascii)
    progress.done()
    print(f"wrote {args.file} ({fmt}): {nz} points, {kel} hexahedra, zones as {how}")
    return 0
