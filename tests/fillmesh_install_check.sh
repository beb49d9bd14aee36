#!/usr/bin/env bash
# Installs a build into a scratch prefix and imports the installed fillmesh
# with /usr/bin/python3 from another folder, its module folder on PYTHONPATH,
# as a user of that prefix would; the package must come from the prefix, not
# from the build tree, and compute there.
# Usage: fillmesh_install_check.sh CMAKE BUILD_DIR MODULE_DIR (relative to the prefix)
set -euo pipefail
cmake="$1"
build="$2"
module_dir="$3"
prefix="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$prefix" "$work"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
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
  echo "the import left files behind: $(ls -A)"
  exit 1
fi
