"""meshkit export: BASE.xyz and BASE.lam in another mesh format, the zones
carried so that an import gives them back."""
from __future__ import annotations

import argparse
import os

import numpy as np

from . import formats, names_file, progress_line, record_files, whole_files
from .failures import Parser, ToolError
from .formats.writing import Export
from .volumes import export_arrays_of_file, program_volumes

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
formats that cannot hold hexahedra or would lose the zones, and an XDMF file
whose .h5 data another XDMF file beside it uses (body.xdmf and body.xmf
share body.h5) are refused and nothing is written.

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


def check_finite(path: str, points: np.ndarray) -> None:
    """Refuses coordinates that are not finite numbers, as import and info do."""
    with np.errstate(invalid="ignore"):
        bad = ~np.isfinite(points).all(axis=1)
    if bad.any():
        node = int(np.flatnonzero(bad)[0])
        raise ToolError(f"{path}: {int(bad.sum())} nodes have coordinates that are not finite numbers (first: "
                        f"node {node + 1} at {tuple(float(v) for v in points[node])}); nothing written")


def write(mesh: record_files.Mesh | None, path: str, fmt: str, volume_later=None,
          zones: np.ndarray | None = None, ready: tuple | None = None, names: dict[int, str] | None = None,
          ascii: bool = False) -> str:
    """Written by the format's writer in a private scratch folder, then put
    in place with its companion files (an XDMF file's HDF5 data) all or none,
    by the program's one policy (whole_files), so that a failure leaves every
    file as it was. Gives how the zones are carried. `volume_later(x, y, z,
    elements)` gives the element volumes (program_volumes); `ready`, when
    given, holds the points, cells and volumes formed already
    (export_arrays_of_file), and `mesh` is not needed; `zones` are the mesh's
    own when not given, `names` the zones' names (names_file); `ascii` for
    text rather than binary where the format has both."""
    if zones is None:
        zones = mesh.zones
    folder = os.path.dirname(os.path.abspath(path)) or "."
    if not os.path.isdir(folder):
        raise ToolError(f"{path}: cannot write: No such file or directory")
    if os.path.isdir(path):
        raise ToolError(f"{path}: cannot write: Is a directory")
    refused = formats.FORMATS[fmt].refuse(path) if formats.FORMATS[fmt].refuse is not None else None
    if refused:
        raise ToolError(f"{path}: {refused}; nothing written")
    try:
        with whole_files.scratch_folder() as scratch:
            inside = os.path.join(scratch, os.path.basename(path))
            try:
                given = Export(fmt, mesh, zones, names or {}, ready, volume_later, ascii)
                how = formats.FORMATS[fmt].write(inside, given)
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
    args.base = record_files.mesh_base(args.base)
    fmt = formats.for_export(args.file, args.format)
    if args.ascii and not formats.FORMATS[fmt].ascii:
        raise ToolError(f"{args.file}: --ascii is for Gmsh (.msh) and legacy VTK (.vtk) files; nothing written")
    progress_line.start(f"export {args.file}")
    progress_line.stage("reading")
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
        arrays_later = export_arrays_of_file(xyz) if xyz is not None and formats.FORMATS[fmt].volumes else None
        if arrays_later is not None:
            import meshio  # noqa: F401  (meanwhile)
            got = arrays_later()
            if got is not None:
                nz, kel, points, volume, cells = got
                zones, _ = record_files.read_lam(args.base + ".lam", kel)
                ready = (points, cells, volume)
        if ready is None:
            mesh = record_files.read_mesh(args.base, xyz=xyz)
            nz, kel, zones = mesh.nz, mesh.kel, mesh.zones
    except record_files.RecordError as error:
        raise ToolError(str(error)) from None
    finally:
        if xyz is not None:
            xyz.close()
    check_finite(args.base + ".xyz", ready[0] if ready is not None else mesh.points())
    names = names_file.read(args.base)
    how = write(mesh, args.file, fmt, program_volumes, zones, ready, names, args.ascii)
    progress_line.done()
    print(f"wrote {args.file} ({fmt}): {nz} points, {kel} hexahedra, zones as {how}")
    return 0
