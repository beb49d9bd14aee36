#!/usr/bin/env bash
# The demo behind `make demo`: Gmsh meshes a cylinder in four zones twice, once
# coarse (the prototype) and once fine (the target); meshkit imports both, fill
# carries the prototype's zones onto the target box by box, and meshkit exports
# the result for VTK viewers. Everything goes to BUILD/demo (or to the folder
# given second); the source tree is left as it was, and no network is needed.
set -euo pipefail

build="${1:-build}"
root="$(cd "$(dirname "$0")/.." && pwd)"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
demo="${2:-$build/demo}"
case "$demo" in /*) ;; *) demo="$(pwd)/$demo" ;; esac
python=/usr/bin/python3
for tool in fill meshkit; do
  if [ ! -x "$bin/$tool" ]; then
    echo "demo: $bin/$tool is missing; build first (make build)" >&2
    exit 1
  fi
done
if ! "$python" -c 'import gmsh, meshio, numpy' 2>/dev/null; then
  echo "demo: $python cannot load gmsh, meshio and numpy (Debian: python3-gmsh python3-meshio)" >&2
  exit 1
fi

rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

echo "== Meshes (Gmsh): a cylinder of radius 2 along z from 0 to 12, four zones along z"
# Zones: 1 inlet (z 0..3), 2 collar (3..5), 3 body (5..9), 4 outlet (9..12).
"$python" -B "$root/tools/demo_body.py" prototype.msh --size 0.8 --layers-per-unit 1
"$python" -B "$root/tools/demo_body.py" target.msh --size 0.3 --layers-per-unit 3
echo "prototype.msh: coarse; target.msh: fine"

echo
echo "== Import (meshkit import)"
"$bin/meshkit" import prototype.msh prototype
"$bin/meshkit" import target.msh target
# The target's own zones from Gmsh, kept to compare with fill's result.
cp target.lam target-gmsh.lam

echo
echo "== Health check of the prototype (meshkit info)"
"$bin/meshkit" info prototype

# One box per zone, each reaching across the cylinder and along z exactly over
# its zone: every target element's centroid lies inside the box of its own zone
# and nowhere else. Boxes 1 to 3 take any prototype element in the box (a
# tolerance wider than the body), so their elements get the zone exactly. Box 4
# asks for a prototype centroid within 0.2 on every axis: only target elements
# near one take zone 4, the others stay unmatched (zone 11).
cat > a.txt <<'GROUP'
&MESH KZON=4
 XMIN=4*-3.0  XMAX=4*3.0
 YMIN=4*-3.0  YMAX=4*3.0
 ZMIN=-1.0,3.0,5.0,9.0  ZMAX=3.0,5.0,9.0,13.0
 DX=3*20.0,0.2  DY=3*20.0,0.2  DZ=3*20.0,0.2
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
echo "== The target's zones from Gmsh against fill's (meshkit compare)"
"$bin/meshkit" compare target-gmsh target --mesh target

echo
echo "== Export (meshkit export)"
"$bin/meshkit" export prototype prototype.vtu
"$bin/meshkit" export target target.vtu

echo
echo "== The transfer judged against the truth (meshkit audit)"
# Each target element's zone against the zone of the prototype element that
# holds its centroid: boxes 1 to 3 give exactly that, box 4 leaves most of the
# outlet unmatched.
"$bin/meshkit" audit prototype target --json audit.json

echo
echo "== Done"
cat <<DONE
In $demo:
  prototype.msh, target.msh      the Gmsh meshes (zones as physical groups)
  prototype.xyz, prototype.lam   the prototype as imported
  target.xyz, target.lam         the target; target.lam as fill rewrote it
  target-gmsh.lam                the target's zones as Gmsh made them
  a.txt, answers                 fill's boxes and its answers; fill.log its console output (CR LF)
  prototype.vtu, target.vtu      both meshes with cell data 'zone' and 'volume', for VTK viewers
  audit.json                     meshkit audit's figures for fill's result
'make picture' draws both side by side into $demo/demo.png, the misplaced
elements into audit.png and the tolerance sweep of 'meshkit tune' into tune.png.
DONE
