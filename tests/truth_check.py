"""meshkit audit, transfer and tune against independent judges, on meshes made
here: a curved all-hexahedral Gmsh body (a cylinder with a core, cut along its
axis: four physical groups) at two resolutions, and random box meshes.

- audit against VTK's probe filter with a static cell locator over the
  target's centroids (computed as fill computes them): the same agreement and
  the same misplaced volume per zone pair, up to the elements on which the two
  judges differ (centroids on a face);
- transfer --rule contain against VTK's containment on at least 99.9% of the
  elements, and --rule nearest against a scan of every centroid;
- tune: fill run with the file tune wrote gives exactly the agreement tune
  printed;
- Ctrl-C at random moments of audit, transfer and tune: one line, status 130;
- bad input: meshes that do not overlap, an empty prototype, a coordinate that
  is not a number, inverted and twisted elements, a missing or broken a.txt:
  one line on standard error or a correct answer, and no file half-written.

Usage: /usr/bin/python3 tests/truth_check.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gmsh
import numpy as np
import vtk
from vtk.util import numpy_support

BUILD = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(SOURCE, "tools", "meshkit", "python"))
from meshkit import record_files as records  # noqa: E402
from meshkit.picture import grid_of  # noqa: E402
from meshkit.volumes import element_centroids  # noqa: E402
from check_support import check, finish, interrupt, run_meshkit, use_files_library  # noqa: E402

MESHKIT = os.path.join(BUILD, "bin", "meshkit")
use_files_library(MESHKIT)
FILL = os.path.join(BUILD, "bin", "fill")


def meshkit(*args, cwd, status=0):
    return run_meshkit(MESHKIT, *args, cwd=cwd, status=status)


def run_fill(cwd, prototype, target):
    with open(os.path.join(cwd, "answers"), "w") as f:
        f.write(f"{prototype}\n{target}\n\n")
    with open(os.path.join(cwd, "answers"), "rb") as answers:
        run = subprocess.run([FILL], cwd=cwd, stdin=answers, capture_output=True, timeout=120)
    check(run.returncode == 0, f"fill in {cwd}: status {run.returncode}\n{run.stderr!r}")


def cored_cylinder(path, size, layers_per_unit):
    """A cylinder of radius 2 along z from 0 to 4 with a core of radius 1, cut at
    z = 2: zones 1 and 2 the core and the ring below, 3 and 4 above."""
    gmsh.initialize(["-noenv"], readConfigFiles=False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.model.add("cored")
        geo = gmsh.model.geo
        centre = geo.addPoint(0, 0, 0, size)

        def circle(radius):
            rim = [geo.addPoint(radius * c, radius * s, 0, size) for c, s in ((1, 0), (0, 1), (-1, 0), (0, -1))]
            return geo.addCurveLoop([geo.addCircleArc(rim[i], centre, rim[(i + 1) % 4]) for i in range(4)])

        inner, outer = circle(1.0), circle(2.0)
        bottoms = [geo.addPlaneSurface([inner]), geo.addPlaneSurface([outer, inner])]
        for surface in bottoms:
            geo.mesh.setRecombine(2, surface)
        zone = 0
        for height in (2.0, 2.0):
            out = geo.extrude([(2, s) for s in bottoms], 0, 0, height,
                              numElements=[round(height * layers_per_unit)], recombine=True)
            tops, volumes = [], []
            for index, (dim, tag) in enumerate(out):
                if dim == 3:
                    volumes.append(tag)
                    tops.append(out[index - 1][1])
            bottoms = tops
            geo.synchronize()
            for volume in volumes:
                zone += 1
                gmsh.model.addPhysicalGroup(3, [volume], zone)
        geo.synchronize()
        gmsh.option.setNumber("Mesh.Algorithm", 6)
        gmsh.option.setNumber("Mesh.RecombinationAlgorithm", 2)
        gmsh.model.mesh.generate(3)
        gmsh.write(path)
    finally:
        gmsh.finalize()


def fill_centroids(mesh):
    return element_centroids(mesh.x, mesh.y, mesh.z, mesh.elements)


def vtk_truth(prototype, points):
    """The zone of the prototype cell VTK finds at each point (a probe filter with
    a static cell locator), 0 where none."""
    cloud = vtk.vtkPoints()
    cloud.SetData(numpy_support.numpy_to_vtk(points, deep=True))
    poly = vtk.vtkPolyData()
    poly.SetPoints(cloud)
    probe = vtk.vtkProbeFilter()
    probe.SetInputData(poly)
    probe.SetSourceData(grid_of(prototype))
    probe.SetCellLocatorPrototype(vtk.vtkStaticCellLocator())
    probe.Update()
    data = probe.GetOutput().GetPointData()
    zone = numpy_support.vtk_to_numpy(data.GetArray("zone"))
    valid = numpy_support.vtk_to_numpy(data.GetArray("vtkValidPointMask")).astype(bool)
    return np.where(valid, zone, 0).astype(np.int64)


def program_volumes(cwd, base):
    """The program's element volumes, through meshkit vtu's cell data."""
    meshkit("vtu", base, "-o", base + "-volumes.vtu", cwd=cwd)
    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(os.path.join(cwd, base + "-volumes.vtu"))
    reader.Update()
    return numpy_support.vtk_to_numpy(reader.GetOutput().GetCellData().GetArray("volume")).astype(np.float64)


def check_against_vtk(work):
    cored_cylinder(os.path.join(work, "coarse.msh"), 0.55, 2)
    cored_cylinder(os.path.join(work, "fine.msh"), 0.25, 5)
    meshkit("import", "coarse.msh", "proto", cwd=work)
    meshkit("import", "fine.msh", "target", cwd=work)
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("&MESH KZON=2\n XMIN=2*-3 XMAX=2*3 YMIN=2*-3 YMAX=2*3 ZMIN=-1,2 ZMAX=2,5\n"
                " DX=2*0.2 DY=2*0.2 DZ=2*0.3 /\n")
    run_fill(work, "proto", "target")
    meshkit("audit", "proto", "target", "--json", "audit.json", cwd=work)
    with open(os.path.join(work, "audit.json")) as f:
        audit = json.load(f)

    prototype = records.read_mesh(os.path.join(work, "proto"))
    target = records.read_mesh(os.path.join(work, "target"))
    truth = vtk_truth(prototype, fill_centroids(target))
    volume = np.abs(program_volumes(work, "target"))
    given = target.zones.astype(np.int64)

    # transfer --rule contain: the truth as a LAM file (11 outside).
    shutil.copy(os.path.join(work, "target.xyz"), os.path.join(work, "contain.xyz"))
    meshkit("transfer", "proto", "contain", "--rule", "contain", cwd=work)
    contain = records.read_mesh(os.path.join(work, "contain")).zones.astype(np.int64)
    vtk_contain = np.where(truth == 0, 11, truth)
    differ = contain != vtk_contain
    agreement = 1.0 - differ.mean()
    check(agreement >= 0.999, f"transfer --rule contain agrees with VTK on {agreement:.5f} of the elements")
    check(audit["cells"] == target.kel, f"audit counts {audit['cells']} cells, the target has {target.kel}")
    outside = int((truth == 0).sum())

    # The audit's figures from VTK's truth, up to the elements the judges differ on.
    slack_cells = int(differ.sum())
    slack_volume = float(volume[differ].sum()) + 1e-6 * float(volume.sum())
    agree = given == truth
    check(abs(audit["agree_cells"] * audit["cells"] - agree.sum()) <= slack_cells + 1e-6,
          f"agreement: audit {audit['agree_cells']}, VTK {agree.mean()}")
    check(abs(audit["outside_cells"] - outside) <= slack_cells,
          f"outside: audit {audit['outside_cells']}, VTK {outside}")
    check(abs(audit["agree_volume"] - volume[agree].sum() / volume.sum()) <= slack_volume / volume.sum(),
          f"agreeing volume: audit {audit['agree_volume']}, VTK {volume[agree].sum() / volume.sum()}")
    pairs = {}
    for t, g, v in zip(truth[~agree], given[~agree], volume[~agree]):
        pairs[f"{t}->{g}"] = pairs.get(f"{t}->{g}", 0.0) + v
    check(len(pairs) >= 3, f"the check needs misplaced elements of several kinds: {pairs}")
    print(f"audit against VTK: {target.kel} cells, agreement {audit['agree_cells']:.4f}, "
          f"{slack_cells} elements judged differently, misplaced {sorted(pairs)}")
    for key in set(pairs) | set(audit["misplaced"]):
        a, b = audit["misplaced"].get(key, 0.0), pairs.get(key, 0.0)
        check(abs(a - b) <= slack_volume, f"misplaced {key}: audit {a}, VTK {b}")

    # --rule nearest against a scan of every prototype centroid.
    shutil.copy(os.path.join(work, "target.xyz"), os.path.join(work, "near.xyz"))
    meshkit("transfer", "proto", "near", "--rule", "nearest", cwd=work)
    near = records.read_mesh(os.path.join(work, "near")).zones
    p, t = fill_centroids(prototype), fill_centroids(target)
    expected = [prototype.zones[np.argmin(((p - c) ** 2).sum(axis=1))] for c in t]
    check(np.array_equal(near, expected), "transfer --rule nearest differs from a scan of the centroids")
    # The target LAM file is written as fill writes one: the codes, the prototype's table twice.
    with open(os.path.join(work, "target.lam"), "rb") as f:
        fill_bytes = f.read()
    codes = (target.zones.astype(np.int64) - 1).astype("<i2").tobytes()
    values = np.asarray(prototype.zone_values, dtype="<f4").tobytes()
    framed = b"\x4b" + b"".join(records.frame_record(r) for r in (codes, values, values)) + b"\x82"
    check(framed == fill_bytes, "the framing this check builds differs from fill's target LAM file")
    with open(os.path.join(work, "contain.lam"), "rb") as f:
        written = f.read()
    codes = (contain - 1).astype("<i2").tobytes()
    check(written == b"\x4b" + b"".join(records.frame_record(r) for r in (codes, values, values)) + b"\x82",
          "transfer's LAM file is not laid out as fill's")
    return audit


AGREE = re.compile(r"with the chosen tolerances: agree (\S+) of cells \((\d+)\), (\S+) of volume")
AS_FILE = re.compile(r"with the file's tolerances: agree (\S+) of cells")
CHOSEN_ROW = re.compile(r"^ *\d+ .* (\S+%)  <- (?:chosen|kept, fill matches nothing in it)$", re.MULTILINE)


def check_tune(work, seed, nested=False):
    """With nested boxes, each from its own lower limit to the end, the earlier
    ones with wide tolerances, every later box overwrites much of the earlier
    ones' results."""
    rng = np.random.default_rng(seed)
    cells = [str(int(v)) for v in rng.integers(6, 13, 3)]
    meshkit("box", "p", "--cells", *cells, "--jitter", "0.3", "--seed", str(seed), "--zones", "slab-x:5", cwd=work)
    cells = [str(int(v)) for v in rng.integers(9, 17, 3)]
    meshkit("box", "t", "--cells", *cells, "--jitter", "0.25", "--seed", str(seed + 1), "--zones", "one",
            "--size", "0.1", "0.95", "0", "1", "0", "1", cwd=work)
    kzon = int(rng.integers(2 if nested else 1, 5))
    cuts = np.sort(rng.uniform(0.1, 0.9, kzon - 1))
    low = np.concatenate([[-1.0], cuts - rng.uniform(0, 0.05, kzon - 1)])
    high = np.full(kzon, 2.0) if nested else np.concatenate([cuts, [2.0]])
    tolerance = rng.uniform(0.0, 0.04, kzon)
    tolerance[rng.integers(0, kzon)] = 0.0  # one box swept over the element sizes
    if nested:  # the earlier boxes too wide, giving many elements the zone of a neighbour
        tolerance[:-1] = rng.uniform(0.1, 0.6, kzon - 1)
        tolerance[0] = -0.01 if seed % 2 else tolerance[0]  # a box fill matches nothing in, kept as it is
    fmt = lambda values: ",".join("%.6g" % v for v in values)  # noqa: E731
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write(f"&MESH KZON={kzon}\n XMIN={fmt(low)} XMAX={fmt(high)} YMIN={kzon}*-1 YMAX={kzon}*2\n"
                f" ZMIN={kzon}*-1 ZMAX={kzon}*2 DX={fmt(tolerance)} DY={fmt(tolerance)} DZ={fmt(tolerance)} /\n")
    run = meshkit("tune", "p", "t", "--boxes", "a.txt", "--write", "tuned.txt", cwd=work)
    found = AGREE.search(run.stdout)
    as_file = AS_FILE.search(run.stdout)
    rows = CHOSEN_ROW.findall(run.stdout)
    if not check(found is not None and as_file is not None and len(rows) == kzon,
                 f"tune printed no agreement:\n{run.stdout}"):
        return
    # fill with the file as it was gives the agreement tune printed for it.
    run_fill(work, "p", "t")
    meshkit("audit", "p", "t", "--json", "file.json", cwd=work)
    with open(os.path.join(work, "file.json")) as f:
        before = json.load(f)
    check(f"{100 * before['agree_cells']:.3f}%" == as_file.group(1),
          f"seed {seed}: fill with the file agrees on {100 * before['agree_cells']:.3f}%, tune said "
          f"{as_file.group(1)}")
    # The last box's chosen row is the agreement of the whole table.
    check(rows[-1] == found.group(1), f"seed {seed}: the last chosen row says {rows[-1]}, the table {found.group(1)}")
    shutil.copy(os.path.join(work, "tuned.txt"), os.path.join(work, "a.txt"))
    run_fill(work, "p", "t")
    audit = meshkit("audit", "p", "t", "--json", "tuned.json", cwd=work)
    with open(os.path.join(work, "tuned.json")) as f:
        figures = json.load(f)
    check(figures["agree_cell_count"] == int(found.group(2)),
          f"seed {seed}: fill with tune's file agrees on {figures['agree_cell_count']} cells, tune said "
          f"{found.group(2)}\n{audit.stdout}")
    check(f"{100 * figures['agree_cells']:.3f}%" == found.group(1), f"seed {seed}: {found.group(1)}")


