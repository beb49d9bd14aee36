"""meshkit picture: meshes coloured by zone, rendered by VTK off screen to a
PNG or JPEG file.

Several meshes are drawn side by side under one camera and one legend. Zone 11,
which fill leaves on target elements that no box matched, is drawn in a colour
that stands out. VTK's render window wants an X display even off screen: where
there is none, the command runs itself again under 'xvfb-run -a'.
"""
from __future__ import annotations

import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np

from . import names_file, record_files, whole_files
from .failures import Parser, ToolError
from .node_order import vtk_from_local

HELP = """Renders BASE.xyz coloured by the zones of BASE.lam (each BASE side by side)
with a legend of the zones present. Zone 11 (elements fill left unmatched) is
drawn in a signal colour. --boxes draws the boxes of a configuration file as
outlines; --clip cuts the meshes by a plane across an axis (at VALUE, default
the middle) and keeps the elements below it, to show the inside. Without an X
display it runs under xvfb-run."""

UNMATCHED = 11
UNMATCHED_COLOUR = (1.0, 0.0, 1.0)
OUTSIDE_COLOUR = (0.1, 0.1, 0.1)
# Twenty colours that stay apart from their neighbours, zone 1 first; zone 11
# gets the signal colour instead.
PALETTE = [tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)) for h in (
    "e6194b", "3cb44b", "ffe119", "4363d8", "f58231", "911eb4", "46f0f0", "9a6324",
    "bcf60c", "fabebe", "ff00ff", "e6beff", "008080", "fffac8", "800000", "aaffc3",
    "808000", "ffd8b1", "000075", "808080")]
HEXAHEDRON = 12


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit picture", description=HELP,
               usage="meshkit picture BASE [BASE...] -o FILE.png|FILE.jpg [--boxes a.txt] [--clip x|y|z[:VALUE]]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("bases", metavar="BASE", nargs="+", help="base names of the meshes")
    p.add_argument("-o", "--output", metavar="FILE.png", required=True, help="the picture to write")
    p.add_argument("--boxes", metavar="FILE", help="configuration file whose boxes are drawn")
    p.add_argument("--clip", metavar="x|y|z[:VALUE]", help="keep the elements below a plane")
    p.add_argument("--size", metavar="WxH", default="800x600", help="size of each panel (default 800x600)")
    p.add_argument("--view", metavar="AZIMUTH,ELEVATION", default="-35,25",
                   help="camera angles in degrees (default -35,25)")
    return p


def parse_clip(text: str) -> tuple[int, float | None]:
    axis, _, value = text.partition(":")
    if axis not in ("x", "y", "z"):
        raise ValueError(f"'{text}': the axis must be x, y or z")
    try:
        position = float(value) if value else None
    except ValueError:
        raise ValueError(f"'{value}' is not a number") from None
    if position is not None and not np.isfinite(position):
        raise ValueError(f"'{value}' is not a finite number")
    return "xyz".index(axis), position


def parse_pair(text: str, separator: str, name: str) -> tuple[float, float]:
    try:
        a, b = (float(v) for v in text.split(separator))
    except ValueError:
        raise ValueError(f"{name}: '{text}' is not two numbers separated by '{separator}'") from None
    return a, b


def read_boxes(path: str) -> list[list[float]]:
    """The boxes in use, read by fill's own reader (fillmesh.read_boxes, as
    meshkit boxes reads them); a fault is one line that names the file, with
    fill's report on one line where fill's reader refused the boxes."""
    import fillmesh
    try:
        table = fillmesh.read_boxes(path)
    except fillmesh.FillError as error:
        text = str(error)
        if error.code == 0:
            text = text.removeprefix(f"cannot read {path}: ")
        raise ToolError(f"{path}: cannot read the boxes: {text}") from None
    return [[float(v) for v in row] for row in table]


