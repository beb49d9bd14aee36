"""meshkit import and export where data could be lost, doubled or misread
without a word: a Gmsh volume in two physical groups, voxels, twisted and
pinched elements, coordinates that are not numbers, huge zone values, files
that claim more than they hold or crash their reader, the reader's own
wording, --map by name; zone names kept from import to export and back, and
what each format carries besides. Every mesh is made here, small.

Usage: /usr/bin/python3 tests/format_faults_check.py MESHKIT SOURCE_DIR
"""
import io
import os
import re
import signal
import subprocess
import sys
import tempfile

import meshio
import numpy as np

TOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
# meshkit's package and the build's fillmesh, as meshkit puts them on the path.
sys.path[:0] = [os.path.join(SOURCE, "tools", "meshkit", "python"),
                os.path.join(os.path.dirname(os.path.dirname(TOOL)), "python")]
from meshkit import names_file as zone_names  # noqa: E402
from meshkit import record_files as records  # noqa: E402
from check_support import check, failures, finish, run_meshkit, use_files_library  # noqa: E402
use_files_library(TOOL)
from meshkit.node_order import LOCAL_CORNERS  # noqa: E402


def meshkit(*args, cwd, status=0):
    return run_meshkit(TOOL, *args, cwd=cwd, status=status)


def row(nx=4):
    """nx unit hexahedra in a row along x (VTK order), and their points."""
    points = np.array([[i, j, k] for k in range(2) for j in range(2) for i in range(nx + 1)], dtype=np.float64)
    at = lambda i, j, k: (k * 2 + j) * (nx + 1) + i  # noqa: E731
    cells = np.array([[at(i, 0, 0), at(i + 1, 0, 0), at(i + 1, 1, 0), at(i, 1, 0),
                       at(i, 0, 1), at(i + 1, 0, 1), at(i + 1, 1, 1), at(i, 1, 1)] for i in range(nx)])
    return points, cells


def one_line(run, name):
    """A refusal: one line that begins with 'meshkit: NAME: '."""
    return run.stderr.startswith(f"meshkit: {name}: ") and run.stderr.count("\n") == 1


