"""meshkit import and export over the mesh formats meshio reads and writes, on
small meshes made here by meshio and by Gmsh: node order, zones, surface
elements and coordinates as the program's files hold them, the files read by
meshkit's C++ side, every refusal of import, and compare.

Usage: /usr/bin/python3 tests/mesh_formats_check.py MESHKIT SOURCE_DIR
"""
import os
import pty
import random
import re
import signal
import shutil
import subprocess
import sys
import tempfile
import time

import meshio
import numpy as np

TOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
# meshkit's package and the build's fillmesh, as meshkit puts them on the path.
PACKAGES = os.path.join(SOURCE, "tools", "meshkit", "python") + ":" + \
    os.path.join(os.path.dirname(os.path.dirname(TOOL)), "python")
sys.path[:0] = PACKAGES.split(":")
from meshkit import record_files as records  # noqa: E402
from meshkit.node_order import LOCAL_FROM_VTK  # noqa: E402
from meshkit.volumes import element_volumes  # noqa: E402
from check_support import check, failures, finish, interrupt, run_meshkit, use_files_library  # noqa: E402
use_files_library(TOOL)



def meshkit(*args, cwd, status=0):
    return run_meshkit(TOOL, *args, cwd=cwd, status=status)


def box_mesh(nx=3, ny=2, nz=2, jitter=0.1):
    """Hexahedra in VTK order over [0,nx]x[0,ny]x[0,nz], column by column along x
    (so zone by column keeps the cells in zone order), inner nodes moved."""
    index = lambda i, j, k: (k * (ny + 1) + j) * (nx + 1) + i  # noqa: E731
    grid = np.array([[i, j, k] for k in range(nz + 1) for j in range(ny + 1) for i in range(nx + 1)],
                    dtype=np.float64)
    inner = ((grid > 0) & (grid < [nx, ny, nz])).all(axis=1)
    rng = np.random.default_rng(5)
    grid[inner] += rng.uniform(-jitter, jitter, (int(inner.sum()), 3))
    cells, column = [], []
    for i in range(nx):
        for k in range(nz):
            for j in range(ny):
                cells.append([index(i, j, k), index(i + 1, j, k), index(i + 1, j + 1, k), index(i, j + 1, k),
                              index(i, j, k + 1), index(i + 1, j, k + 1), index(i + 1, j + 1, k + 1),
                              index(i, j + 1, k + 1)])
                column.append(i + 1)
    # The faces on x = 0, as surface quadrilaterals.
    quads = [[index(0, j, k), index(0, j + 1, k), index(0, j + 1, k + 1), index(0, j, k + 1)]
             for k in range(nz) for j in range(ny)]
    return grid, np.array(cells), np.array(column), np.array(quads)


def expected_files(points, cells, zones):
    single = points.astype(np.float32)
    return single, cells[:, LOCAL_FROM_VTK], zones


def check_imported(work, base, label, points, cells, zones, quads=0):
    """The files as the program reads them: coordinates, local order, zones, and
    meshkit info (the C++ reader) finds no problem."""
    mesh = records.read_mesh(os.path.join(work, base))
    single, local, want = expected_files(points, cells, zones)
    got = np.column_stack([mesh.x, mesh.y, mesh.z])
    check(got.shape == single.shape and (got == single).all(), f"{label}: coordinates differ")
    check(mesh.elements.shape == local.shape and (mesh.elements == local).all(),
          f"{label}: element nodes differ:\n{mesh.elements[:2]}\nexpected\n{local[:2]}")
    check(mesh.zones is not None and list(mesh.zones) == list(want),
          f"{label}: zones {None if mesh.zones is None else list(mesh.zones)}, expected {list(want)}")
    check(len(mesh.surfaces) == quads, f"{label}: {len(mesh.surfaces)} surface elements, expected {quads}")
    volumes = element_volumes(mesh.x, mesh.y, mesh.z, mesh.elements)
    check((volumes > 0).all(), f"{label}: volumes not all positive")
    info = meshkit("info", base, cwd=work)
    check("problems:          none" in info.stdout, f"{label}: meshkit info:\n{info.stdout}")


def meshio_formats(work):
    """The same mesh written by meshio in each format, imported."""
    points, cells, zones, quads = box_mesh()
    nq = len(quads)
    hexes = ("hexahedron", cells)
    face = ("quad", quads)
    zero = np.zeros(nq, dtype=int)
    physical = {"gmsh:physical": [zero + 9, zones], "gmsh:geometrical": [zero + 1, zones]}
    per_zone = [("hexahedron", cells[zones == z]) for z in (1, 2, 3)]
    sets = {f"Z{z}": [np.zeros(0, dtype=int), np.flatnonzero(zones == z)] for z in (3, 1, 2)}
    cases = [
        # label, file, format, cells, cell data, cell sets, import options, expected zones
        ("Gmsh 2.2", "m22.msh", "gmsh22", [face, hexes], physical, {}, [], zones),
        # meshio writes Gmsh 4.1 with one cell type only (Gmsh's own files follow).
        # and no physical groups: the zones go as element data.
        ("Gmsh 4.1", "m41.msh", "gmsh", [hexes], {"zone": [zones]}, {}, [], zones),
        # Sets in file order: Z3 first is zone 1.
        ("Abaqus", "m.inp", "abaqus", [face, hexes], {}, sets, [], np.array([2, 3, 1])[zones - 1]),
        ("Abaqus, sets named", "n.inp", "abaqus", [face, hexes], {}, sets, ["--sets", "Z1,Z2,Z3"], zones),
        ("Exodus .e", "m.e", "exodus", per_zone, {}, {}, [], zones),
        ("Exodus .exo", "m.exo", "exodus", per_zone, {}, {}, [], zones),
        ("VTU", "m.vtu", "vtu", [face, hexes], {"zone": [zero, zones]}, {}, [], zones),
        ("legacy VTK", "m.vtk", "vtk", [face, hexes], {"zone": [zero, zones]}, {}, [], zones),
        ("VTU, other name", "o.vtu", "vtu", [hexes], {"part": [zones + 100]}, {}, ["--zones", "part",
                                                                                   "--renumber"], zones),
        ("Medit", "m.mesh", "medit", [face, hexes], {"medit:ref": [zero, zones]}, {},
         ["--zones", "medit:ref"], zones),
        ("Nastran", "m.bdf", "nastran", [face, hexes], {"nastran:ref": [zero + 1, zones]}, {},
         ["--zones", "nastran:ref"], zones),
        ("XDMF", "m.xdmf", "xdmf", [face, hexes], {"zone": [zero, zones]}, {}, [], zones),
        ("no zones", "plain.vtu", "vtu", [hexes], {}, {}, [], np.ones_like(zones)),
    ]
    # Nastran's short fields hold the shortest decimal of each single.
    short = points.astype(np.float32).astype(str).astype(np.float64)
    for label, name, fmt, blocks, data, cell_sets, options, want in cases:
        written = short if fmt == "nastran" else points
        has_quads = any(b[0] == "quad" for b in blocks)
        meshio.write(os.path.join(work, name), meshio.Mesh(written, blocks, cell_data=data,
                                                           cell_sets=cell_sets), file_format=fmt)
        base = "in-" + name.replace(".", "-")
        run = meshkit("import", name, base, *options, cwd=work)
        if run.returncode == 0:
            check_imported(work, base, label, written, cells, want, quads=nq if has_quads else 0)
    return points, cells, zones


