"""meshkit export: BASE.xyz and BASE.lam in another mesh format, the zones
carried so that an import gives them back."""
from __future__ import annotations

import argparse
import os
import shutil
import tempfile

import numpy as np

import formats
import interrupt
import progress
import records
from errors import Parser, ToolError, quiet_meshio
from node_order import vtk_from_local
from volumes import export_arrays_of_file, program_volumes

HELP = """Writes the mesh BASE (BASE.xyz, BASE.lam) in the format that FILE's extension
names: hexahedra with the cell data 'zone' (1 to 20) and 'volume' (the
program's element volume), the zones carried so that 'meshkit import' gives
them back: Gmsh physical groups ZONE<n> (tag n), Abaqus element sets ZONE<n>,
Exodus element blocks with id n and name ZONE<n> (one per zone, in ascending
order, so the elements are written zone by zone), Medit references, Nastran
property numbers. A .msh file is written as Gmsh 2.2 (--format gmsh for 4.1,
written by Gmsh itself); a .vtu file is binary, uncompressed, a .vtk file
legacy 4.2 binary. Formats that cannot hold hexahedra, or would lose the
zones, are refused and nothing is written."""


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit export", description=HELP, usage="meshkit export BASE FILE [--format NAME]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("base", metavar="BASE", help="base name of the mesh files")
    p.add_argument("file", metavar="FILE", help="the file to write")
    p.add_argument("--format", metavar="NAME", help="meshio's name of the file format (default: by extension)")
    return p


# The formats whose files carry the element volumes.
WITH_VOLUMES = ("vtu", "vtk", "xdmf", "gmsh22")


def build(mesh: records.Mesh | None, fmt: str, volume_later, zones: np.ndarray, ready: tuple | None = None) -> tuple:
    """The meshio mesh for the format, and how it carries the zones.
    `volume_later(x, y, z, elements)` gives the element volumes (program_volumes);
    `ready`, when given, holds the points, cells and volumes formed already
    (export_arrays_of_file), and `mesh` is not needed."""
    import meshio  # here: the volumes start before meshio's import
    if ready is not None:
        points, cells, volume = ready
    else:
        points = mesh.points()
        cells = vtk_from_local(mesh.elements)
    zone = zones.astype(np.int32)
    present = np.unique(zone) if fmt in ("exodus", "abaqus") else None
    if fmt == "exodus":
        order = np.argsort(zone, kind="stable")
        bounds = np.searchsorted(zone[order], present, side="left").tolist() + [len(zone)]
        blocks = [("hexahedron", cells[order[a:b]]) for a, b in zip(bounds[:-1], bounds[1:])]
        return meshio.Mesh(points, blocks), "element blocks " + ", ".join(f"{k}" for k in present)
    if fmt == "abaqus":
        sets = {f"ZONE{k}": [np.flatnonzero(zone == k)] for k in present}
        return meshio.Mesh(points, [("hexahedron", cells)], cell_sets=sets), "element sets " + ", ".join(sets)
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
    cell_data = {"zone": [zone], "volume": [volume]}
    how = "cell data 'zone'"
    if fmt == "gmsh22":
        cell_data = {"gmsh:physical": [zone], "gmsh:geometrical": [zone], **cell_data}
        how = "Gmsh physical groups and cell data 'zone'"
    return meshio.Mesh(points, [("hexahedron", cells)], cell_data=cell_data), how


def name_exodus_blocks(path: str, zones: np.ndarray) -> None:
    """Block ids equal to the zones, and block names ZONE<n>: meshio numbers the
    blocks from 0 and names none."""
    import netCDF4
    with netCDF4.Dataset(path, "a") as nc:
        ids = nc.variables["eb_prop1"]
        ids[:] = zones.astype(np.int32)
        ids.setncattr("name", "ID")
        if "len_name" not in nc.dimensions:
            nc.createDimension("len_name", 33)
        names = nc.createVariable("eb_names", "S1", ("num_el_blk", "len_name"))
        names.set_auto_mask(False)
        table = np.zeros((len(zones), 33), dtype="S1")
        for k, zone in enumerate(zones):
            text = f"ZONE{int(zone)}".encode()
            table[k, :len(text)] = np.frombuffer(text, dtype="S1")
        names[:] = table