def one_line_error(run, what):
    lines = run.stderr.splitlines()
    check(len(lines) == 1 and lines[0].startswith("meshkit: "), f"{what}: not one line 'meshkit: ...':\n{run.stderr}")


def check_bad_input(work):
    meshkit("box", "p", "--cells", "6", "6", "6", "--zones", "slab-z:3", cwd=work)
    meshkit("box", "far", "--cells", "4", "4", "4", "--size", "5", "6", "5", "6", "5", "6", cwd=work)
    # Meshes that do not overlap: every centroid outside, a correct answer.
    run = meshkit("audit", "p", "far", "--json", "far.json", cwd=work)
    with open(os.path.join(work, "far.json")) as f:
        far = json.load(f)
    check(far["outside_cells"] == 64 and far["agree_cells"] == 0, f"no overlap: {far}")
    check("'0->" in run.stdout or "0      1" in run.stdout, f"no overlap, the table:\n{run.stdout}")
    meshkit("transfer", "p", "far", "--rule", "contain", cwd=work)
    check(set(records.read_mesh(os.path.join(work, "far")).zones) == {11}, "no overlap: all zone 11")
    meshkit("transfer", "p", "far", "--rule", "contain", "--outside", "nearest", cwd=work)
    check(set(records.read_mesh(os.path.join(work, "far")).zones) == {3}, "no overlap, outside nearest: zone 3")

    # An empty prototype: nothing holds anything.
    empty = records.Mesh(x=np.zeros(0, np.float32), y=np.zeros(0, np.float32), z=np.zeros(0, np.float32),
                         elements=np.zeros((0, 8), np.int32), surfaces=np.zeros((0, 4), np.int32),
                         zones=np.zeros(0, np.int16))
    records.write_mesh(os.path.join(work, "empty"), empty)
    meshkit("audit", "empty", "far", "--json", "empty.json", cwd=work)
    with open(os.path.join(work, "empty.json")) as f:
        check(json.load(f)["outside_cells"] == 64, "an empty prototype holds nothing")
    meshkit("transfer", "empty", "far", "--rule", "nearest", cwd=work)

    # Inverted and twisted prototype elements: an answer, whatever it is.
    mesh = records.read_mesh(os.path.join(work, "p"))
    mesh.elements[0] = mesh.elements[0][[0, 3, 2, 1, 4, 7, 6, 5]]   # mirrored: negative volume
    mesh.elements[5] = mesh.elements[5][[0, 1, 2, 3, 6, 7, 4, 5]]   # top face turned half a turn
    mesh.elements[9] = mesh.elements[9][[0, 1, 2, 3, 0, 1, 2, 3]]   # flat
    records.write_mesh(os.path.join(work, "odd"), mesh)
    meshkit("box", "t", "--cells", "9", "9", "9", "--jitter", "0.2", cwd=work)
    for command in (["audit", "odd", "t"], ["transfer", "odd", "t", "--rule", "contain"], ["audit", "t", "odd"]):
        meshkit(*command, cwd=work)

    # A coordinate that is not a number: one line, the target's LAM file untouched.
    mesh = records.read_mesh(os.path.join(work, "t"))
    mesh.x[17] = np.nan
    records.write_mesh(os.path.join(work, "nan"), mesh)
    with open(os.path.join(work, "nan.lam"), "rb") as f:
        before = f.read()
    for command in (["audit", "p", "nan"], ["transfer", "p", "nan", "--rule", "contain"], ["audit", "nan", "t"]):
        one_line_error(meshkit(*command, cwd=work, status=1), " ".join(command))
    with open(os.path.join(work, "nan.lam"), "rb") as f:
        check(f.read() == before, "a refused transfer changed the target's LAM file")

    # Missing files, a missing or broken a.txt, a LAM file that cannot be written.
    one_line_error(meshkit("audit", "p", "nothing", cwd=work, status=1), "a missing mesh")
    check(not os.path.exists(os.path.join(work, "nothing.xyz")), "a missing mesh was created")
    one_line_error(meshkit("tune", "p", "t", "--boxes", "missing.txt", cwd=work, status=1), "missing a.txt")
    for broken in ("&MESH KZON=21 /\n", "&MESH XMIN(0)=1 /\n", "&MESH KZON=1\n"):
        with open(os.path.join(work, "broken.txt"), "w") as f:
            f.write(broken)
        one_line_error(meshkit("tune", "p", "t", "--boxes", "broken.txt", cwd=work, status=1), repr(broken))
    os.makedirs(os.path.join(work, "dir.lam"))
    shutil.copy(os.path.join(work, "t.xyz"), os.path.join(work, "dir.xyz"))
    one_line_error(meshkit("transfer", "p", "dir", "--rule", "contain", cwd=work, status=1), "a LAM folder")
    meshkit("audit", "p", "t", "--json", os.path.join("dir.lam", "x", "a.json"), cwd=work, status=1)
    left = [name for name in os.listdir(work) if ".meshkit-" in name or ".fill-" in name]
    check(not left, f"files left behind: {left}")
    meshkit("audit", "p", cwd=work, status=2)
    meshkit("transfer", "p", "t", cwd=work, status=2)
    meshkit("transfer", "p", "t", "--rule", "middle", cwd=work, status=2)
    meshkit("tune", "p", "t", cwd=work, status=2)


