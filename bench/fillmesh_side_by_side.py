"""The Python package fillmesh side by side, on the pair of `make bench`'s
table (10^6 x 10^6 elements, 20 slab boxes), medians of RUNS runs:

- fillmesh.volumes from numpy arrays (float64 points read in place, float32
  widened first), one thread and all, beside the vectorised volume kernel alone
  (fill_bench's floor, one thread);
- fillmesh.box_rule from arrays in memory beside a whole run of fill less its
  floor of reading the input files;
- fillmesh.locate of the target's 10^6 centroids beside the same job done by
  scipy's cKDTree (the 8 nearest prototype centroids as candidates) and a
  numpy inside test (Newton on the trilinear map), and beside VTK's probe
  filter from Python (bench/peer_probe.py, its probe alone).

Times are wall seconds. The answers are held against each other first.

Usage: PYTHONPATH=BUILD_DIR/python /usr/bin/python3 bench/fillmesh_side_by_side.py BUILD_DIR [RUNS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.spatial import cKDTree

import fillmesh

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from side_by_side import slab_boxes, timed  # noqa: E402

CORNERS = np.array(fillmesh.NODE_ORDER, dtype=np.float64)


def median_seconds(call, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def peer_locate(points, hexes, queries, chunk=50000):
    """The prototype element holding each query point (-1 outside): the 8
    nearest centroids are the candidates, each tested by five Newton steps on
    the trilinear map from the element's centre; the lowest holder wins."""
    corners = points.astype(np.float64)[hexes]  # m x 8 x 3
    tree = cKDTree(corners.mean(axis=1))
    found = np.full(len(queries), -1, dtype=np.int64)
    for start in range(0, len(queries), chunk):
        q = queries[start:start + chunk].astype(np.float64)
        _, candidates = tree.query(q, k=8, workers=-1)
        nodes = corners[candidates]  # n x 8 x 8 x 3
        xi = np.zeros(candidates.shape + (3,))
        for _ in range(5):
            a = 1.0 + xi[..., None, :] * CORNERS  # n x 8 x 8 x 3: (1 + xi_m xi) per axis
            shape = a.prod(axis=-1) / 8.0
            derivative = np.empty(a.shape)
            for j in range(3):
                others = [k for k in range(3) if k != j]
                derivative[..., j] = CORNERS[:, j] * a[..., others[0]] * a[..., others[1]] / 8.0
            residual = np.einsum("...m,...mi->...i", shape, nodes) - q[:, None, :]
            jacobian = np.einsum("...mj,...mi->...ij", derivative, nodes)
            xi = xi - np.linalg.solve(jacobian, residual[..., None])[..., 0]
        inside = (np.abs(xi) <= 1.0 + 1e-6).all(axis=-1)
        holder = np.where(inside, candidates, np.iinfo(np.int64).max).min(axis=1)
        found[start:start + chunk] = np.where(holder == np.iinfo(np.int64).max, -1, holder)
    return found


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    meshkit = os.path.join(build, "bin", "meshkit")
    work = tempfile.mkdtemp(prefix="fillmesh-side-by-side-")
    rows = []
    try:
        subprocess.run([meshkit, "box", "proto", "--cells", "100", "100", "100"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([meshkit, "box", "target", "--cells", "100", "100", "100", "--size", "0.25", "0.75",
                        "0.25", "0.75", "0.25", "0.75"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "a.txt"), "w") as f:
            f.write(slab_boxes())
        answers = os.path.join(work, "answers")
        with open(answers, "w") as f:
            f.write("proto\ntarget\n\n")
        proto = fillmesh.read_mesh(os.path.join(work, "proto"))
        target = fillmesh.read_mesh(os.path.join(work, "target"))
        boxes = fillmesh.read_boxes(os.path.join(work, "a.txt"))

        floors = subprocess.run([os.path.join(build, "bin", "fill_bench"), "--benchmark_filter=Floor",
                                 "--benchmark_format=json", f"--benchmark_repetitions={runs}",
                                 "--benchmark_report_aggregates_only=true"],
                                capture_output=True, text=True, check=True)
        medians = {b["run_name"]: b["real_time"] / 1000.0 for b in json.loads(floors.stdout)["benchmarks"]
                   if b.get("aggregate_name") == "median"}
        kernel = medians["BM_FloorVolumeKernel/real_time"]
        reading = medians["BM_FloorReadInput/real_time"]

        doubles = target.points.astype(np.float64)
        for threads, label in ((1, "1 thread"), (0, "all threads")):
            fillmesh.set_threads(threads)
            for points, kind in ((doubles, "float64 in place"), (target.points, "float32 widened")):
                seconds = median_seconds(lambda p=points: fillmesh.volumes(p, target.hexes), runs)
                rows.append((f"fillmesh.volumes, {kind}, {label}", seconds, kernel))
        rows.append(("floor: volume kernel alone, 1 thread", kernel, kernel))

        # The box rule: the same zone codes as the run, then the times.
        timed([os.path.join(build, "bin", "fill")], work, answers)
        written = fillmesh.read_mesh(os.path.join(work, "target")).zones
        if not np.array_equal(fillmesh.box_rule(proto, target, boxes)["zones"], written):
            raise SystemExit("fillmesh_side_by_side: box_rule differs from the run of fill")
        run = statistics.median(timed([os.path.join(build, "bin", "fill")], work, answers)[0]
                                for _ in range(runs))
        rows.append(("fill, whole run less reading the input", run - reading, run - reading))
        rows.append(("fillmesh.box_rule from arrays", median_seconds(lambda: fillmesh.box_rule(proto, target, boxes),
                                                                     runs), run - reading))

        centres = fillmesh.centroids(target.points, target.hexes)
        ours = fillmesh.locate(proto, centres)
        peer = peer_locate(proto.points, proto.hexes, centres)
        differ = int((ours != peer).sum())
        locate = median_seconds(lambda: fillmesh.locate(proto, centres), runs)
        rows.append(("fillmesh.locate, 10^6 points", locate, locate))
        rows.append((f"cKDTree candidates + numpy inside test ({differ} answers differ)",
                     median_seconds(lambda: peer_locate(proto.points, proto.hexes, centres), 1), locate))
        probe = []
        for _ in range(runs):
            out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "peer_probe.py"), "proto", "target",
                                  os.path.dirname(HERE)], cwd=work, capture_output=True, text=True, check=True)
            probe.append(float(out.stdout.split()[0]))
        rows.append(("VTK probe filter from Python, the probe alone", statistics.median(probe), locate))
    finally:
        fillmesh.set_threads(0)
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'':58} {'seconds':>9} {'ratio':>7}")
    for label, seconds, against in rows:
        print(f"{label:58} {seconds:9.4f} {seconds / against:7.2f}")


if __name__ == "__main__":
    main()