def write_gmsh41(path: str, mesh: records.Mesh) -> None:
    """Gmsh 4.1 written by Gmsh's own library: one volume entity and one
    physical group per zone (tag n, name ZONE<n>); meshio writes 4.1 files
    without the entities Gmsh needs to open them."""
    with interrupt.held():
        import gmsh
    zone = mesh.zones.astype(np.int64)
    present = np.unique(zone)
    cells = vtk_from_local(mesh.elements).astype(np.uint64) + 1
    gmsh.initialize([], False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.model.add("meshkit")
        for k in present:
            gmsh.model.addDiscreteEntity(3, int(k))
        gmsh.model.mesh.addNodes(3, int(present[0]), np.arange(1, mesh.nz + 1, dtype=np.uint64),
                                 mesh.points().ravel())
        for k in present:
            members = np.flatnonzero(zone == k)
            gmsh.model.mesh.addElementsByType(int(k), 5, (members + 1).astype(np.uint64), cells[members].ravel())
            gmsh.model.addPhysicalGroup(3, [int(k)], int(k))
            gmsh.model.setPhysicalName(3, int(k), f"ZONE{int(k)}")
        gmsh.option.setNumber("Mesh.MshFileVersion", 4.1)
        gmsh.option.setNumber("Mesh.Binary", 1)
        gmsh.option.setNumber("Mesh.SaveAll", 0)
        gmsh.write(path)
    finally:
        gmsh.finalize()  # puts back the handler Gmsh found when it was imported


def write(mesh: records.Mesh | None, path: str, fmt: str, volume_later=None, zones: np.ndarray | None = None,
          ready: tuple | None = None) -> str:
    """Written in a scratch folder beside FILE, then moved into place with its
    companion files (an XDMF file's HDF5 data), so that a failure leaves no
    half-written file. Gives how the zones are carried. `zones` and `ready`
    as for build (the mesh's own zones when not given)."""
    if zones is None:
        zones = mesh.zones
    folder = os.path.dirname(os.path.abspath(path)) or "."
    if not os.path.isdir(folder):
        raise ToolError(f"{path}: cannot write: No such file or directory")
    if os.path.isdir(path):
        raise ToolError(f"{path}: cannot write: Is a directory")
    try:
        scratch = tempfile.mkdtemp(prefix=".meshkit-", dir=folder)
    except OSError as error:
        raise ToolError(f"{path}: cannot write: {error.strerror}") from None
    try:
        inside = os.path.join(scratch, os.path.basename(path))
        try:
            if fmt == "gmsh":
                progress.stage("writing")
                write_gmsh41(inside, mesh)
                how = "Gmsh physical groups ZONE<n>"
            else:
                out, how = build(mesh, fmt, volume_later, zones, ready)
                progress.stage("writing")
                with quiet_meshio():
                    formats.write(inside, out, fmt)
                if fmt == "exodus":
                    name_exodus_blocks(inside, np.unique(zones))
        except (ToolError, KeyboardInterrupt, MemoryError):
            raise
        except OSError as error:
            raise ToolError(f"{path}: cannot write: {error.strerror or error}") from None
        except BaseException as error:
            raise ToolError(f"{path}: cannot write as {fmt}: {error or type(error).__name__}") from None
        for name in os.listdir(scratch):
            os.replace(os.path.join(scratch, name), os.path.join(folder, name))
    except OSError as error:
        raise ToolError(f"{path}: cannot write: {error.strerror}") from None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return how


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    args.base = records.mesh_base(args.base)
    fmt = formats.for_export(args.file, args.format)
    progress.start(f"export {args.file}")
    progress.stage("reading")
    try:
        xyz = open(args.base + ".xyz", "rb")
    except OSError:
        xyz = None  # read_mesh names the fault
    mesh = ready = None
    try:
        # For the formats that carry the volumes, meshkit's C++ reads the file
        # in a process of its own and hands over the points, cells and volumes
        # as they are written, while meshio is imported here; where it cannot
        # (or refuses the file), and for the other formats, the mesh is read here.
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
    how = write(mesh, args.file, fmt, program_volumes, zones, ready)
    progress.done()
    print(f"wrote {args.file} ({fmt}): {nz} points, {kel} hexahedra, zones as {how}")
    return 0
