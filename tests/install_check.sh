#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: both
# programs and both manual pages (free of roff warnings where groff is at
# hand), and that the installed programs answer --version without touching
# the folder they run in. With MODULE_DIR (the Python package's folder under
# the prefix), /usr/bin/python3 imports the installed fillmesh from another
# folder with that folder on PYTHONPATH, and it computes there.
# Usage: install_check.sh CMAKE BUILD_DIR SOURCE_DIR [MODULE_DIR]
set -euo pipefail
cmake="$1"
build="$2"
source="$3"
module_dir="${4:-}"
prefix="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$prefix" "$work"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
status=0
expected=(bin/fill bin/meshkit share/man/man1/fill.1 share/man/man1/meshkit.1
          share/meshkit/python/libmeshkitfiles.so)
# meshkit's Python package (and what lies beside it), which the installed
# meshkit finds beside itself.
while IFS= read -r script; do
  expected+=("share/meshkit/python/${script#"$source"/tools/meshkit/python/}")
done < <(find "$source/tools/meshkit/python" -name '*.py' -not -path '*/__pycache__/*' | sort)
for file in "${expected[@]}"; do
  if [ ! -f "$prefix/$file" ]; then
    echo "not installed: $file"
    status=1
  fi
done
for program in fill meshkit; do
  [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; status=1; }
done
[ "$status" -eq 0 ] || exit 1

cd "$work"
fill_version="$("$prefix/bin/fill" --version)"
meshkit_version="$("$prefix/bin/meshkit" --version)"
case "$fill_version" in "fill "*) ;; *) echo "fill --version: $fill_version"; exit 1 ;; esac
case "$meshkit_version" in "meshkit "*) ;; *) echo "meshkit --version: $meshkit_version"; exit 1 ;; esac
if [ -n "$(ls -A)" ]; then
  echo "--version left files behind: $(ls -A)"
  exit 1
fi

if command -v groff >/dev/null 2>&1; then
  for page in fill meshkit; do
    warnings="$(groff -man -ww -z "$prefix/share/man/man1/$page.1" 2>&1)"
    if [ -n "$warnings" ]; then
      echo "$page.1: $warnings"
      exit 1
    fi
  done
fi

if [ -n "$module_dir" ]; then
  cd "$work"
  PYTHONPATH="$prefix/$module_dir" /usr/bin/python3 -B -c "
import sys
import numpy as np
import fillmesh
assert fillmesh.__file__.startswith('$prefix/'), fillmesh.__file__
cube = np.array([[0, 0, 0], [0, 1, 0], [1, 1, 0], [1, 0, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], np.float32)
assert fillmesh.volumes(cube, np.arange(8).reshape(1, 8)).tolist() == [1.0]
try:
    fillmesh.read_mesh('missing')
    sys.exit('no FillError for a missing mesh')
except fillmesh.FillError as error:
    assert error.code == 0
"
  if [ -n "$(ls -A)" ]; then
    echo "importing fillmesh left files behind: $(ls -A)"
    exit 1
  fi
  # The installed meshkit runs its installed Python package with the
  # installed fillmesh: an export and an import back; and the package run
  # by itself finds the file writer installed beside it.
  mkdir round && cd round
  if ! "$prefix/bin/meshkit" box m --cells 2 1 1 --zones slab-x >/dev/null ||
     ! "$prefix/bin/meshkit" export m m.inp >/dev/null ||
     ! "$prefix/bin/meshkit" import m.inp back >/dev/null || ! cmp -s m.lam back.lam ||
     ! env -u MESHKIT_FILES_LIBRARY PYTHONPATH="$prefix/share/meshkit/python:$prefix/$module_dir" \
       /usr/bin/python3 -B -P -m meshkit import m.inp alone >/dev/null || ! cmp -s m.lam alone.lam; then
    echo "the installed meshkit's export and import do not give the zones back"
    exit 1
  fi
  expected+=("$module_dir/fillmesh")
fi
echo "installed: ${expected[*]}"