def gmsh_volume_in_two_groups(work):
    """Gmsh's own 2.2 and 4.1 files of two volumes, the first in both physical
    groups 'solid' and 'all': refused with the groups named; mapped to one
    zone, each element once."""
    import gmsh
    gmsh.initialize([], False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.model.add("two")
        first = gmsh.model.occ.addBox(0, 0, 0, 3, 2, 1)
        second = gmsh.model.occ.addBox(3, 0, 0, 1, 2, 1)
        gmsh.model.occ.fragment([(3, first)], [(3, second)])
        gmsh.model.occ.synchronize()
        for _, tag in gmsh.model.getEntities(1):
            gmsh.model.mesh.setTransfiniteCurve(tag, 3)
        for _, tag in gmsh.model.getEntities(2):
            gmsh.model.mesh.setTransfiniteSurface(tag)
            gmsh.model.mesh.setRecombine(2, tag)
        for _, tag in gmsh.model.getEntities(3):
            gmsh.model.mesh.setTransfiniteVolume(tag)
        gmsh.model.addPhysicalGroup(3, [1], 1)
        gmsh.model.setPhysicalName(3, 1, "solid")
        gmsh.model.addPhysicalGroup(3, [1, 2], 2)
        gmsh.model.setPhysicalName(3, 2, "all")
        gmsh.model.mesh.generate(3)
        for version in (2.2, 4.1):
            gmsh.option.setNumber("Mesh.MshFileVersion", version)
            gmsh.write(os.path.join(work, f"two{int(version * 10)}.msh"))
    finally:
        gmsh.finalize()
    for name, message in (("two22.msh", "8 hexahedra are listed twice with different zones (first: elements "),
                          ("two41.msh", "8 hexahedra (first: element 1) are in both physical groups 1 (solid) "
                                        "and 2 (all), which would be zones 1 and 2")):
        run = meshkit("import", name, "two", cwd=work, status=1)
        check(one_line(run, name) and message in run.stderr and "(solid)" in run.stderr and "(all)" in run.stderr,
              f"{name}, a volume in two groups: {run.stderr!r}")
        check(not os.path.exists(os.path.join(work, "two.xyz")), f"{name}: files written")
        run = meshkit("import", name, "one", "--map", "solid:1,all:1", cwd=work)
        mesh = records.read_mesh(os.path.join(work, "one"))
        check(mesh.kel == 16 and (mesh.zones == 1).all(), f"{name} mapped to one zone: {mesh.kel} elements")
        # Each group's count leaves out the elements written once already.
        counted = [int(n) for n in re.findall(r"-> zone 1: (\d+) elements\n", run.stdout)]
        check(len(counted) == 2 and sum(counted) == 16, f"{name} mapped to one zone: {run.stdout}")
        info = meshkit("info", "one", cwd=work)
        check("total volume:      8\n" in info.stdout, f"{name} mapped to one zone: {info.stdout}")


def voxels(work):
    """VTK voxels, alone and beside hexahedra, in XML and legacy files: each
    a hexahedron with positive volume."""
    import vtk
    points, cells = row(3)
    grid = vtk.vtkUnstructuredGrid()
    vtk_points = vtk.vtkPoints()
    for p in points:
        vtk_points.InsertNextPoint(*p)
    grid.SetPoints(vtk_points)
    as_voxel = [0, 1, 3, 2, 4, 5, 7, 6]  # x fastest, then y, then z
    for kinds, name in (((11, 11, 11), "voxels"), ((12, 11, 12), "mixed")):
        grid.Reset()
        grid.SetPoints(vtk_points)
        for kind, cell in zip(kinds, cells):
            grid.InsertNextCell(kind, 8, [int(n) for n in (cell[as_voxel] if kind == 11 else cell)])
        legacy42 = vtk.vtkUnstructuredGridWriter()
        legacy42.SetFileVersion(42)
        for writer, ext in ((vtk.vtkXMLUnstructuredGridWriter(), ".vtu"), (vtk.vtkUnstructuredGridWriter(), ".vtk"),
                            (legacy42, "-42.vtk")):
            writer.SetFileName(os.path.join(work, name + ext))
            writer.SetInputData(grid)
            writer.Write()
            run = meshkit("import", name + ext, "vox", cwd=work)
            info = meshkit("info", "vox", cwd=work)
            check(run.returncode == 0 and "elements:          3\n" in info.stdout
                  and "total volume:      3\n" in info.stdout and "problems:          none" in info.stdout,
                  f"{name}{ext}: {run.stdout}{run.stderr}{info.stdout}")


def twisted_and_pinched(work):
    """A hexahedron with its top face turned half a turn: its Jacobian
    determinant is positive at the corners and the Gauss points and zero on
    the mid-plane. import refuses it, info and volumes --twisted find it, and
    the Python and C++ tests agree."""
    points, cells = row(2)
    turned = np.vstack([points, [[2.0, 1.0, 2.0], [1.0, 1.0, 2.0], [1.0, 0.0, 2.0], [2.0, 0.0, 2.0]]])
    # The second element's top face goes round the other way: node 4 above node 2.
    top = cells[1, 4:]
    cells = np.vstack([cells, [[top[0], top[1], top[2], top[3], 12, 13, 14, 15]]])
    meshio.write(os.path.join(work, "turned.vtu"), meshio.Mesh(turned, [("hexahedron", cells)]))
    run = meshkit("import", "turned.vtu", "turned", cwd=work, status=1)
    check(one_line(run, "turned.vtu") and "1 elements have a Jacobian determinant that is not positive "
          "throughout (twisted) (first: 3)" in run.stderr, f"turned top: {run.stderr!r}")
    meshkit("import", "turned.vtu", "turned", "--keep-inverted", cwd=work)
    info = meshkit("info", "turned", cwd=work, status=1)
    check("twisted elements:  1\n" in info.stdout and "inverted elements: 0\n" in info.stdout,
          f"turned top, info: {info.stdout}")
    mesh = records.read_mesh(os.path.join(work, "turned"))
    from meshkit.volumes import twisted
    stream = (np.array([mesh.nz, mesh.kel], dtype="<i8").tobytes() + b"".join(c.astype("<f4").tobytes() for c in
              (mesh.x, mesh.y, mesh.z)) + mesh.elements.astype("<i4").tobytes())
    run = subprocess.run([TOOL, "volumes", "--twisted"], input=stream, capture_output=True, timeout=60)
    flags = list(np.frombuffer(run.stdout[4 * mesh.kel:], dtype=np.uint8))
    check(flags == [0, 0, 1] and list(twisted(mesh.x, mesh.y, mesh.z, mesh.elements)) == [False, False, True],
          f"turned top: volumes --twisted {flags}")
    # The unit cube turned by a little and by nearly half a turn at the top:
    # sound until the turn reaches the half.
    for angle, unsound in ((0.1, False), (1.5, False), (np.pi, True)):
        cube = LOCAL_CORNERS.copy()
        upper = cube[:, 2] > 0
        c, s = np.cos(angle), np.sin(angle)
        cube[upper, :2] = cube[upper, :2] @ np.array([[c, s], [-s, c]])
        x, y, z = (cube[:, a].astype(np.float32) for a in range(3))
        got = bool(twisted(x, y, z, np.arange(8)[None])[0])
        check(got == unsound, f"top turned by {angle}: twisted {got}")


def not_numbers_on_export(work):
    """export refuses coordinates that are not finite numbers, in every format."""
    meshkit("box", "nan", "--cells", "2", "1", "1", cwd=work)
    mesh = records.read_mesh(os.path.join(work, "nan"))
    mesh.x[3] = np.nan
    records.write_mesh(os.path.join(work, "nan"), mesh)
    for name in ("nan.vtu", "nan.inp", "nan.msh", "nan.e"):
        run = meshkit("export", "nan", name, cwd=work, status=1)
        check(one_line(run, "nan.xyz") and "not finite numbers (first: node 4" in run.stderr
              and not os.path.exists(os.path.join(work, name)), f"export {name} of NaN: {run.stderr!r}")


def xdmf_with_its_data(work):
    """An .xdmf file and its .h5 data are written whole or not at all: where
    the data cannot be put in place, the .xdmf keeps its old content (and
    still matches the old data), and no other file is left."""
    folder = os.path.join(work, "xdmf-pair")
    os.mkdir(folder)
    meshkit("box", "m", "--cells", "2", "1", "1", cwd=folder)
    meshkit("export", "m", "m.xdmf", cwd=folder)
    old = {name: open(os.path.join(folder, name), "rb").read() for name in ("m.xdmf", "m.h5")}
    meshkit("box", "m", "--cells", "3", "1", "1", cwd=folder)
    os.rename(os.path.join(folder, "m.h5"), os.path.join(folder, "kept.h5"))
    os.mkdir(os.path.join(folder, "m.h5"))
    run = meshkit("export", "m", "m.xdmf", cwd=folder, status=1)
    check(one_line(run, "m.h5"), f"xdmf pair: {run.stderr!r}")
    check(open(os.path.join(folder, "m.xdmf"), "rb").read() == old["m.xdmf"], "xdmf pair: the .xdmf was replaced")
    os.rmdir(os.path.join(folder, "m.h5"))
    os.rename(os.path.join(folder, "kept.h5"), os.path.join(folder, "m.h5"))
    check(sorted(os.listdir(folder)) == ["m.h5", "m.lam", "m.xdmf", "m.xyz"], f"xdmf pair: {os.listdir(folder)}")
    meshkit("import", "m.xdmf", "back", cwd=folder)
    check(records.read_mesh(os.path.join(folder, "back")).kel == 2, "xdmf pair: the old pair no longer reads")


def huge_zone_values(work):
    """A float zone of 1e30: named without numpy's warnings, and numbered last by --renumber."""
    points, cells = row(4)
    meshio.write(os.path.join(work, "huge.vtu"), meshio.Mesh(points, [("hexahedron", cells)],
                                                             cell_data={"zone": [np.array([1e30, 1.0, 2.0, 3.0])]}))
    run = meshkit("import", "huge.vtu", "huge", cwd=work, status=1)
    check(one_line(run, "huge.vtu") and "1000000000000000019884624838656" in run.stderr, f"1e30: {run.stderr!r}")
    run = meshkit("import", "huge.vtu", "huge", "--renumber", cwd=work)
    zones = list(records.read_mesh(os.path.join(work, "huge")).zones)
    check(run.stderr == "" and zones == [4, 1, 2, 3], f"1e30 renumbered: zones {zones}, {run.stderr!r}")


MSH41_FAR_TAGS = """$MeshFormat
4.1 0 8
$EndMeshFormat
$Nodes
1 2 {tag} {last}
3 1 0 2
{tag}
{last}
0 0 0
1 0 0
$EndNodes
$Elements
1 1 1 1
1 1 1 1
1 {tag} {last}
$EndElements
"""


def claims_beyond_the_file(work):
    """Files that claim far more than they hold: node tags near 10^9 and
    10^12, counts of 10^12 nodes or cells. Each is one line naming the file,
    quickly, within a bounded memory."""
    cases = {
        "tags9.msh": MSH41_FAR_TAGS.format(tag=999999998, last=999999999),
        "tags12.msh": MSH41_FAR_TAGS.format(tag=999999999998, last=999999999999),
        "count.msh": "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n1000000000000\n1 0 0 0\n$EndNodes\n",
        "count.vtk": "# vtk DataFile Version 4.2\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 1000000000000 double\n"
                     "0 0 0\nCELLS 1000000000000 9\n8 0 0 0 0 0 0 0 0\n",
    }
    for name, text in cases.items():
        open(os.path.join(work, name), "w").write(text)
        run = subprocess.run(["prlimit", f"--as={8 << 30}", TOOL, "import", name, "far"], cwd=work,
                             capture_output=True, text=True, timeout=60)
        check(run.returncode == 1 and one_line(run, name) and "memory" not in run.stderr.split(":")[1],
              f"{name}: status {run.returncode}, {run.stderr!r}")
    # The bound comes from the file's size, not from what the machine has: a
    # reader of a small file may not even reserve 5 GB (reserved, not filled).
    from meshkit.formats import reading
    try:
        with reading.memory_guard(os.path.join(work, "tags9.msh")):
            np.empty(5 << 30, dtype=np.uint8)
        check(False, "a reader of a small file reserved 5 GB")
    except reading.ReadFailure as failure:
        check(f"a file of {os.path.getsize(os.path.join(work, 'tags9.msh'))} bytes" in str(failure),
              f"memory bound: {failure}")


MESHIO_WORDS = ("ReadError", "object has no attribute", "reshape", "concatenate", "Incompatible", "Traceback",
                "Error:", "len(")


def in_own_words(work):
    """Files the reader refuses: one line naming the file, in meshkit's words."""
    points, cells = row(3)
    meshio.write(os.path.join(work, "whole.vtk"), meshio.Mesh(points, [("hexahedron", cells)]), binary=False)
    meshio.write(os.path.join(work, "whole.msh"), meshio.Mesh(points, [("hexahedron", cells)]),
                 file_format="gmsh22", binary=False)
    legacy = open(os.path.join(work, "whole.vtk")).read()
    msh = open(os.path.join(work, "whole.msh")).read()
    cases = {
        "empty.vtu": '<?xml version="1.0"?>\n<VTKFile type="UnstructuredGrid" version="0.1">\n<UnstructuredGrid>\n'
                     '<Piece NumberOfPoints="0" NumberOfCells="0">\n<Points><DataArray type="Float64" '
                     'NumberOfComponents="3" format="ascii"></DataArray></Points>\n<Cells>\n<DataArray '
                     'type="Int64" Name="connectivity" format="ascii"></DataArray>\n<DataArray type="Int64" '
                     'Name="offsets" format="ascii"></DataArray>\n<DataArray type="UInt8" Name="types" '
                     'format="ascii"></DataArray>\n</Cells>\n</Piece>\n</UnstructuredGrid>\n</VTKFile>\n',
        "nothing.vtu": "",
        "short.vtk": legacy[:legacy.index("CELL_TYPES")],
        "short.msh": msh[:len(msh) * 2 // 3],
        "tags.msh": msh.replace("$Elements\n3\n", "$Elements\n4\n"),
        "text.inp": "*NODE\n1, a, b, c\n",
    }
    for name, text in cases.items():
        open(os.path.join(work, name), "w").write(text)
        run = meshkit("import", name, "own", cwd=work, status=1)
        check(one_line(run, name) and not any(word in run.stderr for word in MESHIO_WORDS),
              f"{name}: {run.stderr!r}")


def crashing_reader(work):
    """A reader that crashes (the netCDF library on an Exodus file with a few
    bytes repeated) ends in one meshkit line, not in the crash."""
    meshkit("box", "ex", "--cells", "3", "2", "2", "--zones", "slab-x", cwd=work)
    meshkit("export", "ex", "ex.e", cwd=work)
    data = open(os.path.join(work, "ex.e"), "rb").read()
    for start, size in ((10379, 4), (10476, 8), (len(data) // 2, 16)):
        name = f"damaged{start}.e"
        open(os.path.join(work, name), "wb").write(data[:start] + data[start:start + size] * 3 + data[start + size:])
        run = subprocess.run([TOOL, "import", name, "damaged"], cwd=work, capture_output=True, text=True, timeout=60)
        check(run.returncode in (0, 1) and (run.returncode == 0 or one_line(run, name)),
              f"{name}: status {run.returncode}, {run.stderr!r}")
    # The same for any reader run in a process of its own: a crash is a refusal.
    import dataclasses
    from meshkit.formats import FORMATS, reading
    kept = FORMATS["exodus"]
    FORMATS["exodus"] = dataclasses.replace(kept, read=lambda path: os.kill(os.getpid(), signal.SIGSEGV))
    try:
        reading.read(os.path.join(work, "ex.e"), "exodus")
        check(False, "a crashing reader was not reported")
    except reading.ReadFailure as failure:
        check("crashed" in str(failure), f"a crashing reader: {failure}")
    finally:
        FORMATS["exodus"] = kept


def progress_while_meshio_works():
    """The progress line reaches the terminal while meshio's own output is held back."""
    from meshkit import progress_line as progress
    from meshkit.failures import quiet_meshio

    class Terminal(io.StringIO):
        def isatty(self):
            return True
    terminal, real = Terminal(), sys.stderr
    progress.DELAY, progress.INTERVAL = 0.0, 0.02
    sys.stderr = terminal
    try:
        progress.start("export x.inp")
        progress.stage("writing", 0.5)
        with quiet_meshio():
            import time
            time.sleep(0.3)
            shown = terminal.getvalue()
        progress.done()
    finally:
        sys.stderr = real
    check("meshkit: export x.inp: writing, 50% done" in shown, f"progress while meshio works: {shown!r}")


def map_by_name(work):
    """--map: a name only on cells of another type is not a hexahedron's; a
    group mapped twice (by name and by value) is refused; Abaqus set names
    that differ only in case are one set."""
    points, cells = row(4)
    quads = cells[:1, :4]
    meshio.write(os.path.join(work, "cap.msh"), meshio.Mesh(
        points, [("hexahedron", cells), ("quad", quads)],
        cell_data={"gmsh:physical": [np.ones(4, dtype=int), np.array([2])],
                   "gmsh:geometrical": [np.ones(4, dtype=int), np.array([2])]},
        field_data={"solid": np.array([1, 3]), "cap": np.array([2, 2])}), file_format="gmsh22")
    for options, message in ((["--skip-other", "--map", "solid:1,cap:2"], "--map: no 'cap' in Gmsh physical groups"),
                             (["--map", "solid:1,1:2"], "--map: 1 (solid) is mapped twice, to zones 1 and 2")):
        run = meshkit("import", "cap.msh", "cap", *options, cwd=work, status=1)
        check(one_line(run, "cap.msh") and message in run.stderr, f"--map {options}: {run.stderr!r}")
    run = meshkit("import", "cap.msh", "cap", "--map", "solid:1,solid:2", cwd=work, status=2)
    check("--map: solid is mapped twice" in run.stderr, f"--map solid:1,solid:2: {run.stderr!r}")
    meshio.write(os.path.join(work, "case.inp"), meshio.Mesh(
        points, [("hexahedron", cells)], cell_sets={"ZONE1": [np.array([0, 1])], "Zone1": [np.array([2, 3])]}))
    run = meshkit("import", "case.inp", "case", cwd=work)
    zones = list(records.read_mesh(os.path.join(work, "case")).zones)
    check(zones == [1, 1, 1, 1], f"sets ZONE1 and Zone1: zones {zones}\n{run.stdout}")


def names_end_to_end(work):
    """Names given at import (by --map, or by the file) go out with export in
    Gmsh 2.2 and 4.1, Exodus and Abaqus files, and come back with their zones."""
    points, cells = row(4)
    meshio.write(os.path.join(work, "named.inp"), meshio.Mesh(
        points, [("hexahedron", cells)], cell_sets={"inner": [np.array([0, 1])], "outer": [np.array([2, 3])],
                                                     "rest": [np.zeros(0, dtype=int)]}))
    meshkit("import", "named.inp", "nm", "--map", "inner:3,outer:7", cwd=work)
    check(zone_names.read(os.path.join(work, "nm")) == {3: "inner", 7: "outer"},
          f"import: names {zone_names.read(os.path.join(work, 'nm'))}")
    for name, options in (("nm.msh", []), ("nm41.msh", ["--format", "gmsh"]), ("nm.e", []), ("nm.inp", []),
                          ("nma.msh", ["--ascii"]), ("nma41.msh", ["--format", "gmsh", "--ascii"])):
        meshkit("export", "nm", name, *options, cwd=work)
        base = "back-" + name.replace(".", "-")
        meshkit("import", name, base, cwd=work)
        back = records.read_mesh(os.path.join(work, base))
        names = zone_names.read(os.path.join(work, base))
        check(list(back.zones) == [3, 3, 7, 7] and names == {3: "inner", 7: "outer"},
              f"{name}: zones {list(back.zones)}, names {names}")
    check(open(os.path.join(work, "nma.msh"), "rb").read().isascii(), "--ascii: not text")
    # info's zone table and audit's misplaced rows name the zones.
    info = meshkit("info", "nm", cwd=work)
    check("zone  elements  volume  name\n" in info.stdout and "   3         2  2       inner\n" in info.stdout,
          f"info with names: {info.stdout}")
    mesh = records.read_mesh(os.path.join(work, "nm"))
    mesh.zones[:] = 7
    records.write_mesh(os.path.join(work, "moved"), mesh)
    audit = meshkit("audit", "nm", "moved", cwd=work)
    check("(inner -> ZONE7)\n" in audit.stdout, f"audit with names: {audit.stdout}")
    # A picture's legend: "3 inner", "7 outer".
    from meshkit import picture
    legend = picture.legend_panel([3, 7], 400, picture.names_of([os.path.join(work, "moved"),
                                                                 os.path.join(work, "nm.xyz")]))
    actors = legend.GetActors2D()
    actors.InitTraversal()
    texts = [actors.GetNextActor2D().GetInput() for _ in range(actors.GetNumberOfItems())]
    check("3 inner" in texts and "7 outer" in texts, f"legend with names: {texts}")
    # The audit picture names the true zones as the prototype does.
    names = picture.names_of([os.path.join(work, "nm")])
    check([picture.true_zone_label(z, names) for z in (0, 3, 5)] == ["outside", "3 inner", "5"],
          f"audit picture's legend: {names}")
    drawn = meshkit("audit", "nm", "moved", "--picture", "moved.png", cwd=work)
    check(os.path.exists(os.path.join(work, "moved.png")), f"audit picture with names: {drawn.stderr!r}")
    # Without names: ZONE<n>.
    meshkit("box", "plain", "--cells", "2", "1", "1", "--zones", "slab-x", cwd=work)
    meshkit("export", "plain", "plain.msh", cwd=work)
    check(list(meshio.read(os.path.join(work, "plain.msh")).field_data) == ["ZONE1", "ZONE2"], "unnamed groups")


def what_formats_carry(work):
    """Exodus carries 'zone' and 'volume' as element variables; Abaqus a
    solid section per zone set; --help lists the formats; the data left out
    is named in one line; repeated nodes are warned about."""
    import netCDF4
    meshkit("box", "carry", "--cells", "3", "1", "1", "--zones", "slab-x", cwd=work)
    meshkit("export", "carry", "carry.e", cwd=work)
    with netCDF4.Dataset(os.path.join(work, "carry.e")) as nc:
        names = [b"".join(r).decode().strip("\0") for r in nc.variables["name_elem_var"][:].data]
        zone = [float(nc.variables[f"vals_elem_var1eb{b}"][0][0]) for b in (1, 2, 3)]
        volume = sum(float(nc.variables[f"vals_elem_var2eb{b}"][0].sum()) for b in (1, 2, 3))
    check(names == ["zone", "volume"] and zone == [1.0, 2.0, 3.0] and abs(volume - 1.0) < 1e-6,
          f"Exodus element variables: {names}, {zone}, {volume}")
    meshkit("export", "carry", "carry.inp", cwd=work)
    text = open(os.path.join(work, "carry.inp")).read()
    check(all(f"*SOLID SECTION, ELSET=ZONE{k}, MATERIAL=ZONE{k}\n" in text for k in (1, 2, 3)),
          "Abaqus: a solid section per zone set")
    for command, extensions in (("import", (".msh", ".inp", ".e .exo", ".vtu", ".vtk", ".xdmf", ".cgns")),
                                ("export", (".msh", ".inp", ".e .exo", ".vtu", ".vtk", ".xdmf", ".mesh", ".bdf"))):
        run = meshkit(command, "--help", cwd=work)
        check(all(e in run.stdout for e in extensions) and "Formats" in run.stdout, f"{command} --help")
    points, cells = row(2)
    points = np.vstack([points, points[:1], [[9.0, 9.0, 9.0]]])
    cells[1, 0] = len(points) - 2  # node 1 again, as a node of its own
    meshio.write(os.path.join(work, "extra.vtu"), meshio.Mesh(
        points, [("hexahedron", cells), ("tetra", np.array([[0, 1, 2, 4]]))],
        cell_data={"stress": [np.zeros(2), np.zeros(1)]}, point_data={"T": np.zeros(len(points))}))
    run = meshkit("import", "extra.vtu", "extra", "--skip-other", cwd=work)
    check("left out: 1 tetra, cell data stress, point data T, 1 node that no element uses\n" in run.stdout
          and "warning: 1 nodes lie where another node lies (first: nodes 1 and 13" in run.stdout,
          f"left out: {run.stdout}")


def main():
    with tempfile.TemporaryDirectory(prefix="format-faults-") as work:
        for part in (gmsh_volume_in_two_groups, voxels, twisted_and_pinched, not_numbers_on_export,
                     xdmf_with_its_data, huge_zone_values, claims_beyond_the_file, in_own_words, crashing_reader, map_by_name,
                     names_end_to_end, what_formats_carry):
            try:
                part(work)
            except Exception as error:
                failures.append(f"{part.__name__} broke off: {type(error).__name__}: {error}")
        try:
            progress_while_meshio_works()
        except Exception as error:
            failures.append(f"progress_while_meshio_works broke off: {type(error).__name__}: {error}")
    return finish("format_faults_check")


if __name__ == "__main__":
    sys.exit(main())