def grid_of(mesh: record_files.Mesh):
    import vtk
    from vtk.util import numpy_support
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(mesh.points(), deep=True))
    connectivity = vtk_from_local(mesh.elements).astype(np.int64).ravel()
    offsets = np.arange(0, 8 * mesh.kel + 1, 8, dtype=np.int64)
    cells = vtk.vtkCellArray()
    cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(offsets, deep=True),
                  numpy_support.numpy_to_vtkIdTypeArray(connectivity, deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    grid.SetCells(HEXAHEDRON, cells)
    zone = numpy_support.numpy_to_vtk(mesh.zones.astype(np.int32), deep=True)
    zone.SetName("zone")
    grid.GetCellData().AddArray(zone)
    grid.GetCellData().SetActiveScalars("zone")
    return grid


def clipped(grid, axis: int, position: float):
    """The whole elements with any node below the plane."""
    import vtk
    plane = vtk.vtkPlane()
    origin = [0.0, 0.0, 0.0]
    origin[axis] = position
    normal = [0.0, 0.0, 0.0]
    normal[axis] = 1.0
    plane.SetOrigin(origin)
    plane.SetNormal(normal)
    extract = vtk.vtkExtractGeometry()
    extract.SetInputData(grid)
    extract.SetImplicitFunction(plane)
    extract.ExtractInsideOn()
    extract.ExtractBoundaryCellsOn()
    extract.Update()
    return extract.GetOutput()


def lookup_table(present: list[int]):
    """One colour per zone code present (cell scalars index the annotated values)."""
    import vtk
    table = vtk.vtkLookupTable()
    table.IndexedLookupOn()
    table.SetNumberOfTableValues(len(present))
    for index, zone in enumerate(present):
        r, g, b = UNMATCHED_COLOUR if zone == UNMATCHED else PALETTE[zone - 1]
        table.SetTableValue(index, r, g, b, 1.0)
        table.SetAnnotation(vtk.vtkVariant(zone), str(zone))
    table.Build()
    return table


def box_outline(box: list[float], bounds: np.ndarray):
    """A box's edges, its infinite or huge sides cut back to a little beyond the meshes."""
    import vtk
    margin = 0.05 * float(np.max(bounds[1::2] - bounds[0::2]))
    limits = []
    for axis in range(3):
        low = max(box[2 * axis], bounds[2 * axis] - margin)
        high = min(box[2 * axis + 1], bounds[2 * axis + 1] + margin)
        limits += [low, max(low, high)]
    source = vtk.vtkOutlineSource()
    source.SetBounds(*limits)
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(source.GetOutputPort())
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    actor.GetProperty().SetColor(0.0, 0.0, 0.0)
    actor.GetProperty().SetLineWidth(2.0)
    return actor


def text_actor(text: str, x: float, y: float, size: int):
    import vtk
    actor = vtk.vtkTextActor()
    actor.SetInput(text)
    actor.GetPositionCoordinate().SetCoordinateSystemToNormalizedViewport()
    actor.SetPosition(x, y)
    prop = actor.GetTextProperty()
    prop.SetColor(0.0, 0.0, 0.0)
    prop.SetFontSize(size)
    return actor


def zone_colour(zone: int) -> tuple[float, float, float]:
    """A zone's colour; zone 0 (outside the prototype, in audit pictures) is near black."""
    return OUTSIDE_COLOUR if zone == 0 else UNMATCHED_COLOUR if zone == UNMATCHED else PALETTE[zone - 1]


def legend_row(legend, y: float, colour, label: str, size: int = 20) -> None:
    """One row of a legend: a framed swatch of the colour and its label."""
    swatch = text_actor("    ", 0.08, y, size)
    swatch.GetTextProperty().SetBackgroundColor(colour)
    swatch.GetTextProperty().SetBackgroundOpacity(1.0)
    swatch.GetTextProperty().FrameOn()
    swatch.GetTextProperty().SetFrameColor(0.25, 0.25, 0.25)
    legend.AddActor2D(swatch)
    legend.AddActor2D(text_actor(label, 0.34, y, size))


# Signals that end meshkit and so must end the drawing it started, virtual
# display and all.
FORWARDED_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                     signal.SIGUSR2, signal.SIGALRM)


# The command line of the drawing: this package run by the interpreter.
RUN_AS = ["-B", "-P", "-m", "meshkit"]


