"""The side-by-side table of `make bench`: a whole run of the program on
10^6 x 10^6 elements with 20 slab boxes, the same job done by the numpy/scipy
peer (bench/peer_fill.py) on the same files, and two floors: reading the input
files from the page cache, and the vectorised volume kernel on 10^6 elements
(both from the Google Benchmark program). Whole runs are timed in turn (the
program, the peer, the program, ...) and the medians quoted; CPU time over
wall time is how many cores a run kept busy.

Then the truth on the same pair: a whole run of `meshkit audit`, the locator
alone (the search from centroids already computed, from the Google Benchmark
program, and the same with a target over the whole prototype), VTK's probe
filter with a static cell locator over the target's cell centres
(bench/peer_probe.py; the probe alone: the locator's build and the search from
centres already computed, for both targets, and its whole run), and `meshkit
tune` with the 20 boxes. CPU times count all threads.

Usage: /usr/bin/python3 bench/side_by_side.py BUILD_DIR [RUNS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The locator's benchmark on the table's own pair.
TRUTH_ALONE = "BM_TruthLocate/MiddleHalf/process_time/real_time"

# Twenty slabs along x over [0, 1], each a little wider than its share, with
# tolerances of half a prototype cell (as the benchmark program's SlabBoxes).
def slab_boxes(h=0.01):
    def f(v):
        return "%.9g" % v
    xmin = ",".join(f(k / 20.0 - 0.01) for k in range(20))
    xmax = ",".join(f((k + 1) / 20.0 + 0.01) for k in range(20))
    return (f"&MESH KZON=20\n XMIN={xmin}\n XMAX={xmax}\n YMIN=20*-0.5 YMAX=20*1.5\n"
            f" ZMIN=20*-0.5 ZMAX=20*1.5\n DX=20*{f(0.5 * h)} DY=20*{f(0.5 * h)} DZ=20*{f(0.5 * h)}\n /\n")


def timed(args, cwd, stdin_path):
    """Wall seconds and CPU seconds (user + system) of one whole run."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(args, cwd=cwd, stdin=stdin, stdout=out, stderr=out)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"side_by_side: {' '.join(args)} ended with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def probe_run(work, target="target"):
    """Wall seconds of a whole run of the VTK peer, and the wall and CPU
    seconds of its probe alone."""
    args = ["/usr/bin/python3", os.path.join(HERE, "peer_probe.py"), "proto", target,
            os.path.dirname(HERE), os.path.join(work, "probe.npy")]
    start = time.perf_counter()
    run = subprocess.run(args, cwd=work, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if run.returncode != 0:
        raise SystemExit(f"side_by_side: bench/peer_probe.py failed\n{run.stderr}")
    alone, cpu = (float(v) for v in run.stdout.split())
    return wall, alone, cpu


def truth_rows(build, meshkit, work, answers, runs):
    """The truth on the same pair: meshkit audit, VTK's probe, meshkit tune."""
    import numpy as np
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools", "meshkit", "python"))
    from meshkit import record_files as records
    # The same truth first: VTK's containment against meshkit transfer --rule contain.
    shutil.copy(os.path.join(work, "target.xyz"), os.path.join(work, "contain.xyz"))
    subprocess.run([meshkit, "transfer", "proto", "contain", "--rule", "contain"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    probe_run(work)
    contain = records.read_mesh(os.path.join(work, "contain")).zones
    vtk_zones = np.load(os.path.join(work, "probe.npy"))
    same = float(np.mean(np.where(vtk_zones == 0, 11, vtk_zones) == contain))
    if same < 0.999:
        raise SystemExit(f"side_by_side: VTK's containment agrees with meshkit's on {same:.5f} only")
    audit, probe, probe_alone, probe_whole = [], [], [], []
    for _ in range(runs):
        audit.append(timed([meshkit, "audit", "proto", "target"], work, answers))
        wall, alone, cpu = probe_run(work)
        probe.append(wall)
        probe_alone.append((alone, cpu))
        _, alone, cpu = probe_run(work, "whole")
        probe_whole.append((alone, cpu))
    tune = [timed([meshkit, "tune", "proto", "target", "--boxes", "a.txt"], work, answers)
            for _ in range(min(runs, 3))]
    return {"audit": audit, "probe": probe, "probe_alone": probe_alone, "probe_whole": probe_whole, "tune": tune,
            "same": same}


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    fill = os.path.join(build, "bin", "fill")
    meshkit = os.path.join(build, "bin", "meshkit")
    work = tempfile.mkdtemp(prefix="fill-side-by-side-")
    try:
        subprocess.run([meshkit, "box", "proto", "--cells", "100", "100", "100"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([meshkit, "box", "target", "--cells", "100", "100", "100", "--size",
                        "0.25", "0.75", "0.25", "0.75", "0.25", "0.75"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        # The locator's second pair: a target over the whole prototype, its
        # centroids off the prototype's.
        subprocess.run([meshkit, "box", "whole", "--cells", "100", "100", "100", "--size",
                        "0.0013", "0.9987", "0.0013", "0.9987", "0.0013", "0.9987"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "a.txt"), "w") as f:
            f.write(slab_boxes())
        answers = os.path.join(work, "answers")
        with open(answers, "w") as f:
            f.write("proto\ntarget\n\n")
        commands = {
            "fill": [fill],
            "peer": ["/usr/bin/python3", os.path.join(HERE, "peer_fill.py"), "proto", "target"],
        }
        # Same zone codes first: the two target LAM files must match.
        written = {}
        for name, args in commands.items():
            timed(args, work, answers)
            with open(os.path.join(work, "target.lam"), "rb") as f:
                written[name] = f.read()
        if written["fill"] != written["peer"]:
            raise SystemExit("side_by_side: the peer's target LAM file differs from the program's")
        results = {name: [] for name in commands}
        for _ in range(runs):
            for name, args in commands.items():
                results[name].append(timed(args, work, answers))

        floors = subprocess.run(
            [os.path.join(build, "bin", "fill_bench"), "--benchmark_filter=Floor|TruthLocate",
             "--benchmark_format=json", "--benchmark_repetitions=%d" % runs,
             "--benchmark_report_aggregates_only=true"],
            capture_output=True, text=True, check=True)
        aggregates = [b for b in json.loads(floors.stdout)["benchmarks"] if b.get("aggregate_name") == "median"]
        medians = {b["run_name"]: b["real_time"] / 1000.0 for b in aggregates}
        cpu_medians = {b["run_name"]: b["cpu_time"] / 1000.0 for b in aggregates}
        truth = truth_rows(build, meshkit, work, answers, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    fill_wall = statistics.median(w for w, _ in results["fill"])
    rows = []
    for name, label in (("fill", "fill, whole run"), ("peer", "numpy + scipy peer, whole run")):
        wall = statistics.median(w for w, _ in results[name])
        cpu = statistics.median(c for _, c in results[name])
        rows.append((label, wall, cpu, cpu / wall, wall / fill_wall))
    for key, label in (("BM_FloorReadInput/real_time", "floor: reading the input (page cache)"),
                       ("BM_FloorVolumeKernel/real_time", "floor: volume kernel, 10^6 elements, 1 thread")):
        if key in medians:
            rows.append((label, medians[key], None, None, medians[key] / fill_wall))
    audit_wall = statistics.median(w for w, _ in truth["audit"])
    rows.append(("meshkit audit, whole run (the truth)", audit_wall,
                 statistics.median(c for _, c in truth["audit"]),
                 statistics.median(c for _, c in truth["audit"]) / audit_wall, audit_wall / fill_wall))
    for key, label in ((TRUTH_ALONE, "truth alone: grid and search"),
                       ("BM_TruthLocate/WholeOverlap/process_time/real_time", "truth alone, target over all the prototype")):
        if key in medians:
            rows.append((label, medians[key], cpu_medians[key], cpu_medians[key] / medians[key],
                         medians[key] / fill_wall))
    probe_alone = statistics.median(w for w, _ in truth["probe_alone"])
    probe_cpu = statistics.median(c for _, c in truth["probe_alone"])
    rows.append(("VTK probe + static cell locator, probe alone", probe_alone, probe_cpu, probe_cpu / probe_alone,
                 probe_alone / fill_wall))
    whole_alone = statistics.median(w for w, _ in truth["probe_whole"])
    whole_cpu = statistics.median(c for _, c in truth["probe_whole"])
    rows.append(("VTK probe alone, target over all the prototype", whole_alone, whole_cpu, whole_cpu / whole_alone,
                 whole_alone / fill_wall))
    probe_wall = statistics.median(truth["probe"])
    rows.append(("VTK probe, whole run (Python, reading)", probe_wall, None, None, probe_wall / fill_wall))
    tune_wall = statistics.median(w for w, _ in truth["tune"])
    tune_cpu = statistics.median(c for _, c in truth["tune"])
    rows.append(("meshkit tune, 20 boxes x 13 tolerances", tune_wall, tune_cpu, tune_cpu / tune_wall,
                 tune_wall / fill_wall))
    print(f"10^6 x 10^6 elements, 20 slab boxes; medians of {runs} interleaved runs")
    print(f"| {'what':<46} | {'wall s':>7} | {'cpu s':>7} | {'cores busy':>10} | {'x fill':>7} |")
    print(f"|{'-' * 48}|{'-' * 9}|{'-' * 9}|{'-' * 12}|{'-' * 9}|")
    for label, wall, cpu, cores, ratio in rows:
        cpu_text = f"{cpu:7.3f}" if cpu is not None else ""
        busy = f"{cores:.2f}" if cores is not None else ""
        print(f"| {label:<46} | {wall:7.3f} | {cpu_text:>7} | {busy:>10} | {ratio:7.2f} |")
    truth_alone = medians.get(TRUTH_ALONE)
    print(f"VTK's probe alone against meshkit audit's whole run: {probe_alone / audit_wall:.1f} x"
          + (f"; against the truth alone: {probe_alone / truth_alone:.1f} x wall,"
             f" {probe_cpu / cpu_medians[TRUTH_ALONE]:.1f} x CPU" if truth_alone else "")
          + f"; the two agree on {100 * truth['same']:.3f}% of the elements")
    whole_key = "BM_TruthLocate/WholeOverlap/process_time/real_time"
    if whole_key in medians:
        print(f"With the target over all the prototype: VTK's probe alone against the truth alone:"
              f" {whole_alone / medians[whole_key]:.1f} x wall, {whole_cpu / cpu_medians[whole_key]:.1f} x CPU")


if __name__ == "__main__":
    main()
