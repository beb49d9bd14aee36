#!/usr/bin/env bash
# The demo behind `make demo`: generates a coarse prototype mesh with zones by
# slabs and a finer target mesh of the same body, runs fill on them with its
# answers from a file, and writes both meshes as VTK files. Everything goes to
# BUILD/demo; the source tree is left as it was.
set -euo pipefail

build="${1:-build}"
root="$(cd "$(dirname "$0")/.." && pwd)"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
demo="$build/demo"
for tool in fill meshkit; do
  if [ ! -x "$bin/$tool" ]; then
    echo "demo: $bin/$tool is missing; build first (make build)" >&2
    exit 1
  fi
done

rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

echo "== Meshes (meshkit box)"
# The body is the box 0..10 x 0..4 x 0..4. The prototype has 5 x 2 x 2 cells,
# zones 1 to 5 by slabs along x; the target has 40 x 16 x 16 cells with its
# inner nodes moved at random by up to a fifth of a cell.
"$bin/meshkit" box prototype --cells 5 2 2 --size 0 10 0 4 0 4 --zones slab-x
"$bin/meshkit" box target --cells 40 16 16 --size 0 10 0 4 0 4 --zones one --jitter 0.2 --seed 42

echo
echo "== Health check of the prototype (meshkit info)"
"$bin/meshkit" info prototype

# Three boxes. The first two split the body at x = 6, a face between prototype
# cells; within them every target element lies within half a prototype cell
# (the tolerance 1.0) of the prototype element it is cut from, and takes its
# zone. The third, the top half of the right part, asks for an exact centroid
# match (tolerance 0), which no target element meets: its elements keep the
# zone of the second box and show up in the not-defined count.
cat > a.txt <<'GROUP'
&MESH KZON=3
 XMIN=-1.0,6.0,6.0   XMAX=6.0,11.0,11.0
 YMIN=3*-1.0         YMAX=3*5.0
 ZMIN=-1.0,-1.0,2.0  ZMAX=3*5.0
 DX=2*1.0,0.0  DY=2*1.0,0.0  DZ=2*1.0,0.0
/
GROUP
# The answers: prototype base name, target base name, the closing Enter.
printf 'prototype\ntarget\n\n' > answers

echo
echo "== Zone transfer (fill < answers)"
status=0
"$bin/fill" < answers > fill.log 2> fill.err || status=$?
tr -d '\r' < fill.log
if [ "$status" -ne 0 ]; then
  cat fill.err >&2
  echo "demo: fill ended with exit status $status" >&2
  exit 1
fi

echo
echo "== The target after the run (meshkit info)"
"$bin/meshkit" info target

echo
echo "== VTK files (meshkit vtu)"
"$bin/meshkit" vtu prototype
"$bin/meshkit" vtu target

echo
echo "== Done"
cat <<DONE
In $demo:
  a.txt, answers                 fill's box configuration and its answers
  prototype.xyz, prototype.lam   5 x 2 x 2 hexahedra, zones 1 to 5 by slabs along x
  target.xyz, target.lam         40 x 16 x 16 hexahedra; target.lam as fill rewrote it
  fill.log                       fill's console output (CR LF line ends)
  prototype.vtu, target.vtu      both meshes with cell data 'zone' and 'volume'
Open the .vtu files in a VTK viewer, or run 'make picture' for a PNG of the target.
DONE