def _drawing_of(wrapper_pid: int) -> list[int]:
    """The command xvfb-run runs (a child of its shell running this
    package), once it has started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                parent = int(stat.read().rsplit(b")", 1)[1].split()[1])
            if parent == wrapper_pid:
                with open(f"/proc/{entry}/cmdline", "rb") as line:
                    if line.read().split(b"\0")[1:1 + len(RUN_AS)] == [os.fsencode(w) for w in RUN_AS]:
                        found.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return found


def under_virtual_display(argv: list[str], command: str = "picture") -> None:
    """Without an X display, runs this command again under xvfb-run and ends
    as it ends (it does not return). A signal that would end meshkit is passed
    on to the drawing itself, as soon as it has started: xvfb-run then removes
    its X server and its folder as after any drawing. Whatever of the drawing's
    process group outlives it (an X server that took a HUP as a reset) is
    ended too: a kill of meshkit leaves no X server behind."""
    if os.environ.get("DISPLAY") or os.environ.get("MESHKIT_VIRTUAL_DISPLAY"):
        return
    wrapper = shutil.which("xvfb-run")
    if wrapper is None:
        raise ToolError("no X display for VTK's render window, and no xvfb-run to make one "
                        "(Debian: xvfb xauth)")
    # The package is found where it was found for this run.
    folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    given = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = folder + (":" + given if given else "")
    os.environ["MESHKIT_VIRTUAL_DISPLAY"] = "1"
    sys.stdout.flush()
    received: list[int] = []
    # Nothing arrives before the drawing exists. It starts with Ctrl-C held
    # back, as meshkit starts every Python command: its own interpreter lets it
    # through once it can report it.
    told, telling = os.pipe()
    os.environ["MESHKIT_STATUS_FD"] = str(telling)
    held = signal.pthread_sigmask(signal.SIG_BLOCK, FORWARDED_SIGNALS)
    try:
        handed = tuple(int(word[8:]) for word in argv if word.startswith("/dev/fd/") and word[8:].isdigit())
        drawing = subprocess.Popen([wrapper, "-a", sys.executable, *RUN_AS, command, *argv],
                                   start_new_session=True, pass_fds=(telling, *handed),
                                   preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_SETMASK, {signal.SIGINT}))
        for number in FORWARDED_SIGNALS:
            signal.signal(number, lambda number, _frame: received.append(number))
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    passed = 0
    while drawing.poll() is None:
        if passed < len(received):
            for pid in _drawing_of(drawing.pid):
                for number in received[passed:]:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(pid, number)
                passed = len(received)
        time.sleep(0.05)
    status = drawing.returncode
    _end_group(drawing.pid)
    os.close(telling)
    os.set_blocking(told, False)
    try:
        reported = os.read(told, 1)
    except BlockingIOError:
        reported = b""
    os.close(told)
    ran = reported != b""
    if ran and status >= 0:
        status = reported[0]  # the drawing's own, not what xvfb-run made of it
    if status > 0 and not ran and not received:
        print(f"meshkit: {command}: the virtual display could not be started (xvfb-run ended with status "
              f"{status})", file=sys.stderr, flush=True)
    # The drawing has reported for itself (Ctrl-C: its one line); meshkit ends
    # as it ended, by the signal that ended it.
    if status == -signal.SIGINT or signal.SIGINT in received:
        if status != 130:
            print(f"meshkit: {command}: interrupted", file=sys.stderr, flush=True)
        os._exit(130)
    if status < 0 or received:
        number = -status if status < 0 else received[0]
        signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])
        os.kill(os.getpid(), number)
    os._exit(status)


def _end_group(group: int) -> None:
    """Ends what is left of a process group: asked first, then made to."""
    for number, wait in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 1.0)):
        try:
            os.killpg(group, number)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            try:
                os.killpg(group, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


WRITERS = {".png": "vtkPNGWriter", ".jpg": "vtkJPEGWriter", ".jpeg": "vtkJPEGWriter"}
LEGEND_WIDTH = 240


def options(argv: list[str]) -> argparse.Namespace:
    """The command line checked, with the clip, size and view taken apart."""
    p = parser()
    args = p.parse_args(argv)
    args.bases = [record_files.mesh_base(base) for base in args.bases]
    try:
        args.clip_plane = parse_clip(args.clip) if args.clip is not None else None
        args.width, args.height = (int(v) for v in parse_pair(args.size, "x", "--size"))
        args.azimuth, args.elevation = parse_pair(args.view, ",", "--view")
    except ValueError as error:
        p.error(f"{error}")
    if not (16 <= args.width <= 8000 and 16 <= args.height <= 8000):
        p.error("--size: each side must be 16 to 8000 pixels")
    if not -90.0 <= args.elevation <= 90.0:
        p.error("--view: the elevation must be -90 to 90 degrees")
    extension = os.path.splitext(args.output)[1].lower()
    if extension not in WRITERS:
        raise ToolError(f"{args.output}: a picture is written as .png or .jpg; nothing written")
    folder = os.path.dirname(os.path.abspath(args.output))
    if not os.path.isdir(folder):
        raise ToolError(f"{args.output}: cannot write: No such file or directory")
    return args


def read_meshes(bases: list[str]) -> list[record_files.Mesh]:
    meshes = []
    for base in bases:
        try:
            mesh = record_files.read_mesh(base)
        except record_files.RecordError as error:
            raise ToolError(str(error)) from None
        if mesh.kel == 0:
            raise ToolError(f"{base}: holds no elements")
        meshes.append(mesh)
    return meshes


def quiet_vtk() -> None:
    """VTK logs on standard error in colour on its own; meshkit reports its failures itself."""
    import vtk
    vtk.vtkLogger.SetStderrVerbosity(vtk.vtkLogger.VERBOSITY_OFF)
    vtk.vtkObject.GlobalWarningDisplayOff()


def mesh_panel(grid, table, boxes: list[list[float]], bounds: np.ndarray, title: str, height: int):
    """One mesh's renderer: the surface coloured by zone, the box outlines, the title."""
    import vtk
    renderer = vtk.vtkRenderer()
    renderer.SetBackground(1.0, 1.0, 1.0)
    surface = vtk.vtkDataSetSurfaceFilter()
    surface.SetInputData(grid)
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(surface.GetOutputPort())
    mapper.SetLookupTable(table)
    mapper.SetScalarModeToUseCellData()
    mapper.UseLookupTableScalarRangeOn()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    actor.GetProperty().EdgeVisibilityOn()
    actor.GetProperty().SetEdgeColor(0.25, 0.25, 0.25)
    actor.GetProperty().SetAmbient(0.3)
    actor.GetProperty().SetDiffuse(0.7)
    renderer.AddActor(actor)
    for box in boxes:
        renderer.AddActor(box_outline(box, bounds))
    renderer.AddActor2D(text_actor(title, 0.03, 1.0 - 32.0 / height, 20))
    return renderer


