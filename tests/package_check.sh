#!/usr/bin/env bash
# The Debian package as a user gets it: built by `make package` (a Release
# build in PACKAGE_BUILD_DIR, reused from run to run, then cpack), installed
# with dpkg -i, and used from another folder: /usr/bin/python3 imports fillmesh
# without a path set, meshkit answers --version, and its installed Python
# package exports a mesh and imports it back. The package is removed again
# (dpkg -r) whatever happens. Installing needs root and dpkg; without them,
# or where a package fill is installed already (it is left alone), the check
# says it is skipped and ends with status 77.
# Usage: package_check.sh SOURCE_DIR PACKAGE_BUILD_DIR
set -euo pipefail
source="$1"
package_build="$2"

skip() {
  echo "package_check: skipped: $1"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
command -v dpkg >/dev/null 2>&1 || skip "no dpkg here"
if dpkg-query -W -f='${Status}' fill 2>/dev/null | grep -q "ok installed"; then
  skip "a package fill is installed already"
fi

work="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg -r fill >"$work/remove.log" 2>&1 || { echo "dpkg -r fill failed:"; cat "$work/remove.log"; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! make -C "$source" --no-print-directory package PACKAGE_BUILD="$package_build" JOBS=6 >"$work/build.log" 2>&1; then
  echo "make package failed:"
  tail -n 30 "$work/build.log"
  exit 1
fi
deb="$(ls -t "$package_build"/fill_*.deb | head -n 1)"

installed=1
if ! dpkg -i "$deb" >"$work/install.log" 2>&1; then
  echo "dpkg -i $deb failed:"
  cat "$work/install.log"
  exit 1
fi

mkdir "$work/elsewhere"
cd "$work/elsewhere"
env -u PYTHONPATH /usr/bin/python3 -B -c "
import fillmesh
assert fillmesh.__file__ == '/usr/lib/python3/dist-packages/fillmesh/__init__.py', fillmesh.__file__
"
version="$(/usr/bin/meshkit --version)"
case "$version" in "meshkit "*) ;; *) echo "meshkit --version: $version"; exit 1 ;; esac
if ! /usr/bin/meshkit box m --cells 2 1 1 --zones slab-x >/dev/null ||
   ! env -u PYTHONPATH /usr/bin/meshkit export m m.inp >/dev/null ||
   ! env -u PYTHONPATH /usr/bin/meshkit import m.inp back >/dev/null || ! cmp -s m.lam back.lam; then
  echo "the installed meshkit's export and import do not give the zones back"
  exit 1
fi
echo "package_check: installed and removed $(basename "$deb"): import fillmesh, $version, export and import"
