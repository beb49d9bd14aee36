"""The numpy/scipy peer of the benchmarks (bench/peer_fill.py) against the
program on small pairs of meshes: both must write the same target LAM file,
byte for byte (the same zone codes, then the zone value table twice). numpy
and scipy must be present: without them the check fails.

Usage: /usr/bin/python3 tests/peer_check.py FILL MESHKIT
"""
import os
import subprocess
import sys
import tempfile

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "peer_fill.py")

# Prototype cells, target cells and jitter, and the box table.
CASES = [
    ("6 5 4", "15 12 10", "0.2",
     "&MESH KZON=3\n XMIN=-0.1,0.3,0.5 XMAX=0.4,0.7,1.1 YMIN=3*-0.1 YMAX=3*1.1\n"
     " ZMIN=3*-0.1 ZMAX=3*1.1 DX=0.1,0.05,0.2 DY=3*0.1 DZ=3*0.15 /\n"),
    ("10 10 10", "17 17 17", "0.3",
     "&MESH KZON=4\n XMIN=-0.5,0.2,0.4,0.2 XMAX=0.45,0.65,1.5,0.3 YMIN=4*-0.5 YMAX=4*1.5\n"
     " ZMIN=4*-0.5 ZMAX=4*1.5 DX=0.05,0.02,0.07,0 DY=4*0.05 DZ=4*0.05 /\n"),
]


def run(args, cwd, stdin=None):
    done = subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"peer_check: {' '.join(args)} ended with {done.returncode}:\n"
                         f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")


def main():
    fill, meshkit = sys.argv[1], sys.argv[2]
    failures = 0
    for proto, target, jitter, config in CASES:
        with tempfile.TemporaryDirectory() as d:
            run([meshkit, "box", "proto", "--cells", *proto.split(), "--zones", "slab-x"], d)
            run([meshkit, "box", "target", "--cells", *target.split(), "--size", "0.05", "0.95",
                 "0.05", "0.95", "0.05", "0.95", "--jitter", jitter], d)
            with open(os.path.join(d, "a.txt"), "w") as f:
                f.write(config)
            run([fill], d, b"proto\ntarget\n\n")
            os.rename(os.path.join(d, "target.lam"), os.path.join(d, "fill.lam"))
            run([sys.executable, PEER, "proto", "target"], d)
            with open(os.path.join(d, "fill.lam"), "rb") as a, open(os.path.join(d, "target.lam"), "rb") as b:
                if a.read() != b.read():
                    print(f"peer_check: the peer's target LAM file differs ({proto} / {target})")
                    failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