def names_of(bases: list[str]) -> dict[int, str]:
    """The zone names kept beside the meshes; the first mesh's name of a zone counts."""
    names: dict[int, str] = {}
    for base in reversed(bases):
        names.update(names_file.read(record_files.mesh_base(base)))
    return names


def legend_panel(present: list[int], height: int, names: dict[int, str] | None = None):
    """The legend: one row per zone, a swatch, the number and the zone's name
    (BASE.names) where it has one. Rows are laid out in pixels, the font made
    smaller where they would not fit."""
    names = names or {}
    import vtk
    legend = vtk.vtkRenderer()
    legend.SetBackground(1.0, 1.0, 1.0)
    top = 48.0
    row = min(32.0, (height - top - 8.0) / max(len(present), 1))
    size = max(6, min(20, int(row * 0.7)))
    legend.AddActor2D(text_actor("zone", 0.08, 1.0 - 40.0 / height, min(22, max(8, int(top * 0.5)))))
    for index, zone in enumerate(present):
        y = 1.0 - (top + (index + 1) * row) / height
        label = f"{zone} unmatched" if zone == UNMATCHED else str(zone)
        if zone in names:
            label += f" {names[zone]}"
        legend_row(legend, y, zone_colour(zone), label, size)
    return legend


def aim(camera, renderer, bounds: np.ndarray, azimuth: float, elevation: float) -> None:
    """The camera at the angles from the front view (y up on the screen): the
    azimuth turns about y, the elevation lifts toward +y. Up on the screen
    follows the lift, so an elevation of 90 is a true view from above."""
    a, e = np.radians(azimuth), np.radians(elevation)
    direction = (np.cos(e) * np.sin(a), np.sin(e), np.cos(e) * np.cos(a))
    up = (-np.sin(e) * np.sin(a), np.cos(e), -np.sin(e) * np.cos(a))
    camera.SetFocalPoint(0.0, 0.0, 0.0)
    camera.SetPosition(*direction)
    camera.SetViewUp(*up)
    renderer.ResetCamera(*bounds)
    camera.Zoom(1.15)


def save(window, path: str) -> None:
    """The window's image written in a private scratch folder, then put in its
    place by the program's one policy (whole_files)."""
    import vtk
    image = vtk.vtkWindowToImageFilter()
    image.SetInput(window)
    image.Update()
    writer = getattr(vtk, WRITERS[os.path.splitext(path)[1].lower()])()
    try:
        with whole_files.scratch_folder() as scratch:
            drawn = os.path.join(scratch, "picture" + os.path.splitext(path)[1])
            writer.SetFileName(drawn)
            writer.SetInputConnection(image.GetOutputPort())
            writer.Write()
            if writer.GetErrorCode() != 0 or not os.path.isfile(drawn) or os.path.getsize(drawn) == 0:
                raise ToolError(f"{path}: cannot write")
            with open(drawn, "rb") as content:
                whole_files.write_from([(path, content.fileno())])
    except OSError as error:
        raise ToolError(f"{path}: cannot write: {error.strerror}") from None


