"""meshkit picture off screen (run under xvfb-run -a): two meshes side by side,
coloured by zone with zone 11 in the signal colour, the boxes of an a.txt as
black outlines, and a clip; meshkit boxes, which reads the boxes with fill's
own reader; a picture made without an X display; and the refusals.

Usage: xvfb-run -a /usr/bin/python3 tests/picture_check.py MESHKIT SOURCE_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
import vtk
from vtk.util import numpy_support

TOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(SOURCE, "tools", "meshkit", "python"))
from meshkit import record_files as records  # noqa: E402
from meshkit.picture import PALETTE, UNMATCHED_COLOUR  # noqa: E402
from check_support import check, finish, run_meshkit, use_files_library  # noqa: E402
use_files_library(TOOL)



def meshkit(*args, cwd, status=0):
    return run_meshkit(TOOL, *args, cwd=cwd, status=status)


def pixels(path):
    reader = vtk.vtkPNGReader()
    reader.SetFileName(path)
    reader.Update()
    image = reader.GetOutput()
    width, height, _ = image.GetDimensions()
    data = numpy_support.vtk_to_numpy(image.GetPointData().GetScalars())
    return width, height, data.reshape(height, width, -1)[:, :, :3].astype(int)


def has_colour(image, colour, least=50):
    """At least `least` pixels of the colour, shaded darker or not: shading
    scales a face's colour and keeps its direction."""
    want = np.array(colour, dtype=float)
    want /= np.linalg.norm(want)
    length = np.linalg.norm(image, axis=2)
    cosine = (image @ want) / np.maximum(length, 1e-9)
    return int(((cosine > 0.999) & (length > 60)).sum()) >= least


def views_and_files(work):
    """--view 0,90 looks down from above; JPEG where the name says so; a
    picture that cannot be written is one line of meshkit's, no VTK log."""
    meshkit("box", "layers", "--cells", "4", "4", "4", "--zones", "slab-y:2", cwd=work)
    meshkit("picture", "layers", "-o", "top.png", "--view", "0,90", cwd=work)
    _, _, image = pixels(os.path.join(work, "top.png"))
    panel = image[:, :800]
    check(has_colour(panel, PALETTE[1]) and not has_colour(panel, PALETTE[0], 1),
          "picture --view 0,90: not a view from above (the lower layer shows)")
    meshkit("picture", "layers", "-o", "side.png", "--view", "0,0", cwd=work)
    _, _, image = pixels(os.path.join(work, "side.png"))
    check(has_colour(image[:, :800], PALETTE[0]), "picture --view 0,0: the lower layer is missing")
    meshkit("picture", "layers", "-o", "p.jpg", cwd=work)
    check(open(os.path.join(work, "p.jpg"), "rb").read(3) == b"\xff\xd8\xff", "picture -o p.jpg: not JPEG data")
    for output, message in (("p.gif", "meshkit: p.gif: a picture is written as .png or .jpg; nothing written\n"),
                            ("/nonexistent/p.png", "meshkit: /nonexistent/p.png: cannot write: No such file or "
                                                   "directory\n")):
        run = meshkit("picture", "layers", "-o", output, cwd=work, status=1)
        check(run.stderr == message, f"picture -o {output}: {run.stderr!r}")
    check(not os.path.exists(os.path.join(work, "p.gif")), "picture -o p.gif: a file was written")


def legend_rows(work):
    """Twenty zones at --size 400x300: every legend row its own band of lines."""
    meshkit("box", "twenty", "--cells", "20", "1", "1", "--zones", "slab-x", cwd=work)
    meshkit("picture", "twenty", "-o", "legend.png", "--size", "400x300", cwd=work)
    _, height, image = pixels(os.path.join(work, "legend.png"))
    legend = image[:, 400:]
    bands = []
    for zone in range(1, 21):
        colour = np.round(np.array(UNMATCHED_COLOUR if zone == 11 else PALETTE[zone - 1]) * 255).astype(int)
        rows = np.flatnonzero((np.abs(legend - colour).sum(axis=2) <= 3).sum(axis=1) >= 8)
        if not check(len(rows) > 0, f"legend: zone {zone} has no swatch"):
            return
        bands.append((rows.min(), rows.max()))
    bands.sort()
    check(all(a[1] < b[0] for a, b in zip(bands, bands[1:])), f"legend: rows overlap at 400x300: {bands}")