def check_plot_of_twenty_boxes():
    """tune's plot of a table of 20 boxes: each box its own colour, the chosen
    point circled in it, and a legend naming all 20 inside the picture."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from meshkit import tune_plot
    boxes = [{"box": k + 1, "dx": [0.01 * 1.5 ** s for s in range(13)], "misplaced": [k + s for s in range(13)],
              "not_defined": [k + 13 - s for s in range(13)], "chosen": k % 13} for k in range(20)]
    fig = tune_plot.draw(plt, {"boxes": boxes, "volume": 100.0})
    for axis in fig.axes:
        curves = [line for line in axis.get_lines() if not line.get_label().startswith("_")]
        colours = [matplotlib.colors.to_hex(line.get_color()) for line in curves]
        check(len(set(colours)) == 20, f"tune plot: {len(set(colours))} colours for 20 boxes")
        circles = [matplotlib.colors.to_hex(line.get_markeredgecolor()) for line in axis.get_lines()
                   if line.get_label().startswith("_")]
        check(circles == colours, "tune plot: a chosen point circled in another box's colour")
    legend = fig.axes[1].get_legend()
    if check(legend is not None, "tune plot: no legend for 20 boxes"):
        check([t.get_text() for t in legend.get_texts()] == [f"box {k}" for k in range(1, 21)],
              "tune plot: the legend does not name the 20 boxes")
        fig.canvas.draw()
        inside = legend.get_window_extent().transformed(fig.transFigure.inverted())
        check(inside.x0 >= 0 and inside.x1 <= 1 and inside.y0 >= 0 and inside.y1 <= 1,
              f"tune plot: the legend reaches out of the picture: {inside}")
    plt.close(fig)


def check_pictures(work):
    """audit --picture and tune --plot write their PNG files and leave no
    temporary file behind."""
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch)
    os.environ["TMPDIR"] = scratch
    meshkit("audit", "p", "t", "--picture", "audit.png", "--boxes", "a.txt", cwd=work)
    meshkit("tune", "p", "t", "--boxes", "a.txt", "--plot", "tune.png", cwd=work)
    for name in ("audit.png", "tune.png"):
        with open(os.path.join(work, name), "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", f"{name} is not a PNG file")
    check(os.listdir(scratch) == [], f"temporary files left: {os.listdir(scratch)}")
    del os.environ["TMPDIR"]
    # A picture or plot of a kind it cannot write is refused before any work, nothing written.
    for command in (["audit", "p", "t", "--picture", "audit.gif"], ["tune", "p", "t", "--boxes", "a.txt", "--plot",
                                                                     "tune.jpg"]):
        run = meshkit(*command, cwd=work, status=1)
        one_line_error(run, " ".join(command))
        check(run.stdout == "" and not os.path.exists(os.path.join(work, command[-1])), f"{command}: wrote")


SIGINT_BIT = 1 << (signal.SIGINT - 1)


def _started(process, threads):
    """Waits until meshkit has its Ctrl-C handler (before that, as in any
    program, Ctrl-C ends the process by the system's default) and, with
    `threads`, until its work threads run. False if the process ends first."""
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except (FileNotFoundError, ProcessLookupError):
            return False
        if int(fields["SigCgt"], 16) & SIGINT_BIT and (not threads or int(fields["Threads"]) > 1):
            return True
        time.sleep(0.0005)
    return False


def check_interrupts(work):
    """Ctrl-C at any moment of audit, transfer and tune, in their work threads
    too, once or three times in a row: one line 'meshkit: COMMAND: interrupted'
    and status 130, and no hidden file left; a command that ended before the
    signal ends as always."""
    meshkit("box", "p", "--cells", "36", "36", "36", "--zones", "slab-x:5", cwd=work)
    meshkit("box", "t", "--cells", "40", "40", "40", "--jitter", "0.2", "--zones", "one", cwd=work)
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("&MESH KZON=2 XMIN=-1,0.3 XMAX=0.6,2 YMIN=2*-1 YMAX=2*2 ZMIN=2*-1 ZMAX=2*2\n"
                " DX=2*0.02 DY=2*0.02 DZ=2*0.02 /\n")
    commands = [["audit", "p", "t"], ["transfer", "p", "t", "--rule", "contain"],
                ["tune", "p", "t", "--boxes", "a.txt", "--write", "tuned.txt"]]
    rng = random.Random(7)
    interrupted = 0
    rounds = 24
    for round_number in range(rounds):
        args = commands[round_number % 3]
        threads = round_number % 2 == 0
        delay = 0.0 if threads else rng.uniform(0, 0.05)
        signals = 3 if round_number % 4 < 2 else 1
        status, out, err, started = interrupt(MESHKIT, args, work, lambda p: _started(p, threads), delay, signals)
        what = f"Ctrl-C x{signals} {'in the work threads' if threads else f'after {delay:.3f} s'}, {args[0]}"
        if status == 130:
            interrupted += 1
            check(err == f"meshkit: {args[0]}: interrupted\n", f"{what}: {err!r}")
        else:
            check(status == 0 and err == "" and out != "", f"{what}: status {status} {err!r} (started: {started})")
        left = [name for name in os.listdir(work) if ".meshkit-" in name]
        check(not left, f"{what}: files left behind: {left}")
    check(interrupted >= rounds // 2, f"only {interrupted} of {rounds} commands were interrupted")


def main():
    vtk.vtkLogger.SetStderrVerbosity(vtk.vtkLogger.VERBOSITY_OFF)
    with tempfile.TemporaryDirectory(prefix="truth-check-") as work:
        for name in ("vtk", "bad"):
            os.makedirs(os.path.join(work, name))
        check_against_vtk(os.path.join(work, "vtk"))
        for seed, nested in ((1, False), (2, False), (3, False), (4, True), (5, True)):
            os.makedirs(os.path.join(work, f"tune{seed}"))
            check_tune(os.path.join(work, f"tune{seed}"), seed, nested)
        check_pictures(os.path.join(work, "tune3"))
        check_plot_of_twenty_boxes()
        check_bad_input(os.path.join(work, "bad"))
        os.makedirs(os.path.join(work, "interrupts"))
        check_interrupts(os.path.join(work, "interrupts"))
    return finish("truth_check")


if __name__ == "__main__":
    sys.exit(main())