def run(argv: list[str]) -> int:
    args = options(argv)
    meshes = read_meshes(args.bases)
    boxes = read_boxes(args.boxes) if args.boxes is not None else []
    under_virtual_display(argv)

    import vtk
    quiet_vtk()
    grids = [grid_of(mesh) for mesh in meshes]
    bounds = np.array(grids[0].GetBounds())
    for grid in grids[1:]:
        b = np.array(grid.GetBounds())
        bounds[0::2] = np.minimum(bounds[0::2], b[0::2])
        bounds[1::2] = np.maximum(bounds[1::2], b[1::2])
    if args.clip_plane is not None:
        axis, position = args.clip_plane
        if position is None:
            position = 0.5 * (bounds[2 * axis] + bounds[2 * axis + 1])
        grids = [clipped(grid, axis, position) for grid in grids]
    present = sorted({int(z) for mesh in meshes for z in np.unique(mesh.zones)})
    table = lookup_table(present)

    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    total = args.width * len(grids) + LEGEND_WIDTH
    window.SetSize(total, args.height)
    camera = vtk.vtkCamera()
    panels = []
    for index, (grid, base, mesh) in enumerate(zip(grids, args.bases, meshes)):
        panel = mesh_panel(grid, table, boxes, bounds, f"{os.path.basename(base)}: {mesh.kel} elements",
                           args.height)
        panel.SetViewport(index * args.width / total, 0.0, (index + 1) * args.width / total, 1.0)
        panel.SetActiveCamera(camera)
        window.AddRenderer(panel)
        panels.append(panel)
    legend = legend_panel(present, args.height, names_of(args.bases))
    legend.SetViewport(args.width * len(grids) / total, 0.0, 1.0, 1.0)
    window.AddRenderer(legend)
    aim(camera, panels[0], bounds, args.azimuth, args.elevation)
    window.Render()
    save(window, args.output)
    print(f"wrote {args.output}: " + ", ".join(f"{base} ({mesh.kel} elements)"
                                                for base, mesh in zip(args.bases, meshes))
          + f", zones {', '.join(map(str, present))}"
          + (f", {len(boxes)} boxes" if boxes else "")
          + (f", clipped across {args.clip}" if args.clip_plane else ""))
    return 0


# meshkit audit --picture: the target with the elements whose zone is wrong
# coloured by the zone they should have, the rest faint.
FAINT_COLOUR = (0.72, 0.72, 0.72)


def true_zone_label(zone: int, names: dict[int, str]) -> str:
    """A row of the audit picture's legend: the true zone, with the name the
    prototype gives it; 0 is outside the prototype."""
    if zone == 0:
        return "outside"
    return f"{zone} {names[zone]}" if zone in names else str(zone)