def main():
    with tempfile.TemporaryDirectory(prefix="picture-") as work:
        meshkit("box", "proto", "--cells", "4", "2", "2", "--size", "0", "4", "0", "2", "0", "2",
                "--zones", "slab-x", cwd=work)
        meshkit("box", "target", "--cells", "8", "4", "4", "--size", "0", "4", "0", "2", "0", "2", cwd=work)
        mesh = records.read_mesh(os.path.join(work, "target"))
        centre_x = np.array([mesh.x[e].mean() for e in mesh.elements])
        mesh.zones = np.where(centre_x < 2, 2, 11).astype(np.int16)
        records.write_mesh(os.path.join(work, "target"), mesh)
        with open(os.path.join(work, "a.txt"), "w") as text:
            text.write("&MESH KZON=2 XMIN=-1,2 XMAX=2,5 YMIN=2*-1 YMAX=2*3 ZMIN=2*-1 ZMAX=2*3\n"
                       " DX=2*1 DY=2*1 DZ=2*1 /\n")

        run = meshkit("boxes", "a.txt", cwd=work)
        check(run.stdout == "KZON 2\n1 -1 2 -1 3 -1 3 1 1 1\n2 2 5 -1 3 -1 3 1 1 1\n", f"boxes: {run.stdout!r}")
        with open(os.path.join(work, "bad.txt"), "w") as text:
            text.write("&MESH KZON=21 /\n")
        run = meshkit("boxes", "bad.txt", cwd=work, status=1)
        check("run-time error F6806" in run.stderr, f"boxes, KZON 21: {run.stderr!r}")

        run = meshkit("picture", "proto", "target", "-o", "p.png", "--boxes", "a.txt", "--clip", "z:0.9",
                      "--size", "400x300", cwd=work)
        check(run.stdout.startswith("wrote p.png: proto (16 elements), target (128 elements), zones 1, 2, 3, 4, "
                                    "11, 2 boxes, clipped across z:0.9"), f"picture: {run.stdout!r}")
        if os.path.exists(os.path.join(work, "p.png")):
            width, height, image = pixels(os.path.join(work, "p.png"))
            check(height == 300 and width > 800, f"picture: {width} x {height} pixels")
            left, right = image[:, :400], image[:, 400:800]
            for zone in (1, 2, 3, 4):
                check(has_colour(left, PALETTE[zone - 1]), f"picture: zone {zone} missing on the left")
            check(has_colour(right, UNMATCHED_COLOUR), "picture: no unmatched colour on the right")
            check(not has_colour(left, UNMATCHED_COLOUR, 1), "picture: unmatched colour on the left")
            check(has_colour(right, PALETTE[1]), "picture: zone 2 missing on the right")
            check((image[40:, :800].sum(axis=2) == 0).sum() > 2000, "picture: no black box outlines")

        # Without an X display the command makes a virtual one itself.
        quiet = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY")}
        alone = subprocess.run([TOOL, "picture", "proto", "-o", "alone.png"], cwd=work, env=quiet,
                               capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        check(alone.returncode == 0 and os.path.exists(os.path.join(work, "alone.png")),
              f"picture without a display: {alone.returncode} {alone.stdout}{alone.stderr}")
        # The boxes are read in process, by fill's reader: meshkit starts no
        # second meshkit. A fault is one line naming the file, fill's report on one line.
        trace = os.path.join(work, "trace")
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve", "-o", trace, TOOL, "picture", "proto", "-o",
                        "traced.png", "--boxes", "a.txt"], cwd=work, capture_output=True, timeout=120,
                       stdin=subprocess.DEVNULL)
        started = [line for line in open(trace) if f'execve("{TOOL}"' in line]
        check(len(started) == 1 and os.path.exists(os.path.join(work, "traced.png")),
              f"picture --boxes: meshkit started {len(started)} times")
        for boxes, message in (
                ("bad.txt", "meshkit: bad.txt: cannot read the boxes: run-time error F6806: KZON is 21, more than "
                            "the 20 boxes of the table\n"),
                ("nosuch.txt", "meshkit: nosuch.txt: cannot read the boxes: No such file or directory\n")):
            run = meshkit("picture", "proto", "-o", "q.png", "--boxes", boxes, cwd=work, status=1)
            check(run.stderr == message, f"picture, boxes {boxes}: {run.stderr!r}")
        run = meshkit("picture", "nothing", "-o", "q.png", cwd=work, status=1)
        check("cannot read nothing.xyz" in run.stderr, f"picture, no mesh: {run.stderr!r}")
        check(not os.path.exists(os.path.join(work, "q.png")), "picture: a failed picture left a file")
        views_and_files(work)
        legend_rows(work)
        killed_without_a_display(work)
    return finish("picture_check")


def killed_without_a_display(work):
    """A signal to meshkit ends the whole drawing under the virtual display it
    started: no X server and no folder of xvfb-run are left, at any moment."""
    meshkit("box", "big", "--cells", "40", "40", "40", cwd=work)
    for number, after in ((signal.SIGTERM, 0.05), (signal.SIGHUP, 0.4), (signal.SIGTERM, 0.8),
                          (signal.SIGINT, 0.6), (signal.SIGQUIT, 1.0)):
        with tempfile.TemporaryDirectory(prefix="display-") as scratch:
            quiet = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY")}
            quiet["TMPDIR"] = scratch
            run = subprocess.Popen([TOOL, "picture", "big", "-o", "big.png"], cwd=work, env=quiet,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            time.sleep(after)
            run.send_signal(number)
            _, err = run.communicate(timeout=60)
            what = f"picture killed by {number.name} after {after} s"
            ended = run.returncode in (-number, 130 if number == signal.SIGINT else -number, 0)
            check(ended, f"{what}: status {run.returncode} {err!r}")
            if number == signal.SIGINT and run.returncode == 130:
                check(err.decode().endswith("meshkit: picture: interrupted\n"), f"{what}: {err!r}")
            left = [pid for pid in os.listdir("/proc") if pid.isdigit() and scratch.encode() in
                    _command_line(pid)]
            check(left == [], f"{what}: processes left {left}")
            check(os.listdir(scratch) == [], f"{what}: left {os.listdir(scratch)}")


def _command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as line:
            return line.read()
    except OSError:
        return b""


if __name__ == "__main__":
    sys.exit(main())
