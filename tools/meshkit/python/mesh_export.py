"""meshkit export: BASE.xyz and BASE.lam in any format meshio writes."""
from __future__ import annotations

import argparse
import os
import shutil
import tempfile

import meshio
import numpy as np

import formats
import records
from errors import Parser, ToolError
from node_order import vtk_from_local
from volumes import element_volumes

HELP = """Writes the mesh BASE (BASE.xyz, BASE.lam) in the format that FILE's extension
names, through meshio: hexahedra with the cell data 'zone' (1 to 20) and 'volume'
(the program's element volume). Formats without cell data carry the zones as
they can: Gmsh physical groups, Abaqus element sets ZONE1, ZONE2, ..., Exodus
element blocks (one per zone, in ascending order, so the elements are written
zone by zone), Medit references, Nastran property numbers. A .msh file is
written as Gmsh 2.2 (--format gmsh for 4.1, which keeps the zones only as cell
data)."""


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit export", description=HELP, usage="meshkit export BASE FILE [--format NAME]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("base", metavar="BASE", help="base name of the mesh files")
    p.add_argument("file", metavar="FILE", help="the file to write")
    p.add_argument("--format", metavar="NAME", help="meshio's name of the file format (default: by extension)")
    return p


def file_format(path: str, named: str | None) -> str:
    """A .msh file is written as Gmsh 2.2: meshio writes the physical groups
    (the zones) only there."""
    found = formats.candidates(path, named)
    return "gmsh22" if named is None and found[0] == "gmsh" else found[0]


def build(mesh: records.Mesh, fmt: str) -> tuple[meshio.Mesh, str]:
    """The meshio mesh for the format, and how it carries the zones."""
    points = mesh.points()
    cells = vtk_from_local(mesh.elements).astype(np.int64)
    zone = mesh.zones.astype(np.int32)
    if fmt == "exodus":
        present = np.unique(zone)
        blocks = [("hexahedron", cells[zone == k]) for k in present]
        return meshio.Mesh(points, blocks), "element blocks " + ", ".join(f"{k}" for k in present)
    if fmt == "abaqus":
        sets = {f"ZONE{k}": [np.flatnonzero(zone == k)] for k in np.unique(zone)}
        return meshio.Mesh(points, [("hexahedron", cells)], cell_sets=sets), "element sets ZONE<n>"
    volume = element_volumes(mesh.x, mesh.y, mesh.z, mesh.elements).astype(np.float64)
    cell_data = {"zone": [zone], "volume": [volume]}
    how = "cell data 'zone'"
    if fmt.startswith("gmsh"):
        cell_data = {"gmsh:physical": [zone], "gmsh:geometrical": [zone], **cell_data}
        how = "Gmsh physical groups and cell data 'zone'"
    elif fmt == "medit":
        cell_data = {"medit:ref": [zone]}
        how = "Medit references"
    elif fmt == "nastran":
        # Nastran's fields are short: the shortest decimal of each single.
        points = np.column_stack([mesh.x, mesh.y, mesh.z]).astype(str).astype(np.float64)
        cell_data = {"nastran:ref": [zone]}
        how = "Nastran property numbers"
    return meshio.Mesh(points, [("hexahedron", cells)], cell_data=cell_data), how


def write(out: meshio.Mesh, path: str, fmt: str, options: dict) -> None:
    """Written in a scratch folder beside FILE, then moved into place with its
    companion files (an XDMF file's HDF5 data), so that a failure leaves no
    half-written file."""
    folder = os.path.dirname(os.path.abspath(path)) or "."
    if not os.path.isdir(folder):
        raise ToolError(f"cannot write {path}: No such file or directory")
    scratch = tempfile.mkdtemp(prefix=".meshkit-", dir=folder)
    try:
        try:
            meshio.write(os.path.join(scratch, os.path.basename(path)), out, file_format=fmt, **options)
        except Exception as error:
            raise ToolError(f"cannot write {path} as {fmt}: {error or type(error).__name__}") from None
        for name in os.listdir(scratch):
            os.replace(os.path.join(scratch, name), os.path.join(folder, name))
    except OSError as error:
        raise ToolError(f"cannot write {path}: {error.strerror}") from None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    fmt = file_format(args.file, args.format)
    try:
        mesh = records.read_mesh(args.base)
    except records.RecordError as error:
        raise ToolError(str(error)) from None
    out, how = build(mesh, fmt)
    write(out, args.file, fmt, {})
    print(f"wrote {args.file} ({fmt}): {mesh.nz} points, {mesh.kel} hexahedra, zones as {how}")
    return 0