def audit_run(argv: list[str]) -> int:
    """meshkit audit hands over the target's base name and a file of its true
    zones (0: outside the prototype) then its given zones, 16-bit each; the
    file is removed once read."""
    p = Parser(prog="meshkit audit", usage="meshkit audit PROTO TARGET --picture FILE.png [--boxes a.txt]")
    p.add_argument("base")
    p.add_argument("zones")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--boxes")
    p.add_argument("--names", help="the base whose zone names label the true zones (the prototype)")
    args = p.parse_args(argv)
    try:
        if os.path.splitext(args.output)[1].lower() not in WRITERS:
            raise ToolError(f"{args.output}: a picture is written as .png or .jpg; nothing written")
        mesh = record_files.read_mesh(args.base, need_zones=False)
        boxes = read_boxes(args.boxes) if args.boxes is not None else []
        under_virtual_display(argv, "audit-picture")
        both = np.fromfile(args.zones, dtype="<i2")
    except record_files.RecordError as error:
        raise ToolError(str(error)) from None
    finally:
        # meshkit hands the zones over in memory (/dev/fd/N), passed on to the
        # run again under a virtual display; a file named otherwise is taken as
        # handed over for good (kept for that run, which does not come back here).
        if not args.zones.startswith("/dev/fd/") and os.path.exists(args.zones):
            os.unlink(args.zones)
    if len(both) != 2 * mesh.kel or mesh.kel == 0:
        raise ToolError(f"{args.base}: {mesh.kel} elements, but {len(both) // 2} zones to draw")
    true_zones, given = both[:mesh.kel].astype(np.int64), both[mesh.kel:].astype(np.int64)
    wrong = true_zones != given

    names = names_of([args.names]) if args.names is not None else {}
    import vtk
    from vtk.util import numpy_support
    quiet_vtk()
    mesh.zones = np.where(wrong, true_zones, 0).astype(np.int16)
    grid = grid_of(mesh)
    bounds = np.array(grid.GetBounds())
    flag = numpy_support.numpy_to_vtk(wrong.astype(np.int32), deep=True)
    flag.SetName("wrong")
    grid.GetCellData().AddArray(flag)
    present = sorted({int(z) for z in np.unique(true_zones[wrong])})

    width, height, legend_width = 640, 440, 200
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(width + legend_width, height)
    renderer = vtk.vtkRenderer()
    renderer.SetViewport(0.0, 0.0, width / (width + legend_width), 1.0)
    renderer.SetBackground(1.0, 1.0, 1.0)

    def part(keep: int):
        threshold = vtk.vtkThreshold()
        threshold.SetInputData(grid)
        threshold.SetInputArrayToProcess(0, 0, 0, vtk.vtkDataObject.FIELD_ASSOCIATION_CELLS, "wrong")
        threshold.SetLowerThreshold(keep - 0.5)
        threshold.SetUpperThreshold(keep + 0.5)
        threshold.SetThresholdFunction(vtk.vtkThreshold.THRESHOLD_BETWEEN)
        surface = vtk.vtkDataSetSurfaceFilter()
        surface.SetInputConnection(threshold.GetOutputPort())
        mapper = vtk.vtkPolyDataMapper()
        mapper.SetInputConnection(surface.GetOutputPort())
        actor = vtk.vtkActor()
        actor.SetMapper(mapper)
        return mapper, actor

    mapper, faint = part(0)
    mapper.ScalarVisibilityOff()
    faint.GetProperty().SetColor(*FAINT_COLOUR)
    faint.GetProperty().SetOpacity(0.3)
    renderer.AddActor(faint)
    if present:
        mapper, actor = part(1)
        table = vtk.vtkLookupTable()
        table.IndexedLookupOn()
        table.SetNumberOfTableValues(len(present))
        for index, zone in enumerate(present):
            table.SetTableValue(index, *zone_colour(zone), 1.0)
            table.SetAnnotation(vtk.vtkVariant(zone), str(zone))
        table.Build()
        mapper.SetLookupTable(table)
        mapper.SetScalarModeToUseCellData()
        mapper.SelectColorArray("zone")
        mapper.UseLookupTableScalarRangeOn()
        actor.GetProperty().EdgeVisibilityOn()
        actor.GetProperty().SetEdgeColor(0.25, 0.25, 0.25)
        renderer.AddActor(actor)
    for box in boxes:
        renderer.AddActor(box_outline(box, bounds))
    title = f"{os.path.basename(args.base)}: {int(wrong.sum())} of {mesh.kel} elements misplaced"
    renderer.AddActor2D(text_actor(title, 0.03, 1.0 - 32.0 / height, 20))
    window.AddRenderer(renderer)

    legend = vtk.vtkRenderer()
    legend.SetViewport(width / (width + legend_width), 0.0, 1.0, 1.0)
    legend.SetBackground(1.0, 1.0, 1.0)
    legend.AddActor2D(text_actor("should be zone", 0.06, 1.0 - 40.0 / height, 20))
    rows = max(len(present), 10)
    for row, zone in enumerate(present):
        legend_row(legend, 0.84 - 0.8 * (row + 1) / rows, zone_colour(zone), true_zone_label(zone, names))
    window.AddRenderer(legend)

    camera = renderer.GetActiveCamera()
    renderer.ResetCamera(*bounds)
    camera.Azimuth(-35.0)
    camera.Elevation(25.0)
    camera.OrthogonalizeViewUp()
    renderer.ResetCamera(*bounds)
    camera.Zoom(1.15)
    window.Render()
    save(window, args.output)
    print(f"wrote {args.output}: {int(wrong.sum())} misplaced elements drawn by the zone they should have")
    return 0