def exports(work):
    """BASE written in each format and read back: the same mesh and zones."""
    points, cells, zones, _ = box_mesh()
    meshio.write(os.path.join(work, "src.vtu"), meshio.Mesh(points, [("hexahedron", cells)],
                                                            cell_data={"zone": [zones]}))
    if meshkit("import", "src.vtu", "src", cwd=work).returncode != 0:
        return
    mesh = records.read_mesh(os.path.join(work, "src"))
    program_volumes = element_volumes(mesh.x, mesh.y, mesh.z, mesh.elements)
    for name, options in (("e.msh", []), ("e41.msh", ["--format", "gmsh"]), ("e.inp", []), ("e.e", []), ("e.vtu", []), ("e.vtk", []),
                          ("e.mesh", ["--zones", "medit:ref"]), ("e.bdf", ["--zones", "nastran:ref"]),
                          ("e.xdmf", [])):
        run = meshkit("export", "src", name, *options[:2] if options[:1] == ["--format"] else [], cwd=work)
        options = [] if options[:1] == ["--format"] else options
        if run.returncode != 0:
            continue
        check(not [f for f in os.listdir(work) if f.startswith(".meshkit-")], f"export {name}: scratch left")
        back = meshio.read(os.path.join(work, name))
        if name.endswith((".vtu", ".vtk", ".msh", ".xdmf")) and name != "e41.msh":
            volume = np.concatenate(back.cell_data["volume"])
            check((volume.astype(np.float32) == program_volumes).all(),
                  f"export {name}: cell data 'volume' is not the program's element volume")
        base = "back-" + name.replace(".", "-")
        if meshkit("import", name, base, *options, cwd=work).returncode == 0:
            check_imported(work, base, f"export {name}", points.astype(np.float32).astype(np.float64),
                           cells, zones)
            check(open(os.path.join(work, base + ".xyz"), "rb").read()
                  == open(os.path.join(work, "src.xyz"), "rb").read(), f"export {name}: XYZ file differs")


ZONES = np.array([1, 2, 5, 11, 12, 20])


def centroid_order(mesh):
    """The elements sorted by centroid: the same order for the same elements
    however a format reorders them."""
    centre = np.column_stack([c[mesh.elements].astype(np.float64).mean(axis=1) for c in (mesh.x, mesh.y, mesh.z)])
    return np.lexsort(centre.T[::-1])


