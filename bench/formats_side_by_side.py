"""meshkit import and export of 10^6 elements beside meshio's own read and
write of the same files: `.vtu` and `.msh` (Gmsh 2.2), a 100 x 100 x 100 box
in ten zones. Whole commands are timed in turn with meshio's and the medians
quoted; meshio's read is a whole Python process that reads the file; its write a
whole Python process that loads the mesh meshkit wrote (kept as numpy arrays
beforehand) and writes it with meshkit's settings, the write alone also
timed inside it. CPU time is each process's user and system time, its own
side processes included (the machine is shared: wall times wait for other
work, CPU times less so). Each process starts once the files written before
it are on disk. Peak memory is each process's largest resident size.

Usage: /usr/bin/python3 bench/formats_side_by_side.py BUILD_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

# The mesh meshkit wrote, read back by meshio and kept as plain arrays.
KEEP = """
import sys, numpy as np, meshio
mesh = meshio.read(sys.argv[1])
block = mesh.cells[0]
np.savez(sys.argv[2], points=mesh.points, cells=block.data,
         **{"data:" + k: v[0] for k, v in mesh.cell_data.items()})
"""

# A Python process that holds the mesh and writes it with meshio as meshkit
# does (the same settings): prints the seconds of the write alone.
WRITE = """
import sys, time, numpy as np, meshio
kept = np.load(sys.argv[1])
mesh = meshio.Mesh(kept["points"], [("hexahedron", kept["cells"])],
                   cell_data={k[5:]: [kept[k]] for k in kept.files if k.startswith("data:")})
start = time.perf_counter()
if sys.argv[2].endswith(".vtu"):
    meshio.vtu.write(sys.argv[2], mesh, binary=True, compression=None)
else:
    meshio.gmsh.write(sys.argv[2], mesh, fmt_version="2.2", binary=True)
print(time.perf_counter() - start)
"""


def timed(args, cwd):
    """Wall seconds, peak resident megabytes, standard output and CPU seconds
    (user and system, waited-for children included) of one process. The
    files the commands before it wrote go to disk first, untimed, so that no
    command waits for another's writing."""
    os.sync()
    start = time.perf_counter()
    process = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"formats_side_by_side: {' '.join(args)} ended with status {status}")
    return wall, usage.ru_maxrss / 1024.0, out.decode(), usage.ru_utime + usage.ru_stime


def session(build, work):
    """A whole session on 10^6 x 10^6 elements: both meshes imported from
    Gmsh files, fill run with 20 slab boxes, the target exported as .vtu.
    Gives the seconds and peak megabytes of each step."""
    sys.path.insert(0, HERE)
    from side_by_side import slab_boxes
    meshkit = os.path.join(build, "bin", "meshkit")
    subprocess.run([meshkit, "box", "p", "--cells", "100", "100", "100", "--zones", "slab-x"], cwd=work,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([meshkit, "box", "t", "--cells", "100", "100", "100", "--size", "0.25", "0.75", "0.25",
                    "0.75", "0.25", "0.75"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    for base in ("p", "t"):
        subprocess.run([meshkit, "export", base, base + ".msh"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write(slab_boxes())
    with open(os.path.join(work, "answers"), "w") as f:
        f.write("proto\ntarget\n\n")
    steps = [("import the prototype (.msh)", [meshkit, "import", "p.msh", "proto"]),
             ("import the target (.msh)", [meshkit, "import", "t.msh", "target"]),
             ("fill", ["sh", "-c", f"{os.path.join(build, 'bin', 'fill')} < answers"]),
             ("export the target (.vtu)", [meshkit, "export", "target", "target.vtu"])]
    return [(label, *timed(args, work)[:2]) for label, args in steps]


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    meshkit = os.path.join(build, "bin", "meshkit")
    work = tempfile.mkdtemp(prefix="meshkit-formats-")
    try:
        subprocess.run([meshkit, "box", "big", "--cells", "100", "100", "100", "--zones", "slab-z:10"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        steps = session(build, work)
        rows = []
        for name in ("big.vtu", "big.msh"):
            subprocess.run([meshkit, "export", "big", name], cwd=work, check=True, stdout=subprocess.DEVNULL)
            subprocess.run([PYTHON, "-c", KEEP, name, "kept.npz"], cwd=work, check=True)
            jobs = {
                "meshkit export": [meshkit, "export", "big", name],
                "meshio write": [PYTHON, "-c", WRITE, "kept.npz", "w-" + name],
                "meshkit import": [meshkit, "import", name, "back"],
                "meshio read": [PYTHON, "-c", f"import meshio; meshio.read({name!r})"],
            }
            results = {job: [] for job in jobs}
            for _ in range(runs):
                for job, args in jobs.items():
                    wall, peak, out, cpu = timed(args, work)
                    results[job].append((wall, peak, cpu))
                    if job == "meshio write":
                        results.setdefault("meshio write alone", []).append((float(out.split()[-1]), peak, None))
            medians = {job: tuple(statistics.median(v[k] for v in r) if r[0][k] is not None else None
                                  for k in range(3)) for job, r in results.items()}
            for mine, theirs in (("meshkit import", "meshio read"), ("meshkit export", "meshio write")):
                rows.append((f"{mine} {name}", *medians[mine], medians[mine][0] / medians[theirs][0],
                             medians[mine][2] / medians[theirs][2], medians[mine][1] / medians[theirs][1]))
                rows.append((f"{theirs} {name}", *medians[theirs], None, None, None))
            alone = medians["meshio write alone"][0]
            rows.append(("  the write alone", alone, None, None, medians["meshkit export"][0] / alone, None, None))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"10^6 elements (1,030,301 nodes); medians of {runs} interleaved runs")
    print(f"| {'what':<24} | {'wall s':>7} | {'CPU s':>7} | {'peak MB':>7} | {'x meshio time':>13} "
          f"| {'x meshio CPU':>12} | {'x meshio memory':>15} |")
    print(f"|{'-' * 26}|{'-' * 9}|{'-' * 9}|{'-' * 9}|{'-' * 15}|{'-' * 14}|{'-' * 17}|")
    for label, wall, peak, cpu, time_ratio, cpu_ratio, memory_ratio in rows:
        t = f"{time_ratio:.2f}" if time_ratio is not None else ""
        c = f"{cpu_ratio:.2f}" if cpu_ratio is not None else ""
        m = f"{memory_ratio:.2f}" if memory_ratio is not None else ""
        p = f"{peak:7.0f}" if peak is not None else ""
        u = f"{cpu:7.2f}" if cpu is not None else ""
        print(f"| {label:<24} | {wall:7.2f} | {u:>7} | {p:>7} | {t:>13} | {c:>12} | {m:>15} |")
    print("\nA whole session, 10^6 x 10^6 elements, 20 slab boxes")
    print(f"| {'step':<28} | {'wall s':>7} | {'peak MB':>7} |")
    print(f"|{'-' * 30}|{'-' * 9}|{'-' * 9}|")
    for label, wall, peak in steps:
        print(f"| {label:<28} | {wall:7.2f} | {peak:7.0f} |")
    print(f"| {'all':<28} | {sum(w for _, w, _ in steps):7.2f} | {max(p for _, _, p in steps):7.0f} |")


if __name__ == "__main__":
    main()