def round_trips(work):
    """Every format meshkit writes: a mesh with zones 1, 2, 5, 11, 12 and 20
    exported and imported again without options has every element's zone,
    matched by centroid (Exodus and Gmsh 4.1 write the elements zone by zone)."""
    from meshkit import formats
    meshkit("box", "rt", "--cells", "4", "3", "2", "--jitter", "0.2", "--seed", "3", cwd=work)
    mesh = records.read_mesh(os.path.join(work, "rt"))
    mesh.zones = np.resize(ZONES, mesh.kel).astype(np.int16)
    records.write_mesh(os.path.join(work, "rt"), mesh)
    want = mesh.zones[centroid_order(mesh)]
    files = {"gmsh22": "rt.msh", "gmsh": "rt41.msh", "abaqus": "rt.inp", "exodus": "rt.e", "vtu": "rt.vtu",
             "vtk": "rt.vtk", "xdmf": "rt.xdmf", "medit": "rt.mesh", "nastran": "rt.bdf"}
    check(sorted(files) == sorted(formats.written()), f"round trips: formats written {formats.written()}")
    for fmt, name in files.items():
        options = ["--format", "gmsh"] if fmt == "gmsh" else []
        if meshkit("export", "rt", name, *options, cwd=work).returncode != 0:
            continue
        base = "rt-" + fmt
        run = meshkit("import", name, base, cwd=work)
        check("warning: 4 elements are in zone 11" in run.stdout, f"round trip {fmt}: no zone 11 warning")
        if run.returncode != 0:
            continue
        back = records.read_mesh(os.path.join(work, base))
        got = back.zones[centroid_order(back)]
        check(back.kel == mesh.kel and (got == want).all(), f"round trip {fmt}: zones {list(got)}, expected {list(want)}")
    # What other programs read: Gmsh opens the 4.1 file with its physical
    # groups, VTK's legacy reader keeps the zone array.
    import gmsh
    gmsh.initialize([], False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.open(os.path.join(work, "rt41.msh"))
        groups = [(tag, gmsh.model.getPhysicalName(3, tag)) for _, tag in gmsh.model.getPhysicalGroups(3)]
    finally:
        gmsh.finalize()
    check(groups == [(int(k), f"ZONE{k}") for k in ZONES], f"Gmsh 4.1 export: Gmsh finds the groups {groups}")
    import vtk
    reader = vtk.vtkUnstructuredGridReader()
    reader.SetFileName(os.path.join(work, "rt.vtk"))
    reader.Update()
    zone = reader.GetOutput().GetCellData().GetArray("zone")
    check(zone is not None and [zone.GetValue(i) for i in range(6)] == list(ZONES),
          "legacy VTK export: VTK's reader does not give the zone array")
    # Formats that cannot hold hexahedra, or would lose the zones: refused, nothing written.
    for name in ("rt.stl", "rt.ply", "rt.off", "rt.obj", "rt.su2"):
        run = meshkit("export", "rt", name, cwd=work, status=1)
        check(run.stderr.startswith(f"meshkit: {name}: ") and run.stderr.count("\n") == 1,
              f"export {name}: {run.stderr!r}")
        check(not os.path.exists(os.path.join(work, name)), f"export {name}: a file was written")


def twisted_against_the_definition(work):
    """The exact test of import (the Jacobian determinant positive all over the
    element) against the determinant taken from the shape functions on a grid
    of 9 x 9 x 9 points and at the Gauss points, on random elements: every
    element with a determinant not positive at a grid point is found, and few
    others (their determinant dips between the grid points)."""
    from meshkit.node_order import LOCAL_CORNERS
    from meshkit.volumes import twisted
    g = 1.0 / np.sqrt(3.0)
    grid = np.linspace(-1.0, 1.0, 9)
    points = [(a, b, c) for a in grid for b in grid for c in grid] + \
        [(a, b, c) for c in (-g, g) for b in (-g, g) for a in (-g, g)]
    rng = np.random.default_rng(1)
    corners = (LOCAL_CORNERS[None] * 0.5 + rng.normal(0.0, 0.35, (300, 8, 3))).astype(np.float32)
    sampled = []
    for element in corners.astype(np.float64):
        lowest = np.inf
        for xi, eta, zeta in points:
            local = LOCAL_CORNERS * [xi, eta, zeta] + 1.0
            d = np.column_stack([LOCAL_CORNERS[:, a] * np.prod(np.delete(local, a, axis=1), axis=1) / 8.0
                                 for a in range(3)])
            lowest = min(lowest, np.linalg.det(d.T @ element))
        sampled.append(lowest <= 0.0)
    x, y, z = (np.ascontiguousarray(corners[:, :, a].ravel()) for a in range(3))
    got = twisted(x, y, z, np.arange(8 * len(corners)).reshape(-1, 8))
    sampled = np.array(sampled)
    check((got | ~sampled).all() and int((got & ~sampled).sum()) <= 15 and 50 < sampled.sum() < 250,
          f"twisted: {int(got.sum())} found, {int(sampled.sum())} by sampling, "
          f"{int((sampled & ~got).sum())} of them missed")
    want = [bool(v) for v in got]
    # meshkit info's own test, in C++, on the same elements.
    elements = np.arange(8 * len(corners), dtype=np.int32).reshape(-1, 8)
    records.write_mesh(os.path.join(work, "random"), records.Mesh(x, y, z, elements, np.zeros((0, 4), np.int32),
                                                                  np.ones(len(corners), np.int16)))
    info = meshkit("info", "random", cwd=work, status=1)
    volumes = element_volumes(x, y, z, elements)
    counted = int((np.array(want) & (volumes > 0)).sum())
    check(f"twisted elements:  {counted}\n" in info.stdout, f"info on random elements, {counted} twisted:\n{info.stdout}")
    # meshkit volumes, which import uses, several elements at a time: the same
    # elements 31 times over, so that the lanes and stretches end unevenly.
    tiled = np.tile(elements, (31, 1))
    given = (np.array([len(x), len(tiled)], dtype="<i8").tobytes() + x.astype("<f4").tobytes()
             + y.astype("<f4").tobytes() + z.astype("<f4").tobytes() + tiled.astype("<i4").tobytes())
    run = subprocess.run([TOOL, "volumes", "--twisted"], input=given, capture_output=True, timeout=120)
    flags = np.frombuffer(run.stdout[4 * len(tiled):], dtype=np.uint8)
    check(run.returncode == 0 and list(flags) == want * 31,
          f"meshkit volumes --twisted: status {run.returncode}, {int(flags.sum())} found, {31 * sum(want)} expected")


def without_the_module(work):
    """Where the module fillmesh is not at hand, or refuses the arrays, import
    forms the volumes and twist flags in Python: the same arrays, volumes and
    flags as the module's, no error."""
    from meshkit import volumes
    points, cells = box_mesh(20, 20, 12)[:2]
    handed = volumes.VolumesInput(points, cells)
    arrays = handed.x, handed.y, handed.z, handed.elements
    want = volumes.program_volumes_later(*arrays, with_twisted=True)()
    check(volumes._module() is not None, "fillmesh is not importable with the build's python folder on the path")
    real = volumes._module

    class Refusing:
        def volumes(self, points, hexes):
            raise ValueError("refused")
        twisted = volumes
    for label, stand_in in (("not at hand", lambda: None), ("refusing", Refusing)):
        volumes._module = stand_in
        try:
            got = volumes.program_volumes_later(*arrays, with_twisted=True)()
        finally:
            volumes._module = real
        check(np.array_equal(got[0].view("<i4"), want[0].view("<i4")) and np.array_equal(got[1], want[1]),
              f"without the module ({label}): volumes or twist flags differ")


def no_side_process(work):
    """import and export form the volumes, twist flags and export's arrays in
    process: with MESHKIT_EXECUTABLE a program that leaves a mark and fails,
    they write the same files and lines as meshkit's own run, and nothing
    was started."""
    mark = os.path.join(work, "started")
    stand_in = os.path.join(work, "stand-in")
    with open(stand_in, "w") as out:
        out.write(f"#!/bin/sh\necho \"$@\" >> {mark}\nexit 1\n")
    os.chmod(stand_in, 0o755)
    points, cells, zones, _ = box_mesh(12, 20, 30)  # 7,200 elements in 12 zones
    meshio.write(os.path.join(work, "side.vtu"), meshio.Mesh(points, [("hexahedron", cells)],
                                                             cell_data={"zone": [zones]}))
    env = dict(os.environ, MESHKIT_EXECUTABLE=stand_in, PYTHONPATH=PACKAGES)
    steps = [("import", "side.vtu", "{}"), ("export", "{}", "{}.vtu"), ("export", "{}", "{}.msh")]
    for command, *words in steps:
        mine = subprocess.run(["/usr/bin/python3", "-B", "-P", "-m", "meshkit", command,
                               *(w.format("alone") for w in words)],
                              cwd=work, env=env, capture_output=True, text=True, timeout=300)
        theirs = meshkit(command, *(w.format("own") for w in words), cwd=work)
        written = words[-1]
        same = all(open(os.path.join(work, written.format("alone") + end), "rb").read()
                   == open(os.path.join(work, written.format("own") + end), "rb").read()
                   for end in ((".xyz", ".lam") if command == "import" else ("",)))
        check(mine.returncode == 0 and mine.stdout.replace("alone", "own") == theirs.stdout and same,
              f"{command} with a failing MESHKIT_EXECUTABLE: {mine.returncode} {mine.stdout!r} {mine.stderr!r}")
    check(not os.path.exists(mark), f"import or export started {open(mark).read() if os.path.exists(mark) else ''}")


def zones_by_name(work):
    """--map takes set, block and group names; a name or value not in the file
    is an error that lists those that are."""
    points, cells, zones, _ = box_mesh(4, 1, 1, 0.0)
    sets = {"inner": [np.array([0, 1])], "outer": [np.array([2, 3])]}
    meshio.write(os.path.join(work, "named.inp"), meshio.Mesh(points, [("hexahedron", cells)], cell_sets=sets))
    meshkit("import", "named.inp", "named", "--map", "inner:3,outer:7", cwd=work)
    check(list(records.read_mesh(os.path.join(work, "named")).zones) == [3, 3, 7, 7], "--map by name")
    for text, message in (("inner:3,middle:7", "--map: no 'middle' in element sets in file order; present: 1 (inner), 2 (outer)"),
                          ("inner:3,9:7", "--map: no value 9 in element sets in file order; present: 1 (inner), 2 (outer)")):
        run = meshkit("import", "named.inp", "bad", "--map", text, cwd=work, status=1)
        check(run.stderr.startswith("meshkit: ") and message in run.stderr, f"--map {text}: {run.stderr!r}")
    # A value --map does not name keeps its number.
    meshkit("import", "named.inp", "partial", "--map", "inner:3", cwd=work)
    check(list(records.read_mesh(os.path.join(work, "partial")).zones) == [3, 3, 2, 2], "--map inner:3 alone")


def accepted_but_wrong(work):
    """A twisted hexahedron, a base name fill cannot use, a base that is a
    folder, a LAM file that cannot be written."""
    points, cells, zones, _ = box_mesh(4, 1, 1, 0.0)
    bowtie = cells.copy()
    bowtie[1, [4, 5]] = cells[1, [5, 4]]
    meshio.write(os.path.join(work, "twist.vtu"), meshio.Mesh(points, [("hexahedron", bowtie)]))
    run = meshkit("import", "twist.vtu", "twist", cwd=work, status=1)
    check("1 elements have a Jacobian determinant that is not positive throughout (twisted) (first: 2); --keep-inverted"
          in run.stderr and not os.path.exists(os.path.join(work, "twist.xyz")), f"twisted: {run.stderr!r}")
    run = meshkit("import", "twist.vtu", "twist", "--keep-inverted", cwd=work)
    check("warning: 1 elements have a Jacobian determinant that is not positive throughout" in run.stdout, f"twisted: {run.stdout}")
    info = meshkit("info", "twist", cwd=work, status=1)
    check("1 twisted elements (the Jacobian determinant is not positive throughout): 2 (counting from 1; ParaView counts from 0)" in info.stdout, info.stdout)

    meshio.write(os.path.join(work, "plain.vtu"), meshio.Mesh(points, [("hexahedron", cells)]))
    for base, would in (("my mesh", "fill would open my.xyz and my.lam"),
                        ("v1.2", "fill would open v1.xyz and v1.lam"),
                        ("a_name_of_19_chars_", "fill would open a_name_of_19_chars_. and a_name_of_19_chars_."),
                        ("a_name_of_twenty_chars", "fill stops without opening any file"),
                        ("sixteen_chars_ok", None)):
        run = meshkit("import", "plain.vtu", base, cwd=work)
        warned = [line for line in run.stdout.splitlines() if line.startswith("warning: fill cannot use")]
        check(warned == [] if would is None else len(warned) == 1 and would in warned[0], f"base {base!r}: {warned}")
    run = meshkit("import", "plain.vtu", ".", cwd=work, status=1)
    check("the base name is a folder" in run.stderr and not os.path.exists(os.path.join(work, "..xyz")),
          f"base '.': {run.stderr!r}")

    # BASE.lam a folder: nothing is replaced, and the message names the file.
    meshkit("import", "plain.vtu", "pair", cwd=work)
    before = open(os.path.join(work, "pair.xyz"), "rb").read()
    os.unlink(os.path.join(work, "pair.lam"))
    os.mkdir(os.path.join(work, "pair.lam"))
    meshio.write(os.path.join(work, "other.vtu"), meshio.Mesh(points * 2, [("hexahedron", cells)]))
    run = meshkit("import", "other.vtu", "pair", cwd=work, status=1)
    check(run.stderr == "meshkit: pair.lam: cannot write: Is a directory\n", f"pair: {run.stderr!r}")
    check(open(os.path.join(work, "pair.xyz"), "rb").read() == before, "pair: pair.xyz was replaced")
    check(not [f for f in os.listdir(work) if f.startswith(".meshkit-")], "pair: temporary files left")

    # The two files of an import carry one stamp: a pair whose files came from
    # different runs (a kill -9 between their putting in place) is found.
    meshkit("import", "plain.vtu", "stamped", cwd=work)
    check(os.getxattr(os.path.join(work, "stamped.xyz"), "user.meshkit.pair")
          == os.getxattr(os.path.join(work, "stamped.lam"), "user.meshkit.pair"), "pair: stamps differ")
    meshkit("info", "stamped", cwd=work)
    shutil.copy2(os.path.join(work, "stamped.lam"), os.path.join(work, "earlier.lam"))
    meshkit("import", "plain.vtu", "stamped", cwd=work)
    os.replace(os.path.join(work, "earlier.lam"), os.path.join(work, "stamped.lam"))
    run = meshkit("info", "stamped", cwd=work, status=1)
    check("stamped.xyz and stamped.lam were written by different runs" in run.stdout, f"pair: {run.stdout!r}")


def one_voice(work):
    """Every failure one line that begins with 'meshkit: ' and names the file."""
    meshkit("export", "src", "whole.msh", cwd=work)
    data = open(os.path.join(work, "whole.msh"), "rb").read()
    open(os.path.join(work, "trunc.msh"), "wb").write(data[:len(data) // 2])
    run = meshkit("import", "trunc.msh", "t", cwd=work, status=1)
    check(run.stderr.startswith("meshkit: trunc.msh: cannot read as gmsh") and run.stderr.count("\n") == 1
          and run.stdout == "", f"truncated .msh: {run.stdout!r} {run.stderr!r}")


SIGINT_BIT = 1 << (signal.SIGINT - 1)


def wait_for(process, moment):
    """Waits for a moment of meshkit's start: "exec", meshkit's C++ runs (this
    process's forked child still holds this interpreter's handler, so the
    command line tells the two apart); "handler", meshkit has a handler for
    Ctrl-C or holds it back (before that, as in any program, Ctrl-C ends the
    process by the system's default) or the interpreter runs; "python", the
    interpreter has started on meshkit's script. False if it never comes."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{process.pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{process.pid}/status") as f:
                masks = {line.split(":")[0]: int(line.split()[1], 16) for line in f
                         if line.startswith(("SigCgt:", "SigBlk:"))}
        except (FileNotFoundError, ProcessLookupError):
            return False
        cpp = words[0] == TOOL.encode()
        python = words[1:5] == [b"-B", b"-P", b"-m", b"meshkit"]
        held = (masks["SigCgt"] | masks["SigBlk"]) & SIGINT_BIT
        if {"exec": cpp or python, "handler": (cpp and held) or python, "python": python}[moment]:
            return True
        time.sleep(0.001)
    return False


def interrupts(work):
    """Ctrl-C at any moment of a command, while meshkit's C++ runs, while the
    Python interpreter starts, imports and waits: one line and status 130.
    Each command waits for a FIFO no one writes, so that it cannot end before
    the interrupt however busy the machine is."""
    os.mkfifo(os.path.join(work, "held.xyz"))
    commands = [["info", "held"], ["export", "held", "held.vtu"], ["compare", "held.lam", "held.lam"]]
    rng = random.Random(31)
    # The first round at the interpreter's first instruction; then at random
    # moments of the first half second (the interpreter's start takes a tenth).
    moments = [("export", None)] + [(None, rng.uniform(0, 0.5)) for _ in range(12)]
    for name, delay in moments:
        args = next(c for c in commands if c[0] == name) if name else rng.choice(commands)
        moment = "python" if delay is None else "handler"
        status, out, err, started = interrupt(TOOL, args, work, lambda p: wait_for(p, moment), delay or 0.0)
        when = "as the interpreter starts" if delay is None else f"after {delay:.3f} s"
        check(started and status == 130 and out == ""
              and err in (f"meshkit: {args[0]}: interrupted\n", "meshkit: interrupted\n"),
              f"Ctrl-C {when}, meshkit {' '.join(args)}: status {status}, {out!r} {err!r}")
    # Started with Ctrl-C ignored (a background job of a script), meshkit
    # keeps ignoring it, in C++ and in Python.
    for args in commands[:2]:
        process = subprocess.Popen([TOOL, *args], cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=lambda: signal.signal(signal.SIGINT,
                                                                                          signal.SIG_IGN))
        try:
            wait_for(process, "exec")
            process.send_signal(signal.SIGINT)
            time.sleep(0.2)
            check(process.poll() is None, f"meshkit {' '.join(args)} with Ctrl-C ignored: ended by it")
        finally:
            process.kill()
            process.communicate(timeout=60)


def record_files(work):
    """The Python record layer against the C++ one on the same files."""
    meshkit("box", "b", "--cells", "5", "3", "2", "--jitter", "0.3", "--seed", "9", "--zones", "checker",
            cwd=work)
    meshkit("vtu", "b", cwd=work)
    mesh = records.read_mesh(os.path.join(work, "b"))
    records.write_mesh(os.path.join(work, "c"), mesh)
    for ext in (".xyz", ".lam"):
        check(open(os.path.join(work, "b" + ext), "rb").read() == open(os.path.join(work, "c" + ext), "rb").read(),
              f"records: {ext} written by Python differs from meshkit box's")
    vtu = meshio.read(os.path.join(work, "b.vtu"))
    check((element_volumes(mesh.x, mesh.y, mesh.z, mesh.elements)
           == vtu.cell_data["volume"][0].astype(np.float32)).all(),
          "records: Python's element volumes differ from meshkit vtu's")
    # meshkit's C++ volumes (what import and export use on large meshes) are
    # the same singles as the numpy ones, on a jittered mesh of several chunks.
    meshkit("box", "v", "--cells", "20", "16", "15", "--jitter", "0.4", "--seed", "4", cwd=work)
    v = records.read_mesh(os.path.join(work, "v"))
    stream = b"".join([np.array([v.nz, v.kel], dtype="<i8").tobytes()]
                      + [c.astype("<f4").tobytes() for c in (v.x, v.y, v.z)] + [v.elements.astype("<i4").tobytes()])
    run = subprocess.run([TOOL, "volumes"], input=stream, capture_output=True, timeout=60)
    check(run.returncode == 0 and np.array_equal(np.frombuffer(run.stdout, dtype="<f4").view("<i4"),
                                                  element_volumes(v.x, v.y, v.z, v.elements).view("<i4")),
          "meshkit volumes: not the numpy volumes, bit for bit")
    run = subprocess.run([TOOL, "volumes", "--twisted"], input=stream, capture_output=True, timeout=60)
    from meshkit.volumes import twisted
    check(run.returncode == 0 and np.array_equal(np.frombuffer(run.stdout[4 * v.kel:], dtype=np.uint8) != 0,
                                                  twisted(v.x, v.y, v.z, v.elements)),
          "meshkit volumes --twisted: not the twist flags of import")
    run = subprocess.run([TOOL, "volumes"], input=stream[:-4], capture_output=True, timeout=60)
    check(run.returncode == 1 and run.stderr.startswith(b"meshkit: volumes: "), f"meshkit volumes, short: {run.stderr!r}")
    # What export takes from meshkit's C++ (the counts, the points, the
    # volumes and the cells as written), the same through a pipe and laid out
    # in a file in memory; a file that export's own reader refuses is refused.
    from meshkit.node_order import vtk_from_local
    want = b"".join([np.array([v.nz, v.kel], dtype="<i8").tobytes(), v.points().tobytes(),
                     element_volumes(v.x, v.y, v.z, v.elements).astype("<f8").tobytes(),
                     vtk_from_local(v.elements).astype("<i4").tobytes()])
    memory = os.memfd_create("check")
    try:
        for label, out in (("a pipe", subprocess.PIPE), ("a file in memory", memory)):
            with open(os.path.join(work, "v.xyz"), "rb") as given:
                run = subprocess.run([TOOL, "volumes", "--xyz", "--export"], stdin=given, stdout=out, timeout=60)
            got = run.stdout if out is subprocess.PIPE else os.pread(memory, os.fstat(memory).st_size + 1, 0)
            check(run.returncode == 0 and got == want, f"meshkit volumes --xyz --export, to {label}: not export's arrays")
    finally:
        os.close(memory)
    broken_surface = records.Mesh(v.x, v.y, v.z, v.elements, np.array([[0, 1, 2, v.nz]], dtype=np.int32), v.zones)
    short_header = records.frame_file([np.array([v.nz, v.kel, 0], dtype="<i4"), v.x, v.y, v.z, v.elements,
                                       np.zeros(0, dtype="<i4")])
    records.write_mesh(os.path.join(work, "s"), broken_surface)
    for label, content in (("a surface node outside the nodes", open(os.path.join(work, "s.xyz"), "rb").read()),
                           ("a header of three counts", short_header.tobytes())):
        run = subprocess.run([TOOL, "volumes", "--xyz", "--export"], input=content, capture_output=True, timeout=60)
        check(run.returncode == 1 and run.stderr.startswith(b"meshkit: volumes: "),
              f"meshkit volumes --xyz --export, {label}: status {run.returncode}")
    # Records longer than a segment, an empty one, and damage named by offset.
    path = os.path.join(work, "r.bin")
    payloads = [b"", bytes(range(128)), bytes(129), bytes(1000)]
    records.write_records(path, payloads)
    check([r.tobytes() for r in records.read_records(path, 4)] == payloads, "records: a written file does not read back")
    dump = meshkit("dump", "r.bin", cwd=work)
    check("problems" not in dump.stdout.lower() or "none" in dump.stdout.lower(), f"records: dump:\n{dump.stdout}")
    raw = bytearray(open(path, "rb").read())
    raw[133 + 129] = 7  # the trailing byte of the third record's first segment
    open(path, "wb").write(bytes(raw))
    try:
        records.read_records(path, 4)
        check(False, "records: a broken trailing length byte was not caught")
    except records.RecordError as error:
        check("byte offset 133" in str(error), f"records: {error}")


def refusals(work):
    """Every refusal of import: status 1, the reason, and no files written."""
    points, cells, zones, quads = box_mesh(4, 1, 1, 0.0)
    tetra = np.array([[0, 1, 3, 5]])
    wedge = np.array([[0, 1, 2, 5, 6, 7]])
    pyramid = np.array([[0, 1, 6, 5, 11]])
    many = np.arange(1, len(cells) + 1)
    far = points.copy()
    far[3] = [1e39, 0, 0]
    nan = points.copy()
    nan[1, 2] = np.nan
    close = points.copy()
    close[1] = [1.0 + 1e-12, 0, 0]
    close = np.vstack([close, [[1.0, 0.0, 0.0]]])  # an unused node is left out
    close_cells = cells.copy()
    close_cells[close_cells == 1] = len(close) - 1
    close_cells[0, 0] = 1  # node 1 is used again, now twice near (1, 0, 0)
    mirrored = cells[:, [0, 3, 2, 1, 4, 7, 6, 5]]
    program_order = cells[:, [0, 3, 2, 1, 4, 5, 6, 7]]  # local order written as VTK's
    upside = cells.copy()
    upside[1] = cells[1, [4, 5, 6, 7, 0, 1, 2, 3]]
    big = np.arange(1, len(cells) + 1) + 20
    hexes = lambda c: [("hexahedron", c)]  # noqa: E731
    cases = [
        ("tetrahedra", hexes(cells) + [("tetra", tetra), ("wedge", wedge), ("pyramid", pyramid)], points,
         {}, [], "cells that are not hexahedra: 1 tetra, 1 wedge, 1 pyramid (--skip-other"),
        ("no hexahedra", [("quad", quads)], points, {}, [], "holds no hexahedra"),
        ("21 zones", hexes(np.vstack([cells] * 6)), points, {"zone": [np.arange(1, 6 * len(cells) + 1)]},
         [], "24 zones in cell data 'zone'; at most 20 fit"),
        ("21 zones renumbered", hexes(np.vstack([cells] * 6)), points,
         {"zone": [np.arange(1, 6 * len(cells) + 1)]}, ["--renumber"], "at most 20 fit"),
        ("zone 0", hexes(cells), points, {"zone": [many - 1]}, [], "zone numbers outside 1 to 20 in cell "
         "data 'zone': 0 (--renumber"),
        ("zone 21", hexes(cells), points, {"zone": [big]}, [], "outside 1 to 20 in cell data 'zone': 21, 22"),
        ("--map missing a value", hexes(cells), points, {"zone": [big]}, ["--map", "21:1,22:2"],
         "--map does not say where 23, 24 go"),
        ("fractional zones", hexes(cells), points, {"zone": [many + 0.5]}, [], "not whole numbers"),
        ("--zones unknown", hexes(cells), points, {"zone": [many]}, ["--zones", "region"],
         "has no cell data 'region' (cell data present: zone)"),
        ("too large for single", hexes(cells), far, {}, [], "1 nodes have coordinates that are not finite or do "
         "not fit single precision (first: node 4"),
        ("not a number", hexes(cells), nan, {}, [], "1 nodes have coordinates that are not finite or do not "
         "fit single precision (first: node 2 at (1.0, 0.0, nan))"),
        ("merged in single", hexes(close_cells), close, {}, [], "1 nodes lose their distinctness in single "
         "precision (first: nodes 2 and "),
        ("mirrored order", hexes(mirrored), points, {}, [], "4 elements have a negative or zero volume in "
         "the program's node order (first: 1, 2, 3, 4); --keep-inverted"),
        ("program order as VTK's", hexes(program_order), points, {}, [], "4 elements have a negative"),
        ("one element upside down", hexes(upside), points, {}, [], "1 elements have a negative or zero "
         "volume in the program's node order (first: 2)"),
        ("flat element", hexes(np.vstack([cells, cells[:1, [0, 1, 2, 3, 0, 1, 2, 3]]])), points, {}, [],
         "(first: 5)"),
    ]
    for label, blocks, pts, data, options, message in cases:
        name = "bad.vtu"
        meshio.write(os.path.join(work, name), meshio.Mesh(pts, blocks, cell_data=data))
        run = meshkit("import", name, "bad", *options, cwd=work, status=1)
        check(message in run.stderr, f"refusal '{label}': {run.stderr!r} lacks {message!r}")
        check(not os.path.exists(os.path.join(work, "bad.xyz")), f"refusal '{label}': bad.xyz written")
    for args, status, message in (
            (["import", "missing.vtu", "x"], 1, "missing.vtu: cannot read: No such file"),
            (["import", "bad.txt", "x"], 1, "bad.txt: cannot tell the format"),
            (["import", "bad.vtu"], 2, "the following arguments are required: BASE"),
            (["import", "bad.vtu", "x", "--map", "1:21"], 2, "--map: zone 21 is outside 1 to 20"),
            (["import", "bad.vtu", " x"], 1, "without blanks at either end"),
            (["export", "nothing", "x.vtu"], 1, "cannot read nothing.xyz: No such file or directory"),
            (["export", "bad", "x.unknown"], 1, "x.unknown: cannot tell the format"),
            (["picture", "b", "-o", "x.png", "--clip", "w"], 2, "the axis must be x, y or z"),
            (["compare", "a"], 2, "required: NEW"),
            (["compare", "a", "b"], 1, "cannot read a.xyz: No such file or directory (--mesh BASE names the mesh)")):
        run = meshkit(*args, cwd=work, status=status)
        check(message in run.stderr, f"meshkit {' '.join(args)}: {run.stderr!r} lacks {message!r}")
        check(run.stdout == "" or status == 1, f"meshkit {' '.join(args)}: printed {run.stdout!r}")
    open(os.path.join(work, "bad.txt"), "w").close()

    # The options that say how: skipping other cells, mapping zones, keeping inverted ones.
    meshio.write(os.path.join(work, "mixed.vtu"), meshio.Mesh(
        points, hexes(cells) + [("tetra", tetra), ("quad", quads)], cell_data={"zone": [big, [1], [0]]}))
    run = meshkit("import", "mixed.vtu", "mixed", "--skip-other", "--map", "21:5,22:5,23:20,24:1", cwd=work)
    check("left out: 1 tetra" in run.stdout and "21 -> zone 5: 1 elements" in run.stdout,
          f"--skip-other, --map: {run.stdout}")
    mesh = records.read_mesh(os.path.join(work, "mixed"))
    check(list(mesh.zones) == [5, 5, 20, 1] and len(mesh.surfaces) == 1, f"--map: zones {list(mesh.zones)}")
    meshio.write(os.path.join(work, "inverted.vtu"), meshio.Mesh(points, hexes(mirrored)))
    run = meshkit("import", "inverted.vtu", "inv", "--keep-inverted", cwd=work)
    check("warning: 4 elements have a negative" in run.stdout, f"--keep-inverted: {run.stdout}")
    # Abaqus element sets that overlap, or leave elements out.
    meshio.write(os.path.join(work, "over.inp"), meshio.Mesh(
        points, hexes(cells), cell_sets={"A": [np.array([0, 1])], "B": [np.array([1, 2, 3])]}))
    run = meshkit("import", "over.inp", "over", cwd=work, status=1)
    check("element 2 is in both element sets 'A' and 'B'" in run.stderr, f"overlapping sets: {run.stderr}")
    meshio.write(os.path.join(work, "twice.inp"), meshio.Mesh(
        points, hexes(cells), cell_sets={"A": [np.array([0, 1, 0])], "B": [np.array([2, 3])]}))
    if meshkit("import", "twice.inp", "twice", cwd=work).returncode == 0:
        zones_read = list(records.read_mesh(os.path.join(work, "twice")).zones)
        check(zones_read == [1, 1, 2, 2], f"a set naming an element twice: zones {zones_read}")
    run = meshkit("import", "over.inp", "over", "--sets", "B", cwd=work, status=1)
    check("1 hexahedra are in none of the element sets B (first: element 1)" in run.stderr,
          f"elements in no set: {run.stderr}")


def gmsh_files(work):
    """Gmsh's own files, 2.2 and 4.1, with physical groups: the demo's body."""
    for version in ("2.2", "4.1"):
        name = f"body{version.replace('.', '')}.msh"
        subprocess.run([sys.executable, "-B", os.path.join(SOURCE, "tools", "demo_body.py"), name,
                        "--size", "1.2", "--layers-per-unit", "0.5", "--msh-version", version],
                       cwd=work, check=True, timeout=120)
        source = meshio.read(os.path.join(work, name))
        base = "gmsh" + version.replace(".", "")
        run = meshkit("import", name, base, cwd=work)
        check("1 (inlet) -> zone 1" in run.stdout and "4 (outlet) -> zone 4" in run.stdout,
              f"Gmsh {version}: {run.stdout}")
        cells = np.concatenate([b.data for b in source.cells if b.type == "hexahedron"])
        physical = np.concatenate([d for b, d in zip(source.cells, source.cell_data["gmsh:physical"])
                                   if b.type == "hexahedron"])
        quads = sum(len(b.data) for b in source.cells if b.type == "quad")
        used = np.unique(np.concatenate([b.data.ravel() for b in source.cells if b.type in ("hexahedron", "quad")]))
        renumber = np.full(len(source.points), -1)
        renumber[used] = np.arange(len(used))
        check_imported(work, base, f"Gmsh {version}", source.points[used], renumber[cells], physical, quads)


def compare(work):
    meshkit("box", "k", "--cells", "4", "1", "1", "--zones", "slab-x", cwd=work)
    mesh = records.read_mesh(os.path.join(work, "k"))
    mesh.zones = np.array([1, 2, 11, 11], dtype=np.int16)
    records.write_mesh(os.path.join(work, "k2"), mesh)
    run = meshkit("compare", "k", "k2.lam", "--mesh", "k", cwd=work)
    want = ("4 elements of k.xyz; old k.lam, new k2.lam\n"
            "per zone:\n"
            "  zone  old elements  old volume  new elements  new volume\n"
            "     1             1        0.25             1        0.25\n"
            "     2             1        0.25             1        0.25\n"
            "     3             1        0.25             0           0\n"
            "     4             1        0.25             0           0\n"
            "    11             0           0             2         0.5\n"
            "   all             4           1             4           1\n"
            "elements that changed zone: 2, volume 0.5\n"
            "moved:\n"
            "  from  to  elements  volume\n"
            "     3  11         1    0.25\n"
            "     4  11         1    0.25\n")
    check(run.stdout == want, f"compare:\n{run.stdout}")


# meshkit's Python side with the delay before progress shows set to nothing:
# any import then runs past it.
NO_DELAY = """
import runpy, sys
sys.path[:0] = sys.argv[1].split(":")
from meshkit import progress_line
progress_line.DELAY = 0.0
progress_line.INTERVAL = 0.05
sys.argv = sys.argv[1:]
runpy.run_module("meshkit", run_name="__main__", alter_sys=True)
"""


def stderr_of(args, work, terminal):
    """Status, standard output and standard error of a run whose standard
    error is a terminal (a pty) or a pipe."""
    env = dict(os.environ, MESHKIT_EXECUTABLE=TOOL, PYTHONDONTWRITEBYTECODE="1")
    if not terminal:
        run = subprocess.run(args, cwd=work, env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        return run.returncode, run.stdout.decode(), run.stderr.decode()
    master, slave = pty.openpty()
    process = subprocess.Popen(args, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the last holder of the terminal has closed it
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    out = process.stdout.read().decode()
    process.stdout.close()
    return process.wait(timeout=120), out, seen.decode()


def progress_on_a_terminal(work):
    """An import that runs past the delay shows its stage and share on one line
    of standard error when that is a terminal, rewritten in place and cleared
    at the end; when it is not a terminal, nothing."""
    points, cells, zones, _ = box_mesh(12, 10, 10)
    meshio.write(os.path.join(work, "progress.vtu"), meshio.Mesh(points, [("hexahedron", cells)], cell_data={"zone": [zones]}))
    args = ["/usr/bin/python3", "-B", "-P", "-c", NO_DELAY, PACKAGES, "import", "progress.vtu", "progress"]
    line = re.compile(r"\r\x1b\[Kmeshkit: import progress\.vtu: (starting|reading|checking|writing), \d+% done, \d+ s")
    for terminal in (True, False):
        status, out, err = stderr_of(args, work, terminal)
        check(status == 0 and "wrote progress.xyz and progress.lam" in out,
              f"import with progress (terminal: {terminal}): status {status}\n{out}{err}")
        if terminal:
            check(line.match(err) is not None and err.endswith("\r\x1b[K") and "\n" not in err,
                  f"import on a terminal: progress not shown on one line and cleared: {err!r}")
        else:
            check(err == "", f"import with standard error not a terminal: {err!r} on standard error")


def main():
    with tempfile.TemporaryDirectory(prefix="mesh-formats-") as work:
        # A part that breaks off is one failure; the other parts still run.
        for part in (record_files, meshio_formats, exports, round_trips, twisted_against_the_definition,
                     without_the_module, no_side_process, zones_by_name, accepted_but_wrong,
                     one_voice, interrupts, refusals, gmsh_files, compare, progress_on_a_terminal):
            try:
                part(work)
            except Exception as error:
                failures.append(f"{part.__name__} broke off: {type(error).__name__}: {error}")
    return finish("mesh_formats_check")


if __name__ == "__main__":
    sys.exit(main())
